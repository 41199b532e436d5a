// Pixel and search work of the render thread against bare baselines, each
// printed as a ratio: tiles against a plain loop of the engine's own page
// drawing, searches against pdftotext piped into grep on the same file.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "core/config/settings_file.h"
#include "core/util/paths.h"
#include "core/engine/engine_document.h"
#include "core/engine/page_render.h"
#include "core/engine/pdfium_api.h"
#include "core/engine/pdfium_scopers.h"
#include "core/engine/page_set.h"
#include "core/engine/pdfium_service.h"
#include "core/engine/render_state.h"
#include "core/engine/text_search.h"
#include "pdf_builder.h"
#include "test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace p = engine::pdfium;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string generated(const std::string& name, int pages, int lines_per_page) {
    const auto path = (std::filesystem::temp_directory_path() / name).string();
    if (std::filesystem::exists(path)) return path;
    fixtures::DocSpec doc;
    for (int i = 0; i < pages; ++i) {
        fixtures::PageSpec page;
        for (int l = 0; l < lines_per_page; ++l)
            page.lines.push_back("Line " + std::to_string(l) + " of page " + std::to_string(i) +
                                 ": the quick brown fox jumps over a lazy dog");
        page.rects = {{.left = 40, .bottom = 40, .right = 300, .top = 200, .rgb = 0x3366CC}};
        doc.pages.push_back(std::move(page));
    }
    fixtures::write_pdf(path, doc);
    return path;
}

std::unique_ptr<engine::EngineDocument> open_doc(benchmark::State& state, const std::string& path) {
    if (!p::bind(util::exe_dir())) {
        state.SkipWithError("no engine library");
        return nullptr;
    }
    auto doc = engine::EngineDocument::open_file(path, std::nullopt);
    if (!doc) {
        state.SkipWithError("cannot open the generated file");
        return nullptr;
    }
    return std::move(*doc);
}

// Every tile of 20 pages at 150 %, against the same regions drawn by a bare
// loop (load, bitmap, fill, draw, destroy, close). The two take turns page
// by page, each going first every other iteration, after one untimed pass
// that pays for the fonts and objects a page's first drawing loads, so that
// a busy machine slows both alike.
void TileThroughput(benchmark::State& state) {
    auto doc = open_doc(state, generated("tarvok-bench-tiles.pdf", 20, 30));
    if (!doc) return;
    const float scale = 1.5f;
    const int w = 918, h = 1188;  // 612 x 792 points at 150 %
    std::size_t tiles = 0;
    auto ours_page = [&](std::uint64_t page) {
        for (std::uint32_t row = 0; row * 512 < std::uint32_t(h); ++row)
            for (std::uint32_t column = 0; column * 512 < std::uint32_t(w); ++column) {
                auto tile = engine::render_tile(*doc, {.page = page, .column = column, .row = row}, scale, 0, 0);
                benchmark::DoNotOptimize(tile);
                ++tiles;
            }
    };
    auto bare_page = [&](int page) {
        for (int y0 = 0; y0 < h; y0 += 512)
            for (int x0 = 0; x0 < w; x0 += 512) {
                const engine::ScopedPage pg = engine::load_page(doc->handle(), page);
                const int tw = std::min(512, w - x0), th = std::min(512, h - y0);
                const engine::ScopedBitmap bitmap(p::FPDFBitmap_CreateEx(tw, th, 4, nullptr, 0));
                p::FPDFBitmap_FillRect(bitmap.get(), -x0, -y0, w, h, 0xFFFFFFFF);
                p::FPDF_RenderPageBitmap(bitmap.get(), pg.get(), -x0, -y0, w, h, 0, 1);
            }
    };
    for (int page = 0; page < 20; ++page) {
        ours_page(std::uint64_t(page));
        bare_page(page);
    }
    tiles = 0;
    double ours = 0, bare = 0;
    bool ours_first = true;
    for (auto _ : state) {
        double mine = 0;
        for (int page = 0; page < 20; ++page) {
            auto start = Clock::now();
            if (ours_first)
                ours_page(std::uint64_t(page));
            else
                bare_page(page);
            const double first = seconds_since(start);
            start = Clock::now();
            if (ours_first)
                bare_page(page);
            else
                ours_page(std::uint64_t(page));
            const double second = seconds_since(start);
            mine += ours_first ? first : second;
            bare += ours_first ? second : first;
        }
        ours_first = !ours_first;
        ours += mine;
        state.SetIterationTime(mine);
    }
    state.counters["tiles_per_s"] = benchmark::Counter(double(tiles), benchmark::Counter::kIsRate);
    state.counters["throughput_vs_bare"] = ours > 0 ? bare / ours : 0;  // goal >= 0.95
}

