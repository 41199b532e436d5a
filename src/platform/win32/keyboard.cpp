#include "platform/keyboard.h"

#include <windows.h>

namespace platform {

std::optional<char32_t> unshifted_character(void*, const NativeKey& key) {
    if (key.virtual_key == 0 || key.virtual_key > 0xff) return std::nullopt;
    // The layout of the thread that reads the keyboard: the UI thread's.
    const UINT c = ::MapVirtualKeyExW(key.virtual_key, MAPVK_VK_TO_CHAR, ::GetKeyboardLayout(0));
    // The top bit marks a dead key, which gives no character by itself.
    if (c == 0 || (c & 0x80000000u)) return std::nullopt;
    const auto ch = static_cast<char32_t>(c & 0xffff);
    // Letters come back in upper case; the key itself gives the lower.
    if (ch >= U'A' && ch <= U'Z') return ch - U'A' + U'a';
    return ch;
}

}  // namespace platform
