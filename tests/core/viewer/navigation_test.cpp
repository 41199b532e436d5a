/*
 * Drives ViewerState through page moves, both instant and animated, and through the page field,
 * the back and forward history, rotation, layout changes and opening a document. Time is passed in
 * rather than read from a clock: a command starts a move at one moment, and begin_frame with a
 * later moment advances or finishes it. A near move switches current_page at once, while a far
 * jump switches it only halfway, so tests of far jumps must run a frame before checking the page.
 * Expected offsets come from the layout, less the 16 px margin above a page.
 */
#include <gtest/gtest.h>

#include "core/viewer/page_input.h"
#include "viewer_fixture.h"

using namespace viewer_test;

namespace {

// Tops at 16 + 812 i; usable height `height`.
ViewerState long_view(float height = 600, std::size_t pages = 20) {
    return make_view(uniform_pages(pages, 600, 800), {800, height});
}

// Computes the layout afresh on each call, so the result follows a rotation or layout change made
// just before.
float top_of(ViewerState& v, std::size_t page) { return v.layout().page_tops[page]; }

}  // namespace

TEST(Navigation, GoToPageWithoutAnimation) {
    ViewerState v = long_view();
    // Index 99 clamps to the last of the 20 pages, 19.
    v.go_to_page(99, false, at(1));
    EXPECT_EQ(v.current_page, 19u);
    EXPECT_EQ(v.scroll_offset.y, top_of(v, 19) - 16);
    v.go_to_page(5, false, at(1));
    EXPECT_EQ(v.current_page, 5u);
    // Page 5 has its top at 16 + 5 * 812 = 4,076, so the view scrolls to 4,060 and the margin
    // stays visible above it.
    EXPECT_EQ(v.scroll_offset.y, top_of(v, 5) - 16);
    // Target and offset must agree after an instant move, or a later frame would have a distance
    // left to scroll.
    EXPECT_EQ(v.scroll_target, v.scroll_offset);
    ViewerState empty;
    empty.go_to_page(3, true, at(1));
    EXPECT_EQ(empty.current_page, 0u);
}

// The distance in viewport heights decides the kind of move: 812 / 600 is about 1.4 and scrolls
// through, while 2.7 is a far jump.
TEST(Navigation, NearPagesScrollSmoothly) {
    ViewerState v = long_view();
    v.go_to_page(2, true, at(1));  // 1,624 px: 2.7 viewport heights
    EXPECT_TRUE(v.far_jump);
    v = long_view();
    v.go_to_page(1, true, at(1));  // 812 px
    EXPECT_FALSE(v.far_jump);
    EXPECT_EQ(v.current_page, 1u);
    ASSERT_EQ(v.scroll_segments.size(), 1u);
    EXPECT_EQ(v.scroll_segments[0].duration, 16 * kFrameTime);
    // One second is well past the end of the segment, so this single frame lands exactly on the
    // target.
    v.begin_frame({800, 600}, 1, false, at(2));
    EXPECT_EQ(v.scroll_offset.y, top_of(v, 1) - 16);
}

// A far jump does not travel the whole way. In the first half the view moves 0.3 * 600 = 180 px
// from the start, then it leaps to just short of the target and covers the last 180 px in the
// second half, which mirrors the first. At 1.5 half durations, 180 * curve(0.5) px are still to
// go.
TEST(Navigation, FarJumpTrajectory) {
    ViewerState v = long_view();
    v.go_to_page(10, true, at(1));
    ASSERT_TRUE(v.far_jump);
    const float target = top_of(v, 10) - 16;  // 8,120
    const float w = 3 * kFrameTime;
    EXPECT_EQ(v.far_jump->distance, 0.3f * 600);
    EXPECT_EQ(v.far_jump->half_duration, w);
    EXPECT_EQ(v.scroll_target.y, target);
    EXPECT_EQ(v.current_page, 0u);
    const struct {
        // 1.0 is the middle of the jump and 2.0 its end; 0.99 and 1.01 sit on either side of the
        // leap.
        double share;  // of the half duration
        float y;
        std::uint64_t page;
    } steps[] = {
        {0, 0, 0},
        {0.5, 180 * far_jump_curve(0.5f), 0},
        {0.99, 180 * far_jump_curve(0.99f), 0},
        {1.01, target - 180 * far_jump_curve(0.99f), 10},  // past the middle: the page switches
        {1.5, target - 180 * far_jump_curve(0.5f), 10},
        {2.0, target, 10},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.share);
        const FrameResult f = v.begin_frame({800, 600}, 1, false, at(1 + s.share * w));
        EXPECT_NEAR(v.scroll_offset.y, s.y, 0.05);
        EXPECT_EQ(v.current_page, s.page);
        EXPECT_TRUE(f.wants_frame);  // the last step still moved the view
    }
    // The frame at 2.0 still changed the offset and asked for another. This one finds nothing to
    // move, so drawing can stop.
    EXPECT_FALSE(v.begin_frame({800, 600}, 1, false, at(2)).wants_frame);
    EXPECT_FALSE(v.far_jump);
    EXPECT_EQ(v.scroll_offset.y, target);
    // The curve must end at exactly 1 for each half to cover its full distance.
    EXPECT_EQ(far_jump_curve(1), 1);
}

