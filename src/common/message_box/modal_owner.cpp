#include "common/message_box/modal_owner.h"

#include <QApplication>

#include "common/message_box/window_helpers.h"

namespace message_box {

ModalOwner::ModalOwner(QWidget* calling_window, std::function<void(MessageBoxButton)> callback)
    : callback_(std::move(callback)) {
    QWidget* top = input_window(calling_window ? calling_window : QApplication::activeWindow());
    owner_widget_ = top;
    if (platform::has_native_windows()) {
        native_owner_ = top ? window_hwnd(top) : std::nullopt;
        if (!native_owner_) native_owner_ = platform::active_window();
        if (native_owner_) {
            platform::enable_window(*native_owner_, false);
            owner_disabled_ = true;
        }
        return;
    }
    // Not setEnabled(false): that would also disable every dialog the owner
    // opens meanwhile, which would then block the box for good. The box is
    // modal to the owner instead (show).
    owner_disabled_ = top != nullptr;
}

void ModalOwner::complete(MessageBoxButton button) {
    if (closed_.exchange(true)) return;
    if (owner_disabled_) {
        if (native_owner_) platform::enable_window(*native_owner_, true);
        if (release_) release_();
    }
    if (callback_) callback_(button);
}

}  // namespace message_box
