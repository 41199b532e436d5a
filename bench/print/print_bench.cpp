// Pages per second of a 100-page document to a cups-pdf queue of a private
// scheduler, in direct and bitmap mode, from the job's start until the
// queue has written its file; the reference is `lp` of the same file, timed
// the same way in the same run. The peak resident memory of each mode is
// reported too: bitmap mode should stay near one band (16 MiB) above direct.
// Needs root (the cups-pdf backend).
//
// ManualAgainstLp, LongAgainstLp and ScanAgainstLp print a document in
// direct mode to a file queue of a printer that takes PDF, and `lp` the same
// file to it, in interleaved rounds; each gives the median of the rounds'
// ratios of the times from the job's start until the queue is done, and of
// the CPU times: a 36-page manual (text in a few embedded fonts, made with
// groff and ps2pdf; also the PDF the job sent against the file's size), a
// 145-page one, and a 60-page scan (a colour JPEG per page). LongAgainstLp
// also prints the 145 pages twice over (290) in the same rounds, against the
// 145. HeavyPagesDirectAttempt times pages beyond what a direct attempt
// takes on (400,000 objects, content that inflates to 300 MB) as an
// unchanged file, which tries direct and goes as bitmaps, against bitmaps
// alone, and how soon a job cancelled during its direct attempt ends.
// scripts/bench.sh shows these. TARVOK_PRINT_ROUNDS sets the number of
// rounds (6). Needs groff, ps2pdf, gs and qpdf. print_window_bench times the
// same documents from the window.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "core/engine/engine_document.h"
#include "core/engine/pdfium_api.h"
#include "core/print/engine_runner.h"
#include "core/print/printer_list.h"
#include "pdf_builder.h"
#include "platform/printing.h"
#include "print_rounds.h"

namespace {

using namespace print_bench;

constexpr int kPages = 100;

// The scheduler with a cups-pdf queue as its default, and the 100 pages.
struct Setup {
    fixtures::PrivateCupsd* cupsd = nullptr;
    std::string document;
    std::string error;
};

Setup& setup() {
    static Setup s = [] {
        Setup out;
        if (!scheduler().error.empty()) {
            out.error = scheduler().error;
            return out;
        }
        out.cupsd = scheduler().cupsd.get();
        if (!out.cupsd->add_pdf_queue("pdf", "iso_a4_210x297mm") || !out.cupsd->run("lpadmin -d pdf")) {
            out.error = "lpadmin could not add the queue";
            return out;
        }
        fixtures::DocSpec doc;
        for (int i = 0; i < kPages; ++i)
            doc.pages.push_back({.width = 595,
                                 .height = 842,
                                 .lines = {"Page " + std::to_string(i + 1), "The quick brown fox jumps over the dog."},
                                 .rects = {{72, 72, 300, 200, 0x3366CC}}});
        out.document = out.cupsd->dir() + "/hundred.pdf";
        fixtures::write_pdf(out.document, doc);
        return out;
    }();
    return s;
}

bool queue_busy() {
    FILE* pipe = ::popen("lpstat -o pdf 2>/dev/null", "r");
    if (!pipe) return false;
    char c;
    const bool any = std::fread(&c, 1, 1, pipe) == 1;
    ::pclose(pipe);
    return any;
}

void wait_idle() {
    while (queue_busy()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void clear_outputs() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(setup().cupsd->output_dir("pdf"), ec))
        std::filesystem::remove(e.path(), ec);
}

// Resets the process's peak resident size, so that each mode reports its own.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double peak_mib() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

void PrintToCupsPdf(benchmark::State& state, bool bitmap) {
    auto& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    if (!engine::pdfium::bind(TARVOK_BIN_DIR)) {
        state.SkipWithError("no engine library");
        return;
    }
    auto backend = platform::system_print_backend();
    auto settings = print::load_printer_settings(*backend, "pdf", std::nullopt);
    if (!settings) {
        state.SkipWithError("the queue gave no settings");
        return;
    }
    auto doc = engine::EngineDocument::open_file(s.document, std::nullopt);
    // A stamp that cannot match makes the job take bitmap mode.
    const engine::PrintContext context{
        .stamp = bitmap ? engine::FileStamp{} : *engine::file_stamp(s.document), .path = s.document};
    engine::PrintJob job{.printer_name = "pdf", .driver_settings = settings->settings, .document_name = "hundred"};
    for (int i = 0; i < kPages; ++i) job.pages.push_back(i);
    auto runner = print::make_print_runner(backend);
    auto [sender, receiver] = util::make_channel<engine::EngineReply>();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    double peak = 0;
    for (auto _ : state) {
        clear_outputs();
        reset_peak();
        const auto result = runner(**doc, context, job, cancel, sender, 1);
        peak = std::max(peak, peak_mib());
        if (!result) {
            state.SkipWithError("the job failed");
            return;
        }
        wait_idle();
        while (receiver.try_receive()) {
        }
    }
    state.counters["pages_per_s"] = benchmark::Counter(double(kPages) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["peak_MiB"] = peak;
}

void LpReference(benchmark::State& state) {
    auto& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    const std::string command = "lp -d pdf '" + s.document + "' >/dev/null";
    for (auto _ : state) {
        clear_outputs();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("lp failed");
            return;
        }
        wait_idle();
    }
    state.counters["pages_per_s"] = benchmark::Counter(double(kPages) * state.iterations(), benchmark::Counter::kIsRate);
}

// The engine's pages, whose direct attempt sets the cancel flag (and notes
// when) the first time the job waits for it.
class CancelInDirectAttempt final : public print::PageSource {
public:
    CancelInDirectAttempt(print::PageSource& inner, std::atomic<bool>& cancel,
                          std::optional<Clock::time_point>& cancelled_at)
        : inner_(inner), cancel_(cancel), cancelled_at_(cancelled_at) {}
    std::unique_ptr<print::SourcePage> load_page(std::uint64_t index) override { return inner_.load_page(index); }
    std::optional<print::PageSize> page_size(std::uint64_t index) override { return inner_.page_size(index); }
    std::unique_ptr<print::DirectDocument> open_direct() override {
        auto direct = inner_.open_direct();
        if (!direct) return nullptr;
        return std::make_unique<Attempt>(std::move(direct), *this);
    }

private:
    class Attempt final : public print::DirectDocument {
    public:
        Attempt(std::unique_ptr<print::DirectDocument> inner, CancelInDirectAttempt& source)
            : inner_(std::move(inner)), source_(source) {}
        bool begin(std::vector<print::SheetPage> sheets) override { return inner_->begin(std::move(sheets)); }
        Build build_step() override {
            if (!source_.cancelled_at_) {
                source_.cancelled_at_ = Clock::now();
                source_.cancel_.store(true);
            }
            return inner_->build_step();
        }
        Sent finish(const Sink& sink) override { return inner_->finish(sink); }

