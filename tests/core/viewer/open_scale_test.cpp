#include "core/viewer/open_scale.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace viewer;

TEST(OpenScale, EstimateFromWindowBarsAndPages) {
    const std::vector<PageSize> small{{300, 400}, {200, 500}};
    const struct {
        const char* name;
        OpenScaleInput in;
        float want;
    } cases[] = {
        // No document yet: the 595 by 842 page; fit width = (1000 - 12 - 2 * 16) / 595.
        {"default page", {{1000, 800}}, 956.0f / 595},
        {"panel, no stored size", {{1000, 800}, true}, 716.0f / 595},
        {"panel of 300", {{1000, 800}, true, 300.0f}, 656.0f / 595},
        {"size kept while hidden", {{1000, 800}, false, 300.0f}, 956.0f / 595},
        {"device scale", {.viewport = {1000, 800}, .device_scale = 2}, 2 * 956.0f / 595},
        // The widest and tallest of the model's pages.
        {"model pages", {.viewport = {1000, 800}, .layout = {.pages = small}}, 956.0f / 300},
        // Fit page: height = 800 - 12 - 36 - 32 - 24 - 2 * 16 = 664.
        {"fit page", {.viewport = {2000, 800}, .layout = {.zoom_mode = ViewZoomMode::FitPage}}, 664.0f / 842},
        {"changed-file bar",
         {.viewport = {2000, 800}, .changed_file_bar = true, .layout = {.zoom_mode = ViewZoomMode::FitPage}},
         630.0f / 842},
        {"both bars",
         {.viewport = {2000, 800},
          .changed_file_bar = true,
          .search_bar = true,
          .layout = {.zoom_mode = ViewZoomMode::FitPage}},
         596.0f / 842},
        {"custom ignores the window",
         {.viewport = {10, 10},
          .side_panel_shown = true,
          .device_scale = 1.5f,
          .layout = {.zoom_mode = ViewZoomMode::Custom, .zoom_factor = 4.0f / 3}},
         2.0f},
        // A window smaller than its chrome: the usable size is raised to 1, the scale to its floor.
        {"tiny window", {.viewport = {5, 5}, .side_panel_shown = true, .device_scale = 2}, 0.2f},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(estimate_open_scale(c.in), c.want) << c.name;
}

}  // namespace
