/*
 * Turns the view (layout, visible pages, scroll, rotation) into tile requests and into flat lists
 * of fills and images in viewport coordinates. page_elements builds the pages themselves, while
 * selection_quads and hit_quads start from page-space rectangles with y pointing up and send them
 * through page_rect_to_view. List order matters, because later items lie over earlier ones.
 * Nothing is kept between calls, so the same inputs, with the same answers from the PaintSource,
 * give the same list.
 */
#include "core/viewer/paint_plan.h"

#include <algorithm>
#include <cmath>

namespace viewer {

namespace {

// Indexes of the visible range that exist in the layout.
std::size_t range_end(PageRange visible, std::size_t page_count) {
    // The result is an exclusive bound, so 0 makes the callers' loops run no times. visible.last
    // is inclusive and is clamped in 64 bits before the cast: last 9 with 5 pages gives 5.
    if (visible.empty() || page_count == 0) return 0;
    return static_cast<std::size_t>(std::min<std::uint64_t>(visible.last, page_count - 1)) + 1;
}

float snap_if(float v, float d, bool allowed) { return allowed ? snap(v, d) : v; }

}  // namespace

Point page_origin(const ViewLayout& layout, std::size_t page, Point scroll, bool moving) {
    const float d = layout.device_scale;
    // Only the top is snapped here; the left edge is taken as page_left returns it.
    return {page_left(layout, page, scroll.x), snap_if(layout.page_tops[page] - scroll.y, d, !moving)};
}

std::vector<TileKey> wanted_tiles(const ViewLayout& layout, PageRange visible, Point scroll) {
    std::vector<TileKey> keys;
    // Tile edge in layout units: a tile covers kTileSize device pixels, so a device scale of 2
    // halves the area's side on the page.
    const float tile = kTileSize / layout.device_scale;
    const std::size_t end = range_end(visible, layout.page_count());
    for (std::size_t i = static_cast<std::size_t>(visible.first); i < end; ++i) {
        const Size size = layout.page_sizes[i];
        const float py = layout.page_tops[i];
        const float x = page_left(layout, i, scroll.x);
        // The viewport's span in the page's own coordinates, clipped to the page. With the page
        // top at 1000, scroll 1200 and a usable height of 500, a page 2000 high gives 200 to 700.
        const float top = std::fmax(scroll.y - py, 0.0f);
        const float bottom = std::fmin(size.height, scroll.y + layout.usable_height - py);
        // Negating the whole test also skips a page whose height is NaN, since comparisons with
        // NaN are false.
        if (!(top < size.height && bottom > 0)) continue;
        const float left = std::fmax(-x, 0.0f);
        const float right = std::fmin(size.width, layout.usable_width - x);
        if (!(left < size.width && right > 0)) continue;
        const std::uint32_t row0 = to_u32(std::floor(top / tile));
        // Rounding down at the start and up at the end takes in partly visible tiles. For a tile
        // edge of 256, a span of 200 to 700 gives rows 0, 1 and 2, with row_end 3. As bottom stops
        // at the page's height, the keys stay inside the grid that page_elements walks.
        const std::uint32_t row_end = to_u32(std::ceil(bottom / tile));
        const std::uint32_t col0 = to_u32(std::floor(left / tile));
        const std::uint32_t col_end = to_u32(std::ceil(right / tile));
        for (std::uint32_t row = row0; row < row_end; ++row)
            for (std::uint32_t col = col0; col < col_end; ++col) keys.push_back({i, col, row});
    }
    return keys;
}

PageRange report_range(PageRange visible, std::uint64_t page_count, std::optional<std::uint64_t> far_jump_target) {
    if (page_count == 0) return PageRange::none();
    std::uint64_t first = visible.first;
    std::uint64_t last = visible.last;
    if (far_jump_target) first = last = *far_jump_target;
    // Both ends are guarded against wrapping, at 0 and at UINT64_MAX. Pages 3 to 5 of 10 give 2 to
    // 6, and a far jump to page 7 gives 6 to 8 whatever is visible.
    return {first == 0 ? 0 : first - 1, std::min(last == UINT64_MAX ? last : last + 1, page_count - 1)};
}

bool same_report(const ViewportReport& a, const ViewportReport& b) {
    // Scale, rotation and inversion go through RenderParams::matches, so that method decides when
    // two of them count as equal.
    return a.tiles == b.tiles && a.visible == b.visible && a.thumbnails == b.thumbnails &&
           values::RenderParams{.scale = a.scale, .rotation = a.rotation, .invert_strength = a.invert}.matches(
               values::RenderParams{.scale = b.scale, .rotation = b.rotation, .invert_strength = b.invert});
}

std::vector<PaintItem> page_elements(const PaintView& view, const PaintColours& colours,
                                     const PaintSource& source) {
    std::vector<PaintItem> items;
    const ViewLayout& layout = view.layout;
    const float d = layout.device_scale;
    const float tile = kTileSize / d;
    // About one layout unit, rounded to whole device pixels: a scale of 1.5 gives 2 pixels, or
    // 1.33 units. The check on d avoids dividing by zero.
    const float frame = d > 0 ? std::round(d) / d : 1.0f;
    const Hsla paper = inverted_page_colour(colours, view.invert_strength);
    const auto greys = inverted_greys(view.invert_strength);
    const std::size_t end = range_end(view.visible, layout.page_count());
    for (std::size_t i = static_cast<std::size_t>(view.visible.first); i < end; ++i) {
        const Point o = page_origin(layout, i, view.scroll, view.moving);
        const Size size = layout.page_sizes[i];

        // page_border_colour gets two colours to judge by: the greys by default, or the page's own
        // colour in both places once the source knows it.
        std::array<Hsla, 2> page_colours = greys;
        if (const auto c = source.page_colour(i)) page_colours.fill(rgb_bytes((*c)[0], (*c)[1], (*c)[2]));
        if (const auto border = page_border_colour(colours, page_colours)) {
            // The frame is a filled rectangle reaching past the page on all sides, not an outline.
            // The paper pushed next covers its middle, so this item has to come first.
            items.push_back({PaintItem::Kind::Fill,
                             {o.x - frame, o.y - frame, o.x + size.width + frame, o.y + size.height + frame},
                             *border});
        }
        const Rect page_rect{o.x, o.y, o.x + size.width, o.y + size.height};
        items.push_back({PaintItem::Kind::Fill, page_rect, paper});
        // The thumbnail fills the page wherever no tile has been cached yet; tiles pushed later
        // cover it.
        if (const auto thumb = source.thumbnail(i)) items.push_back({PaintItem::Kind::Image, page_rect, {}, *thumb});

        const std::uint32_t cols = to_u32(std::ceil(size.width / tile));
        const std::uint32_t rows = to_u32(std::ceil(size.height / tile));
        const bool snap_position = !view.moving && d > 0;
        // This walks the page's whole grid, not just the part meeting the viewport, so a tile the
        // source holds is listed even when it lies off screen.
        for (std::uint32_t q = 0; q < rows; ++q) {
            for (std::uint32_t c = 0; c < cols; ++c) {
                const auto image = source.tile({i, c, q});
                if (!image) continue;
                // Tiles in the last row and column are cut to the page: a height of 600 with a
                // tile edge of 256 leaves 88 for row 2.
                const float th = std::fmin(tile, size.height - static_cast<float>(q) * tile);
                const float tw = std::fmin(tile, size.width - static_cast<float>(c) * tile);
                if (!(th > 0 && tw > 0)) continue;
                const float top = snap_if(o.y + static_cast<float>(q) * tile, d, snap_position);
                const float left = snap_if(o.x + static_cast<float>(c) * tile, d, snap_position);
                // The size is snapped even while the view moves and does not depend on the
                // position, so a tile keeps its size from frame to frame.
                const float w = snap(tw, d);
                const float h = snap(th, d);
                items.push_back({PaintItem::Kind::Image, {left, top, left + w, top + h}, {}, *image});
            }
        }
    }
    return items;
}

Rect page_rect_to_view(Rect r, PageSize page, std::uint8_t rotation, float scale, float page_left,
                       float page_top) {
    const float pw = page.width;
    const float ph = page.height;
    // Turns a point clockwise by quarter turns, with y still pointing up. On a 600 by 800 page,
    // rotation 1 sends the top left corner (0, 800) to (800, 600), the top right of the turned
    // page.
    const auto map = [&](float x, float y) -> Point {
        switch (rotation % 4) {
            case 0: return {x, y};
            case 1: return {y, pw - x};
            case 2: return {pw - x, ph - y};
            default: return {ph - y, x};
        }
    };
    const Point a = map(r.left, r.top);
    const Point b = map(r.right, r.bottom);
    // A quarter turn swaps the sides, so the turned page is as high as the original is wide.
    const float height = rotation % 2 == 0 ? ph : pw;
    // Turning can swap which corner is left or top, so the edges are sorted again.
    const float min_x = std::fmin(a.x, b.x);
    const float max_x = std::fmax(a.x, b.x);
    const float min_y = std::fmin(a.y, b.y);
    const float max_y = std::fmax(a.y, b.y);
    const float left = page_left + scale * min_x;
    // Flips y by measuring down from the page's top: at height 800 and scale 2, an upper edge at
    // 700 lands 200 below page_top.
    const float top = page_top + scale * (height - max_y);
    return {left, top, left + scale * (max_x - min_x), top + scale * (max_y - min_y)};
}

std::vector<Rect> merge_selected_chars(std::span<const CharBox> chars, std::size_t from, std::size_t to) {
    std::vector<Rect> lines;
    const CharBox* prev = nullptr;
    for (std::size_t i = from; i <= to && i < chars.size(); ++i) {
        const CharBox& c = chars[i];
        const float w = c.right - c.left;
        // Boxes without real extent are skipped and leave prev alone, so the next character is
        // compared with the last one that counted.
        if (!(w > 0.01f) || !(c.top - c.bottom > 0.01f)) continue;
        bool same_line = false;
        if (prev) {
            const float centre = (c.top + c.bottom) / 2;
            const float prev_centre = (prev->top + prev->bottom) / 2;
            // Each box must contain the other's vertical centre. After a box from 2 to 12, one
            // from 0 to 10 joins the line, but one from 8 to 14 does not, because the centre 7
            // lies below it. A step back to the left by more than the character's width (at least
            // 1) also starts a new line.
            same_line = centre >= prev->bottom && centre <= prev->top && prev_centre >= c.bottom &&
                        prev_centre <= c.top && c.left >= prev->left - std::fmax(w, 1.0f);
        }
        if (same_line) {
            // prev is set only after a rectangle was pushed, so lines cannot be empty here.
            Rect& line = lines.back();
            line.left = std::fmin(line.left, c.left);
            line.right = std::fmax(line.right, c.right);
            line.top = std::fmax(line.top, c.top);
            line.bottom = std::fmin(line.bottom, c.bottom);
        } else {
            lines.push_back({c.left, c.top, c.right, c.bottom});
        }
        prev = &c;
    }
    return lines;
}

namespace {

bool drawable_page(const PaintView& view, std::span<const PageSize> pages, std::uint64_t page) {
    // add_quad indexes both the page tops and pages without checks, so callers have to pass this
    // test first.
    return !view.visible.empty() && page >= view.visible.first && page <= view.visible.last &&
           page < view.layout.page_count() && page < pages.size();
}

void add_quad(std::vector<PaintItem>& out, const PaintView& view, std::span<const PageSize> pages,
              std::uint64_t page, Rect r, Hsla colour) {
    const auto i = static_cast<std::size_t>(page);
    const Rect v = page_rect_to_view(r, pages[i], view.rotation, view.layout.scale,
                                     page_left(view.layout, i, view.scroll.x),
                                     view.layout.page_tops[i] - view.scroll.y);
    if (v.width() > 0 && v.height() > 0) out.push_back({PaintItem::Kind::Fill, v, colour});
}

}  // namespace

std::vector<PaintItem> selection_quads(const PaintView& view, std::span<const PageSize> pages, TextPosition anchor,
                                       TextPosition focus, const PaintColours& colours, const PaintSource& source) {
    std::vector<PaintItem> out;
    if (anchor == focus || view.layout.page_count() == 0) return out;
    // Positions compare by page, then by index, so a selection dragged backwards gives the same
    // rectangles.
    const TextPosition start = std::min(anchor, focus);
    const TextPosition end = std::max(anchor, focus);
    const Hsla fill = with_alpha(colours.selection, 0.35f);
    for (std::uint64_t p = start.page; p <= end.page; ++p) {
        if (drawable_page(view, pages, p)) {
            if (const auto* text = source.page_text(p); text && !text->empty()) {
                const std::size_t last_char = text->size() - 1;
                const std::uint64_t from = p == start.page ? start.index : 0;
                // Both ends are inclusive. From page 0 index 40 to page 2 index 5, page 0 runs
                // from 40 to its end, page 1 is taken whole and page 2 covers 0 to 5.
                const std::uint64_t to = p == end.page ? std::min<std::uint64_t>(end.index, last_char) : last_char;
                // A start index beyond the page's text leaves from above to, and the page adds
                // nothing.
                if (from <= to) {
                    for (const Rect& line : merge_selected_chars(*text, static_cast<std::size_t>(from),
                                                                 static_cast<std::size_t>(to)))
                        add_quad(out, view, pages, p, line, fill);
                }
            }
        }
        // Without this, ++p would wrap to 0 and the loop would not end.
        if (p == UINT64_MAX) break;
    }
    return out;
}

std::vector<PaintItem> hit_quads(const PaintView& view, std::span<const PageSize> pages,
                                 std::span<const HitRects> hits, std::optional<std::size_t> current_hit,
                                 const PaintColours& colours) {
    std::vector<PaintItem> out;
    if (view.layout.page_count() == 0) return out;
    const Hsla plain = with_alpha(colours.search_hit, 0.35f);
    const Hsla current = with_alpha(colours.current_search_hit, 0.55f);
    // current_hit is an index into hits, so h has to keep counting over the skipped pages.
    for (std::size_t h = 0; h < hits.size(); ++h) {
        if (!drawable_page(view, pages, hits[h].page)) continue;
        for (const Rect& r : hits[h].rects)
            add_quad(out, view, pages, hits[h].page, r, current_hit == h ? current : plain);
    }
    return out;
}

}  // namespace viewer
