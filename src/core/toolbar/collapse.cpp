/*
 * Turns measured group widths into the collapsible groups to show, and the rest into menu entries.
 * The visible list feeds hidden_toolbar_groups, whose result feeds toolbar_overflow_entries.
 * Widths are indexed by toolbar group (0 to 8), but both lists hold collapsible numbers (0 to 3);
 * group_shown maps between them. No state is kept here: the caller owns the widths.
 */
#include "core/toolbar/collapse.h"

#include <algorithm>
#include <cmath>

#include "core/toolbar/toolbar_model.h"

namespace toolbar {

bool record_toolbar_width(std::vector<float>& widths, std::size_t group, float width) {
    // Written as a negation so that NaN is rejected too.
    if (!(width > 0)) return false;
    if (widths.size() < group + 1) widths.resize(group + 1, 0.0f);
    // Compared with the stored width, not the last measured one, so slow drift is noticed once it
    // adds up to more than 1.
    if (!(std::fabs(widths[group] - width) > 1.0f)) return false;
    widths[group] = width;
    return true;
}

std::vector<std::uint8_t> visible_toolbar_groups(std::span<const float> w, float a) {
    // Without all four fixed widths the sum below would be too small.
    if (w.size() < 9 || !(w[5] > 0) || !(w[6] > 0) || !(w[7] > 0) || !(w[8] > 0)) return {0, 1, 2, 3};
    // Summed in this order so that the boundaries fall on the same floats every time.
    const float fixed = ((((12.0f + w[5]) + w[6]) + w[7]) + w[8]) + 28.0f;
    if (a >= w[0] + w[1] + w[2] + w[3] + w[4] + fixed) return {0, 1, 2, 3};
    // With every width 50, fixed is 240: all groups need 490, this step 484, the next 434, the
    // last 334. Widths 2 and 3 drop together, as both belong to collapsible group 2.
    if (a >= w[1] + w[2] + w[3] + w[4] + fixed + 44.0f) return {1, 2, 3};
    if (a >= w[2] + w[3] + w[4] + fixed + 44.0f) return {2, 3};
    if (a >= w[4] + fixed + 44.0f) return {3};
    return {};
}

std::vector<std::uint8_t> hidden_toolbar_groups(std::span<const std::uint8_t> visible) {
    std::vector<std::uint8_t> out;
    for (std::uint8_t g = 0; g < 4; ++g)
        if (std::ranges::find(visible, g) == visible.end()) out.push_back(g);
    return out;
}

bool group_shown(std::uint8_t index, std::span<const std::uint8_t> visible) {
    // at() throws for an index of 9 or more.
    const auto c = kToolbarGroups.at(index).collapsible;
    return !c || std::ranges::find(visible, *c) != visible.end();
}

std::vector<OverflowEntry> toolbar_overflow_entries(std::span<const std::uint8_t> hidden, bool continuous,
                                                    bool spread) {
    using namespace pdf_viewer;
    std::vector<OverflowEntry> out;
    for (const std::uint8_t g : hidden) {
        if (!out.empty()) out.push_back({true, {}, std::nullopt, std::nullopt});
        switch (g) {
        case 0:
            out.push_back({false, "toolbar.mode_continuous", continuous, ToggleViewMode{}});
            out.push_back({false, "toolbar.layout_spread", spread, TogglePageLayout{}});
            break;
        case 1:
            out.push_back({false, "toolbar.rotate_ccw", std::nullopt, RotateCounterClockwise{}});
            out.push_back({false, "toolbar.rotate_cw", std::nullopt, RotateClockwise{}});
            break;
        case 2:
            out.push_back({false, "toolbar.zoom_out", std::nullopt, ZoomOut{}});
            out.push_back({false, "toolbar.zoom_in", std::nullopt, ZoomIn{}});
            break;
        default:
            out.push_back({false, "toolbar.first_page", std::nullopt, ScrollToStart{}});
            out.push_back({false, "toolbar.last_page", std::nullopt, ScrollToEnd{}});
            break;
        }
    }
    return out;
}

}  // namespace toolbar