    private:
        std::unique_ptr<print::DirectDocument> inner_;
        CancelInDirectAttempt& source_;
    };

    print::PageSource& inner_;
    std::atomic<bool>& cancel_;
    std::optional<Clock::time_point>& cancelled_at_;
};

// One document printed in direct mode, every page, from the job's start
// until the queue is done with it.
class DirectJob {
public:
    // With `bitmap`, the file counts as changed, so the same job goes as bitmaps.
    static std::expected<DirectJob, std::string> open(const std::string& path, const std::string& name,
                                                      bool bitmap = false) {
        auto doc = engine::EngineDocument::open_file(path, std::nullopt);
        if (!doc) return std::unexpected(path + " does not open");
        DirectJob out;
        out.path_ = path;
        out.context_ = {.stamp = *engine::file_stamp(path), .path = path};
        if (bitmap) out.context_.stamp.size += 1;
        out.bitmap_ = bitmap;
        out.job_ = {.printer_name = "file", .driver_settings = file_queue().settings, .document_name = name};
        out.pages_ = engine::pdfium::FPDF_GetPageCount((*doc)->handle());
        for (int i = 0; i < out.pages_; ++i) out.job_.pages.push_back(static_cast<std::uint64_t>(i));
        out.doc_ = std::move(*doc);
        return out;
    }

