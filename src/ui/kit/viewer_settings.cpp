/*
 * Copies the viewer's values out of the settings record into the viewer's own structs.
 */
#include "ui/kit/viewer_settings.h"

namespace ui::kit {

::viewer::ViewerSettings viewer_settings_from(const AppConfig& config) {
    // Filled by position: a reordered field has to move here too.
    return {config.spread_cover,  config.binding,         config.scroll_speed,
            config.scroll_easing, config.invert_strength, config.battery_saver};
}

::viewer::DisplayDefaults display_defaults_from(const AppConfig& config) {
    return {viewer_settings_from(config), config.view_mode, config.page_layout, config.zoom_mode};
}

}  // namespace ui::kit
