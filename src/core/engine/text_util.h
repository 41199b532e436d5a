#pragma once
// Text helpers for what the PDF engine hands back.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

bool is_unicode_space(char32_t c);

// Removes Unicode white space at both ends of UTF-8 text.
std::string trim_unicode(std::string_view utf8);

// UTF-16LE bytes to UTF-8, up to the first NUL unit; none when a surrogate
// is unpaired.
std::optional<std::string> utf16le_to_utf8(const std::vector<unsigned char>& bytes);

// The same from UTF-16 units.
std::optional<std::string> utf16_units_to_utf8(std::u16string_view units);

// The same, replacing unpaired surrogates with U+FFFD.
std::string utf16le_to_utf8_lossy(const std::vector<unsigned char>& bytes);

}  // namespace engine
