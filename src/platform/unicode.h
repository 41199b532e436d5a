#pragma once
// UTF-8 and UTF-16 helpers shared by both sides of the platform layer and by core.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace unicode {

bool is_valid_utf8(std::string_view bytes);

constexpr bool is_high_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool is_low_surrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
constexpr bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The character a high and a low surrogate stand for; none unless the two
// are such a pair, in that order.
std::optional<char32_t> join_surrogates(char32_t high, char32_t low);

// UTF-16 to UTF-8; each unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

// UTF-8 to UTF-16; each invalid byte sequence becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

// Decodes one code point at `pos` and advances it; invalid bytes give U+FFFD
// and advance by one.
char32_t decode_utf8(std::string_view text, std::size_t& pos);

void append_utf8(std::string& out, char32_t cp);

}  // namespace unicode
