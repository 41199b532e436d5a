#pragma once
// The main window's placement between the settings and Qt's screens.

#include <QWidget>
#include <vector>

#include "core/config/window_placement.h"

namespace ui::kit {

// The attached screens in Qt's order, each with a stable UUID.
std::vector<DisplayInfo> current_displays();
std::optional<std::size_t> primary_display_index(const std::vector<DisplayInfo>& displays);

void apply_window_placement(QWidget& window, const WindowPlacement& placement);

// The window's normal bounds, maximized state and display, for the settings.
WindowState capture_window_state(const QWidget& window);

}  // namespace ui::kit
