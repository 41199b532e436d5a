/*
 * Applies title-bar colours to a window through DWM and remembers the last request for reading
 * back. A mutex guards that record, so both functions may be called from different threads.
 */
#include "platform/system.h"

#include <windows.h>
#include <dwmapi.h>

#include <mutex>

// mingw's headers lack these attributes.
#ifndef DWMWA_BORDER_COLOR
#define DWMWA_BORDER_COLOR 34
#endif
#ifndef DWMWA_CAPTION_COLOR
#define DWMWA_CAPTION_COLOR 35
#endif
#ifndef DWMWA_TEXT_COLOR
#define DWMWA_TEXT_COLOR 36
#endif

namespace platform {

namespace {
std::mutex g_mutex;
std::optional<TitleBarColors> g_last;
}  // namespace

void set_title_bar_colors(std::uintptr_t native_window, std::uint32_t caption, std::uint32_t text,
                          std::uint32_t border) {
    {
        std::lock_guard lock(g_mutex);
        // Stored before the handle is checked, so even a request for a null or closed window is
        // recorded. The lock is released before the system calls.
        g_last = TitleBarColors{native_window, caption, text, border};
    }
    const HWND hwnd = reinterpret_cast<HWND>(native_window);
    if (hwnd == nullptr || !::IsWindow(hwnd)) return;
    // Older systems reject these attributes; each call is tried regardless.
    const DWORD values[] = {to_colorref(caption), to_colorref(text), to_colorref(border)};
    // Same order as `values`, since the loop pairs them by index.
    const DWORD attributes[] = {DWMWA_CAPTION_COLOR, DWMWA_TEXT_COLOR, DWMWA_BORDER_COLOR};
    for (int i = 0; i < 3; ++i) ::DwmSetWindowAttribute(hwnd, attributes[i], &values[i], sizeof(DWORD));
}

std::optional<TitleBarColors> last_title_bar_colors() {
    std::lock_guard lock(g_mutex);
    return g_last;
}

}  // namespace platform
