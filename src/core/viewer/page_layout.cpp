/*
 * Places pages in rows on one content surface and answers questions about it. layout_view_into
 * runs layout_pages_into once without scroll bars and again if something overflows; each pass gets
 * its scale from zoom_scale and fills per-page lists that share one index. The lookups read those
 * lists: row_lookup finds a row from a content y, and visible_range, current_page_at and
 * page_point_at build on it. They rely on tops that ascend and are equal within a row. Scroll
 * positions are passed in, not stored.
 */
#include "core/viewer/page_layout.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace viewer {

namespace {

// Floats in a total order (negative NaN first, positive NaN last).
std::int32_t total_key(float v) {
    // Flipping the lower 31 bits of a negative float reverses its order, so plain integer
    // comparison sorts as the floats do, with -0 (key -1) just before +0 (key 0). NaN gets a place
    // too, which keeps the binary search well defined.
    const auto bits = std::bit_cast<std::int32_t>(v);
    return bits < 0 ? static_cast<std::int32_t>(bits ^ 0x7fffffff) : bits;
}

bool quarter_turned(std::uint8_t rotation) { return rotation % 2 == 1; }

}  // namespace

float ViewLayout::max_scroll_x() const { return std::max(content_width - usable_width, 0.0f); }
float ViewLayout::max_scroll_y() const { return std::max(content_height - usable_height, 0.0f); }

Point ViewLayout::clamp_scroll(Point p) const {
    // The lower bound first, so a NaN position lands on 0.
    const auto clamp = [](float v, float hi) { return min_f(max_f(v, 0.0f), hi); };
    return {clamp(p.x, max_scroll_x()), clamp(p.y, max_scroll_y())};
}

float zoom_scale(const LayoutInput& in, float usable_width, float usable_height) {
    float w0 = 595.0f;
    float h0 = 842.0f;
    if (!in.pages.empty()) {
        w0 = in.pages[0].width;
        h0 = in.pages[0].height;
        // Width and height are maximised separately, so the box may match no real page: 595 x 842
        // with 842 x 595 gives 842 x 842. One scale then fits them all.
        for (const auto& p : in.pages) {
            w0 = max_f(w0, p.width);
            h0 = max_f(h0, p.height);
        }
    }
    float w = quarter_turned(in.rotation) ? h0 : w0;
    const float h = quarter_turned(in.rotation) ? w0 : h0;
    float gap = 0;
    if (in.page_layout == PageLayout::Spread) {
        w *= 2;
        gap = kPageGap;
    }
    float scale = in.zoom_factor;
    // A single 595-wide page in 627 gives (627 - 32) / 595 = 1. A spread of two needs 1234, as the
    // gap of 12 is taken off as well.
    const float by_width = max_f(usable_width - 2 * kPageMargin - gap, 1.0f) / w;
    switch (in.zoom_mode) {
        case ViewZoomMode::FitWidth: scale = by_width; break;
        case ViewZoomMode::FitPage:
            scale = min_f(by_width, max_f(usable_height - 2 * kPageMargin, 1.0f) / h);
            break;
        case ViewZoomMode::Custom: break;
    }
    // The limits hold for a custom factor too, so the scale is never 0 and page_point_at can
    // divide by it.
    return min_f(max_f(scale, 0.1f), 64.0f);
}

ViewLayout layout_pages(const LayoutInput& in, Size viewport, bool reserve_vertical, bool reserve_horizontal,
                        float device_scale) {
    ViewLayout out;
    layout_pages_into(out, in, viewport, reserve_vertical, reserve_horizontal, device_scale);
    return out;
}

