#pragma once
// Plain geometry of the page viewer: logical pixels as f32, page sizes in PDF
// points, and the float-to-integer conversions the viewer relies on.

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/values/page_values.h"

namespace viewer {

struct Point {
    float x = 0;
    float y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    float width = 0;
    float height = 0;
    bool operator==(const Size&) const = default;
};

// A rectangle by its edges; y grows downwards in view space, upwards in page space.
struct Rect {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
    float width() const { return right - left; }
    float height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};

using values::PageSize;

// Saturating conversions: NaN gives 0, values beyond the range give the bound.
template <typename Int>
constexpr Int saturate(double v) {
    if (std::isnan(v)) return 0;
    if (v <= static_cast<double>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
    // The maximum of a 64-bit type is not exact as a double; compare with 2^bits.
    constexpr double limit = static_cast<double>(std::numeric_limits<Int>::max()) + 1.0;
    if (v >= limit) return std::numeric_limits<Int>::max();
    return static_cast<Int>(v);
}

inline std::uint32_t to_u32(float v) { return saturate<std::uint32_t>(v); }
inline std::int32_t to_i32(float v) { return saturate<std::int32_t>(v); }
inline std::uint64_t to_u64(double v) { return saturate<std::uint64_t>(v); }

// std::fmax and std::fmin without the library call: a NaN argument gives the other one.
inline float max_f(float a, float b) { return (a < b || std::isnan(a)) ? b : a; }
inline float min_f(float a, float b) { return (b < a || std::isnan(a)) ? b : a; }

// Rounded to the nearest integer, halves away from zero.
inline float round_half_away(float v) { return std::round(v); }

// A length on whole device pixels; device scales of 0 or less leave it as is.
inline float snap(float v, float device_scale) {
    if (device_scale > 0) return std::round(v * device_scale) / device_scale;
    return v;
}

}  // namespace viewer
