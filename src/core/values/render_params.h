#pragma once
// What decides the pixels of a rendered page: every request, reply, cache
// stamp and render-thread state carries one of these, and only matches()
// says whether two renders are interchangeable.

#include <cmath>
#include <cstdint>

namespace values {

struct RenderParams {
    // Two scales this close render the same pixels; anything nearer is float noise.
    static constexpr float kScaleTolerance = 0.001f;

    float scale = 1.0f;                // physical pixels per PDF point
    std::uint8_t rotation = 0;         // quarter turns clockwise, 0..3
    std::uint8_t invert_strength = 0;  // 0: not inverted
    bool grey = false;

    bool matches(const RenderParams& other) const {
        return std::fabs(scale - other.scale) <= kScaleTolerance && rotation == other.rotation &&
               invert_strength == other.invert_strength && grey == other.grey;
    }
};

}  // namespace values
