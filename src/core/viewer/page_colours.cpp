#include "core/viewer/page_colours.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace viewer {

Hsla to_hsla(Rgba c) {
    const float hi = std::max({c.r, c.g, c.b});
    const float lo = std::min({c.r, c.g, c.b});
    const float l = (hi + lo) / 2;
    const float d = hi - lo;
    if (d == 0) return {0, 0, l, c.a};
    const float s = l < 0.5f ? d / (2 * l) : d / (2 - 2 * l);
    float h;
    if (hi == c.r)
        h = (c.g - c.b) / d + (c.g < c.b ? 6 : 0);
    else if (hi == c.g)
        h = (c.b - c.r) / d + 2;
    else
        h = (c.r - c.g) / d + 4;
    return {h / 6, s, l, c.a};
}

namespace {

float hue_channel(float p, float q, float t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0f / 6) return p + (q - p) * 6 * t;
    if (t < 0.5f) return q;
    if (t < 2.0f / 3) return p + (q - p) * (2.0f / 3 - t) * 6;
    return p;
}

float linear(float c) { return c <= 0.03928f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

float luminance(Rgba c) { return 0.2126f * linear(c.r) + 0.7152f * linear(c.g) + 0.0722f * linear(c.b); }

Rgba over(Rgba fg, Rgba bg) {
    const float a = fg.a;
    return {(1 - a) * bg.r + a * fg.r, (1 - a) * bg.g + a * fg.g, (1 - a) * bg.b + a * fg.b, 1};
}

Hsla grey(int g) { return rgb_bytes(static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(g)); }

int paper_grey(int s) { return (245 * (100 - s) + 10 * s + 50) / 100; }

}  // namespace

Rgba to_rgba(Hsla c) {
    if (c.s == 0) return {c.l, c.l, c.l, c.a};
    const float q = c.l < 0.5f ? c.l * (1 + c.s) : c.l + c.s - c.l * c.s;
    const float p = 2 * c.l - q;
    return {hue_channel(p, q, c.h + 1.0f / 3), hue_channel(p, q, c.h), hue_channel(p, q, c.h - 1.0f / 3), c.a};
}

Hsla rgb_bytes(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return to_hsla({r / 255.0f, g / 255.0f, b / 255.0f, 1});
}

Hsla hex_colour(std::uint32_t rgb) {
    return rgb_bytes(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                     static_cast<std::uint8_t>(rgb));
}

Hsla with_alpha(Hsla c, float alpha) {
    c.a = alpha;
    return c;
}

Hsla inverted_page_colour(const PaintColours& colours, std::uint8_t strength) {
    if (strength == 0) return colours.paper;
    return grey(paper_grey(std::min<int>(strength, 100)));
}

std::array<Hsla, 2> inverted_greys(std::uint8_t strength) {
    const int s = std::min<int>(strength, 100);
    return {grey((255 * (100 - s) + 50) / 100), grey(paper_grey(s))};
}

float contrast_ratio(Hsla foreground, std::span<const Hsla> backgrounds) {
    float least = std::numeric_limits<float>::infinity();
    const Rgba fg = to_rgba(foreground);
    for (const auto& bg_hsla : backgrounds) {
        const Rgba bg = to_rgba(bg_hsla);
        const float lf = luminance(over(fg, bg));
        const float lb = luminance(bg);
        const float ratio = (std::max(lf, lb) + 0.05f) / (std::min(lf, lb) + 0.05f);
        least = std::min(least, ratio);
    }
    return least;
}

std::optional<Hsla> page_border_colour(const PaintColours& colours, std::span<const Hsla> page_colours) {
    constexpr float kEnough = 3.0f;
    if (contrast_ratio(colours.view_background, page_colours) >= kEnough) return std::nullopt;

    const Rgba candidate = over(to_rgba(colours.page_frame), to_rgba(colours.view_background));
    std::vector<Hsla> references;
    references.reserve(page_colours.size() + 1);
    references.push_back(colours.view_background);
    references.insert(references.end(), page_colours.begin(), page_colours.end());

    const Hsla start = to_hsla(candidate);
    float best_score = contrast_ratio(start, references);
    if (best_score >= kEnough) return start;
    Hsla best = start;

    std::optional<Hsla> result;
    int result_steps = 0;
    const Rgba targets[] = {to_rgba(colours.page_frame_target), {0, 0, 0, 1}, {1, 1, 1, 1}};
    for (const Rgba& target : targets) {
        for (int i = 1; i <= 50; ++i) {
            const float f = static_cast<float>(i) / 50;
            const Hsla trial = to_hsla({candidate.r + f * (target.r - candidate.r),
                                        candidate.g + f * (target.g - candidate.g),
                                        candidate.b + f * (target.b - candidate.b), 1});
            const float score = contrast_ratio(trial, references);
            if (score > best_score) {
                best_score = score;
                best = trial;
            }
            if (score >= kEnough) {
                if (!result || i < result_steps) {
                    result = trial;
                    result_steps = i;
                }
                break;
            }
        }
    }
    return result ? *result : best;
}

}  // namespace viewer
