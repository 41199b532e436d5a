/*
 * Joins two fixed command tables with the live key bindings to build the list a key map popup
 * shows. Each table row goes through keymap_entry, which asks the Keymap for a keystroke and
 * yields nothing when there is none; the entries that remain become headings and rows in
 * keymap_items. No result is kept between calls: the count and the command at an index come from a
 * list built afresh, so an index holds only for the same bindings and active path. The remaining
 * functions size the panel from the items.
 */
#include "core/commands/keymap_table.h"

#include <algorithm>

namespace commands {

namespace {

using namespace pdf_viewer;
// The type matches the last field of a row. kNone sends the lookup to the window's active path,
// while the other two pin it to one context wherever the focus is.
constexpr std::optional<std::string_view> kNone;
constexpr std::optional<std::string_view> kViewer = key_context::PdfViewer;
constexpr std::optional<std::string_view> kEditor = key_context::PageEditor;

// Row order is display order. Rows of one group must stay adjacent, because keymap_items compares
// a row only with the one before it and would repeat the heading of a split group.
const KeymapTableRow kEditorRows[] = {
    {"file", EditSave{}, "editor.overwrite", kEditor},
    {"file", EditSaveAs{}, "editor.save_as", kEditor},
    {"file", EditOpenSaved{}, "editor.open", kEditor},
    {"file", EditClose{}, "editor.close", kEditor},
    {"edit", EditInsert{}, "editor.insert", kEditor},
    {"edit", EditInsertPosition{}, "editor.key_insert_position", kEditor},
    {"edit", EditCombine{}, "editor.combine", kEditor},
    {"edit", EditExtract{}, "editor.extract", kEditor},
    {"edit", EditDelete{}, "editor.delete", kEditor},
    {"edit", EditUndo{}, "editor.undo", kEditor},
    {"edit", EditRedo{}, "editor.redo", kEditor},
    {"edit", EditSelectAll{}, "menu.select_all", kEditor},
    {"select", EditMoveLeft{}, "editor.key_move_left", kEditor},
    {"select", EditMoveRight{}, "editor.key_move_right", kEditor},
    {"select", EditMoveUp{}, "editor.key_move_up", kEditor},
    {"select", EditMoveDown{}, "editor.key_move_down", kEditor},
    {"select", EditMoveHome{}, "editor.key_move_home", kEditor},
    {"select", EditMoveEnd{}, "editor.key_move_end", kEditor},
    {"select", EditMovePageUp{}, "editor.key_move_page_up", kEditor},
    {"select", EditMovePageDown{}, "editor.key_move_page_down", kEditor},
    {"select", EditExtendLeft{}, "editor.key_extend_left", kEditor},
    {"select", EditExtendRight{}, "editor.key_extend_right", kEditor},
    {"select", EditExtendUp{}, "editor.key_extend_up", kEditor},
    {"select", EditExtendDown{}, "editor.key_extend_down", kEditor},
    {"select", EditExtendHome{}, "editor.key_extend_home", kEditor},
    {"select", EditExtendEnd{}, "editor.key_extend_end", kEditor},
    {"select", EditExtendPageUp{}, "editor.key_extend_page_up", kEditor},
    {"select", EditExtendPageDown{}, "editor.key_extend_page_down", kEditor},
    {"select", EditToggleFocus{}, "editor.key_toggle_focus", kEditor},
    {"view", EditZoomIn{}, "editor.key_zoom_in", kEditor},
    {"view", EditZoomOut{}, "editor.key_zoom_out", kEditor},
};

// Rows with kNone are looked up under the active path, so the number of entries from this table
// can change with the focus as well as with the bindings.
const KeymapTableRow kViewerRows[] = {
    {"file", OpenFilePrompt{}, "toolbar.open", kViewer},
    {"file", PrintDocument{}, "toolbar.print", kViewer},
    {"file", OpenPageEditor{}, "toolbar.page_editor", kViewer},
    {"file", ReloadFile{}, "update.reload", kViewer},
    {"file", OpenHistoryPopup{}, "toolbar.history", kNone},
    {"file", OpenSettings{}, "toolbar.settings", kNone},
    {"edit", CopySelection{}, "menu.copy", kViewer},
    {"edit", SelectAll{}, "menu.select_all", kViewer},
    {"view", ZoomIn{}, "toolbar.zoom_in", kNone},
    {"view", ZoomOut{}, "toolbar.zoom_out", kNone},
    {"view", OpenZoomPopup{}, "toolbar.zoom_input", kViewer},
    {"view", ZoomActualSize{}, "toolbar.zoom_reset", kViewer},
    {"view", ZoomFitWidth{}, "toolbar.fit_width", kViewer},
    {"view", ZoomFitPage{}, "toolbar.fit_page", kViewer},
    {"view", RotateClockwise{}, "toolbar.rotate_cw", kViewer},
    {"view", RotateCounterClockwise{}, "toolbar.rotate_ccw", kViewer},
    {"view", ToggleInvert{}, "toolbar.invert", kViewer},
    {"view", ToggleViewMode{}, "toolbar.view_mode", kViewer},
    {"view", TogglePageLayout{}, "toolbar.page_layout", kViewer},
    {"view", ToggleFullscreen{}, "toolbar.fullscreen", kViewer},
    {"nav", GoToPrevPage{}, "toolbar.prev_page", kViewer},
    {"nav", GoToNextPage{}, "toolbar.next_page", kViewer},
    {"nav", FocusPageInput{}, "toolbar.page_input", kViewer},
    {"nav", ScrollToStart{}, "toolbar.first_page", kNone},
    {"nav", ScrollToEnd{}, "toolbar.last_page", kNone},
    {"nav", GoBack{}, "toolbar.go_back", kNone},
    {"nav", GoForward{}, "toolbar.go_forward", kNone},
    {"tab", NextTab{}, "tab.next", kNone},
    {"tab", PrevTab{}, "tab.prev", kNone},
    {"tab", CloseTab{}, "tab.close", kNone},
    {"panel", ToggleOutline{}, "toolbar.outline", kNone},
    {"panel", ToggleBookmarks{}, "toolbar.bookmarks", kNone},
    {"panel", ToggleThumbnails{}, "toolbar.thumbnails", kNone},
    {"panel", ToggleBookmark{}, "menu.bookmark_add", kViewer},
    {"panel", SetLastRead{}, "menu.last_read", kViewer},
    {"panel", JumpLastRead{}, "toolbar.last_read", kViewer},
    {"search", OpenSearch{}, "toolbar.search", kNone},
    {"search", FindNext{}, "search.next_hit", kNone},
    {"search", FindPrevious{}, "search.prev_hit", kNone},
    {"search", OpenSearchHistory{}, "search.history", kNone},
    {"search", ToggleHitList{}, "search.hit_list", kNone},
    {"search", ToggleMatchCase{}, "search.match_case", kNone},
    {"search", ToggleWholeWord{}, "search.whole_word", kNone},
    {"search", ToggleRegex{}, "search.regex", kNone},
    {"search", CloseSearch{}, "search.close", kNone},
};

// Accepts ASCII letters, digits and underscores, in any position, so a leading digit passes too.
bool is_identifier(std::string_view name) {
    // Needed because all_of is true for an empty range.
    if (name.empty()) return false;
    return std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

}  // namespace

// The spans view arrays of static storage, so a caller may keep them without owning anything.
std::span<const KeymapTableRow> keymap_table(bool for_editor) {
    if (for_editor) return kEditorRows;
    return kViewerRows;
}

// A usable context in the row takes precedence over `active`. The description is translated only
// once a keystroke has been found, so unbound rows cost no translation.
std::optional<KeymapEntry> keymap_entry(const KeymapTableRow& row, const Keymap& keymap, ContextPath active,
                                        const Translate& translate) {
    // A context name that is not one identifier counts as none.
    std::optional<Keystroke> keystroke = row.context && is_identifier(*row.context)
                                             ? keymap.binding_for(row.action, *row.context)
                                             : keymap.binding_for(row.action, active);
    if (!keystroke) return std::nullopt;
    // The group stays a view, which for the fixed tables points at string literals. The command is
    // cloned because the row is const and remains in its table.
    return KeymapEntry{std::move(*keystroke), translate(row.description_key), row.group, row.action.clone()};
}

// Skipped rows leave no gap, so an entry's index is not its row's index: of rows A, B and C with B
// unbound, C becomes entry 1.
std::vector<KeymapEntry> collect_keymap_entries(std::span<const KeymapTableRow> rows, const Keymap& keymap,
                                                ContextPath active, const Translate& translate) {
    std::vector<KeymapEntry> entries;
    for (const auto& row : rows) {
        if (auto entry = keymap_entry(row, keymap, active, translate)) entries.push_back(std::move(*entry));
    }
    return entries;
}

std::vector<KeymapEntry> keymap_entries(bool for_editor, const Keymap& keymap, ContextPath active,
                                        const Translate& translate) {
    return collect_keymap_entries(keymap_table(for_editor), keymap, active, translate);
}

// Uses the same building path as the list, so the two agree for equal bindings and active path.
std::size_t keymap_entry_count(bool for_editor, const Keymap& keymap, ContextPath active) {
    // The count does not depend on the texts.
    return keymap_entries(for_editor, keymap, active, [](std::string_view) { return std::string(); }).size();
}

// `index` counts entries, not table rows or list items; a row of the popup carries it in
// KeymapRow::entry.
std::optional<Command> keymap_entry_command(bool for_editor, std::size_t index, const Keymap& keymap,
                                            ContextPath active) {
    auto entries = keymap_entries(for_editor, keymap, active, [](std::string_view) { return std::string(); });
    // Covers an empty list as well, where even index 0 is past the end.
    if (index >= entries.size()) return std::nullopt;
    return entries[index].action.clone();
}

// Entries of groups file, file, edit give five items: heading, row 0, row 1, heading, row 2.
std::vector<KeymapItem> keymap_items(const std::vector<KeymapEntry>& entries) {
    std::vector<KeymapItem> items;
    // Starts empty, so the first entry of a named group differs from it and gets its heading.
    std::string_view group;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        if (entry.group != group) {
            // Written in two parts: the key is built, not a literal of the locale files.
            items.emplace_back(KeymapHeading{std::string("keymap") + ".group_" + std::string(entry.group)});
            group = entry.group;
        }
        // Stores the position among entries, which falls behind the item position by the headings
        // so far: entry 2 in the example above is item 4.
        items.emplace_back(KeymapRow{entry.keystroke, entry.description, i});
    }
    return items;
}

// The inverse of the index kept in each row. Headings hold no KeymapRow, so get_if gives null and
// they are passed over.
std::optional<std::size_t> keymap_item_of_entry(const std::vector<KeymapItem>& items, std::size_t entry) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (const auto* row = std::get_if<KeymapRow>(&items[i]); row && row->entry == entry) return i;
    }
    return std::nullopt;
}

