/*
 * Cleans UTF-8 titles for a single line, turns a depth into padding and picks the marked row. The
 * functions keep no state; one_line_title walks the bytes and asks control_length at each step
 * whether a control character starts there.
 */
#include "core/viewer/outline_rows.h"

#include <algorithm>

namespace viewer {

namespace {
// Length of a control character starting at `i`, 0 when there is none.
std::size_t control_length(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x20 || b == 0x7F) return 1;
    if (b == 0xC2 && i + 1 < s.size()) {
        // C2 80 to C2 9F are the C1 controls; C2 A0, the no-break space, passes through.
        const auto c = static_cast<unsigned char>(s[i + 1]);
        if (c >= 0x80 && c <= 0x9F) return 2;
    }
    if (b == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80) {
        const auto c = static_cast<unsigned char>(s[i + 2]);
        if (c == 0xA8 || c == 0xA9) return 3;
    }
    return 0;
}
}  // namespace

std::string one_line_title(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    bool in_run = false;
    for (std::size_t i = 0; i < utf8.size();) {
        if (const std::size_t n = control_length(utf8, i)) {
            // "A\r\nB" gives "A B", but a typed space is not part of a run, so "A \nB" keeps two.
            if (!in_run) out.push_back(' ');
            in_run = true;
            i += n;
            continue;
        }
        in_run = false;
        out.push_back(utf8[i++]);
    }
    const auto first = out.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    const auto last = out.find_last_not_of(' ');
    return out.substr(first, last - first + 1);
}

float outline_indent(std::uint64_t depth) {
    // Depth 10 counts as 8: 8 * 12 + 4 = 100.
    return static_cast<float>(std::min(depth, kOutlineMaxIndentDepth)) * kOutlineIndentStep + kOutlineIndentBase;
}

std::optional<std::size_t> current_outline_mark(std::optional<std::size_t> by_page, std::optional<std::size_t> chosen,
                                                std::optional<std::uint64_t> chosen_page, std::uint64_t current_page) {
    // An empty chosen_page compares unequal to a page, so by_page wins.
    if (chosen && chosen_page == current_page) return chosen;
    return by_page;
}

}  // namespace viewer
