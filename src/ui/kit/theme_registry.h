#pragma once
// The kit's theme: the registry of named themes (built-in and from a watched
// themes folder), the light and dark slots, the mode, the resolved colours,
// and their application to the Qt palette of the whole application.

#include <QObject>
#include <QPalette>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
    // whose file changed): the files are read on a worker thread and the
    // registry replaced on the UI thread, so a large or slow folder never
    // holds the window. A folder that does not exist yet is read once it appears.
    void watch_folder(const QString& dir, std::function<void()> loaded);
    QString folder() const { return folder_; }

    // How the folder's themes are read (any thread; stops early once `stop`
    // is raised). theme::read_theme_folder unless a test puts its own.
    using FolderReader = std::function<std::vector<theme::ThemeConfig>(const std::string& dir,
                                                                        const std::atomic<bool>& stop)>;
    void set_folder_reader(FolderReader reader);

    QPalette palette() const;

signals:
    // After every change of the mode or the resolved colours.
    void changed();
    // After the registry was read again from the folder (after a change;
    // not for watch_folder's own first read).
    void registryReloaded();

private:
    Theme();
    struct FolderRead {
        std::vector<theme::ThemeConfig> themes;
        QStringList files;
    };

    void apply(QWidget* window);
    // Puts the folder's themes into the registry; a slot whose theme changed
    // takes its new colours.
    void install(std::vector<theme::ThemeConfig> themes);
    void start_read();
    void finish_read(unsigned generation, FolderRead read);
    void watch_dir();
    void watch_files(const QStringList& files);

    theme::ThemeRegistry registry_;
    theme::ThemeState state_;
    // What the program's palette and style sheet were last made from.
    std::optional<std::pair<theme::ThemeMode, theme::ResolvedColors>> applied_;
    QString folder_;
    bool folder_present_ = false;
    QFileSystemWatcher* watcher_ = nullptr;
    QTimer* reload_timer_ = nullptr;
    FolderReader reader_;
    // Raised when the program quits: a read still running ends early.
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    // One read at a time; a change during it reads once more after it.
    bool reading_ = false;
    bool read_again_ = false;
    // A read started for an earlier watch_folder is not installed.
    unsigned generation_ = 0;
};

}  // namespace ui::kit
