#pragma once
// The active keyboard layout, for key bindings that name the unshifted key.
// UI thread (the thread that owns the X connection).

#include <cstdint>
#include <optional>

namespace platform {

// What the window system reported for one key press.
struct NativeKey {
    std::uint32_t scan_code = 0;    // X11: the key code; Windows: the scan code
    std::uint32_t virtual_key = 0;  // X11: the keysym produced; Windows: the virtual key
    std::uint32_t modifiers = 0;    // X11: the core event state (its group bits pick the layout)
};

// The character the key gives on the active layout without shift or any
// other modifier ('=' for the key whose shift gives '+' on a US layout, '-'
// for the one whose shift gives '=' on a Japanese one); none when the system
// cannot tell or the key gives no character. `x11_display` is the UI's X
// connection (a Display*), none when the UI is not on X; Windows ignores it.
std::optional<char32_t> unshifted_character(void* x11_display, const NativeKey& key);

}  // namespace platform
