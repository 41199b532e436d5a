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
// RunawayPagesDirectAttempt does the same, with the memory the attempt
// adds, for two small pages on which the judge once ran away, each job in
// a child process that is stopped after 120 s.
// RasterBitmapsAgainstLp prints the manual as 600 dpi grey bitmaps to a
// raster queue against `lp` of it to the same queue. DirectJobPhases says
// where one direct job's wall time goes, and RoundTripAlone times the
// engine's round trip alone (for a profile).
// scripts/bench.sh shows these. TARVOK_PRINT_ROUNDS sets the number of
// rounds (6); TARVOK_PRINT_COMPARERS the number of comparer processes a
// direct job's sheets are split among (0: the render thread alone; unset:
// as the job would choose). Needs groff, ps2pdf, gs and qpdf. print_window_bench times the
// same documents from the window.
#include <benchmark/benchmark.h>
#include <cups/cups.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>

#include "core/engine/engine_document.h"
#include "core/engine/pdfium_api.h"
#include "core/print/engine_runner.h"
#include "core/print/sheet_comparers.h"
#include "core/print/engine_vouch.h"
#include "core/print/job_pdf.h"
#include "core/print/placement.h"
#include "core/print/printer_list.h"
#include "core/print/stored_settings.h"
#include "pdf_builder.h"
#include "platform/printing.h"
#include "print_rounds.h"

namespace {

const bool kComparersChosen = [] {
    if (const char* n = std::getenv("TARVOK_PRINT_COMPARERS"))
        print::set_comparer_settings({.workers = std::strtoul(n, nullptr, 10)});
    return true;
}();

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
        void draw_images_with(print::SheetImages images) override { inner_->draw_images_with(std::move(images)); }
        std::optional<Ahead> ahead() override { return inner_->ahead(); }

    private:
        std::unique_ptr<print::DirectDocument> inner_;
        CancelInDirectAttempt& source_;
    };

    print::PageSource& inner_;
    std::atomic<bool>& cancel_;
    std::optional<Clock::time_point>& cancelled_at_;
};


// The engine's pages, whose direct attempt keeps its sheets and notes when
// its build ended and when its PDF had gone.
class TimedDirectAttempt final : public print::PageSource {
public:
    struct Times {
        std::vector<print::SheetPage> sheets;
        std::optional<Clock::time_point> begun, began, built, sent;
    };
    TimedDirectAttempt(print::PageSource& inner, Times& times) : inner_(inner), times_(times) {}
    std::unique_ptr<print::SourcePage> load_page(std::uint64_t index) override { return inner_.load_page(index); }
    std::optional<print::PageSize> page_size(std::uint64_t index) override { return inner_.page_size(index); }
    std::unique_ptr<print::DirectDocument> open_direct() override {
        auto direct = inner_.open_direct();
        if (!direct) return nullptr;
        return std::make_unique<Attempt>(std::move(direct), times_);
    }

private:
    class Attempt final : public print::DirectDocument {
    public:
        Attempt(std::unique_ptr<print::DirectDocument> inner, Times& times) : inner_(std::move(inner)), times_(times) {}
        bool begin(std::vector<print::SheetPage> sheets) override {
            times_.sheets = sheets;
            times_.begun = Clock::now();
            const bool begun = inner_->begin(std::move(sheets));
            times_.began = Clock::now();
            return begun;
        }
        Build build_step() override {
            const auto step = inner_->build_step();
            if (step != Build::Working) times_.built = Clock::now();
            return step;
        }
        Sent finish(const Sink& sink) override {
            const auto sent = inner_->finish(sink);
            times_.sent = Clock::now();
            return sent;
        }
        void draw_images_with(print::SheetImages images) override { inner_->draw_images_with(std::move(images)); }
        std::optional<Ahead> ahead() override { return inner_->ahead(); }

    private:
        std::unique_ptr<print::DirectDocument> inner_;
        Times& times_;
    };

    print::PageSource& inner_;
    Times& times_;
};

// One document printed in direct mode, every page, from the job's start
// until the queue is done with it.
class DirectJob {
public:
    // With `bitmap`, the file counts as changed, so the same job goes as bitmaps.
    // `settings`, when given, replace the file queue's own.
    static std::expected<DirectJob, std::string> open(const std::string& path, const std::string& name,
                                                      bool bitmap = false,
                                                      std::optional<std::vector<std::uint8_t>> settings = {}) {
        auto doc = engine::EngineDocument::open_file(path, std::nullopt);
        if (!doc) return std::unexpected(path + " does not open");
        DirectJob out;
        out.path_ = path;
        out.context_ = {.stamp = *engine::file_stamp(path), .path = path};
        if (bitmap) out.context_.stamp.size += 1;
        out.bitmap_ = bitmap;
        out.job_ = {.printer_name = "file",
                    .driver_settings = settings ? std::move(*settings) : file_queue().settings,
                    .document_name = name};
        out.pages_ = engine::pdfium::FPDF_GetPageCount((*doc)->handle());
        for (int i = 0; i < out.pages_; ++i) out.job_.pages.push_back(static_cast<std::uint64_t>(i));
        out.doc_ = std::move(*doc);
        return out;
    }

