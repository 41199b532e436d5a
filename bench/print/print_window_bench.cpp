// Printing from the window: the real application window (offscreen) with a
// document in its tab, printed through the tab's print flow as a user does
// it: ctrl+P, the file queue chosen in the dialog, all pages, Print. Timed
// from the click on Print until the queue holds no job and has written its
// file, and the tab's flow has ended; `lp` of the same file in the same
// interleaved rounds, as print_bench times the job without a window. The
// documents are print_bench's: the 36-page manual, 145 pages and the 60-page
// scan. A job that goes out as bitmaps stops its benchmark with an error.
// scripts/bench.sh shows these. TARVOK_PRINT_ROUNDS sets the number of
// rounds (6). Needs root, groff, ps2pdf, gs and qpdf.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QEventLoop>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/message_box/message_box_view.h"
#include "core/print/engine_runner.h"
#include "print_rounds.h"
#include "ui/app/main_window.h"
#include "ui/app/run_application.h"
#include "ui/print/print_dialog.h"
#include "ui/print/print_host.h"
#include "ui/shell/app_view.h"
#include "ui/shell/document_tab.h"
#include "ui/viewer/main_view.h"

namespace {

using namespace print_bench;

constexpr int kStepMs = 20000;

// Runs the event loop until `done` holds; false after `timeout_ms`.
bool wait_until(const std::function<bool()>& done, int timeout_ms = kStepMs) {
    return QTest::qWaitFor(done, timeout_ms);
}

std::string message_on_screen() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("message-box") && w->isVisible())
            if (auto* box = qobject_cast<message_box::MessageBoxView*>(w)) return box->state().message;
    return {};
}

// The whole window with one document in its tab, its print jobs going to the
// file queue through the counting backend.
class Window {
public:
    static std::expected<std::unique_ptr<Window>, std::string> open(const std::string& path) {
        std::unique_ptr<Window> out(new Window);
        // A runtime folder and a program folder of its own: a fresh hand-off
        // socket and settings for each window.
        qputenv("XDG_RUNTIME_DIR", out->runtime_.path().toUtf8());
        const std::filesystem::path exe = out->exe_.path().toStdString();
        std::error_code ec;
        std::filesystem::copy(std::filesystem::path(TARVOK_BIN_DIR) / "locales", exe / "locales",
                              std::filesystem::copy_options::recursive, ec);
        std::filesystem::create_directory(exe / "themes", ec);
        engine::RenderThreadOptions engine;
        engine.library_dir = TARVOK_BIN_DIR;
        engine.print_runner = print::make_print_runner(file_queue().backend);
        auto started = ui::app::run_application(
            {.exe_folder = exe.string(), .args = {path}, .owns_lock = true, .engine = std::move(engine)});
        if (!started) return std::unexpected("no window: " + started.error());
        out->app_ = std::move(*started);
        ui::shell::DocumentTab* tab = out->tab();
        if (!tab || !wait_until([&] { return tab->model().page_count() > 0; }))
            return std::unexpected(path + " does not open in the window");
        out->pages_ = static_cast<int>(tab->model().page_count());
        return out;
    }

