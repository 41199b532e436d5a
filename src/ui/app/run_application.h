#pragma once
// The first instance's start-up, in a fixed order: settings, theme,
// translations, key bindings, the engine, the hand-off server, the main
// window, the themes-folder watch, the window's content and the hand-off poll.

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/engine/render_thread.h"
#include "core/util/channel.h"

namespace ui::shell {
class AppView;
}  // namespace ui::shell
namespace ui::kit {
class IconsDrawnAhead;
}  // namespace ui::kit
class QWidget;

namespace ui::app {

class MainWindow;

struct StartOptions {
    // Holds config.json and the folders locales and themes (the program passes exe_dir()).
    std::string exe_folder;
    // The command line after the program.
    std::vector<std::string> args;
    // Whether this process holds the instance lock.
    bool owns_lock = false;
    // Where the engine looks for the library; exe_folder when unset.
    engine::RenderThreadOptions engine;
    // Ends the process after the engine error box; exit code 1 by default.
    std::function<void()> end_process;
    // Lets the instance lock go. Called, after the hand-off server has
    // stopped, as the program starts to quit: a later start then runs as
    // the first instance rather than beside a window that is going.
    std::function<void()> release_lock;
};

struct RunningApp {
    // Deletes itself when closed.
    QPointer<MainWindow> window;
    QPointer<ui::shell::AppView> view;
    // The toolbar's icons, drawn while the window was built; kept until the
    // program ends so the worker is never left running.
    std::shared_ptr<ui::kit::IconsDrawnAhead> icons;
};

// The error is the framework's description of why the window could not be made.
std::expected<RunningApp, std::string> run_application(StartOptions options);

// Filled while the window's content is built; read by the poll task.
using AppViewSlot = std::shared_ptr<QPointer<ui::shell::AppView>>;

// Brings the window to the front and, for a non-empty path, opens it as if the
// active tab had asked.
void open_path_in_window(const std::string& path, ui::shell::AppView& view, QWidget& window);

// Every 200 ms after the previous pass has ended, hands each waiting path to
// the window. Ends, dropping the paths still waiting, once the window is gone
// or the program is quitting.
class PipePoll : public QObject {
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 200;

    // Runs on until it ends; owned by the application object.
    static PipePoll* start(util::Receiver<std::string> paths, AppViewSlot slot, QWidget* window);

private:
    PipePoll(util::Receiver<std::string> paths, AppViewSlot slot, QWidget* window);
    void pass();

    util::Receiver<std::string> paths_;
    AppViewSlot slot_;
    QPointer<QWidget> window_;
    QTimer timer_;
};

}  // namespace ui::app
