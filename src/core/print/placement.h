#pragma once
// Where a page goes on the paper and how bitmap mode cuts its image into
// bands. Pure; the job and the print dialog's preview use it.

#include <cstdint>
#include <optional>

#include "platform/printing.h"

namespace print {

// In device pixels from the top-left corner of the printable area; width
// and height at least 1.
struct PagePlacement {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const PagePlacement&) const = default;
};

inline constexpr float kPointsPerInch = 72;
// Bitmap mode rasterises at no more than this and lets the printer stretch.
inline constexpr float kMaxRasterDpi = 600;
// One band bitmap's byte budget (BGRA).
inline constexpr std::uint64_t kBandBudget = 16'777'216;

// The page (points, already swapped for a quarter turn) scaled to fit the
// printable area and centred on it; none when a side is not positive.
// Needs a printable area of at least 1 × 1.
std::optional<PagePlacement> fit_page(float width, float height, const platform::PrinterMetrics& metrics);

// The page image of bitmap mode and the rows of its one band bitmap.
struct RasterPlan {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t band_rows = 0;
    bool operator==(const RasterPlan&) const = default;
};

RasterPlan raster_plan(const PagePlacement& placement, const platform::PrinterMetrics& metrics);

// Rows of a band for an image of that size: as many as the budget holds, at
// least 1, at most the image.
std::int32_t band_rows(std::int32_t width, std::int32_t height);

// The band starting at image row `row`, and the placement rows it covers.
struct BandRows {
    std::int32_t rows = 0;
    std::int32_t dest_top = 0;
    std::int32_t dest_bottom = 0;
};
BandRows band_at(const RasterPlan& plan, const PagePlacement& placement, std::int32_t row);

}  // namespace print
