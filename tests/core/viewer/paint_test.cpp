#include <gtest/gtest.h>

#include <cmath>

#include "core/viewer/paint_plan.h"
#include "viewer_fixture.h"

using namespace viewer_test;

namespace {

// One 750 x 1000 page at 1 px per point in an 800 x 700 viewport, its top
// 100 px above the viewport (the page top is at 16).
ViewerState tall_page(float device_scale = 1) {
    ViewerState v = make_view({{750, 1000}}, {800, 700}, 1.0f, device_scale);
    v.scroll_offset = v.scroll_target = {0, 116};
    return v;
}

PaintColours light_theme() {
    PaintColours c;
    c.view_background = hex_colour(0xFFFFFF);
    c.page_frame = with_alpha(hex_colour(0x000000), 0.2f);
    c.page_frame_target = hex_colour(0x808080);
    c.selection = hex_colour(0x3366FF);
    return c;
}

PaintColours dark_theme() {
    PaintColours c = light_theme();
    c.view_background = hex_colour(0x202020);
    return c;
}

std::uint8_t grey_byte(Hsla c) { return static_cast<std::uint8_t>(std::lround(to_rgba(c).r * 255)); }

}  // namespace

TEST(Paint, WantedTilesForAKnownViewport) {
    const struct {
        float device_scale;
        float scroll_y;
        std::vector<TileKey> tiles;
    } cases[] = {
        // Rows 0..ceil(min(1000, 100 + 700 - 16) / 512) - 1, columns of the 750 px width.
        {1, 116, {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1}}},
        // 600 px into the page: rows 1 (512..1024).
        {1, 616, {{0, 0, 1}, {0, 1, 1}}},
        // At 1.5 the tile edge is 341.33: rows 0..2 and columns 0..2.
        {1.5f, 116,
         {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {0, 0, 2}, {0, 1, 2}, {0, 2, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.device_scale << " @" << c.scroll_y);
        ViewerState v = tall_page(c.device_scale);
        v.scroll_offset.y = c.scroll_y;
        const ViewLayout l = v.layout();
        EXPECT_EQ(wanted_tiles(l, v.visible_range(l), v.scroll_offset), c.tiles);
    }
    // A wide page scrolled sideways: only the columns in view.
    ViewerState wide = make_view({{3000, 400}}, {800, 700});
    wide.scroll_offset = {1100, 0};
    const ViewLayout l = wide.layout();
    const auto tiles = wanted_tiles(l, wide.visible_range(l), wide.scroll_offset);
    // 1100..1900 of the width in view: columns 2 and 3; the 400 px height: row 0.
    EXPECT_EQ(tiles, (std::vector<TileKey>{{0, 2, 0}, {0, 3, 0}}));
    EXPECT_TRUE(wanted_tiles(l, PageRange::none(), {}).empty());
}

TEST(Paint, ReportIsSentOnlyWhenSomethingChanged) {
    ViewerState v = tall_page();
    ViewLayout l = v.layout();
    const auto first = v.report_viewport(l, PageRange::none());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->visible, (PageRange{0, 0}));
    EXPECT_EQ(first->thumbnails, PageRange::none());
    EXPECT_FLOAT_EQ(first->scale, 1);
    EXPECT_FALSE(v.report_viewport(l, PageRange::none()));

    v.scroll_offset.y += 10;  // less than a tile: the same rows
    EXPECT_FALSE(v.report_viewport(v.layout(), PageRange::none()));
    EXPECT_TRUE(v.report_viewport(v.layout(), PageRange{0, 0}));  // thumbnail range

    v.invert = true;  // resent for a changed strength even without forgetting
    auto report = v.report_viewport(v.layout(), PageRange{0, 0});
    ASSERT_TRUE(report);
    EXPECT_EQ(report->invert, 100);
    v.rotation = 1;
    EXPECT_TRUE(v.report_viewport(v.layout(), PageRange{0, 0}));
    v.forget_viewport_report();
    EXPECT_TRUE(v.report_viewport(v.layout(), PageRange{0, 0}));

    ViewerState empty;
    EXPECT_FALSE(empty.report_viewport(empty.layout(), PageRange::none()));
}

