#include "common/message_box/window_helpers.h"

#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <thread>

#include "common/message_box/message_box_view.h"

std::optional<platform::NativeWindow> window_hwnd(QWidget* window) {
    if (!window || !platform::has_native_windows()) return std::nullopt;
    const WId id = window->winId();
    if (!id) return std::nullopt;
    return static_cast<platform::NativeWindow>(id);
}

namespace message_box {

namespace {

// The window a window stands over: its parent's, else its transient parent's.
QWidget* owner_of(QWidget* window) {
    if (QWidget* parent = window->parentWidget()) return parent->window();
    const QWindow* handle = window->windowHandle();
    const QWindow* transient = handle ? handle->transientParent() : nullptr;
    if (!transient) return nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowHandle() == transient) return w;
    return nullptr;
}

void activate(MessageBoxView* box, std::size_t position) {
    focus_initial_button(box, position);
    box->show();
    box->raise();
    box->activateWindow();
}

}  // namespace

QWidget* modal_blocking(QWidget* window) {
    QWidget* modal = QApplication::activeModalWidget();
    if (!window || !modal || !modal->isVisible()) return nullptr;
    const Qt::WindowType type = window->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip) return nullptr;
    const auto stands_over = [](QWidget* upper, QWidget* lower) {
        for (QWidget* w = upper; w; w = owner_of(w))
            if (w == lower) return true;
        return false;
    };
    // The modal window itself, and what it owns (a popup, a box over it), take input.
    if (stands_over(window, modal)) return nullptr;
    if (modal->windowModality() == Qt::ApplicationModal) return modal;
    // Window-modal: it blocks the windows it stands over and everything else
    // that stands over them.
    for (QWidget* under = owner_of(modal); under; under = owner_of(under))
        if (stands_over(window, under)) return modal;
    return nullptr;
}

void keep_activation_on_modal_windows() {
    static bool installed = false;
    if (installed || !qApp) return;
    installed = true;
    // Qt takes the activation of a window under a window-modal dialog as it
    // comes (its own hand-on to the dialog names the blocked window itself),
    // and its keys then go nowhere. Looked at after the window system's
    // hand-over of this turn has been taken.
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, [](QWindow* focused) {
        if (!focused) return;
        QTimer::singleShot(0, qApp, [] {
            QWidget* front = modal_blocking(QApplication::activeWindow());
            if (!front) return;
            front->raise();
            front->activateWindow();
        });
    });
}

QWidget* input_window(QWidget* window) {
    QWidget* top = window ? window->window() : nullptr;
    if (!top) return nullptr;
    // The modal window shown last is the one not blocked by another.
    QWidget* modal = QApplication::activeModalWidget();
    for (QWidget* w = modal; w; w = owner_of(w))
        if (w == top) return modal;
    return top;
}

void focus_initial_button(MessageBoxView* box, std::size_t position) {
    // Not after some turns of the event loop: a key pressed as soon as the
    // window took the keyboard must already find this button.
    box->focus_on_activation(position);
}

void place_window(MessageBoxView* box, bool owner_disabled, std::optional<platform::NativeWindow> owner,
                  const RectF& rect, float scale, std::size_t initial_position) {
    box->setGeometry(static_cast<int>(std::lround(rect.x)), static_cast<int>(std::lround(rect.y)),
                     static_cast<int>(std::lround(rect.width)), static_cast<int>(std::lround(rect.height)));
    const auto hwnd = window_hwnd(box);
    if (!hwnd) {
        activate(box, initial_position);
        return;
    }
    const platform::IntRect device = to_device_rect(rect, scale);
    const std::optional<platform::NativeWindow> job_owner = owner_disabled ? owner : std::nullopt;
    QPointer<MessageBoxView> guard(box);
    // The show task runs on the UI thread once the placement is done, however
    // the placement thread ends.
    auto show_task = [guard, initial_position] {
        if (!guard) return;
        focus_initial_button(guard, initial_position);
        if (const auto h = window_hwnd(guard)) platform::show_window(*h);
        guard->show();
    };
    try {
        std::thread([hwnd = *hwnd, job_owner, device, guard, show_task] {
            struct Signal {
                QPointer<MessageBoxView> guard;
                decltype(show_task) task;
                ~Signal() {
                    if (guard) QMetaObject::invokeMethod(guard, task, Qt::QueuedConnection);
                }
            } signal{guard, show_task};
            // Moving a window of the UI thread waits for that thread, which keeps running.
            platform::place_owned_window(hwnd, job_owner, device);
        }).detach();
    } catch (const std::system_error&) {
        // No thread: show the box where it is rather than not at all.
        activate(box, initial_position);
    }
}

}  // namespace message_box
