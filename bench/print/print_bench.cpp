// Pages per second of a 100-page document to a cups-pdf queue of a private
// scheduler, in direct and bitmap mode, from the job's start until the
// queue has written its file; the reference is `lp` of the same file, timed
// the same way in the same run. The peak resident memory of each mode is
// reported too: bitmap mode should stay near one band (16 MiB) above direct.
// Needs root (the cups-pdf backend).
//
// ManualAgainstLp prints a 36-page manual (text in a few embedded fonts,
// made with groff and ps2pdf) in direct mode to a generic file queue and
// `lp`s the same file to it, alternately in each round: the ratio of the
// times from the job's start until the queue is idle again, and of the PDF
// the job sent to the file's size. scripts/bench.sh shows both.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <string>
#include <thread>

#include "core/engine/engine_document.h"
#include "core/engine/pdfium_api.h"
#include "core/print/engine_runner.h"
#include "core/print/printer_list.h"
#include "cupsd.h"
#include "pdf_builder.h"
#include "platform/printing.h"

namespace {

constexpr int kPages = 100;

struct Setup {
    std::unique_ptr<fixtures::PrivateCupsd> cupsd;
    std::string document;
    std::string error;
};

Setup& setup() {
    static Setup s = [] {
        Setup out;
        auto started = fixtures::PrivateCupsd::start();
        if (!started) {
            out.error = started.error();
            return out;
        }
        out.cupsd = std::move(*started);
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

bool queue_busy(const std::string& queue) {
    FILE* pipe = ::popen(("lpstat -o " + queue + " 2>/dev/null").c_str(), "r");
    if (!pipe) return false;
    char c;
    const bool any = std::fread(&c, 1, 1, pipe) == 1;
    ::pclose(pipe);
    return any;
}

// Text-heavy man page source: sections of paragraphs in roman with bold,
// italic and typewriter words, about 36 pages in groff's PostScript.
std::string manual_source() {
    static const char* const words[] = {"the", "viewer", "prints", "pages", "of", "documents", "through", "scheduler",
                                        "with", "fonts", "images", "and", "forms", "that", "queue", "turns", "into",
                                        "paper", "while", "user", "waits", "for", "progress", "may", "cancel", "at",
                                        "any", "time", "between", "sheet"};
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(words) - 1);
    std::uniform_int_distribution<int> style(0, 99);
    std::string out = ".TH TARVOK 1 \"2026\" \"Tarvok\" \"Manual\"\n.SH NAME\ntarvok \\- manual\n";
    for (int p = 0; p < 380; ++p) {
        if (p % 10 == 0) out += ".SH SECTION " + std::to_string(p / 10 + 1) + "\n";
        out += ".PP\n";
        for (int i = 0; i < 70; ++i) {
            const std::string w = words[pick(random)];
            const int r = style(random);
            out += r < 5 ? "\\fB" + w + "\\fR" : r < 10 ? "\\fI" + w + "\\fR" : r < 13 ? "\\f(CR" + w + "\\fR" : w;
            out += i == 69 ? ".\n" : " ";
        }
    }
    return out;
}

// Counts the bytes of PDF a job sends, and otherwise hands everything on.
class CountingDocument final : public platform::PrintDocument {
public:
    CountingDocument(std::unique_ptr<platform::PrintDocument> inner, std::size_t& sent)
        : inner_(std::move(inner)), sent_(sent) {}
    const platform::PrinterMetrics& metrics() const override { return inner_->metrics(); }
    bool takes_pdf() const override { return inner_->takes_pdf(); }
    std::uint8_t page_turn() const override { return inner_->page_turn(); }
    bool start_page() override { return inner_->start_page(); }
    bool send_band(const platform::RasterBand& band) override { return inner_->send_band(band); }
    bool end_page() override { return inner_->end_page(); }
    bool send_pdf(std::span<const std::uint8_t> part) override {
        sent_ += part.size();
        return inner_->send_pdf(part);
    }
    bool still_wanted() override { return inner_->still_wanted(); }
    bool end() override { return inner_->end(); }
    void abort() override { inner_->abort(); }

private:
    std::unique_ptr<platform::PrintDocument> inner_;
    std::size_t& sent_;
};

class CountingBackend final : public platform::PrintBackend {
public:
    explicit CountingBackend(std::shared_ptr<platform::PrintBackend> inner) : inner_(std::move(inner)) {}
    std::size_t sent = 0;
    std::expected<std::vector<std::string>, platform::PrinterListError> printer_names() override {
        return inner_->printer_names();
    }
    std::optional<std::string> default_printer() override { return inner_->default_printer(); }
    std::optional<platform::DriverSettings> driver_settings(const std::string& printer,
                                                           const std::optional<std::vector<std::uint8_t>>& input) override {
        return inner_->driver_settings(printer, input);
    }
    std::optional<platform::PrinterSetup> printer_setup(const std::string& printer,
                                                       platform::DriverSettings settings) override {
        return inner_->printer_setup(printer, std::move(settings));
    }
    std::vector<std::uint8_t> with_copies(std::span<const std::uint8_t> settings, std::uint32_t copies,
                                          bool collate) override {
        return inner_->with_copies(settings, copies, collate);
    }
    std::expected<std::unique_ptr<platform::PrintDocument>, platform::StartError> start_document(
        const std::string& printer, std::span<const std::uint8_t> settings, const std::string& name) override {
        auto started = inner_->start_document(printer, settings, name);
        if (!started) return started;
        return std::make_unique<CountingDocument>(std::move(*started), sent);
    }

private:
    std::shared_ptr<platform::PrintBackend> inner_;
};

void ManualAgainstLp(benchmark::State& state) {
    auto& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    if (!engine::pdfium::bind(TARVOK_BIN_DIR)) {
        state.SkipWithError("no engine library");
        return;
    }
    const std::string dir = s.cupsd->dir();
    const std::string manual = dir + "/manual.pdf";
    {
        std::ofstream(dir + "/manual.man") << manual_source();
        const std::string make = "groff -man -Tps '" + dir + "/manual.man' > '" + dir + "/manual.ps' && ps2pdf '" +
                                 dir + "/manual.ps' '" + manual + "'";
        if (std::system(make.c_str()) != 0) {
            state.SkipWithError("groff or ps2pdf could not make the manual");
            return;
        }
    }
    if (!s.cupsd->add_file_queue("file", dir + "/file-queue.out", "iso_a4_210x297mm")) {
        state.SkipWithError("lpadmin could not add the file queue");
        return;
    }
    auto backend = std::make_shared<CountingBackend>(platform::system_print_backend());
    auto settings = print::load_printer_settings(*backend, "file", std::nullopt);
    if (!settings) {
        state.SkipWithError("the file queue gave no settings");
        return;
    }
    auto doc = engine::EngineDocument::open_file(manual, std::nullopt);
    if (!doc) {
        state.SkipWithError("the manual does not open");
        return;
    }
    const int pages = engine::pdfium::FPDF_GetPageCount((*doc)->handle());
    const engine::PrintContext context{.stamp = *engine::file_stamp(manual), .path = manual};
    engine::PrintJob job{.printer_name = "file", .driver_settings = settings->settings, .document_name = "manual"};
    for (int i = 0; i < pages; ++i) job.pages.push_back(static_cast<std::uint64_t>(i));
    auto runner = print::make_print_runner(backend);
    auto [sender, receiver] = util::make_channel<engine::EngineReply>();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    const std::string lp = "lp -d file '" + manual + "' >/dev/null";
    using Clock = std::chrono::steady_clock;
    const auto wait_done = [] {
        while (queue_busy("file")) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    double direct_s = 0, lp_s = 0;
    for (auto _ : state) {
        backend->sent = 0;
        auto start = Clock::now();
        if (!runner(**doc, context, job, cancel, sender, 1)) {
            state.SkipWithError("the job failed");
            return;
        }
        wait_done();
        direct_s += std::chrono::duration<double>(Clock::now() - start).count();
        while (receiver.try_receive()) {
        }
        start = Clock::now();
        if (std::system(lp.c_str()) != 0) {
            state.SkipWithError("lp failed");
            return;
        }
        wait_done();
        lp_s += std::chrono::duration<double>(Clock::now() - start).count();
    }
    const double file_bytes = static_cast<double>(std::filesystem::file_size(manual));
    state.counters["pages"] = pages;
    state.counters["file_KiB"] = file_bytes / 1024;
    state.counters["sent_KiB"] = static_cast<double>(backend->sent) / 1024;
    state.counters["size_vs_file"] = static_cast<double>(backend->sent) / file_bytes;
    state.counters["time_vs_lp"] = lp_s > 0 ? direct_s / lp_s : 0;
    state.counters["direct_ms"] = direct_s * 1000 / static_cast<double>(state.iterations());
    state.counters["lp_ms"] = lp_s * 1000 / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(ManualAgainstLp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(LpReference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(PrintToCupsPdf, direct, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(PrintToCupsPdf, bitmap, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
