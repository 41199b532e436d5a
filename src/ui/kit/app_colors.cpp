/*
 * Keeps one program-wide AppColors snapshot derived from the kit theme's state and refreshes it
 * when that state changes. Applying a theme runs in a fixed order: choose the theme, correct its
 * contrast, then rebuild the snapshot, so that the derived colours come from the corrected state.
 * The change handler repeats the last two steps. Readers take copies through global(), which needs
 * one rebuild() before it.
 */
#include "ui/kit/app_colors.h"
#include "core/util/paths.h"

#include <QDir>
#include <QPointer>
#include <QWidget>

#include <mutex>
#include <optional>

#include "core/config/app_config.h"
#include "platform/system.h"
#include "ui/kit/theme_registry.h"

namespace ui::kit {

namespace {

std::optional<AppColors>& stored_colors() {
    static std::optional<AppColors> colors;
    return colors;
}

std::optional<std::vector<std::string>>& stored_builtin_names() {
    static std::optional<std::vector<std::string>> names;
    return names;
}

}  // namespace

void AppColors::rebuild() { stored_colors() = AppColors{theme::derive_program_colors(Theme::instance().state())}; }

AppColors AppColors::global() {
    // The assertion is compiled out of release builds, where a read that comes too early gets
    // default-constructed colours instead.
    Q_ASSERT_X(stored_colors().has_value(), "AppColors::global", "read before the first rebuild");
    return stored_colors().value_or(AppColors{});
}

void ensure_theme_contrast() {
    auto& kit_theme = Theme::instance();
    // Equal colours write nothing, so the change this causes settles at once.
    if (const auto fix = theme::theme_contrast_fix(kit_theme.state())) {
        kit_theme.update_colors([&](theme::ThemeState& s) { theme::apply_contrast_fix(s, *fix); });
    }
}

void apply_theme(const std::string& name, QWidget* window) {
    auto& kit_theme = Theme::instance();
    const theme::ThemeConfig* found = nullptr;
    // An empty name skips the lookup and leaves `found` null, which leads to the default themes
    // below.
    if (!name.empty() && !kit_theme.registry().themes().empty()) found = kit_theme.registry().find(name);
    if (found) {
        if (found->mode == theme::ThemeMode::Dark) kit_theme.set_dark(*found);
        else kit_theme.set_light(*found);
        kit_theme.set_mode(found->mode, window);
    } else {
        // Both defaults are set because following the appearance may need either of them.
        kit_theme.set_light(theme::default_light_theme());
        kit_theme.set_dark(theme::default_dark_theme());
        kit_theme.follow_appearance(window);
    }
    ensure_theme_contrast();
    AppColors::rebuild();
}

void observe_theme_changes() {
    // A second call must not connect again, or each change would run the handler twice.
    static bool registered = false;
    if (registered) return;
    registered = true;
    QObject::connect(&Theme::instance(), &Theme::changed, &Theme::instance(), [] {
        ensure_theme_contrast();
        AppColors::rebuild();
    });
}

void on_theme_change(QObject* receiver, std::function<void()> restyle) {
    // With `receiver` as the context object, Qt drops the connection when it is destroyed, so
    // `restyle` may safely capture it.
    QObject::connect(&Theme::instance(), &Theme::changed, receiver, [restyle = std::move(restyle)] {
        // Whichever slot runs first, it reads this theme's colours.
        AppColors::rebuild();
        restyle();
    });
}

void record_builtin_theme_names() {
    // The first call wins: names the registry gains later, such as those from a watched folder,
    // are not added.
    if (!stored_builtin_names()) stored_builtin_names() = sorted_theme_names();
}

const std::vector<std::string>& builtin_theme_names() {
    static const std::vector<std::string> none;
    // Before the names are recorded this refers to a separate empty list, so a reference taken
    // that early stays empty afterwards.
    return stored_builtin_names() ? *stored_builtin_names() : none;
}

std::vector<std::string> sorted_theme_names() { return Theme::instance().registry().sorted_names(); }

void set_title_bar_colors(QWidget* window, std::uint32_t caption, std::uint32_t text, std::uint32_t border) {
    if (!window) return;
    // Only a window that already has a native handle; asking for one would create it.
    platform::set_title_bar_colors(static_cast<std::uintptr_t>(window->window()->internalWinId()), caption, text, border);
}

void color_title_bar(QWidget* window) {
    const AppColors c = AppColors::global();
    set_title_bar_colors(window, theme::to_rgb_hex(c.title_bar_caption), theme::to_rgb_hex(c.title_bar_text),
                         theme::to_rgb_hex(c.title_bar_border));
}

void watch_themes_folder(QWidget* window, const SettingsFile& settings, const QString& folder) {
    // The callback can run after the window is destroyed; the QPointer then reads as null.
    QPointer<QWidget> target(window);
    Theme::instance().watch_folder(folder, [target, settings] {
        const AppConfig config = AppConfig::load(settings);
        if (!target) return;  // the window has gone
        apply_theme(config.theme, target);
        color_title_bar(target);
    });
}

}  // namespace ui::kit
