#include <gtest/gtest.h>

#include <cmath>

#include "core/viewer/page_layout.h"
#include "core/viewer/paint_plan.h"
#include "viewer_fixture.h"

using namespace viewer_test;

namespace {

// Pages of distinct widths, so that left and right are told apart.
std::vector<PageSize> stepped_pages(std::size_t n) {
    std::vector<PageSize> pages;
    for (std::size_t i = 0; i < n; ++i) pages.push_back({100.0f + 10.0f * static_cast<float>(i), 200.0f});
    return pages;
}

LayoutInput input(const std::vector<PageSize>& pages, PageLayout layout = PageLayout::Single, bool cover = false,
                  BindingSide binding = BindingSide::Left, std::uint8_t rotation = 0) {
    return {pages, ViewZoomMode::Custom, 1.0f, layout, cover, binding, rotation};
}

}  // namespace

TEST(PageLayout, RowsForEveryModeAndBinding) {
    using Rows = std::vector<std::vector<std::size_t>>;  // pages of each row, drawn left to right
    const struct {
        const char* name;
        std::size_t pages;
        PageLayout layout;
        bool cover;
        BindingSide binding;
        Rows rows;
    } cases[] = {
        {"single pages", 3, PageLayout::Single, true, BindingSide::Left, {{0}, {1}, {2}}},
        {"one page, spread with cover", 1, PageLayout::Spread, true, BindingSide::Left, {{0}}},
        {"three, spread, left", 3, PageLayout::Spread, false, BindingSide::Left, {{0, 1}, {2}}},
        {"three, spread, right", 3, PageLayout::Spread, false, BindingSide::Right, {{1, 0}, {2}}},
        {"four, cover, left", 4, PageLayout::Spread, true, BindingSide::Left, {{0}, {1, 2}, {3}}},
        {"four, cover, right", 4, PageLayout::Spread, true, BindingSide::Right, {{0}, {2, 1}, {3}}},
        {"five, paired cover, left", 5, PageLayout::Spread, false, BindingSide::Left, {{0, 1}, {2, 3}, {4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pages = stepped_pages(c.pages);
        const ViewLayout l = layout_pages(input(pages, c.layout, c.cover, c.binding), {2000, 2000}, false, false, 1);
        ASSERT_EQ(l.page_count(), c.pages);
        float widest = 0;
        for (std::size_t r = 0; r < c.rows.size(); ++r) {
            const auto& row = c.rows[r];
            const float top = 16.0f + static_cast<float>(r) * (200 + 12);
            float x = 0;
            for (std::size_t page : row) {
                EXPECT_EQ(l.page_tops[page], top) << "page " << page;
                EXPECT_EQ(l.x_in_row[page], x) << "page " << page;
                x += pages[page].width + 12;
            }
            const float width = x - 12;
            for (std::size_t page : row) EXPECT_EQ(l.row_widths[page], width);
            widest = std::max(widest, width);
        }
        const float rows = static_cast<float>(c.rows.size());
        EXPECT_EQ(l.content_height, 16 + rows * 200 + (rows - 1) * 12 + 16);
        EXPECT_EQ(l.content_width, widest);
    }
}

TEST(PageLayout, PairOfDifferentHeightsSharesTheTop) {
    const std::vector<PageSize> pages{{100, 300}, {100, 200}, {100, 150}, {100, 50}};
    const ViewLayout l = layout_pages(input(pages, PageLayout::Spread), {2000, 2000}, false, false, 1);
    EXPECT_EQ(l.page_tops[0], l.page_tops[1]);
    EXPECT_EQ(l.page_tops[2], 16 + 300 + 12);
    EXPECT_EQ(l.page_tops[3], l.page_tops[2]);
    EXPECT_EQ(l.content_height, 16 + 300 + 12 + 150 + 16);
}

TEST(PageLayout, RotationSwapsSizes) {
    const std::vector<PageSize> pages{{600, 800}};
    for (std::uint8_t r : {0, 1, 2, 3}) {
        const ViewLayout l = layout_pages(input(pages, PageLayout::Single, false, BindingSide::Left, r), {2000, 2000},
                                          false, false, 1);
        EXPECT_EQ(l.page_sizes[0], (r % 2 ? Size{800, 600} : Size{600, 800})) << int(r);
    }
}

TEST(PageLayout, MarginAndGapSnapToDevicePixels) {
    const struct {
        float device_scale;
        float margin;
        float gap;
    } cases[] = {
        {1.1f, 18 / 1.1f, 13 / 1.1f},
        {1.5f, 16, 12},
        {1.0f, 16, 12},
        {0.0f, 16, 12},
    };
    const auto pages = uniform_pages(2, 100, 100);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device_scale);
        const ViewLayout l = layout_pages(input(pages), {1000, 1000}, false, false, c.device_scale);
        EXPECT_NEAR(l.page_tops[0], c.margin, 1e-4);
        EXPECT_NEAR(l.page_tops[1] - l.page_tops[0] - l.page_sizes[0].height, c.gap, 1e-4);
        EXPECT_NEAR(l.content_height - l.page_tops[1] - l.page_sizes[1].height, c.margin, 1e-4);
        // Page sizes land on whole device pixels too.
        if (c.device_scale > 0) {
            const float px = l.page_sizes[0].height * c.device_scale;
            EXPECT_NEAR(px, std::round(px), 1e-3);
        }
    }
    // A size between pixels is rounded to the nearest one at 1.5.
    const std::vector<PageSize> odd{{100.2f, 100.5f}};
    const ViewLayout l = layout_pages(input(odd), {1000, 1000}, false, false, 1.5f);
    EXPECT_NEAR(l.page_sizes[0].width, 150 / 1.5f, 1e-4);
    EXPECT_NEAR(l.page_sizes[0].height, 151 / 1.5f, 1e-4);
}

TEST(PageLayout, ScrollBarReserves) {
    const struct {
        const char* name;
        std::vector<PageSize> pages;
        bool vertical;
        bool horizontal;
        Size usable;
    } cases[] = {
        {"fits", uniform_pages(1, 200, 200), false, false, {500, 500}},
        {"taller only", uniform_pages(5, 200, 200), true, false, {486, 500}},
        {"wider only", uniform_pages(1, 600, 100), false, true, {500, 484}},
        {"both", uniform_pages(5, 600, 200), true, true, {486, 484}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ViewLayout l = layout_view(input(c.pages), {500, 500}, 1);
        EXPECT_EQ(l.vertical_bar, c.vertical);
        EXPECT_EQ(l.horizontal_bar, c.horizontal);
        EXPECT_EQ(l.usable_width, c.usable.width);
        EXPECT_EQ(l.usable_height, c.usable.height);
    }
    const std::vector<PageSize> none;
    const ViewLayout empty = layout_view(input(none), {0, -5}, 1);
    EXPECT_EQ(empty.page_count(), 0u);
    EXPECT_EQ(empty.usable_width, 1);
    EXPECT_EQ(empty.usable_height, 1);
    EXPECT_EQ(empty.content_height, 0);
}

TEST(PageLayout, RowPlacementInTheViewport) {
    // A 300 wide page and a 900 wide page in a 500 wide viewport.
    const std::vector<PageSize> pages{{300, 100}, {900, 100}};
    const ViewLayout l = layout_view(input(pages), {500, 1000}, 1);
    ASSERT_EQ(l.usable_height, 1000 - 16);
    for (float sx : {0.0f, 150.0f, 5000.0f}) {
        EXPECT_EQ(page_left(l, 0, sx), 100) << sx;  // narrow rows stay centred
    }
    EXPECT_EQ(page_left(l, 1, 0), 0);
    EXPECT_EQ(page_left(l, 1, 150), -150);
    EXPECT_EQ(page_left(l, 1, 5000), -400);  // never beyond the right edge
}

TEST(PageLayout, CurrentPageAndVisibleRange) {
    // Tops at 16, 228, 440, ...; rows of 200 with 12 gaps; usable height 400.
    auto pages = uniform_pages(10, 300, 200);
    const ViewLayout l = layout_view(input(pages), {500, 400}, 1);
    ASSERT_EQ(l.usable_height, 400);
    const struct {
        float scroll_y;
        std::uint64_t current;
        PageRange visible;
    } cases[] = {
        {0, 0, {0, 1}},
        {28, 1, {0, 1}},    // centre exactly on the second top
        {20, 0, {0, 1}},    // centre in the gap: the row above
        {40, 1, {0, 1}},    // bottom exactly on the third top excludes it
        {42, 1, {0, 2}},
        {230, 1, {1, 2}},   // first visible is the row holding the top edge
        {-100, 0, {0, 1}},  // above every row
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scroll_y);
        EXPECT_EQ(current_page_at(l, c.scroll_y), c.current);
        EXPECT_EQ(visible_range(l, c.scroll_y, ViewMode::Continuous, 0), c.visible);
    }
    // The single view mode shows the current page's row only, spreads included.
    EXPECT_EQ(visible_range(l, 0, ViewMode::Single, 4), (PageRange{4, 4}));
    const ViewLayout spread = layout_view(input(pages, PageLayout::Spread, true), {800, 400}, 1);
    EXPECT_EQ(visible_range(spread, 0, ViewMode::Single, 4), (PageRange{3, 4}));
    EXPECT_EQ(visible_range(spread, 0, ViewMode::Single, 99), (PageRange{9, 9}));
    EXPECT_EQ(row_lookup(spread, spread.page_tops[4] + 1), 3u);
}

TEST(PageLayout, PagePointForEveryRotationRoundTrips) {
    // One 600 x 800 point page at 1 px per point in a wide viewport.
    const std::vector<PageSize> pages{{600, 800}};
    const struct {
        std::uint8_t rotation;
        Point area;  // 10 px right and 20 px down from the page's top-left corner
        Point expected;
    } cases[] = {
        {0, {10, 20}, {10, 780}},
        {1, {10, 20}, {20, 10}},
        {2, {10, 20}, {590, 20}},
        {3, {10, 20}, {580, 790}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.rotation));
        const ViewLayout l = layout_view(input(pages, PageLayout::Single, false, BindingSide::Left, c.rotation),
                                         {2000, 2000}, 1);
        const Point scroll{0, 30};
        const Point origin{page_left(l, 0, scroll.x), l.page_tops[0] - scroll.y};
        const Point area{origin.x + c.area.x, origin.y + c.area.y};
        const auto hit = page_point_at(l, pages, c.rotation, area, scroll);
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->page, 0u);
        EXPECT_NEAR(hit->point.x, c.expected.x, 1e-3);
        EXPECT_NEAR(hit->point.y, c.expected.y, 1e-3);
        // A tiny page-space box at that point comes back where it was picked.
        const Point p = hit->point;
        const Rect view = page_rect_to_view({p.x - 1, p.y + 1, p.x + 1, p.y - 1}, pages[0], c.rotation, l.scale,
                                            origin.x, origin.y);
        EXPECT_NEAR((view.left + view.right) / 2, area.x, 1e-3);
        EXPECT_NEAR((view.top + view.bottom) / 2, area.y, 1e-3);
    }
    // Rotated a quarter turn, the displayed top-left corner is the PDF origin.
    const ViewLayout l = layout_view(input(pages, PageLayout::Single, false, BindingSide::Left, 1), {2000, 2000}, 1);
    const auto corner = page_point_at(l, pages, 1, {page_left(l, 0, 0), l.page_tops[0]}, {0, 0});
    EXPECT_EQ(corner->point, (Point{0, 0}));
}

