/*
 * Derives page colours from the theme and the inversion strength, and searches for a page frame
 * that can be seen. Inversion blends greys in whole numbers. The frame search scores candidates by
 * contrast against the background and the page colours together, and moves away from the theme's
 * frame colour no further than needed.
 */
#include "core/viewer/page_colours.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace viewer {

namespace {

// Blends by fg's alpha and returns an opaque colour; bg's own alpha is ignored.
Rgba over(Rgba fg, Rgba bg) {
    const float a = fg.a;
    return {(1 - a) * bg.r + a * fg.r, (1 - a) * bg.g + a * fg.g, (1 - a) * bg.b + a * fg.b, 1};
}

Hsla grey(int g) { return rgb_bytes(static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(g)); }

// The 50 rounds to nearest: s = 50 gives (12250 + 500 + 50) / 100 = 128. Callers cap s at 100,
// beyond which the weight of 245 would turn negative.
int paper_grey(int s) { return (245 * (100 - s) + 10 * s + 50) / 100; }

}  // namespace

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
    // At full strength white becomes 0 and paper 10, so the two stay distinct.
    return {grey((255 * (100 - s) + 50) / 100), grey(paper_grey(s))};
}

std::optional<Hsla> page_border_colour(const PaintColours& colours, std::span<const Hsla> page_colours) {
    constexpr float kEnough = 3.0f;
    if (contrast_ratio(colours.view_background, page_colours) >= kEnough) return std::nullopt;

    const Rgba candidate = over(to_rgba(colours.page_frame), to_rgba(colours.view_background));
    std::vector<Hsla> references;
    references.reserve(page_colours.size() + 1);
    // The background is a reference too, since a frame must differ from what lies on both sides of
    // it.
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
        // Moves 2% of the way per step and stops at the first colour that reaches 3. The target
        // needing the fewest steps wins, and a tie keeps the earlier target.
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
    // When no trial reached 3, the highest-scoring colour seen is used, which may be the start
    // itself.
    return result ? *result : best;
}

}  // namespace viewer