// A view request with a new scale until its first tile arrives at the UI side.
void ViewToFirstTile(benchmark::State& state) {
    engine_test::ManualExecutor executor;
    auto started = engine::PdfiumService::start(executor.poster());
    if (started.error) {
        state.SkipWithError(started.error->detail.c_str());
        return;
    }
    auto model = started.service->new_model<engine_test::RecordingModel>();
    model->send(engine::EngineRequest::Open{.path = generated("tarvok-bench-tiles.pdf", 20, 30), .document = model->id});
    executor.run_until([&] { return !model->of<engine::EngineReply::Opened>().empty(); });
    float scale = 1.0f;
    for (auto _ : state) {
        model->replies.clear();
        scale = scale == 1.0f ? 1.5f : 1.0f;  // new scale: nothing done yet
        model->send(engine::EngineRequest::View{.tiles = {{.page = 3}},
                                                .visible = {.first = 3, .last = 3},
                                                .document = model->id,
                                                .params = {.scale = scale}});
        executor.run_until([&] { return !model->of<engine::EngineReply::Tile>().empty(); });
    }
}

// Save As of every page of a 10,008-page document through the render
// thread, against `qpdf --empty --pages IN 1-z -- OUT` on the same file;
// the two take turns going first.
void SaveAsTenThousandPages(benchmark::State& state) {
    constexpr std::uint64_t kPages = 10'008;
    const std::string file = generated("tarvok-bench-save-10008.pdf", int(kPages), 3);
    const auto dir = std::filesystem::temp_directory_path();
    const std::string ours_out = (dir / "tarvok-bench-save-ours.pdf").string();
    const std::string qpdf_out = (dir / "tarvok-bench-save-qpdf.pdf").string();
    engine_test::ManualExecutor executor;
    auto started = engine::PdfiumService::start(executor.poster());
    if (started.error) {
        state.SkipWithError(started.error->detail.c_str());
        return;
    }
    auto model = started.service->new_model<engine_test::RecordingModel>();
    model->send(engine::EngineRequest::Open{.path = file, .document = model->id});
    executor.run_until([&] { return !model->of<engine::EngineReply::Opened>().empty(); });
    engine::SaveOutput output{.path = ours_out};
    for (std::uint64_t page = 0; page < kPages; ++page) output.pages.push_back({.page = page});
    const std::string command = "qpdf --empty --pages '" + file + "' 1-z -- '" + qpdf_out + "'";
    double ours = 0, theirs = 0;
    std::uint64_t request = 0;
    bool ours_first = true;
    for (auto _ : state) {
        const auto run_ours = [&] {
            std::filesystem::remove(ours_out);
            model->replies.clear();
            const auto start = Clock::now();
            model->send(engine::EngineRequest::SaveEdited{.outputs = {output}, .document = model->id, .request = ++request});
            executor.run_until([&] { return !model->of<engine::EngineReply::Saved>().empty(); });
            const double took = seconds_since(start);
            ours += took;
            state.SetIterationTime(took);
        };
        const auto run_theirs = [&] {
            std::filesystem::remove(qpdf_out);
            const auto start = Clock::now();
            const bool ok = std::system(command.c_str()) == 0;
            theirs += seconds_since(start);
            return ok;
        };
        bool ok = true;
        if (ours_first) {
            run_ours();
            ok = run_theirs();
        } else {
            ok = run_theirs();
            run_ours();
        }
        ours_first = !ours_first;
        if (!ok) {
            state.SkipWithError("qpdf failed");
            return;
        }
        const auto saved = model->of<engine::EngineReply::Saved>();
        if (saved.empty() || !std::holds_alternative<engine::SaveOutcome::Written>(saved.front()->outcome.outcome)) {
            state.SkipWithError("the save failed");
            return;
        }
    }
    std::filesystem::remove(ours_out);
    std::filesystem::remove(qpdf_out);
    state.counters["time_vs_qpdf"] = theirs > 0 ? ours / theirs : 0;  // goal <= 2
}

