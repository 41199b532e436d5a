/*
 * Draws the shell's message box icons into RGBA pixels, places and enables windows, and forces a
 * cursor over a window's client area. The cursor is held in a heap cell that a window subclass
 * carries as its reference data: installing creates or updates the cell, the subclass procedure
 * reads it on WM_SETCURSOR, and removal or the window's destruction frees it. Comctl32 does not
 * subclass across threads, so the cursor must be installed and removed on the window's own thread.
 */
#include "platform/window.h"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <array>
#include <atomic>

namespace platform {

namespace {

constexpr UINT_PTR kCursorSubclassId = 0x54764355;  // "TvCU"
constexpr int kIconSize = 64;

// SHSTOCKICONID values of the message box icons, and the system icons
// that stand in when the shell gives no stock icon.
struct IconIds {
    SHSTOCKICONID stock;
    WORD system;
};
constexpr std::array<IconIds, 4> kIcons = {{
    {SIID_INFO, 32516},     // OIC_INFORMATION
    {SIID_WARNING, 32515},  // OIC_WARNING
    {SIID_ERROR, 32513},    // OIC_ERROR
    {SIID_HELP, 32514},     // OIC_QUES
}};

HWND as_hwnd(NativeWindow w) { return reinterpret_cast<HWND>(w); }

// The icon and whether it must be destroyed after use.
HICON load_icon(const IconIds& ids, bool& owned) {
    SHSTOCKICONINFO info{};
    info.cbSize = sizeof(info);
    const HRESULT hr = SHGetStockIconInfo(ids.stock, SHGSI_ICON, &info);
    // A failed call gives no icon at all; the system icon stands in only when the call succeeds
    // with an empty handle.
    if (FAILED(hr)) return nullptr;
    if (info.hIcon) {
        owned = true;
        return info.hIcon;
    }
    // Some shells answer S_OK without an icon.
    owned = false;
    // A shared icon belongs to the system and must not be destroyed, hence owned is false.
    return static_cast<HICON>(
        LoadImageW(nullptr, MAKEINTRESOURCEW(ids.system), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
}

std::atomic<HMODULE> ole32_module{nullptr};

// Loads ole32 on first use and keeps it for the life of the process. When two threads load it at
// once, the loser of the exchange frees its own reference and takes the winner's handle, which the
// failed exchange has stored in expected.
HMODULE ole32() {
    HMODULE m = ole32_module.load();
    if (m) return m;
    m = LoadLibraryExW(L"ole32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!m) return nullptr;
    HMODULE expected = nullptr;
    if (!ole32_module.compare_exchange_strong(expected, m)) {
        FreeLibrary(m);
        return expected;
    }
    return m;
}

HCURSOR load_cursor(CursorKind kind) {
    // The kind is the index, so the order must match the first sixteen values of CursorKind: Hand
    // is 11 and gives 32649.
    static constexpr std::array<WORD, 16> kSystem = {32512, 32513, 32514, 32515, 32516, 32642, 32643, 32644,
                                                     32645, 32646, 32648, 32649, 32650, 32651, 32671, 32672};
    const auto k = static_cast<std::size_t>(kind);
    HCURSOR c = nullptr;
    if (k < kSystem.size()) {
        c = LoadCursorW(nullptr, MAKEINTRESOURCEW(kSystem[k]));
    } else if (k <= static_cast<std::size_t>(CursorKind::OleCursor7)) {
        HMODULE m = ole32();
        if (!m) return nullptr;
        // The OLE cursors have resource ids from 1: OleCursor1 is 16 and gives 1, OleCursor7 is 22
        // and gives 7.
        c = LoadCursorW(m, MAKEINTRESOURCEW(k - 15));
    }
    if (c == reinterpret_cast<HCURSOR>(INVALID_HANDLE_VALUE)) return nullptr;
    return c;
}

// True when the window is enabled and the pointer is over its client area with no foreign window
// on top. Once the pointer's position is known, under is set even if the answer is then false, so
// use it only after true.
bool pointer_in_client_area(HWND hwnd, HWND& under) {
    if (!IsWindowEnabled(hwnd)) return false;
    POINT pt{};
    if (!GetCursorPos(&pt)) return false;
    under = WindowFromPoint(pt);
    if (under != hwnd && !IsChild(hwnd, under)) return false;
    RECT rc{};
    if (!ScreenToClient(hwnd, &pt) || !GetClientRect(hwnd, &rc)) return false;
    // The right and bottom edges lie outside: in a client area 100 wide, x = 99 is in and x = 100
    // is not.
    return pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom;
}

// Owns the cell passed as data. Returning TRUE ends the handling of WM_SETCURSOR; as a child's
// default handling asks its parent first, the cursor also holds over such children. A disabled
// window falls through to its usual handling.
LRESULT CALLBACK cursor_subclass_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR data) {
    auto* cell = reinterpret_cast<HCURSOR*>(data);
    if (msg == WM_SETCURSOR && LOWORD(lp) == HTCLIENT && IsWindowEnabled(hwnd)) {
        SetCursor(*cell);
        return TRUE;
    }
    // The last message a window gets, so the cell is freed here if the subclass was not removed
    // before.
    if (msg == WM_NCDESTROY) {
        RemoveWindowSubclass(hwnd, cursor_subclass_proc, id);
        delete cell;
    }
    return DefSubclassProc(hwnd, msg, wp, lp);
}

// mingw-w64 10's import library lacks GetWindowSubclass, so it is looked up in
// the loaded comctl32 (by name, else by its ordinal 411).
BOOL get_window_subclass(HWND hwnd, SUBCLASSPROC proc, UINT_PTR id, DWORD_PTR* data) {
    using Fn = BOOL(WINAPI*)(HWND, SUBCLASSPROC, UINT_PTR, DWORD_PTR*);
    // Looked up once; a null result is kept as well and makes each call return FALSE.
    static const Fn fn = [] {
        const HMODULE comctl = GetModuleHandleW(L"comctl32.dll");
        if (!comctl) return Fn{};
        FARPROC p = GetProcAddress(comctl, "GetWindowSubclass");
        if (!p) p = GetProcAddress(comctl, MAKEINTRESOURCEA(411));
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(p));
    }();
    return fn != nullptr && fn(hwnd, proc, id, data);
}

HCURSOR* subclass_cell(HWND hwnd) {
    DWORD_PTR data = 0;
    if (!get_window_subclass(hwnd, cursor_subclass_proc, kCursorSubclassId, &data)) return nullptr;
    return reinterpret_cast<HCURSOR*>(data);
}

}  // namespace

bool has_native_windows() { return true; }

std::optional<std::vector<std::uint8_t>> stock_icon_rgba(std::uint8_t icon) {
    // Icons count from 1 while the table counts from 0: icon 1 takes kIcons[0], and 0 or 5 gives
    // nothing.
    if (icon < 1 || icon > kIcons.size()) return std::nullopt;
    bool owned = false;
    HICON hicon = load_icon(kIcons[icon - 1], owned);
    if (!hicon) return std::nullopt;
    const auto release_icon = [&] {
        if (owned) DestroyIcon(hicon);
    };

    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) {
        release_icon();
        return std::nullopt;
    }
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = kIconSize;
    bmi.bmiHeader.biHeight = -kIconSize;  // rows from the top down
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
        if (bitmap) DeleteObject(bitmap);
        DeleteDC(dc);
        release_icon();
        return std::nullopt;
    }
    HGDIOBJ previous = SelectObject(dc, bitmap);
    DrawIconEx(dc, 0, 0, hicon, kIconSize, kIconSize, 0, nullptr, DI_NORMAL);  // a failure leaves it blank
    // GDI may batch its drawing, so it must be flushed before the pixels are read directly.
    GdiFlush();
    auto rgba = unpremultiply_bgra(static_cast<const std::uint8_t*>(bits), kIconSize * kIconSize);
    // The pixels are already copied into rgba. The bitmap must leave the device context before it
    // can be deleted, and deleting it frees bits.
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
    release_icon();
    return rgba;
}

