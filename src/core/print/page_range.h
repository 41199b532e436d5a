#pragma once
// The print dialog's custom page range: "1-3, 5" and the like. Pure.

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

namespace print {

enum class RangeError : std::uint8_t {
    Empty = 0,       // nothing but white space
    Invalid = 1,     // an empty part, a stray character, or an end below its start
    OutOfRange = 2,  // a page of 0, above the count, or beyond 64 bits
};

// 0-based pages in the order first named, each once. Parts are separated by
// ',', U+3001 or U+FF0C; Unicode white space is trimmed around the text, each
// part and each side of a range. Text that is not UTF-8 is Invalid.
std::expected<std::vector<std::uint64_t>, RangeError> parse_page_range(std::string_view text,
                                                                       std::uint64_t page_count);

}  // namespace print
