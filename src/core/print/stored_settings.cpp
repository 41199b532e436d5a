/*
 * Writes bytes as hexadecimal text and reads them back. Decoding checks the whole text first, then
 * hands it over pair by pair, and one bad pair discards everything read so far. The functions
 * share no state.
 */
#include "core/print/stored_settings.h"

namespace print {

namespace {

// Read by hand: a lenient integer parser would take signs, spaces and "0x".
std::optional<std::uint8_t> hex_digit(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

}  // namespace

void push_hex_bytes(std::span<const std::uint8_t> bytes, std::string& text) {
    static constexpr char kDigits[] = "0123456789abcdef";
    text.reserve(text.size() + bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        // High digit first, as parse_hex_byte expects: 175 becomes "af".
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 0x0f]);
    }
}

std::optional<std::uint8_t> parse_hex_byte(char first, char second) {
    const auto low = hex_digit(second);
    if (!low) return std::nullopt;
    // The second character has already passed as a digit, so "+a" gives 10 but "a+" and "++" give
    // none.
    if (first == '+') return *low;
    const auto high = hex_digit(first);
    if (!high) return std::nullopt;
    return static_cast<std::uint8_t>((*high << 4) | *low);
}

std::optional<std::vector<std::uint8_t>> decode_hex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    // The even length checked above keeps `i + 1` inside the text; an empty text gives an empty
    // vector, not none.
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const auto b = parse_hex_byte(text[i], text[i + 1]);
        if (!b) return std::nullopt;
        bytes.push_back(*b);
    }
    return bytes;
}

}  // namespace print
