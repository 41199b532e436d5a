/*
 * Turns the text the engine returns into UTF-8 and trims it. Bytes are first paired into UTF-16
 * units, then converted either strictly, where an unpaired surrogate gives no result, or lossily.
 * Both ways stop at the first NUL unit.
 */
#include "core/engine/text_util.h"

#include "platform/unicode.h"

namespace engine {

namespace {

// The low byte comes first, so 0x41 0x00 gives U+0041. An odd trailing byte is ignored, and the
// NUL that ends the text is not included.
std::u16string units_of(const std::vector<unsigned char>& bytes) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (unit == 0) break;
        units.push_back(unit);
    }
    return units;
}

}  // namespace

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// `decode_utf8` moves `pos` past each character, so `end` lands just after the last one that is
// not blank and inner white space stays. Blank or empty text gives an empty string.
std::string trim_unicode(std::string_view utf8) {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool seen = false;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const std::size_t start = pos;
        const char32_t c = unicode::decode_utf8(utf8, pos);
        if (!is_unicode_space(c)) {
            if (!seen) begin = start;
            seen = true;
            end = pos;
        }
    }
    if (!seen) return {};
    return std::string(utf8.substr(begin, end - begin));
}

std::optional<std::string> utf16le_to_utf8(const std::vector<unsigned char>& bytes) {
    return utf16_units_to_utf8(units_of(bytes));
}

std::optional<std::string> utf16_units_to_utf8(std::u16string_view units) {
    if (const auto nul = units.find(u'\0'); nul != std::u16string_view::npos) units = units.substr(0, nul);
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (unicode::is_high_surrogate(u)) {
            if (i + 1 >= units.size() || !unicode::join_surrogates(u, units[i + 1])) return std::nullopt;
            // Steps over the low half of a checked pair, which the next pass would otherwise
            // reject as unpaired.
            ++i;
        } else if (unicode::is_low_surrogate(u)) {
            return std::nullopt;
        }
    }
    return unicode::utf16_to_utf8(units);
}

std::string utf16le_to_utf8_lossy(const std::vector<unsigned char>& bytes) {
    return unicode::utf16_to_utf8(units_of(bytes));
}

}  // namespace engine
