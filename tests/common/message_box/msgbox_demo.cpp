// Shows one message box over an owner window and prints the answer.
//
//   msgbox_demo [--title T] [--message M | --lines N] [--buttons SET]
//               [--default BUTTON] [--icon ICON] [--locale CODE]
//               [--screenshot FILE.png]
//
// On stderr: "ready" once the box has the keyboard, "released" for each
// mouse button released over it.

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <string>
#include <vector>

#include "common/message_box/message_box.h"
#include "core/util/paths.h"
#include "core/config/settings_file.h"
#include "core/i18n/translations.h"

namespace {

int usage(const char* why) {
    std::fprintf(stderr, "msgbox_demo: %s\n", why);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Read before Qt takes options such as -title out of argv.
    const std::vector<std::string> args(argv + 1, argv + argc);
    QApplication app(argc, argv);
    MessageBoxOptions options;
    options.title = "Tarvok PDF Viewer";
    options.message = "Message";
    std::string locale;
    std::string screenshot;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (i + 1 >= args.size()) return usage(("missing value after " + arg).c_str());
        const std::string& value = args[++i];
        if (arg == "--title") {
            options.title = value;
        } else if (arg == "--message") {
            options.message = value;
        } else if (arg == "--lines") {
            options.message.clear();
            const int n = std::stoi(value);
            for (int line = 1; line <= n; ++line)
                options.message += "Line " + std::to_string(line) + (line < n ? "\n" : "");
        } else if (arg == "--buttons") {
            const auto set = message_box::parse_buttons(value);
            if (!set) return usage("unknown button set");
            options.buttons = *set;
        } else if (arg == "--default") {
            options.default_button = message_box::parse_button(value);
            if (!options.default_button) return usage("unknown button");
        } else if (arg == "--icon") {
            const auto icon = message_box::parse_icon(value);
            if (!icon) return usage("unknown icon");
            options.icon = *icon;
        } else if (arg == "--locale") {
            locale = value;
        } else if (arg == "--screenshot") {
            screenshot = value;
        } else {
            return usage(("unknown option " + arg).c_str());
        }
    }
    if (!locale.empty()) {
        translations::load_locales(util::join_path(util::exe_dir(), "locales"));
        message_box::set_label_provider(translated_message_box_labels);
        translations::set_locale(locale);
    }

    QWidget owner;
    owner.setObjectName("msgbox-demo-owner");
    owner.setWindowTitle("msgbox_demo owner");
    owner.resize(800, 600);
    owner.move(100, 100);
    owner.show();
    // Once the owner window is up.
    QTimer::singleShot(0, &owner, [&] {
        message_box::show(&owner, options, [&owner](MessageBoxButton answer) {
            std::printf("%s%s\n", std::string(message_box::button_name(answer)).c_str(),
                        owner.isEnabled() ? "" : " (owner still disabled)");
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    });
    // Once the box has the keyboard: what a script cannot see through
    // xdotool, the picture, and "ready", after which keys reach the box.
    bool reported = false;
    QObject::connect(&app, &QApplication::focusChanged, &owner, [&reported, screenshot](QWidget*, QWidget* now) {
        QWidget* w = now ? now->window() : nullptr;
        if (reported || !w || w->objectName() != "message-box" || !w->isActiveWindow()) return;
        reported = true;
        auto* thumb = w->findChild<QWidget*>("message-box-scroll-thumb");
        std::fprintf(stderr, "box %dx%d thumb=%d\n", w->width(), w->height(), thumb && thumb->isVisible());
        if (!screenshot.empty()) {
            w->repaint();
            const QRect area = w->frameGeometry().adjusted(-24, -24, 24, 24);
            if (QScreen* screen = QGuiApplication::primaryScreen())
                screen->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                    .save(QString::fromStdString(screenshot), "PNG");
            std::fprintf(stderr, "screenshot written\n");
        }
        std::fprintf(stderr, "ready\n");
        std::fflush(stderr);
    });
    // Each release of a mouse button the box takes in: a script knows then
    // that everything the server queued before it has been handled.
    struct Releases : QObject {
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::MouseButtonRelease && watched->isWidgetType() &&
                static_cast<QWidget*>(watched)->window()->objectName() == "message-box") {
                std::fprintf(stderr, "released\n");
                std::fflush(stderr);
            }
            return false;
        }
    } releases;
    app.installEventFilter(&releases);
    return app.exec();
}
