/*
 * Decides whether a link may be opened and turns a link into text for display, keeping no state
 * between calls. is_openable_uri splits at the first colon, picks the rules by scheme, and for
 * http and https hands the host part to valid_authority and what follows it to valid_rest.
 * displayed_uri refuses nothing: it escapes what a reader could not see and copies the rest. Both
 * paths use next_code_point and invisible, so a character refused as invisible is also one that is
 * escaped on display.
 */
#include "core/viewer/uri_check.h"

#include <cstdint>
#include <cstdio>
#include <optional>

namespace viewer {

namespace {

// One code point of UTF-8 at `pos`, advancing it; none for an ill-formed,
// overlong or surrogate sequence (then `pos` moves by one byte).
std::optional<char32_t> next_code_point(std::string_view s, std::size_t& pos) {
    // The caller must keep pos below s.size(); the loops that call this test it first.
    const auto b0 = static_cast<unsigned char>(s[pos]);
    std::size_t len = 0;
    char32_t c = 0;
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    // 0xC0 and 0xC1 could only begin overlong two-byte forms, so starting at 0xC2 leaves the
    // overlong test below with just the three- and four-byte cases.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        c = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        c = b0 & 0x07;
    } else {
        ++pos;
        return std::nullopt;
    }
    if (pos + len > s.size()) {
        ++pos;
        return std::nullopt;
    }
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return std::nullopt;
        }
        // Six bits are added per continuation byte: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        c = (c << 6) | (b & 0x3F);
    }
    // E0 80 AF, for example, decodes to 0x2F, a slash, and is refused because it lies below 0x800.
    const bool overlong = (len == 3 && c < 0x800) || (len == 4 && c < 0x10000);
    if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++pos;
        return std::nullopt;
    }
    pos += len;
    return c;
}

