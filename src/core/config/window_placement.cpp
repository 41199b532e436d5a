/*
 * Turns a saved window state and the attached displays into the bounds to open with. The display
 * is found first by its saved uuid, then by the largest overlap with the saved rectangle; without
 * a state or a match the window is centred on the primary display. The size is settled before the
 * position, since the limits for x and y depend on it.
 */
#include "core/config/window_placement.h"

#include <cmath>

namespace {

// Of a number and a NaN the number is taken.
float max_num(float a, float b) { return std::fmax(a, b); }
float min_num(float a, float b) { return std::fmin(a, b); }

// A NaN fails both comparisons and gets its own test, so it gives lo.
float clamp_to(float v, float lo, float hi) {
    if (v < lo) return lo;
    if (v > hi) return hi;
    if (std::isnan(v)) return lo;
    return v;
}

WindowPlacement default_placement(const std::vector<DisplayInfo>& displays, std::optional<std::size_t> primary) {
    WindowPlacement p;
    // An empty list ends here too, as every index is then out of range.
    if (!primary || *primary >= displays.size()) {
        p.bounds = {0, 0, kDefaultWindowWidth, kDefaultWindowHeight};
        return p;
    }
    const RectF& area = displays[*primary].usable;
    const float w = min_num(kDefaultWindowWidth, area.width);
    const float h = min_num(kDefaultWindowHeight, area.height);
    // A usable area of 1920 x 1040 at the origin gives x 460 and y 170.
    p.bounds = {area.x + area.width / 2 - w / 2, area.y + area.height / 2 - h / 2, w, h};
    return p;
}

float overlap(float a0, float a1, float b0, float b1) {
    const float d = min_num(a1, b1) - max_num(a0, b0);
    return std::isnan(d) ? 0.0f : max_num(0.0f, d);
}

}  // namespace

WindowPlacement window_bounds_from_state(const std::optional<WindowState>& state,
                                         const std::vector<DisplayInfo>& displays,
                                         std::optional<std::size_t> primary) {
    if (!state) return default_placement(displays, primary);
    const WindowState& s = *state;
    const float w = max_num(s.width, kMinWindowWidth);
    const float h = max_num(s.height, kMinWindowHeight);

    const DisplayInfo* chosen = nullptr;
    if (s.display) {
        for (const auto& d : displays) {
            if (d.uuid && *d.uuid == *s.display) {
                chosen = &d;
                break;
            }
        }
    }
    if (!chosen) {
        float best = 0;
        for (const auto& d : displays) {
            const RectF& b = d.bounds;
            const float area = overlap(b.x, b.x + b.width, s.x, s.x + w) * overlap(b.y, b.y + b.height, s.y, s.y + h);
            // Strictly greater: the first of equal overlaps wins, and a display merely touched at
            // its edge is not taken.
            if (area > best) {
                best = area;
                chosen = &d;
            }
        }
    }
    if (!chosen) return default_placement(displays, primary);

    const RectF& v = chosen->usable;
    const float width = max_num(min_num(w, v.width), kMinWindowWidth);
    const float height = max_num(min_num(h, v.height), kMinWindowHeight);
    WindowPlacement p;
    p.kind = s.maximized ? WindowKind::Maximized : WindowKind::Windowed;
    // When the minimum size exceeds the usable area, the upper limit becomes the left or top edge,
    // so the window starts there and runs over the far side.
    p.bounds = {clamp_to(s.x, v.x, max_num(v.x + v.width - width, v.x)),
                clamp_to(s.y, v.y, max_num(v.y + v.height - height, v.y)), width, height};
    p.display = chosen->id;
    return p;
}
