// What the model's hit list costs per kept hit: a search for "e" over
// 6,800 pages of ten one-line sentences (five hits a line, each one
// rectangle), found by the engine page by page and merged two pages a reply
// as the render thread sends them. The heap in use is read before and after
// with every transient freed (the engine keeps no page text here), so the
// difference is what the list keeps. Goal: bytes_per_hit <= 80.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <filesystem>

#include "core/engine/engine_document.h"
#include "core/engine/pdfium_api.h"
#include "core/engine/text_search.h"
#include "core/model/document_text.h"
#include "core/util/paths.h"
#include "pdf_builder.h"

namespace {

constexpr std::uint64_t kPages = 6'800;
constexpr std::uint64_t kPagesPerReply = 2;

std::size_t heap_in_use() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void KeptHitMemory(benchmark::State& state) {
    const auto path = (std::filesystem::temp_directory_path() / "tarvok-bench-kept-hits-6800.pdf").string();
    if (!std::filesystem::exists(path)) fixtures::write_pdf(path, fixtures::text_pages(int(kPages), 10));
    if (!engine::pdfium::bind(util::exe_dir())) {
        state.SkipWithError("no engine library");
        return;
    }
    auto opened = engine::EngineDocument::open_file(path, std::nullopt);
    if (!opened) {
        state.SkipWithError("cannot open the generated file");
        return;
    }
    auto& doc = **opened;
    doc.search_pages().set_budget(0);
    const engine::SearchQuery query{.text = "e"};
    // Every page once first: the engine keeps what it parsed of each page it
    // loaded, and that is in before the heap is read.
    for (std::uint64_t page = 0; page < kPages; ++page) (void)engine::search_page(doc, page, query, nullptr);
    std::uint64_t hits = 0;
    double bytes = 0, text_bytes = 0;
    for (auto _ : state) {
        model::DocumentText text;
        malloc_trim(0);
        const std::size_t before = heap_in_use();
        const std::uint64_t generation = text.begin_search(kPages);
        for (std::uint64_t first = 0; first < kPages; first += kPagesPerReply) {
            engine::EngineReply::SearchHits reply{.generation = generation, .done = first + kPagesPerReply >= kPages};
            for (std::uint64_t page = first; page < std::min(first + kPagesPerReply, kPages); ++page) {
                auto found = engine::search_page(doc, page, query, nullptr);
                std::move(found.begin(), found.end(), std::back_inserter(reply.hits));
            }
            text.apply(reply);
        }
        const std::size_t after = heap_in_use();
        hits = text.hits().size();
        text_bytes = double(text.hits().text_bytes());
        bytes = double(after) - double(before);
    }
    state.counters["hits"] = double(hits);
    state.counters["kept_MiB"] = bytes / (1024.0 * 1024.0);
    state.counters["text_bytes_per_hit"] = hits > 0 ? text_bytes / double(hits) : 0;
    state.counters["bytes_per_hit"] = hits > 0 ? bytes / double(hits) : 0;  // goal <= 80
}

}  // namespace

BENCHMARK(KeptHitMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
