// Start-up to the first painted frame of the main window (in process, from
// the settings to the paint), and the whole later start that hands a file to
// a running instance (a process of the real program, until it ends).
// Goal: the first frame within 300 ms on this machine.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <filesystem>

#include "core/startup/single_instance.h"
#include "pdf_builder.h"
#include "ui/app/main_window.h"
#include "ui/app/run_application.h"
#include "ui/shell/app_view.h"

namespace {

class PaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted = true;
        return false;
    }
};

void copy_locales(const std::string& to) {
    const auto from = std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / "locales";
    std::error_code ec;  // without them the texts are their keys; start-up does the same work
    std::filesystem::copy(from, std::filesystem::path(to) / "locales", std::filesystem::copy_options::recursive, ec);
}

void BM_StartToFirstFrame(benchmark::State& state) {
    QTemporaryDir exe;
    copy_locales(exe.path().toStdString());
    QDir(exe.path()).mkpath(QStringLiteral("themes"));
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        engine::RenderThreadOptions engine;
        engine.library_dir = QCoreApplication::applicationDirPath().toStdString();
        auto started = ui::app::run_application({.exe_folder = exe.path().toStdString(), .engine = std::move(engine)});
        if (!started) {
            state.SkipWithError("no window");
            return;
        }
        PaintWatch watch;
        started->view->active_viewer()->installEventFilter(&watch);
        while (!watch.painted) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        // Deleted, not closed: nothing is written between runs.
        delete started->window.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// This process stands in for the running instance: it holds the lock and
// serves the endpoint.
void BM_HandOffStart(benchmark::State& state) {
    QTemporaryDir dir;
    const std::string pdf = dir.path().toStdString() + "/x.pdf";
    fixtures::write_pdf(pdf, std::vector<fixtures::PageSpec>(1));
    auto instance = single_instance::acquire();
    std::atomic<int> received = 0;
    single_instance::start_server([&](std::string) { ++received; return true; }, true);
    for (auto _ : state) {
        QProcess later;
        later.start(QStringLiteral(TARVOK_VIEWER), {QString::fromStdString(pdf)});
        if (!later.waitForFinished(10000) || later.exitCode() != 0) {
            state.SkipWithError("the later start did not hand over");
            return;
        }
    }
    state.counters["received"] = received.load();
}
BENCHMARK(BM_HandOffStart)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
