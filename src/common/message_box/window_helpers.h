#pragma once
// Finding, placing and focusing the box's window.

#include <cstddef>
#include <optional>

#include "core/message_box/box_layout.h"
#include "platform/window.h"

class QWidget;

// The native handle of a window; none where windows have no native handle.
std::optional<platform::NativeWindow> window_hwnd(QWidget* window);

namespace message_box {

class MessageBoxView;

// The window that takes input for `window` now: the innermost modal window
// open over its window (a dialog, or a box over a dialog), else its window.
// Boxes and hand-offs go there, never behind a modal window.
QWidget* input_window(QWidget* window);

// The modal window that blocks `window` now, if one does: the modal window
// shown last, when it stands over `window`, over a window that `window`
// stands over, or over the whole application. None for that modal window
// itself and for the windows it owns.
QWidget* modal_blocking(QWidget* window);

// From now on, whenever a window that a modal window blocks becomes the
// active one (a click on it, the window manager's choice when a dialog
// closes), the activation goes on to that modal window, so the keyboard
// always reaches the window that can take it. Once per application.
void keep_activation_on_modal_windows();

// Moves the hidden box over the owner, shows it and focuses the button at
// `initial_position`. Never fails to show the box.
void place_window(MessageBoxView* box, bool owner_disabled, std::optional<platform::NativeWindow> owner,
                  const RectF& rect, float scale, std::size_t initial_position);

void focus_initial_button(MessageBoxView* box, std::size_t position);

}  // namespace message_box
