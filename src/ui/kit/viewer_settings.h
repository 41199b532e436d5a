#pragma once
// The viewer's share of the settings record. Here, above both, because the
// viewer's core never includes the settings code.

#include "core/config/app_config.h"
#include "core/viewer/viewer_state.h"

namespace ui::kit {

::viewer::ViewerSettings viewer_settings_from(const AppConfig& config);
::viewer::DisplayDefaults display_defaults_from(const AppConfig& config);

}  // namespace ui::kit
