#pragma once
// The kit's theme: the registry of named themes (built-in and from a watched
// themes folder), the light and dark slots, the mode, the resolved colours,
// and their application to the Qt palette of the whole application.

#include <QObject>
#include <QPalette>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

#include "core/theme/theme.h"

class QFileSystemWatcher;
class QTimer;
class QWidget;

namespace ui::kit {

QColor to_qcolor(theme::Hsla c);

class Theme : public QObject {
    Q_OBJECT
public:
    static Theme& instance();

    const theme::ThemeRegistry& registry() const { return registry_; }
    const theme::ThemeState& state() const { return state_; }
    theme::ThemeMode mode() const { return state_.mode; }

    // Slot changes take effect at the next set_mode or follow_appearance.
    void set_light(theme::ThemeConfig config) { state_.light = std::move(config); }
    void set_dark(theme::ThemeConfig config) { state_.dark = std::move(config); }

    // Switches the mode, resolves the colours, applies them and notifies.
    void set_mode(theme::ThemeMode mode, QWidget* window = nullptr);
    // The mode of the system's light or dark appearance.
    void follow_appearance(QWidget* window = nullptr);
    // Changes resolved colours in one update and notifies.
    void update_colors(const std::function<void(theme::ThemeState&)>& change);

    // Watches `dir` for theme files: reads them into the registry, then runs
    // `loaded` once. Later changes reload the registry (and a theme in use
    // whose file changed). A folder that does not exist yet is read once it appears.
    void watch_folder(const QString& dir, std::function<void()> loaded);
    QString folder() const { return folder_; }

    QPalette palette() const;

signals:
    // After every change of the mode or the resolved colours.
    void changed();
    // After the registry was read again from the folder.
    void registryReloaded();

private:
    Theme();
    void apply(QWidget* window);
    void reload_folder();
    void rewatch();

    theme::ThemeRegistry registry_;
    theme::ThemeState state_;
    // What the program's palette and style sheet were last made from.
    std::optional<std::pair<theme::ThemeMode, theme::ResolvedColors>> applied_;
    QString folder_;
    bool folder_present_ = false;
    QFileSystemWatcher* watcher_ = nullptr;
    QTimer* reload_timer_ = nullptr;
};

}  // namespace ui::kit
