// The page editor opened over a 2,000- and a 10,000-page document in a
// 1280 x 800 window:
// time from opening the editor to the first row's thumbnails painted, the
// thumbnails the render thread was asked for (only the rows around the
// view), and the memory the open editor adds.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/engine/pdfium_service.h"
#include "core/model/main_model.h"
#include "pdf_builder.h"
#include "ui/editor/editor_host.h"
#include "ui/editor/page_editor.h"
#include "ui_service.h"
#include "widget_bench_main.h"

namespace {

using Clock = std::chrono::steady_clock;

// Both globals are handed to run_widget_benchmarks by main, and the benchmark dereferences them
// without a null check, so they have to be set before it runs.
std::shared_ptr<engine::PdfiumService> g_service;
QTemporaryDir* g_dir = nullptr;

// Reads resident memory from the VmRSS line of procfs, which is given in kB, so 204800 there
// yields 200. std::stod skips the blanks after the colon and stops at the unit. The result is 0 if
// the file or the line is absent.
double rss_mib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

bool wait_until(const std::function<bool()>& done, int timeout_ms = 60000) {
    return fixtures::wait_until(done, timeout_ms);
}

void BM_OpenEditorOnManyPages(benchmark::State& state) {
    const auto pages = static_cast<std::uint64_t>(state.range(0));
    const std::string file = g_dir->filePath(QStringLiteral("big-%1.pdf").arg(pages)).toStdString();
    fixtures::write_pdf(file, fixtures::text_pages(static_cast<int>(pages), 10));
    QWidget window;
    window.resize(1280, 800);
    window.show();
    auto model = g_service->new_model<model::MainModel>();
    model->open(file, std::nullopt, 0, 1);
    if (!wait_until([&] { return model->page_count() == pages; })) {
        state.SkipWithError("open timed out");
        return;
    }
    std::vector<double> times;
    double added_mib = 0;
    std::size_t asked = 0;
    for (auto _ : state) {
        const double before = rss_mib();
        ui::editor::EditorHost host(&window, model, [] { return true; });
        const auto start = Clock::now();
        const std::uint64_t cursor = pages / 2;
        host.open_editor(cursor);
        // Assumed number of cells in a row. For 2,000 pages the cursor is 1000, 1000 / 7 * 7 is
        // 994, and the wait covers the zero-based pages 994 to 1000; for 10,000 pages it covers
        // 4998 to 5004.
        const std::uint64_t columns_hint = 7;
        // The cursor's row is at the top: its cells' thumbnails are the first ones shown.
        const bool ok = wait_until([&] {
            const auto& images = model->editor().images();
            for (std::uint64_t p = cursor / columns_hint * columns_hint; p < cursor / columns_hint * columns_hint + columns_hint; ++p)
                if (!images.contains({0, p})) return false;
            return true;
        });
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        state.SetIterationTime(ms / 1000.0);
        if (!ok) {
            state.SkipWithError("thumbnails timed out");
            return;
        }
        times.push_back(ms);
        asked = model->editor().wanted_thumbnails().size();
        // Keeps the largest growth of the iterations; as it starts at 0, an iteration that ends
        // with less memory than it began leaves it unchanged.
        added_mib = std::max(added_mib, rss_mib() - before);
        host.dialog()->editor()->request_close();
        host.dialog()->close();
        // Qt does not carry out deferred deletions in a plain processEvents call, so they are
        // delivered by hand. The wait after it holds the loop until the host reports the editor
        // closed, before the host is destroyed and the next iteration takes its starting memory.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        wait_until([&] { return !host.is_open(); });
    }
    std::sort(times.begin(), times.end());
    // With five iterations this picks index 2 of the sorted times, the middle one.
    if (!times.empty()) state.counters["first_cells_median_ms"] = times[times.size() / 2];
    state.counters["thumbnails_wanted"] = static_cast<double>(asked);
    state.counters["added_rss_mib"] = added_mib;
}
BENCHMARK(BM_OpenEditorOnManyPages)->Arg(2000)->Arg(10'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) { return fixtures::run_widget_benchmarks(argc, argv, g_service, g_dir); }
