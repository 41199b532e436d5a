/*
 * Checks the two shortcut lists, one for the viewer and one for the page editor. A keymap is
 * filled with bindings, keymap_entries turns the bound table rows into entries, keymap_items puts
 * group headings between them, and the size helpers work on the result. Entry and item indices
 * differ by the headings above an entry, and the tests check both numberings. The keymap is passed
 * in at each call, so a test adds its bindings first and asks for entries afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/commands/keymap_table.h"

using namespace commands;

namespace {

Keymap default_keymap() {
    Keymap k;
    k.add(default_key_bindings());
    return k;
}

// Names the viewer as the sole active context. Editor rows are found with it too, as the first
// test shows, so their lookup does not depend on this path.
const std::vector<std::string> kViewerPath = {"PdfViewer"};

// Takes the place of the translator: the prefix shows that a description went through the
// callback.
std::string upper_key(std::string_view key) { return "T:" + std::string(key); }

std::vector<std::string> shown(bool for_editor, const Keymap& k) {
    std::vector<std::string> out;
    for (const auto& e : keymap_entries(for_editor, k, kViewerPath, upper_key)) out.push_back(e.keystroke.text());
    return out;
}

}  // namespace

// Where a command has several keystrokes in force, the lists show the one added last: redo has
// ctrl-y and then ctrl-shift-z, so the editor shows ctrl-shift-z. The entries keep the order of
// the table rows, not that of the bindings.
TEST(KeymapTable, DefaultBindingsShowTheLastRegisteredKeystroke) {
    const Keymap k = default_keymap();
    const std::vector<std::string> editor = {
        "ctrl-s", "ctrl-shift-s", "ctrl-o", "escape", "insert", "alt-i", "ctrl-m", "ctrl-shift-e",
        "delete", "ctrl-z", "ctrl-shift-z", "ctrl-a", "left", "right", "up", "down", "home", "end",
        "pageup", "pagedown", "shift-left", "shift-right", "shift-up", "shift-down", "shift-home",
        "shift-end", "shift-pageup", "shift-pagedown", "space", "ctrl-+", "ctrl--"};
    const std::vector<std::string> viewer = {
        "ctrl-o", "ctrl-p", "ctrl-e", "ctrl-shift-r", "ctrl-h", "ctrl-,", "ctrl-c", "ctrl-a", "ctrl-+",
        "ctrl--", "ctrl-q", "ctrl-0", "ctrl-1", "ctrl-2", "ctrl-shift-+", "ctrl-shift--", "ctrl-i",
        "ctrl-m", "ctrl-l", "f11", "ctrl-pageup", "ctrl-pagedown", "ctrl-g", "home", "end", "alt-left",
        "alt-right", "ctrl-tab", "ctrl-shift-tab", "ctrl-w", "f4", "f5", "f6", "ctrl-b", "ctrl-r",
        "ctrl-j", "ctrl-f", "f3", "shift-f3", "alt-down", "alt-l", "alt-c", "alt-w", "alt-r", "escape"};
    EXPECT_EQ(keymap_table(true).size(), 31u);
    EXPECT_EQ(keymap_table(false).size(), 45u);
    EXPECT_EQ(shown(true, k), editor);
    EXPECT_EQ(shown(false, k), viewer);
    EXPECT_EQ(keymap_entry_count(false, k, kViewerPath), 45u);
    EXPECT_EQ(keymap_entry_count(true, k, kViewerPath), 31u);
}

TEST(KeymapTable, EntriesReadTheBindingsAtTheMomentOfUse) {
    Keymap k = default_keymap();
    // Added after the defaults, so these win over ctrl-o and ctrl-comma for the same two commands,
    // which stand at entries 0 and 5.
    k.add({*make_binding("ctrl-shift-o", pdf_viewer::OpenFilePrompt{}, "PdfViewer"),
           *make_binding("ctrl-k", pdf_viewer::OpenSettings{})});
    auto entries = keymap_entries(false, k, kViewerPath, upper_key);
    EXPECT_EQ(entries[0].keystroke.text(), "ctrl-shift-o");
    EXPECT_EQ(entries[5].keystroke.text(), "ctrl-k");
    EXPECT_EQ(entries[0].description, "T:toolbar.open");
    EXPECT_EQ(entries[0].group, "file");
    EXPECT_TRUE(entries[0].action.is<pdf_viewer::OpenFilePrompt>());
}

TEST(KeymapTable, UnboundCommandsAreLeftOutAndIndicesFollowTheEntries) {
    Keymap k;
    k.add({*make_binding("f11", pdf_viewer::ToggleFullscreen{}, "PdfViewer"),
           *make_binding("f3", pdf_viewer::FindNext{}),
           // Bound only in another context: not in force for the viewer.
           *make_binding("ctrl-p", pdf_viewer::PrintDocument{}, "PageEditor")});
    // Two of the 45 rows have a keystroke in force, so fullscreen becomes entry 0 and find-next
    // entry 1, and index 2 is already past the end.
    auto entries = keymap_entries(false, k, kViewerPath, upper_key);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0].action.is<pdf_viewer::ToggleFullscreen>());
    EXPECT_TRUE(entries[1].action.is<pdf_viewer::FindNext>());
    EXPECT_TRUE(keymap_entry_command(false, 1, k, kViewerPath)->is<pdf_viewer::FindNext>());
    EXPECT_FALSE(keymap_entry_command(false, 2, k, kViewerPath));
    EXPECT_TRUE(keymap_entries(true, k, kViewerPath, upper_key).empty());
}

TEST(KeymapTable, ContextlessRowsFollowTheActiveContexts) {
    Keymap k;
    k.add({*make_binding("home", pdf_viewer::ScrollToStart{}),
           *make_binding("home", pdf_viewer::EditMoveHome{}, "PageEditor")});
    const KeymapTableRow row = keymap_table(false)[23];
    ASSERT_TRUE(row.action.is<pdf_viewer::ScrollToStart>());
    EXPECT_TRUE(keymap_entry(row, k, kViewerPath, upper_key));
    // Under the page editor the same key runs its own command, so it is not shown.
    const std::vector<std::string> editor_path = {"PdfViewer", "PageEditor"};
    EXPECT_FALSE(keymap_entry(row, k, editor_path, upper_key));
}

TEST(KeymapTable, EmptyBindingsAndUnboundGroupsShowNothing) {
    const Keymap empty;
    for (const bool editor : {false, true}) {
        EXPECT_TRUE(keymap_entries(editor, empty, kViewerPath, upper_key).empty());
        EXPECT_EQ(keymap_entry_count(editor, empty, kViewerPath), 0u);
        // Runs to index 45, one past the last viewer row, so an index out of range is covered for
        // both tables.
        for (std::size_t i = 0; i < 46; ++i) EXPECT_FALSE(keymap_entry_command(editor, i, empty, kViewerPath));
    }
    EXPECT_TRUE(keymap_items({}).empty());
    // Only a "nav" and a "search" command bound: no heading for the groups without entries.
    Keymap k;
    k.add({*make_binding("home", pdf_viewer::ScrollToStart{}), *make_binding("f3", pdf_viewer::FindNext{})});
    const auto items = keymap_items(keymap_entries(false, k, kViewerPath, upper_key));
    // Headings and rows alternate here: nav, home, search, f3. Entry 1 therefore sits at item 3.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(std::get<KeymapHeading>(items[0]).key, "keymap.group_nav");
    EXPECT_EQ(std::get<KeymapHeading>(items[2]).key, "keymap.group_search");
    EXPECT_EQ(std::get<KeymapRow>(items[3]).entry, 1u);
    EXPECT_EQ(keymap_item_of_entry(items, 1), 3u);
}

TEST(KeymapItems, HeadingsStartEachGroupRun) {
    const Keymap k = default_keymap();
    auto items = keymap_items(keymap_entries(false, k, kViewerPath, upper_key));
    std::vector<std::string> headings;
    for (const auto& item : items) {
        if (const auto* h = std::get_if<KeymapHeading>(&item)) headings.push_back(h->key);
    }
    EXPECT_EQ(headings, (std::vector<std::string>{"keymap.group_file", "keymap.group_edit", "keymap.group_view",
                                                  "keymap.group_nav", "keymap.group_tab", "keymap.group_panel",
                                                  "keymap.group_search"}));
    // 45 entries and 7 headings make 52 items. Entries 0 to 5 follow the first heading as items 1
    // to 6 and the edit heading is item 7, which puts entry 6 at item 8.
    EXPECT_EQ(items.size(), 52u);
    EXPECT_EQ(keymap_item_of_entry(items, 0), 1u);
    EXPECT_EQ(keymap_item_of_entry(items, 6), 8u);  // after the "edit" heading
    EXPECT_FALSE(keymap_item_of_entry(items, 45));
    // The heights fit 30 per item plus 8, held to the cap: 35 items give 1050 + 8 = 1058, while 52
    // would need 1568 and are cut to 440.
    EXPECT_EQ(keymap_list_height(items.size(), 440), 440.0f);
    EXPECT_EQ(keymap_items(keymap_entries(true, k, kViewerPath, upper_key)).size(), 35u);
    EXPECT_EQ(keymap_list_height(35, 2000), 1058.0f);
    EXPECT_EQ(keymap_list_height(0, 440), 8.0f);
}

TEST(KeymapItems, EditorListCapFollowsTheEditorHeight) {
    // Inner heights of the editor in windows 1024, 700, 500 and 400 px high, and extremes.
    const std::pair<float, float> cases[] = {{838.4f, 440.0f}, {563.0f, 440.0f}, {436.0f, 346.0f},
                                             {336.0f, 246.0f}, {210.0f, 120.0f}, {0.0f, 120.0f}};
    // The caps fit the inner height less 90, kept between 120 and 440: 436 gives 346, 563 would
    // give 473 and is cut to 440, and 0 is raised to 120.
    for (const auto& [inner, cap] : cases) EXPECT_FLOAT_EQ(keymap_editor_list_cap(inner), cap) << inner;
    // The editor's 35 items are held to the cap of a short window.
    EXPECT_EQ(keymap_list_height(35, keymap_editor_list_cap(436.0f)), 346.0f);
}

TEST(KeymapItems, PanelWidthCountsWideCharactersTwice) {
    struct Case {
        std::string description;
        float width;
    };
    const Case cases[] = {
        {"", 280.0f},
        {std::string(14, 'a'), 280.0f},
        {std::string(20, 'a'), 316.0f},
        {"一二三四五六七八九十", 316.0f},  // ten CJK characters, 20 cells
        {"ページを回転する", 288.0f},      // 8 characters, 16 cells
        {"é", 280.0f},
    };
    for (const auto& c : cases) {
        std::vector<KeymapItem> items = {KeymapHeading{"keymap.group_file"}, KeymapRow{{}, "short", 0},
                                         KeymapRow{{}, c.description, 1}};
        // The widths fit 7 per cell plus 176, with 280 as the minimum: 20 cells give 316, 16 give
        // 288, and 14 would give 274 and are raised. The widest row decides, so "short" has no
        // effect on the longer cases.
        EXPECT_EQ(keymap_panel_width(items), c.width) << c.description;
    }
    EXPECT_EQ(keymap_panel_width({}), 280.0f);
    // By the cases above, a takes one cell and 一 takes two, which leaves two for é.
    EXPECT_EQ(display_cells("aé一"), 5u);
}
