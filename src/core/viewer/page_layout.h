#pragma once
// Placement of the pages on one tall content surface: rows of one page or of a
// pair, their sizes at the zoom, and the lookups built on that.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/viewer/geometry.h"
#include "core/viewer/viewer_types.h"

namespace viewer {

inline constexpr float kPageMargin = 16.0f;
inline constexpr float kPageGap = 12.0f;
inline constexpr float kVerticalBarReserve = 14.0f;
inline constexpr float kHorizontalBarReserve = 16.0f;

// Everything a layout pass reads besides the viewport.
struct LayoutInput {
    std::span<const PageSize> pages;
    ViewZoomMode zoom_mode = ViewZoomMode::FitWidth;
    float zoom_factor = kActualScale;
    PageLayout page_layout = PageLayout::Single;
    bool spread_cover = true;
    BindingSide binding = BindingSide::Left;
    std::uint8_t rotation = 0;
};

struct ViewLayout {
    std::vector<float> page_tops;
    std::vector<Size> page_sizes;  // at the scale, rotated and snapped
    std::vector<float> x_in_row;
    std::vector<float> row_widths;
    float usable_width = 1;
    float usable_height = 1;
    float content_height = 0;
    float content_width = 0;
    float scale = kActualScale;
    float device_scale = 1;
    bool vertical_bar = false;
    bool horizontal_bar = false;

    std::size_t page_count() const { return page_tops.size(); }
    // Scroll limit per axis: 0..max(content - usable, 0).
    float max_scroll_x() const;
    float max_scroll_y() const;
    Point clamp_scroll(Point p) const;
};

// Logical pixels per point for the zoom mode and the usable extent.
float zoom_scale(const LayoutInput& in, float usable_width, float usable_height);

// One pass with the given scroll-bar reserves.
ViewLayout layout_pages(const LayoutInput& in, Size viewport, bool reserve_vertical, bool reserve_horizontal,
                        float device_scale);

// The view's layout: a second pass reserves the bars the first pass overflowed.
ViewLayout layout_view(const LayoutInput& in, Size viewport, float device_scale);

// The same into an existing layout, reusing its lists (no allocation per frame).
void layout_pages_into(ViewLayout& out, const LayoutInput& in, Size viewport, bool reserve_vertical,
                       bool reserve_horizontal, float device_scale);
void layout_view_into(ViewLayout& out, const LayoutInput& in, Size viewport, float device_scale);

// The first page of the row holding content y (page 0 above every row, or with no pages).
std::size_t row_lookup(const ViewLayout& layout, float y);

// The first page of the row under the viewport's vertical centre.
std::uint64_t current_page_at(const ViewLayout& layout, float scroll_y);

// Pages shown in the viewport; in the single view mode the row of the current page.
PageRange visible_range(const ViewLayout& layout, float scroll_y, ViewMode view_mode, std::uint64_t current_page);

// Horizontal offset of a page's row in the viewport: centred when it fits, else scrolled.
float row_offset_x(const ViewLayout& layout, std::size_t page, float scroll_x);
// The page's left edge in the viewport, snapped to device pixels.
float page_left(const ViewLayout& layout, std::size_t page, float scroll_x);

// Of two pages of one row, the one nearer to x (ties keep the first).
std::size_t nearer_page_in_row(const ViewLayout& layout, std::size_t first, std::size_t second, float x,
                               float scroll_x);

struct PagePoint {
    std::uint64_t page = 0;
    Point point;  // PDF user space: points, origin bottom left, y up
    bool operator==(const PagePoint&) const = default;
};

// A point of the page area (its own coordinates) on the page under it.
std::optional<PagePoint> page_point_at(const ViewLayout& layout, std::span<const PageSize> pages,
                                       std::uint8_t rotation, Point area_point, Point scroll);

// Height-to-width ratio of thumbnail cells: the tallest page aspect, 1.414..2.0.
float thumbnail_aspect(std::span<const PageSize> pages, std::uint8_t rotation);

// What surrounds the page area in the view.
struct PageAreaChrome {
    std::optional<float> side_panel_width;  // the panel's stored size
    bool side_panel_shown = false;
    bool changed_file_bar = false;
    bool search_open = false;
};

// Origin of the page area in window coordinates.
Point page_area_origin(const PageAreaChrome& chrome);
// Size of the page area for the window's content area, each at least 1.
Size page_area_size(Size window_content, const PageAreaChrome& chrome);

}  // namespace viewer
