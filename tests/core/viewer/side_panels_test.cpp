/*
 * Pins down how open panels, highlights and cursors change together. Some tests call free
 * functions on plain lists and numbers; others drive a SidePanels object, where toggling a kind
 * changes the open list, its highlight or cursor, the row to scroll to and the focus. The open
 * list is ordered with the shown panel last, so closing that one reveals its predecessor. Facts
 * about the document are passed with each toggle, which is why one test can open a panel under one
 * set of facts and close it under another.
 */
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
    // HitList sits at index 0 and index 2. Erasing only the first match would leave it last in the
    // list, so the panel would still be shown after its own toggle.
    toggle_panel(open, SidePanel::HitList);
    EXPECT_EQ(open, (std::vector<SidePanel>{SidePanel::Bookmarks}));
}

TEST(SidePanels, ToolbarGroupWidths) {
    std::vector<float> widths;
    // Recording group 3 in an empty list grows it to four entries and fills the gap with zeros.
    EXPECT_TRUE(record_toolbar_group_width(widths, 3, 40));
    EXPECT_EQ(widths, (std::vector<float>{0, 0, 0, 40}));
    EXPECT_FALSE(record_toolbar_group_width(widths, 3, 41));  // a change of exactly 1
    // The ignored 41 was not stored, so this compares with 40: the difference is 1.5, not 0.5, and
    // counts as a change.
    EXPECT_TRUE(record_toolbar_group_width(widths, 3, 41.5f));
    // Zero and NaN are turned down before the list grows; accepting group 5 would have made it six
    // entries long.
    EXPECT_FALSE(record_toolbar_group_width(widths, 5, 0));
    EXPECT_FALSE(record_toolbar_group_width(widths, 5, NAN));
    EXPECT_EQ(widths.size(), 4u);
}

TEST(SidePanels, ThumbnailCursor) {
    EXPECT_FALSE(step_thumbnail_cursor(std::nullopt, 0, 0, 1));
    // With no cursor the step counts from the current page: 4 + 2 = 6. With one, as in the next
    // call, the current page is ignored: 7 - 3 = 4.
    EXPECT_EQ(step_thumbnail_cursor(std::nullopt, 4, 10, 2), 6u);
    EXPECT_EQ(step_thumbnail_cursor(7u, 4, 10, -3), 4u);
    EXPECT_EQ(step_thumbnail_cursor(2u, 4, 10, -5), 0u);
    // The sum must not overflow: a plain 2 + INT64_MAX would pass the signed range before it could
    // be clamped to the last page, 9.
    EXPECT_EQ(step_thumbnail_cursor(2u, 4, 10, INT64_MAX), 9u);
    // The step is applied before the clamp. 2^64 - 1 less 2^63 is still far above 9, so the result
    // is 9; clamping the cursor first would give 0.
    EXPECT_EQ(step_thumbnail_cursor(UINT64_MAX, 4, 10, INT64_MIN), 9u);
}

// The toggles, the tab press and the close button, with their focus moves.
TEST(SidePanels, TogglesAndFocus) {
    SidePanels panels;
    const PanelFacts facts{.has_outline = true, .current_outline_row = 3, .bookmark_rows = 2, .current_page = 5};

    // Without an outline the outline does not open, and nothing else moves.
    EXPECT_EQ(panels.toggle(SidePanel::Outline, {.has_outline = false}).focus, PanelFocus::Keep);
    EXPECT_TRUE(panels.open().empty());

    // Opening puts the highlight on the current outline row and asks for a scroll to that same
    // row, 3.
    auto step = panels.toggle(SidePanel::Outline, facts);
    EXPECT_EQ(step.focus, PanelFocus::Outline);
    EXPECT_EQ(step.scroll_to_row, 3u);
    EXPECT_EQ(panels.outline_highlight(), 3u);
    step = panels.toggle(SidePanel::Thumbnails, facts);
    EXPECT_EQ(step.focus, PanelFocus::Thumbnails);
    EXPECT_EQ(step.scroll_to_row, 5u) << "one column: the row is the page";
    EXPECT_EQ(panels.thumbnail_cursor(), 5u);
    EXPECT_EQ(panels.shown(), SidePanel::Thumbnails);

    // An open kind under a later one closes; the later stays shown.
    EXPECT_EQ(panels.toggle(SidePanel::Outline, facts).focus, PanelFocus::Viewer);
    EXPECT_EQ(panels.open(), (std::vector<SidePanel>{SidePanel::Thumbnails}));
    EXPECT_FALSE(panels.outline_highlight());

    // A tab press brings its kind forward and leaves the cursor.
    panels.toggle(SidePanel::Bookmarks, facts);
    // Bookmarks have no current row to start from, so opening with rows highlights the first.
    EXPECT_EQ(panels.bookmark_highlight(), 0u);
    panels.show(SidePanel::Thumbnails);
    EXPECT_EQ(panels.shown(), SidePanel::Thumbnails);
    EXPECT_EQ(panels.thumbnail_cursor(), 5u);
    // show() moved Thumbnails behind Bookmarks in the list, so this toggle closes the last entry
    // and Bookmarks comes back into view. Closing also drops the thumbnail cursor.
    panels.toggle(SidePanel::Thumbnails, facts);
    EXPECT_EQ(panels.shown(), SidePanel::Bookmarks);
    EXPECT_FALSE(panels.thumbnail_cursor());

    // The hit list: wanted while open, and no focus move when it opens.
    EXPECT_EQ(panels.toggle(SidePanel::HitList, facts).focus, PanelFocus::Keep);
    EXPECT_TRUE(panels.hit_list_wanted());
    panels.close_all();
    EXPECT_TRUE(panels.open().empty());
    EXPECT_FALSE(panels.hit_list_wanted());
    EXPECT_EQ(panels.bookmark_highlight(), 0u) << "the close button leaves highlights";

    // No bookmark rows: the panel opens without a highlight.
    panels.toggle(SidePanel::Bookmarks, {.bookmark_rows = 0});
    // The highlight 0 that close_all left behind must not survive this opening, as there is no row
    // 0 to point at.
    EXPECT_FALSE(panels.bookmark_highlight());
    EXPECT_FALSE(panels.column_visible(0)) << "no pages, no column";
    EXPECT_TRUE(panels.column_visible(1));
}

