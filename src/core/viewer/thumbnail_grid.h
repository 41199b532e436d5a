#pragma once
// The thumbnail grid's geometry: columns from the panel's width, cells of the
// tallest page's proportions, and the pages the visible rows want rendered.

#include <cstdint>
#include <vector>

#include "core/viewer/geometry.h"
#include "core/viewer/viewer_types.h"

namespace viewer {

inline constexpr float kThumbnailGap = 8;
inline constexpr float kThumbnailLabelHeight = 16;
inline constexpr float kThumbnailTopPadding = 8;
inline constexpr float kTwoColumnWidth = 360;
// A page without a positive size is drawn as A4 portrait; none taller than 2:1.
inline constexpr float kFallbackAspect = 1.414f;
inline constexpr float kMaxAspect = 2.0f;

struct ThumbnailGeometry {
    std::uint64_t columns = 1;
    float cell_width = 1;
    float row_height = 0;
    std::uint64_t rows = 0;
};

ThumbnailGeometry thumbnail_geometry(float panel_width, float tallest_aspect, std::uint64_t page_count);

// Height over width as displayed (sides swapped for a quarter or three
// quarter turn), at most 2; the rows take the tallest (`thumbnail_aspect`).
float page_aspect(PageSize size, std::uint8_t rotation);

// The pages of the visible rows first..last (last exclusive) and one row
// more on each side; empty without rows, columns or pages.
PageRange thumbnail_range(std::uint64_t first_row, std::uint64_t last_row, std::uint64_t columns,
                          std::uint64_t page_count);

}  // namespace viewer
