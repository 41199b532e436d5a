/*
 * Holds key bindings and decides which command a keystroke means under a path of nested contexts,
 * outermost first. Bindings are checked by make_binding and appended by add, and their position in
 * the list matters from then on. matches ranks the bindings in force by depth and then by newness;
 * resolve takes the first of them. binding_for goes the other way, from command to key, and asks
 * resolve whether the key really reaches that command. The default table relies on the same
 * ranking, so its row order is part of its meaning.
 */
#include "core/commands/keymap.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace commands {

namespace {

// ASCII letters, digits and underscore, with no digit first. An empty name is refused before
// name[0] is read.
bool is_identifier(std::string_view name) {
    if (name.empty()) return false;
    const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!alpha(name[0])) return false;
    return std::all_of(name.begin(), name.end(), [&](char c) { return alpha(c) || (c >= '0' && c <= '9'); });
}

// How deep the binding applies under `path`; none when it is not in force.
std::optional<std::size_t> depth_under(const KeyBinding& binding, ContextPath path) {
    // A binding without a context counts as deep as the innermost one. With a path of two contexts
    // it gets depth 2, level with a binding for the inner context and ahead of one for the outer,
    // which gets 1.
    if (!binding.context) return path.size();
    // Searches from the inside out, so a name that occurs twice in the path counts at its deeper
    // place. The test i-- > 0 stops at zero without wrapping the unsigned index, and an empty path
    // skips the loop.
    for (std::size_t i = path.size(); i-- > 0;) {
        if (path[i] == *binding.context) return i + 1;
    }
    return std::nullopt;
}

}  // namespace

// Fails on a keystroke that does not parse or on a context that is not an identifier. No context
// at all is valid and means the binding applies everywhere.
std::expected<KeyBinding, BindingError> make_binding(std::string_view keystroke, Command command,
                                                     std::optional<std::string_view> context) {
    auto ks = parse_keystroke(keystroke);
    if (!ks) return std::unexpected(BindingError{ks.error().message()});
    if (context && !is_identifier(*context)) {
        return std::unexpected(BindingError{"invalid key context \"" + std::string(*context) + "\""});
    }
    KeyBinding b{std::move(*ks), command, std::nullopt};
    // Takes a copy of the name, so the caller's text need not outlive the binding.
    if (context) b.context = std::string(*context);
    return b;
}

// Appends without looking for duplicates. Where a new binding ties with an older one in depth, the
// new one wins, so overrides have to be added after what they override.
void Keymap::add(std::vector<KeyBinding> bindings) {
    for (auto& b : bindings) bindings_.push_back(std::move(b));
}

// Returns every binding in force for the keystroke, best first, or an empty list. The pointers
// refer to elements of bindings_, so do not keep them across a later add.
std::vector<const KeyBinding*> Keymap::matches(const Keystroke& keystroke, ContextPath path) const {
    struct Hit {
        const KeyBinding* binding;
        std::size_t depth;
        std::size_t index;
    };
    std::vector<Hit> hits;
    for (std::size_t i = 0; i < bindings_.size(); ++i) {
        const KeyBinding& b = bindings_[i];
        if (b.keystroke != keystroke) continue;
        if (auto d = depth_under(b, path)) hits.push_back({&b, *d, i});
    }
    // Deeper contexts come first, and at equal depth the binding added later. Indexes are unique,
    // so no two hits compare equal and the unstable sort still gives one fixed order.
    std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        if (a.depth != b.depth) return a.depth > b.depth;
        return a.index > b.index;
    });
    std::vector<const KeyBinding*> out;
    out.reserve(hits.size());
    for (const auto& h : hits) out.push_back(h.binding);
    return out;
}

// Only the top match counts; the lower ones are not tried if its command goes unhandled.
std::optional<Command> Keymap::resolve(const Keystroke& keystroke, ContextPath path) const {
    const auto found = matches(keystroke, path);
    if (found.empty()) return std::nullopt;
    return found.front()->command;
}

// Finds a key to show for a command. It walks from the newest binding back, so of several keys for
// one command the last added is preferred: with the defaults, ZoomIn is tried as ctrl-+ before
// ctrl-; and ctrl-=.
std::optional<Keystroke> Keymap::binding_for(const Command& command, ContextPath path) const {
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
        if (it->command != command) continue;
        // A binding may be out of force here or hidden by a better one. In the default rows "down"
        // is ScrollLineDown without a context, but under PageEditor alone both rows have depth 1
        // and the later EditMoveDown wins, so "down" is not reported for ScrollLineDown.
        if (resolve(it->keystroke, path) == command) return it->keystroke;
    }
    return std::nullopt;
}

// Treats the context as a path of one, so bindings that need an enclosing context are not found.
std::optional<Keystroke> Keymap::binding_for(const Command& command, std::string_view context) const {
    const std::string path[] = {std::string(context)};
    return binding_for(command, path);
}

