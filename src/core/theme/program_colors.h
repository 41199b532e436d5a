/*
 * Holds the plain colour values the program draws with, together with the fixed colours that do
 * not come from a theme. derive_program_colors fills the whole set in one go from a theme state,
 * and the set keeps no link to that state afterwards.
 */
#pragma once
// The program's own colour set, derived from the kit's current theme.

#include "core/theme/theme.h"

namespace theme {

struct ProgramColors {
    Hsla background;
    Hsla drag_border;
    Hsla muted_text;
    Hsla bar_background;
    Hsla border;
    Hsla button_hover;
    Hsla button_active;
    Hsla accent;
    Hsla input_border;
    Hsla danger;
    Hsla foreground;
    Hsla toolbar_text;
    Hsla status_bar_background;
    Hsla bar_muted_text;
    Hsla scrollbar_thumb;
    Hsla popover_background;
    Hsla popover_text;
    Hsla panel_background;
    Hsla panel_text;
    Hsla panel_muted_text;
    Hsla list_hover;
    Hsla list_active;
    Hsla panel_tab_bar;
    Hsla title_bar_border;
    Hsla title_bar_caption;
    Hsla title_bar_text;
    Hsla selection;
    Hsla thumbnail_border;
    Hsla primary;
    Hsla preview_backdrop;
    Hsla editor_border;
    Hsla popup_text;
    Hsla search_hit;
    Hsla search_hit_current;

    // Compares all fields exactly, alpha included, so the smallest change in one colour makes two
    // sets unequal.
    bool operator==(const ProgramColors&) const = default;
};

// Packed as 0xRRGGBB without alpha; from_rgb_hex makes them opaque.
inline constexpr std::uint32_t kAccentDark = 0x5AC1FE;
inline constexpr std::uint32_t kAccentLight = 0xFE4E4E;
inline constexpr std::uint32_t kSearchHit = 0xFFE066;
inline constexpr std::uint32_t kSearchHitCurrent = 0xFF9D3C;
inline constexpr std::uint32_t kPreviewBackdrop = 0xF5F5F5;

ProgramColors derive_program_colors(const ThemeState& state);

}  // namespace theme
