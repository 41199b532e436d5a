/*
 * Computes the toolbar's complete state from a ToolbarInput and the key bindings. The constant
 * table kSpecs supplies each button's command and key context; toolbar_shortcuts resolves these to
 * text once, and compute_toolbar combines that text with the enabled, selected and label rules.
 * Tables and result arrays are indexed by the enum values, so their order must match the enums.
 * Nothing is kept between calls.
 */
#include "core/toolbar/toolbar_model.h"

#include <algorithm>

namespace toolbar {

namespace {

using namespace pdf_viewer;
// The two context values of the table: kViewer looks a binding up in the viewer's key context,
// kAny is empty and makes shortcut_for search with an empty context path.
constexpr std::optional<std::string_view> kViewer = key_context::PdfViewer;
constexpr std::optional<std::string_view> kAny;
using I = ToolbarIcon;

// One name per ToolbarIcon in enum order, since icon_name indexes by value. A missing name would
// still compile and leave an empty one at the end.
constexpr std::array<std::string_view, kToolbarIconCount> kIconNames{
    "open",     "previous", "next",     "printer", "output",   "contents",      "thumbnail", "contrast",
    "zoom_out", "zoom_in",  "up",       "down",    "list",     "search",        "regex",     "bookmark",
    "pencil",   "bookmark_read", "rotate_cw", "rotate_ccw", "square_stack", "settings",
};

// Rows must follow the order of Button, because spec_of indexes by value without looking at the
// row's own button field. The last column is the toolbar group, an index into kToolbarGroups, not
// a collapsible number.
const std::array<ButtonSpec, kButtonCount> kSpecs{{
    {Button::OpenFile, "open-file", I::Open, "toolbar.open", OpenFilePrompt{}, kAny, 5},
    {Button::History, "history", I::SquareStack, "toolbar.history", OpenHistoryPopup{}, kAny, 5},
    {Button::Print, "print", I::Printer, "toolbar.print", PrintDocument{}, kViewer, 5},
    {Button::PageEditor, "page-editor", I::Output, "toolbar.page_editor", OpenPageEditor{}, kViewer, 5},
    {Button::JumpLastRead, "jump-last-read", I::BookmarkRead, "toolbar.last_read", JumpLastRead{}, kViewer, 5},
    {Button::ToggleOutline, "toggle-outline", I::Contents, "toolbar.outline", ToggleOutline{}, kAny, 5},
    {Button::ToggleBookmarks, "toggle-bookmarks", I::Bookmark, "toolbar.bookmarks", ToggleBookmarks{}, kAny, 5},
    {Button::ToggleThumbnails, "toggle-thumbnails", I::Thumbnail, "toolbar.thumbnails", ToggleThumbnails{}, kAny, 5},
    {Button::ToggleInvert, "toggle-invert", I::Contrast, "toolbar.invert", ToggleInvert{}, kViewer, 5},
    {Button::PageFirst, "page-first", std::nullopt, "toolbar.first_page", ScrollToStart{}, kAny, 4},
    {Button::PagePrevious, "page-previous", I::Previous, "toolbar.prev_page", GoToPrevPage{}, kViewer, 4},
    {Button::PageNext, "page-next", I::Next, "toolbar.next_page", GoToNextPage{}, kViewer, 4},
    {Button::PageLast, "page-last", std::nullopt, "toolbar.last_page", ScrollToEnd{}, kAny, 4},
    {Button::ZoomOut, "zoom-out", I::ZoomOut, "toolbar.zoom_out", ZoomOut{}, kAny, 2},
    {Button::ZoomIn, "zoom-in", I::ZoomIn, "toolbar.zoom_in", ZoomIn{}, kAny, 3},
    {Button::ZoomPopup, "zoom-popup", std::nullopt, "toolbar.zoom_input", OpenZoomPopup{}, kViewer, 7},
    {Button::RotateCcw, "rotate-ccw", I::RotateCcw, "toolbar.rotate_ccw", RotateCounterClockwise{}, kViewer, 1},
    {Button::RotateCw, "rotate-cw", I::RotateCw, "toolbar.rotate_cw", RotateClockwise{}, kViewer, 1},
    {Button::ViewMode, "view-mode", std::nullopt, "toolbar.view_mode", ToggleViewMode{}, kViewer, 0},
    {Button::PageLayout, "page-layout", std::nullopt, "toolbar.page_layout", TogglePageLayout{}, kViewer, 0},
    {Button::OpenSettings, "open-settings", I::Settings, "toolbar.settings", OpenSettings{}, kAny, 8},
    {Button::Overflow, "toolbar-overflow", std::nullopt, "toolbar.more", std::nullopt, kAny, 8},
}};

}  // namespace

std::string_view icon_name(ToolbarIcon icon) { return kIconNames[static_cast<std::size_t>(icon)]; }

// ZoomIn, for example, gives "icons/zoom_in.svg".
std::string icon_path(ToolbarIcon icon) { return "icons/" + std::string(icon_name(icon)) + ".svg"; }

std::span<const ButtonSpec> button_specs() { return kSpecs; }

const ButtonSpec& spec_of(Button button) { return kSpecs[static_cast<std::size_t>(button)]; }

std::string shortcut_for(const commands::Keymap& keymap, const commands::Command& command,
                         std::optional<std::string_view> context) {
    // The two calls differ in their second argument: the named context, or an empty path when the
    // command has none.
    const std::optional<commands::Keystroke> ks =
        context ? keymap.binding_for(command, *context) : keymap.binding_for(command, commands::ContextPath{});
    return ks ? ks->display() : std::string();
}

ToolbarShortcuts toolbar_shortcuts(const commands::Keymap& keymap) {
    ToolbarShortcuts out;
    for (const ButtonSpec& spec : kSpecs) {
        // The overflow button has no command, so its text stays empty.
        if (spec.command) out.buttons[static_cast<std::size_t>(spec.button)] = shortcut_for(keymap, *spec.command, spec.context);
    }
    out.page_input = shortcut_for(keymap, FocusPageInput{}, key_context::PdfViewer);
    return out;
}

ToolbarModel compute_toolbar(const ToolbarInput& in, const commands::Keymap& keymap) {
    // Resolves every binding again on each call; a caller that computes often can keep a
    // ToolbarShortcuts and use the other overload.
    return compute_toolbar(in, toolbar_shortcuts(keymap));
}

ToolbarModel compute_toolbar(const ToolbarInput& in, const ToolbarShortcuts& shortcuts) {
    ToolbarModel m;
    const bool pages = in.page_count > 0;
    // The 1-based page number, compared with page_count in the rules below. With 12 pages and
    // current_page 11 it is 12, which disables the next and last buttons.
    const std::uint64_t number = in.current_page + 1;
    const auto label = [&](std::uint64_t page) {
        // The bounds check allows a label list shorter than the document, even an empty one. A
        // page without a label shows its number: index 4 gives "5".
        if (page < in.page_labels.size() && !in.page_labels[page].empty()) return in.page_labels[page];
        return std::to_string(page + 1);
    };
    // Buttons never passed to this helper keep the defaults of ButtonState, enabled and not
    // selected: the zoom steps, rotation, view mode, page layout, settings and overflow.
    const auto set = [&](Button b, bool enabled, bool selected = false) {
        ButtonState& s = m.buttons[static_cast<std::size_t>(b)];
        s.enabled = enabled;
        s.selected = selected;
    };
    set(Button::OpenFile, true);
    set(Button::History, true);
    set(Button::Print, pages);
    set(Button::PageEditor, pages && in.page_editor_allowed);
    set(Button::JumpLastRead, pages && in.has_last_read);
    set(Button::ToggleOutline, in.has_outline, in.outline_open);
    set(Button::ToggleBookmarks, pages && (in.has_bookmarks || in.has_last_read), in.bookmarks_open);
    set(Button::ToggleThumbnails, pages, in.thumbnails_open);
    set(Button::ToggleInvert, pages, in.invert);
    set(Button::PageFirst, pages && number != 1);
    set(Button::PagePrevious, pages && number >= 2);
    set(Button::PageNext, pages && number < in.page_count);
    set(Button::PageLast, pages && number != in.page_count);
    set(Button::ZoomPopup, pages);

    auto& first = m.buttons[static_cast<std::size_t>(Button::PageFirst)];
    // Set even without pages, when it normally reads "1"; the button is disabled then.
    first.text = label(0);
    auto& last = m.buttons[static_cast<std::size_t>(Button::PageLast)];
    // With a single page the last button would repeat the first, so it is absent.
    last.present = in.page_count > 1;
    // The guard keeps 0 - 1 from wrapping to a huge page index. The label below is taken from this
    // target, so text and destination agree.
    m.last_target = pages ? in.page_count - 1 : 0;
    m.page_count = in.page_count;
    last.text = label(m.last_target);
    m.buttons[static_cast<std::size_t>(Button::ZoomPopup)].text = in.zoom_label;

    auto& mode = m.buttons[static_cast<std::size_t>(Button::ViewMode)];
    mode.text = in.single_view ? "toolbar.mode_single" : "toolbar.mode_continuous";
    // Marks the text as a translation key; the page labels and the zoom text are shown as they
    // are.
    mode.text_is_key = true;
    auto& layout = m.buttons[static_cast<std::size_t>(Button::PageLayout)];
    layout.text = in.spread ? "toolbar.layout_spread" : "toolbar.layout_single";
    layout.text_is_key = true;

    // Copied for disabled and absent buttons too. Both arrays are indexed by Button.
    for (std::size_t i = 0; i < kButtonCount; ++i) m.buttons[i].shortcut = shortcuts.buttons[i];

    // A list holding only empty strings counts as having no labels.
    const bool any_label = std::ranges::any_of(in.page_labels, [](const std::string& l) { return !l.empty(); });
    // Once a label is present, input waits until the labels are complete; a document without
    // labels takes input at once.
    m.page_input_enabled = pages && (in.labels_complete || !any_label);
    m.page_input_shortcut = shortcuts.page_input;
    const std::string count = pages ? std::to_string(in.page_count) : "-";
    // The number shown is the position in the document, not the label: page index 1 labelled "ii"
    // still counts as 2. Without labels the current number is left out.
    m.page_count_text = any_label ? "(" + std::to_string(number) + "/" + count + ")" : "/ " + count;
    return m;
}

}  // namespace toolbar
