#pragma once
// Native window services for message boxes and the busy cursor: stock icons,
// placing an owned window, enabling an owner, forcing a cursor. On systems
// without them (no native handle) every call is a no-op and the UI layer uses
// its own stand-ins.

#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

// A native window handle (an HWND on Windows).
using NativeWindow = std::uintptr_t;

struct IntRect {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const IntRect&) const = default;
};

// Edges of a window rectangle as the system reports them.
struct Edges {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

enum class CursorKind : std::uint8_t {
    Arrow, IBeam, Wait, Cross, UpArrow, SizeNwse, SizeNesw, SizeWe, SizeNs, SizeAll, No, Hand,
    AppStarting, Help, Pin, Person,
    OleCursor1, OleCursor2, OleCursor3, OleCursor4, OleCursor5, OleCursor6, OleCursor7,
};

// Whether windows have native handles that the calls below act on.
bool has_native_windows();

// Stock icons of MessageBoxIcon 1..4 as 64 x 64 straight RGBA, rows from the
// top; none for 0, for unknown values and on any failure.
std::optional<std::vector<std::uint8_t>> stock_icon_rgba(std::uint8_t icon);

// 64 x 64 premultiplied BGRA to straight RGBA.
std::vector<std::uint8_t> unpremultiply_bgra(const std::uint8_t* bgra, std::size_t pixels);

// Where the outer frame must go so that the client area lands on `client`.
IntRect outer_for_client(const IntRect& client, const Edges& window, const Edges& client_rect,
                         std::int32_t client_origin_x, std::int32_t client_origin_y);

// Moves the window so its client area is `client`; with an owner, makes it an
// owned tool window. Safe to call from a thread other than the window's.
void place_owned_window(NativeWindow window, std::optional<NativeWindow> owner, const IntRect& client);
void show_window(NativeWindow window);
void enable_window(NativeWindow window, bool enabled);
std::optional<NativeWindow> active_window();

// Forces `kind` over the client area until removed or the window is destroyed.
void install_cursor_subclass(NativeWindow window, CursorKind kind);
void remove_cursor_subclass(NativeWindow window);
bool has_cursor_subclass(NativeWindow window);

}  // namespace platform