// Characters that do not show as themselves: controls, blanks other than the
// space, bidirectional marks, overrides and isolates, zero-width and other
// formatting characters, separators, noncharacters.
bool invisible(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD) return true;
    if (c == 0x061C || c == 0x180E || c == 0x1680) return true;
    if (c >= 0x2000 && c <= 0x200F) return true;
    if (c >= 0x2028 && c <= 0x202F) return true;
    if (c >= 0x205F && c <= 0x206F) return true;
    if (c == 0x3000 || c == 0xFEFF || (c >= 0xFFF0 && c <= 0xFFFB)) return true;
    // The mask matches the last two code points of a plane, such as 0x1FFFE and 0x1FFFF.
    if ((c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE) return true;
    if (c >= 0xE0000 && c <= 0xE0FFF) return true;  // tags and variation selectors
    return false;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Unreserved, sub-delims, ':' and '@' (RFC 3986 pchar), '/' and '?'.
bool is_uri_char(char c) {
    if (is_alpha(c) || is_digit(c)) return true;
    switch (c) {
        case '-': case '.': case '_': case '~':
        case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
        case ':': case '@': case '/': case '?':
            return true;
        default: return false;
    }
}

// Path, query and fragment: URI characters, valid percent escapes, at most one
// '#', and visible non-ASCII characters.
bool valid_rest(std::string_view s) {
    bool fragment = false;
    // The header has no increment because a step may cover one byte, a three-byte escape or a
    // whole UTF-8 sequence.
    for (std::size_t i = 0; i < s.size();) {
        const char ch = s[i];
        if (static_cast<unsigned char>(ch) >= 0x80) {
            const auto c = next_code_point(s, i);
            if (!c || invisible(*c)) return false;
            continue;
        }
        if (ch == '%') {
            // The length test comes first, so a cut-off "%4" at the end is refused before s[i + 2]
            // is read.
            if (i + 2 >= s.size() || !is_hex(s[i + 1]) || !is_hex(s[i + 2])) return false;
            i += 3;
            continue;
        }
        if (ch == '#') {
            if (fragment) return false;
            fragment = true;
        } else if (!is_uri_char(ch)) {
            return false;
        }
        ++i;
    }
    return true;
}

bool valid_port(std::string_view port) {
    // Five digits keep v at 99999 or less, so it cannot overflow; 70000 passes here and fails the
    // final comparison. An empty port, as in "host:", is refused.
    if (port.empty() || port.size() > 5) return false;
    std::uint32_t v = 0;
    for (const char c : port) {
        if (!is_digit(c)) return false;
        v = v * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return v <= 65535;
}

// A host name of ASCII letters, digits and hyphens in dot-separated labels,
// or an IPv6 literal in brackets; no user part before it.
bool valid_authority(std::string_view a) {
    if (a.empty()) return false;
    std::string_view host = a;
    std::string_view port;
    if (a.front() == '[') {
        const auto close = a.find(']');
        if (close == std::string_view::npos || close == 1) return false;
        for (const char c : a.substr(1, close - 1))
            if (!is_hex(c) && c != ':' && c != '.') return false;
        // For "[::1]:8080", close is 4, the checked part is "::1" and this is ":8080".
        const std::string_view after = a.substr(close + 1);
        if (after.empty()) return true;
        return after.front() == ':' && valid_port(after.substr(1));
    }
    // A user part needs no test of its own: "user:pw@host" fails as a port, and "user@host" fails
    // on the '@' in the label loop.
    if (const auto colon = a.find(':'); colon != std::string_view::npos) {
        host = a.substr(0, colon);
        port = a.substr(colon + 1);
        if (!valid_port(port)) return false;
    }
    // A single trailing dot names the same host.
    if (host.size() > 1 && host.back() == '.') host.remove_suffix(1);
    if (host.empty() || host.size() > 253) return false;
    while (true) {
        const auto dot = host.find('.');
        // Without a further dot this takes the whole remainder. Two dots in a row yield an empty
        // label, which is refused.
        const std::string_view label = host.substr(0, dot);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (const char c : label)
            if (!is_alpha(c) && !is_digit(c) && c != '-') return false;
        if (dot == std::string_view::npos) return true;
        host.remove_prefix(dot + 1);
    }
}

// The second argument must already be in lower case, since only the first one is folded.
bool scheme_is(std::string_view scheme, std::string_view lower) {
    if (scheme.size() != lower.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        char c = scheme[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

}  // namespace

bool is_openable_uri(std::string_view uri) {
    const auto colon = uri.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    const std::string_view scheme = uri.substr(0, colon);
    const std::string_view rest = uri.substr(colon + 1);
    if (scheme_is(scheme, "mailto")) return !rest.empty() && rest.front() != '/' && valid_rest(rest);
    if (!scheme_is(scheme, "http") && !scheme_is(scheme, "https")) return false;
    if (!rest.starts_with("//")) return false;
    const std::string_view after = rest.substr(2);
    const auto end = after.find_first_of("/?#");
    const std::string_view authority = after.substr(0, end);
    // Browsers read a backslash as a slash: it would end the host early.
    if (authority.find('\\') != std::string_view::npos || !valid_authority(authority)) return false;
    // The delimiter stays in the text handed on, so that valid_rest counts a leading '#' as the
    // fragment mark.
    return end == std::string_view::npos || valid_rest(after.substr(end));
}

std::string displayed_uri(std::string_view uri) {
    std::string out;
    out.reserve(uri.size());
    char buf[16];
    for (std::size_t i = 0; i < uri.size();) {
        const std::size_t start = i;
        const auto c = next_code_point(uri, i);
        if (!c) {
            std::snprintf(buf, sizeof buf, "\\x{%02X}", static_cast<unsigned>(static_cast<unsigned char>(uri[start])));
            out += buf;
        } else if (invisible(*c) || *c == '\\') {
            std::snprintf(buf, sizeof buf, "\\u{%04X}", static_cast<unsigned>(*c));
            out += buf;
        } else {
            out.append(uri.substr(start, i - start));
        }
    }
    return out;
}

}  // namespace viewer
