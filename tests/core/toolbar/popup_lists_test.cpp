// The list popups' cursor, the zoom popup's ring and presets, the history rows,
// and the zoom text the popup's input applies.

#include <gtest/gtest.h>

#include "core/toolbar/popup_lists.h"
#include "core/viewer/page_input.h"

using namespace toolbar;
using Opt = std::optional<std::size_t>;

TEST(ListCursor, MovesWrapAroundTheActionSlot) {
    const struct {
        // With the slot, three entries give the positions 0 to 3, where 3 is the action; without
        // it the ring is 0 to 2. From no highlight, down enters at the first position and up at
        // the last.
        bool slot;
        Opt from;
        bool down;
        Opt to;
    } cases[] = {
        {true, {}, true, 0},  {true, {}, false, 3}, {true, 3, true, 0},  {true, 0, false, 3},
        {true, 2, true, 3},   {false, {}, true, 0}, {false, {}, false, 2}, {false, 2, true, 0},
        {false, 0, false, 2}, {false, 1, true, 2},
    };
    for (const auto& c : cases) {
        ListCursor cursor{c.from, c.slot};
        // The argument counts the entries only; the cursor adds the action slot itself.
        c.down ? cursor.next(3) : cursor.prev(3);
        EXPECT_EQ(cursor.highlight, c.to) << c.slot << " " << c.from.value_or(99) << " " << c.down;
    }
    ListCursor empty{std::nullopt, true};
    // With no entries the action slot cannot be reached either, so nothing gets highlighted.
    empty.next(0);
    empty.prev(0);
    EXPECT_FALSE(empty.highlight);
}

TEST(ListCursor, ConfirmAndRemoveTargets) {
    using T = ListCursor::Target;
    EXPECT_EQ((ListCursor{1, true}.confirm(3).target), T::Entry);
    EXPECT_EQ((ListCursor{1, true}.confirm(3).entry), 1u);
    // An index equal to the number of entries means the action, but only if the cursor has that
    // slot. The same index without it confirms nothing.
    EXPECT_EQ((ListCursor{3, true}.confirm(3).target), T::Action);
    EXPECT_EQ((ListCursor{3, false}.confirm(3).target), T::None);
    EXPECT_EQ((ListCursor{5, true}.confirm(3).target), T::None);  // left past the end
    EXPECT_EQ((ListCursor{{}, true}.confirm(3).target), T::None);
    // Index 0 equals the count of 0 and would be the action slot, but an empty list offers no
    // action.
    EXPECT_EQ((ListCursor{0, true}.confirm(0).target), T::None);
    EXPECT_EQ((ListCursor{2, true}.removable(3)), Opt(2));
    // The action slot can be confirmed but not removed.
    EXPECT_EQ((ListCursor{3, true}.removable(3)), Opt());
    EXPECT_EQ((ListCursor{{}, true}.removable(3)), Opt());
}

TEST(ListCursor, RemovalClampsTheHighlight) {
    const struct {
        Opt before;
        std::size_t left;
        Opt after;
    } cases[] = {
        {2, 2, 1},   // the last of three removed: the new last entry
        {0, 0, {}},  // the only one: nothing
        {1, 2, 1},   // a middle one: the same index
        {3, 2, 1},   // a click removed one while "clear all" was highlighted: never left on it
        {{}, 2, {}},
    };
    for (const auto& c : cases) {
        ListCursor cursor{c.before, true};
        // The argument is the number of entries after the removal, so the list has to shrink
        // first. An index beyond the last entry becomes left - 1: with 3 highlighted and 2 left it
        // becomes 1. Leaving it at 2 would put it on the action slot of the shorter list.
        cursor.clamp_after_remove(c.left);
        EXPECT_EQ(cursor.highlight, c.after) << c.before.value_or(99);
    }
    // After a forget click with "clear all" highlighted, Enter opens an entry.
    ListCursor cursor{3, true};
    cursor.clamp_after_remove(2);
    EXPECT_EQ(cursor.confirm(2).target, ListCursor::Target::Entry);
}

