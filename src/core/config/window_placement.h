#pragma once
// Where the main window reopens, from the saved placement and the displays
// attached now. Pure functions over displays given as data.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/config/app_config.h"

struct RectF {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;

    bool operator==(const RectF&) const = default;
};

struct DisplayInfo {
    std::uint64_t id = 0;             // the framework's identifier for this run
    std::optional<std::string> uuid;  // hyphenated lower case; none when unreadable
    RectF bounds;
    RectF usable;                     // bounds less the taskbar and docked bars
};

enum class WindowKind { Windowed, Maximized };

struct WindowPlacement {
    WindowKind kind = WindowKind::Windowed;
    RectF bounds;  // for a maximized window, the bounds it returns to
    std::optional<std::uint64_t> display;

    bool operator==(const WindowPlacement&) const = default;
};

inline constexpr float kMinWindowWidth = 800;
inline constexpr float kMinWindowHeight = 600;
inline constexpr float kDefaultWindowWidth = 1000;
inline constexpr float kDefaultWindowHeight = 700;

// `primary` indexes `displays`; none (or out of range) when there is no primary display.
WindowPlacement window_bounds_from_state(const std::optional<WindowState>& state,
                                         const std::vector<DisplayInfo>& displays,
                                         std::optional<std::size_t> primary = 0);
