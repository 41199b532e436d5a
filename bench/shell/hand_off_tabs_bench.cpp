// A burst of later starts, each handing one file to the running window over
// the real hand-off socket: the time until every tab is in the tab row with
// its title, then the active tab's frame (frame plus a synchronous paint of
// its pages) with all those tabs open. Run with 1, 50 and 200 files.
// Goals: 200 tabs titled within 200 times the time of one (linear), and the
// active tab's frame with 200 tabs within 1.5 times its frame with one.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTabBar>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/startup/single_instance.h"
#include "pdf_builder.h"
#include "widget_bench_main.h"
#include "ui/app/main_window.h"
#include "ui/app/run_application.h"
#include "ui/shell/app_view.h"
#include "ui/viewer/main_view.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPages = 20;
constexpr int kFrames = 300;
constexpr int kSenders = 8;

QTemporaryDir* g_files = nullptr;

std::string file_for(int i) {
    const std::string path = g_files->path().toStdString() + "/doc-" + std::to_string(i) + ".pdf";
    if (!std::filesystem::exists(path)) fixtures::write_pdf(path, fixtures::text_pages(kPages, 20));
    return path;
}

void copy_locales(const std::string& to) {
    const auto from = std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / "locales";
    std::error_code ec;
    std::filesystem::copy(from, std::filesystem::path(to) / "locales", std::filesystem::copy_options::recursive, ec);
}

bool wait_until(const std::function<bool()>& done, int timeout_ms) {
    return fixtures::wait_until(done, timeout_ms);
}

// Every tab of the row, as the user sees it, carries its file's name.
bool all_titled(const QTabBar& bar, int count) {
    if (bar.count() != count) return false;
    for (int i = 0; i < count; ++i)
        if (!bar.tabText(i).endsWith(QStringLiteral(".pdf"))) return false;
    return true;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

void BM_HandOffTabs(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) files.push_back(file_for(i));
    double titled_ms = 0, frame_ms = 0;
    for (auto _ : state) {
        // A runtime folder of its own: a fresh socket for each window.
        QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        QTemporaryDir exe;
        copy_locales(exe.path().toStdString());
        std::filesystem::create_directory(exe.path().toStdString() + "/themes");
        engine::RenderThreadOptions engine;
        engine.library_dir = QCoreApplication::applicationDirPath().toStdString();
        auto started = ui::app::run_application({.exe_folder = exe.path().toStdString(), .owns_lock = true,
                                        .engine = std::move(engine)});
        if (!started) {
            state.SkipWithError("no window");
            return;
        }
        ui::shell::AppView* view = started->view;
        const auto* bar = view->findChild<QTabBar*>(QStringLiteral("document-tabs"));
        (void)wait_until([&] { return view->toolbar() != nullptr; }, 5000);

        // The later starts, all at once; one whose send fails tries again, as
        // a user would start it again.
        std::atomic<int> next = 0;
        const auto start = Clock::now();
        std::vector<std::thread> senders;
        for (int s = 0; s < kSenders; ++s)
            senders.emplace_back([&] {
                for (int i = next++; i < count; i = next++)
                    while (!single_instance::send_path(files[static_cast<std::size_t>(i)]))
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
        const bool titled = wait_until([&] { return all_titled(*bar, count); }, 600000);
        titled_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        for (auto& t : senders) t.join();
        if (!titled) {
            state.SkipWithError("the tabs never all showed their titles");
            delete started->window.data();
            return;
        }

        auto* active = qobject_cast<ui::viewer::MainView*>(view->active_viewer());
        (void)wait_until([&] { return active && active->state().page_count() == kPages; }, 20000);
        QCoreApplication::processEvents();
        std::vector<double> frames;
        float step = 40.0f;
        for (int f = 0; f < kFrames; ++f) {
            const float before = active->state().scroll_offset.y;
            viewer::WheelEvent wheel;
            wheel.in_lines = false;
            wheel.delta = {0, -step};
            wheel.position = {100, 100};
            active->state().on_scroll_wheel(wheel, viewer::Clock::now());
            const auto t0 = Clock::now();
            active->run_frame();
            active->page_area()->repaint();
            frames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            if (active->state().scroll_offset.y == before) step = -step;
            QCoreApplication::processEvents();
        }
        frame_ms = median(frames);
        state.SetIterationTime(titled_ms / 1000.0);

        // Deleted, not closed: nothing is written between runs.
        delete started->window.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    state.counters["tabs"] = count;
    state.counters["titled_ms"] = titled_ms;
    state.counters["frame_median_ms"] = frame_ms;
}
BENCHMARK(BM_HandOffTabs)->Arg(1)->Arg(50)->Arg(200)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir files;
    g_files = &files;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_files = nullptr;
    return 0;
}
