// The settings sheet's Apply while a long search still brings hits in: the
// whole window over the real render thread, offscreen, a 5,100-page book
// (42 lines a page, about 1,070,000 hits in all) searched for "e" with the
// hit list open, Apply (the theme kept) clicked 3 s after Enter.
// apply_stall_ms: the longest the event loop went without turning from the
// click until the search ended (goal: under 100, as the search alone).
// search_stall_ms: the same before the click, for comparison.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <memory>
#include <string>

#include "app_harness.h"
#include "core/config/settings_file.h"
#include "core/model/main_model.h"
#include "pdf_builder.h"
#include "ui/search/search_bar.h"
#include "ui/search/tab_search.h"
#include "ui/shell/app_view.h"
#include "ui/shell/document_tab.h"
#include "ui/kit/app_colors.h"
#include "widget_bench_main.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPages = 5100;
constexpr int kTimeoutMs = 300000;
constexpr int kApplyAfterMs = 3000;

std::shared_ptr<engine::PdfiumService> g_service;
QTemporaryDir* g_dir = nullptr;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void BM_ApplyDuringLongSearch(benchmark::State& state) {
    const std::string file = g_dir->filePath(QStringLiteral("book-5100.pdf")).toStdString();
    fixtures::write_pdf(file, fixtures::text_pages(kPages, 42));
    double apply_stall = 0, search_stall = 0, apply_at = 0;
    std::uint64_t hits = 0, hits_at_apply = 0;
    for (auto _ : state) {
        QTemporaryDir config;
        auto app = fixtures::make_test_app(g_service, SettingsFile::in(config.path().toStdString()), QSize(1200, 900));
        // As start-up does: the stored theme is in before any Apply.
        ui::kit::apply_theme(app.settings->current().theme, app.window.get());
        app.view->open_path(file, 0);
        auto* tab = app.view->tabs().front().document;
        if (!fixtures::wait_until([&] { return tab->model().page_count() == kPages; }, kTimeoutMs)) {
            state.SkipWithError("the document never opened");
            return;
        }
        auto* search = tab->search();
        search->open_search();
        search->toggle_hit_list(false);
        search->bar()->input()->setText(QStringLiteral("e"));
        double* stall = &search_stall;
        QElapsedTimer since_turn;
        QTimer turns;
        turns.setInterval(1);
        const auto start = Clock::now();
        QObject::connect(&turns, &QTimer::timeout, [&] {
            const double gap = since_turn.nsecsElapsed() / 1e6;
            if (gap > *stall) *stall = gap;
            since_turn.restart();
        });
        QTest::keyClick(search->bar()->input(), Qt::Key_Return);
        since_turn.start();
        turns.start();
        if (!fixtures::wait_until([&] { return ms_since(start) >= kApplyAfterMs || tab->model().text().search_done(); },
                                  kTimeoutMs, 2)) {
            state.SkipWithError("the search never began");
            return;
        }
        if (tab->model().text().search_done()) {
            state.SkipWithError("the search ended before Apply: no stall to measure");
            return;
        }
        hits_at_apply = tab->model().text().hits().size();
        apply_at = ms_since(start);
        app.view->open_settings_sheet();
        QWidget* sheet = app.view->settings_sheet();
        auto* apply = sheet ? sheet->findChild<QWidget*>(QStringLiteral("settings-apply")) : nullptr;
        if (!apply) {
            state.SkipWithError("no Apply button");
            return;
        }
        // The click counts from here on: the sheet's own build is not Apply's.
        stall = &apply_stall;
        since_turn.restart();
        QTest::mouseClick(apply, Qt::LeftButton);
        if (!fixtures::wait_until([&] { return search->controller().search_done() && tab->model().text().search_done(); },
                                  kTimeoutMs, 2)) {
            state.SkipWithError("the search never finished");
            return;
        }
        turns.stop();
        hits = tab->model().text().hits().size();
        state.SetIterationTime(ms_since(start) / 1000);
    }
    state.counters["apply_stall_ms"] = apply_stall;  // goal < 100
    state.counters["search_stall_ms"] = search_stall;
    state.counters["apply_at_ms"] = apply_at;
    state.counters["hits_at_apply"] = static_cast<double>(hits_at_apply);
    state.counters["hits"] = static_cast<double>(hits);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_ApplyDuringLongSearch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return fixtures::run_widget_benchmarks(argc, argv, g_service, g_dir); }
