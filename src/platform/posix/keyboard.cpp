#include "platform/keyboard.h"

#ifdef TARVOK_HAVE_X11
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#endif

namespace platform {

namespace {

#ifdef TARVOK_HAVE_X11
// Latin-1 keysyms are their code points; Unicode ones carry it below 0x01000000.
std::optional<char32_t> keysym_character(KeySym sym) {
    if ((sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff)) return static_cast<char32_t>(sym);
    if ((sym & 0xff000000) == 0x01000000) return static_cast<char32_t>(sym & 0x00ffffff);
    return std::nullopt;
}
#endif

}  // namespace

std::optional<char32_t> unshifted_character(void* x11_display, const NativeKey& key) {
#ifdef TARVOK_HAVE_X11
    auto* display = static_cast<Display*>(x11_display);
    // Key codes are 8 to 255; a press from elsewhere (a test, an input method) may carry none.
    if (!display || key.scan_code < 8 || key.scan_code > 255) return std::nullopt;
    const auto code = static_cast<KeyCode>(key.scan_code);
    // Level 0 of the group the press was typed in, else of the first group.
    const int group = XkbGroupForCoreState(key.modifiers);
    KeySym sym = XkbKeycodeToKeysym(display, code, group, 0);
    if (sym == NoSymbol && group != 0) sym = XkbKeycodeToKeysym(display, code, 0, 0);
    if (sym == NoSymbol) return std::nullopt;
    return keysym_character(sym);
#else
    (void)x11_display;
    (void)key;
    return std::nullopt;
#endif
}

}  // namespace platform