TEST(Paint, ReportRanges) {
    EXPECT_EQ(report_range({0, 0}, 1, std::nullopt), (PageRange{0, 0}));
    EXPECT_EQ(report_range({3, 5}, 10, std::nullopt), (PageRange{2, 6}));
    EXPECT_EQ(report_range({8, 9}, 10, std::nullopt), (PageRange{7, 9}));
    EXPECT_EQ(report_range({0, 1}, 10, 9u), (PageRange{8, 9}));
    EXPECT_EQ(report_range({0, 1}, 10, 0u), (PageRange{0, 1}));
}

TEST(Paint, EffectiveInversionStrength) {
    ViewerState v;
    EXPECT_EQ(v.effective_invert_strength(), 0);
    v.invert = true;
    const struct {
        std::uint8_t setting;
        std::uint8_t effective;
    } cases[] = {{0, 60}, {60, 60}, {75, 75}, {100, 100}, {255, 100}};
    for (const auto& c : cases) {
        v.settings.invert_strength = c.setting;
        EXPECT_EQ(v.effective_invert_strength(), c.effective) << int(c.setting);
    }
    v.invert_override = 20;  // a preview is taken unclamped
    EXPECT_EQ(v.effective_invert_strength(), 20);
}

TEST(Paint, InversionPreviewDebounce) {
    ViewerState v;
    EXPECT_FALSE(v.schedule_invert_refresh());
    EXPECT_EQ(v.invert_generation, 0u);
    v.invert = true;
    const auto first = *v.schedule_invert_refresh();
    const auto second = *v.schedule_invert_refresh();
    EXPECT_FALSE(v.apply_invert_refresh(first, 70));  // superseded
    v.last_viewport_report = ViewportReport{};
    EXPECT_TRUE(v.apply_invert_refresh(second, 80));
    EXPECT_FALSE(v.last_viewport_report);
    EXPECT_EQ(v.invert_override, 80);
    EXPECT_FALSE(v.apply_invert_refresh(second, 80));  // the same strength: no re-render
    v.end_invert_preview();
    EXPECT_FALSE(v.invert_override);
    EXPECT_FALSE(v.apply_invert_refresh(second, 90));
}

TEST(Paint, PageElements) {
    ViewerState v = tall_page();
    FakeSource source;
    source.thumbnails[0] = 7;
    source.tiles[{0, 1, 1}] = 11;
    source.tiles[{0, 0, 0}] = 10;
    source.tiles[{0, 5, 5}] = 12;  // beyond the page: never drawn
    const ViewLayout l = v.layout();
    const auto items = page_elements(v.paint_view(l, false), light_theme(), source);
    // Frame (light background), paper, thumbnail, then the tiles in row order.
    ASSERT_EQ(items.size(), 5u);
    const float x = (l.usable_width - 750) / 2;
    EXPECT_EQ(items[0].kind, PaintItem::Kind::Fill);
    EXPECT_EQ(items[0].rect, (Rect{x - 1, -101, x + 751, 901}));
    EXPECT_EQ(items[1].rect, (Rect{x, -100, x + 750, 900}));
    EXPECT_EQ(items[1].colour, light_theme().paper);
    EXPECT_EQ(items[2].kind, PaintItem::Kind::Image);
    EXPECT_EQ(items[2].image, 7u);
    EXPECT_EQ(items[2].rect, items[1].rect);
    EXPECT_EQ(items[3].image, 10u);
    EXPECT_EQ(items[3].rect, (Rect{x, -100, x + 512, 412}));
    EXPECT_EQ(items[4].image, 11u);
    EXPECT_EQ(items[4].rect, (Rect{x + 512, 412, x + 750, 900}));  // the partial last tile

    // On a dark background the page stands out: no frame.
    EXPECT_EQ(page_elements(v.paint_view(l, false), dark_theme(), source).size(), 4u);
}

