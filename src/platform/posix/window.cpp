#include "platform/window.h"

// X11 and Wayland windows are reached through the UI toolkit here; the UI
// layer stands in for these calls when has_native_windows() is false.

namespace platform {

bool has_native_windows() { return false; }
std::optional<std::vector<std::uint8_t>> stock_icon_rgba(std::uint8_t) { return std::nullopt; }
void place_owned_window(NativeWindow, std::optional<NativeWindow>, const IntRect&) {}
void show_window(NativeWindow) {}
void enable_window(NativeWindow, bool) {}
std::optional<NativeWindow> active_window() { return std::nullopt; }
void install_cursor_subclass(NativeWindow, CursorKind) {}
void remove_cursor_subclass(NativeWindow) {}
bool has_cursor_subclass(NativeWindow) { return false; }

}  // namespace platform
