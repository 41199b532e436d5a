#pragma once
// Key bindings by key context, the default binding table, and the two
// questions asked of them: which command a keystroke runs under a path of
// contexts, and which keystroke to show for a command under a context.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/commands/command.h"
#include "core/commands/keystroke.h"

namespace key_context {
inline constexpr std::string_view PdfViewer = "PdfViewer";
inline constexpr std::string_view PageEditor = "PageEditor";
inline constexpr std::string_view HistoryPopup = "HistoryPopup";
inline constexpr std::string_view BookmarkPanel = "BookmarkPanel";
inline constexpr std::string_view OutlinePanel = "OutlinePanel";
inline constexpr std::string_view ThumbnailPanel = "ThumbnailPanel";
inline constexpr std::string_view InsertPositionList = "InsertPositionList";
inline constexpr std::string_view Keymap = "Keymap";
inline constexpr std::string_view ZoomPopup = "ZoomPopup";
inline constexpr std::string_view ZoomList = "ZoomList";
inline constexpr std::string_view SearchHistoryPopup = "SearchHistoryPopup";
inline constexpr std::string_view HitList = "HitList";
inline constexpr std::string_view PopupMenu = "PopupMenu";
}  // namespace key_context

namespace commands {

struct KeyBinding {
    Keystroke keystroke;
    Command command;
    // None: in force everywhere in the window.
    std::optional<std::string> context;
};

struct BindingError {
    std::string message;
};

// Parses the keystroke text and checks the context name (one identifier).
std::expected<KeyBinding, BindingError> make_binding(std::string_view keystroke, Command command,
                                                     std::optional<std::string_view> context = std::nullopt);

// The program's 137 bindings in registration order. The table is fixed; a row
// that does not parse is a defect of the table and aborts.
std::vector<KeyBinding> default_key_bindings();

// Contexts on the focus path, from the window root to the focused element.
using ContextPath = std::span<const std::string>;

class Keymap {
public:
    // Later bindings take precedence over earlier ones of equal depth.
    void add(std::vector<KeyBinding> bindings);
    const std::vector<KeyBinding>& bindings() const { return bindings_; }

    // The bindings of `keystroke` in force under `path`, highest precedence first.
    std::vector<const KeyBinding*> matches(const Keystroke& keystroke, ContextPath path) const;

    // The command the keystroke runs under `path`, if any binding is in force.
    std::optional<Command> resolve(const Keystroke& keystroke, ContextPath path) const;

    // The keystroke to show for `command` under `path`: the latest binding of the
    // command whose keystroke resolves to an equal command there.
    std::optional<Keystroke> binding_for(const Command& command, ContextPath path) const;
    std::optional<Keystroke> binding_for(const Command& command, std::string_view context) const;

private:
    std::vector<KeyBinding> bindings_;
};

}  // namespace commands