TEST(Paint, SnappingAtFractionalDeviceScales) {
    ViewerState v = tall_page(1.5f);
    v.scroll_offset.y = 116.2f;
    FakeSource source;
    source.tiles[{0, 1, 1}] = 1;
    const ViewLayout l = v.layout();
    const auto on_pixels = [](float value) { return std::fabs(value * 1.5f - std::round(value * 1.5f)) < 1e-3f; };

    const auto still = page_elements(v.paint_view(l, false), light_theme(), source);
    ASSERT_EQ(still.size(), 3u);
    EXPECT_NEAR(still[0].rect.width() - still[1].rect.width(), 2 * (2 / 1.5f), 1e-4);  // b = 1.333
    const Rect tile = still[2].rect;
    EXPECT_TRUE(on_pixels(tile.left) && on_pixels(tile.top) && on_pixels(tile.width()) && on_pixels(tile.height()));
    EXPECT_NEAR(tile.left - still[1].rect.left, 512 / 1.5f, 1e-3);

    // While moving, the top follows the offset unsnapped; sizes stay snapped.
    const auto moving = page_elements(v.paint_view(l, true), light_theme(), source);
    EXPECT_NEAR(moving[1].rect.top, l.page_tops[0] - 116.2f, 1e-4);
    EXPECT_FALSE(on_pixels(moving[2].rect.top));
    EXPECT_TRUE(on_pixels(moving[2].rect.height()));
}

TEST(Paint, PaperAndInversionGreys) {
    const PaintColours colours = light_theme();
    EXPECT_EQ(inverted_page_colour(colours, 0), colours.paper);
    const struct {
        std::uint8_t strength;
        std::uint8_t paper;
        std::uint8_t white;
    } cases[] = {{0, 245, 255}, {60, 104, 102}, {100, 10, 0}, {200, 10, 0}, {1, 243, 252}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.strength));
        if (c.strength > 0) {
            EXPECT_EQ(grey_byte(inverted_page_colour(colours, c.strength)), c.paper);
        }
        const auto greys = inverted_greys(c.strength);
        EXPECT_EQ(grey_byte(greys[0]), c.white);
        EXPECT_EQ(grey_byte(greys[1]), c.paper);
    }
}

TEST(Paint, ColourConversionsAndContrast) {
    for (std::uint32_t rgb : {0x000000u, 0xFFFFFFu, 0xFF9D3Cu, 0x3366FFu, 0x12AB34u, 0xF5F5F5u, 0x800080u}) {
        const Rgba back = to_rgba(hex_colour(rgb));
        EXPECT_NEAR(back.r * 255, (rgb >> 16) & 0xFF, 1e-3) << std::hex << rgb;
        EXPECT_NEAR(back.g * 255, (rgb >> 8) & 0xFF, 1e-3) << std::hex << rgb;
        EXPECT_NEAR(back.b * 255, rgb & 0xFF, 1e-3) << std::hex << rgb;
    }
    const Hsla white = hex_colour(0xFFFFFF);
    const Hsla black = hex_colour(0x000000);
    EXPECT_NEAR(contrast_ratio(black, std::vector{white}), 21, 1e-3);
    EXPECT_NEAR(contrast_ratio(white, std::vector{white}), 1, 1e-6);
    EXPECT_TRUE(std::isinf(contrast_ratio(black, {})));
    // A translucent foreground is composited first; the worst background counts.
    EXPECT_NEAR(contrast_ratio(with_alpha(black, 0), std::vector{white}), 1, 1e-6);
    EXPECT_NEAR(contrast_ratio(black, std::vector{white, black}), 1, 1e-6);
}

TEST(Paint, PageFrameColour) {
    const std::vector<Hsla> paper{hex_colour(0xF5F5F5), hex_colour(0xF5F5F5)};
    EXPECT_FALSE(page_border_colour(dark_theme(), paper));
    const PaintColours light = light_theme();
    const auto frame = page_border_colour(light, paper);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->a, 1);
    std::vector<Hsla> references{light.view_background};
    references.insert(references.end(), paper.begin(), paper.end());
    EXPECT_GE(contrast_ratio(*frame, references), 3.0f);
    // A frame colour that already contrasts is taken as it is, made opaque.
    PaintColours strong = light;
    strong.page_frame = hex_colour(0x404040);
    EXPECT_EQ(page_border_colour(strong, paper), hex_colour(0x404040));
    // Nothing reaches 3: the best colour seen (black against white and mid grey).
    PaintColours hopeless = light;
    hopeless.view_background = hex_colour(0x777777);
    const std::vector<Hsla> mixed{hex_colour(0x777777), hex_colour(0x000000), hex_colour(0xFFFFFF)};
    const auto best = page_border_colour(hopeless, mixed);
    ASSERT_TRUE(best);
    std::vector<Hsla> refs{hopeless.view_background};
    refs.insert(refs.end(), mixed.begin(), mixed.end());
    const float score = contrast_ratio(*best, refs);
    EXPECT_LT(score, 3.0f);
    EXPECT_GT(score, contrast_ratio(hex_colour(0x777777), refs));  // better than the start
}

