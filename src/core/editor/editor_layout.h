#pragma once
// The page editor's geometry: the dialog's size from the window, the grid's
// cells at a zoom, the rows whose thumbnails are fetched, the fitted
// thumbnail sizes and the footer buttons' widths. Plain arithmetic in logical
// pixels.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/engine/records.h"

namespace editor {

// The editor's dialog on a window whose content is width x height.
struct DialogFrame {
    float width = 0;
    float reference_height = 0;  // the height the editor fills
    float top_margin = 0;
};
DialogFrame dialog_frame(float window_width, float window_height);

struct GridLayout {
    float editor_width = 0;
    float editor_height = 0;
    float grid_width = 0;
    float grid_height = 0;
    float max_zoom = 1;
    float zoom = 1;  // the stored zoom within [1, max_zoom]
    float box_width = 0;
    float box_height = 0;
    float cell_width = 0;
    float cell_height = 0;
    float row_pitch = 0;
    std::uint64_t columns = 1;
    std::uint64_t rows = 0;
    std::uint64_t visible_rows = 1;
};
GridLayout grid_layout(float window_width, float window_height, float zoom, std::uint64_t page_count);

// Layout spacing shared by the grid widget.
inline constexpr float kCellGap = 10;
inline constexpr float kCellPadding = 8;
inline constexpr float kLabelHeight = 20;

// Positions [first, end) whose thumbnails are wanted: the rows in view, one
// above and two below. `scroll_top` is how far the grid is scrolled down.
struct PositionRange {
    std::uint64_t first = 0;
    std::uint64_t end = 0;
    bool operator==(const PositionRange&) const = default;
};
PositionRange prefetch_range(const GridLayout& layout, std::uint64_t page_count, float scroll_top);

// The page rectangle fitted into the box, each side at least 1.
struct FittedSize {
    float width = 1;
    float height = 1;
};
// Sizes below 1 point count as 1; none gives A4 portrait.
FittedSize fit_page(std::optional<values::PageSize> page, float box_width, float box_height);

struct ThumbnailKey {
    std::uint64_t source_id = 0;
    std::uint64_t page = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const ThumbnailKey&) const = default;
};
ThumbnailKey thumbnail_key(const engine::PageRef& ref, FittedSize fitted, float scale);

// The cell's label: the 1-based position, "+" for a page of an inserted file.
std::string cell_label(std::uint64_t position, const engine::PageRef& ref);

// 7.5 px an ASCII character, 14 px any other.
float label_width(std::string_view utf8);
float save_button_width(std::string_view save_as, std::string_view overwrite);
float close_button_width(std::string_view close);

// Which buttons are usable.
struct ButtonStates {
    bool combine = false;
    bool insert = false;
    bool extract = false;
    bool delete_pages = false;
    bool undo = false;
    bool redo = false;
    bool zoom_out = false;
    bool zoom_in = false;
    bool save_as = false;
    bool overwrite = false;
    bool operator==(const ButtonStates&) const = default;
};
ButtonStates button_states(bool busy, bool has_selection, bool empty, bool unchanged, bool can_undo, bool can_redo,
                           float layout_zoom, float max_zoom);

}  // namespace editor
