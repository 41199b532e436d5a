#include "ui/kit/theme_registry.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include "core/theme/color.h"
#include "platform/system.h"

namespace ui::kit {

using theme::ColorKey;

QColor to_qcolor(theme::Hsla c) {
    const theme::Rgba rgb = theme::to_rgba(c);
    return QColor::fromRgbF(std::clamp(rgb.r, 0.0f, 1.0f), std::clamp(rgb.g, 0.0f, 1.0f), std::clamp(rgb.b, 0.0f, 1.0f),
                            std::clamp(rgb.a, 0.0f, 1.0f));
}

Theme& Theme::instance() {
    static Theme* theme = new Theme;  // lives for the whole run
    return *theme;
}

Theme::Theme() {
    state_.resolve();
    reader_ = [](const std::string& dir, const std::atomic<bool>& stop) { return theme::read_theme_folder(dir, &stop); };
    reload_timer_ = new QTimer(this);
    reload_timer_->setSingleShot(true);
    // Saving a file raises several events; read the folder once they settle.
    reload_timer_->setInterval(50);
    connect(reload_timer_, &QTimer::timeout, this, [this] {
        // Watch first: a file written while the folder is read then raises an event.
        watch_dir();
        // Until the folder appears, changes beside it are none of the registry's.
        const bool present = QDir(folder_).exists();
        if (!present && !folder_present_) return;
        folder_present_ = present;
        start_read();
    });
}

void Theme::set_mode(theme::ThemeMode mode, QWidget* window) {
    state_.mode = mode;
    state_.resolve();
    // The readable contrast before the colours go out: a second apply for
    // it would restyle every widget of the program once more.
    if (const auto fix = theme::theme_contrast_fix(state_)) theme::apply_contrast_fix(state_, *fix);
    apply(window);
}

void Theme::follow_appearance(QWidget* window) {
    const bool dark = platform::system_appearance() == platform::Appearance::Dark;
    set_mode(dark ? theme::ThemeMode::Dark : theme::ThemeMode::Light, window);
}

void Theme::update_colors(const std::function<void(theme::ThemeState&)>& change) {
    change(state_);
    apply(nullptr);
}

QPalette Theme::palette() const {
    const auto c = [&](ColorKey k) { return to_qcolor(state_.color(k)); };
    QPalette p;
    p.setColor(QPalette::Window, c(ColorKey::Background));
    p.setColor(QPalette::WindowText, c(ColorKey::Foreground));
    p.setColor(QPalette::Base, c(ColorKey::Background));
    p.setColor(QPalette::AlternateBase, c(ColorKey::ListHoverBackground));
    p.setColor(QPalette::Text, c(ColorKey::Foreground));
    p.setColor(QPalette::Button, c(ColorKey::TitleBarBackground));
    p.setColor(QPalette::ButtonText, c(ColorKey::Foreground));
    p.setColor(QPalette::ToolTipBase, c(ColorKey::PopoverBackground));
    p.setColor(QPalette::ToolTipText, c(ColorKey::PopoverForeground));
    p.setColor(QPalette::PlaceholderText, c(ColorKey::MutedForeground));
    p.setColor(QPalette::Highlight, c(ColorKey::SelectionBackground));
    p.setColor(QPalette::HighlightedText, c(ColorKey::Foreground));
    p.setColor(QPalette::Link, c(ColorKey::Link));
    p.setColor(QPalette::Mid, c(ColorKey::Border));
    p.setColor(QPalette::Dark, c(ColorKey::Border));
    p.setColor(QPalette::Disabled, QPalette::Text, c(ColorKey::MutedForeground));
    p.setColor(QPalette::Disabled, QPalette::WindowText, c(ColorKey::MutedForeground));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, c(ColorKey::MutedForeground));
    return p;
}

void Theme::apply(QWidget* window) {
    // The same colours again (an Apply that kept the theme) restyle nothing:
    // a restyle walks every widget, and while a long search brings hits in
    // it held the window for a long while.
    if (applied_ && applied_->first == state_.mode && applied_->second == state_.colors) {
        if (window) window->update();
        return;
    }
    applied_.emplace(state_.mode, state_.colors);
    if (qApp) {
        QApplication::setPalette(palette());
        const auto hex = [&](ColorKey k) { return to_qcolor(state_.color(k)).name(QColor::HexArgb); };
        qApp->setStyleSheet(QStringLiteral("QToolTip { color: %1; background-color: %2; border: 1px solid %3; }")
                                .arg(hex(ColorKey::PopoverForeground), hex(ColorKey::PopoverBackground),
                                     hex(ColorKey::Border)));
    }
    if (window) window->update();
    emit changed();
}