TEST(Paint, SelectionLines) {
    // Two lines of three characters, then an empty box.
    const std::vector<CharBox> chars{
        {0, 0, 10, 100, 90}, {0, 10, 20, 101, 89}, {0, 20, 30, 100, 90},  // line one
        {0, 0, 10, 80, 70},  {0, 10, 20, 80, 70},  {0, 20, 30, 80, 70},   // line two
        {0, 30, 30, 80, 70},                                              // no width: skipped
    };
    EXPECT_EQ(merge_selected_chars(chars, 0, 6),
              (std::vector<Rect>{{0, 101, 30, 89}, {0, 80, 30, 70}}));
    EXPECT_EQ(merge_selected_chars(chars, 1, 3), (std::vector<Rect>{{10, 101, 30, 89}, {0, 80, 10, 70}}));
    // A character far left of the previous one opens a new line.
    const std::vector<CharBox> back{{0, 50, 60, 100, 90}, {0, 10, 20, 100, 90}};
    EXPECT_EQ(merge_selected_chars(back, 0, 1).size(), 2u);
}

TEST(Paint, SelectionOverThreePages) {
    ViewerState v = make_view(uniform_pages(3, 100, 100), {400, 1000});
    FakeSource source;
    for (std::uint64_t p = 0; p < 3; ++p) source.texts[p] = {{0, 0, 10, 90, 80}, {0, 10, 20, 90, 80}, {0, 0, 10, 70, 60}};
    const ViewLayout l = v.layout();
    const PaintView view = v.paint_view(l, false);
    const auto colours = light_theme();
    EXPECT_TRUE(selection_quads(view, v.pages(), {1, 1}, {1, 1}, colours, source).empty());
    const auto quads = selection_quads(view, v.pages(), {2, 1}, {0, 2}, colours, source);  // focus before anchor
    // Page 0 from char 2 (one line), page 1 whole (two lines), page 2 to char 1 (one line).
    ASSERT_EQ(quads.size(), 4u);
    EXPECT_FLOAT_EQ(quads[0].colour.a, 0.35f);
    const float left = page_left(l, 0, 0);
    EXPECT_EQ(quads[1].rect, (Rect{left, l.page_tops[1] + 10, left + 20, l.page_tops[1] + 20}));
    source.texts.erase(1);  // not loaded yet: that page is left out
    EXPECT_EQ(selection_quads(view, v.pages(), {0, 2}, {2, 1}, colours, source).size(), 2u);
}

TEST(Paint, HitQuadsOnARotatedPage) {
    // A 600 x 800 page turned a quarter: x' = y, y' = 600 - x.
    ViewerState v = make_view({{600, 800}}, {1000, 1000});
    v.rotation = 1;
    const ViewLayout l = v.layout();
    const PaintView view = v.paint_view(l, false);
    const std::vector<HitRects> hits{{0, {{100, 700, 150, 650}}}, {0, {{0, 10, 10, 0}}}, {5, {{0, 10, 10, 0}}}};
    const auto quads = hit_quads(view, v.pages(), hits, 1, light_theme());
    ASSERT_EQ(quads.size(), 2u);
    const float left = page_left(l, 0, 0);
    const float top = l.page_tops[0];
    // x' from 650 to 700; y' from 450 to 500, measured down from the rotated height 600.
    EXPECT_EQ(quads[0].rect, (Rect{left + 650, top + 100, left + 700, top + 150}));
    EXPECT_FLOAT_EQ(quads[0].colour.a, 0.35f);
    EXPECT_FLOAT_EQ(quads[1].colour.a, 0.55f);  // the current hit
    // The PDF origin lies at the displayed top-left corner.
    EXPECT_EQ(quads[1].rect, (Rect{left, top, left + 10, top + 10}));
}
