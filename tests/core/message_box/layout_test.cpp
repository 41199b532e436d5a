#include <gtest/gtest.h>

#include <cmath>

#include "core/message_box/box_layout.h"

using namespace message_box;

namespace {

// Every byte is 10 px wide, so widths are easy to follow.
float ten_per_byte(std::string_view s) { return static_cast<float>(s.size()) * 10; }

BoxLayoutInput input(MessageBoxButtons set, std::string message, bool icon = false) {
    BoxLayoutInput in;
    in.measure_button = [](std::string_view s) { return static_cast<float>(s.size()) * 5; };
    in.measure_text = ten_per_byte;
    in.standard_labels = builtin_labels();
    MessageBoxOptions o;
    o.buttons = set;
    in.resolved = resolve(o, in.standard_labels);
    in.message = std::move(message);
    in.has_icon = icon;
    in.line_height = 16;
    in.display = RectF{0, 0, 1920, 1080};
    in.window = RectF{100, 100, 1000, 700};
    return in;
}

}  // namespace

TEST(MessageBoxWrap, CountsLines) {
    EXPECT_EQ(count_wrapped_lines("", ten_per_byte, 100), 1u);
    EXPECT_EQ(count_wrapped_lines("abc", ten_per_byte, 0), 1u);
    EXPECT_EQ(count_wrapped_lines("abc", ten_per_byte, -5), 1u);
    EXPECT_EQ(count_wrapped_lines("abcdefghij", ten_per_byte, 100), 1u);
    // One word wider than three widths but narrower than four.
    EXPECT_EQ(count_wrapped_lines(std::string(35, 'x'), ten_per_byte, 100), 4u);
    // "aaaa " is 50 wide with its space; two fit on a line of 100.
    EXPECT_EQ(count_wrapped_lines("aaaa aaaa aaaa", ten_per_byte, 100), 2u);
    EXPECT_EQ(count_wrapped_lines("aaaa  aaaaa", ten_per_byte, 100), 2u);  // spaces stay with the word
    // Leading white space is a piece of its own.
    EXPECT_EQ(count_wrapped_lines(" aaaaaaaaa", ten_per_byte, 100), 1u);
    EXPECT_EQ(count_wrapped_lines("  aaaaaaaaa", ten_per_byte, 100), 2u);
    // A long word leaves its remainder on the last line: 36 with the space leaves 60.
    EXPECT_EQ(count_wrapped_lines(std::string(35, 'x') + " yyyy", ten_per_byte, 100), 4u);
    EXPECT_EQ(count_wrapped_lines(std::string(35, 'x') + " yyyyy", ten_per_byte, 100), 5u);
}

TEST(MessageBoxWrap, JapaneseBreaksAfterAnyCharacter) {
    const auto per_char = [](std::string_view s) {
        std::size_t chars = 0;
        for (unsigned char c : s) chars += (c & 0xC0) != 0x80;
        return static_cast<float>(chars) * 16;
    };
    // Twelve characters of 16 px at 100 px: six per line.
    EXPECT_EQ(count_wrapped_lines("あいうえおかきくけこさし", per_char, 100), 2u);
    EXPECT_EQ(count_wrapped_lines("あいうえおかきくけこさしす", per_char, 100), 3u);
}

