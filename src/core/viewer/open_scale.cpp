/*
 * Takes the fixed rows, the side panel and the open bars off the viewport, then has zoom_scale fit
 * the pages into what remains.
 */
#include "core/viewer/open_scale.h"

#include <algorithm>

namespace viewer {

float estimate_open_scale(const OpenScaleInput& in) {
    constexpr float kPad = 12;
    // These deductions equal those of page_area_size, so both must change together.
    constexpr float kChrome = 36 + 32 + 24;  // the window's fixed rows around the pages
    constexpr float kBar = 34;
    float width = in.viewport.width - kPad;
    if (in.side_panel_shown) width -= in.side_panel_width.value_or(kDefaultSidePanelWidth);
    float height = in.viewport.height - kPad - kChrome;
    if (in.changed_file_bar) height -= kBar;
    if (in.search_bar) height -= kBar;
    return zoom_scale(in.layout, std::max(width, 1.0f), std::max(height, 1.0f)) * in.device_scale;
}

}  // namespace viewer
