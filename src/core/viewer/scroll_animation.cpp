/*
 * Turns scroll settings into segment timings, and elapsed time into the share of a movement
 * covered, without keeping any state.
 */
#include "core/viewer/scroll_animation.h"

#include <algorithm>
#include <cmath>

namespace viewer {

float seconds_between(Instant start, Instant now) {
    return static_cast<float>(std::chrono::duration<double>(now - start).count());
}

int scroll_frames(std::uint8_t scroll_speed) {
    static constexpr int kFrames[] = {28, 25, 22, 19, 16, 13, 10, 7, 4, 1};
    const int s = std::clamp<int>(scroll_speed, 1, 10);
    return kFrames[s - 1];
}

int easing_frames(std::uint8_t scroll_easing) {
    static constexpr int kFrames[] = {5, 5, 4, 3, 2, 1};
    return kFrames[std::min<int>(scroll_easing, 5)];
}

ScrollSegment make_segment(Instant now, Point delta, std::uint8_t scroll_speed, std::uint8_t scroll_easing) {
    const int frames = scroll_frames(scroll_speed);
    const float duration = static_cast<float>(frames) * kFrameTime;
    // Speeds 8 to 10 take fewer than 10 frames and use the cubic ease-out. Otherwise E is at most
    // half of D, so both ramps fit.
    const float easing =
        frames < 10 ? 0.0f : std::min(static_cast<float>(easing_frames(scroll_easing)) * kFrameTime, duration / 2);
    return {now, delta, {0, 0}, duration, easing};
}

float segment_progress(float t, float d, float e) {
    if (d <= 0 || t >= d) return 1;
    if (t <= 0) return 0;
    if (e <= 0) {
        const float rest = 1 - t / d;
        return 1 - rest * rest * rest;
    }
    // The speed between the ramps, chosen so that the curve ends at 1. With d 1 and e 0.2 it is
    // 1.25: each ramp covers 0.125 and the middle 0.75.
    const float v = 1 / (d - e);
    const auto ramp = [](float u) { return u * u * u - u * u * u * u / 2; };
    if (t < e) return e * v * ramp(t / e);
    if (t <= d - e) return v * (t - e / 2);
    return 1 - e * v * ramp((d - t) / e);
}

float far_jump_curve(float s) { return 2 * s * s * s - s * s * s * s; }

ThumbGeometry thumb_geometry(float track, float content, float scroll) {
    ThumbGeometry g;
    // A track of 200 over content of 1000 gives length 40; scroll 400 of 800 then gives offset 80.
    // A track shorter than kSmallestThumb is filled whole.
    g.length = content > 0 ? std::min(track, std::max(track * std::clamp(track / content, 0.0f, 1.0f), kSmallestThumb))
                           : track;
    const float range = std::max(content - track, 0.0f);
    if (range > 0) g.offset = std::clamp(scroll / range, 0.0f, 1.0f) * std::max(track - g.length, 0.0f);
    return g;
}

}  // namespace viewer
