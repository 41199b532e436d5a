#pragma once
// The render scale sent with an open request: the model is asked to open
// before the view has laid out any page, so the scale is estimated from the
// window's size and the zoom settings.

#include <optional>

#include "core/viewer/geometry.h"
#include "core/viewer/page_layout.h"

namespace viewer {

inline constexpr float kDefaultSidePanelWidth = 240.0f;

// `layout` holds the zoom settings and the model's pages before the open
// (none: the default page).
struct OpenScaleInput {
    Size viewport;
    bool side_panel_shown = false;
    std::optional<float> side_panel_width;  // the first stored size
    bool changed_file_bar = false;
    bool search_bar = false;
    float device_scale = 1;
    LayoutInput layout;
};

// Device pixels per point for the first rendering.
float estimate_open_scale(const OpenScaleInput& in);

}  // namespace viewer