// Builds a fresh list on each call; the caller adds it to a Keymap.
std::vector<KeyBinding> default_key_bindings() {
    using namespace pdf_viewer;
    namespace kc = key_context;
    struct Row {
        std::string_view keystroke;
        Command command;
        std::optional<std::string_view> context;
    };
    const std::optional<std::string_view> none;
    // Order matters in two ways. A context-free row must stand before a context row for the same
    // key, or it would win the tie when that context is innermost. Among several keys for one
    // command, the last usable row is the one binding_for reports.
    const Row rows[] = {
        {"pagedown", ScrollPageDown{}, none},
        {"pageup", ScrollPageUp{}, none},
        {"home", ScrollToStart{}, none},
        {"end", ScrollToEnd{}, none},
        {"down", ScrollLineDown{}, none},
        {"up", ScrollLineUp{}, none},
        {"left", ScrollLineLeft{}, kc::PdfViewer},
        {"right", ScrollLineRight{}, kc::PdfViewer},
        {"ctrl-=", ZoomIn{}, none},
        {"ctrl-;", ZoomIn{}, none},
        {"ctrl-+", ZoomIn{}, none},
        {"ctrl--", ZoomOut{}, none},
        {"ctrl-0", ZoomActualSize{}, none},
        {"ctrl-1", ZoomFitWidth{}, none},
        {"ctrl-2", ZoomFitPage{}, none},
        {"ctrl-f", OpenSearch{}, none},
        {"escape", CloseSearch{}, none},
        {"f3", FindNext{}, none},
        {"shift-f3", FindPrevious{}, none},
        {"ctrl-c", CopySelection{}, kc::PdfViewer},
        {"ctrl-a", SelectAll{}, kc::PdfViewer},
        {"alt-left", GoBack{}, kc::PdfViewer},
        {"alt-right", GoForward{}, kc::PdfViewer},
        {"f11", ToggleFullscreen{}, kc::PdfViewer},
        {"f1", ShowKeymap{}, none},
        {"ctrl-tab", NextTab{}, none},
        {"ctrl-shift-tab", PrevTab{}, none},
        {"ctrl-w", CloseTab{}, none},
        {"ctrl-,", OpenSettings{}, none},
        {"ctrl-shift-=", RotateClockwise{}, kc::PdfViewer},
        {"ctrl-shift-+", RotateClockwise{}, kc::PdfViewer},
        {"ctrl-shift--", RotateCounterClockwise{}, kc::PdfViewer},
        {"ctrl-i", ToggleInvert{}, kc::PdfViewer},
        {"ctrl-o", OpenFilePrompt{}, none},
        {"ctrl-p", PrintDocument{}, kc::PdfViewer},
        {"ctrl-e", OpenPageEditor{}, kc::PdfViewer},
        {"delete", EditDelete{}, kc::PageEditor},
        {"ctrl-z", EditUndo{}, kc::PageEditor},
        {"ctrl-y", EditRedo{}, kc::PageEditor},
        {"ctrl-shift-z", EditRedo{}, kc::PageEditor},
        {"ctrl-a", EditSelectAll{}, kc::PageEditor},
        {"ctrl-s", EditSave{}, kc::PageEditor},
        {"ctrl-shift-s", EditSaveAs{}, kc::PageEditor},
        {"insert", EditInsert{}, kc::PageEditor},
        {"ctrl-m", EditCombine{}, kc::PageEditor},
        {"ctrl-shift-e", EditExtract{}, kc::PageEditor},
        {"ctrl-o", EditOpenSaved{}, kc::PageEditor},
        {"alt-i", EditInsertPosition{}, kc::PageEditor},
        {"left", EditMoveLeft{}, kc::PageEditor},
        {"right", EditMoveRight{}, kc::PageEditor},
        {"up", EditMoveUp{}, kc::PageEditor},
        {"down", EditMoveDown{}, kc::PageEditor},
        {"home", EditMoveHome{}, kc::PageEditor},
        {"end", EditMoveEnd{}, kc::PageEditor},
        {"pageup", EditMovePageUp{}, kc::PageEditor},
        {"pagedown", EditMovePageDown{}, kc::PageEditor},
        {"shift-left", EditExtendLeft{}, kc::PageEditor},
        {"shift-right", EditExtendRight{}, kc::PageEditor},
        {"shift-up", EditExtendUp{}, kc::PageEditor},
        {"shift-down", EditExtendDown{}, kc::PageEditor},
        {"shift-home", EditExtendHome{}, kc::PageEditor},
        {"shift-end", EditExtendEnd{}, kc::PageEditor},
        {"shift-pageup", EditExtendPageUp{}, kc::PageEditor},
        {"shift-pagedown", EditExtendPageDown{}, kc::PageEditor},
        {"space", EditToggleFocus{}, kc::PageEditor},
        {"ctrl-=", EditZoomIn{}, kc::PageEditor},
        {"ctrl-;", EditZoomIn{}, kc::PageEditor},
        {"ctrl-+", EditZoomIn{}, kc::PageEditor},
        {"ctrl--", EditZoomOut{}, kc::PageEditor},
        {"f1", ShowKeymap{}, kc::PageEditor},
        {"escape", EditClose{}, kc::PageEditor},
        {"ctrl-shift-r", ReloadFile{}, kc::PdfViewer},
        {"ctrl-g", FocusPageInput{}, kc::PdfViewer},
        {"f4", ToggleOutline{}, none},
        {"f5", ToggleBookmarks{}, none},
        {"f6", ToggleThumbnails{}, none},
        {"ctrl-h", OpenHistoryPopup{}, none},
        {"ctrl-b", ToggleBookmark{}, kc::PdfViewer},
        {"ctrl-r", SetLastRead{}, kc::PdfViewer},
        {"ctrl-j", JumpLastRead{}, kc::PdfViewer},
        {"ctrl-q", OpenZoomPopup{}, kc::PdfViewer},
        {"ctrl-pageup", GoToPrevPage{}, kc::PdfViewer},
        {"ctrl-pagedown", GoToNextPage{}, kc::PdfViewer},
        {"alt-c", ToggleMatchCase{}, none},
        {"alt-w", ToggleWholeWord{}, none},
        {"alt-r", ToggleRegex{}, none},
        {"alt-down", OpenSearchHistory{}, none},
        {"alt-l", ToggleHitList{}, none},
        {"ctrl-m", ToggleViewMode{}, kc::PdfViewer},
        {"ctrl-l", TogglePageLayout{}, kc::PdfViewer},
        {"up", ListPrev{}, kc::HistoryPopup},
        {"down", ListNext{}, kc::HistoryPopup},
        {"enter", ListConfirm{}, kc::HistoryPopup},
        {"delete", ListRemove{}, kc::HistoryPopup},
        {"backspace", ListRemove{}, kc::HistoryPopup},
        {"escape", ListClose{}, kc::HistoryPopup},
        {"up", ListPrev{}, kc::BookmarkPanel},
        {"down", ListNext{}, kc::BookmarkPanel},
        {"enter", ListConfirm{}, kc::BookmarkPanel},
        {"delete", ListRemove{}, kc::BookmarkPanel},
        {"backspace", ListRemove{}, kc::BookmarkPanel},
        {"escape", ListClose{}, kc::BookmarkPanel},
        {"f2", ListRename{}, kc::BookmarkPanel},
        {"up", ListPrev{}, kc::OutlinePanel},
        {"down", ListNext{}, kc::OutlinePanel},
        {"enter", ListConfirm{}, kc::OutlinePanel},
        {"escape", ListClose{}, kc::OutlinePanel},
        {"left", ListPrev{}, kc::ThumbnailPanel},
        {"right", ListNext{}, kc::ThumbnailPanel},
        {"up", GridUp{}, kc::ThumbnailPanel},
        {"down", GridDown{}, kc::ThumbnailPanel},
        {"enter", ListConfirm{}, kc::ThumbnailPanel},
        {"escape", ListClose{}, kc::ThumbnailPanel},
        {"up", ListPrev{}, kc::InsertPositionList},
        {"down", ListNext{}, kc::InsertPositionList},
        {"enter", ListConfirm{}, kc::InsertPositionList},
        {"escape", ListClose{}, kc::InsertPositionList},
        {"up", ListPrev{}, kc::ZoomPopup},
        {"down", ListNext{}, kc::ZoomPopup},
        {"escape", ListClose{}, kc::ZoomPopup},
        {"enter", ListConfirm{}, kc::ZoomList},
        {"up", ListPrev{}, kc::SearchHistoryPopup},
        {"down", ListNext{}, kc::SearchHistoryPopup},
        {"enter", ListConfirm{}, kc::SearchHistoryPopup},
        {"delete", ListRemove{}, kc::SearchHistoryPopup},
        {"escape", ListClose{}, kc::SearchHistoryPopup},
        {"up", ListPrev{}, kc::HitList},
        {"down", ListNext{}, kc::HitList},
        {"escape", ListClose{}, kc::HitList},
        {"up", ListPrev{}, kc::Keymap},
        {"down", ListNext{}, kc::Keymap},
        {"enter", ListConfirm{}, kc::Keymap},
        {"escape", ListClose{}, kc::Keymap},
        {"enter", menu::Confirm{.secondary = false}, kc::PopupMenu},
        {"escape", menu::Cancel{}, kc::PopupMenu},
        {"up", menu::SelectPrev{}, kc::PopupMenu},
        {"down", menu::SelectNext{}, kc::PopupMenu},
    };
    std::vector<KeyBinding> out;
    out.reserve(std::size(rows));
    for (const Row& row : rows) {
        auto b = make_binding(row.keystroke, row.command, row.context);
        // The rows are fixed in the code, so a bad one is a programming error. It ends the process
        // with the parser's message instead of silently leaving a key unbound.
        if (!b) {
            std::fprintf(stderr, "%s\n", b.error().message.c_str());
            std::abort();
        }
        out.push_back(std::move(*b));
    }
    return out;
}

}  // namespace commands
