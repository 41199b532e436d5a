/*
 * Maps the theme's resolved colours onto the set the program draws with. Most fields copy one
 * theme key and several fields may share a key, while the search hits and the preview backdrop are
 * the same under every theme. The result is a snapshot: after the state is resolved again or gets
 * a contrast fix, it has to be derived anew.
 */
#include "core/theme/program_colors.h"

namespace theme {

ProgramColors derive_program_colors(const ThemeState& s) {
    using K = ColorKey;
    const auto c = [&](K key) { return s.color(key); };
    const bool dark = s.mode == ThemeMode::Dark;
    // The theme itself is asked, not the resolved colours: resolve gives Link a fallback even when
    // the theme has none, so c(K::Link) alone could not tell the two apart. A theme without a link
    // colour gets the accent for its mode.
    const Hsla accent = s.current().has(K::Link) ? c(K::Link) : from_rgb_hex(dark ? kAccentDark : kAccentLight);
    // Designated initialisers must follow the order in which the struct declares its fields.
    return ProgramColors{
        .background = c(K::Background),
        .drag_border = c(K::DragBorder),
        .muted_text = c(K::MutedForeground),
        .bar_background = c(K::TitleBarBackground),
        .border = c(K::Border),
        .button_hover = c(K::ButtonHoverBackground),
        .button_active = c(K::ButtonActiveBackground),
        .accent = accent,
        .input_border = c(K::InputBorder),
        .danger = c(K::DangerBackground),
        .foreground = c(K::Foreground),
        .toolbar_text = c(K::Foreground),
        .status_bar_background = c(K::StatusBarBackground),
        .bar_muted_text = c(K::MutedForeground),
        .scrollbar_thumb = c(K::ScrollbarThumbBackground),
        .popover_background = c(K::PopoverBackground),
        .popover_text = c(K::PopoverForeground),
        .panel_background = c(K::SidebarBackground),
        .panel_text = c(K::SidebarForeground),
        .panel_muted_text = c(K::MutedForeground),
        .list_hover = c(K::ListHoverBackground),
        .list_active = c(K::ListActiveBackground),
        .panel_tab_bar = c(K::TabBarBackground),
        .title_bar_border = c(K::WindowBorder),
        .title_bar_caption = c(K::TitleBarBackground),
        .title_bar_text = c(K::Foreground),
        .selection = c(K::SelectionBackground),
        .thumbnail_border = c(K::Border),
        .primary = c(K::PrimaryBackground),
        .preview_backdrop = from_rgb_hex(kPreviewBackdrop),
        .editor_border = c(K::Border),
        .popup_text = c(K::Foreground),
        .search_hit = from_rgb_hex(kSearchHit),
        .search_hit_current = from_rgb_hex(kSearchHitCurrent),
    };
}

}  // namespace theme
