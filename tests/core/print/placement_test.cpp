/*
 * Checks the arithmetic that takes a page in points to a rectangle in device pixels, then to a
 * raster of limited resolution, then to bands of limited pixel count. The results feed each other:
 * the placement goes into the raster plan, and both go into the lookup of where a band lands.
 */
#include "core/print/placement.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fake_backend.h"

namespace {

using print::PagePlacement;

TEST(Placement, FitsAndCentresOnThePrintableArea) {
    const auto m = print_test::metrics_300dpi();
    // The width limits the scale: 2400 / 612 × 792 is 3105.9, cut to 3105, and the rows left over
    // are halved to 22 above the page.
    EXPECT_EQ(print::fit_page(612, 792, m), (PagePlacement{.x = 0, .y = 22, .width = 2400, .height = 3105}));
    // Landscape, as the caller swaps it: limited by the width.
    EXPECT_EQ(print::fit_page(792, 612, m), (PagePlacement{.x = 0, .y = 648, .width = 2400, .height = 1854}));
    // A tiny page is scaled up to fill.
    EXPECT_EQ(print::fit_page(6.12f, 7.92f, m)->width, 2400);
    // NaN compares false with any number, so a plain test for sizes of zero or less would let it
    // through.
    for (auto [w, h] : {std::pair{0.f, 792.f}, {612.f, 0.f}, {-1.f, 792.f}, {NAN, 792.f}})
        EXPECT_FALSE(print::fit_page(w, h, m)) << w << "x" << h;
}

TEST(Placement, RasterCapsAt600DpiAndBandsKeepTheBudget) {
    auto m = print_test::metrics_300dpi();
    const PagePlacement a4_600{.x = 0, .y = 0, .width = 4960, .height = 7016};
    m.dpi_x = m.dpi_y = 600;
    const auto plan = print::raster_plan(a4_600, m);
    // A band holds at most 4,194,304 pixels: divided by 4960 that is 845.6, so 845 whole rows.
    EXPECT_EQ(plan, (print::RasterPlan{.width = 4960, .height = 7016, .band_rows = 845}));
    std::vector<std::int32_t> rows;
    std::int32_t covered = 0;
    for (std::int32_t row = 0; row < plan.height; row += plan.band_rows) {
        const auto band = print::band_at(plan, a4_600, row);
        // Each band must start where the last one ended, or the paper would show a gap or a
        // doubled strip. Eight bands of 845 rows make 6760, which leaves 256 for the ninth.
        EXPECT_EQ(band.dest_top, covered);
        covered = band.dest_bottom;
        rows.push_back(band.rows);
    }
    EXPECT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows.back(), 256);
    EXPECT_EQ(covered, 7016);

    // 1200 dpi: half the placement each way, stretched back by the printer.
    m.dpi_x = m.dpi_y = 1200;
    const PagePlacement p{.x = 0, .y = 0, .width = 9921, .height = 14031};
    const auto half = print::raster_plan(p, m);
    EXPECT_EQ(half.width, 4961);  // 4960.5 rounds away from zero
    EXPECT_EQ(half.height, 7016);
    // Row 7015 is the last of 7016, and its band must end exactly on the placement's bottom edge
    // despite the rounded height.
    const auto last = print::band_at(half, p, 7015);
    EXPECT_EQ(last.dest_bottom, 14031);
    EXPECT_GE(last.dest_bottom - last.dest_top, 1);
}

// A row wider than the budget still gives one row, as zero would stop a loop that steps by it. The
// count is also held to the rows there are, as in 100 × 3.
TEST(Placement, BandRowsAtTheBudgetEdges) {
    EXPECT_EQ(print::band_rows(4'194'304, 10), 1);
    EXPECT_EQ(print::band_rows(4'194'305, 10), 1);
    EXPECT_EQ(print::band_rows(100, 3), 3);
    EXPECT_EQ(print::band_rows(4096, 5000), 1024);
}

}  // namespace
