#pragma once
// Turns key presses into commands: an application event filter that maps a
// QKeyEvent to keystrokes, resolves them against the key map under the key
// contexts of the focus path and runs the handler that the innermost widget
// registered. Keys that resolve to nothing handled go on to the focused widget.
// A modal window shown closes the popups under it.

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/commands/keymap.h"

class QKeyEvent;
class QWidget;

namespace ui::kit {

// Widgets carry their key context in this dynamic property.
inline constexpr const char* kKeyContextProperty = "keyContext";
void set_key_context(QWidget* widget, std::string_view context);

// For keys, `widget` sits inside `key_parent` rather than in its own parent:
// its focus path, contexts and handlers go on through `key_parent`. For a
// widget laid out beside the element whose keys it shares.
void set_key_parent(QWidget* widget, QWidget* key_parent);

// `widget` holds the keys as a modal window does while it is shown: keys
// pressed inside it reach no key context or handler outside it, shortcuts
// included (the settings sheet, the key map's panel).
void set_key_modal(QWidget* widget);

// Closes the open popups and menus opened from `window` (directly or from
// another popup), topmost first: a menu keeps the keyboard while it is open,
// so whatever opens a file or a modal window over it closes it first.
void close_popups(const QWidget* window);

// The key contexts from the window root down to `focus`. Popups count as part
// of the window that opened them, widgets with a key parent as part of it.
std::vector<std::string> context_path(const QWidget* focus);

// The character the pressed key gives without shift on the active layout;
// none when the platform cannot tell.
using LayoutLookup = std::function<std::optional<char32_t>(const QKeyEvent&)>;

// The system's answer: the key code through the X keymap (level 0 of the
// press's group) under X11, the virtual key on Windows.
std::optional<char32_t> system_unshifted_character(const QKeyEvent& event);

// The keystrokes a key press stands for, the preferred one first: shifted
// punctuation is written as its key's unshifted character with shift
// ("ctrl-shift-=" for ctrl+shift+'=' on a US layout, "ctrl-shift--" for the
// key whose shift gives '=' on a Japanese one), then as the character it gave
// ("ctrl-shift-+"). Only when `layout` cannot tell does a US table stand in.
std::vector<commands::Keystroke> keystrokes_for(const QKeyEvent& event,
                                                const LayoutLookup& layout = system_unshifted_character);

// Whether a focused text field keeps this keystroke for editing.
bool text_input_keeps(const QWidget* focus, const commands::Keystroke& keystroke);

class KeyDispatcher : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const commands::Command&)>;

    static KeyDispatcher& instance();

    // Installs the filter on the application (once).
    void install();

    void add_bindings(std::vector<commands::KeyBinding> bindings) { keymap_.add(std::move(bindings)); }
    const commands::Keymap& keymap() const { return keymap_; }

    // Registers `handler` for a command on `owner`; it goes when the widget does.
    void on(QWidget* owner, commands::CommandId id, Handler handler);
    template <commands::CommandType T>
    void on(QWidget* owner, std::function<void()> handler) {
        on(owner, T::kId, [h = std::move(handler)](const commands::Command&) { h(); });
    }
    void remove_handlers(QWidget* owner);

    // Runs the command on the innermost widget from `from` outwards that
    // handles it; false when none does.
    bool dispatch(const commands::Command& command, QWidget* from);

    // The keystroke to show for a command under one context, or under the
    // contexts of `focus`'s path; empty text when there is none.
    std::optional<commands::Keystroke> binding_for(const commands::Command& command, std::string_view context) const;
    std::optional<commands::Keystroke> binding_for(const commands::Command& command, const QWidget* focus) const;
    QString shortcut_text(const commands::Command& command, std::string_view context) const;

    // Handles one key press as the filter does; true when a command ran.
    bool handle_key(QWidget* target, const QKeyEvent& event);

    // Where unshifted characters come from; tests give a layout of their own.
    void set_layout(LayoutLookup layout) { layout_ = std::move(layout); }

signals:
    // A key press ran this command (after its handler returned).
    void key_command_ran(commands::CommandId id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    commands::Keymap keymap_;
    LayoutLookup layout_ = system_unshifted_character;
    std::unordered_map<const QWidget*, std::unordered_map<commands::CommandId, Handler>> handlers_;
    bool installed_ = false;
};

}  // namespace ui::kit
