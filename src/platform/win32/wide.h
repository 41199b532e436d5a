#pragma once
// UTF-8 <-> wchar_t for the W calls (wchar_t is UTF-16 on Windows).

#include <string>
#include <string_view>

#include "platform/unicode.h"

namespace platform::win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t is UTF-16 on Windows");

// Each invalid byte sequence becomes U+FFFD.
inline std::wstring widen(std::string_view utf8) {
    const std::u16string u16 = unicode::utf8_to_utf16(utf8);
    return std::wstring(u16.begin(), u16.end());
}

// Each unpaired surrogate becomes U+FFFD.
inline std::string narrow(std::wstring_view wide) {
    return unicode::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

// Whether every surrogate is paired.
inline bool is_valid_utf16(std::wstring_view wide) {
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const wchar_t c = wide[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= wide.size() || wide[i + 1] < 0xDC00 || wide[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

}  // namespace platform::win32
