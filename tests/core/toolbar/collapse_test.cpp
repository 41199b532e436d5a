// Which toolbar groups fit, and what the overflow menu then offers.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/toolbar/collapse.h"

using namespace toolbar;
using V = std::vector<std::uint8_t>;

namespace {

// Widths with fractions, so that the order of summation matters.
const std::vector<float> kWidths = {118.3f, 58.7f, 24.1f, 24.1f, 123.9f, 301.7f, 104.3f, 72.6f, 34.1f};
// Float addition is not associative. Another order could differ in the last bit and fail the
// nextafter cases, so the parentheses spell out the order: 12, then groups 5 to 8, then 28.
const float kFixed = ((((12.0f + kWidths[5]) + kWidths[6]) + kWidths[7]) + kWidths[8]) + 28.0f;
const float kAll = kWidths[0] + kWidths[1] + kWidths[2] + kWidths[3] + kWidths[4] + kFixed;
// Once a group is hidden, 44 more is needed, which kAll does not have. Hiding group 0 therefore
// lowers the needed width from about 901.8 to 827.5, by 118.3 - 44 = 74.3 and not by the full
// 118.3.
const float kNo0 = kWidths[1] + kWidths[2] + kWidths[3] + kWidths[4] + kFixed + 44.0f;
const float kNo1 = kWidths[2] + kWidths[3] + kWidths[4] + kFixed + 44.0f;
// Widths 2 and 3 leave together, because they belong to the same collapsible group, number 2. What
// is left, width 4, is collapsible group 3.
const float kNo2 = kWidths[4] + kFixed + 44.0f;

}  // namespace

TEST(ToolbarCollapse, BoundaryWidths) {
    const struct {
        float available;
        V visible;
    } cases[] = {
        {kAll, {0, 1, 2, 3}},
        {std::nextafter(kAll, 0.0f), {1, 2, 3}},
        {kAll - 1, {1, 2, 3}},
        {kNo0, {1, 2, 3}},
        {std::nextafter(kNo0, 0.0f), {2, 3}},
        {kNo1, {2, 3}},
        {std::nextafter(kNo1, 0.0f), {3}},
        {kNo2, {3}},
        {std::nextafter(kNo2, 0.0f), {}},
        {0, {}},
        {5000, {0, 1, 2, 3}},
    };
    // A width that matches the sum exactly still fits. nextafter towards 0 gives the largest float
    // below it, and that already hides the next group.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.available);
        EXPECT_EQ(visible_toolbar_groups(kWidths, c.available), c.visible);
    }
}

TEST(ToolbarCollapse, NarrowingHidesFromTheLowestAndWideningRestoresInReverse) {
    std::vector<V> seen;
    for (float a = 1400; a >= 300; a -= 1) {
        V v = visible_toolbar_groups(kWidths, a);
        // Only changes are kept, so a group that flickered on the way down would add an entry and
        // fail the comparison.
        if (seen.empty() || seen.back() != v) seen.push_back(v);
    }
    EXPECT_EQ(seen, (std::vector<V>{{0, 1, 2, 3}, {1, 2, 3}, {2, 3}, {3}, {}}));
    std::vector<V> back;
    for (float a = 300; a <= 1400; a += 1) {
        V v = visible_toolbar_groups(kWidths, a);
        if (back.empty() || back.back() != v) back.push_back(v);
    }
    EXPECT_EQ(back, (std::vector<V>{{}, {3}, {2, 3}, {1, 2, 3}, {0, 1, 2, 3}}));
}

TEST(ToolbarCollapse, EverythingShowsUntilTheFixedGroupsHaveReported) {
    // Eight of nine widths: the last fixed group has not reported, so everything shows even though
    // 10 is far too narrow.
    std::vector<float> w(kWidths.begin(), kWidths.begin() + 8);
    EXPECT_EQ(visible_toolbar_groups(w, 10), (V{0, 1, 2, 3}));
    w = kWidths;
    // A width of 0 counts as not reported, just like a missing one.
    w[7] = 0;
    EXPECT_EQ(visible_toolbar_groups(w, 10), (V{0, 1, 2, 3}));
    w[7] = 72;
    EXPECT_EQ(visible_toolbar_groups(w, 10), V{});
}