void place_owned_window(NativeWindow window, std::optional<NativeWindow> owner, const IntRect& client) {
    HWND hwnd = as_hwnd(window);
    RECT wr{}, cr{};
    GetWindowRect(hwnd, &wr);
    GetClientRect(hwnd, &cr);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    // The client rectangle starts at (0, 0) in its own coordinates, so its place on the screen has
    // to come from ClientToScreen.
    const IntRect outer = outer_for_client(client, {wr.left, wr.top, wr.right, wr.bottom},
                                           {cr.left, cr.top, cr.right, cr.bottom}, origin.x, origin.y);
    SetWindowPos(hwnd, nullptr, outer.x, outer.y, outer.width, outer.height, SWP_NOZORDER | SWP_NOACTIVATE);
    if (owner) {
        // For a top-level window this index sets the owner, not a parent.
        SetWindowLongPtrW(hwnd, GWLP_HWNDPARENT, static_cast<LONG_PTR>(*owner));
        const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
        SetWindowLongPtrW(hwnd, GWL_EXSTYLE, (style & ~static_cast<LONG_PTR>(0x40080)) | WS_EX_TOOLWINDOW);
    }
}

void show_window(NativeWindow window) { ShowWindow(as_hwnd(window), SW_SHOW); }

void enable_window(NativeWindow window, bool enabled) { EnableWindow(as_hwnd(window), enabled ? TRUE : FALSE); }