// Counts lead bytes and does not validate: "a" followed by a two-byte letter is 1 + 2 = 3 cells,
// as the continuation byte adds nothing.
std::size_t display_cells(std::string_view utf8) {
    std::size_t cells = 0;
    // Unsigned is required: where char is signed, bytes from 0x80 up would be negative and pass
    // the ASCII test.
    for (unsigned char c : utf8) {
        if (c < 0x80) cells += 1;
        else if ((c & 0xC0) != 0x80) cells += 2;  // lead byte of a non-ASCII scalar
    }
    return cells;
}

// Only rows are measured, not headings. The fixed parts sum to 176, so 20 cells give 140 + 176 =
// 316, while up to 14 cells (274) fall back to 280, as does an empty list.
float keymap_panel_width(const std::vector<KeymapItem>& items) {
    std::size_t widest = 0;
    for (const auto& item : items) {
        if (const auto* row = std::get_if<KeymapRow>(&item)) widest = std::max(widest, display_cells(row->description));
    }
    // Text cells, row padding, key column and panel margins.
    return std::max(7.0f * static_cast<float>(widest) + 24.0f + 110.0f + 42.0f, 280.0f);
}

// Headings count as items of the same height: 5 items need 158, unless `max_height` is smaller.
float keymap_list_height(std::size_t item_count, float max_height) {
    return std::min(static_cast<float>(item_count) * kKeymapRowHeight + 8.0f, max_height);
}

// An inner height of 300 gives 210. Heights up to 210 yield the floor of 120, and from 530 up the
// result stays at 440.
float keymap_editor_list_cap(float editor_inner_height) {
    return std::min(440.0f, std::max(120.0f, editor_inner_height - 90.0f));
}

}  // namespace commands
