#include "core/print/font_program.h"

namespace print {

FontCheck check_font_program(std::span<const std::uint8_t>, const FontUse&, const std::atomic<bool>&) {
    return {.refusal = "not built yet"};
}

std::string_view standard_glyph_name(std::string_view, std::uint8_t) { return {}; }

}  // namespace print
