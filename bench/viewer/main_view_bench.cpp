// The page viewer widget with the real render thread, in a 1200 x 900 view:
// frame time (frame plus a synchronous paint of the page area) while
// scrolling 100 pages, opening to the first sharp page, a jump to page 50
// until its tiles are painted, and memory after scrolling 1,000 pages.
// Goals: frame plus paint under 4 ms at the median and under 12 ms at the
// 99th percentile; after 1,000 pages and back, memory grown by no more than
// the most the model's cached images came to, the engine's parsed document
// and a little slack.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/commands/keymap.h"
#include "core/config/settings_file.h"
#include "core/engine/pdfium_service.h"
#include "core/model/main_model.h"
#include "pdf_builder.h"
#include "ui_service.h"
#include "widget_bench_main.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/key_dispatcher.h"
#include "ui/viewer/main_view.h"

using ui::viewer::MainView;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kViewWidth = 1200;
constexpr int kViewHeight = 900;
constexpr int kTimeoutMs = 20000;

std::shared_ptr<engine::PdfiumService> g_service;
QTemporaryDir* g_dir = nullptr;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Text pages like a plain book: 30 lines of Helvetica each.
QString text_document(int pages) {
    const QString path = g_dir->filePath(QStringLiteral("text-%1.pdf").arg(pages));
    if (QFileInfo::exists(path)) return path;
    fixtures::write_pdf(path.toStdString(), fixtures::text_pages(pages));
    return path;
}

std::unique_ptr<MainView> make_view() {
    // The history goes to the temporary folder, not beside the executable.
    auto settings = std::make_shared<SettingsStore>(SettingsFile::in(g_dir->path().toStdString()));
    (void)settings->update([](AppConfig& config) { config.restore_page = false; });
    auto view = std::make_unique<MainView>(g_service->new_model<model::MainModel>(), settings);
    view->resize(kViewWidth, kViewHeight);
    view->show();
    QCoreApplication::processEvents();
    return view;
}

void destroy_view(std::unique_ptr<MainView>& view) {
    view.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

bool wait_until(const std::function<bool()>& done, int timeout_ms = kTimeoutMs) {
    return fixtures::wait_until(done, timeout_ms);
}

std::unordered_set<viewer::ImageId> painted_images(const MainView& view) {
    std::unordered_set<viewer::ImageId> ids;
    for (const auto& item : view.display_list())
        if (item.kind == viewer::PaintItem::Kind::Image && view.image(item.image)) ids.insert(item.image);
    return ids;
}

// Every tile the view asked for is cached and in its display list.
bool tiles_complete(MainView& view) {
    auto& m = view.model();
    if (m.page_count() == 0 || m.images().wanted_tiles().empty()) return false;
    const auto painted = painted_images(view);
    for (const auto& key : m.images().wanted_tiles()) {
        const auto it = m.images().tiles().find(key);
        if (it == m.images().tiles().end() || !it->second || !painted.contains(it->second->id)) return false;
    }
    return true;
}

// Every wanted tile of `page` is cached and drawn over its stand-ins.
bool page_sharp(MainView& view, std::uint64_t page) {
    auto& m = view.model();
    if (m.page_count() <= page) return false;
    const auto painted = painted_images(view);
    bool any = false;
    for (const auto& key : m.images().wanted_tiles()) {
        if (key.page != page) continue;
        any = true;
        const auto it = m.images().tiles().find(key);
        if (it == m.images().tiles().end() || !it->second || !painted.contains(it->second->id)) return false;
    }
    return any;
}

// Counts the page area's paints; `when` is checked at each, so the moment
// recorded is a paint of the display list that met it.
class PaintWatch : public QObject {
public:
    std::function<bool()> when;
    bool met = false;
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            if (!met && when && when()) met = true;
        }
        return false;
    }
};

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// Bytes of the tiles and thumbnails the model keeps, in MiB.
double cached_image_mib(const model::MainModel& m) {
    double bytes = 0;
    auto add = [&](const engine::PageImage& image) {
        if (image) bytes += 4.0 * image->width * image->height;
    };
    for (const auto& [key, image] : m.images().tiles()) add(image);
    for (const auto& [page, image] : m.images().thumbnails()) add(image);
    return bytes / (1024.0 * 1024.0);
}

