// A tab's search with the real render thread, in a 1200 x 900 tab.
// BM_EnterToFirstAndLastHit, on a 1,000-page document: from Enter to the
// first hit shown (current and painted) and to the last hit in, against
// `pdftotext | grep -c` on the same file in the same run.
// speed_vs_pdftotext_grep above 1: the last hit is in before pdftotext and
// grep are done; the first hit should show within a few frames.
// BM_WholeSearchLongVsShort: the whole search for "e", hits on every page,
// with the hit list open, of 6,800 pages against 1,700 pages of the same
// kind in the same run: long_vs_short near 4 when each reply costs the
// window time in proportion to its own hits.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/config/settings_store.h"
#include "core/engine/pdfium_service.h"
#include "core/model/main_model.h"
#include "pdf_builder.h"
#include "ui/shell/document_tab.h"
#include "ui/search/search_bar.h"
#include "ui/search/tab_search.h"
#include "ui/viewer/main_view.h"
#include "ui_service.h"
#include "widget_bench_main.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPages = 1000;
constexpr int kTimeoutMs = 120000;

std::shared_ptr<engine::PdfiumService> g_service;
QTemporaryDir* g_dir = nullptr;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool wait_until(const std::function<bool()>& done, int timeout_ms = kTimeoutMs) {
    return fixtures::wait_until(done, timeout_ms, 2);
}

// The current hit is in the last frame's display list in its own colour.
bool current_hit_painted(const ui::viewer::MainView& view) {
    const auto colour = viewer::PaintColours{}.current_search_hit;
    for (const auto& item : view.display_list())
        if (item.kind == viewer::PaintItem::Kind::Fill && item.colour.h == colour.h && item.colour.a < 1.0f) return true;
    return false;
}

