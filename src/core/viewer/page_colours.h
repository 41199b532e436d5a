#pragma once
// Colours of the painted pages: paper, inversion greys, the contrast-driven
// page frame, and the translucent selection and search-hit fills.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/theme/color.h"

namespace viewer {

using theme::Hsla;
using theme::Rgba;
using theme::to_hsla;
using theme::to_rgba;
using theme::contrast_ratio;

// An opaque colour from 0xRRGGBB.
Hsla hex_colour(std::uint32_t rgb);
Hsla rgb_bytes(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// The theme colours that painting uses.
struct PaintColours {
    Hsla view_background;
    Hsla paper = hex_colour(0xF5F5F5);
    Hsla page_frame;
    Hsla page_frame_target;
    Hsla selection;
    Hsla search_hit = hex_colour(0xFFE066);
    Hsla current_search_hit = hex_colour(0xFF9D3C);
};

// Paper: the theme's paper without inversion, else a grey from 245 down to 10.
Hsla inverted_page_colour(const PaintColours& colours, std::uint8_t strength);
// Where white and where the 0xF5F5F5 paper end up at this strength.
std::array<Hsla, 2> inverted_greys(std::uint8_t strength);
// A frame colour only where the pages would not stand out from the background.
std::optional<Hsla> page_border_colour(const PaintColours& colours, std::span<const Hsla> page_colours);

Hsla with_alpha(Hsla c, float alpha);

}  // namespace viewer
