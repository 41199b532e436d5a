#pragma once
// The key map's data: the commands worth listing for the viewer and for the
// page editor, in display order and by group, with the keystroke that runs
// each one looked up when the list is built, so rebinding shows at once.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/commands/command.h"
#include "core/commands/keymap.h"
#include "core/commands/keystroke.h"

namespace commands {

struct KeymapTableRow {
    std::string_view group;
    Command action;
    std::string_view description_key;
    // None: looked up under the contexts active in the window.
    std::optional<std::string_view> context;
};

struct KeymapEntry {
    Keystroke keystroke;
    std::string description;  // translated when the list is built
    std::string_view group;
    Command action;
};

// Looks a description key up in the current language (the i18n layer's t).
using Translate = std::function<std::string(std::string_view key)>;

// The fixed table; `for_editor` picks the page editor's, else the viewer's.
std::span<const KeymapTableRow> keymap_table(bool for_editor);

// The entry of one row, none when its command has no binding in force.
// `active` is the window's active context path for rows without a context.
std::optional<KeymapEntry> keymap_entry(const KeymapTableRow& row, const Keymap& keymap, ContextPath active,
                                         const Translate& translate);
std::vector<KeymapEntry> collect_keymap_entries(std::span<const KeymapTableRow> rows, const Keymap& keymap,
                                                ContextPath active, const Translate& translate);
std::vector<KeymapEntry> keymap_entries(bool for_editor, const Keymap& keymap, ContextPath active,
                                        const Translate& translate);
std::size_t keymap_entry_count(bool for_editor, const Keymap& keymap, ContextPath active);
// The command of the entry at `index` of a freshly built list; none past the end.
std::optional<Command> keymap_entry_command(bool for_editor, std::size_t index, const Keymap& keymap,
                                            ContextPath active);

// The popup's list: a heading before each run of entries of one group.
struct KeymapHeading {
    std::string key;  // translation key of the group's heading
    bool operator==(const KeymapHeading&) const = default;
};
struct KeymapRow {
    Keystroke keystroke;
    std::string description;
    std::size_t entry;  // position in the entry list
    bool operator==(const KeymapRow&) const = default;
};
using KeymapItem = std::variant<KeymapHeading, KeymapRow>;
std::vector<KeymapItem> keymap_items(const std::vector<KeymapEntry>& entries);
// The list position of the row of entry `entry`, none when there is none.
std::optional<std::size_t> keymap_item_of_entry(const std::vector<KeymapItem>& items, std::size_t entry);

// Text width in cells: characters below U+0080 count 1, all others 2.
std::size_t display_cells(std::string_view utf8);

// The panel's width: wide enough for the longest description, at least 280.
float keymap_panel_width(const std::vector<KeymapItem>& items);
// The list area's height: 30 px per item plus 8, held to `max_height`.
float keymap_list_height(std::size_t item_count, float max_height);
// The list's cap over the page editor, from the editor's inner height: room
// for the header inside the editor, never below 120 nor above the viewer's 440.
float keymap_editor_list_cap(float editor_inner_height);

inline constexpr float kKeymapRowHeight = 30.0f;

}  // namespace commands