TEST(ZoomPopup, RowsRingAndModes) {
    const auto choices = zoom_choices();
    ASSERT_EQ(choices.size(), 3u);
    EXPECT_EQ(choices[0].label_key, "toolbar.zoom_actual");
    EXPECT_TRUE(choices[0].command.is<pdf_viewer::ZoomActualSize>());
    EXPECT_EQ(choices[2].tooltip_key, "toolbar.fit_page");
    // The row numbers follow the order of zoom_choices. A custom zoom has no row of its own and
    // starts on row 0.
    EXPECT_EQ(zoom_row_for_mode(viewer::ViewZoomMode::Custom), 0u);
    EXPECT_EQ(zoom_row_for_mode(viewer::ViewZoomMode::FitWidth), 1u);
    EXPECT_EQ(zoom_row_for_mode(viewer::ViewZoomMode::FitPage), 2u);

    const struct {
        Opt from;
        bool down;
        Opt to;
        bool input;
    } cases[] = {
        {{}, false, 2, false}, {2, true, {}, true}, {0, false, {}, true}, {{}, true, 0, false},
        {0, true, 1, false},   {1, false, 0, false},
    };
    for (const auto& c : cases) {
        // The input and the three rows form one ring. Stepping off either end clears the highlight
        // and asks for focus in the input; stepping from no highlight enters at row 0 going down
        // or row 2 going up.
        const ZoomStep s = move_zoom_highlight(c.from, c.down);
        EXPECT_EQ(s.highlight, c.to) << c.from.value_or(99) << c.down;
        EXPECT_EQ(s.focus_input, c.input);
    }
    // Up twice from the fit-width row reaches the input.
    ZoomStep s = move_zoom_highlight(1, false);
    s = move_zoom_highlight(s.highlight, false);
    EXPECT_TRUE(s.focus_input);
}

TEST(ZoomPopup, TypedPercentages) {
    // The scale is the typed number divided by 75: 150 gives 2.0, 7.5 gives 0.1 and 4800 gives 64.
    // A number clearly outside 7.5 to 4800 is refused, not clamped, while 7.4999995 is close
    // enough to pass as 0.1.
    const struct {
        const char* text;
        std::optional<float> scale;
    } cases[] = {
        {"150", 2.0f},        {"150%%", 2.0f},  {" 150% ", 2.0f},
        // The view trims again after the percent signs.
        {"150 %", 2.0f},
        {"7.5", 0.1f},        {"4800", 64.0f},  {"7.4999995", 0.1f},
        {"7.4", {}},          {"4800.1", {}},   {"", {}}, {"zoom", {}}, {"1 50", {}}, {"%", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto scale = viewer::parse_zoom_text(c.text);
        // ASSERT leaves the test when only one side has a value, so *scale is not read while
        // empty.
        ASSERT_EQ(scale.has_value(), c.scale.has_value());
        if (c.scale) EXPECT_NEAR(*scale, *c.scale, 1e-6);
    }
}

TEST(HistoryRows, NameFolderPathAndPage) {
    const History history = {
        {"/home/u/docs/report.pdf", 4, {}, {}, std::nullopt},
        {"report.pdf", 0, {}, {}, std::nullopt},
        {"/", 0, {}, {}, std::nullopt},
        {"/home/u/docs/", 2, {}, {}, std::nullopt},
        {"/r\xC3\xA9sum\xC3\xA9.pdf", 0, {}, {}, std::nullopt},
        {"/docs/..", 0, {}, {}, std::nullopt},
    };
    const auto rows = history_popup_rows(history);
    ASSERT_EQ(rows.size(), 6u);
    // The fields are name, folder, full path and page; the page is passed on as it was stored.
    EXPECT_EQ(rows[0], (HistoryRow{"report.pdf", "/home/u/docs", "/home/u/docs/report.pdf", 4}));
    EXPECT_EQ(rows[1], (HistoryRow{"report.pdf", "report.pdf", "report.pdf", 0}));  // no folder: the whole path
    EXPECT_EQ(rows[2], (HistoryRow{"/", "/", "/", 0}));                            // no file name: the whole path
    // The trailing slash does not count as an empty name: the last real part becomes the name, its
    // parent the folder, and the path keeps the slash.
    EXPECT_EQ(rows[3], (HistoryRow{"docs", "/home/u", "/home/u/docs/", 2}));
    EXPECT_EQ(rows[4], (HistoryRow{"r\xC3\xA9sum\xC3\xA9.pdf", "/", "/r\xC3\xA9sum\xC3\xA9.pdf", 0}));  // bytes kept as they are
    // A path that ends in ".." has no usable file name, so the whole path stands in for it, yet
    // the folder is still the part before it.
    EXPECT_EQ(rows[5].name, "/docs/..");
    EXPECT_EQ(rows[5].folder, "/docs");
    EXPECT_TRUE(history_popup_rows({}).empty());
}

#ifdef _WIN32
TEST(HistoryRows, WindowsPaths) {
    EXPECT_EQ(history_row({"C:\\docs\\a.pdf", 0, {}, {}, std::nullopt}), (HistoryRow{"a.pdf", "C:\\docs", "C:\\docs\\a.pdf", 0}));
    // The backslash has to stay, since "C:" alone means the current folder of that drive and not
    // its root.
    EXPECT_EQ(history_row({"C:\\a.pdf", 0, {}, {}, std::nullopt}).folder, "C:\\");
    // A bare root has no file name, so the whole path is shown, as with "/".
    EXPECT_EQ(history_row({"C:\\", 0, {}, {}, std::nullopt}).name, "C:\\");
}
#endif
