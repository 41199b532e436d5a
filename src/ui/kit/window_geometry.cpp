/*
 * Carries the window's place both ways between the settings' plain structs and Qt.
 * current_displays describes the screens, apply_window_placement puts a window on one of them, and
 * capture_window_state reads the window back. During a run a screen is known by its index in
 * QGuiApplication::screens(), which is good only while that list stays as it was; a captured state
 * carries the screen's UUID instead.
 */
#include "ui/kit/window_geometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include "platform/display_uuid.h"

namespace ui::kit {

namespace {

std::optional<std::string> screen_uuid(const QScreen* screen) {
    if (!screen) return std::nullopt;
    // The line breaks keep neighbouring fields apart: "AB" with "C" and "A" with "BC" give
    // different identities.
    const QString identity = screen->manufacturer() + '\n' + screen->model() + '\n' + screen->serialNumber() + '\n' +
                             screen->name();
    auto uuid = platform::display_uuid(identity.toStdString());
    if (uuid.empty()) return std::nullopt;
    return uuid;
}

RectF rect_of(const QRect& r) {
    return {static_cast<float>(r.x()), static_cast<float>(r.y()), static_cast<float>(r.width()),
            static_cast<float>(r.height())};
}

// Run-time ids: the screen's place in Qt's list when the window opens.
QScreen* screen_by_id(std::uint64_t id) {
    const auto screens = QGuiApplication::screens();
    // An id past the end gives null, and the placement then leaves the window's screen alone.
    return id < static_cast<std::uint64_t>(screens.size()) ? screens[static_cast<int>(id)] : nullptr;
}

}  // namespace

std::vector<DisplayInfo> current_displays() {
    std::vector<DisplayInfo> out;
    const auto screens = QGuiApplication::screens();
    for (int i = 0; i < screens.size(); ++i) {
        const QScreen* s = screens[i];
        out.push_back({static_cast<std::uint64_t>(i), screen_uuid(s), rect_of(s->geometry()),
                       rect_of(s->availableGeometry())});
    }
    return out;
}

// The argument goes unread: the index counts Qt's present list, so it fits `displays` only if no
// screen came or went since.
std::optional<std::size_t> primary_display_index(const std::vector<DisplayInfo>&) {
    const auto screens = QGuiApplication::screens();
    const int i = screens.indexOf(QGuiApplication::primaryScreen());
    if (i < 0) return std::nullopt;
    return static_cast<std::size_t>(i);
}

void apply_window_placement(QWidget& window, const WindowPlacement& p) {
    if (p.display) {
        if (QScreen* screen = screen_by_id(*p.display)) {
            window.winId();  // the native window must exist to pick its screen
            if (window.windowHandle()) window.windowHandle()->setScreen(screen);
        }
    }
    const QRect bounds(qRound(p.bounds.x), qRound(p.bounds.y), qRound(p.bounds.width), qRound(p.bounds.height));
    window.setGeometry(bounds);
    // Set after the geometry, so that the bounds above remain the ones to restore to.
    if (p.kind == WindowKind::Maximized) window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

WindowState capture_window_state(const QWidget& window) {
    WindowState s;
    // For a maximized window this is the rectangle from before maximizing; geometry() steps in
    // when Qt has no valid one.
    const QRect r = window.normalGeometry().isValid() ? window.normalGeometry() : window.geometry();
    s.x = static_cast<float>(r.x());
    s.y = static_cast<float>(r.y());
    s.width = static_cast<float>(r.width());
    s.height = static_cast<float>(r.height());
    s.maximized = window.isMaximized() && !window.isFullScreen();
    s.display = screen_uuid(window.screen());
    return s;
}

}  // namespace ui::kit
