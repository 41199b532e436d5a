#pragma once
// Colours as hue, saturation, lightness and alpha (each 0..1), their sRGB
// form, and the contrast maths that keeps theme colours readable.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace theme {

struct Hsla {
    float h = 0, s = 0, l = 0, a = 1;
    // Component-wise, bit for bit where it matters: -0.0 and NaN never occur here.
    bool operator==(const Hsla&) const = default;
};

struct Rgba {
    float r = 0, g = 0, b = 0, a = 1;
    bool operator==(const Rgba&) const = default;
};

Hsla to_hsla(Rgba c);
Rgba to_rgba(Hsla c);

// 0xRRGGBB as opaque sRGB.
Hsla from_rgb_hex(std::uint32_t rgb);
// Channels clamped to 0..1, times 255, rounded half away from zero.
std::uint32_t to_rgb_hex(Hsla c);

// "#rgb", "#rrggbb" or "#rrggbbaa" (hex digits in either case).
std::optional<Hsla> parse_hex_color(std::string_view text);

// The least WCAG 2 contrast ratio of `color` (laid over each background by its alpha).
float contrast_ratio(Hsla color, std::span<const Hsla> backgrounds);

// `color` moved towards `target` in 50 steps until it reaches `minimum`
// against every background; the target's colour when no step does.
Hsla raise_contrast(Hsla color, std::span<const Hsla> backgrounds, Hsla target, float minimum);

// The WCAG 2 minimum for text.
inline constexpr float kTextContrast = 4.5f;

// `color` moved towards black or white, whichever the backgrounds set off
// more, until it reaches `minimum` against each of them.
Hsla readable_on(Hsla color, std::span<const Hsla> backgrounds, float minimum = kTextContrast);

}  // namespace theme
