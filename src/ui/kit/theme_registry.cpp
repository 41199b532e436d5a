#include "ui/kit/theme_registry.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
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
    reload_timer_ = new QTimer(this);
    reload_timer_->setSingleShot(true);
    // Saving a file raises several events; read the folder once they settle.
    reload_timer_->setInterval(50);
    connect(reload_timer_, &QTimer::timeout, this, [this] {
        // Watch first: a file written while the folder is read then raises an event.
        rewatch();
        // Until the folder appears, changes beside it are none of the registry's.
        const bool present = QDir(folder_).exists();
        if (!present && !folder_present_) return;
        folder_present_ = present;
        reload_folder();
        emit registryReloaded();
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

void Theme::watch_folder(const QString& dir, std::function<void()> loaded) {
    folder_ = dir;
    if (!watcher_) {
        watcher_ = new QFileSystemWatcher(this);
        connect(watcher_, &QFileSystemWatcher::directoryChanged, reload_timer_, qOverload<>(&QTimer::start));
        connect(watcher_, &QFileSystemWatcher::fileChanged, reload_timer_, qOverload<>(&QTimer::start));
    }
    if (!watcher_->directories().isEmpty()) watcher_->removePaths(watcher_->directories());
    rewatch();
    folder_present_ = QDir(dir).exists();
    reload_folder();
    if (loaded) loaded();
}

void Theme::reload_folder() {
    registry_.reload_folder(QDir::toNativeSeparators(folder_).toStdString());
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

void Theme::rewatch() {
    if (!watcher_) return;
    if (!watcher_->files().isEmpty()) watcher_->removePaths(watcher_->files());
    const QDir dir(folder_);
    // A missing folder is normal: its parent is watched until it appears.
    const QString parent = QFileInfo(QDir::cleanPath(dir.absolutePath())).absolutePath();
    const QString target = dir.exists() ? folder_ : parent;
    const QStringList watched = watcher_->directories();
    if (watched != QStringList{target}) {
        if (!watched.isEmpty()) watcher_->removePaths(watched);
        if (QDir(target).exists()) watcher_->addPath(target);
    }
    if (!dir.exists()) return;
    const QStringList files = dir.entryList({QStringLiteral("*.json")}, QDir::Files);
    for (const QString& f : files) watcher_->addPath(dir.filePath(f));
}

}  // namespace ui::kit