TEST(ToolbarCollapse, RecordedWidthsKeepAOnePixelHysteresis) {
    std::vector<float> w;
    EXPECT_FALSE(record_toolbar_width(w, 4, 0));  // an empty group keeps what it had
    EXPECT_TRUE(w.empty());
    // Recording index 4 grows the list to five entries and fills those not yet reported with 0.
    EXPECT_TRUE(record_toolbar_width(w, 4, 100));
    EXPECT_EQ(w, (std::vector<float>{0, 0, 0, 0, 100}));
    EXPECT_FALSE(record_toolbar_width(w, 4, 100.5f));
    EXPECT_FALSE(record_toolbar_width(w, 4, 101.0f));  // exactly 1 px is no change
    EXPECT_FALSE(record_toolbar_width(w, 4, -3));
    EXPECT_EQ(w[4], 100);
    // The comparison is with the stored 100, not with the last width offered: 101.25 is 1.25 away
    // and is stored, while 100.5 and 101.0 were not.
    EXPECT_TRUE(record_toolbar_width(w, 4, 101.25f));
    EXPECT_EQ(w[4], 101.25f);
    EXPECT_TRUE(record_toolbar_width(w, 1, 30));
    EXPECT_EQ(w.size(), 5u);
}

TEST(ToolbarCollapse, HiddenGroupsAndWhichToolbarGroupsShow) {
    EXPECT_EQ(hidden_toolbar_groups(V{0, 1, 2, 3}), V{});
    EXPECT_EQ(hidden_toolbar_groups(V{2, 3}), (V{0, 1}));
    EXPECT_EQ(hidden_toolbar_groups(V{}), (V{0, 1, 2, 3}));
    // These are collapsible numbers, 0 to 3, while group_shown takes toolbar group indexes, 0 to
    // 8. Collapsible 3 is toolbar group 4, so toolbar group 3 is hidden below although 3 is in
    // this list.
    const V visible{3};
    // Zoom out and zoom in go together; the fixed groups always show.
    for (std::uint8_t g : {0, 1, 2, 3}) EXPECT_FALSE(group_shown(g, visible)) << int(g);
    for (std::uint8_t g : {4, 5, 6, 7, 8}) EXPECT_TRUE(group_shown(g, visible)) << int(g);
}

TEST(ToolbarOverflow, SectionsOfTheHiddenGroups) {
    // The first flag ticks the continuous entry and the second the spread entry.
    const auto one = toolbar_overflow_entries(V{0}, true, false);
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(one[0].label_key, "toolbar.mode_continuous");
    EXPECT_EQ(one[0].checked, true);
    EXPECT_EQ(one[1].label_key, "toolbar.layout_spread");
    EXPECT_EQ(one[1].checked, false);
    EXPECT_TRUE(one[0].command->is<pdf_viewer::ToggleViewMode>());

    const auto all = toolbar_overflow_entries(V{0, 1, 2, 3}, false, true);
    std::vector<std::string_view> labels;
    // Separators stand only between sections, so four hidden groups give three of them, and they
    // count in the indexes used below.
    for (const auto& e : all) labels.push_back(e.separator ? "-" : e.label_key);
    EXPECT_EQ(labels, (std::vector<std::string_view>{
                          "toolbar.mode_continuous", "toolbar.layout_spread", "-", "toolbar.rotate_ccw",
                          "toolbar.rotate_cw", "-", "toolbar.zoom_out", "toolbar.zoom_in", "-",
                          "toolbar.first_page", "toolbar.last_page"}));
    EXPECT_EQ(all[0].checked, false);
    EXPECT_EQ(all[1].checked, true);
    EXPECT_FALSE(all[3].checked);
    EXPECT_TRUE(all[10].command->is<pdf_viewer::ScrollToEnd>());
    EXPECT_TRUE(toolbar_overflow_entries(V{}, true, true).empty());
}