    // `cancel_after`, when given, sets the cancel flag that long after the
    // start, and cancelled_ gets how long the job went on after it. The job
    // reads `cancel` when given, so that another can stop it.
    std::expected<Took, std::string> print(std::optional<std::chrono::milliseconds> cancel_after = std::nullopt,
                                            engine::CancelFlag cancel = nullptr) {
        auto& queue = file_queue();
        auto runner = print::make_print_runner(queue.backend);
        auto [sender, receiver] = util::make_channel<engine::EngineReply>();
        if (!cancel) cancel = std::make_shared<std::atomic<bool>>(false);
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
        went_direct_ = queue.backend->bands == 0;
        // Measured in the other mode, the figure would say nothing.
        if (!any_mode_ && went_direct_ == bitmap_)
            return std::unexpected(path_ + (bitmap_ ? " went out direct" : " went out as bitmaps"));
        sent_ = queue.backend->sent;
        return took;
    }

    // The unchanged file whose direct attempt is given up: its job must go
    // out as bitmaps.
    void expect_bitmaps() { bitmap_ = true; }
    // Either mode is measured; went_direct says which the last job took.
    void any_mode() { any_mode_ = true; }
    bool went_direct() const { return went_direct_; }

    // Seconds from the cancel until run_job returned, and until the
    // attempt's own thread had ended too (its reader joined).
    struct CancelTimes {
        double returned = 0;
        double ended = 0;
    };

    // The whole job run by run_job over the engine's pages, the cancel flag
    // set as soon as the job waits for its direct attempt, which its own
    // thread is then reading and judging.
    std::expected<CancelTimes, std::string> cancelled_in_direct_attempt() {
        auto& queue = file_queue();
        std::atomic<bool> cancel{false};
        std::optional<Clock::time_point> cancelled_at;
        bool ok = false;
        Clock::time_point returned;
        {
            print::FileReaders readers;
            print::EnginePageSource pages(*doc_, context_, &readers);
            CancelInDirectAttempt source(pages, cancel, cancelled_at);
            const print::JobSpec spec{.printer = job_.printer_name,
                                      .settings = job_.driver_settings,
                                      .pages = job_.pages,
                                      .document_name = job_.document_name,
                                      .file_unchanged = true,
                                      .path = path_};
            ok = static_cast<bool>(print::run_job(*queue.backend, source, spec, cancel, {}));
            returned = Clock::now();
        }
        const auto ended = Clock::now();
        if (!ok) return std::unexpected("the cancelled job failed");
        if (!cancelled_at) return std::unexpected(path_ + ": the job made no direct attempt");
        return CancelTimes{.returned = std::chrono::duration<double>(returned - *cancelled_at).count(),
                           .ended = std::chrono::duration<double>(ended - *cancelled_at).count()};
    }

    // The same job, as bitmaps, to a printer that keeps nothing.
    std::expected<Took, std::string> drawn_only(const std::shared_ptr<platform::PrintBackend>& backend) {
        auto runner = print::make_print_runner(backend);
        auto [sender, receiver] = util::make_channel<engine::EngineReply>();
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        auto context = context_;
        context.stamp.size += 1;
        const double cpu = self_cpu_seconds();
        const auto start = Clock::now();
        if (!runner(*doc_, context, job_, cancel, sender, 1)) return std::unexpected("the drawing alone failed");
        return Took{.wall = std::chrono::duration<double>(Clock::now() - start).count(),
                    .cpu = self_cpu_seconds() - cpu};
    }

