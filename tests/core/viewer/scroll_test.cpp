/*
 * Drives the viewer's scrolling with explicit times, so no test waits on a real clock. A scroll
 * request moves scroll_target at once and adds a segment; begin_frame then carries scroll_offset
 * along the segment's curve until both agree. The curve function and thumb geometry are also
 * checked alone. Wheel pixels and thumb drags skip the animation and drop running segments, so
 * many tests watch offset, target and segment list together. Tests starting mid-document set
 * offset and target to the same point, which means at rest.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "viewer_fixture.h"

using namespace viewer_test;

namespace {

// 20 pages of 600 x 800 at 1 px per point in an 800 x 600 viewport:
// tops at 16 + 812 i, usable height 600, content height 16,260.
ViewerState long_view(std::uint8_t speed = 5, std::uint8_t easing = 3) {
    // make_view gets the same 800 x 600 viewport that the tests later pass to begin_frame, so
    // those frames leave the layout unchanged.
    ViewerState v = make_view(uniform_pages(20, 600, 800), {800, 600});
    v.settings.scroll_speed = speed;
    v.settings.scroll_easing = easing;
    return v;
}

}  // namespace

TEST(Scroll, SegmentLengthsFromTheSettings) {
    // The durations fit 31 - 3 * speed frames with speed held to 1..10: speed 5 gives 16, and
    // speed 11 gives 1 like speed 10. Below speed 8 the easing phase fits 6 - easing frames with
    // easing held to 1..5, so 9 gives 1 frame, and it may not exceed half the duration.
    const struct {
        std::uint8_t speed;
        std::uint8_t easing;
        int frames;
        float easing_seconds;
    } cases[] = {
        {0, 3, 28, 3 * kFrameTime}, {1, 3, 28, 3 * kFrameTime}, {5, 3, 16, 3 * kFrameTime},
        {7, 0, 10, 10 * kFrameTime / 2},  // E = min(5/60, D/2) = 1/12 s
        {8, 3, 7, 0},                     // cubic ease-out, no easing phase
        {10, 3, 1, 0},          {11, 3, 1, 0},           {2, 9, 25, 1 * kFrameTime},
        {3, 2, 22, 4 * kFrameTime},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.speed) << "/" << int(c.easing));
        const ScrollSegment s = make_segment(at(0), {0, 10}, c.speed, c.easing);
        EXPECT_FLOAT_EQ(s.duration, c.frames * kFrameTime);
        EXPECT_FLOAT_EQ(s.easing, c.easing_seconds);
    }
}

TEST(Scroll, CurvesAreSmoothAndMonotonic) {
    for (std::uint8_t speed = 1; speed <= 10; ++speed) {
        for (std::uint8_t easing = 0; easing <= 5; ++easing) {
            const ScrollSegment s = make_segment(at(0), {0, 1}, speed, easing);
            SCOPED_TRACE(::testing::Message() << int(speed) << "/" << int(easing));
            float last = 0;
            // The 401 samples include both ends. The 1e-6 slack allows for float rounding between
            // neighbours, not for a visible step back.
            for (int i = 0; i <= 400; ++i) {
                const float t = s.duration * static_cast<float>(i) / 400;
                const float p = segment_progress(t, s.duration, s.easing);
                EXPECT_GE(p, last - 1e-6f);
                EXPECT_LE(p, 1.0f + 1e-6f);
                last = p;
            }
            // The ends are compared exactly: a progress slightly off 0 or 1 would make a scroll
            // start with a jump or stop beside its target.
            EXPECT_EQ(segment_progress(0, s.duration, s.easing), 0);
            EXPECT_EQ(segment_progress(s.duration, s.duration, s.easing), 1);
            // Without an easing phase there is a single curve and no seam to check. Elsewhere the
            // two samples lie 2e-5 s apart, so a gap between phases would show against the 1e-3
            // allowed. When easing is half the duration, both seams fall on the midpoint.
            if (s.easing > 0) {
                // The phases meet with equal value.
                for (float edge : {s.easing, s.duration - s.easing}) {
                    EXPECT_NEAR(segment_progress(edge - 1e-5f, s.duration, s.easing),
                                segment_progress(edge + 1e-5f, s.duration, s.easing), 1e-3);
                }
            }
        }
    }
}

TEST(Scroll, EveryCurveLandsExactlyOnTheTarget) {
    // Speeds 0 and 11 and easing 6 lie outside the settings' range on purpose; they must still
    // give a curve that lands.
    for (std::uint8_t speed = 0; speed <= 11; ++speed) {
        for (std::uint8_t easing = 0; easing <= 6; ++easing) {
            SCOPED_TRACE(::testing::Message() << int(speed) << "/" << int(easing));
            ViewerState v = long_view(speed, easing);
            // The fractional start and distance make rounding likely, so an offset only summed up
            // from progress could miss the target by a little.
            v.scroll_offset = v.scroll_target = {0, 1000.25f};
            v.scroll_by({0, 333.3f}, at(1));
            const float target = v.scroll_target.y;
            const float duration = v.scroll_segments.at(0).duration;
            float last = v.scroll_offset.y;
            for (double t = 0; t < duration; t += 1.0 / 60) {
                v.begin_frame({800, 600}, 1, false, at(1 + t));
                EXPECT_GE(v.scroll_offset.y, last);
                EXPECT_LE(v.scroll_offset.y, target);
                last = v.scroll_offset.y;
            }
            // The microsecond past the end keeps rounding in the time from leaving the segment
            // just short of finished.
            v.begin_frame({800, 600}, 1, false, at(1 + duration + 1e-6));
            EXPECT_EQ(v.scroll_offset.y, target);
            EXPECT_TRUE(v.scroll_segments.empty());
            // Once at rest the viewer must stop asking for frames, or it would keep redrawing with
            // nothing to move.
            EXPECT_FALSE(v.begin_frame({800, 600}, 1, false, at(2 + duration)).wants_frame);
        }
    }
}

TEST(Scroll, ClampedMovesAndAccumulation) {
    ViewerState v = long_view();
    const float max_y = v.layout().max_scroll_y();
    // Starting at the bottom, the clamped distance is zero, so no segment may be added; an empty
    // one would animate without moving.
    v.scroll_offset = v.scroll_target = {0, max_y};
    v.scroll_by({0, kLineScroll}, at(1));
    EXPECT_TRUE(v.scroll_segments.empty());  // nothing left to move
    EXPECT_EQ(v.scroll_target.y, max_y);

    // Two page steps inside one animation: the target moves by both and is reached.
    v.scroll_offset = v.scroll_target = {0, 0};
    const float page = kPageScrollShare * v.viewport.height;
    v.scroll_by({0, page}, at(2));
    v.begin_frame({800, 600}, 1, false, at(2.05));
    // At speed 5 a segment lasts 16/60 s, about 0.27 s, so the one from time 2 still runs at 2.1.
    // Both are kept and their moves add up, and by time 3 both have ended.
    v.scroll_by({0, page}, at(2.1));
    EXPECT_FLOAT_EQ(v.scroll_target.y, 2 * page);
    EXPECT_EQ(v.scroll_segments.size(), 2u);
    v.begin_frame({800, 600}, 1, false, at(3));
    EXPECT_FLOAT_EQ(v.scroll_offset.y, 2 * page);
}

TEST(Scroll, Wheel) {
    ViewerState v = long_view();
    v.scroll_offset = v.scroll_target = {0, 1000};
    // Lines animate: three lines down are 60 px.
    v.on_scroll_wheel({{0, -3}, true, {}, false, false}, at(1));
    // A negative wheel delta scrolls down. Only the target has moved here, because the offset
    // waits for the next frame.
    EXPECT_EQ(v.scroll_target.y, 1060);
    EXPECT_EQ(v.scroll_offset.y, 1000);
    v.begin_frame({800, 600}, 1, false, at(1.1));
    const float mid = v.scroll_offset.y;
    // These stop the test unless the view is truly between start and target; the pixel step below
    // would prove nothing from an end point.
    ASSERT_GT(mid, 1000);
    ASSERT_LT(mid, 1060);
    // Pixels stop the animation and move from where it stood.
    v.on_scroll_wheel({{0, -7}, false, {}, false, false}, at(1.1));
    EXPECT_TRUE(v.scroll_segments.empty());
    EXPECT_FLOAT_EQ(v.scroll_offset.y, mid + 7);
    // The target is pulled back to the offset. Left at 1060, it would make the next scroll start
    // from a place the view never reached.
    EXPECT_EQ(v.scroll_target, v.scroll_offset);

    // Directions, on a view wide enough to scroll sideways.
    const struct {
        Point delta;
        bool shift;
        Point move;
    } cases[] = {
        {{0, -1}, false, {0, 20}},
        {{0, 1}, true, {-20, 0}},    // shift: vertical wheel scrolls sideways
        {{-1, 1}, true, {20, -20}},  // a horizontal delta ignores shift
        {{0, 0}, false, {0, 0}},
    };
    for (const auto& c : cases) {
        // Pages 600 wide in a 400 px viewport leave room on both sides of x = 100, so neither
        // clamp hides a 20 px move.
        ViewerState w = make_view(uniform_pages(20, 600, 800), {400, 600});
        w.scroll_offset = w.scroll_target = {100, 1000};
        w.on_scroll_wheel({c.delta, true, {}, false, c.shift}, at(1));
        EXPECT_EQ(w.scroll_target, (Point{100 + c.move.x, 1000 + c.move.y}));
    }
}

TEST(Scroll, ThumbGeometry) {
    // Length is track * track / content, at least 24 and at most the track: 800 * 800 / 4000 =
    // 160, while 100000 would give 6.4 and gets 24. The offset spreads the scroll over the free
    // track: 3200 of 3200 gives 800 - 160 = 640, and a scroll past the end is clamped to that.
    const struct {
        float track;
        float content;
        float scroll;
        float length;
        float offset;
    } cases[] = {
        {800, 400, 0, 800, 0},       {800, 4000, 0, 160, 0},   {800, 4000, 3200, 160, 640},
        {800, 100000, 0, 24, 0},     {800, 4000, 99999, 160, 640},
        {10, 4000, 0, 10, 0},        {800, 0, 0, 800, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        const ThumbGeometry g = thumb_geometry(c.track, c.content, c.scroll);
        EXPECT_FLOAT_EQ(g.length, c.length);
        EXPECT_FLOAT_EQ(g.offset, c.offset);
    }
}

TEST(Scroll, ThumbDragCoversTheRange) {
    // With 500 pages the proportional length is below the minimum. The drag must therefore map
    // over the track less the thumb's real length, or the end of the document could not be
    // reached.
    ViewerState v = make_view(uniform_pages(500, 600, 800), {800, 600});
    const ViewLayout l = v.layout();
    const ThumbGeometry g = thumb_geometry(l.usable_height, l.content_height, 0);
    EXPECT_EQ(g.length, kSmallestThumb);
    // Leaves a segment running but the offset still at 0, so g stays valid. Pressing the thumb
    // does not stop the animation; the first drag move does.
    v.scroll_by({0, 100}, at(1));
    v.begin_vertical_thumb_drag(g.offset + 5);
    EXPECT_TRUE(v.scroll_segments.empty() == false);
    // The 5 px between the thumb's top and the pointer is kept through the drag. Moving by half
    // the free track gives half the scroll range.
    v.drag_scroll_thumb({0, g.offset + 5 + (l.usable_height - g.length) / 2});
    EXPECT_TRUE(v.scroll_segments.empty());
    EXPECT_NEAR(v.scroll_offset.y, l.max_scroll_y() / 2, 1);
    v.drag_scroll_thumb({0, g.offset + 5 + l.usable_height});
    EXPECT_EQ(v.scroll_offset.y, l.max_scroll_y());
    EXPECT_EQ(v.current_page, current_page_at(l, l.max_scroll_y()));
    v.drag_scroll_thumb({0, -10000});
    EXPECT_EQ(v.scroll_offset.y, 0);
    // The first call ends the drag and reports it; the second finds none.
    EXPECT_TRUE(v.end_thumb_drags());
    EXPECT_FALSE(v.end_thumb_drags());
}

TEST(Scroll, TrackClicks) {
    ViewerState v = long_view();
    v.scroll_offset = v.scroll_target = {0, 3000};
    // Either way round, 50 + 100 puts the thumb's end at 150, so 120 is on it, 10 is above it and
    // 300 is below it.
    const ThumbGeometry thumb{50, 100};
    v.on_vertical_track_click(120, thumb, at(1));
    EXPECT_EQ(v.scroll_target.y, 3000);  // on the thumb: nothing
    v.on_vertical_track_click(10, thumb, at(1));
    EXPECT_FLOAT_EQ(v.scroll_target.y, 3000 - 0.9f * 600);
    // No frame ran since the click above, so the offset is still 3000. The step down goes from the
    // target 2460 and returns to 3000, which shows that clicks add to the target.
    v.on_vertical_track_click(300, thumb, at(1));
    EXPECT_FLOAT_EQ(v.scroll_target.y, 3000);
}

TEST(Scroll, ScrollDuringAFarJumpStartsFromItsTarget) {
    ViewerState v = long_view();
    v.go_to_page(10, true, at(1));
    ASSERT_TRUE(v.far_jump);
    const float jump_target = v.far_jump->target_y;
    // The scroll first completes the jump: the offset goes straight to the jump's target and only
    // the 60 px are left to animate.
    v.scroll_by({0, 60}, at(1.01));
    EXPECT_FALSE(v.far_jump);
    EXPECT_EQ(v.current_page, 10u);
    EXPECT_EQ(v.scroll_offset.y, jump_target);
    EXPECT_EQ(v.scroll_target.y, jump_target + 60);
}

TEST(Scroll, FramePacing) {
    // The viewer asks for the power status through this callback, so changing the variable changes
    // what the next read sees.
    bool mains = false;
    ViewerState v([&] { return mains; });
    EXPECT_FALSE(v.on_mains_power);
    v.set_pages(uniform_pages(20, 600, 800));
    v.begin_frame({800, 600}, 1, false, at(0));
    EXPECT_EQ(v.next_frame_source(true, false), FrameSource::AnimationFrame);  // battery saver off
    v.settings.battery_saver = true;
    EXPECT_EQ(v.next_frame_source(true, false), FrameSource::BatteryTimer);
    EXPECT_EQ(v.next_frame_source(true, true), FrameSource::None);  // one timer at a time
    EXPECT_EQ(v.next_frame_source(false, false), FrameSource::None);
    // Starting a scroll with none running reads the power status again.
    mains = true;
    v.scroll_by({0, 100}, at(1));
    EXPECT_TRUE(v.on_mains_power);
    EXPECT_EQ(v.next_frame_source(true, false), FrameSource::AnimationFrame);
    mains = false;
    // The time is still 1, so the segment added above has not finished and the old status stays in
    // use for the whole animation.
    v.scroll_by({0, 100}, at(1));  // a segment runs: not read
    EXPECT_TRUE(v.on_mains_power);
}