TEST(PageLayout, PagePointOutsideThePage) {
    const std::vector<PageSize> pages{{100, 100}, {100, 100}, {100, 100}};
    const ViewLayout l = layout_view(input(pages, PageLayout::Spread), {1000, 1000}, 1);
    const float left0 = page_left(l, 0, 0);
    const float left1 = page_left(l, 1, 0);
    // Left of the left page: negative u on page 0.
    auto p = page_point_at(l, pages, 0, {left0 - 5, 20}, {0, 0});
    EXPECT_EQ(p->page, 0u);
    EXPECT_NEAR(p->point.x, -5, 1e-4);
    // In the gap between the pair, nearer to the right page.
    p = page_point_at(l, pages, 0, {left1 - 2, 20}, {0, 0});
    EXPECT_EQ(p->page, 1u);
    // Exactly halfway keeps the lower index.
    p = page_point_at(l, pages, 0, {left1 - 6, 20}, {0, 0});
    EXPECT_EQ(p->page, 0u);
    // In the gap below the first row: that row, v beyond the height.
    p = page_point_at(l, pages, 0, {left0 + 10, 16 + 100 + 5}, {0, 0});
    EXPECT_EQ(p->page, 0u);
    EXPECT_NEAR(p->point.y, 100 - 105, 1e-4);
    EXPECT_FALSE(page_point_at(layout_view(input({}), {10, 10}, 1), {}, 0, {1, 1}, {0, 0}));
}

