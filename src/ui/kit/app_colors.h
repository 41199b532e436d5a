#pragma once
// The program's colours and the theme's application: applying a theme by
// name, keeping four kit colours readable, rebuilding AppColors after every
// theme change, the built-in theme names and the native title-bar colours.

#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/config/settings_file.h"
#include "core/theme/program_colors.h"

class QObject;
class QWidget;

namespace ui::kit {

struct AppColors : theme::ProgramColors {
    // Derives the colours from the kit's current theme and stores them.
    static void rebuild();
    // A copy of the stored colours; rebuild() must have run once.
    static AppColors global();
};

// Makes the named theme current (the empty or an unknown name: the default
// themes, following the appearance), then fixes contrast and rebuilds AppColors.
void apply_theme(const std::string& name, QWidget* window = nullptr);

void ensure_theme_contrast();

// Once at start-up: contrast fix and AppColors rebuild after every theme change.
void observe_theme_changes();

// Runs `restyle` after every theme change, with AppColors already rebuilt,
// for as long as `receiver` lives: for widgets that hold colours of their own.
void on_theme_change(QObject* receiver, std::function<void()> restyle);

// Stores the names the registry holds now, unless they were stored before.
void record_builtin_theme_names();
const std::vector<std::string>& builtin_theme_names();

// The registry's names in ascending byte order.
std::vector<std::string> sorted_theme_names();

// 0xRRGGBB values for the native caption, its text and the window border.
void set_title_bar_colors(QWidget* window, std::uint32_t caption, std::uint32_t text, std::uint32_t border);
// The same from AppColors::global().
void color_title_bar(QWidget* window);

// Starts the watch of the themes folder; after the first read the configured
// theme is applied to `window` and its title bar coloured, once.
void watch_themes_folder(QWidget* window, const SettingsFile& settings, const QString& folder);

}  // namespace ui::kit