// Resident memory once the allocator has handed its free pages back, so
// that what is counted is what is still held.
double rss_mib() {
    malloc_trim(0);
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// A touchpad's pixel scroll: moves at once, no animation.
void scroll_pixels(MainView& view, float dy) {
    viewer::WheelEvent wheel;
    wheel.in_lines = false;
    wheel.delta = {0, -dy};
    wheel.position = {100, 100};
    view.state().on_scroll_wheel(wheel, viewer::Clock::now());
}

// Opens `file` and waits until its first page is complete.
bool open_and_settle(MainView& view, const QString& file, int pages) {
    const float scale = view.begin_document();
    view.model().open(file.toStdString(), std::nullopt, 0, scale);
    if (!wait_until([&] { return view.state().page_count() == static_cast<std::uint64_t>(pages) && tiles_complete(view); }))
        return false;
    QCoreApplication::processEvents();
    return true;
}

// Each step scrolls 40 px at once and times the frame and a synchronous
// paint of the page area; the tiles arrive between steps, untimed.
void BM_ScrollFramePlusPaint(benchmark::State& state) {
    const QString file = text_document(100);
    auto view = make_view();
    if (!open_and_settle(*view, file, 100)) {
        state.SkipWithError("the first page never completed");
        return;
    }
    PaintWatch watch;
    view->page_area()->installEventFilter(&watch);
    int frames = 0;
    QObject::connect(view.get(), &MainView::frame_done, [&] { ++frames; });

    std::vector<double> total, frame_only, paint_only;
    float direction = 40.0f;
    int incomplete = 0, turns = 0;
    for (auto _ : state) {
        const float before = view->state().scroll_offset.y;
        scroll_pixels(*view, direction);
        const auto start = Clock::now();
        view->run_frame();
        const auto framed = Clock::now();
        view->page_area()->repaint();
        const auto end = Clock::now();
        const double step = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(step);
        total.push_back(step * 1000);
        frame_only.push_back(std::chrono::duration<double, std::milli>(framed - start).count());
        paint_only.push_back(std::chrono::duration<double, std::milli>(end - framed).count());

        state.PauseTiming();
        if (view->state().scroll_offset.y == before) {  // an end of the document: turn
            direction = -direction;
            ++turns;
        }
        if (!wait_until([&] { return tiles_complete(*view); }, 3000)) ++incomplete;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    const double steps = static_cast<double>(total.size());
    state.counters["median_ms"] = median(total);
    state.counters["p90_ms"] = percentile(total, 0.9);
    state.counters["p99_ms"] = percentile(total, 0.99);
    state.counters["max_ms"] = percentile(total, 1.0);
    state.counters["frame_median_ms"] = median(frame_only);
    state.counters["paint_median_ms"] = median(paint_only);
    // Paints and frames per step beyond the timed ones: the tiles' arrival.
    state.counters["paints_per_step"] = steps > 0 ? watch.paints / steps : 0;
    state.counters["frames_per_step"] = steps > 0 ? frames / steps : 0;
    state.counters["steps_incomplete"] = incomplete;
    state.counters["turns"] = turns;
    view->page_area()->removeEventFilter(&watch);
    destroy_view(view);
}
BENCHMARK(BM_ScrollFramePlusPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4000);

// From the open to a paint in which every wanted tile of the first page is drawn.
void BM_OpenToFirstSharpPage(benchmark::State& state) {
    const QString file = text_document(100);
    std::vector<double> times;
    double requests = 0, paints = 0;
    for (auto _ : state) {
        auto view = make_view();
        PaintWatch watch;
        watch.when = [&] { return page_sharp(*view, 0); };
        view->page_area()->installEventFilter(&watch);
        const auto start = Clock::now();
        const float scale = view->begin_document();
        view->model().open(file.toStdString(), std::nullopt, 0, scale);
        const bool ok = wait_until([&] { return watch.met; });
        const double ms = ms_since(start);
        requests = static_cast<double>(view->view_requests());
        paints = watch.paints;
        view->page_area()->removeEventFilter(&watch);
        destroy_view(view);
        if (!ok) {
            state.SkipWithError("the first page never became sharp");
            return;
        }
        state.SetIterationTime(ms / 1000);
        times.push_back(ms);
    }
    state.counters["median_ms"] = median(times);
    state.counters["max_ms"] = percentile(times, 1.0);
    // Of the last run, up to its first sharp paint.
    state.counters["view_requests"] = requests;
    state.counters["paints"] = paints;
}
BENCHMARK(BM_OpenToFirstSharpPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// From a jump to page 50 (no animation) to a paint with all its tiles; each
// run starts at the first page, whose settling pruned page 50's tiles.
void BM_JumpToPage50(benchmark::State& state) {
    const QString file = text_document(100);
    auto view = make_view();
    if (!open_and_settle(*view, file, 100)) {
        state.SkipWithError("the first page never completed");
        return;
    }
    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        view->state().go_to_page(0, false, viewer::Clock::now());
        view->run_frame();
        if (!wait_until([&] { return view->state().current_page == 0 && tiles_complete(*view); })) {
            state.SkipWithError("the first page never completed again");
            return;
        }
        QCoreApplication::processEvents();
        PaintWatch watch;
        watch.when = [&] { return page_sharp(*view, 49) && tiles_complete(*view); };
        view->page_area()->installEventFilter(&watch);
        state.ResumeTiming();

        const auto start = Clock::now();
        view->state().go_to_page(49, false, viewer::Clock::now());
        view->schedule_frame();
        view->run_frame();
        const bool ok = wait_until([&] { return watch.met; });
        const double ms = ms_since(start);
        view->page_area()->removeEventFilter(&watch);
        if (!ok) {
            state.SkipWithError("page 50's tiles never completed");
            return;
        }
        state.SetIterationTime(ms / 1000);
        times.push_back(ms);
    }
    state.counters["median_ms"] = median(times);
    state.counters["max_ms"] = percentile(times, 1.0);
    state.counters["current_page"] = static_cast<double>(view->state().current_page + 1);
    destroy_view(view);
}
BENCHMARK(BM_JumpToPage50)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Scrolls 1,000 pages end to end a viewport at a time, letting every step's
// tiles arrive, then back; memory and held images must not grow with the
// pages passed.
void BM_ScrollThousandPagesMemory(benchmark::State& state) {
    const QString file = text_document(1000);
    for (auto _ : state) {
        auto view = make_view();
        if (!open_and_settle(*view, file, 1000)) {
            state.SkipWithError("the first page never completed");
            return;
        }
        const double rss_before = rss_mib();
        double rss_half = 0, rss_peak = rss_before;
        std::size_t held_peak = 0, tiles_peak = 0, thumbs_peak = 0;
        double cache_peak = 0;
        int steps = 0, incomplete = 0;
        const auto start = Clock::now();
        while (true) {
            const float before = view->state().scroll_offset.y;
            scroll_pixels(*view, view->state().viewport.height);
            view->run_frame();
            if (view->state().scroll_offset.y == before) break;
            ++steps;
            if (!wait_until([&] { return tiles_complete(*view); }, 5000)) ++incomplete;
            QCoreApplication::processEvents();
            held_peak = std::max(held_peak, view->held_images());
            tiles_peak = std::max(tiles_peak, view->model().images().tiles().size());
            thumbs_peak = std::max(thumbs_peak, view->model().images().thumbnails().size());
            cache_peak = std::max(cache_peak, cached_image_mib(view->model()));
            if (steps % 50 == 0) rss_peak = std::max(rss_peak, rss_mib());
            if (rss_half == 0 && view->state().current_page >= 500) rss_half = rss_mib();
        }
        const double rss_after = rss_mib();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        state.counters["last_page"] = static_cast<double>(view->state().current_page + 1);
        // Back to the start over pages already seen: growth that is a cache
        // of the document stays put, growth per step would go on.
        while (true) {
            const float before = view->state().scroll_offset.y;
            scroll_pixels(*view, -view->state().viewport.height);
            view->run_frame();
            if (view->state().scroll_offset.y == before) break;
            if (!wait_until([&] { return tiles_complete(*view); }, 5000)) ++incomplete;
            QCoreApplication::processEvents();
        }
        const double rss_back = rss_mib();
        state.counters["rss_growth_back_MiB"] = rss_back - rss_before;
        state.counters["steps"] = steps;
        state.counters["steps_incomplete"] = incomplete;
        state.counters["rss_before_MiB"] = rss_before;
        state.counters["rss_growth_half_MiB"] = rss_half - rss_before;
        state.counters["rss_growth_end_MiB"] = rss_after - rss_before;
        state.counters["rss_peak_MiB"] = std::max(rss_peak, rss_after);
        state.counters["held_images_end"] = static_cast<double>(view->held_images());
        state.counters["held_images_peak"] = static_cast<double>(held_peak);
        state.counters["model_tiles_end"] = static_cast<double>(view->model().images().tiles().size());
        state.counters["model_tiles_peak"] = static_cast<double>(tiles_peak);
        state.counters["thumbnails_peak"] = static_cast<double>(thumbs_peak);
        // Bounded: growth no more than the most the caches' images came to,
        // plus the objects the engine keeps once a page was parsed (about
        // twice the file's bytes, reached once every page was seen) and the
        // allocator's slack, both ways.
        constexpr double kSlackMiB = 4;
        const double document = static_cast<double>(QFileInfo(file).size()) / (1024.0 * 1024.0);
        const double bound = cache_peak + 2 * document + kSlackMiB;
        const double growth = rss_after - rss_before, growth_back = rss_back - rss_before;
        state.counters["cache_peak_MiB"] = cache_peak;
        state.counters["document_MiB"] = document;
        state.counters["memory_bound_MiB"] = bound;
        state.counters["rss_growth_second_half_MiB"] = rss_after - rss_half;
        state.counters["memory_bounded"] = growth <= bound && growth_back <= bound ? 1 : 0;
        destroy_view(view);
    }
}
BENCHMARK(BM_ScrollThousandPagesMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return fixtures::run_widget_benchmarks(argc, argv, g_service, g_dir); }
