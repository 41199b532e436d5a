/*
 * Turns a message, its button labels and the bounds of a window and its display into the size and
 * place of a box, plus the arithmetic that scrolls a message too tall for it. Widths are settled
 * first, because the line count depends on them, then the height, then the position. The scrolling
 * functions keep no state: the caller holds the offset and passes it in with the viewport and
 * content heights. Logical units become device pixels only in the last two functions.
 */
#include "core/message_box/box_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/unicode.h"

namespace message_box {

namespace {

bool ascii_space(char32_t c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Minimum and maximum that ignore an operand that is not a number.
float fmin(float a, float b) { return std::fmin(a, b); }
float fmax(float a, float b) { return std::fmax(a, b); }

}  // namespace

// An empty message gives one empty line and "a\n" gives "a" and "", so the result has at least one
// element.
std::vector<std::string> split_lines(std::string_view message) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const auto lf = message.find('\n', start);
        if (lf == std::string_view::npos) {
            out.emplace_back(message.substr(start));
            return out;
        }
        out.emplace_back(message.substr(start, lf - start));
        start = lf + 1;
    }
}

// Cuts the text into pieces that may not be split, then fills lines greedily with their measured
// widths. An empty text, or a width that is zero, negative or not a number, counts as one line.
std::uint64_t count_wrapped_lines(std::string_view text, const MeasureText& measure, float w) {
    if (text.empty() || !(w > 0)) return 1;
    std::vector<std::string_view> pieces;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        std::size_t next = pos;
        const char32_t c = unicode::decode_utf8(text, next);
        if (c < 0x80 && !ascii_space(c)) {
            // A word of ASCII characters with the white space after it.
            while (pos < text.size()) {
                const auto b = static_cast<unsigned char>(text[pos]);
                if (b >= 0x80 || ascii_space(b)) break;
                ++pos;
            }
            while (pos < text.size() && ascii_space(static_cast<unsigned char>(text[pos]))) ++pos;
        } else {
            // Anything else, such as a CJK character or leading white space, is a piece of its
            // own, so a line can break on either side of it.
            pos = next;
        }
        pieces.push_back(text.substr(start, pos - start));
    }
    std::uint64_t lines = 1;
    float x = 0;
    for (const auto piece : pieces) {
        const float p = measure(piece);
        // The first piece of a line never wraps, however wide. With w = 100, pieces of 60 and 50
        // give two lines and leave x at 50.
        const bool wrapped = x > 0 && x + p > w;
        if (wrapped) ++lines;
        // A piece wider than a line is broken inside: 250 at w = 100 adds two lines and leaves 50
        // on the last.
        if (p > w) {
            const double extra = std::ceil(static_cast<double>(p) / w) - 1;
            const double room = static_cast<double>(std::numeric_limits<std::uint64_t>::max() - lines);
            lines += extra >= room ? static_cast<std::uint64_t>(room) : static_cast<std::uint64_t>(std::max(extra, 0.0));
            x = std::fmod(p, w);
        } else {
            x = wrapped ? p : x + p;
        }
    }
    return lines;
}

