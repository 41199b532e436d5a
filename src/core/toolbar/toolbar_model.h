#pragma once
// What the toolbar shows, computed from the active view's state: one row per
// button with its icon or text key, its tooltip key and binding, and whether it
// is enabled, selected and present. The widget only copies this onto its
// buttons, so every rule here is tested without Qt.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/commands/command.h"
#include "core/commands/keymap.h"

namespace toolbar {

// The program's icons, in table order; the image is "icons/" + name + ".svg".
enum class ToolbarIcon : std::uint8_t {
    Open, Previous, Next, Printer, Output, Contents, Thumbnail, Contrast, ZoomOut, ZoomIn, Up,
    Down, List, Search, Regex, Bookmark, Pencil, BookmarkRead, RotateCw, RotateCcw, SquareStack, Settings,
};
inline constexpr std::size_t kToolbarIconCount = 22;
std::string_view icon_name(ToolbarIcon icon);
// "icons/<name>.svg"
std::string icon_path(ToolbarIcon icon);

enum class Button : std::uint8_t {
    OpenFile, History, Print, PageEditor, JumpLastRead, ToggleOutline, ToggleBookmarks, ToggleThumbnails,
    ToggleInvert, PageFirst, PagePrevious, PageNext, PageLast, ZoomOut, ZoomIn, ZoomPopup, RotateCcw, RotateCw,
    ViewMode, PageLayout, OpenSettings, Overflow,
};
inline constexpr std::size_t kButtonCount = 22;

// The fixed part of a button: element id, what it shows, its tooltip and the
// command whose binding the tooltip names (none for the overflow button).
struct ButtonSpec {
    Button button;
    std::string_view id;
    std::optional<ToolbarIcon> icon;  // none: a text button
    std::string_view tooltip_key;
    std::optional<commands::Command> command;
    // The binding's key context; none for commands bound without one.
    std::optional<std::string_view> context;
    // The toolbar group the button sits in.
    std::uint8_t group;
};
std::span<const ButtonSpec> button_specs();
const ButtonSpec& spec_of(Button button);

// The toolbar groups by index: which collapsible group each belongs to.
struct GroupSpec {
    std::uint8_t index;
    std::string_view name;
    std::optional<std::uint8_t> collapsible;  // none: never collapses
};
inline constexpr std::size_t kGroupCount = 9;
inline constexpr std::array<GroupSpec, kGroupCount> kToolbarGroups{{
    {0, "view mode and page layout", 0},
    {1, "rotation", 1},
    {2, "zoom out", 2},
    {3, "zoom in", 2},
    {4, "page navigation", 3},
    {5, "file and panel buttons", std::nullopt},
    {6, "page number", std::nullopt},
    {7, "zoom control", std::nullopt},
    {8, "settings", std::nullopt},
}};
// The order of the groups in the toolbar's main row, left to right.
inline constexpr std::array<std::uint8_t, 8> kMainRowOrder{5, 4, 6, 2, 3, 7, 1, 0};

// What the toolbar reads of the active view, its model and the settings.
struct ToolbarInput {
    std::uint64_t page_count = 0;
    std::uint64_t current_page = 0;  // 0-based
    // One per page, empty where a page has none; borrowed from the model for one computation.
    std::span<const std::string> page_labels;
    bool labels_complete = false;
    bool single_view = false;
    bool spread = false;
    bool invert = false;
    bool has_outline = false;
    bool outline_open = false;
    bool bookmarks_open = false;
    bool thumbnails_open = false;
    bool page_editor_allowed = false;
    bool has_last_read = false;
    bool has_bookmarks = false;
    // The zoom control's text, already translated by the caller.
    std::string zoom_label;
};

struct ButtonState {
    bool present = true;
    bool enabled = true;
    bool selected = false;
    // Text buttons: the page label, or a translation key for the mode buttons.
    std::string text;
    bool text_is_key = false;
    // The binding for the tooltip, as displayed ("ctrl-p"); empty when unbound.
    std::string shortcut;
};

struct ToolbarModel {
    std::array<ButtonState, kButtonCount> buttons;
    bool page_input_enabled = false;
    std::string page_input_shortcut;
    // The text beside the page field: "/ 12", "(2/12)" with labels, "/ -" without pages.
    std::string page_count_text;
    // Target page (0-based) of "page-first" and "page-last".
    std::uint64_t first_target = 0;
    std::uint64_t last_target = 0;
    std::uint64_t page_count = 0;

    const ButtonState& operator[](Button b) const { return buttons[static_cast<std::size_t>(b)]; }
    bool operator==(const ToolbarModel&) const = default;
};

// The tooltips' bindings: they change only with the key map, not per frame.
struct ToolbarShortcuts {
    std::array<std::string, kButtonCount> buttons;
    std::string page_input;
};
ToolbarShortcuts toolbar_shortcuts(const commands::Keymap& keymap);

ToolbarModel compute_toolbar(const ToolbarInput& input, const ToolbarShortcuts& shortcuts);
ToolbarModel compute_toolbar(const ToolbarInput& input, const commands::Keymap& keymap);

// The tooltip's binding of a command as the key map resolves it for `context`.
std::string shortcut_for(const commands::Keymap& keymap, const commands::Command& command,
                         std::optional<std::string_view> context);

}  // namespace toolbar
