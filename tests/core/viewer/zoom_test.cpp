/*
 * Checks how a zoom mode, factor and viewport become a scale, and what happens to the scroll
 * position when that scale changes. Most scroll tests follow one pattern: note which page point
 * lies at an anchor, change the zoom or size, take a fresh layout and look the point up again.
 * Tests often assign the mode and scroll fields directly, which sets a starting state without the
 * re-centring that set_zoom_mode does. The last tests cover the zoom label and the text typed into
 * the zoom field, including how that field is written back.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/viewer/page_input.h"
#include "viewer_fixture.h"

using namespace viewer_test;

TEST(Zoom, ScaleOfEachMode) {
    const auto none = std::vector<PageSize>{};
    const auto six = uniform_pages(2, 600, 800);
    const std::vector<PageSize> mixed{{600, 500}, {300, 900}};
    // Fitting subtracts a fixed margin before dividing: 1000 - 32 = 968 and 500 - 32 = 468. The
    // spread loses 12 more, 1300 - 44 = 1256, shared by two 600-wide pages. Without pages, 595
    // serves as the width to divide by. Fit page takes the smaller ratio: for the mixed pages 968
    // / 600 is about 1.61 and 468 / 900 is 0.52, so 0.52 wins although the two measures come from
    // different pages.
    const struct {
        const char* name;
        const std::vector<PageSize>* pages;
        ViewZoomMode mode;
        PageLayout layout;
        std::uint8_t rotation;
        float factor;
        Size usable;
        float scale;
    } cases[] = {
        {"no pages, fit width", &none, ViewZoomMode::FitWidth, PageLayout::Single, 0, 1, {1000, 500}, 968.0f / 595},
        {"spread fit width", &six, ViewZoomMode::FitWidth, PageLayout::Spread, 0, 1, {1300, 500}, 1256.0f / 1200},
        {"widest and tallest apart", &mixed, ViewZoomMode::FitPage, PageLayout::Single, 0, 1, {1000, 500},
         468.0f / 900},
        {"rotation uses the tallest height as width", &mixed, ViewZoomMode::FitWidth, PageLayout::Single, 1, 1,
         {1000, 500}, 968.0f / 900},
        {"fit page on a tiny viewport", &six, ViewZoomMode::FitPage, PageLayout::Single, 0, 1, {1, 1}, 0.1f},
        {"custom", &six, ViewZoomMode::Custom, PageLayout::Single, 0, 2.5f, {10, 10}, 2.5f},
        {"custom above the limit", &six, ViewZoomMode::Custom, PageLayout::Single, 0, 100, {10, 10}, 64},
        {"custom NaN", &six, ViewZoomMode::Custom, PageLayout::Single, 0, NAN, {10, 10}, 0.1f},
    };
    // The tiny viewport is smaller than the margin, so its ratio would be negative; the lower
    // limit of 0.1 catches it, and NaN ends there too.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LayoutInput in{*c.pages, c.mode, c.factor, c.layout, false, BindingSide::Left, c.rotation};
        EXPECT_NEAR(zoom_scale(in, c.usable.width, c.usable.height), c.scale, 1e-5);
    }
}

TEST(Zoom, SetZoomClampsAndIgnoresTheSameScale) {
    ViewerState v = make_view(uniform_pages(3, 600, 800), {1000, 700});
    v.zoom_mode = ViewZoomMode::FitWidth;
    const float fit = v.layout().scale;
    // A scale this close to the present one is no change. Taking it would turn the fit mode into a
    // custom zoom that no longer follows the viewport.
    v.set_zoom(fit + 0.0005f);
    EXPECT_EQ(v.zoom_mode, ViewZoomMode::FitWidth);
    v.set_zoom(fit - 0.0005f);
    EXPECT_EQ(v.zoom_mode, ViewZoomMode::FitWidth);
    // A real change leaves the fit mode, and the factor is stored already clamped, so 100 becomes
    // 64.
    v.set_zoom(100);
    EXPECT_EQ(v.zoom_mode, ViewZoomMode::Custom);
    EXPECT_EQ(v.zoom_factor, 64);
    v.set_zoom(0.01f);
    EXPECT_FLOAT_EQ(v.zoom_factor, 0.1f);
}

TEST(Zoom, AnchorKeepsThePointUnderThePointer) {
    const auto pages = uniform_pages(10, 600, 800);
    ViewerState v = make_view(pages, {1000, 700});
    v.zoom_mode = ViewZoomMode::FitWidth;
    v.scroll_offset = v.scroll_target = {0, 3000};
    for (const Point anchor : {Point{300, 200}, Point{700, 650}, Point{500, 10}}) {
        // The view is shared by all the rounds, so each step starts from the zoom and scroll the
        // last one left. 0.8695652 undoes 1.15, so each anchor ends 1.5 times larger, 3.375 times
        // in all, which stays well under the limit of 64.
        for (const float step : {1.5f, 1.15f, 0.8695652f}) {
            SCOPED_TRACE(::testing::Message() << anchor.x << "," << anchor.y << " x" << step);
            const ViewLayout before = v.layout();
            // The point is read in page coordinates, which do not depend on the scale, so it can
            // be compared directly after the zoom.
            const auto under = page_point_at(before, pages, 0, anchor, v.scroll_offset);
            v.set_zoom(before.scale * step, anchor);
            const ViewLayout after = v.layout();
            const auto now = page_point_at(after, pages, 0, anchor, v.scroll_offset);
            ASSERT_TRUE(under && now);
            EXPECT_EQ(now->page, under->page);
            // Within a device pixel of the snapped page sizes.
            EXPECT_NEAR(now->point.x, under->point.x, 1.0 / after.scale + 0.01);
            EXPECT_NEAR(now->point.y, under->point.y, 1.0 / after.scale + 0.01);
            // Offset and target must move together; a target left at the old place would no longer
            // match the zoomed layout.
            EXPECT_EQ(v.scroll_offset, v.scroll_target);
        }
    }
}

TEST(Zoom, ZoomInFromFitWidthKeepsTheCentre) {
    const auto pages = uniform_pages(10, 600, 800);
    ViewerState v = make_view(pages, {1000, 700});
    v.zoom_mode = ViewZoomMode::FitWidth;
    v.scroll_offset = v.scroll_target = {0, 2000};
    const ViewLayout before = v.layout();
    const Point centre{before.usable_width / 2, before.usable_height / 2};
    const auto under = page_point_at(before, pages, 0, centre, v.scroll_offset);
    v.zoom_in();
    EXPECT_EQ(v.zoom_mode, ViewZoomMode::Custom);
    EXPECT_FLOAT_EQ(v.zoom_factor, before.scale * 1.15f);
    const ViewLayout after = v.layout();
    // The anchor is the old viewport's centre, even when a new bar shrinks the viewport.
    const auto now = page_point_at(after, pages, 0, centre, v.scroll_offset);
    EXPECT_EQ(now->page, under->page);
    EXPECT_NEAR(now->point.y, under->point.y, 1.0);
    // No begin_frame runs after the zoom, so zoom_in has to bring current_page up to date itself.
    EXPECT_EQ(v.current_page, current_page_at(after, v.scroll_offset.y));
}

TEST(Zoom, WheelWithControlZoomsAboutThePointer) {
    ViewerState v = make_view(uniform_pages(10, 600, 800), {1000, 700});
    const float before = v.layout().scale;
    v.on_scroll_wheel({{0, 0}, true, {100, 100}, true, false}, at(1));
    EXPECT_EQ(v.zoom_factor, before);  // no vertical delta: nothing
    v.on_scroll_wheel({{0, 3}, true, {100, 100}, true, false}, at(1));
    EXPECT_FLOAT_EQ(v.zoom_factor, before * 1.15f);  // one step whatever the size
    // A large delta the other way is also a single step, and 0.8695652 is 1 / 1.15, so the zoom
    // returns to about where it began.
    v.on_scroll_wheel({{0, -40}, false, {100, 100}, true, false}, at(1));
    EXPECT_FLOAT_EQ(v.zoom_factor, before * 1.15f * 0.8695652f);
    // The zoom used up the wheel events; none of them may queue a scroll as well.
    EXPECT_TRUE(v.scroll_segments.empty());
}

TEST(Zoom, FitModeRecentresAndResetsHorizontalScroll) {
    const auto pages = uniform_pages(10, 600, 800);
    // At factor 3 a page is 1800 wide in a 1000-wide viewport, which leaves room for the sideways
    // offset of 500.
    ViewerState v = make_view(pages, {1000, 700}, 3.0f);
    const ViewLayout l0 = v.layout();
    // Page 5, a quarter of the way down it (600 pt up from its foot), at the
    // viewport's centre, scrolled sideways.
    v.scroll_offset = v.scroll_target = {500, l0.page_tops[4] + l0.page_sizes[4].height / 4 - l0.usable_height / 2};
    const auto before = page_point_at(l0, pages, 0, {l0.usable_width / 2, l0.usable_height / 2}, v.scroll_offset);
    ASSERT_TRUE(before);
    ASSERT_EQ(before->page, 4u);
    // The page's y counts up from its foot: a quarter of the way down 800 points is 800 - 200 =
    // 600.
    ASSERT_NEAR(before->point.y, 600, 0.5);
    v.set_zoom_mode(ViewZoomMode::FitWidth);
    const ViewLayout l1 = v.layout();
    EXPECT_LT(l1.scale, l0.scale);
    EXPECT_EQ(v.scroll_offset.x, 0);
    // The same point of the same page is at the centre.
    const auto after = page_point_at(l1, pages, 0, {l1.usable_width / 2, l1.usable_height / 2}, v.scroll_offset);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->page, 4u);
    EXPECT_NEAR(after->point.y, 600, 1.0 / l1.scale + 0.01);
    // The same mode again still re-centres and resets x.
    v.scroll_offset.x = v.scroll_target.x = 30;
    v.set_zoom_mode(ViewZoomMode::FitWidth);
    EXPECT_EQ(v.scroll_offset.x, 0);
    EXPECT_EQ(v.scroll_target, v.scroll_offset);
}

// The fixed gaps between pages do not scale: on a long document a scaled
// offset lands tens of pages away. Each fit mode keeps the centre's page and
// its place on it, from either mode and from a custom zoom.
TEST(Zoom, FitModesKeepTheCentresPageOnALongDocument) {
    std::vector<PageSize> pages = uniform_pages(10'000, 612, 792);
    // Index 3000 is not a multiple of 7, so the page under test is portrait. The widest page (842)
    // and the tallest (792) are different pages, so the fit modes have to combine the two.
    for (std::size_t i = 0; i < pages.size(); i += 7) pages[i] = {842, 595};  // a landscape page now and then
    const struct {
        const char* name;
        ViewZoomMode from;
        float factor;
        ViewZoomMode to;
    } cases[] = {
        {"fit width to fit page", ViewZoomMode::FitWidth, 1, ViewZoomMode::FitPage},
        {"fit page to fit width", ViewZoomMode::FitPage, 1, ViewZoomMode::FitWidth},
        {"custom to fit page", ViewZoomMode::Custom, 0.4f, ViewZoomMode::FitPage},
        {"custom to fit width", ViewZoomMode::Custom, 3.0f, ViewZoomMode::FitWidth},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewerState v = make_view(pages, {1000, 700}, c.factor);
        v.zoom_mode = c.from;
        const ViewLayout l0 = v.layout();
        // Page 3001 (index 3000), a third of the way down it, at the viewport's centre.
        const float into = 1.0f / 3;
        // Subtracting half the viewport turns the point wanted at the centre into the offset of
        // the top edge.
        v.scroll_offset = v.scroll_target = {0, l0.page_tops[3000] + into * l0.page_sizes[3000].height -
                                                    l0.usable_height / 2};
        // Writing the scroll fields directly does not refresh current_page, so the test sets it to
        // match.
        v.current_page = current_page_at(l0, v.scroll_offset.y);
        ASSERT_EQ(v.current_page, 3000u);
        v.set_zoom_mode(c.to);
        const ViewLayout l1 = v.layout();
        EXPECT_EQ(v.current_page, 3000u);
        const float centre = v.scroll_offset.y + l1.usable_height / 2;
        EXPECT_EQ(row_lookup(l1, centre), 3000u);
        // The place is compared as a share of the page height, because the height in pixels
        // changes with the mode.
        EXPECT_NEAR((centre - l1.page_tops[3000]) / l1.page_sizes[3000].height, into, 3e-3);
    }
}

TEST(Zoom, ResizeKeepsThePageAtTheTopEdge) {
    const auto pages = uniform_pages(10, 600, 800);
    ViewerState v = make_view(pages, {1000, 700});
    v.zoom_mode = ViewZoomMode::FitWidth;
    // make_view ran its frame in the custom mode; this one lets the view see the fit-width layout
    // before the resize.
    v.begin_frame({1000, 700}, 1, false, at(0));
    const ViewLayout l0 = v.layout();
    v.scroll_offset = v.scroll_target = {0, l0.page_tops[3] + 100};
    v.begin_frame({1000, 700}, 1, false, at(0));
    // Dividing by the scale turns pixels below the page top into page points, the measure that
    // should survive a resize. It is read after the frame, so it includes anything the frame did
    // to the offset.
    const float into = (v.scroll_offset.y - l0.page_tops[3]) / l0.scale;
    // One size narrows the view and the other widens it, so the scale moves both ways. The second
    // starts from the first's result, so drift would add up.
    for (const Size size : {Size{700, 700}, Size{1400, 500}}) {
        v.begin_frame(size, 1, false, at(0));
        const ViewLayout l1 = v.layout();
        EXPECT_NE(l1.scale, l0.scale);
        EXPECT_EQ(row_lookup(l1, v.scroll_offset.y), 3u);
        EXPECT_NEAR((v.scroll_offset.y - l1.page_tops[3]) / l1.scale, into, 0.01);
    }
    // In the custom mode the factor stays and so does the place.
    v.zoom_mode = ViewZoomMode::Custom;
    v.zoom_factor = 2;
    const ViewLayout l2 = v.layout();
    v.scroll_offset = v.scroll_target = {0, l2.page_tops[5] + 40};
    v.begin_frame({900, 600}, 1, true, at(0));
    // The scale is 2 before and after, so here the 40 pixels themselves stay the same, with no
    // conversion to points.
    EXPECT_NEAR(v.scroll_offset.y, v.layout().page_tops[5] + 40, 1e-3);
}

TEST(Zoom, Label) {
    using K = ZoomLabel::Kind;
    EXPECT_EQ(zoom_label(ViewZoomMode::FitWidth, 2, 2).kind, K::FitWidth);
    EXPECT_STREQ(zoom_label(ViewZoomMode::FitPage, 2, 2).key(), "toolbar.zoom_fit_page");
    // The factor decides this, not the last argument: 1.3333334 is actual size even when that
    // argument is 5.
    EXPECT_EQ(zoom_label(ViewZoomMode::Custom, 1.3333334f, 5).kind, K::ActualSize);
    // Percentages are relative to actual size, so a factor of 2 reads as 2 / 1.3333334, or 150%.
    const ZoomLabel l = zoom_label(ViewZoomMode::Custom, 2.0f, 2.0f);
    EXPECT_EQ(l.kind, K::Percent);
    EXPECT_EQ(percent_text(l.percent), "150%");
    // Converting NaN or an out-of-range float to an integer is undefined in C++, so these inputs
    // need fixed answers: 0 for NaN and the nearest limit for the rest.
    EXPECT_EQ(zoom_percent(NAN), 0);
    EXPECT_EQ(zoom_percent(1e30f), INT32_MAX);
    EXPECT_EQ(zoom_percent(-1e30f), INT32_MIN);
}

TEST(Zoom, TypedText) {
    // Accepted percentages run from 7.5 to 4800, which are the scale limits 0.1 and 64 divided by
    // 1.3333334. Values just outside, 7.4 and 4800.5, are refused rather than clamped, unlike in
    // set_zoom.
    const struct {
        const char* text;
        std::optional<float> percent;
    } cases[] = {
        {"150 %%", 150},  {" 7.5", 7.5f},    {"4800", 4800}, {"1e3", 1000},   {"+200%", 200},
        {"\xC2\xA0" "80\xE3\x80\x80%", 80},  {"7.4", {}},    {"abc", {}},     {"inf", {}},
        {"4800.5", {}},   {"", {}},          {"%", {}},      {"-50", {}},     {"5 0", {}},
        {"+-50", {}},     {"0x40", {}},      {"nan", {}},
    };
    // The table's split literal is deliberate: a hex escape takes in every hex digit that follows,
    // so without the break the 80 would become part of the escape.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto scale = parse_zoom_text(c.text);
        // This has to be an ASSERT, since the comparison below dereferences the scale whenever a
        // percentage is expected.
        ASSERT_EQ(scale.has_value(), c.percent.has_value());
        if (c.percent) {
            EXPECT_NEAR(*scale, *c.percent / 100 * kActualScale, 1e-5);
        }
    }
    EXPECT_FLOAT_EQ(*parse_zoom_text("150%%"), 2.0f);
    EXPECT_FLOAT_EQ(*parse_zoom_text("7.5"), 0.1f);
}

TEST(Zoom, ApplyingTextResyncsTheField) {
    ViewerState v = make_view(uniform_pages(3, 600, 800), {1000, 700});
    v.layout();
    v.sync_page_input();
    EXPECT_TRUE(v.synced_zoom_percent);
    EXPECT_FALSE(v.apply_zoom_text("lots"));
    // The percentage is still 75, so a sync that only looked for changes would write nothing and
    // leave "lots" in the field. The failed apply has to make the next sync write again.
    const InputSync restored = v.sync_page_input();
    EXPECT_EQ(restored.zoom_text, "75%");  // factor 1 of 1.3333334
    EXPECT_TRUE(v.apply_zoom_text("150%"));
    v.layout();
    EXPECT_EQ(v.sync_page_input().zoom_text, "150%");
    EXPECT_FALSE(v.sync_page_input().zoom_text);  // nothing new to write
}