BoxLayout compute_layout(const BoxLayoutInput& in) {
    BoxLayout out;
    const auto& buttons = in.resolved.buttons;
    const float n = static_cast<float>(buttons.size());

    float e = 0;
    // Measured over all seven standard labels, not just those shown, so boxes with different
    // button sets share one minimum button width.
    for (const auto b : kAllButtons) e = fmax(e, in.measure_button(in.standard_labels.of(b)) + 50);

    const RectF display = in.display.value_or(in.window);
    const float a = fmax(display.width - 100, 1);
    // The widest button that still lets n of them fit, with gaps of 8 and 32 for the margins: a =
    // 900 and three buttons give 284.
    const float m = fmax((a - 32 - 8 * (n - 1)) / n, 1);

    // Starting from e means the cap m holds back only longer labels; the width never drops below
    // e.
    float bw = e;
    for (const auto b : buttons) {
        const float w = in.measure_button(in.resolved.labels.of(b)) + 50;
        bw = fmax(bw, fmin(fmax(w, e), m));
    }
    out.button_width = bw;
    const float row = n * bw + 8 * (n - 1) + 32;

    const auto lines = split_lines(in.message);
    const float chrome = in.has_icon ? 96 : 56;
    float widest = 0;
    for (const auto& line : lines)
        if (!line.empty()) widest = fmax(widest, in.measure_text(line));
    const float column = fmin(std::ceil(widest) + 4, fmax(0.6f * display.width - chrome, 100));
    out.width = fmin(fmax(chrome + column, row), a);

    std::uint64_t count = 0;
    // Wraps at the final width, which a wide button row may have stretched beyond what the text
    // asked for.
    for (const auto& line : lines) count += count_wrapped_lines(line, in.measure_text, out.width - chrome);
    const float lh = in.line_height;
    out.content_height = static_cast<float>(count) * lh;

    const float hmax = fmax(fmin(0.6f * display.height, fmax(display.height - 100, 1)) - kChromeHeight, lh);
    // A scrolling viewport holds whole lines: hmax = 486 with lines of 16 gives 480.
    out.viewport_height = out.content_height <= hmax ? out.content_height : fmax(std::floor(hmax / lh) * lh, lh);
    out.body_height = fmax(out.viewport_height, in.has_icon ? 40 : 0);
    out.height = out.body_height + kChromeHeight;

    const float x0 = in.window.x + in.window.width / 2 - out.width / 2;
    const float y0 = in.window.y + in.window.height / 2 - out.height / 2;
    // Centred on the window, then pushed inside the display. The left and top edges are applied
    // last, so they win when the box is larger than the display.
    out.x = fmax(fmin(x0, display.x + display.width - out.width), display.x);
    out.y = fmax(fmin(y0, display.y + display.height - out.height), display.y);
    return out;
}

// For v = 100, c = 400, o = 150 the length is 25, the travel 75 and the top 37.5. The lower bounds
// of 1 keep the divisors here and in drag_offset above zero.
ScrollThumb scroll_thumb(float v, float c, float o) {
    ScrollThumb s;
    s.length = fmax(fmin(v / c, 1) * v, 20);
    s.travel = fmax(v - s.length, 1);
    s.top = fmin(o / fmax(c - v, 1) * s.travel, s.travel);
    return s;
}

// Only the sign of the delta counts, not its size. The result stays within 0 and c - v.
float wheel_offset(float o, float v, float c, float delta_y, float lh) {
    if (!(c > v)) return o;
    const float s = delta_y >= 0 ? 1.0f : -1.0f;
    return fmin(fmax(c - v, 0), fmax(0, o - s * lh));
}

// Works from where the drag began, not from the previous event, so a pointer that overshoots the
// end and returns finds its old offset again. With v = 100 and c = 400, 10 pixels of pointer move
// the content by 40.
float drag_offset(float start_y, float start_offset, float pointer_y, float v, float c) {
    if (!(c > v)) return start_offset;
    const auto thumb = scroll_thumb(v, c, 0);
    const float offset = (pointer_y - start_y) * (fmax(c - v, 1) / thumb.travel) + start_offset;
    return fmin(fmax(c - v, 0), fmax(0, offset));
}

std::int32_t to_device(float logical, float scale) {
    const double v = std::round(static_cast<double>(logical) * static_cast<double>(scale));
    // Must come before the cast, as a NaN passes both range checks and converting it is undefined.
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0) return std::numeric_limits<std::int32_t>::max();
    if (v < -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// Width and height are rounded on their own, so the device size does not change with the position.
platform::IntRect to_device_rect(const RectF& r, float scale) {
    return {to_device(r.x, scale), to_device(r.y, scale), to_device(r.width, scale), to_device(r.height, scale)};
}

}  // namespace message_box