// In a viewport of 1,000 px the last page cannot reach the top, so the jump aims at the largest
// scroll offset instead.
TEST(Navigation, FarJumpToAnUnreachableLastPage) {
    ViewerState v = long_view(1000);
    const float max_y = v.layout().max_scroll_y();
    ASSERT_LT(max_y, top_of(v, 19) - 16);
    v.go_to_page(19, true, at(1));
    ASSERT_TRUE(v.far_jump);
    EXPECT_EQ(v.far_jump->target_y, max_y);
    const float w = v.far_jump->half_duration;
    v.begin_frame({800, 1000}, 1, false, at(1 + 0.9 * w));
    EXPECT_EQ(v.current_page, 0u);
    v.begin_frame({800, 1000}, 1, false, at(1 + 1.1 * w));
    EXPECT_EQ(v.current_page, 19u);
    v.begin_frame({800, 1000}, 1, false, at(1 + 2 * w));
    EXPECT_EQ(v.scroll_offset.y, max_y);
    // The top edge of the view still lies above page 19 here, so the requested page has to be kept
    // rather than worked out from the offset.
    EXPECT_EQ(v.current_page, 19u);
}

// During the first half the view still shows page 0, but the report already names page 10 and its
// neighbours as visible, so they can be prepared before the leap.
TEST(Navigation, FarJumpReportsTheTargetPages) {
    ViewerState v = long_view();
    v.go_to_page(10, true, at(1));
    const FrameResult f = v.begin_frame({800, 600}, 1, false, at(1.01));
    const auto report = v.report_viewport(f.layout, PageRange::none());
    ASSERT_TRUE(report);
    EXPECT_EQ(report->visible, (PageRange{9, 11}));
    EXPECT_EQ(report->tiles.front().page, 0u);  // tiles stay those in view
}

// A label is tried first, ignoring case, and only then a page number counted from 1. So "1" finds
// the third page by its label, while "3" matches no label and gives index 2. Empty text must not
// match the empty label, and 18446744073709551616 is 2^64, one more than the result type can hold.
TEST(Navigation, PageField) {
    const std::vector<std::string> labels{"i", "ii", "1", "2", ""};
    const struct {
        const char* text;
        std::optional<std::uint64_t> page;
    } cases[] = {
        {"+12", 11},  {" 12 ", 11}, {"12abc", {}}, {"0", {}},  {"-3", {}}, {"1 2", {}}, {"+", {}},
        {"-", {}},    {"", {}},     {"21", {}},     {"20", 19}, {"II", 1}, {"1", 2},    {"2", 3},
        {"3", 2},     {"5", 4},     {"18446744073709551616", {}}, {"00012", 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_page_field(c.text, labels, 20), c.page);
    }
}

