// The character under a point, the selection's press/drag/release cycle,
// and the text a copy gives, including the copy that waits for text.

#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "core/viewer/text_selection.h"
#include "viewer_fixture.h"

namespace {

using namespace viewer;
using viewer_test::make_view;
using viewer_test::uniform_pages;

constexpr std::uint64_t kEnd = std::numeric_limits<std::uint64_t>::max();

CharBox box(char32_t c, float left, float bottom, float right, float top) {
    return {static_cast<std::uint32_t>(c), left, right, top, bottom};
}

// One line of 10-point-wide characters starting at x, with its baseline box.
std::vector<CharBox> line(std::u32string_view text, float x, float bottom, float height = 12) {
    std::vector<CharBox> out;
    for (const char32_t c : text) {
        out.push_back(box(c, x, bottom, x + 10, bottom + height));
        x += 10;
    }
    return out;
}

std::vector<CharBox> join(std::vector<CharBox> a, const std::vector<CharBox>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class FakeText : public TextSource {
public:
    std::map<std::uint64_t, std::vector<CharBox>> pages;
    bool complete = false;
    const std::vector<CharBox>* page_text(std::uint64_t page) const override {
        const auto it = pages.find(page);
        return it == pages.end() ? nullptr : &it->second;
    }
    bool whole_text_complete() const override { return complete; }
};

TEST(CharAt, PicksTheBoxUnderOrBesideThePoint) {
    const std::vector<CharBox> chars = {
        box('a', 10, 100, 20, 110),
        box('b', 30, 100, 40, 110),
        box('x', 45, 100, 45.005f, 110),  // too thin to be picked
        box('c', 10, 50, 20, 60),
    };
    struct Case {
        Point at;
        std::optional<std::size_t> want;
        const char* why;
    } cases[] = {
        {{15, 105}, 0, "inside"},
        {{20, 110}, 0, "on the corner: edges count"},
        {{26, 105}, 1, "beside, nearer to b"},
        {{25, 105}, 0, "halfway: the first wins"},
        {{45, 105}, 1, "on the thin box: the next real one"},
        {{500, 80}, 0, "halfway between the lines' centres: the first wins"},
        {{500, 70}, 3, "nearer to the lower line's centre"},
        {{300, 500}, 0, "above every line: the nearest centre"},
        {{-50, 10}, 3, "below every line"},
    };
    for (const auto& c : cases) EXPECT_EQ(char_at(chars, c.at), c.want) << c.why;
    EXPECT_EQ(char_at({}, {0, 0}), std::nullopt);
    const std::vector<CharBox> thin = {box('t', 0, 0, 0.01f, 10)};
    EXPECT_EQ(char_at(thin, {0, 5}), std::nullopt);
}

TEST(TextPositionAt, FindsThePageAndCharacterOnlyWhereTextArrived) {
    // Two 200 x 300 pages at 1 pixel a point; page 1 has no text yet.
    auto v = make_view(uniform_pages(2, 200, 300), {400, 400});
    const ViewLayout l = v.layout();
    FakeText text;
    text.pages[0] = line(U"abc", 10, 270);  // near the top of page 0
    const float left = page_left(l, 0, 0);
    const Point on_b{left + 25, l.page_tops[0] + 300 - 275};
    EXPECT_EQ(text_position_at(l, v.pages(), 0, on_b, {}, text), (TextPosition{0, 1}));
    const Point on_page_1{left + 25, l.page_tops[1] + 20};
    EXPECT_EQ(text_position_at(l, v.pages(), 0, on_page_1, {}, text), std::nullopt);
    text.pages[1] = line(U"z", 10, 270);
    EXPECT_EQ(text_position_at(l, v.pages(), 0, on_page_1, {}, text), (TextPosition{1, 0}));
}

TEST(CopyText, LineBreaksBetweenLinesAndPages) {
    const auto two_lines = join(line(U"ab", 10, 100), line(U"cd", 10, 80));
    // A raised superscript: its bottom lies above the previous character's centre.
    const auto superscript = join(line(U"x", 10, 100), {box('2', 20, 107, 25, 115)});
    // A subscript-like lowered box that still shares each other's centre stays on the line.
    const auto small = join(line(U"x", 10, 100), {box('y', 20, 99, 25, 108)});
    // Left column bottom, then right column top: no vertical overlap.
    const auto columns = join(line(U"L", 10, 100), line(U"R", 300, 700));
    // A line that starts far left on the same height (a wrapped table cell).
    const auto back_left = join(line(U"abc", 100, 100), line(U"d", 10, 100));
    // Control characters and thin boxes neither show nor break.
    auto controls = line(U"a\rb", 10, 100);
    controls.insert(controls.begin() + 1, box('\n', 0, 0, 0, 0));
    controls.push_back(box(0x85, 40, 100, 50, 112));
    const auto wide = line(U"日本\U0001F600", 10, 100);

    struct Case {
        const char* name;
        std::vector<CharBox> chars;
        std::string want;
    } cases[] = {
        {"same line", line(U"hello", 10, 100), "hello"},
        {"next line", two_lines, "ab\ncd"},
        {"superscript", superscript, "x\n2"},
        {"lowered but overlapping", small, "xy"},
        {"two columns", columns, "L\nR"},
        {"back to the left", back_left, "abc\nd"},
        {"control characters", controls, "ab"},
        {"beyond ASCII", wide, "日本\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        FakeText text;
        text.pages[0] = c.chars;
        EXPECT_EQ(copy_text({0, 0}, {0, kEnd}, text), c.want) << c.name;
    }
}

TEST(CopyText, PagesWithoutTextAddNothing) {
    FakeText text;
    text.pages[0] = line(U"one", 10, 100);
    text.pages[1] = {};  // empty page
    // page 2 missing
    text.pages[3] = line(U"four", 10, 100);
    text.pages[4] = {};
    struct Case {
        TextPosition from, to;
        std::string want;
        const char* name;
    } cases[] = {
        {{0, 0}, {3, kEnd}, "one\nfour", "empty and missing pages between"},
        {{0, 0}, {4, kEnd}, "one\nfour", "no trailing break when the last page has no text"},
        {{0, 0}, {2, kEnd}, "one", "ends on a missing page"},
        {{1, 0}, {3, 1}, "fo", "starts on an empty page"},
        {{0, 1}, {0, 1}, "n", "one character"},
        {{0, 2}, {3, 0}, "e\nf", "last of one page, first of another"},
        {{0, 50}, {3, 500}, "four", "stale indexes clamped, an empty range skipped"},
        {{2, 0}, {2, kEnd}, "", "only a missing page"},
    };
    for (const auto& c : cases) EXPECT_EQ(copy_text(c.from, c.to, text), c.want) << c.name;
}

TEST(TextSelection, PressDragAndRelease) {
    TextSelection s;
    // A click without moving selects nothing.
    s.press(TextPosition{0, 3});
    EXPECT_TRUE(s.selecting());
    EXPECT_FALSE(s.drag(TextPosition{0, 3}));
    EXPECT_TRUE(s.release());
    EXPECT_FALSE(s.selection());

    // Dragging across pages; a pointer over no text keeps the focus.
    s.press(TextPosition{0, 3});
    EXPECT_TRUE(s.drag(TextPosition{1, 2}));
    EXPECT_FALSE(s.drag(std::nullopt));
    EXPECT_FALSE(s.drag(TextPosition{1, 2}));
    s.release();
    ASSERT_TRUE(s.selection());
    EXPECT_EQ(s.selection()->focus, (TextPosition{1, 2}));
    EXPECT_FALSE(s.drag(TextPosition{1, 5}));  // no longer selecting

    // A plain click elsewhere removes it; a press beside all text too.
    s.press(TextPosition{0, 0});
    s.release();
    EXPECT_FALSE(s.selection());
    s.press(TextPosition{0, 0});
    s.drag(TextPosition{0, 4});
    s.press(std::nullopt);
    EXPECT_FALSE(s.selection());
    EXPECT_FALSE(s.selecting());
    EXPECT_FALSE(s.release());
}

TEST(TextSelection, BackwardDragCopiesTheSameText) {
    FakeText text;
    text.pages[0] = join(line(U"abc", 10, 100), line(U"def", 10, 80));
    TextSelection forward, backward;
    forward.press(TextPosition{0, 1});
    forward.drag(TextPosition{0, 4});
    backward.press(TextPosition{0, 4});
    backward.drag(TextPosition{0, 1});
    const auto a = forward.copy(text);
    const auto b = backward.copy(text);
    EXPECT_EQ(a.kind, TextSelection::Copy::Kind::Text);
    EXPECT_EQ(a.text, "bc\nde");
    EXPECT_EQ(b.text, a.text);
}

TEST(TextSelection, CopyWaitsForMissingText) {
    FakeText text;
    text.pages[0] = line(U"zero", 10, 100);
    TextSelection s;
    EXPECT_EQ(s.copy(text).kind, TextSelection::Copy::Kind::Nothing);  // no selection
    EXPECT_FALSE(s.select_all(0));
    EXPECT_FALSE(s.selection());

    ASSERT_TRUE(s.select_all(3));
    EXPECT_EQ(s.selection()->focus, (TextPosition{2, kEnd}));
    EXPECT_FALSE(s.text_ready(text));
    EXPECT_EQ(s.copy(text).kind, TextSelection::Copy::Kind::Wait);
    EXPECT_TRUE(s.copy_pending());
    EXPECT_EQ(s.resume_copy(text), std::nullopt);
    text.pages[1] = line(U"one", 10, 100);
    EXPECT_EQ(s.resume_copy(text), std::nullopt);
    text.pages[2] = line(U"two", 10, 100);
    EXPECT_EQ(s.resume_copy(text), "zero\none\ntwo");
    EXPECT_FALSE(s.copy_pending());
    EXPECT_EQ(s.resume_copy(text), std::nullopt);  // once

    // Pages PDFium cannot read never arrive: the finished extraction completes the copy.
    FakeText partial;
    partial.pages[0] = line(U"only", 10, 100);
    s.copy(partial);
    EXPECT_TRUE(s.copy_pending());
    partial.complete = true;
    EXPECT_EQ(s.resume_copy(partial), "only");

    // A press, select all and an open each abandon a waiting copy.
    FakeText none;
    s.copy(none);
    s.press(std::nullopt);
    EXPECT_FALSE(s.copy_pending());
    s.select_all(3);
    s.copy(none);
    s.select_all(3);
    EXPECT_FALSE(s.copy_pending());
    s.copy(none);
    s.clear();
    EXPECT_FALSE(s.copy_pending());
    EXPECT_FALSE(s.selection());
    text.complete = true;
    EXPECT_EQ(s.resume_copy(text), std::nullopt);

    // A selection that gives no text copies nothing.
    FakeText empty;
    empty.pages[0] = {};
    empty.pages[1] = {};
    s.select_all(2);
    EXPECT_EQ(s.copy(empty).kind, TextSelection::Copy::Kind::Nothing);
}

}  // namespace