void BM_EnterToFirstAndLastHit(benchmark::State& state) {
    const std::string file = g_dir->filePath(QStringLiteral("book-1000.pdf")).toStdString();
    fixtures::write_pdf(file, fixtures::text_pages(kPages, 10));
    auto settings = std::make_shared<SettingsStore>(SettingsFile::in(g_dir->path().toStdString()));
    std::unique_ptr<QWidget> widget;
    ui::shell::DocumentTab* tab = ui::shell::DocumentTab::create(g_service->new_model<model::MainModel>(), settings, nullptr);
    widget.reset(tab->widget());
    widget->resize(1200, 900);
    widget->show();
    tab->open_document(file);
    if (!wait_until([&] { return tab->model().page_count() == kPages; })) {
        state.SkipWithError("the document never opened");
        return;
    }
    auto* search = tab->search();
    search->open_search();
    const std::string grep = "pdftotext -q '" + file + "' - | grep -ci jumps > /dev/null";
    double first_total = 0, last_total = 0, theirs_total = 0;
    std::uint64_t hits = 0;
    int runs = 0;
    for (auto _ : state) {
        // Each run a new query, so Enter starts a search instead of stepping.
        search->bar()->input()->setText(runs % 2 ? QStringLiteral("jumps") : QStringLiteral("Jumps "));
        const auto start = Clock::now();
        QTest::keyClick(search->bar()->input(), Qt::Key_Return);
        if (!wait_until([&] { return search->controller().current_hit() && current_hit_painted(*tab->view()); })) {
            state.SkipWithError("no hit was shown");
            return;
        }
        const double first = ms_since(start);
        if (!wait_until([&] { return tab->model().text().search_done(); })) {
            state.SkipWithError("the search never finished");
            return;
        }
        const double last = ms_since(start);
        hits = tab->model().text().hits().size();
        const auto theirs_start = Clock::now();
        if (std::system(grep.c_str()) != 0) {
            state.SkipWithError("pdftotext or grep failed");
            return;
        }
        const double theirs = ms_since(theirs_start);
        state.SetIterationTime(last / 1000);
        first_total += first;
        last_total += last;
        theirs_total += theirs;
        ++runs;
    }
    state.counters["first_hit_ms"] = first_total / runs;
    state.counters["last_hit_ms"] = last_total / runs;
    state.counters["pdftotext_grep_ms"] = theirs_total / runs;
    state.counters["speed_vs_pdftotext_grep"] = last_total > 0 ? theirs_total / last_total : 0;  // goal > 1
    state.counters["hits"] = static_cast<double>(hits);
    widget.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_EnterToFirstAndLastHit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

struct WholeSearch {
    double ms = 0;
    // The longest the event loop went without turning while the search ran.
    double longest_gap_ms = 0;
    // When it ended, from Enter.
    double longest_gap_at_ms = 0;
    std::uint64_t hits = 0;
    const char* error = nullptr;
};

// A fresh tab each time, so that no text the engine kept from an earlier
// search shortens this one.
WholeSearch whole_search(const std::string& file, std::size_t pages) {
    WholeSearch out;
    auto settings = std::make_shared<SettingsStore>(SettingsFile::in(g_dir->path().toStdString()));
    ui::shell::DocumentTab* tab = ui::shell::DocumentTab::create(g_service->new_model<model::MainModel>(), settings, nullptr);
    std::unique_ptr<QWidget> widget(tab->widget());
    widget->resize(1200, 900);
    widget->show();
    tab->open_document(file);
    if (!wait_until([&] { return tab->model().page_count() == pages; })) {
        out.error = "the document never opened";
        return out;
    }
    auto* search = tab->search();
    search->open_search();
    search->toggle_hit_list(false);
    search->bar()->input()->setText(QStringLiteral("e"));
    QElapsedTimer since_turn;
    QTimer turns;
    turns.setInterval(1);
    const auto start = Clock::now();
    QObject::connect(&turns, &QTimer::timeout, [&] {
        const double gap = since_turn.nsecsElapsed() / 1e6;
        if (gap > out.longest_gap_ms) {
            out.longest_gap_ms = gap;
            out.longest_gap_at_ms = ms_since(start);
        }
        since_turn.restart();
    });
    QTest::keyClick(search->bar()->input(), Qt::Key_Return);
    since_turn.start();
    turns.start();
    if (!wait_until([&] { return search->controller().search_done() && tab->model().text().search_done(); })) {
        out.error = "the search never finished";
        return out;
    }
    turns.stop();
    out.ms = ms_since(start);
    out.hits = tab->model().text().hits().size();
    widget.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return out;
}

void BM_WholeSearchLongVsShort(benchmark::State& state) {
    constexpr int kShort = 1700;
    constexpr int kLong = 6800;
    const std::string short_file = g_dir->filePath(QStringLiteral("text-1700.pdf")).toStdString();
    const std::string long_file = g_dir->filePath(QStringLiteral("text-6800.pdf")).toStdString();
    fixtures::write_pdf(short_file, fixtures::text_pages(kShort, 10));
    fixtures::write_pdf(long_file, fixtures::text_pages(kLong, 10));
    // Interleaved rounds; each size's fastest counts, as a busy machine only slows a round.
    std::vector<WholeSearch> shorts, longs;
    for (auto _ : state) {
        for (int round = 0; round < 2; ++round) {
            shorts.push_back(whole_search(short_file, kShort));
            longs.push_back(whole_search(long_file, kLong));
            for (const auto* run : {&shorts.back(), &longs.back()})
                if (run->error) {
                    state.SkipWithError(run->error);
                    return;
                }
        }
        state.SetIterationTime(longs.back().ms / 1000);
    }
    const auto fastest = [](const std::vector<WholeSearch>& runs) {
        return std::ranges::min(runs, {}, &WholeSearch::ms);
    };
    const WholeSearch s = fastest(shorts);
    const WholeSearch l = fastest(longs);
    WholeSearch gap;
    for (const auto& run : longs)
        if (run.longest_gap_ms > gap.longest_gap_ms) gap = run;
    state.counters["short_ms"] = s.ms;
    state.counters["long_ms"] = l.ms;
    state.counters["long_vs_short"] = s.ms > 0 ? l.ms / s.ms : 0;  // goal <= 4.5
    state.counters["short_hits"] = static_cast<double>(s.hits);
    state.counters["long_hits"] = static_cast<double>(l.hits);
    state.counters["long_ui_gap_ms"] = gap.longest_gap_ms;
    state.counters["long_ui_gap_at_ms"] = gap.longest_gap_at_ms;
    state.counters["long_ui_gap_search_ms"] = gap.ms;
}
BENCHMARK(BM_WholeSearchLongVsShort)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return fixtures::run_widget_benchmarks(argc, argv, g_service, g_dir); }
