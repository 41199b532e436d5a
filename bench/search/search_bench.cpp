// A tab's search on a 1,000-page document with the real render thread, in
// a 1200 x 900 tab: from Enter to the first hit shown (current and painted)
// and to the last hit in, against `pdftotext | grep -c` on the same file in
// the same run. speed_vs_pdftotext_grep above 1: the last hit is in before
// pdftotext and grep are done; the first hit should show within a few frames.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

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

}  // namespace

int main(int argc, char** argv) { return fixtures::run_widget_benchmarks(argc, argv, g_service, g_dir); }