TEST(MessageBoxWrap, SplitKeepsEmptyPiecesAndCarriageReturns) {
    EXPECT_EQ(split_lines(""), (std::vector<std::string>{""}));
    EXPECT_EQ(split_lines("a\n\nb"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(split_lines("a\r\nb\n"), (std::vector<std::string>{"a\r", "b", ""}));
}

TEST(MessageBoxLayout, ButtonWidthStartsFromTheWidestStandardText) {
    // "Cancel" and "Ignore" are the widest standard texts: 6 x 5 + 50 = 80.
    auto in = input(MessageBoxButtons::Ok, "hi");
    EXPECT_FLOAT_EQ(compute_layout(in).button_width, 80);
    // An override wider than that widens all buttons of the box...
    in.resolved.labels.ok = std::string(20, 'w');
    EXPECT_FLOAT_EQ(compute_layout(in).button_width, 150);
    // ...but at most to the limit M.
    in.resolved.labels.ok = std::string(1000, 'w');
    in.display = RectF{0, 0, 400, 300};
    // A = 300, M = (300 - 32) / 1 = 268.
    EXPECT_FLOAT_EQ(compute_layout(in).button_width, 268);
}

TEST(MessageBoxLayout, SizeOfAShortMessage) {
    const auto l = compute_layout(input(MessageBoxButtons::YesNoCancel, "hello"));
    // R = 3 x 80 + 16 + 32 = 288 beats C + T = 56 + 54.
    EXPECT_FLOAT_EQ(l.width, 288);
    EXPECT_FLOAT_EQ(l.content_height, 16);
    EXPECT_FLOAT_EQ(l.viewport_height, 16);
    EXPECT_FLOAT_EQ(l.height, 16 + 114);
    EXPECT_FLOAT_EQ(l.x, 100 + 500 - 144);
    EXPECT_FLOAT_EQ(l.y, 100 + 350 - 65);
}

TEST(MessageBoxLayout, EmptyMessageAndIcon) {
    auto in = input(MessageBoxButtons::Ok, "", true);
    const auto l = compute_layout(in);
    // Width max(C + 4, R) = max(100, 112); one empty line; the icon keeps the body 40 high.
    EXPECT_FLOAT_EQ(l.width, 112);
    EXPECT_FLOAT_EQ(l.content_height, 16);
    EXPECT_FLOAT_EQ(l.body_height, 40);
    EXPECT_FLOAT_EQ(l.height, 154);
}

TEST(MessageBoxLayout, LongLinesWrapAtTheColumn) {
    // 200 bytes: widest 2000, column limited to 0.6 x 1920 - 56 = 1096.
    auto in = input(MessageBoxButtons::Ok, std::string(200, 'x'));
    const auto l = compute_layout(in);
    EXPECT_FLOAT_EQ(l.width, 56 + 1096);
    EXPECT_FLOAT_EQ(l.content_height, 2 * 16);
    EXPECT_LE(l.width, 1920 - 100);
}

TEST(MessageBoxLayout, TallMessageScrollsInWholeLines) {
    std::string msg;
    for (int i = 0; i < 200; ++i) msg += "line\n";
    msg.pop_back();
    const auto l = compute_layout(input(MessageBoxButtons::Ok, msg));
    EXPECT_FLOAT_EQ(l.content_height, 200 * 16);
    // Hmax = min(648, 980) - 114 = 534, so 33 whole lines.
    EXPECT_FLOAT_EQ(l.viewport_height, 33 * 16);
    EXPECT_FLOAT_EQ(l.height, 33 * 16 + 114);
    // A final line feed adds one empty line.
    EXPECT_FLOAT_EQ(compute_layout(input(MessageBoxButtons::Ok, "a\n")).content_height, 32);
}

TEST(MessageBoxLayout, ClampedInsideTheDisplay) {
    auto in = input(MessageBoxButtons::Ok, "hello");
    in.window = RectF{1800, 1000, 400, 300};  // partly off the display
    auto l = compute_layout(in);
    EXPECT_FLOAT_EQ(l.x + l.width, 1920);
    EXPECT_FLOAT_EQ(l.y + l.height, 1080);
    in.display = RectF{-1920, 0, 1920, 1080};
    in.window = RectF{-3000, -500, 400, 300};
    l = compute_layout(in);
    EXPECT_FLOAT_EQ(l.x, -1920);
    EXPECT_FLOAT_EQ(l.y, 0);
    // No display known: the window's own bounds stand in.
    in.display.reset();
    in.window = RectF{0, 0, 500, 400};
    l = compute_layout(in);
    EXPECT_FLOAT_EQ(l.x, 250 - l.width / 2);
}

TEST(MessageBoxLayout, TinyDisplayLimitsStayPositive) {
    auto in = input(MessageBoxButtons::AbortRetryIgnore, "some text here");
    in.display = RectF{0, 0, 50, 50};
    in.window = RectF{0, 0, 50, 50};
    const auto l = compute_layout(in);
    EXPECT_FLOAT_EQ(l.width, 1);         // A = 1
    EXPECT_FLOAT_EQ(l.button_width, 80);  // E >= M = 1
    EXPECT_GE(l.viewport_height, 16);    // at least one line
}

TEST(MessageBoxScroll, ThumbWheelAndDrag) {
    auto t = scroll_thumb(100, 400, 150);
    EXPECT_FLOAT_EQ(t.length, 25);
    EXPECT_FLOAT_EQ(t.travel, 75);
    EXPECT_FLOAT_EQ(t.top, 37.5);
    EXPECT_FLOAT_EQ(scroll_thumb(100, 100000, 0).length, 20);
    EXPECT_FLOAT_EQ(scroll_thumb(100, 400, 1000).top, 75);

    EXPECT_FLOAT_EQ(wheel_offset(300, 100, 400, -120, 16), 300);  // at the end, towards the user
    EXPECT_FLOAT_EQ(wheel_offset(10, 100, 400, 120, 16), 0);
    EXPECT_FLOAT_EQ(wheel_offset(10, 100, 400, -1, 16), 26);
    EXPECT_FLOAT_EQ(wheel_offset(0, 100, 100, -120, 16), 0);  // nothing to scroll

    // Travel 75 covers 300 of offset: 4 per pixel.
    EXPECT_FLOAT_EQ(drag_offset(50, 0, 60, 100, 400), 40);
    EXPECT_FLOAT_EQ(drag_offset(50, 0, 500, 100, 400), 300);
    EXPECT_FLOAT_EQ(drag_offset(50, 100, 0, 100, 400), 0);
}

TEST(MessageBoxPlacement, DeviceRectangles) {
    EXPECT_EQ(to_device_rect({100.2f, 50.5f, 300, 200}, 1.5f), (platform::IntRect{150, 76, 450, 300}));
    EXPECT_EQ(to_device_rect({10.5f, -10.5f, 200, 100}, 1.0f), (platform::IntRect{11, -11, 200, 100}));
    EXPECT_EQ(to_device(-2500.f, 1.f), -2500);
    EXPECT_EQ(to_device(3e9f, 1.f), 2147483647);
    EXPECT_EQ(to_device(-3e9f, 1.f), -2147483647 - 1);
    EXPECT_EQ(to_device(std::nanf(""), 1.f), 0);
}
