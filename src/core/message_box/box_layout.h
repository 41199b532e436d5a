#pragma once
// Sizing, wrapping, scrolling and placing a message box, with the text measure
// injected so that the arithmetic runs without a window.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/message_box/message_box_types.h"
#include "platform/window.h"

namespace message_box {

// Width of a text laid out as one line in a font fixed by the caller.
using MeasureText = std::function<float(std::string_view)>;

struct RectF {
    float x = 0, y = 0, width = 0, height = 0;
};

// The message split at every line feed, empty pieces kept.
std::vector<std::string> split_lines(std::string_view message);

// Estimated number of lines the text takes when wrapped at `width`.
std::uint64_t count_wrapped_lines(std::string_view text, const MeasureText& measure, float width);

struct BoxLayoutInput {
    MeasureText measure_button;  // the button font at 10 px
    MeasureText measure_text;    // the text font at the text size
    MessageBoxLabels standard_labels;
    ResolvedMessageBox resolved;
    std::string message;
    bool has_icon = false;
    float line_height = 16;
    std::optional<RectF> display;  // bounds of the calling window's display
    RectF window;                  // bounds of the calling window
};

struct BoxLayout {
    float button_width = 0;
    float width = 0;
    float height = 0;
    float viewport_height = 0;  // the message area
    float body_height = 0;
    float content_height = 0;   // the whole message
    float x = 0, y = 0;         // where the client area goes
};

inline constexpr float kChromeHeight = 114;

BoxLayout compute_layout(const BoxLayoutInput& in);

struct ScrollThumb {
    float length = 0;
    float travel = 0;
    float top = 0;
};

ScrollThumb scroll_thumb(float viewport, float content, float offset);
// One event moves one line; a positive delta scrolls towards the start.
float wheel_offset(float offset, float viewport, float content, float delta_y, float line_height);
float drag_offset(float start_y, float start_offset, float pointer_y, float viewport, float content);

// Logical to device pixels, rounded half away from zero and saturated.
std::int32_t to_device(float logical, float scale);
platform::IntRect to_device_rect(const RectF& r, float scale);

}  // namespace message_box