    // Seconds from a cancel during the bands until run_job returned (the
    // progress window closes on that answer) and until the queue held no
    // job; the cancel comes as band `at` has gone.
    struct BandCancel {
        double returned = 0;
        double emptied = 0;
    };
    std::expected<BandCancel, std::string> cancelled_in_bands(std::size_t at) {
        auto& queue = file_queue();
        auto runner = print::make_print_runner(queue.backend);
        auto [sender, receiver] = util::make_channel<engine::EngineReply>();
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        std::optional<Clock::time_point> cancelled_at;
        queue.backend->bands = 0;
        queue.backend->on_band = [&](std::size_t bands) {
            if (bands != at) return;
            cancelled_at = Clock::now();
            cancel->store(true);
        };
        const bool ok = static_cast<bool>(runner(*doc_, context_, job_, cancel, sender, 1));
        const auto returned = Clock::now();
        queue.backend->on_band = nullptr;
        if (!ok) return std::unexpected("the cancelled bitmap job failed");
        if (!cancelled_at) return std::unexpected(path_ + ": the job ended before band " + std::to_string(at));
        const auto start = Clock::now();
        while (true) {
            const auto active = jobs_active("file");
            if (!active) return std::unexpected(active.error());
            if (!*active) break;
            if (Clock::now() - start > kJobLimit) return std::unexpected("the cancelled job stayed on the queue");
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const auto emptied = Clock::now();
        return BandCancel{.returned = std::chrono::duration<double>(returned - *cancelled_at).count(),
                          .emptied = std::chrono::duration<double>(emptied - *cancelled_at).count()};
    }


    // Where the wall time of one direct job goes, in seconds from its
    // start: the file read by the job's thread, its pages judged, the
    // engine's first and last comparison, the build's end, the PDF's first
    // sheet and all of it sent, the queue done. The job's PDF and sheets are kept for a look at
    // each part alone.
    struct Phases {
        double begun = 0, began = 0, read = 0, judged = 0, written = 0, first_compared = 0, last_compared = 0, built = 0,
               first_sent = 0, sent = 0, done = 0;
        std::vector<std::uint8_t> pdf;
        std::vector<print::SheetPage> sheets;
    };
    std::expected<Phases, std::string> phases() {
        auto& queue = file_queue();
        std::mutex mutex;
        std::optional<Clock::time_point> read, judged, written, first, last, first_sheet_sent, sheet_sent;
        print::set_job_point_hook([&](print::JobPoint point, std::uint64_t) {
            const auto now = Clock::now();
            const std::scoped_lock lock(mutex);
            if (point == print::JobPoint::SheetSent) {
                if (!first_sheet_sent) first_sheet_sent = now;
                sheet_sent = now;
            }
            if (point == print::JobPoint::Read) read = now;
            if (point == print::JobPoint::Judged) judged = now;
            if (point == print::JobPoint::Written) written = now;
            if (point == print::JobPoint::Compared) {
                if (!first) first = now;
                last = now;
            }
        });
        Phases out;
        TimedDirectAttempt::Times times;
        std::error_code ec;
        std::filesystem::remove(queue.output, ec);
        queue.backend->sent = 0;
        queue.backend->bands = 0;
        queue.backend->kept = &out.pdf;
        const auto start = Clock::now();
        bool ok = false;
        {
            print::FileReaders readers;
            print::EnginePageSource pages(*doc_, context_, &readers);
            TimedDirectAttempt source(pages, times);
            const print::JobSpec spec{.printer = job_.printer_name,
                                      .settings = job_.driver_settings,
                                      .pages = job_.pages,
                                      .document_name = job_.document_name,
                                      .file_unchanged = true,
                                      .path = path_};
            const std::atomic<bool> cancel{false};
            ok = static_cast<bool>(print::run_job(*queue.backend, source, spec, cancel, {}));
        }
        queue.backend->kept = nullptr;
        print::set_job_point_hook(nullptr);
        if (!ok) return std::unexpected("the timed direct job failed");
        if (auto done = wait_job_done(); !done) return std::unexpected(done.error());
        const auto at = [&](const std::optional<Clock::time_point>& t) {
            return t ? std::chrono::duration<double>(*t - start).count() : 0.0;
        };
        out.done = at(Clock::now());
        // Sent ahead while the engine compared, the PDF's last sheet went
        // on the sender's thread; else finish sent it.
        if (!times.sent) times.sent = sheet_sent;
        if (queue.backend->bands != 0 || !read || !judged || !first || !times.built || !times.sent)
            return std::unexpected(path_ + ": the timed job did not go direct");
        out.begun = at(times.begun);
        out.began = at(times.began);
        out.read = at(read);
        out.judged = at(judged);
        out.written = at(written);
        out.first_compared = at(first);
        out.last_compared = at(last);
        out.built = at(times.built);
        out.first_sent = at(first_sheet_sent);
        out.sent = at(times.sent);
        out.sheets = std::move(times.sheets);
        return out;
    }

    const engine::EngineDocument& document() const { return *doc_; }
    const std::string& path() const { return path_; }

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
    bool any_mode_ = false;
    bool went_direct_ = false;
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

double ms_since(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

// A direct job's PDF made on this thread alone, and the time of each part.
struct JobPdfAlone {
    std::vector<print::HeldPiece> held;
    double open_ms = 0, judge_ms = 0, write_ms = 0;
};
std::expected<JobPdfAlone, std::string> job_pdf_alone(const std::string& path,
                                                      const std::vector<print::SheetPage>& sheets) {
    JobPdfAlone out;
    const std::atomic<bool> stop{false};
    auto t = Clock::now();
    auto job = print::JobPdf::open(path, std::nullopt, stop);
    if (!job || !job->page_count()) return std::unexpected(path + ": the job's file does not open alone");
    out.open_ms = ms_since(t);
    t = Clock::now();
    std::vector<std::uint64_t> judged;
    for (const print::SheetPage& sheet : sheets) {
        if (std::ranges::find(judged, sheet.index) == judged.end()) {
            if (!job->judge(sheet.index, stop)) return std::unexpected(path + ": a page is refused alone");
            judged.push_back(sheet.index);
        }
        if (!job->add_sheet(sheet)) return std::unexpected(path + ": a sheet is refused alone");
    }
    out.judge_ms = ms_since(t);
    t = Clock::now();
    const auto written = job->write(
        [&](std::span<const std::uint8_t> bytes, std::uint64_t) {
            out.held.push_back({std::vector<std::uint8_t>(bytes.begin(), bytes.end()), 0});
            return true;
        },
        stop);
    if (written != print::JobPdf::Written::Done) return std::unexpected(path + ": the PDF is not written alone");
    out.write_ms = ms_since(t);
    return out;
}

// The engine's round trip of a job's PDF alone: the pages on screen drawn
// ahead (within the round trip's budget), then the sheets drawn and compared.
struct VouchAlone {
    double screen_ms = 0, vouch_ms = 0;
};
std::expected<VouchAlone, std::string> vouch_alone(const engine::EngineDocument& shown,
                                                   std::span<const print::HeldPiece> held,
                                                   const std::vector<print::SheetPage>& sheets) {
    VouchAlone out;
    auto t = Clock::now();
    print::EngineVouch vouch(shown, sheets);
    while (vouch.draw_ahead()) {
    }
    out.screen_ms = ms_since(t);
    vouch.read(held);
    t = Clock::now();
    auto step = print::EngineVouch::Step::More;
    while (step == print::EngineVouch::Step::More) step = vouch.step();
    if (step != print::EngineVouch::Step::Equal) return std::unexpected(vouch.refusal());
    out.vouch_ms = ms_since(t);
    return out;
}

// The sheets a direct job of `job` makes, as the job gives them.
std::expected<std::vector<print::SheetPage>, std::string> job_sheets(DirectJob& job) {
    auto phases = job.phases();
    if (!phases) return std::unexpected(phases.error());
    return std::move(phases->sheets);
}

// The engine's round trip alone, over and over, on one job's PDF made once:
// screen_ms and vouch_ms as in DirectJobPhases, per_page_ms both over the
// pages (for a profile of the round trip without the rest).
void RoundTripAlone(benchmark::State& state, const std::string& (*pick)(const Documents&), const char* name) {
    if (!ready(state)) return;
    const std::string& path = pick(documents());
    auto job = DirectJob::open(path, name);
    if (!job) return fail(state, job.error());
    const auto sheets = job_sheets(*job);
    if (!sheets) return fail(state, sheets.error());
    const auto pdf = job_pdf_alone(path, *sheets);
    if (!pdf) return fail(state, pdf.error());
    std::vector<double> screen, vouch;
    for (auto _ : state) {
        const auto vouched = vouch_alone(job->document(), pdf->held, *sheets);
        if (!vouched) return fail(state, path + ": " + vouched.error());
        screen.push_back(vouched->screen_ms);
        vouch.push_back(vouched->vouch_ms);
    }
    state.counters["screen_ms"] = median(screen);
    state.counters["vouch_ms"] = median(vouch);
    state.counters["per_page_ms"] = (median(screen) + median(vouch)) / job->pages();
}

// Where one direct job's wall time goes (no goal; scripts/bench.sh shows
// it beside the rows against `lp`), medians of the rounds in ms: the whole
// job's points (begun_ms and began_ms: before and after the direct attempt
// began; read_ms: the job's thread has read the file; judged_ms:
// its pages judged and their sheets made; written_ms: the PDF's last
// piece written; compared_ms: the engine's last
// comparison; built_ms: the build's end; first_sent_ms: the PDF's first
// sheet sent; sent_ms: the PDF sent (its last piece; it goes ahead while
// compared); done_ms: the queue done); then each part alone on one thread: the file opened
// (alone_open_ms), judged with its sheets (alone_judge_ms), the PDF written
// (alone_write_ms), the pages on screen drawn (alone_screen_ms) and the
// sheets drawn and compared (alone_vouch_ms) by the engine, and `lp` of the
// job's PDF (lp_job_ms, lp_job_cpu_ms) against `lp` of the file (lp_ms,
// lp_cpu_ms): the scheduler's filters on either.
void DirectJobPhases(benchmark::State& state, const std::string& (*pick)(const Documents&), const char* name) {
    if (!ready(state)) return;
    const std::string& path = pick(documents());
    auto job = DirectJob::open(path, name);
    if (!job) return fail(state, job.error());
    const std::string job_pdf = scheduler().cupsd->dir() + "/" + name + "-job.pdf";
    std::map<std::string, std::vector<double>> ms;
    for (auto _ : state) {
        for (int round = 0; round <= rounds(); ++round) {
            auto phases = job->phases();
            if (!phases) return fail(state, phases.error());
            // Each part alone, on this thread.
            auto alone = job_pdf_alone(path, phases->sheets);
            if (!alone) return fail(state, alone.error());
            const auto vouched = vouch_alone(job->document(), alone->held, phases->sheets);
            if (!vouched) return fail(state, path + ": " + vouched.error());
            if (!fixtures::write_bytes(job_pdf, std::string(phases->pdf.begin(), phases->pdf.end())))
                return fail(state, "the job's PDF could not be kept");
            const auto lp_job = lp(job_pdf);
            if (!lp_job) return fail(state, lp_job.error());
            const auto lp_file = lp(path);
            if (!lp_file) return fail(state, lp_file.error());
            if (round == 0) continue;
            const auto add = [&](const char* key, double v) { ms[key].push_back(v); };
            add("begun_ms", phases->begun * 1000);
            add("began_ms", phases->began * 1000);
            add("read_ms", phases->read * 1000);
            add("judged_ms", phases->judged * 1000);
            add("written_ms", phases->written * 1000);
            add("first_compared_ms", phases->first_compared * 1000);
            add("compared_ms", phases->last_compared * 1000);
            add("built_ms", phases->built * 1000);
            add("first_sent_ms", phases->first_sent * 1000);
            add("sent_ms", phases->sent * 1000);
            add("done_ms", phases->done * 1000);
            add("alone_open_ms", alone->open_ms);
            add("alone_judge_ms", alone->judge_ms);
            add("alone_write_ms", alone->write_ms);
            add("alone_screen_ms", vouched->screen_ms);
            add("alone_vouch_ms", vouched->vouch_ms);
            add("lp_job_ms", lp_job->wall * 1000);
            add("lp_job_cpu_ms", lp_job->cpu * 1000);
            add("lp_ms", lp_file->wall * 1000);
            add("lp_cpu_ms", lp_file->cpu * 1000);
        }
    }
    for (const auto& [key, values] : ms) state.counters[key] = median(values);
    state.counters["pages"] = job->pages();
    state.counters["rounds"] = rounds();
}

// The 36-page manual as bitmaps (the file counts as changed) at 600 dpi in
// grey against `lp` of the same file, in interleaved rounds
// (bitmaps_vs_lp); then the same job cancelled as a band of its fifth page
// has gone: from the cancel until run_job returned, which is when the
// progress window closes (cancel_ms), and until the queue held no job
// (cancel_queue_ms).
void ManualBitmapsAgainstLp(benchmark::State& state) {
    if (!ready(state)) return;
    std::string stored;
    const std::string grey = "print-color-mode=monochrome\nprinter-resolution=600dpi\n";
    print::push_hex_bytes(std::vector<std::uint8_t>(grey.begin(), grey.end()), stored);
    const auto settings = print::load_printer_settings(*file_queue().backend, "file", stored);
    if (!settings || settings->color || settings->metrics.dpi_x != 600)
        return fail(state, "the file queue gave no 600 dpi grey settings");
    auto job = DirectJob::open(documents().manual, "manual-bitmaps", true, settings->settings);
    if (!job) return fail(state, job.error());
    // A band well inside the job: the fifth page's second.
    const std::size_t bands_per_page = [&] {
        const auto& m = settings->metrics;
        const std::uint64_t row = static_cast<std::uint64_t>(m.printable_width) * 4;
        const std::uint64_t rows = std::max<std::uint64_t>(1, print::kBandBudget / row);
        return static_cast<std::size_t>((static_cast<std::uint64_t>(m.printable_height) + rows - 1) / rows);
    }();
    const std::size_t at = 4 * bands_per_page + 2;
    // The floor: the engine drawing the same bands for a printer that
    // keeps them nowhere. What the job adds to it is ours and the
    // scheduler's (bitmaps_vs_drawing).
    const auto draw_only = std::make_shared<DrawOnlyBackend>(settings->metrics);
    for (auto _ : state) {
        auto took = interleaved({[&] { return job->print(); }, [&] { return lp(documents().manual); },
                                 [&] { return job->drawn_only(draw_only); }});
        if (!took) return fail(state, took.error());
        compare(state, "bitmaps_vs_lp", (*took)[0], (*took)[1], "bitmaps", "lp");
        compare(state, "bitmaps_vs_drawing", (*took)[0], (*took)[2], "bitmaps", "drawing");
        std::vector<double> returned, emptied;
        for (int i = 0; i < rounds(); ++i) {
            const auto t = job->cancelled_in_bands(at);
            if (!t) return fail(state, t.error());
            returned.push_back(t->returned * 1000);
            emptied.push_back(t->emptied * 1000);
        }
        state.counters["cancel_ms"] = median(returned);
        state.counters["cancel_ms_max"] = std::ranges::max(returned);
        state.counters["cancel_queue_ms"] = median(emptied);
        state.counters["cancel_queue_ms_max"] = std::ranges::max(emptied);
    }
    state.counters["pages"] = job->pages();
    state.counters["rounds"] = rounds();
}

// A raster queue of the bench's own: 600 dpi, grey unless told, taking PWG
// raster and writing it unchanged to a file. `lp` of a PDF reaches it
// through the scheduler's own PDF-to-raster filters, a bitmap job as the
// PWG raster it sends.
constexpr const char* kRasterPpd = R"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "TVRAS600.PPD"
*Manufacturer: "Tarvok"
*Product: "(Raster bench)"
*ModelName: "Tarvok raster bench"
*ShortNickName: "Tarvok raster bench"
*NickName: "Tarvok raster bench"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*cupsVersion: 2.4
*cupsFilter2: "image/pwg-raster image/pwg-raster 0 gziptoany"
*OpenUI *PageSize/Media Size: PickOne
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4/A4: "18 36 577 806"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
*OpenUI *Resolution/Resolution: PickOne
*DefaultResolution: 600dpi
*Resolution 600dpi/600 DPI: "<</HWResolution[600 600]>>setpagedevice"
*CloseUI: *Resolution
)ppd";

struct RasterQueue {
    std::vector<std::uint8_t> settings;  // grey, 600 dpi
    platform::PrinterMetrics metrics;
    std::string output;
    std::string error;
};

RasterQueue& raster_queue() {
    static RasterQueue q = [] {
        RasterQueue out;
        if (!scheduler().error.empty()) {
            out.error = scheduler().error;
            return out;
        }
        auto& cupsd = *scheduler().cupsd;
        out.output = cupsd.dir() + "/raster-queue.pwg";
        const std::string ppd = cupsd.dir() + "/raster-600.ppd";
        std::ofstream(ppd) << kRasterPpd;
        if (!cupsd.run("lpadmin -p raster -E -v file://" + out.output + " -P " + shell_word(ppd)) ||
            !cupsd.run("lpadmin -p raster -o print-color-mode-default=monochrome")) {
            out.error = "lpadmin could not add the raster queue";
            return out;
        }
        std::string stored;
        const std::string grey = "print-color-mode=monochrome\nprinter-resolution=600dpi\n";
        print::push_hex_bytes(std::vector<std::uint8_t>(grey.begin(), grey.end()), stored);
        const auto settings = print::load_printer_settings(*platform::system_print_backend(), "raster", stored);
        if (!settings || settings->color || settings->metrics.dpi_x != 600) {
            out.error = "the raster queue gave no 600 dpi grey settings";
            return out;
        }
        out.settings = settings->settings;
        out.metrics = settings->metrics;
        return out;
    }();
    return q;
}

// The resolution and bits per pixel of the first page of a PWG raster file.
std::optional<std::pair<std::uint32_t, std::uint32_t>> pwg_first_page(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string head(4 + 1796, '\0');
    if (!in.read(head.data(), std::streamsize(head.size())) || !head.starts_with("RaS2")) return std::nullopt;
    const auto word = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(head[4 + at + i]);
        return v;
    };
    return std::pair{word(276), word(388)};
}

// The 36-page manual as bitmaps (the file counts as changed) to a 600 dpi
// grey raster queue, against `lp` of the same file to the same queue, in
// interleaved rounds (bitmaps_vs_lp): the scheduler's own filters draw the
// PDF for `lp`, the engine draws it for ours. Both must reach the file at
// 600 dpi in 8-bit grey. bitmaps_vs_drawing: the same job against the
// engine drawing its bands for a printer that keeps them nowhere.
void RasterBitmapsAgainstLp(benchmark::State& state) {
    if (!ready(state)) return;
    auto& queue = raster_queue();
    if (!queue.error.empty()) return fail(state, queue.error);
    const std::string& path = documents().manual;
    auto doc = engine::EngineDocument::open_file(path, std::nullopt);
    if (!doc) return fail(state, path + " does not open");
    engine::PrintContext context{.stamp = *engine::file_stamp(path), .path = path};
    context.stamp.size += 1;
    engine::PrintJob job{.printer_name = "raster", .driver_settings = queue.settings, .document_name = "manual-raster"};
    const int pages = engine::pdfium::FPDF_GetPageCount((*doc)->handle());
    for (int i = 0; i < pages; ++i) job.pages.push_back(static_cast<std::uint64_t>(i));
    auto runner = print::make_print_runner(platform::system_print_backend());
    const auto grey_600 = [&](const char* who) -> std::expected<void, std::string> {
        const auto page = pwg_first_page(queue.output);
        if (!page || *page != std::pair<std::uint32_t, std::uint32_t>{600, 8})
            return std::unexpected(std::string(who) + " did not reach the raster queue as 600 dpi grey");
        return {};
    };
    const Step bitmaps = [&]() -> std::expected<Took, std::string> {
        auto [sender, receiver] = util::make_channel<engine::EngineReply>();
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        std::error_code ec;
        std::filesystem::remove(queue.output, ec);
        const double cpu = self_cpu_seconds() + scheduler_cpu_seconds();
        const auto start = Clock::now();
        if (!runner(**doc, context, job, cancel, sender, 1)) return std::unexpected("the raster job failed");
        if (auto done = wait_job_done("raster", queue.output); !done) return std::unexpected(done.error());
        const Took took{.wall = std::chrono::duration<double>(Clock::now() - start).count(),
                        .cpu = self_cpu_seconds() + scheduler_cpu_seconds() - cpu};
        if (auto right = grey_600("the bitmap job"); !right) return std::unexpected(right.error());
        return took;
    };
    const Step by_lp = [&]() -> std::expected<Took, std::string> {
        auto took = lp_to("raster", queue.output, path);
        if (!took) return took;
        if (auto right = grey_600("lp"); !right) return std::unexpected(right.error());
        return took;
    };
    auto draw_only = print::make_print_runner(std::make_shared<DrawOnlyBackend>(queue.metrics));
    const Step drawing = [&]() -> std::expected<Took, std::string> {
        auto [sender, receiver] = util::make_channel<engine::EngineReply>();
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        const double cpu = self_cpu_seconds();
        const auto start = Clock::now();
        if (!draw_only(**doc, context, job, cancel, sender, 1)) return std::unexpected("the drawing alone failed");
        return Took{.wall = std::chrono::duration<double>(Clock::now() - start).count(), .cpu = self_cpu_seconds() - cpu};
    };
    for (auto _ : state) {
        auto took = interleaved({bitmaps, by_lp, drawing});
        if (!took) return fail(state, took.error());
        compare(state, "bitmaps_vs_lp", (*took)[0], (*took)[1], "bitmaps", "lp");
        compare(state, "bitmaps_vs_drawing", (*took)[0], (*took)[2], "bitmaps", "drawing");
    }
    state.counters["pages"] = pages;
    state.counters["rounds"] = rounds();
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
            after.push_back(t->returned * 1000);
            while (jobs_active("file").value_or(false)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        state.counters["cancel_ms"] = median(after);
        state.counters["cancel_ms_max"] = std::ranges::max(after);
    }
    state.counters["rounds"] = rounds();
}

// Two small pages on which a judge that does more than linear work in the
// page's bytes once ran away, made once per run when first asked for: a
// graphics state whose dash names an array of 4,000 references to one
// array of 5,000 numbers (34 KB; copied again at every reference, that is
// 20 million numbers), and content of just under the per-page limit of
// 32 MiB holding numbers and no operator.
struct RunawayPages {
    std::string references, numbers;
    std::string error;
};

bool write_shared_references(const std::string& path) {
    std::string references = "[", numbers = "[";
    for (int i = 0; i < 4'000; ++i) references += "6 0 R ";
    for (int i = 0; i < 5'000; ++i) numbers += "0 ";
    references.back() = ']';
    numbers.back() = ']';
    return fixtures::write_bytes(
        path, fixtures::assemble_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
                                      " /Resources << /ExtGState << /G1 << /D 5 0 R >> >> >> >>",
                                      fixtures::stream_object("", "/G1 gs 72 72 m 540 720 l S"), references, numbers}));
}

bool write_bare_numbers(const std::string& path) {
    // Whole units up to a unit under the limit, less room for the new line
    // that joins a page's streams: the limit must not be what stops it.
    const std::string data = fixtures::deflated_repeats("1 0.5 -2 ", (std::uint64_t{32} << 20) - 4096);
    return !data.empty() &&
           fixtures::write_bytes(
               path, fixtures::assemble_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                             "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
                                             " /Resources << >> >>",
                                             fixtures::stream_object("/Filter /FlateDecode", data)}));
}

