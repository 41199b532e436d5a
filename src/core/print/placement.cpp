/*
 * Fits a page onto a printer's printable area and divides its raster into bands. The placement in
 * device pixels comes first, the raster plan is derived from it, and both are then needed to map
 * each band of raster rows back to device rows.
 */
#include "core/print/placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace print {

namespace {

std::int32_t saturate(float v) {
    if (std::isnan(v)) return 0;
    // The float constant rounds up to 2147483648, so every value that reaches the cast below fits;
    // casting one that does not is undefined.
    if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

}  // namespace

std::optional<PagePlacement> fit_page(float width, float height, const platform::PrinterMetrics& metrics) {
    // Written as negations so that NaN is refused too.
    if (!(width > 0) || !(height > 0)) return std::nullopt;
    const float w = width / kPointsPerInch * metrics.dpi_x;
    const float h = height / kPointsPerInch * metrics.dpi_y;
    const float sx = static_cast<float>(metrics.printable_width) / w;
    const float sy = static_cast<float>(metrics.printable_height) / h;
    // The smaller scale keeps the whole page inside: 4000 by 5000 pixels on a 2000 by 3000 area
    // gives 0.5 and 0.6, so 2000 by 2500, with y at 250.
    const float s = std::isnan(sx) ? sy : std::isnan(sy) ? sx : std::min(sx, sy);
    const std::int32_t pw = std::max(metrics.printable_width, 1);
    const std::int32_t ph = std::max(metrics.printable_height, 1);
    const std::int32_t out_w = std::clamp(saturate(std::floor(s * w)), 1, pw);
    const std::int32_t out_h = std::clamp(saturate(std::floor(h * s)), 1, ph);
    return PagePlacement{.x = (pw - out_w) / 2, .y = (ph - out_h) / 2, .width = out_w, .height = out_h};
}

std::int32_t band_rows(std::int32_t width, std::int32_t height) {
    const std::uint64_t row_bytes = static_cast<std::uint64_t>(std::max(width, 1)) * 4;
    const std::uint64_t fit = row_bytes > kBandBudget ? 0 : kBandBudget / row_bytes;
    // A row larger than the budget still gets a band of one row, so bands always advance.
    return static_cast<std::int32_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(height, 1)),
                                                             std::max<std::uint64_t>(1, fit)));
}

RasterPlan raster_plan(const PagePlacement& placement, const platform::PrinterMetrics& metrics) {
    // Capped at 1, so the raster is never finer than the device.
    const float fx = std::min(kMaxRasterDpi / metrics.dpi_x, 1.0f);
    const float fy = std::min(kMaxRasterDpi / metrics.dpi_y, 1.0f);
    const std::int32_t w = std::max(1, saturate(std::round(static_cast<float>(placement.width) * fx)));
    const std::int32_t h = std::max(1, saturate(std::round(static_cast<float>(placement.height) * fy)));
    return RasterPlan{.width = w, .height = h, .band_rows = band_rows(w, h)};
}

BandRows band_at(const RasterPlan& plan, const PagePlacement& placement, std::int32_t row) {
    const std::int32_t rows = std::min(plan.height - row, plan.band_rows);
    // Multiplies in 64 bits before dividing, so adjoining bands share an edge without gaps: with
    // 100 raster rows on 250 device rows, row 30 maps to 75. The result is relative to the top of
    // the placement.
    const auto dest = [&](std::int64_t r) {
        return static_cast<std::int32_t>(r * placement.height / plan.height);
    };
    return BandRows{.rows = rows, .dest_top = dest(row), .dest_bottom = dest(std::int64_t{row} + rows)};
}

}  // namespace print
