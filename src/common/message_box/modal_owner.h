#pragma once
// The shared record of one open box: who was disabled and who gets the answer.

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <optional>

#include "core/message_box/message_box_types.h"
#include "platform/window.h"

namespace message_box {

class ModalOwner {
public:
    // Takes input away from the owner now (a native owner is disabled,
    // elsewhere the box is modal to it); `complete` gives it back. The owner
    // is the window that takes input for the calling window: the innermost
    // modal window open over it, else its own window.
    ModalOwner(QWidget* calling_window, std::function<void(MessageBoxButton)> callback);

    // The first call enables the owner and runs the callback; later calls do nothing.
    void complete(MessageBoxButton button);

    // Where windows have no native handle the box blocks its owner by being
    // modal to it; this ends the block, before the callback runs.
    void set_release(std::function<void()> release) { release_ = std::move(release); }

    bool owner_disabled() const { return owner_disabled_; }
    std::optional<platform::NativeWindow> native_owner() const { return native_owner_; }
    QWidget* owner_widget() const { return owner_widget_; }

private:
    bool owner_disabled_ = false;
    std::optional<platform::NativeWindow> native_owner_;
    QPointer<QWidget> owner_widget_;
    std::function<void(MessageBoxButton)> callback_;
    std::function<void()> release_;
    std::atomic<bool> closed_{false};
};

}  // namespace message_box
