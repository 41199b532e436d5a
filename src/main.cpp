#include <QApplication>
#include <QPointer>

#include <cstdio>

#include "core/config/settings_file.h"
#include "core/util/paths.h"
#include "core/startup/single_instance.h"
#include "platform/command_line.h"
#include "ui/app/main_window.h"
#include "ui/app/quit_signals.h"
#include "ui/app/run_application.h"
#include "ui/kit/icon_source.h"

namespace {

int run_full_instance(int argc, char** argv, std::vector<std::string> args, bool owns_lock) {
    QApplication app(argc, argv);
    (void)assets::program_icon_source();  // the program's icons ahead of the kit's
    quit_on_termination_signals();
    auto started = run_application({.exe_folder = util::exe_dir(), .args = std::move(args), .owns_lock = owns_lock});
    if (!started) {
        std::fprintf(stderr, "ウィンドウの生成に失敗しました: %s\n", started.error().c_str());
        return 101;
    }
    const int code = app.exec();
    QPointer<MainWindow> window = started->window;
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
    const bool owns_lock = instance.lock != nullptr;
    const int code = run_full_instance(argc, argv, std::move(args), owns_lock);
    instance.lock.reset();
    return code;
}
