// The theme file reader, and the state that resolves a theme it gave.
#include <cstdint>
#include <string_view>

#include "core/theme/theme.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto themes = theme::parse_theme_file(text);
    if (!themes) return 0;
    for (const auto& config : *themes) {
        theme::ThemeState state;
        state.light = config;
        state.dark = config;
        state.resolve();
        state.mode = theme::ThemeMode::Dark;
        state.resolve();
        if (auto fix = theme::theme_contrast_fix(state)) theme::apply_contrast_fix(state, *fix);
    }
    return 0;
}