void layout_pages_into(ViewLayout& out, const LayoutInput& in, Size viewport, bool reserve_vertical,
                       bool reserve_horizontal, float device_scale) {
    out.usable_width = max_f(viewport.width - (reserve_vertical ? kVerticalBarReserve : 0.0f), 1.0f);
    out.usable_height = max_f(viewport.height - (reserve_horizontal ? kHorizontalBarReserve : 0.0f), 1.0f);
    out.scale = zoom_scale(in, out.usable_width, out.usable_height);
    out.device_scale = device_scale;
    out.vertical_bar = reserve_vertical;
    out.horizontal_bar = reserve_horizontal;
    const std::size_t n = in.pages.size();
    // resize keeps the capacity, so a layout that is reused allocates again only when it outgrows
    // it.
    out.page_sizes.resize(n);
    out.page_tops.resize(n);
    out.x_in_row.resize(n);
    out.row_widths.resize(n);
    out.content_height = 0;
    out.content_width = 0;
    if (n == 0) return;

    // Margin, gap and page sizes are each snapped before they are added up, which keeps the
    // running tops on device pixels.
    const float margin = snap(kPageMargin, device_scale);
    const float gap = snap(kPageGap, device_scale);
    for (std::size_t i = 0; i < n; ++i) {
        float w = in.pages[i].width;
        float h = in.pages[i].height;
        if (quarter_turned(in.rotation)) std::swap(w, h);
        out.page_sizes[i] = {snap(w * out.scale, device_scale), snap(h * out.scale, device_scale)};
    }
    float y = margin;
    float widest = 0;
    std::size_t i = 0;
    while (i < n) {
        // With a cover, page 0 stands alone and the pairs are 1-2, 3-4 and so on; without one they
        // are 0-1, 2-3. A last page with no partner gets its own row.
        const bool pair = in.page_layout == PageLayout::Spread && !(in.spread_cover && i == 0) && i + 1 < n;
        const Size a = out.page_sizes[i];
        float row_width = a.width;
        float row_height = max_f(a.height, 0.0f);
        if (pair) {
            const Size b = out.page_sizes[i + 1];
            row_width = a.width + gap + b.width;
            row_height = max_f(a.height, b.height);
            // The binding changes only the x positions; the lower index sits left for a left
            // binding and right otherwise.
            if (in.binding == BindingSide::Left) {
                out.x_in_row[i] = 0;
                out.x_in_row[i + 1] = a.width + gap;
            } else {
                out.x_in_row[i + 1] = 0;
                out.x_in_row[i] = b.width + gap;
            }
            // Both pages of a pair get the very same top, even when their heights differ. The
            // lookups recognise a row by exact equality of tops.
            out.page_tops[i + 1] = y;
            out.row_widths[i + 1] = row_width;
        } else {
            out.x_in_row[i] = 0;
        }
        out.page_tops[i] = y;
        out.row_widths[i] = row_width;
        y = y + row_height + gap;
        widest = max_f(widest, row_width);
        i += pair ? 2 : 1;
    }
    // The loop added a gap after the last row, which gives way to the bottom margin: one page 842
    // high at device scale 1 ends at y = 870, so the height is 870 - 12 + 16 = 874.
    out.content_height = y - gap + margin;
    out.content_width = widest;
}

ViewLayout layout_view(const LayoutInput& in, Size viewport, float device_scale) {
    ViewLayout out;
    layout_view_into(out, in, viewport, device_scale);
    return out;
}

void layout_view_into(ViewLayout& out, const LayoutInput& in, Size viewport, float device_scale) {
    layout_pages_into(out, in, viewport, false, false, device_scale);
    if (out.page_count() == 0) return;
    // Both flags come from the pass without bars. The second pass then works out the scale again,
    // so fit-width pages shrink to leave room for the bar.
    const bool taller = out.content_height > out.usable_height;
    const bool wider = out.content_width > out.usable_width;
    if (taller || wider) layout_pages_into(out, in, viewport, taller, wider, device_scale);
}

std::size_t row_lookup(const ViewLayout& layout, float y) {
    const auto& tops = layout.page_tops;
    if (tops.empty()) return 0;
    const std::int32_t key = total_key(y);
    // Finds the first top greater than y; the entry before it is in the wanted row. For tops 16,
    // 16, 870 and y = 500 that is index 1, and the walk back over equal tops gives 0. A y in the
    // gap below a row still belongs to that row.
    const auto it = std::upper_bound(tops.begin(), tops.end(), key,
                                     [](std::int32_t k, float top) { return k < total_key(top); });
    std::size_t i = it == tops.begin() ? 0 : static_cast<std::size_t>(it - tops.begin()) - 1;
    while (i > 0 && tops[i - 1] == tops[i]) --i;
    return i;
}

std::uint64_t current_page_at(const ViewLayout& layout, float scroll_y) {
    return row_lookup(layout, scroll_y + layout.usable_height / 2);
}

PageRange visible_range(const ViewLayout& layout, float scroll_y, ViewMode view_mode, std::uint64_t current_page) {
    const std::size_t n = layout.page_count();
    if (n == 0) return {0, 0};
    const auto& tops = layout.page_tops;
    if (view_mode == ViewMode::Single) {
        // Capped because the current page may lie past the end of this layout.
        std::size_t c = static_cast<std::size_t>(std::min<std::uint64_t>(current_page, n - 1));
        std::size_t first = c;
        std::size_t last = c;
        while (first > 0 && tops[first - 1] == tops[c]) --first;
        while (last + 1 < n && tops[last + 1] == tops[c]) ++last;
        return {first, last};
    }
    const std::size_t first = row_lookup(layout, scroll_y);
    const float bottom = scroll_y + layout.usable_height;
    // The bottom edge is exclusive: a row that starts exactly there is not shown.
    std::size_t last = first;
    while (last + 1 < n && tops[last + 1] < bottom) ++last;
    return {first, last};
}

