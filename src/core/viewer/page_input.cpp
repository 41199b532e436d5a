/*
 * Turns typed page and zoom text into a page index or a scale, and scales back into text. Both
 * parsers trim Unicode white space first and return nothing for text they can't read in full, so a
 * partly numeric entry is rejected. Pages are 0-based inside and 1-based in the field, while zoom
 * is a percentage of kActualScale.
 */
#include "core/viewer/page_input.h"

#include <charconv>
#include <cmath>

#include "core/viewer/geometry.h"

namespace viewer {

namespace {

bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Length of the white-space character that starts at `at`, or 0.
std::size_t space_at_front(std::string_view t) {
    if (t.empty()) return 0;
    const auto b0 = static_cast<unsigned char>(t[0]);
    if (b0 < 0x80) return is_space(b0) ? 1 : 0;
    // The lead byte gives the sequence length. A continuation byte gives 0 and so is never taken
    // for a space.
    std::size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
    if (len == 0 || t.size() < len) return 0;
    // The mask keeps the lead byte's payload bits: E3 80 80 starts with 3 and ends as U+3000.
    char32_t c = b0 & (0x7F >> len);
    for (std::size_t i = 1; i < len; ++i) c = (c << 6) | (static_cast<unsigned char>(t[i]) & 0x3F);
    return is_space(c) ? len : 0;
}

std::size_t space_at_back(std::string_view t) {
    std::size_t start = t.size();
    // Steps back over continuation bytes, four bytes at most, to find where the last character
    // starts.
    for (std::size_t back = 1; back <= 4 && back <= t.size(); ++back) {
        start = t.size() - back;
        if ((static_cast<unsigned char>(t[start]) & 0xC0) != 0x80) break;
    }
    if (start == t.size()) return 0;
    const std::size_t len = space_at_front(t.substr(start));
    // The space must end exactly at the end of the text; with a stray byte behind it, nothing is
    // cut.
    return len == t.size() - start ? len : 0;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

}  // namespace

std::string_view trim_space(std::string_view text) {
    while (std::size_t n = space_at_front(text)) text.remove_prefix(n);
    while (std::size_t n = space_at_back(text)) text.remove_suffix(n);
    return text;
}

std::optional<std::uint64_t> parse_page_field(std::string_view text, std::span<const std::string> labels,
                                              std::uint64_t page_count) {
    text = trim_space(text);
    // Labels come before numbers: with labels "i", "ii", "1", typing "1" gives index 2. Empty
    // labels are skipped, so an empty field can't match one.
    for (std::size_t i = 0; i < labels.size() && i < page_count; ++i) {
        if (!labels[i].empty() && equal_ignoring_ascii_case(labels[i], text)) return i;
    }
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // A number too large for 64 bits sets ec and is rejected here rather than wrapped.
    if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    // Rejecting 0 also keeps n - 1 from wrapping round.
    if (n < 1 || n > page_count) return std::nullopt;
    return n - 1;
}

std::string page_label_or_number(std::span<const std::string> labels, std::uint64_t page) {
    if (page < labels.size() && !labels[page].empty()) return labels[page];
    return std::to_string(page + 1);
}

std::optional<float> parse_zoom_text(std::string_view text) {
    text = trim_space(text);
    while (!text.empty() && text.back() == '%') text.remove_suffix(1);
    // The second trim removes a space that stood before the sign, as in "150 %".
    text = trim_space(text);
    // from_chars accepts no leading plus, so one is taken off by hand.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // "+-5" and "++5" are no numbers.
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    float x = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), x);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    // from_chars reads "inf" and "nan" as valid floats, hence the isfinite test.
    if (!std::isfinite(x) || x < 7.4999995f || x > 4800.0f) return std::nullopt;
    // 100 gives kActualScale itself, the inverse of zoom_percent.
    return x / 100 * kActualScale;
}

std::int32_t zoom_percent(float scale) { return to_i32(std::round(scale / kActualScale * 100)); }

std::string percent_text(std::int32_t percent) { return std::to_string(percent) + "%"; }

const char* ZoomLabel::key() const {
    switch (kind) {
        case Kind::FitWidth: return "toolbar.zoom_fit_width";
        case Kind::FitPage: return "toolbar.zoom_fit_page";
        case Kind::ActualSize: return "toolbar.zoom_actual";
        case Kind::Percent: break;
    }
    return "";
}

ZoomLabel zoom_label(ViewZoomMode mode, float zoom_factor, float last_scale) {
    switch (mode) {
        case ViewZoomMode::FitWidth: return {ZoomLabel::Kind::FitWidth, 0};
        case ViewZoomMode::FitPage: return {ZoomLabel::Kind::FitPage, 0};
        case ViewZoomMode::Custom: break;
    }
    // The tolerance lets a factor that picked up rounding error still count as actual size.
    // Otherwise the percentage comes from last_scale, not from the factor.
    if (std::fabs(zoom_factor - kActualScale) < 0.001f) return {ZoomLabel::Kind::ActualSize, 0};
    return {ZoomLabel::Kind::Percent, zoom_percent(last_scale)};
}

}  // namespace viewer
