#include <gtest/gtest.h>

#include <cmath>

#include "core/viewer/side_panels.h"

using namespace viewer;

TEST(SidePanels, ToggleShowsTheNewestAndFallsBack) {
    std::vector<SidePanel> open;
    toggle_panel(open, SidePanel::Outline);
    toggle_panel(open, SidePanel::Thumbnails);
    EXPECT_EQ(shown_panel(open), SidePanel::Thumbnails);
    toggle_panel(open, SidePanel::Thumbnails);
    EXPECT_EQ(shown_panel(open), SidePanel::Outline);
    toggle_panel(open, SidePanel::Outline);
    EXPECT_FALSE(shown_panel(open));
    // Every occurrence goes at once.
    open = {SidePanel::HitList, SidePanel::Bookmarks, SidePanel::HitList};
    toggle_panel(open, SidePanel::HitList);
    EXPECT_EQ(open, (std::vector<SidePanel>{SidePanel::Bookmarks}));
}

TEST(SidePanels, ToolbarGroupWidths) {
    std::vector<float> widths;
    EXPECT_TRUE(record_toolbar_group_width(widths, 3, 40));
    EXPECT_EQ(widths, (std::vector<float>{0, 0, 0, 40}));
    EXPECT_FALSE(record_toolbar_group_width(widths, 3, 41));  // a change of exactly 1
    EXPECT_TRUE(record_toolbar_group_width(widths, 3, 41.5f));
    EXPECT_FALSE(record_toolbar_group_width(widths, 5, 0));
    EXPECT_FALSE(record_toolbar_group_width(widths, 5, NAN));
    EXPECT_EQ(widths.size(), 4u);
}

TEST(SidePanels, ThumbnailCursor) {
    EXPECT_FALSE(step_thumbnail_cursor(std::nullopt, 0, 0, 1));
    EXPECT_EQ(step_thumbnail_cursor(std::nullopt, 4, 10, 2), 6u);
    EXPECT_EQ(step_thumbnail_cursor(7u, 4, 10, -3), 4u);
    EXPECT_EQ(step_thumbnail_cursor(2u, 4, 10, -5), 0u);
    EXPECT_EQ(step_thumbnail_cursor(2u, 4, 10, INT64_MAX), 9u);
    EXPECT_EQ(step_thumbnail_cursor(UINT64_MAX, 4, 10, INT64_MIN), 9u);
}