TEST(PageLayout, ThumbnailAspect) {
    EXPECT_FLOAT_EQ(thumbnail_aspect({}, 0), 1.414f);
    const std::vector<PageSize> tall{{100, 150}, {100, 180}, {0, 500}};
    EXPECT_FLOAT_EQ(thumbnail_aspect(tall, 0), 1.8f);
    EXPECT_FLOAT_EQ(thumbnail_aspect(tall, 1), 1.414f);
    const std::vector<PageSize> strip{{100, 1000}};
    EXPECT_FLOAT_EQ(thumbnail_aspect(strip, 2), 2.0f);
    EXPECT_FLOAT_EQ(thumbnail_aspect(strip, 3), 1.414f);
}

TEST(PageLayout, PageAreaAroundTheChrome) {
    PageAreaChrome chrome{300.0f, true, false, false};
    EXPECT_EQ(page_area_size({1200, 900}, chrome), (Size{888, 796}));
    EXPECT_EQ(page_area_origin(chrome), (Point{306, 74}));
    chrome.search_open = true;
    EXPECT_EQ(page_area_size({1200, 900}, chrome).height, 796 - 34);
    chrome.changed_file_bar = true;
    EXPECT_EQ(page_area_size({1200, 900}, chrome).height, 796 - 68);
    EXPECT_EQ(page_area_origin(chrome).y, 74 + 68);
    chrome = {std::nullopt, true, false, false};
    EXPECT_EQ(page_area_origin(chrome).x, 246);
    chrome.side_panel_shown = false;
    EXPECT_EQ(page_area_origin(chrome).x, 6);
    EXPECT_EQ(page_area_size({5, 5}, chrome), (Size{1, 1}));
}

