#pragma once
// Eased scroll movements and the far jump, as curves over injected time.

#include <chrono>
#include <cstdint>

#include "core/viewer/geometry.h"

namespace viewer {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

inline constexpr float kFrameTime = 0.016666668f;

// Seconds from start to now (negative when now lies before start).
float seconds_between(Instant start, Instant now);

struct ScrollSegment {
    Instant start;
    Point delta;
    Point applied;
    float duration = 0;  // D, seconds
    float easing = 0;    // E, seconds; 0 for a cubic ease-out
};

struct FarJump {
    Instant start;
    std::uint64_t target_page = 0;
    float start_y = 0;
    float target_y = 0;
    float distance = 0;
    float direction = 1;
    float half_duration = 0;
};

// Frames of a smooth scroll for the scroll_speed setting (0 as 1, above 10 as 10).
int scroll_frames(std::uint8_t scroll_speed);
// Frames of the easing phase for the scroll_easing setting.
int easing_frames(std::uint8_t scroll_easing);
// D and E of a new segment.
ScrollSegment make_segment(Instant now, Point delta, std::uint8_t scroll_speed, std::uint8_t scroll_easing);

// Share of the delta covered at elapsed seconds t, 0 to 1.
float segment_progress(float t, float duration, float easing);

// The far jump's curve, f(s) = 2s^3 - s^4.
float far_jump_curve(float s);

// Scroll-bar thumb along a track of length `track` for content of `content`.
struct ThumbGeometry {
    float length = 0;
    float offset = 0;
};
ThumbGeometry thumb_geometry(float track, float content, float scroll);

inline constexpr float kSmallestThumb = 24.0f;

}  // namespace viewer