RunawayPages& runaway_pages() {
    static RunawayPages r = [] {
        RunawayPages out;
        if (!scheduler().error.empty()) {
            out.error = scheduler().error;
            return out;
        }
        out.references = scheduler().cupsd->dir() + "/shared-references.pdf";
        out.numbers = scheduler().cupsd->dir() + "/bare-numbers.pdf";
        if (!write_shared_references(out.references) || !write_bare_numbers(out.numbers))
            out.error = "the runaway pages could not be written";
        return out;
    }();
    return r;
}

// A job that has run this long is stopped: a judge that runs away must not
// hold the run for good.
constexpr auto kGuard = std::chrono::seconds(120);

// What a job run in a child process reports, in memory that both share.
struct ChildReport {
    std::atomic<bool> cancel{false};
    bool ok = false;
    Took took;
    double peak = 0;  // MiB, from the reset before the job
    bool went_direct = false;
    DirectJob::CancelTimes cancel_times;
    char error[256] = {};
};

// A job run in a child, or stopped by the guard.
struct Ran {
    bool stopped = false;
    double seconds = 0;  // until the child ended, or was stopped
    Took took;
    double peak = 0;  // when stopped: the child's peak so far
    bool went_direct = false;
    DirectJob::CancelTimes cancel_times;
};

