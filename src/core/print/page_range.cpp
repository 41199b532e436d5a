/*
 * Turns typed page-range text into a list of page indexes, or returns the first error met. The
 * whole text is decoded from UTF-8 before it is split, so one bad byte rejects it all. The decoded
 * text is then trimmed and cut at separators, and each part is parsed, checked against the page
 * count and expanded before the next is looked at.
 */
#include "core/print/page_range.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace print {

namespace {

// One decoded character and its length in bytes; none when the bytes are
// not UTF-8 (overlong forms, surrogates and values past U+10FFFF included).
struct Decoded {
    char32_t c;
    std::size_t length;
};

// The lead byte gives the length, the first payload bits and the smallest value that length may
// encode; each continuation byte adds six bits. E3 80 81 starts at 3, becomes 0xC0, then 0x3001.
// The index must be below the size, since the first byte is read unchecked.
std::optional<Decoded> decode_at(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return Decoded{b0, 1};
    std::size_t length = 0;
    char32_t c = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        length = 2, c = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, c = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, c = b0 & 0x07, min = 0x10000;
    } else {
        return std::nullopt;
    }
    if (i + length > s.size()) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (b & 0x3F);
    }
    // The minimum rejects overlong forms: C0 80 decodes to 0, below 0x80.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    return Decoded{c, length};
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_separator(char32_t c) { return c == U',' || c == 0x3001 || c == 0xFF0C; }


std::u32string decode_all(std::string_view s, bool& ok) {
    std::u32string out;
    ok = true;
    for (std::size_t i = 0; i < s.size();) {
        const auto d = decode_at(s, i);
        if (!d) {
            ok = false;
            return {};
        }
        out.push_back(d->c);
        i += d->length;
    }
    return out;
}

std::u32string_view trim(std::u32string_view s) {
    while (!s.empty() && is_white_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_white_space(s.back())) s.remove_suffix(1);
    return s;
}

std::expected<std::uint64_t, RangeError> parse_number(std::u32string_view text) {
    if (text.empty()) return std::unexpected(RangeError::Invalid);
    // Checked before any arithmetic, so an overlong run of digits with a stray letter in it is
    // Invalid, not OutOfRange.
    for (char32_t c : text)
        if (c < U'0' || c > U'9') return std::unexpected(RangeError::Invalid);
    std::uint64_t value = 0;
    for (char32_t c : text) {
        const auto digit = static_cast<std::uint64_t>(c - U'0');
        // Tests the next value against the limit without computing it, as the unsigned result
        // would wrap silently.
        if (value > (UINT64_MAX - digit) / 10) return std::unexpected(RangeError::OutOfRange);
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

std::expected<std::vector<std::uint64_t>, RangeError> parse_page_range(std::string_view bytes,
                                                                       std::uint64_t page_count) {
    bool ok = false;
    // Held in a named local because the trimmed text and its parts are views into it.
    const std::u32string decoded = decode_all(bytes, ok);
    if (!ok) return std::unexpected(RangeError::Invalid);
    const std::u32string_view text = trim(decoded);
    if (text.empty()) return std::unexpected(RangeError::Empty);

    std::vector<std::uint64_t> pages;
    std::unordered_set<std::uint64_t> taken;
    std::size_t begin = 0;
    while (true) {
        std::size_t end = begin;
        while (end < text.size() && !is_separator(text[end])) ++end;
        const std::u32string_view part = text.substr(begin, end - begin);
        std::uint64_t first = 0;
        std::uint64_t last = 0;
        // Splits at the first dash; a second one falls into the right-hand side and fails there as
        // a non-digit, and a missing side fails as empty.
        if (const auto dash = part.find(U'-'); dash != std::u32string_view::npos) {
            const auto start = parse_number(trim(part.substr(0, dash)));
            if (!start) return std::unexpected(start.error());
            const auto stop = parse_number(trim(part.substr(dash + 1)));
            if (!stop) return std::unexpected(stop.error());
            if (*stop < *start) return std::unexpected(RangeError::Invalid);
            first = *start;
            last = *stop;
        } else {
            const auto page = parse_number(trim(part));
            if (!page) return std::unexpected(page.error());
            first = last = *page;
        }
        // Checked before expanding, so a huge range costs nothing.
        if (first == 0 || last > page_count) return std::unexpected(RangeError::OutOfRange);
        // Leaves by equality after the body: with last at UINT64_MAX, a test of p <= last would
        // never turn false.
        for (std::uint64_t p = first;; ++p) {
            // The set drops repeats while the vector keeps the order: "3,1-4" yields 2, 0, 1, 3.
            if (taken.insert(p).second) pages.push_back(p - 1);
            if (p == last) break;
        }
        // A trailing separator does not end the loop here: the next pass finds an empty part,
        // which is Invalid.
        if (end == text.size()) break;
        begin = end + 1;
    }
    return pages;
}

}  // namespace print
