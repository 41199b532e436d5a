#include "common/message_box/modal_owner.h"

#include <QApplication>

#include "common/message_box/window_helpers.h"

namespace message_box {

ModalOwner::ModalOwner(QWidget* calling_window, std::function<void(MessageBoxButton)> callback)
    : callback_(std::move(callback)) {
    QWidget* top = calling_window ? calling_window->window() : nullptr;
    if (platform::has_native_windows()) {
        native_owner_ = top ? window_hwnd(top) : std::nullopt;
        if (!native_owner_) native_owner_ = platform::active_window();
        if (native_owner_) {
            platform::enable_window(*native_owner_, false);
            owner_disabled_ = true;
        }
        return;
    }
    owner_widget_ = top ? top : QApplication::activeWindow();
    if (owner_widget_) {
        owner_widget_->setEnabled(false);
        owner_disabled_ = true;
    }
}

void ModalOwner::complete(MessageBoxButton button) {
    if (closed_.exchange(true)) return;
    if (owner_disabled_) {
        if (native_owner_) platform::enable_window(*native_owner_, true);
        if (owner_widget_) owner_widget_->setEnabled(true);
    }
    if (callback_) callback_(button);
}

}  // namespace message_box