    ~Window() {
        // Deleted, not closed: nothing is written.
        delete app_.window.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    int pages() const { return pages_; }
    std::size_t sent() const { return sent_; }

    // One job of every page: the dialog made ready untimed, then from the
    // click on Print until the queue and the tab are done with it.
    std::expected<Took, std::string> print() {
        ui::shell::DocumentTab* tab = this->tab();
        if (!tab) return std::unexpected("the tab has gone");
        ui::print::PrintHost* host = tab->print_host();
        // The keys go to the page view of the active window, as the user's do.
        QWidget* window = app_.window.data();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window)) return std::unexpected("the window never became active");
        tab->view()->setFocus();
        if (!wait_until([&] { return QApplication::focusWidget() == tab->view(); }))
            return std::unexpected("the page view never took the keys");
        QTest::keyClick(tab->view(), Qt::Key_P, Qt::ControlModifier);
        if (!wait_until([&] { return host->dialog() && host->dialog()->isVisible(); }))
            return std::unexpected("ctrl+P opened no print dialog");
        ui::print::PrintDialog* dialog = host->dialog();
        auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("print-printer"));
        auto* range = dialog->findChild<QComboBox*>(QStringLiteral("print-range"));
        auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("print-dialog-ok"));
        if (!printers || !range || !ok) return std::unexpected("the print dialog lacks its fields");
        if (!wait_until([&] { return printers->findText(QStringLiteral("file")) >= 0; }))
            return std::unexpected("the dialog never listed the file queue");
        printers->setCurrentIndex(printers->findText(QStringLiteral("file")));
        range->setCurrentIndex(static_cast<int>(::print::RangeChoice::All));
        const auto& state = dialog->state();
        if (!wait_until([&] {
                return state.printer_name() == "file" && !state.printer_loading() && ok->isEnabled() &&
                       state.pages().size() == static_cast<std::size_t>(pages_);
            }))
            return std::unexpected("the dialog never took the file queue and every page");
        // The sheets in view drawn, as a user sees them before pressing
        // Print: no preview is still being drawn when the job comes.
        const auto& printing = tab->model().printing();
        if (!wait_until([&] {
                if (printing.wanted_previews().empty()) return false;
                for (const auto& [page, size] : printing.wanted_previews())
                    if (!printing.preview_images().contains(page)) return false;
                return true;
            }))
            return std::unexpected("the dialog's preview was never drawn");

        auto& queue = file_queue();
        std::error_code ec;
        std::filesystem::remove(queue.output, ec);
        queue.backend->sent = 0;
        queue.backend->bands = 0;
        const double cpu = self_cpu_seconds() + scheduler_cpu_seconds();
        const auto start = Clock::now();
        QTest::mouseClick(ok, Qt::LeftButton);
        if (!host->busy()) return std::unexpected("Print started no job: " + message_on_screen());

        // The event loop runs as the program's does until the flow ends; the
        // queue is asked only then, as it cannot be done before the last
        // byte has gone.
        {
            QEventLoop loop;
            QTimer limit;
            limit.setSingleShot(true);
            QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
            QObject::connect(host, &ui::print::PrintHost::busy_changed, &loop, [&](bool busy) {
                if (!busy) loop.quit();
            });
            limit.start(std::chrono::duration_cast<std::chrono::milliseconds>(kJobLimit));
            if (host->busy()) loop.exec();
            if (host->busy()) return std::unexpected("the job never ended in the window");
        }
        while (true) {
            if (const std::string message = message_on_screen(); !message.empty())
                return std::unexpected("the window reported: " + message);
            const auto done = queue_done();
            if (!done) return std::unexpected(done.error());
            if (*done) break;
            if (Clock::now() - start > kJobLimit) return std::unexpected("the queue never finished the job");
            QTest::qWait(5);
        }
        const Took took{.wall = std::chrono::duration<double>(Clock::now() - start).count(),
                        .cpu = self_cpu_seconds() + scheduler_cpu_seconds() - cpu};
        if (auto written = output_written(); !written) return std::unexpected(written.error());
        // Measured in the other mode, the figure would say nothing.
        if (queue.backend->bands > 0) return std::unexpected("the job went out as bitmaps");
        sent_ = queue.backend->sent;
        return took;
    }

private:
    Window() = default;

    ui::shell::DocumentTab* tab() const {
        if (!app_.view || app_.view->tabs().empty()) return nullptr;
        return app_.view->tabs()[app_.view->active_index()].document;
    }

    QTemporaryDir runtime_;
    QTemporaryDir exe_;
    ui::app::RunningApp app_;
    int pages_ = 0;
    std::size_t sent_ = 0;
};

// A document printed from the window against `lp` of the same file:
// time_vs_lp is the median of the rounds' ratios.
void FromWindowAgainstLp(benchmark::State& state, const std::string& (*pick)(const Documents&)) {
    if (!queue_ready(state)) return;
    const std::string& path = pick(documents());
    auto window = Window::open(path);
    if (!window) return fail(state, window.error());
    for (auto _ : state) {
        auto took = interleaved({[&] { return (*window)->print(); }, [&] { return lp(path); }});
        if (!took) return fail(state, took.error());
        compare(state, "time_vs_lp", (*took)[0], (*took)[1], "window", "lp");
    }
    state.counters["pages"] = (*window)->pages();
    state.counters["rounds"] = rounds();
    state.counters["sent_KiB"] = static_cast<double>((*window)->sent()) / 1024;
}

void ManualFromWindowAgainstLp(benchmark::State& state) {
    FromWindowAgainstLp(state, [](const Documents& d) -> const std::string& { return d.manual; });
}

void LongFromWindowAgainstLp(benchmark::State& state) {
    FromWindowAgainstLp(state, [](const Documents& d) -> const std::string& { return d.long_file; });
}

void ScanFromWindowAgainstLp(benchmark::State& state) {
    FromWindowAgainstLp(state, [](const Documents& d) -> const std::string& { return d.scan; });
}

}  // namespace

// Each runs its interleaved rounds in one iteration.
BENCHMARK(ManualFromWindowAgainstLp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(LongFromWindowAgainstLp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(ScanFromWindowAgainstLp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