double peak_mib_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Runs `body` in a child process, so that a job past kGuard can be stopped
// whole: its cancel flag is set (the job is cancelled at the scheduler),
// then the child is killed, taking the attempt's thread with it, and the
// queue is emptied. `body` fills the report and gives an error or nothing.
std::expected<Ran, std::string> in_child(const std::function<std::string(ChildReport&)>& body) {
    // Found from this process (the scheduler is its child) before the fork.
    (void)scheduler_cpu_seconds();
    void* shared = ::mmap(nullptr, sizeof(ChildReport), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return std::unexpected("no shared memory for the child's report");
    auto* report = new (shared) ChildReport;
    const auto unmap = [&] {
        report->~ChildReport();
        ::munmap(shared, sizeof(ChildReport));
    };
    std::fflush(nullptr);
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        unmap();
        return std::unexpected("fork failed");
    }
    if (pid == 0) {
        // A scheduler connection of the child's own; the parent's stays as it was.
        const std::string server = cupsServer();
        cupsSetServer(server.c_str());
        const std::string error = body(*report);
        std::snprintf(report->error, sizeof report->error, "%s", error.c_str());
        report->ok = error.empty();
        // No destructors: the scheduler and the documents are the parent's.
        ::_exit(0);
    }
    Ran ran;
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        pollfd child{.fd = fd, .events = POLLIN, .revents = 0};
        if (::poll(&child, 1, static_cast<int>(std::chrono::milliseconds(kGuard).count())) == 0) {
            ran.stopped = true;
            ran.peak = peak_mib_of(pid);
            report->cancel.store(true);
            // Long enough for run_job to read the flag and abort the job.
            (void)::poll(&child, 1, 2000);
            ::kill(pid, SIGKILL);
        }
        ::close(fd);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ran.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::string error;
    if (ran.stopped) {
        (void)scheduler().cupsd->run("cancel -a file");
        while (jobs_active("file").value_or(false)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } else if (fd < 0) {
        error = "no process handle for the child";
    } else if (!WIFEXITED(status) || !report->ok) {
        error = report->error[0] ? report->error : "the child did not end cleanly";
    } else {
        ran.took = report->took;
        ran.peak = report->peak;
        ran.went_direct = report->went_direct;
        ran.cancel_times = report->cancel_times;
    }
    unmap();
    if (!error.empty()) return std::unexpected(error);
    return ran;
}

// The job printed in a child, its peak resident memory from a reset just
// before it.
std::expected<Ran, std::string> print_in_child(DirectJob& job) {
    return in_child([&](ChildReport& report) -> std::string {
        reset_peak();
        // The report's flag, which the parent sets when the guard stops the job.
        const engine::CancelFlag cancel(engine::CancelFlag{}, &report.cancel);
        const auto took = job.print(std::nullopt, cancel);
        if (!took) return took.error();
        report.took = *took;
        report.peak = peak_mib();
        report.went_direct = job.went_direct();
        return {};
    });
}

// A page on which a judge once ran away (more than linear work in the
// page's bytes, no cancel read): the unchanged file's job, which tries
// direct, gives it up and goes as bitmaps, against the same job as bitmaps
// alone (attempt_vs_bitmap; attempt_direct_share of the attempts went out
// direct instead), in interleaved rounds, with the peak resident
// memory the attempt adds (attempt_extra_MiB, each round's pair); and the
// job cancelled as soon as its direct attempt has begun, from the cancel
// until the job and the attempt's own thread have ended (cancel_ms;
// cancel_return_ms until run_job returned). Each job runs in a child
// process: one still going after kGuard is stopped, the benchmark ends its
// rounds there and gives what it had as a lower bound, with the seconds
// (attempt_stopped_s, cancel_stopped_s).
void RunawayPagesDirectAttempt(benchmark::State& state, const std::string& (*pick)(const RunawayPages&),
                               const char* name) {
    if (!ready(state)) return;
    if (!runaway_pages().error.empty()) return fail(state, runaway_pages().error);
    const std::string& path = pick(runaway_pages());
    auto attempt = DirectJob::open(path, name);
    if (!attempt) return fail(state, attempt.error());
    // It should go as bitmaps; a judge that lets it through direct is timed
    // all the same, and attempt_direct_share says so.
    attempt->any_mode();
    auto bitmap = DirectJob::open(path, name, true);
    if (!bitmap) return fail(state, bitmap.error());
    for (auto _ : state) {
        int finished = 0, direct = 0;
        std::vector<Took> attempts, bitmaps;
        std::vector<double> extra;
        std::optional<Ran> stopped;
        std::optional<Ran> last_bitmap;
        // As interleaved(): forwards and backwards in turn, the first round uncounted.
        for (int round = 0; round <= rounds() && !stopped; ++round) {
            std::optional<Ran> a, b;
            for (int k = 0; k < 2 && !stopped; ++k) {
                const bool is_attempt = (k == 0) == (round % 2 == 0);
                auto ran = print_in_child(is_attempt ? *attempt : *bitmap);
                if (!ran) return fail(state, ran.error());
                if (!is_attempt && ran->stopped) return fail(state, path + ": its bitmaps alone outran the guard");
                if (is_attempt && ran->stopped) stopped = *ran;
                if (is_attempt && !ran->stopped) {
                    ++finished;
                    direct += ran->went_direct ? 1 : 0;
                }
                (is_attempt ? a : b) = *ran;
                if (!is_attempt) last_bitmap = *ran;
            }
            if (round > 0 && a && b && !stopped) {
                attempts.push_back(a->took);
                bitmaps.push_back(b->took);
                extra.push_back(a->peak - b->peak);
            }
        }
        if (stopped) {
            if (!last_bitmap) {
                auto ran = print_in_child(*bitmap);
                if (!ran || ran->stopped) return fail(state, path + ": its bitmaps alone did not print");
                last_bitmap = *ran;
            }
            state.counters["attempt_stopped_s"] = stopped->seconds;
            state.counters["attempt_vs_bitmap"] = stopped->seconds / last_bitmap->took.wall;
            state.counters["attempt_extra_MiB"] = stopped->peak - last_bitmap->peak;
            state.counters["bitmap_ms"] = last_bitmap->took.wall * 1000;
        } else {
            compare(state, "attempt_vs_bitmap", attempts, bitmaps, "attempt", "bitmap");
            state.counters["attempt_extra_MiB"] = median(extra);
            state.counters["attempt_extra_MiB_max"] = std::ranges::max(extra);
        }
        if (finished > 0) state.counters["attempt_direct_share"] = double(direct) / finished;
        std::vector<double> ended, returned;
        bool cancel_stopped = false;
        for (int i = 0; i < rounds() && !cancel_stopped; ++i) {
            auto ran = in_child([&](ChildReport& report) -> std::string {
                const auto t = attempt->cancelled_in_direct_attempt();
                if (!t) return t.error();
                report.cancel_times = *t;
                return {};
            });
            if (!ran) return fail(state, ran.error());
            if (ran->stopped) {
                cancel_stopped = true;
                state.counters["cancel_stopped_s"] = ran->seconds;
                ended.push_back(ran->seconds * 1000);
                continue;
            }
            ended.push_back(ran->cancel_times.ended * 1000);
            returned.push_back(ran->cancel_times.returned * 1000);
            while (jobs_active("file").value_or(false)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A stopped round is the longest and ends them, so it is the one shown.
        state.counters["cancel_ms"] = cancel_stopped ? ended.back() : median(ended);
        state.counters["cancel_ms_max"] = std::ranges::max(ended);
        if (!returned.empty()) state.counters["cancel_return_ms"] = median(returned);
    }
    state.counters["rounds"] = rounds();
}

}  // namespace

// Each runs its interleaved rounds in one iteration.
BENCHMARK(ManualAgainstLp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(ManualBitmapsAgainstLp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(RasterBitmapsAgainstLp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(LongAgainstLp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(ScanAgainstLp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(RoundTripAlone, manual, [](const Documents& d) -> const std::string& { return d.manual; }, "manual")
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK_CAPTURE(RoundTripAlone, long, [](const Documents& d) -> const std::string& { return d.long_file; }, "long")
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_CAPTURE(RoundTripAlone, scan, [](const Documents& d) -> const std::string& { return d.scan; }, "scan")
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(DirectJobPhases, manual, [](const Documents& d) -> const std::string& { return d.manual; }, "manual")
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(DirectJobPhases, long, [](const Documents& d) -> const std::string& { return d.long_file; }, "long")
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(DirectJobPhases, scan, [](const Documents& d) -> const std::string& { return d.scan; }, "scan")
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(LongStringAgainstBitmaps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(HeavyPagesDirectAttempt, objects,
                  [](const HeavyPages& h) -> const std::string& { return h.deep; }, "deep")
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(HeavyPagesDirectAttempt, content,
                  [](const HeavyPages& h) -> const std::string& { return h.inflating; }, "inflating")
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(RunawayPagesDirectAttempt, references,
                  [](const RunawayPages& r) -> const std::string& { return r.references; }, "shared-references")
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(RunawayPagesDirectAttempt, numbers,
                  [](const RunawayPages& r) -> const std::string& { return r.numbers; }, "bare-numbers")
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK(LpReference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(PrintToCupsPdf, direct, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(PrintToCupsPdf, bitmap, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