    // `cancel_after`, when given, sets the cancel flag that long after the
    // start, and cancelled_ gets how long the job went on after it.
    std::expected<Took, std::string> print(std::optional<std::chrono::milliseconds> cancel_after = std::nullopt) {
        auto& queue = file_queue();
        auto runner = print::make_print_runner(queue.backend);
        auto [sender, receiver] = util::make_channel<engine::EngineReply>();
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        if (cancel_after) {
            Clock::time_point cancelled_at{};
            std::jthread canceller([&] {
                std::this_thread::sleep_for(*cancel_after);
                cancelled_at = Clock::now();
                cancel->store(true);
            });
            const bool ok = static_cast<bool>(runner(*doc_, context_, job_, cancel, sender, 1));
            const auto ended = Clock::now();
            canceller.join();
            if (!ok) return std::unexpected("the cancelled job failed");
            cancelled_ = ended > cancelled_at ? std::chrono::duration<double>(ended - cancelled_at).count() : 0;
            return Took{};
        }
        std::error_code ec;
        std::filesystem::remove(queue.output, ec);
        queue.backend->sent = 0;
        queue.backend->bands = 0;
        const double cpu = self_cpu_seconds() + scheduler_cpu_seconds();
        const auto start = Clock::now();
        if (!runner(*doc_, context_, job_, cancel, sender, 1)) return std::unexpected("the direct job failed");
        if (auto done = wait_job_done(); !done) return std::unexpected(done.error());
        const Took took{.wall = std::chrono::duration<double>(Clock::now() - start).count(),
                        .cpu = self_cpu_seconds() + scheduler_cpu_seconds() - cpu};
        // Measured in the other mode, the figure would say nothing.
        if ((queue.backend->bands > 0) != bitmap_)
            return std::unexpected(path_ + (bitmap_ ? " went out direct" : " went out as bitmaps"));
        sent_ = queue.backend->sent;
        return took;
    }

    // The unchanged file whose direct attempt is given up: its job must go
    // out as bitmaps.
    void expect_bitmaps() { bitmap_ = true; }

    // The whole job run by run_job over the engine's pages, the cancel flag
    // set as soon as the job waits for its direct attempt, which its own
    // thread is then reading and judging: the seconds from the cancel until
    // run_job returns.
    std::expected<double, std::string> cancelled_in_direct_attempt() {
        auto& queue = file_queue();
        std::atomic<bool> cancel{false};
        std::optional<Clock::time_point> cancelled_at;
        print::FileReaders readers;
        print::EnginePageSource pages(*doc_, context_, &readers);
        CancelInDirectAttempt source(pages, cancel, cancelled_at);
        const print::JobSpec spec{.printer = job_.printer_name,
                                  .settings = job_.driver_settings,
                                  .pages = job_.pages,
                                  .document_name = job_.document_name,
                                  .file_unchanged = true,
                                  .path = path_};
        const bool ok = static_cast<bool>(print::run_job(*queue.backend, source, spec, cancel, {}));
        const auto ended = Clock::now();
        if (!ok) return std::unexpected("the cancelled job failed");
        if (!cancelled_at) return std::unexpected(path_ + ": the job made no direct attempt");
        return std::chrono::duration<double>(ended - *cancelled_at).count();
    }

    int pages() const { return pages_; }
    std::size_t sent() const { return sent_; }
    double cancelled() const { return cancelled_; }

private:
    DirectJob() = default;
    std::unique_ptr<engine::EngineDocument> doc_;
    std::string path_;
    engine::PrintContext context_;
    engine::PrintJob job_;
    int pages_ = 0;
    std::size_t sent_ = 0;
    bool bitmap_ = false;
    double cancelled_ = 0;
};

bool ready(benchmark::State& state) {
    auto& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return false;
    }
    if (!engine::pdfium::bind(TARVOK_BIN_DIR)) {
        state.SkipWithError("no engine library");
        return false;
    }
    return queue_ready(state);
}

// A document in direct mode against `lp` of the same file: time_vs_lp is
// the median of the rounds' ratios; size_vs_file the PDF the job sent
// against the file's size.
void AgainstLp(benchmark::State& state, const std::string& (*pick)(const Documents&), const char* name) {
    if (!ready(state)) return;
    const std::string& path = pick(documents());
    auto job = DirectJob::open(path, name);
    if (!job) return fail(state, job.error());
    for (auto _ : state) {
        auto took = interleaved({[&] { return job->print(); }, [&] { return lp(path); }});
        if (!took) return fail(state, took.error());
        compare(state, "time_vs_lp", (*took)[0], (*took)[1], "direct", "lp");
    }
    const double file_bytes = static_cast<double>(std::filesystem::file_size(path));
    state.counters["pages"] = job->pages();
    state.counters["rounds"] = rounds();
    state.counters["file_KiB"] = file_bytes / 1024;
    state.counters["sent_KiB"] = static_cast<double>(job->sent()) / 1024;
    state.counters["size_vs_file"] = static_cast<double>(job->sent()) / file_bytes;
}

void ManualAgainstLp(benchmark::State& state) {
    AgainstLp(state, [](const Documents& d) -> const std::string& { return d.manual; }, "manual");
}

void ScanAgainstLp(benchmark::State& state) {
    AgainstLp(state, [](const Documents& d) -> const std::string& { return d.scan; }, "scan");
}

