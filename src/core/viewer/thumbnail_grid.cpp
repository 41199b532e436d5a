/*
 * Sizes the grid from the panel's width and turns the rows in view into the pages to render. One
 * tallest aspect sets the height of all rows.
 */
#include "core/viewer/thumbnail_grid.h"

#include <algorithm>

namespace viewer {

ThumbnailGeometry thumbnail_geometry(float panel_width, float tallest_aspect, std::uint64_t page_count) {
    ThumbnailGeometry g;
    g.columns = panel_width >= kTwoColumnWidth ? 2 : 1;
    const auto c = static_cast<float>(g.columns);
    // Gaps number one more than columns: a width of 400 gives (400 - 24) / 2 = 188.
    g.cell_width = std::max((panel_width - (kThumbnailGap * c + kThumbnailGap)) / c, 1.0f);
    g.row_height = tallest_aspect * g.cell_width + kThumbnailLabelHeight + kThumbnailTopPadding;
    // Rounds up: 5 pages in 2 columns take 3 rows.
    g.rows = (page_count + g.columns - 1) / g.columns;
    return g;
}

float page_aspect(PageSize size, std::uint8_t rotation) {
    if (!(size.width > 0) || !(size.height > 0)) return kFallbackAspect;
    const bool turned = rotation % 2 == 1;
    const float aspect = turned ? size.width / size.height : size.height / size.width;
    return std::min(aspect, kMaxAspect);
}

PageRange thumbnail_range(std::uint64_t first_row, std::uint64_t last_row, std::uint64_t columns,
                          std::uint64_t page_count) {
    if (first_row >= last_row || columns == 0 || page_count == 0) return PageRange::none();
    // Rows 2 and 3 (last_row 4) of 9 pages in two columns give hi = min(9, 10) - 1 = 8 and lo = 2.
    const std::uint64_t hi = std::min(page_count, columns * (last_row + 1)) - 1;
    const std::uint64_t lo = (first_row > 0 ? first_row - 1 : 0) * columns;
    if (hi < lo) return PageRange::none();
    return PageRange{.first = lo, .last = hi};
}

}  // namespace viewer
