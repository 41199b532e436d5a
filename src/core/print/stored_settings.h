#pragma once
// The text form of a printer's stored settings in the settings file: two
// lower-case hexadecimal digits per byte. Pure.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace print {

// Appends each byte as two lower-case hexadecimal digits.
void push_hex_bytes(std::span<const std::uint8_t> bytes, std::string& text);

// A pair of two hexadecimal digits, or '+' and one digit (that digit's
// value); none for any other pair.
std::optional<std::uint8_t> parse_hex_byte(char first, char second);

// The bytes of a text of even length; none at the first pair that is not a
// byte, and none for an odd length or a byte of 0x80 or above.
std::optional<std::vector<std::uint8_t>> decode_hex(std::string_view text);

}  // namespace print