std::size_t search_all(const engine::EngineDocument& doc, const engine::SearchQuery& query,
                       const engine::SearchRegex* regex, std::uint64_t pages) {
    std::size_t hits = 0;
    for (std::uint64_t page = 0; page < pages; ++page) hits += engine::search_page(doc, page, query, regex).size();
    return hits;
}

// Loading every page and its text and closing both: what a first search
// cannot do without.
double load_text_pages(const engine::EngineDocument& doc, int pages) {
    const auto start = Clock::now();
    for (int page = 0; page < pages; ++page) {
        p::FPDF_PAGE loaded = p::FPDF_LoadPage(doc.handle(), page);
        if (!loaded) continue;
        if (p::FPDF_TEXTPAGE text = p::FPDFText_LoadPage(loaded)) p::FPDFText_ClosePage(text);
        p::FPDF_ClosePage(loaded);
    }
    return seconds_since(start);
}

// 1,000 pages: plain or regular-expression search of every page against
// pdftotext | grep -c on the same file. Each round starts with nothing
// kept, as a document's first search does, and drops what it kept. The floor is the engine's bare
// page and text loading against the same command.
void SearchThousandPages(benchmark::State& state) {
    const bool regex_mode = state.range(0) == 1;
    const std::string file = generated("tarvok-bench-search-1000.pdf", 1000, 10);
    auto doc = open_doc(state, file);
    if (!doc) return;
    const engine::SearchQuery query{.text = regex_mode ? "j[a-z]+s" : "jumps", .regex = regex_mode};
    auto compiled = engine::build_search_regex(query.text, false);
    const std::string command = std::string("pdftotext -q '") + file + "' - | grep -ci" + (regex_mode ? "E 'j[a-z]+s'" : " jumps") +
                                " > /dev/null";
    double ours = 0, theirs = 0, floor = 0;
    std::size_t hits = 0;
    // The first pass over a document's pages also parses their objects
    // (about a tenth more): done once here, so that whichever of ours and
    // the floor goes first does not pay it alone.
    load_text_pages(*doc, 1000);
    // The three take turns going first, so that neither profits alone from
    // a file just read or a quiet moment of the machine.
    int round = 0;
    for (auto _ : state) {
        double mine = 0;
        const auto run_ours = [&] {
            doc->search_pages().clear();
            const auto start = Clock::now();
            hits = search_all(*doc, query, regex_mode ? compiled->get() : nullptr, 1000);
            mine = seconds_since(start);
            doc->search_pages().clear();
        };
        const auto run_theirs = [&] {
            const auto start = Clock::now();
            const bool ok = std::system(command.c_str()) == 0;
            theirs += seconds_since(start);
            return ok;
        };
        const auto run_floor = [&] { floor += load_text_pages(*doc, 1000); };
        bool ok = true;
        switch (round++ % 3) {
            case 0: run_ours(); ok = run_theirs(); run_floor(); break;
            case 1: ok = run_theirs(); run_floor(); run_ours(); break;
            default: run_floor(); run_ours(); ok = run_theirs(); break;
        }
        if (!ok) {
            state.SkipWithError("pdftotext or grep failed");
            return;
        }
        ours += mine;
        state.SetIterationTime(mine);
    }
    state.counters["hits"] = double(hits);
    state.counters["speed_vs_pdftotext_grep"] = ours > 0 ? theirs / ours : 0;  // goal > 1
    state.counters["pdfium_floor_vs_pdftotext_grep"] = floor > 0 ? theirs / floor : 0;
    state.counters["speed_vs_pdfium_floor"] = ours > 0 ? floor / ours : 0;  // goal >= 0.95
}