namespace {

// The files whose changes the watcher reports besides the folder's own.
QStringList theme_files(const QString& folder) {
    const QDir dir(folder);
    QStringList files;
    for (const QString& f : dir.entryList({QStringLiteral("*.json")}, QDir::Files)) files << dir.filePath(f);
    return files;
}

}  // namespace

void Theme::set_folder_reader(FolderReader reader) { reader_ = std::move(reader); }

void Theme::watch_folder(const QString& dir, std::function<void()> loaded) {
    folder_ = dir;
    ++generation_;
    read_again_ = false;
    if (!watcher_) {
        watcher_ = new QFileSystemWatcher(this);
        connect(watcher_, &QFileSystemWatcher::directoryChanged, reload_timer_, qOverload<>(&QTimer::start));
        connect(watcher_, &QFileSystemWatcher::fileChanged, reload_timer_, qOverload<>(&QTimer::start));
        if (qApp) connect(qApp, &QCoreApplication::aboutToQuit, this, [stop = stop_] { stop->store(true); });
    }
    if (!watcher_->directories().isEmpty()) watcher_->removePaths(watcher_->directories());
    watch_dir();
    folder_present_ = QDir(dir).exists();
    // The first read is part of the start and runs here: each file is read
    // only up to its bound.
    watch_files(theme_files(folder_));
    install(reader_(QDir::toNativeSeparators(folder_).toStdString(), *stop_));
    if (loaded) loaded();
}

void Theme::install(std::vector<theme::ThemeConfig> themes) {
    registry_.set_folder_themes(std::move(themes));
    // A theme in use whose file changed takes its new colours.
    bool slot_changed = false;
    for (theme::ThemeConfig* slot : {&state_.light, &state_.dark}) {
        if (const theme::ThemeConfig* fresh = registry_.find(slot->name); fresh && !(*fresh == *slot) && fresh->mode == slot->mode) {
            *slot = *fresh;
            slot_changed = true;
        }
    }
    if (slot_changed) set_mode(state_.mode);
}

void Theme::start_read() {
    if (reading_) {
        read_again_ = true;
        return;
    }
    reading_ = true;
    read_again_ = false;
    // The worker reads and parses; only the swap of the registry and the
    // watches run here, when it is done.
    QThreadPool::globalInstance()->start(
        [this, generation = generation_, folder = folder_, reader = reader_, stop = stop_] {
            auto read = std::make_shared<FolderRead>();
            read->files = theme_files(folder);
            read->themes = reader(QDir::toNativeSeparators(folder).toStdString(), *stop);
            QMetaObject::invokeMethod(
                this, [this, generation, read] { finish_read(generation, std::move(*read)); }, Qt::QueuedConnection);
        });
}

void Theme::finish_read(unsigned generation, FolderRead read) {
    reading_ = false;
    if (generation == generation_) {
        watch_files(read.files);
        install(std::move(read.themes));
        emit registryReloaded();
    }
    if (read_again_) start_read();
}

void Theme::watch_dir() {
    if (!watcher_) return;
    const QDir dir(folder_);
    // A missing folder is normal: its parent is watched until it appears.
    const QString parent = QFileInfo(QDir::cleanPath(dir.absolutePath())).absolutePath();
    const QString target = dir.exists() ? folder_ : parent;
    const QStringList watched = watcher_->directories();
    if (watched != QStringList{target}) {
        if (!watched.isEmpty()) watcher_->removePaths(watched);
        if (QDir(target).exists()) watcher_->addPath(target);
    }
}

void Theme::watch_files(const QStringList& files) {
    if (!watcher_) return;
    // Only the difference: a folder of many themes is not watched anew on each change.
    QSet<QString> wanted(files.begin(), files.end());
    QStringList gone;
    for (const QString& f : watcher_->files())
        if (!wanted.remove(f)) gone << f;
    if (!gone.isEmpty()) watcher_->removePaths(gone);
    if (!wanted.isEmpty()) watcher_->addPaths(QStringList(wanted.begin(), wanted.end()));
}

}  // namespace ui::kit