TEST(Navigation, EnteringPagesAndTheHistory) {
    ViewerState v = long_view();
    v.set_page_labels({"i", "ii", "1", "2"});
    double clock = 1;
    // Each move runs to its end before the next.
    const auto settle = [&] {
        // A full second outlasts a move, so the frame finishes it and current_page is settled even
        // after a far jump.
        clock += 1;
        v.begin_frame({800, 600}, 1, false, at(clock));
    };
    // Page 0 is already current, so entering its label is neither a jump nor a history entry.
    EXPECT_EQ(v.page_number_entered("i", at(clock)), PageEntry::Unchanged);
    EXPECT_TRUE(v.back_stack.empty());
    EXPECT_EQ(v.page_number_entered("II", at(clock)), PageEntry::Jumped);
    settle();
    EXPECT_EQ(v.current_page, 1u);
    EXPECT_EQ(v.back_stack, (std::vector<std::uint64_t>{0}));
    EXPECT_EQ(v.page_number_entered("1", at(clock)), PageEntry::Jumped);  // the label, the third page
    settle();
    EXPECT_EQ(v.current_page, 2u);

    v.go_to_named_page(7, at(clock));
    settle();
    v.go_to_named_page(7, at(clock));  // the current page: nothing recorded
    EXPECT_EQ(v.back_stack, (std::vector<std::uint64_t>{0, 1, 2}));
    // Going back pops 2 from the back stack and pushes the page being left, 7, on the forward
    // stack.
    v.go_back(at(clock));
    settle();
    EXPECT_EQ(v.current_page, 2u);
    EXPECT_EQ(v.forward_stack, (std::vector<std::uint64_t>{7}));
    v.go_back(at(clock));
    settle();
    v.go_back(at(clock));
    settle();
    EXPECT_EQ(v.current_page, 0u);
    v.go_back(at(clock));  // empty: nothing
    settle();
    EXPECT_EQ(v.current_page, 0u);
    // The newest entry is last, so going forward visits 1, 2 and then 7.
    EXPECT_EQ(v.forward_stack, (std::vector<std::uint64_t>{7, 2, 1}));
    for (int i = 0; i < 3; ++i) {
        v.go_forward(at(clock));
        settle();
    }
    EXPECT_EQ(v.current_page, 7u);
    EXPECT_EQ(v.back_stack, (std::vector<std::uint64_t>{0, 1, 2}));
    v.go_back(at(clock));
    settle();
    EXPECT_EQ(v.forward_stack, (std::vector<std::uint64_t>{7}));
    EXPECT_EQ(v.page_number_entered("+12", at(clock)), PageEntry::Jumped);  // a new named jump
    settle();
    // A new jump drops the pages ahead; without that, going forward would lead to page 7 from a
    // path already abandoned.
    EXPECT_TRUE(v.forward_stack.empty());
    EXPECT_EQ(v.current_page, 11u);

    // Invalid text restores the field.
    v.sync_page_input();
    EXPECT_EQ(v.page_number_entered("12abc", at(clock)), PageEntry::Invalid);
    // The page has not changed since the last sync, so the text comes back only because the
    // invalid entry made the field due again. Page 11 has no label and shows its number, 12.
    EXPECT_EQ(v.sync_page_input().page_text, "12");
}

// Steps stop at both ends of the document, and unlike entered or named pages they leave the
// history alone.
TEST(Navigation, StepCommandsAndStacks) {
    ViewerState v = long_view();
    v.previous_page(at(1));
    EXPECT_EQ(v.current_page, 0u);
    v.next_page(at(1));
    EXPECT_EQ(v.current_page, 1u);
    v.last_page(at(2));
    EXPECT_EQ(v.current_page, 1u);  // far: the page switches at the middle
    v.begin_frame({800, 600}, 1, false, at(3));
    EXPECT_EQ(v.current_page, 19u);
    v.next_page(at(4));
    EXPECT_EQ(v.current_page, 19u);
    v.previous_page(at(4));
    EXPECT_EQ(v.current_page, 18u);
    v.first_page(at(5));
    v.begin_frame({800, 600}, 1, false, at(6));
    EXPECT_EQ(v.current_page, 0u);
    EXPECT_TRUE(v.back_stack.empty());
}

