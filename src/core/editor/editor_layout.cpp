/*
 * Computes the page editor's sizes without keeping any state. grid_layout starts from dialog_frame
 * and derives zoom, cells, columns and rows in that order, each step using the one before;
 * prefetch_range then turns that layout and a scroll position into list positions. fit_page gives
 * the thumbnail size that thumbnail_key rounds to whole pixels.
 */
#include "core/editor/editor_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace editor {

namespace {

constexpr float kBoxWidth = 112;
constexpr float kBoxHeight = 150;

// Negative and not-a-number give 0; beyond the range the largest value.
std::uint64_t saturate(float value) {
    // The negated test also catches NaN, whose conversion to an integer would be undefined.
    if (!(value > 0)) return 0;
    // As a float this literal is 2^64, the first value that no longer fits.
    if (value >= 18446744073709551615.0f) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

std::uint32_t saturate32(float value) {
    if (!(value > 0)) return 0;
    if (value >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value);
}

}  // namespace

DialogFrame dialog_frame(float w, float h) {
    DialogFrame frame;
    // The window's margin wins over the minimum: a width of 1000 gives 850, 800 gives 720 and 700
    // gives 668.
    frame.width = std::min(std::max(0.85f * w, 720.0f), std::max(w - 32, 0.0f));
    frame.reference_height = std::min(std::max(h - 32, 0.0f), std::max(0.85f * h, 480.0f));
    frame.top_margin = std::max((h - frame.reference_height) / 2, 8.0f);
    return frame;
}

GridLayout grid_layout(float w, float h, float zoom, std::uint64_t n) {
    GridLayout g;
    const DialogFrame frame = dialog_frame(w, h);
    g.editor_width = frame.width - 32;
    g.editor_height = std::max(frame.reference_height - 32, 0.0f);
    g.grid_width = g.editor_width;
    g.grid_height = g.editor_height - 80;
    const float uw = std::max(g.grid_width - 14, 0.0f);
    const float uh = std::max(g.grid_height - 2, 0.0f);
    const float by_width = (uw - 18) / kBoxWidth;
    const float by_height = (uh - 46) / kBoxHeight;
    // The largest zoom at which one whole cell still fits. std::min with a NaN depends on the
    // argument order, so a NaN side gives way to the other, and two of them end as 1.
    float limit = std::min(by_width, by_height);
    if (std::isnan(by_width)) limit = by_height;
    if (std::isnan(by_height)) limit = by_width;
    g.max_zoom = std::max(1.0f, std::isnan(limit) ? 1.0f : limit);
    g.zoom = std::min(std::max(zoom, 1.0f), g.max_zoom);
    g.box_width = kBoxWidth * g.zoom;
    g.box_height = kBoxHeight * g.zoom;
    g.cell_width = g.box_width + 2 * kCellPadding;
    g.cell_height = g.box_height + 2 * kCellPadding + kLabelHeight;
    g.row_pitch = g.cell_height + kCellGap;
    // One gap is added because the last column has none after it: at zoom 1 a cell is 128 wide, so
    // 700 usable pixels give floor(710 / 138) = 5 columns.
    g.columns = std::max<std::uint64_t>(1, saturate(std::floor((uw + kCellGap) / (g.cell_width + kCellGap))));
    // Rounds up: 11 pages in 5 columns take 3 rows.
    g.rows = n == 0 ? 0 : (n + g.columns - 1) / g.columns;
    g.visible_rows = std::max<std::uint64_t>(1, saturate(std::floor(std::max(g.grid_height, 0.0f) / g.row_pitch)));
    return g;
}

PositionRange prefetch_range(const GridLayout& g, std::uint64_t n, float scroll_top) {
    // Without rows, the subtraction for the last row below would wrap around.
    if (n == 0 || g.rows == 0) return {};
    const float top = std::max(scroll_top, 0.0f);
    const std::uint64_t first = saturate(std::floor(top / g.row_pitch));
    // Rounded up so that a row partly in view counts. With pitch 196, grid height 500, scroll 400
    // and 5 columns, first is 2 and end is 5, so a list of 100 pages gives positions 5 to 34.
    const std::uint64_t end = saturate(std::ceil((std::max(g.grid_height, 0.0f) + top) / g.row_pitch));
    const std::uint64_t last = g.rows - 1;
    // A scroll position past the end of the list is held to its last row.
    const std::uint64_t from_row = std::min(first, last);
    const std::uint64_t begin = (from_row == 0 ? 0 : from_row - 1) * g.columns;
    const std::uint64_t stop = std::min(n, (std::min(end, last) + 2) * g.columns);
    return {.first = begin, .end = stop};
}

FittedSize fit_page(std::optional<values::PageSize> page, float box_width, float box_height) {
    float pw = 595;
    float ph = 842;
    if (page) {
        pw = std::max(page->width, 1.0f);
        ph = std::max(page->height, 1.0f);
    }
    // The smaller ratio keeps the whole page inside the box: A4 in 112 x 150 becomes about 106 x
    // 150.
    const float scale = std::min(box_width / pw, box_height / ph);
    return {.width = std::max(pw * scale, 1.0f), .height = std::max(ph * scale, 1.0f)};
}

ThumbnailKey thumbnail_key(const engine::PageRef& ref, FittedSize fitted, float scale) {
    // Rounding lets sizes that differ by a fraction of a pixel share a key.
    return {.source_id = ref.source_id,
            .page = ref.page,
            .width = std::max<std::uint32_t>(saturate32(std::round(fitted.width * scale)), 1),
            .height = std::max<std::uint32_t>(saturate32(std::round(fitted.height * scale)), 1)};
}

std::string cell_label(std::uint64_t position, const engine::PageRef& ref) {
    std::string label = std::to_string(position + 1);
    if (ref.source_id != 0) label += '+';
    return label;
}

float label_width(std::string_view utf8) {
    float width = 0;
    // The lead byte gives the length of a character, so its remaining bytes add no width; a
    // sequence cut off at the end just ends the loop.
    for (std::size_t i = 0; i < utf8.size();) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        std::size_t length = 1;
        if (byte >= 0xF0) length = 4;
        else if (byte >= 0xE0) length = 3;
        else if (byte >= 0xC0) length = 2;
        width += byte < 0x80 ? 7.5f : 14.0f;
        i += length;
    }
    return std::max(width, 0.0f);
}

float save_button_width(std::string_view save_as, std::string_view overwrite) {
    // Sized for the wider caption, so either one fits.
    return std::max(88.0f, std::max(label_width(save_as), label_width(overwrite)) + 40);
}

float close_button_width(std::string_view close) { return std::max(64.0f, label_width(close) + 40); }

// Zooming stays usable while busy. The 0.001 tolerance keeps rounding errors from leaving a zoom
// button enabled at its limit.
ButtonStates button_states(bool busy, bool has_selection, bool empty, bool unchanged, bool can_undo, bool can_redo,
                           float layout_zoom, float max_zoom) {
    return {.combine = !busy,
            .insert = !busy && has_selection,
            .extract = !busy && has_selection,
            .delete_pages = !busy && has_selection,
            .undo = !busy && can_undo,
            .redo = !busy && can_redo,
            .zoom_out = layout_zoom > 1.001f,
            .zoom_in = layout_zoom < max_zoom - 0.001f,
            .save_as = !busy && !empty,
            .overwrite = !busy && !empty && !unchanged};
}

}  // namespace editor
