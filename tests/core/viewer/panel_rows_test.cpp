/*
 * Feeds plain values to the helpers behind the outline, bookmark, thumbnail and page menu panels
 * and compares what they return, mostly through tables of cases. No viewer state is built and no
 * test relies on another. The bookmark key tests chain two steps: rows are built first, then an
 * index into those rows decides the action.
 */
#include <gtest/gtest.h>

#include "core/viewer/bookmark_rows.h"
#include "core/viewer/context_menu.h"
#include "core/viewer/outline_rows.h"
#include "core/viewer/thumbnail_grid.h"

using namespace viewer;

TEST(OutlineRows, TitlesOnOneLine) {
    // A run of control characters or line breaks becomes one space, and spaces at either end go.
    // The UTF-8 pairs cover U+0085, U+2028 and U+2029, which also break lines. "b" is a separate
    // literal because \x7fb would be read as one longer hex escape.
    const struct {
        std::string in, out;
    } cases[] = {
        {"Intro", "Intro"},
        {"Line one\nline two", "Line one line two"},
        {"\r\n\tTabbed\r\n", "Tabbed"},
        {"a\x01\x02\x7f" "b", "a b"},
        {"C1\xc2\x85next", "C1 next"},
        {"sep\xe2\x80\xa8par\xe2\x80\xa9", "sep par"},
        {"caf\xc3\xa9 \xe2\x80\x94 ok", "caf\xc3\xa9 \xe2\x80\x94 ok"},  // é and an em dash stay
        {"\n\n", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(one_line_title(c.in), c.out) << c.in;
}

TEST(OutlineRows, IndentGrowsThenCaps) {
    // Both values fit 4 plus 12 per level: 4 + 3 * 12 = 40.
    EXPECT_EQ(outline_indent(0), 4);
    EXPECT_EQ(outline_indent(3), 40);
    EXPECT_EQ(outline_indent(kOutlineMaxIndentDepth), outline_indent(1000));
}

TEST(OutlineRows, ChosenEntryStaysCurrentOnItsPage) {
    // Pages 1, 4, 4, 8: at page 4 the page rule gives row 2, the user chose row 1.
    EXPECT_EQ(current_outline_mark(2, 1, 4, 4), 1u);
    EXPECT_EQ(current_outline_mark(2, 1, 4, 6), 2u) << "left its page: the page rule again";
    EXPECT_EQ(current_outline_mark(std::nullopt, std::nullopt, std::nullopt, 0), std::nullopt);
}

TEST(BookmarkRows, LastReadFirstThenStoredOrder) {
    const std::vector<std::pair<std::uint64_t, std::string>> marks = {{7, "b"}, {2, "a"}};
    // Marks keep their stored order, not page order, so 7 comes before 2. Page 7 is listed twice
    // because the last-read row does not replace a bookmark on the same page.
    EXPECT_EQ(bookmark_rows(7, marks, "Last read"),
              (std::vector<BookmarkRow>{{"Last read", 7, true}, {"b", 7, false}, {"a", 2, false}}));
    EXPECT_EQ(bookmark_rows(std::nullopt, {}, "Last read").size(), 0u);
    EXPECT_EQ(bookmark_rows(3, {}, "L"), (std::vector<BookmarkRow>{{"L", 3, true}}));
}

TEST(BookmarkRows, WhatKeysDo) {
    using K = BookmarkAction::Kind;
    // Row 0 is last read on page 1 and row 1 is the bookmark on page 4. Index 2, one past the
    // rows, is the clear position.
    const auto rows = bookmark_rows(1, {{4, "x"}}, "L");
    EXPECT_EQ(bookmark_confirm(rows, std::nullopt), BookmarkAction{});
    EXPECT_EQ(bookmark_confirm(rows, 1), (BookmarkAction{K::Jump, 4}));
    EXPECT_EQ(bookmark_confirm(rows, 2), (BookmarkAction{K::ClearAll}));
    EXPECT_EQ(bookmark_confirm({}, 0), BookmarkAction{}) << "no rows: no clear position";
    EXPECT_EQ(bookmark_remove(rows, 0), (BookmarkAction{K::ClearLastRead, 1}));
    EXPECT_EQ(bookmark_remove(rows, 1), (BookmarkAction{K::Remove, 4}));
    EXPECT_EQ(bookmark_remove(rows, 2), BookmarkAction{}) << "the clear position";
    EXPECT_EQ(bookmark_rename(rows, 0), BookmarkAction{}) << "the last-read row";
    EXPECT_EQ(bookmark_rename(rows, 1), (BookmarkAction{K::Rename, 4}));
    // Pages count from 0, so 12 in a document of 5 becomes 4; with no pages there is no valid
    // index.
    EXPECT_EQ(clamp_stored_page(12, 5), 4u);
    EXPECT_EQ(clamp_stored_page(3, 5), 3u);
    EXPECT_EQ(clamp_stored_page(0, 0), std::nullopt);
}

TEST(ThumbnailGrid, Geometry) {
    // One column leaves the width less 16: 359 - 16 = 343. From 360 there are two, with 8 more
    // between them: (360 - 16 - 8) / 2 = 168, and 5 pages need 3 rows. Width 10 would go negative,
    // so the cell is held at 1.
    const struct {
        float width;
        std::uint64_t pages, columns, rows;
        float cell;
    } cases[] = {
        {359, 5, 1, 5, 343}, {360, 5, 2, 3, 168}, {240, 0, 1, 0, 224}, {10, 1, 1, 1, 1},
    };
    for (const auto& c : cases) {
        const auto g = thumbnail_geometry(c.width, kFallbackAspect, c.pages);
        EXPECT_EQ(g.columns, c.columns) << c.width;
        EXPECT_EQ(g.rows, c.rows) << c.width;
        EXPECT_FLOAT_EQ(g.cell_width, c.cell) << c.width;
    }
    EXPECT_FLOAT_EQ(thumbnail_geometry(360, 2.0f, 5).row_height, 2.0f * 168 + 24);
}

TEST(ThumbnailGrid, PageAspect) {
    // The aspect is height over width, and an odd number of quarter turns swaps the two.
    EXPECT_FLOAT_EQ(page_aspect({600, 800}, 0), 800.0f / 600);
    EXPECT_FLOAT_EQ(page_aspect({600, 800}, 1), 600.0f / 800) << "turned a quarter";
    EXPECT_FLOAT_EQ(page_aspect({0, 800}, 0), kFallbackAspect) << "no division by zero";
    EXPECT_FLOAT_EQ(page_aspect({-1, -1}, 3), kFallbackAspect);
    EXPECT_FLOAT_EQ(page_aspect({100, 900}, 0), kMaxAspect);
}

TEST(ThumbnailGrid, RangeCoversARowAroundTheVisible) {
    // The visible rows are half-open, so first equal to last means none, while the wanted page
    // range includes its last page.
    const struct {
        std::uint64_t first, last, columns, pages;
        PageRange want;
    } cases[] = {
        {0, 2, 2, 5, {0, 4}},   // rows 0-1 shown, row 2 below: pages 0..4
        {1, 2, 2, 5, {0, 4}},   // row 1 shown: rows 0..2
        {2, 3, 1, 10, {1, 3}},
        {0, 0, 1, 10, PageRange::none()},
        {0, 1, 0, 10, PageRange::none()},
        {0, 1, 1, 0, PageRange::none()},
        {9, 10, 1, 5, PageRange::none()},  // rows past the end
    };
    for (const auto& c : cases)
        EXPECT_EQ(thumbnail_range(c.first, c.last, c.columns, c.pages), c.want) << c.first << ".." << c.last;
}

TEST(PageMenu, Entries) {
    using E = PageMenuEntry;
    // An empty entry list goes with an unwanted menu. A bookmarked page swaps the add entry for
    // the remove entry in the same place.
    const struct {
        PageMenuFlags flags;
        bool wanted;
        std::vector<E> entries;
    } cases[] = {
        {{}, false, {}},
        {{.has_selection = true}, true, {E::Copy}},
        {{.has_pages = true}, true, {E::AddBookmark, E::SetLastRead}},
        {{.has_selection = true, .has_pages = true}, true, {E::Copy, E::AddBookmark, E::SetLastRead}},
        {{.has_pages = true, .page_bookmarked = true}, true, {E::RemoveBookmark, E::SetLastRead}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(page_menu_wanted(c.flags), c.wanted);
        EXPECT_EQ(page_menu_entries(c.flags), c.entries);
    }
}