// After each turn the same page must be at the top again, although its offset differs between
// upright and sideways pages.
TEST(Navigation, RotationAndLayoutKeepThePage) {
    ViewerState v = long_view();
    v.go_to_page(6, false, at(1));
    v.report_viewport(v.layout(), PageRange::none());
    for (int turn = 1; turn <= 4; ++turn) {
        v.rotate_clockwise();
        EXPECT_FALSE(v.last_viewport_report);
        EXPECT_EQ(v.current_page, 6u);
        EXPECT_EQ(v.scroll_offset.y, top_of(v, 6) - 16);
        // Stores a report again, so that the next turn has one to drop and the check above keeps
        // its meaning.
        v.report_viewport(v.layout(), PageRange::none());
    }
    // Four quarter turns wrap to 0, and one turn back from 0 wraps to 3.
    EXPECT_EQ(v.rotation, 0);
    v.rotate_counter_clockwise();
    EXPECT_EQ(v.rotation, 3);
    v.toggle_page_layout();
    EXPECT_EQ(v.page_layout, PageLayout::Spread);
    EXPECT_EQ(v.scroll_offset.y, top_of(v, 6) - 16);
    const float y = v.scroll_offset.y;
    v.toggle_view_mode();
    EXPECT_EQ(v.view_mode, ViewMode::Single);
    EXPECT_EQ(v.scroll_offset.y, y);
}

// sync_page_input returns text only when the field needs a new one, so repeated calls cannot
// disturb someone typing.
TEST(Navigation, PageFieldSync) {
    ViewerState v = long_view();
    v.set_page_labels({"i", ""});
    EXPECT_EQ(v.sync_page_input().page_text, "i");
    EXPECT_FALSE(v.sync_page_input().page_text);  // typed text is not overwritten
    v.current_page = 1;
    // An empty label counts as none, so the page number is shown.
    EXPECT_EQ(v.sync_page_input().page_text, "2");
    v.forget_page_sync();  // focus lost
    EXPECT_EQ(v.sync_page_input().page_text, "2");
    EXPECT_EQ(v.page_count_text(), "20");
    v.set_pages({});
    EXPECT_EQ(v.sync_page_input().page_text, "");  // emptied once
    EXPECT_FALSE(v.sync_page_input().page_text);
    EXPECT_EQ(v.page_count_text(), "-");
}

TEST(Navigation, OpeningADocumentTakesTheSettings) {
    ViewerState v = long_view();
    // Leftovers of an earlier document, which opening the next one has to clear.
    v.back_stack = {1, 2};
    v.scroll_offset = {4, 5};
    DisplayDefaults defaults;
    defaults.zoom_mode = ZoomMode::ActualSize;
    defaults.page_layout = PageLayout::Spread;
    defaults.settings.binding = BindingSide::Right;
    v.open_document(defaults);
    // Actual size is not a mode of its own in the view: it becomes a custom zoom at kActualScale,
    // and zoom_label still reports it as actual size.
    EXPECT_EQ(v.zoom_mode, ViewZoomMode::Custom);
    EXPECT_EQ(v.zoom_factor, kActualScale);
    EXPECT_EQ(v.page_layout, PageLayout::Spread);
    EXPECT_EQ(v.settings.binding, BindingSide::Right);
    EXPECT_TRUE(v.back_stack.empty());
    EXPECT_EQ(v.scroll_offset, (Point{0, 0}));
    EXPECT_EQ(v.zoom_label().kind, ZoomLabel::Kind::ActualSize);
}

TEST(Navigation, PageAndZoomCommandsWithoutADocumentDoNothing) {
    ViewerState v;
    // Gives the view a real size first, so the missing pages are the reason the commands do
    // nothing.
    v.begin_frame({800, 600}, 1, false, at(0));
    // Filled stacks would show a go_back or go_forward that popped an entry without having a page
    // to go to.
    v.back_stack = {3};
    v.forward_stack = {1};
    const ViewerState before = v;
    v.next_page(at(1));
    v.previous_page(at(1));
    v.first_page(at(1));
    v.last_page(at(1));
    v.go_to_page(2, true, at(1));
    v.go_back(at(1));
    v.go_forward(at(1));
    v.zoom_in();
    v.zoom_out();
    v.set_zoom(2.0f);
    v.set_zoom_mode(ViewZoomMode::FitPage);
    v.apply_zoom_text("400");
    EXPECT_EQ(v.current_page, before.current_page);
    EXPECT_EQ(v.back_stack, before.back_stack);
    EXPECT_EQ(v.forward_stack, before.forward_stack);
    EXPECT_EQ(v.zoom_mode, ViewZoomMode::FitWidth);
    EXPECT_EQ(v.zoom_factor, before.zoom_factor);
    EXPECT_EQ(v.scroll_offset, before.scroll_offset);
    EXPECT_FALSE(v.animating());
}