// GetActiveWindow only sees windows of the calling thread, so another thread's active window gives
// nothing.
std::optional<NativeWindow> active_window() {
    HWND w = GetActiveWindow();
    if (!w) return std::nullopt;
    return reinterpret_cast<NativeWindow>(w);
}

void install_cursor_subclass(NativeWindow window, CursorKind kind) {
    HWND hwnd = as_hwnd(window);
    HCURSOR cursor = load_cursor(kind);
    if (!cursor) return;
    // A window already subclassed keeps its cell and only the cursor in it changes, which the
    // procedure picks up at the next WM_SETCURSOR.
    if (HCURSOR* cell = subclass_cell(hwnd)) {
        if (*cell == cursor) return;
        *cell = cursor;
    } else {
        auto* fresh = new HCURSOR(cursor);
        // On success the subclass owns the cell; on failure it is still ours to free.
        if (!SetWindowSubclass(hwnd, cursor_subclass_proc, kCursorSubclassId, reinterpret_cast<DWORD_PTR>(fresh))) {
            delete fresh;
            return;
        }
    }
    HWND under = nullptr;
    // WM_SETCURSOR comes with mouse movement, so a pointer at rest would otherwise keep its old
    // cursor.
    if (pointer_in_client_area(hwnd, under)) SetCursor(cursor);
}

void remove_cursor_subclass(NativeWindow window) {
    HWND hwnd = as_hwnd(window);
    HCURSOR* cell = subclass_cell(hwnd);
    if (!cell) return;
    // The subclass goes first, so that no message can reach the procedure with a freed cell.
    RemoveWindowSubclass(hwnd, cursor_subclass_proc, kCursorSubclassId);
    delete cell;
    HWND under = nullptr;
    // Asks the window under the pointer to choose its own cursor again without waiting for the
    // mouse to move.
    if (pointer_in_client_area(hwnd, under))
        PostMessageW(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under), 0x02000001);  // a failed post is harmless
}

bool has_cursor_subclass(NativeWindow window) { return subclass_cell(as_hwnd(window)) != nullptr; }

}  // namespace platform
