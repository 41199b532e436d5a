// Time from an open request to the document's information on a generated
// 1,000-page file: through the service (thread hop, reply pump) and, for
// comparison, the same open and reading done directly.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "core/config/settings_file.h"
#include "core/util/paths.h"
#include "core/engine/engine_document.h"
#include "core/engine/pdfium_api.h"
#include "core/engine/pdfium_service.h"
#include "pdf_builder.h"
#include "test_support.h"

namespace {

const std::string& thousand_pages() {
    // The static initialiser runs once per process, so the file is written on the first call and
    // both benchmarks then open the same path.
    static const std::string path = [] {
        const auto p = (std::filesystem::temp_directory_path() / "tarvok-bench-1000.pdf").string();
        fixtures::DocSpec doc;
        for (int i = 0; i < 1000; ++i) doc.pages.push_back(fixtures::PageSpec{.lines = {"Page " + std::to_string(i)}});
        doc.labels = {{.first_page = 0, .style = "D"}};
        doc.title = "Thousand";
        fixtures::write_pdf(p, doc);
        return p;
    }();
    return path;
}

void OpenToInfoThroughService(benchmark::State& state) {
    // The service posts its replies to this executor, and run_until below waits on the benchmark's
    // own thread until the wanted reply has been recorded.
    engine_test::ManualExecutor executor;
    auto started = engine::PdfiumService::start(executor.poster());
    if (started.error) {
        state.SkipWithError(started.error->detail.c_str());
        return;
    }
    auto model = started.service->new_model<engine_test::RecordingModel>();
    for (auto _ : state) {
        // Without this, the Opened reply of the previous iteration would satisfy the wait at once
        // and nothing would be measured.
        model->replies.clear();
        model->send(engine::EngineRequest::Open{.path = thousand_pages(), .document = model->id});
        executor.run_until([&] { return !model->of<engine::EngineReply::Opened>().empty(); });
    }
}

void OpenToInfoDirect(benchmark::State& state) {
    // No service is started here, so the engine library has to be bound directly before the first
    // document is opened.
    if (!engine::pdfium::bind(util::exe_dir())) {
        state.SkipWithError("no engine library");
        return;
    }
    // The document is a local of the loop body, so closing it counts towards each iteration's time
    // as well.
    for (auto _ : state) {
        auto doc = engine::EngineDocument::open_file(thousand_pages(), std::nullopt);
        auto info = engine::read_document_info(**doc, thousand_pages(), 0, false);
        benchmark::DoNotOptimize(info.page_sizes.size());
    }
}

}  // namespace

BENCHMARK(OpenToInfoThroughService)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenToInfoDirect)->Unit(benchmark::kMillisecond);
