/*
 * Names a key press as one or two keystrokes, looks them up in the key map and runs the first
 * bound command that has a handler. The application-wide filter picks the one widget a press is
 * meant for and skips the key map for keystrokes a text field needs for editing. Contexts and
 * handlers are both found by walking outwards along the same chain of widgets, which dynamic
 * properties can redirect or cut short, so a binding and its handler are resolved over the same
 * path. Popups sit on that path too, and are closed from the top down when a modal window appears.
 */
#include "ui/kit/key_dispatcher.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVariant>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>

#include "platform/keyboard.h"

namespace ui::kit {

namespace {

using commands::Keystroke;

constexpr const char* kKeyParentProperty = "keyParent";
constexpr const char* kKeyModalProperty = "keyModal";

// The next widget outwards on the key path, or null where the path ends. Callers handle a widget
// before asking for the next, so a modal widget's own context and handlers still count.
const QWidget* outer(const QWidget* w) {
    // Tested before the key parent, so that a modal widget's key parent cannot lead keys out of
    // it. A hidden one does not end the path.
    if (w->isVisible() && w->property(kKeyModalProperty).toBool()) return nullptr;
    // The stored QPointer turns null when the key parent is destroyed; the path then falls back to
    // the ordinary parent.
    if (const QVariant v = w->property(kKeyParentProperty); v.isValid())
        if (const auto parent = v.value<QPointer<QWidget>>()) return parent;
    if (w->isWindow()) {
        // A popup belongs to the window that opened it; other windows end the path.
        return w->windowType() == Qt::Popup ? w->parentWidget() : nullptr;
    }
    return w->parentWidget();
}

// Keys known by a word rather than a character. Tab and Backtab share a name, and keystrokes_for
// tells them apart by shift.
std::optional<std::string> named_key(int key) {
    switch (key) {
    case Qt::Key_PageDown: return "pagedown";
    case Qt::Key_PageUp: return "pageup";
    case Qt::Key_Home: return "home";
    case Qt::Key_End: return "end";
    case Qt::Key_Up: return "up";
    case Qt::Key_Down: return "down";
    case Qt::Key_Left: return "left";
    case Qt::Key_Right: return "right";
    case Qt::Key_Escape: return "escape";
    case Qt::Key_Return:
    case Qt::Key_Enter: return "enter";
    case Qt::Key_Backspace: return "backspace";
    case Qt::Key_Delete: return "delete";
    case Qt::Key_Insert: return "insert";
    case Qt::Key_Space: return "space";
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return "tab";
    default: break;
    }
    // Qt numbers the function keys consecutively: Key_F5 - Key_F1 + 1 is 5, giving "f5".
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return "f" + std::to_string(key - Qt::Key_F1 + 1);
    return std::nullopt;
}

// The unshifted key of a shifted character, when it differs and is a key a
// keystroke can name.
std::optional<char> unshifted_for(const QKeyEvent& event, char produced, const LayoutLookup& layout) {
    const std::optional<char32_t> from_layout = layout ? layout(event) : std::nullopt;
    if (!from_layout) return commands::unshifted_key(produced);
    char32_t c = *from_layout;
    if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
    // A key that gives no ASCII character unshifted ('ß', a dead key) is known only by what it gave.
    if (c <= 0x20 || c >= 0x7f || static_cast<char>(c) == produced) return std::nullopt;
    // The test above leaves only 0x21 to 0x7e, so the narrowing loses nothing.
    return static_cast<char>(c);
}

// Read-only editors do not count, so their plain letters can still run commands; a spin box counts
// whatever its state.
bool is_text_field(const QWidget* w) {
    if (const auto* e = qobject_cast<const QLineEdit*>(w)) return !e->isReadOnly();
    if (const auto* e = qobject_cast<const QTextEdit*>(w)) return !e->isReadOnly();
    if (const auto* e = qobject_cast<const QPlainTextEdit*>(w)) return !e->isReadOnly();
    return qobject_cast<const QAbstractSpinBox*>(w) != nullptr;
}

bool is_multiline(const QWidget* w) {
    return qobject_cast<const QTextEdit*>(w) != nullptr || qobject_cast<const QPlainTextEdit*>(w) != nullptr;
}

// The widget a key press is meant for: the focus widget (of the open popup,
// when there is one), else the window it was sent to.
const QWidget* delivery_target(QWidget* receiver) {
    QWidget* focus = QApplication::focusWidget();
    if (QWidget* popup = QApplication::activePopupWidget()) {
        // Focus may still be on a widget outside the popup; the popup's own focus widget, or the
        // popup itself, then stands in for it.
        if (!focus || !popup->isAncestorOf(focus)) focus = popup->focusWidget() ? popup->focusWidget() : popup;
    }
    if (focus) return focus;
    // With no focus anywhere, a child widget gets null, which never equals the receiver, so the
    // filter lets that event pass.
    return receiver->isWindow() ? receiver : nullptr;
}

}  // namespace

void set_key_context(QWidget* widget, std::string_view context) {
    widget->setProperty(kKeyContextProperty, QString::fromUtf8(context.data(), static_cast<qsizetype>(context.size())));
}

void set_key_parent(QWidget* widget, QWidget* key_parent) {
    widget->setProperty(kKeyParentProperty, QVariant::fromValue(QPointer<QWidget>(key_parent)));
}

void set_key_modal(QWidget* widget) { widget->setProperty(kKeyModalProperty, true); }

namespace {

// The window a popup was opened from, through the popups between.
const QWidget* opener_window(const QWidget* popup) {
    // A widget that is not a popup is returned as it is; a popup chain that ends without a parent
    // gives null.
    const QWidget* w = popup;
    while (w && w->windowType() == Qt::Popup) w = w->parentWidget() ? w->parentWidget()->window() : nullptr;
    return w;
}

template <typename Closes>
void close_popups_where(Closes closes) {
    // Stops at the first popup that does not qualify, even if one beneath it would.
    while (QWidget* popup = QApplication::activePopupWidget()) {
        if (!closes(opener_window(popup))) break;
        // A popup that refuses to close, or stays the active one, would otherwise keep this loop
        // running forever.
        if (!popup->close() || QApplication::activePopupWidget() == popup) break;
    }
}

}  // namespace

void close_popups(const QWidget* window) {
    // A popup with no known opener stays open here, whereas the modal case in eventFilter closes
    // it.
    close_popups_where([window](const QWidget* opener) { return opener && opener == window; });
}

std::vector<std::string> context_path(const QWidget* focus) {
    std::vector<std::string> path;
    for (const QWidget* w = focus; w; w = outer(w)) {
        const QVariant v = w->property(kKeyContextProperty);
        if (v.isValid() && !v.toString().isEmpty()) path.push_back(v.toString().toStdString());
    }
    // Collected from the focus outwards, while the key map is given the path root first.
    std::reverse(path.begin(), path.end());
    return path;
}

std::optional<char32_t> system_unshifted_character(const QKeyEvent& event) {
    // Stays null when the application is not running on X11.
    void* x11_display = nullptr;
#if QT_CONFIG(xcb)
    if (const auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        x11_display = x11->display();
#endif
    return platform::unshifted_character(
        x11_display, {event.nativeScanCode(), event.nativeVirtualKey(), event.nativeModifiers()});
}

std::vector<Keystroke> keystrokes_for(const QKeyEvent& event, const LayoutLookup& layout) {
    const Qt::KeyboardModifiers mods = event.modifiers();
    // The table binds nothing with the Windows key.
    if (mods & Qt::MetaModifier) return {};
    Keystroke base{mods.testFlag(Qt::ControlModifier), mods.testFlag(Qt::AltModifier), mods.testFlag(Qt::ShiftModifier), {}};
    const int key = event.key();
    if (auto name = named_key(key)) {
        base.key = *name;
        // Backtab is Qt's key for shift+Tab, so shift is set even if the modifiers lack it.
        if (key == Qt::Key_Backtab) base.shift = true;
        return {base};
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        // Qt reports the same key code for a letter with or without shift, so shift+A becomes "a"
        // with the shift flag set.
        base.key = std::string(1, static_cast<char>('a' + (key - Qt::Key_A)));
        return {base};
    }
    if (key > 0x20 && key < 0x7f) {
        const char c = static_cast<char>(key);
        // Keypad keys keep the character they gave and are not traced back to an unshifted key.
        const bool keypad = mods.testFlag(Qt::KeypadModifier);
        if (base.shift && !keypad) {
            // For shift+1 giving '!' on a US layout this returns shift with "1", then shift with
            // "!".
            if (auto unshifted = unshifted_for(event, c, layout)) {
                Keystroke produced = base;
                produced.key = std::string(1, c);
                base.key = std::string(1, *unshifted);
                return {base, produced};
            }
        }
        base.key = std::string(1, c);
        return {base};
    }
    // Bare modifiers and characters outside ASCII end here; handle_key leaves such presses to the
    // widget.
    return {};
}

bool text_input_keeps(const QWidget* focus, const Keystroke& ks) {
    if (!focus || !is_text_field(focus)) return false;
    const std::string& k = ks.key;
    if (!ks.ctrl && !ks.alt && (k.size() == 1 || k == "space")) return true;  // typing
    if (ks.alt) return false;
    if (k == "left" || k == "right" || k == "backspace" || k == "delete") return true;
    if (k == "home" || k == "end") return true;
    // Shift matters only for "y": ctrl-shift-z stays with the field, ctrl-shift-y goes to the key
    // map.
    if (ks.ctrl && (k == "a" || k == "c" || k == "x" || k == "v" || k == "z" || (k == "y" && !ks.shift))) return true;
    // A spin box steps with the vertical keys.
    if (qobject_cast<const QAbstractSpinBox*>(focus) && !ks.ctrl && (k == "up" || k == "down" || k == "pageup" || k == "pagedown")) {
        return true;
    }
    if (is_multiline(focus) && !ks.ctrl && (k == "up" || k == "down" || k == "pageup" || k == "pagedown" || k == "enter")) {
        return true;
    }
    return false;
}

KeyDispatcher& KeyDispatcher::instance() {
    static KeyDispatcher* dispatcher = new KeyDispatcher;  // lives for the whole run
    return *dispatcher;
}

void KeyDispatcher::install() {
    // Called before the application exists, this leaves installed_ false, so a later call can
    // still install the filter.
    if (installed_ || !qApp) return;
    qApp->installEventFilter(this);
    installed_ = true;
}

void KeyDispatcher::on(QWidget* owner, commands::CommandId id, Handler handler) {
    auto [it, fresh] = handlers_.try_emplace(owner);
    // Registering the same command again on the same widget replaces the earlier handler.
    it->second[id] = std::move(handler);
    // Connected only when the widget's entry is new. The pointer serves purely as a map key here
    // and is not dereferenced.
    if (fresh) connect(owner, &QObject::destroyed, this, [this, owner] { handlers_.erase(owner); });
}

void KeyDispatcher::remove_handlers(QWidget* owner) { handlers_.erase(owner); }

bool KeyDispatcher::dispatch(const commands::Command& command, QWidget* from) {
    for (const QWidget* w = from; w; w = outer(w)) {
        const auto found = handlers_.find(w);
        if (found == handlers_.end()) continue;
        const auto h = found->second.find(command.type_id());
        // A widget with handlers for other commands only does not stop the search.
        if (h == found->second.end()) continue;
        // Copied: the handler may remove itself or its widget.
        const Handler handler = h->second;
        // The handler may change handlers_ or delete widgets, so neither the iterators nor w may
        // be used after this call.
        handler(command);
        return true;
    }
    return false;
}

std::optional<commands::Keystroke> KeyDispatcher::binding_for(const commands::Command& command,
                                                             std::string_view context) const {
    return keymap_.binding_for(command, context);
}

std::optional<commands::Keystroke> KeyDispatcher::binding_for(const commands::Command& command,
                                                             const QWidget* focus) const {
    const auto path = context_path(focus);
    return keymap_.binding_for(command, path);
}

QString KeyDispatcher::shortcut_text(const commands::Command& command, std::string_view context) const {
    const auto ks = binding_for(command, context);
    return ks ? QString::fromStdString(ks->display()) : QString();
}

bool KeyDispatcher::handle_key(QWidget* target, const QKeyEvent& event) {
    const auto strokes = keystrokes_for(event, layout_);
    if (strokes.empty()) return false;
    // The preferred keystroke alone decides whether the field keeps the press.
    if (text_input_keeps(target, strokes.front())) return false;
    const auto path = context_path(target);
    for (const auto& ks : strokes) {
        // All bindings of the preferred keystroke are tried before the second one. A binding whose
        // command has no handler on the path is passed over, so a later match can still run.
        for (const commands::KeyBinding* binding : keymap_.matches(ks, path)) {
            if (dispatch(binding->command, target)) {
                emit key_command_ran(binding->command.type_id());
                return true;
            }
        }
    }
    return false;
}

bool KeyDispatcher::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        // A modal window takes the keys: a menu left open under it would keep them.
        auto* shown = static_cast<QWidget*>(watched);
        // Popups opened from the shown window itself are spared. The Show event goes on in either
        // case.
        if (shown->isWindow() && shown->windowType() != Qt::Popup && shown->isModal())
            close_popups_where([shown](const QWidget* opener) { return opener != shown; });
        return false;
    }
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    auto* receiver = static_cast<QWidget*>(watched);
    // A key press not taken by a widget is offered to its parents too; act only once.
    if (delivery_target(receiver) != receiver) return false;
    // Returning true swallows the press, so the widget sees only keys that ran no command.
    return handle_key(receiver, *static_cast<QKeyEvent*>(event));
}

}  // namespace ui::kit
