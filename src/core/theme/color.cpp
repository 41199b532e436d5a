/*
 * Converts colours between HSL, sRGB and hex text, and measures and raises contrast. Contrast is
 * worked out in RGB, so contrast_ratio and raise_contrast convert on the way in, and
 * raise_contrast converts each candidate back to HSL. readable_on only picks black or white as the
 * target and leaves the search to raise_contrast. The functions share no state.
 */
#include "core/theme/color.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace theme {

namespace {

float hue_to_channel(float p, float q, float t) {
    // to_rgba shifts the hue by a third either way, so t can leave 0..1 by less than one turn and
    // a single wrap is enough.
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0f / 6) return p + (q - p) * 6 * t;
    if (t < 0.5f) return q;
    if (t < 2.0f / 3) return p + (q - p) * (2.0f / 3 - t) * 6;
    return p;
}

float linear(float c) {
    // Undoes the sRGB transfer curve, because the luminance weights apply to linear light.
    return c <= 0.03928f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float luminance(Rgba c) { return 0.2126f * linear(c.r) + 0.7152f * linear(c.g) + 0.0722f * linear(c.b); }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Hsla to_hsla(Rgba c) {
    const float max = std::max({c.r, c.g, c.b});
    const float min = std::min({c.r, c.g, c.b});
    const float l = (max + min) / 2;
    const float d = max - min;
    float s = 0;
    // Black and white are left out since one of the divisors would be zero there.
    if (l != 0 && l != 1) s = l < 0.5f ? d / (2 * l) : d / (2 - 2 * l);
    float h = 0;
    if (max != min) {
        // Adding 6 keeps hues just below red positive: r 1, g 0, b 0.5 gives (-0.5 + 6) / 6, about
        // 0.917.
        if (max == c.r) h = std::fmod((c.g - c.b) / d + 6.0f, 6.0f) / 6;
        else if (max == c.g) h = ((c.b - c.r) / d + 2) / 6;
        else h = ((c.r - c.g) / d + 4) / 6;
    }
    return {h, s, l, c.a};
}

Rgba to_rgba(Hsla c) {
    if (c.s == 0) return {c.l, c.l, c.l, c.a};
    const float q = c.l < 0.5f ? c.l * (1 + c.s) : c.l + c.s - c.l * c.s;
    const float p = 2 * c.l - q;
    return {hue_to_channel(p, q, c.h + 1.0f / 3), hue_to_channel(p, q, c.h), hue_to_channel(p, q, c.h - 1.0f / 3), c.a};
}

Hsla from_rgb_hex(std::uint32_t rgb) {
    return to_hsla({static_cast<float>((rgb >> 16) & 0xff) / 255, static_cast<float>((rgb >> 8) & 0xff) / 255,
                    static_cast<float>(rgb & 0xff) / 255, 1});
}

std::uint32_t to_rgb_hex(Hsla c) {
    const Rgba rgb = to_rgba(c);
    const auto byte = [](float v) {
        return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    };
    return (byte(rgb.r) << 16) | (byte(rgb.g) << 8) | byte(rgb.b);
}

std::optional<Hsla> parse_hex_color(std::string_view text) {
    if (text.empty() || text[0] != '#') return std::nullopt;
    text.remove_prefix(1);
    int v[8];
    // The bound protects v; longer text is turned away by the length checks below.
    for (std::size_t i = 0; i < text.size() && i < 8; ++i) {
        v[i] = hex_digit(text[i]);
        if (v[i] < 0) return std::nullopt;
    }
    float ch[4] = {0, 0, 0, 1};
    if (text.size() == 3) {
        // Times 17 doubles the digit: a is 10, and 170 is 0xaa.
        for (int i = 0; i < 3; ++i) ch[i] = static_cast<float>(v[i] * 17) / 255;
    } else if (text.size() == 6 || text.size() == 8) {
        for (std::size_t i = 0; i < text.size() / 2; ++i) ch[i] = static_cast<float>(v[2 * i] * 16 + v[2 * i + 1]) / 255;
    } else {
        return std::nullopt;
    }
    return to_hsla({ch[0], ch[1], ch[2], ch[3]});
}

float contrast_ratio(Hsla color, std::span<const Hsla> backgrounds) {
    const Rgba fg = to_rgba(color);
    // Without backgrounds the result stays infinite, so raise_contrast returns the colour
    // unchanged.
    float least = std::numeric_limits<float>::infinity();
    for (const Hsla& bg_hsla : backgrounds) {
        const Rgba bg = to_rgba(bg_hsla);
        const float a = fg.a;
        // The background's own alpha is ignored; it counts as opaque.
        const Rgba over{(1 - a) * bg.r + a * fg.r, (1 - a) * bg.g + a * fg.g, (1 - a) * bg.b + a * fg.b, 1};
        const float l1 = luminance(over);
        const float l2 = luminance(bg);
        const float ratio = (std::max(l1, l2) + 0.05f) / (std::min(l1, l2) + 0.05f);
        least = std::min(least, ratio);
    }
    return least;
}

Hsla raise_contrast(Hsla color, std::span<const Hsla> backgrounds, Hsla target, float minimum) {
    if (contrast_ratio(color, backgrounds) >= minimum) return color;
    const Rgba from = to_rgba(color);
    const Rgba to = to_rgba(target);
    // Steps run from the original outwards, so the first one that passes is the smallest change of
    // the 50. The colour keeps its own alpha, which can hold a translucent one below the minimum
    // even at the last step.
    for (int i = 1; i <= 50; ++i) {
        const float t = static_cast<float>(i) / 50;
        const Hsla mixed = to_hsla({from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t,
                                    from.b + (to.b - from.b) * t, color.a});
        if (contrast_ratio(mixed, backgrounds) >= minimum) return mixed;
    }
    return to_hsla({to.r, to.g, to.b, color.a});
}

Hsla readable_on(Hsla color, std::span<const Hsla> backgrounds, float minimum) {
    const Hsla black = from_rgb_hex(0x000000), white = from_rgb_hex(0xFFFFFF);
    // A tie goes to black.
    const Hsla target = contrast_ratio(black, backgrounds) >= contrast_ratio(white, backgrounds) ? black : white;
    return raise_contrast(color, backgrounds, target, minimum);
}

}  // namespace theme
