// Layout of a long document and the tile plan of one viewport: both run on
// every frame, so each must stay far below a frame's time.

#include <benchmark/benchmark.h>

#include "core/viewer/paint_plan.h"
#include "core/viewer/viewer_state.h"

namespace {

using namespace viewer;

std::vector<PageSize> mixed_pages(std::size_t n) {
    std::vector<PageSize> pages;
    pages.reserve(n);
    for (std::size_t i = 0; i < n; ++i) pages.push_back(i % 7 == 0 ? PageSize{842, 595} : PageSize{595, 842});
    return pages;
}

void BM_LayoutTenThousandPages(benchmark::State& state) {
    const auto pages = mixed_pages(10'000);
    const auto layout = static_cast<PageLayout>(state.range(0));
    const LayoutInput in{pages, ViewZoomMode::FitWidth, kActualScale, layout, true, BindingSide::Left, 0};
    ViewLayout l;
    for (auto _ : state) {
        layout_view_into(l, in, {1200, 900}, 1.5f);
        benchmark::DoNotOptimize(l.content_height);
    }
}
BENCHMARK(BM_LayoutTenThousandPages)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A fresh layout each time, as the zoom and scroll operations make them.
void BM_LayoutTenThousandPagesFresh(benchmark::State& state) {
    const auto pages = mixed_pages(10'000);
    const LayoutInput in{pages, ViewZoomMode::FitWidth, kActualScale, PageLayout::Single, true, BindingSide::Left, 0};
    for (auto _ : state) {
        ViewLayout l = layout_view(in, {1200, 900}, 1.5f);
        benchmark::DoNotOptimize(l.content_height);
    }
}
BENCHMARK(BM_LayoutTenThousandPagesFresh)->Unit(benchmark::kMicrosecond);

// One frame's upkeep: layout, clamping, animation step, current page.
void BM_FrameUpkeep(benchmark::State& state) {
    ViewerState v;
    v.set_pages(mixed_pages(10'000));
    v.begin_frame({1200, 900}, 1.5f, false, Instant{});
    for (auto _ : state) {
        const FrameResult f = v.begin_frame({1200, 900}, 1.5f, false, Instant{});
        benchmark::DoNotOptimize(f.moving);
    }
}
BENCHMARK(BM_FrameUpkeep)->Unit(benchmark::kMicrosecond);

void BM_WantedTilesAndReport(benchmark::State& state) {
    ViewerState v;
    v.set_pages(mixed_pages(10'000));
    v.zoom_mode = ViewZoomMode::Custom;
    v.zoom_factor = static_cast<float>(state.range(0)) / 100 * kActualScale;
    v.begin_frame({1920, 1080}, 2.0f, false, Instant{});
    v.go_to_page(5'000, false, Instant{});
    const ViewLayout l = v.layout();
    for (auto _ : state) {
        v.forget_viewport_report();
        auto report = v.report_viewport(l, PageRange::none());
        benchmark::DoNotOptimize(report);
    }
}
BENCHMARK(BM_WantedTilesAndReport)->Arg(100)->Arg(400)->Arg(4800)->Unit(benchmark::kMicrosecond);

}  // namespace