float row_offset_x(const ViewLayout& layout, std::size_t page, float scroll_x) {
    const float row = layout.row_widths[page];
    if (row <= layout.usable_width) return (layout.usable_width - row) / 2;
    // Each row scrolls by no more than its own overflow. With 800 usable, a row of 900 stops at
    // -100 even when a wider row lets the scroll reach 200.
    return -min_f(scroll_x, row - layout.usable_width);
}

float page_left(const ViewLayout& layout, std::size_t page, float scroll_x) {
    return snap(row_offset_x(layout, page, scroll_x) + layout.x_in_row[page], layout.device_scale);
}

std::size_t nearer_page_in_row(const ViewLayout& layout, std::size_t first, std::size_t second, float x,
                               float scroll_x) {
    const auto distance = [&](std::size_t p) {
        const float left = page_left(layout, p, scroll_x);
        const float right = left + layout.page_sizes[p].width;
        if (x >= left && x <= right) return 0.0f;
        return x < left ? left - x : x - right;
    };
    // An x inside a page has distance 0; strictly less is what keeps the first page on a tie.
    return distance(second) < distance(first) ? second : first;
}

std::optional<PagePoint> page_point_at(const ViewLayout& layout, std::span<const PageSize> pages,
                                       std::uint8_t rotation, Point area_point, Point scroll) {
    const std::size_t n = layout.page_count();
    if (n == 0) return std::nullopt;
    const float x = area_point.x;
    const float y = area_point.y + scroll.y;
    std::size_t page = row_lookup(layout, y);
    // row_lookup gives the first page of the row, so its partner is compared by x here.
    for (std::size_t other = page + 1; other < n && layout.page_tops[other] == layout.page_tops[page]; ++other)
        page = nearer_page_in_row(layout, page, other, x, scroll.x);
    // The page list may be shorter than the layout, and its sizes are read below.
    if (page >= pages.size()) return std::nullopt;
    // u and v are points from the left and top edges of the page as shown. They are not clamped,
    // so a position in a margin or gap gives a point outside the page.
    const float u = (x - page_left(layout, page, scroll.x)) / layout.scale;
    const float v = (y - layout.page_tops[page]) / layout.scale;
    const float w = pages[page].width;
    const float h = pages[page].height;
    Point p;
    // Undoes the clockwise rotation and flips y up. Unrotated, 42 points below the top of an
    // 842-high page is y = 800. The shown top left corner is the page's top left, bottom left,
    // bottom right and top right for rotations 0 to 3.
    switch (rotation % 4) {
        case 0: p = {u, h - v}; break;
        case 1: p = {v, u}; break;
        case 2: p = {w - u, v}; break;
        default: p = {w - v, h - u}; break;
    }
    return PagePoint{page, p};
}

float thumbnail_aspect(std::span<const PageSize> pages, std::uint8_t rotation) {
    float aspect = 1.414f;
    for (const auto& p : pages) {
        // Pages without a positive size are skipped, which avoids a division by zero.
        if (p.width > 0 && p.height > 0)
            aspect = max_f(aspect, quarter_turned(rotation) ? p.width / p.height : p.height / p.width);
    }
    return min_f(aspect, 2.0f);
}

namespace {

float side_width(const PageAreaChrome& chrome) {
    // A hidden panel takes no room even when a width is stored for it.
    if (!chrome.side_panel_shown) return 0;
    return chrome.side_panel_width.value_or(240.0f);
}

float bars_height(const PageAreaChrome& chrome) {
    return (chrome.changed_file_bar ? 34.0f : 0.0f) + (chrome.search_open ? 34.0f : 0.0f);
}

}  // namespace

Point page_area_origin(const PageAreaChrome& chrome) {
    return {side_width(chrome) + 6, 74 + bars_height(chrome)};
}

Size page_area_size(Size window_content, const PageAreaChrome& chrome) {
    // Must agree with page_area_origin: the area starts 6 in from the panel and 6 remain at the
    // right. Without bars it starts at 74 and loses 104 in height, leaving 30 below.
    return {max_f(window_content.width - side_width(chrome) - 12, 1.0f),
            max_f(window_content.height - 12 - 36 - 32 - bars_height(chrome) - 24, 1.0f)};
}

}  // namespace viewer
