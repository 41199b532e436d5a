#include <QApplication>
#include <QFontDatabase>
#include <QPointer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/config/settings_file.h"
#include "core/util/paths.h"
#include "core/startup/single_instance.h"
#include "platform/command_line.h"
#include "ui/app/main_window.h"
#include "ui/app/quit_signals.h"
#include "ui/app/run_application.h"
#include "ui/kit/icon_source.h"

namespace {

constexpr int kWindowFailureCode = 101;

void report_window_failure(const std::string& reason) {
    std::fprintf(stderr, "ウィンドウの生成に失敗しました: %s\n", reason.c_str());
}

// Qt aborts when its platform plugin cannot reach the display. While the
// application object is made its messages are held back: a fatal one becomes
// the program's own failure line and exit code, else they are passed on.
class DisplayFailureGuard {
public:
    DisplayFailureGuard() { previous_ = qInstallMessageHandler(&DisplayFailureGuard::hold); }
    ~DisplayFailureGuard() {
        qInstallMessageHandler(previous_);
        for (const Held& m : held_) {
            const QMessageLogContext context(m.file.c_str(), m.line, m.function.c_str(), m.category.c_str());
            previous_(m.type, context, m.text);
        }
        held_.clear();
    }
    DisplayFailureGuard(const DisplayFailureGuard&) = delete;
    DisplayFailureGuard& operator=(const DisplayFailureGuard&) = delete;

private:
    struct Held {
        QtMsgType type;
        std::string file, function, category;
        int line;
        QString text;
    };

    static std::string first_line(const QString& text) { return text.section(QLatin1Char('\n'), 0, 0).trimmed().toStdString(); }

    static void hold(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type == QtFatalMsg) {
            // The plugin's own warning says why ("could not connect to display :1"); the fatal text only that it failed.
            const auto why = std::find_if(held_.begin(), held_.end(), [](const Held& m) {
                return m.type != QtDebugMsg && m.type != QtInfoMsg && m.category.starts_with("qt.qpa");
            });
            report_window_failure(why != held_.end() ? first_line(why->text) : first_line(text));
            std::fflush(stderr);
            std::_Exit(kWindowFailureCode);
        }
        held_.push_back({type, context.file ? context.file : "", context.function ? context.function : "",
                         context.category ? context.category : "", context.line, text});
    }

    static inline QtMessageHandler previous_ = nullptr;
    static inline std::vector<Held> held_;
};

int run_full_instance(int argc, char** argv, std::vector<std::string> args, platform::InstanceCheck& instance) {
    const bool owns_lock = instance.lock != nullptr;
    std::optional<DisplayFailureGuard> guard(std::in_place);
    QApplication app(argc, argv);
    guard.reset();
    // The system's font list takes a while to read and the first text of the
    // window needs it: it is read on a worker meanwhile (the font database
    // may be used from any thread). Joined before the application goes.
    std::jthread fonts([] { (void)QFontDatabase::families(); });
    (void)ui::kit::program_icon_source();  // the program's icons ahead of the kit's
    ui::app::quit_on_termination_signals();
    auto started = ui::app::run_application({.exe_folder = util::exe_dir(),
                                             .args = std::move(args),
                                             .owns_lock = owns_lock,
                                             .release_lock = [&instance] { instance.lock.reset(); }});
    if (!started) {
        report_window_failure(started.error());
        return kWindowFailureCode;
    }
    const int code = app.exec();
    QPointer<ui::app::MainWindow> window = started->window;
    delete window.data();  // when it was not closed, but the program asked to quit
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args = platform::command_line_arguments(argc, argv);
    platform::InstanceCheck instance = single_instance::acquire();
    if (!instance.first) {
        // Written: the running instance takes over.
        if (single_instance::send_path(pdf_argument(args))) return 0;
        // Nobody took it: run on our own, without the lock.
    }
    const int code = run_full_instance(argc, argv, std::move(args), instance);
    instance.lock.reset();
    return code;
}