// A document's first search against a second one with a new query that
// finds as many hits, through the document's search cache as the render
// thread uses it. Plain (0) or regular expressions (1).
void RepeatedSearchThousandPages(benchmark::State& state) {
    const bool regex_mode = state.range(0) == 1;
    auto doc = open_doc(state, generated("tarvok-bench-search-1000.pdf", 1000, 10));
    if (!doc) return;
    const auto query = [&](const char* plain, const char* pattern) {
        return engine::SearchQuery{.text = regex_mode ? pattern : plain, .regex = regex_mode};
    };
    const engine::SearchQuery first = query("jumps", "j[a-z]+s"), second = query("lazy", "l[a-z]+y");
    auto first_regex = engine::build_search_regex(first.text, false);
    auto second_regex = engine::build_search_regex(second.text, false);
    const auto* first_compiled = regex_mode ? first_regex->get() : nullptr;
    const auto* second_compiled = regex_mode ? second_regex->get() : nullptr;
    // A third query finds its hits on one page only: what a repeated search
    // costs where the kept text alone rules a page out.
    const engine::SearchQuery sparse = query("page 500:", "page 50[0]:");
    auto sparse_regex = engine::build_search_regex(sparse.text, false);
    const auto* sparse_compiled = regex_mode ? sparse_regex->get() : nullptr;
    double first_time = 0, second_time = 0, sparse_time = 0;
    std::size_t first_hits = 0, second_hits = 0, sparse_hits = 0;
    for (auto _ : state) {
        doc->search_pages().clear();
        auto start = Clock::now();
        first_hits = search_all(*doc, first, first_compiled, 1000);
        first_time += seconds_since(start);
        start = Clock::now();
        second_hits = search_all(*doc, second, second_compiled, 1000);
        const double again = seconds_since(start);
        second_time += again;
        start = Clock::now();
        sparse_hits = search_all(*doc, sparse, sparse_compiled, 1000);
        sparse_time += seconds_since(start);
        state.SetIterationTime(again);
    }
    state.counters["sparse_hits"] = double(sparse_hits);
    state.counters["repeat_one_page_vs_first"] = sparse_time > 0 ? first_time / sparse_time : 0;
    state.counters["hits"] = double(first_hits);
    state.counters["second_hits"] = double(second_hits);
    state.counters["kept_MiB"] = double(doc->search_pages().bytes()) / (1024.0 * 1024.0);
    const auto [kept_bytes, kept_chars] = doc->search_pages().footprint();
    state.counters["kept_bytes_per_char"] = kept_chars > 0 ? double(kept_bytes) / double(kept_chars) : 0;  // goal <= 4
    state.counters["repeat_vs_first"] = second_time > 0 ? first_time / second_time : 0;  // goal >= 5
}

// Peak memory of a search for "e" on 1,000 dense pages, keeping every hit
// as the model would, and the pages the search cache keeps.
void SearchPeakMemory(benchmark::State& state) {
    const std::string file = generated("tarvok-bench-dense-1000.pdf", 1000, 40);
    auto doc = open_doc(state, file);
    if (!doc) return;
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    std::size_t kept = 0;
    for (auto _ : state) {
        std::vector<engine::SearchHit> all;
        for (std::uint64_t page = 0; page < 1000; ++page) {
            auto hits = engine::search_page(*doc, page, engine::SearchQuery{.text = "e"}, nullptr);
            std::move(hits.begin(), hits.end(), std::back_inserter(all));
        }
        kept = all.size();
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    state.counters["hits"] = double(kept);
    state.counters["cache_MiB"] = double(doc->search_pages().bytes()) / (1024.0 * 1024.0);
    state.counters["peak_rss_MiB"] = double(after.ru_maxrss) / 1024.0;
    state.counters["peak_growth_MiB"] = double(after.ru_maxrss - before.ru_maxrss) / 1024.0;
}

// The thumbnail units of a 10,000-page range: each unit looks for the next
// page not done and marks it, as the render thread does.
void DoneListTenThousandPages(benchmark::State& state) {
    const std::uint64_t pages = 10'000;
    for (auto _ : state) {
        engine::PageSet done;
        const engine::PageRange range{.first = 0, .last = pages - 1};
        while (auto page = engine::next_pending_page(range, pages, done)) done.insert(*page);
        benchmark::DoNotOptimize(done.size());
    }
    state.counters["units"] = double(pages);
}

}  // namespace

BENCHMARK(TileThroughput)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(ViewToFirstTile)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchThousandPages)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(RepeatedSearchThousandPages)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(SaveAsTenThousandPages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(SearchPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(DoneListTenThousandPages)->Unit(benchmark::kMillisecond);