// Sizes of later pages arrive after the first frame: the current page stays
// where it is on screen, whatever the pages before it turned out to be, in
// a custom zoom and in fit width (whose scale follows the widest page).
TEST(Layout, SizesArrivingKeepTheCurrentPageInPlace) {
    struct Case {
        const char* name;
        bool fit_width;
        PageSize before_current;  // the real size of every page before the current one
        PageSize current;         // the current page's own real size
    };
    const Case cases[] = {
        {"taller pages before", false, {612, 1584}, {612, 792}},
        {"shorter pages before", false, {300, 200}, {612, 792}},
        {"the page itself taller", false, {612, 792}, {612, 1200}},
        {"fit width, wider pages before", true, {1224, 792}, {612, 792}},
    };
    for (const Case& c : cases) {
        auto v = make_view(uniform_pages(1000, 612, 792), {800, 600});
        if (c.fit_width) v.set_zoom_mode(ViewZoomMode::FitWidth);
        v.begin_frame({800, 600}, 1, false, at(0));
        const ViewLayout l0 = v.layout();
        v.scroll_offset = v.scroll_target = {0, l0.page_tops[500] + 100};
        v.begin_frame({800, 600}, 1, false, at(0));
        ASSERT_EQ(v.current_page, 500u) << c.name;
        const float on_screen = v.layout().page_tops[500] - v.scroll_offset.y;

        auto sizes = uniform_pages(1000, 612, 792);
        std::fill_n(sizes.begin(), 500, c.before_current);
        sizes[500] = c.current;
        v.update_page_sizes(sizes);
        v.begin_frame({800, 600}, 1, false, at(0));
        const ViewLayout l1 = v.layout();
        EXPECT_EQ(v.current_page, 500u) << c.name;
        EXPECT_NEAR(l1.page_tops[500] - v.scroll_offset.y, on_screen * l1.scale / l0.scale, 0.5f) << c.name;
        EXPECT_EQ(v.pages(), sizes) << c.name;
    }
}

// A far jump under way when the sizes arrive still lands on its page.
TEST(Layout, SizesArrivingDuringAFarJumpKeepItsTarget) {
    auto v = make_view(uniform_pages(1000, 612, 792), {800, 600});
    v.begin_frame({800, 600}, 1, false, at(0));
    v.go_to_page(900, true, at(1));
    ASSERT_TRUE(v.far_jump);
    const float w = v.far_jump->half_duration;
    v.begin_frame({800, 600}, 1, false, at(1 + 0.5 * w));
    auto sizes = uniform_pages(1000, 612, 792);
    std::fill_n(sizes.begin(), 500, PageSize{612, 1584});
    v.update_page_sizes(sizes);
    v.begin_frame({800, 600}, 1, false, at(1 + 3 * w));
    v.begin_frame({800, 600}, 1, false, at(2 + 3 * w));
    EXPECT_FALSE(v.far_jump);
    EXPECT_EQ(v.current_page, 900u);
    EXPECT_NEAR(v.scroll_offset.y, v.layout().page_tops[900] - 16, 0.5f);
}