// The 145-page manual against `lp`, and the same content twice over in
// direct mode in the same rounds: the direct job's time should grow with
// the pages, not faster (double_vs_single).
void LongAgainstLp(benchmark::State& state) {
    if (!ready(state)) return;
    auto single = DirectJob::open(documents().long_file, "long");
    if (!single) return fail(state, single.error());
    auto twice = DirectJob::open(documents().double_file, "double");
    if (!twice) return fail(state, twice.error());
    for (auto _ : state) {
        auto took = interleaved({[&] { return single->print(); }, [&] { return lp(documents().long_file); },
                                 [&] { return twice->print(); }});
        if (!took) return fail(state, took.error());
        compare(state, "time_vs_lp", (*took)[0], (*took)[1], "direct", "lp");
        compare(state, "double_vs_single", (*took)[2], (*took)[0], "double", "direct");
    }
    state.counters["pages"] = single->pages();
    state.counters["double_pages"] = twice->pages();
    state.counters["rounds"] = rounds();
}

// A page whose dictionary holds a 30 MB string, in direct mode against the
// same job in bitmap mode (direct_vs_bitmap), and how long a direct job of
// it goes on once cancelled 50 ms after its start (cancel_ms, the median).
void LongStringAgainstBitmaps(benchmark::State& state) {
    if (!ready(state)) return;
    auto direct = DirectJob::open(documents().long_string, "long-string");
    if (!direct) return fail(state, direct.error());
    auto bitmap = DirectJob::open(documents().long_string, "long-string", true);
    if (!bitmap) return fail(state, bitmap.error());
    for (auto _ : state) {
        auto took = interleaved({[&] { return direct->print(); }, [&] { return bitmap->print(); }});
        if (!took) return fail(state, took.error());
        compare(state, "direct_vs_bitmap", (*took)[0], (*took)[1], "direct", "bitmap");
        std::vector<double> after;
        for (int i = 0; i < rounds(); ++i) {
            if (auto t = direct->print(std::chrono::milliseconds(50)); !t) return fail(state, t.error());
            after.push_back(direct->cancelled() * 1000);
            while (jobs_active("file").value_or(false)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        state.counters["cancel_ms"] = median(after);
        state.counters["cancel_ms_max"] = std::ranges::max(after);
    }
}

// A page beyond what a direct attempt takes on: the unchanged file's job,
// which tries direct, gives it up and goes as bitmaps, against the same job
// as bitmaps alone (attempt_vs_bitmap), in interleaved rounds; and the job
// cancelled while its direct attempt is under way, from the cancel until
// the job ends (cancel_ms, the median, and cancel_ms_max).
void HeavyPagesDirectAttempt(benchmark::State& state, const std::string& (*pick)(const HeavyPages&),
                             const char* name) {
    if (!ready(state)) return;
    if (!heavy_pages().error.empty()) return fail(state, heavy_pages().error);
    const std::string& path = pick(heavy_pages());
    auto attempt = DirectJob::open(path, name);
    if (!attempt) return fail(state, attempt.error());
    attempt->expect_bitmaps();
    auto bitmap = DirectJob::open(path, name, true);
    if (!bitmap) return fail(state, bitmap.error());
    for (auto _ : state) {
        auto took = interleaved({[&] { return attempt->print(); }, [&] { return bitmap->print(); }});
        if (!took) return fail(state, took.error());
        compare(state, "attempt_vs_bitmap", (*took)[0], (*took)[1], "attempt", "bitmap");
        std::vector<double> after;
        for (int i = 0; i < rounds(); ++i) {
            const auto t = attempt->cancelled_in_direct_attempt();
            if (!t) return fail(state, t.error());
            after.push_back(*t * 1000);
            while (jobs_active("file").value_or(false)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        state.counters["cancel_ms"] = median(after);
        state.counters["cancel_ms_max"] = std::ranges::max(after);
    }
    state.counters["rounds"] = rounds();
}

}  // namespace

// Each runs its interleaved rounds in one iteration.
BENCHMARK(ManualAgainstLp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(LongAgainstLp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(ScanAgainstLp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(LongStringAgainstBitmaps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(HeavyPagesDirectAttempt, objects,
                  [](const HeavyPages& h) -> const std::string& { return h.deep; }, "deep")
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(HeavyPagesDirectAttempt, content,
                  [](const HeavyPages& h) -> const std::string& { return h.inflating; }, "inflating")
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(LpReference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(PrintToCupsPdf, direct, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(PrintToCupsPdf, bitmap, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
