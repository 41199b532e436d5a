/*
 * Checks UTF-8 and converts between it and UTF-16 one code point at a time, keeping no state.
 * Validation and decoding share one sequence checker, so they agree on what is malformed. The
 * converters do not fail: what they cannot convert becomes U+FFFD, so a caller that must not lose
 * bytes has to validate first.
 */
#include "platform/unicode.h"

namespace unicode {

namespace {
constexpr char32_t kReplacement = 0xFFFD;

// Length of the valid sequence starting at `pos`, or 0 when it is invalid.
std::size_t valid_sequence_length(std::string_view s, std::size_t pos, char32_t& cp) {
    // The caller must ensure that `pos` is inside `s`. When 0 is returned, `cp` may be unset or
    // half built.
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len;
    char32_t min;
    // C0 and C1 could only begin overlong forms, and lead bytes above F4 would pass U+10FFFF, so
    // they fall through to the invalid case.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (pos + len > s.size()) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // The minimum catches overlong forms: E0 80 80 has a valid shape but decodes to 0, below
    // 0x800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}
}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    std::size_t pos = 0;
    char32_t cp;
    while (pos < bytes.size()) {
        const auto len = valid_sequence_length(bytes, pos, cp);
        if (len == 0) return false;
        pos += len;
    }
    return true;
}

char32_t decode_utf8(std::string_view text, std::size_t& pos) {
    char32_t cp;
    const auto len = valid_sequence_length(text, pos, cp);
    if (len == 0) {
        // Skipping a single byte lets decoding resume at the next possible lead byte; a cut-off E2
        // 82 therefore gives two U+FFFD.
        ++pos;
        return kReplacement;
    }
    pos += len;
    return cp;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::optional<char32_t> join_surrogates(char32_t high, char32_t low) {
    if (!is_high_surrogate(high) || !is_low_surrogate(low)) return std::nullopt;
    // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

std::string utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (const auto joined = i + 1 < text.size() ? join_surrogates(c, text[i + 1]) : std::nullopt) {
            c = *joined;
            // The low half is used up here, or the next round would see it as unpaired.
            ++i;
        } else if (is_surrogate(c)) {
            c = kReplacement;
        }
        append_utf8(out, c);
    }
    return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t cp = decode_utf8(text, pos);
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            // The decoder never returns a surrogate, so one unit is enough.
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

}  // namespace unicode