// An outline lost on reload can still be closed by its toggle.
TEST(SidePanels, OpenKindAlwaysCloses) {
    SidePanels panels;
    panels.toggle(SidePanel::Outline, {.has_outline = true});
    // The outline's presence is checked for opening only; checking it here too would leave the
    // panel stuck open.
    const auto step = panels.toggle(SidePanel::Outline, {.has_outline = false});
    EXPECT_EQ(step.focus, PanelFocus::Viewer);
    EXPECT_TRUE(panels.open().empty());
}

TEST(SidePanels, WidthIsClamped) {
    EXPECT_EQ(clamp_side_panel_width(100), 160);
    EXPECT_EQ(clamp_side_panel_width(700), 600);
    EXPECT_EQ(clamp_side_panel_width(333), 333);
    // Comparisons with NaN are false, so a plain clamp would pass it through; it needs a width of
    // its own.
    EXPECT_EQ(clamp_side_panel_width(NAN), 240);
}

TEST(SidePanels, OutlineHighlightWraps) {
    SidePanels panels;
    EXPECT_FALSE(panels.step_outline_highlight(0, 1));
    EXPECT_TRUE(panels.step_outline_highlight(5, -1));
    EXPECT_EQ(panels.outline_highlight(), 0u) << "from none either key gives 0";
    // One row up from 0 wraps to the last of the five rows, 4, and the step down after it wraps
    // back to 0.
    panels.step_outline_highlight(5, -1);
    EXPECT_EQ(panels.outline_highlight(), 4u);
    panels.step_outline_highlight(5, 1);
    EXPECT_EQ(panels.outline_highlight(), 0u);
}

TEST(SidePanels, BookmarkHighlightWalksRowsThenClear) {
    SidePanels panels;
    panels.toggle(SidePanel::Bookmarks, {.bookmark_rows = 3});
    panels.toggle(SidePanel::Bookmarks, {.bookmark_rows = 3});  // closed: no highlight
    for (std::uint64_t want : {0u, 1u, 2u, 3u, 0u}) {
        // Three rows make four positions, 0 to 2 for the rows and 3 for the clear button, so the
        // fifth step wraps to 0.
        panels.step_bookmark_highlight(3, 1);
        EXPECT_EQ(panels.bookmark_highlight(), want);
    }
    SidePanels up;
    up.toggle(SidePanel::Bookmarks, {.bookmark_rows = 3});
    up.toggle(SidePanel::Bookmarks, {.bookmark_rows = 3});
    up.step_bookmark_highlight(3, -1);
    EXPECT_EQ(up.bookmark_highlight(), 3u) << "up from none: the clear position";
    up.step_bookmark_highlight(3, -1);
    EXPECT_EQ(up.bookmark_highlight(), 2u);
}

// A row count change moves the highlight onto a row, never the clear button.
TEST(SidePanels, BookmarkHighlightClampedWhenRowsChange) {
    SidePanels panels;
    panels.toggle(SidePanel::Bookmarks, {.bookmark_rows = 3});
    panels.step_bookmark_highlight(3, -1);  // 0 -> clear position 3
    EXPECT_EQ(panels.bookmark_highlight(), 3u);
    panels.bookmark_rows_changed(3);
    EXPECT_EQ(panels.bookmark_highlight(), 3u) << "same count: stays";
    // The highlight was 3. Limiting it to the new count would give 2, which is now the clear
    // position, so the limit is the count less one.
    panels.bookmark_rows_changed(2);
    EXPECT_EQ(panels.bookmark_highlight(), 1u) << "onto the new last row";
    panels.bookmark_rows_changed(0);
    EXPECT_FALSE(panels.bookmark_highlight());
}

// The view request carries the grid's range only while thumbnails show.
TEST(SidePanels, ThumbnailRangeOnlyWhileShown) {
    SidePanels panels;
    panels.set_thumbnail_grid(2, {.first = 0, .last = 5});
    EXPECT_TRUE(panels.requested_thumbnails().empty());
    panels.toggle(SidePanel::Thumbnails, {.current_page = 4});
    EXPECT_EQ(panels.requested_thumbnails(), (PageRange{.first = 0, .last = 5}));
    panels.toggle(SidePanel::Bookmarks, {});
    EXPECT_TRUE(panels.requested_thumbnails().empty()) << "bookmarks on top";
    // The cursor starts at 4, where opening the grid put it, and moves even with bookmarks on top:
    // 4 + 2 = 6, and 6 / 2 columns gives row 3.
    EXPECT_EQ(panels.step_thumbnail_cursor(4, 10, 2), 3u) << "cursor 6 in two columns: row 3";
    EXPECT_EQ(panels.thumbnail_cursor(), 6u);
    EXPECT_FALSE(panels.step_thumbnail_cursor(0, 0, 1));
}
