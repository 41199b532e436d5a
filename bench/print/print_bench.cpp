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
// 145. scripts/bench.sh shows these. TARVOK_PRINT_ROUNDS sets the number of
// rounds (6). Needs groff, ps2pdf, gs and qpdf.
#include <benchmark/benchmark.h>
#include <cups/cups.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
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

// Text-heavy man page source: sections of paragraphs in roman with bold,
// italic and typewriter words; 380 paragraphs make about 36 pages in groff's
// PostScript.
std::string manual_source(int paragraphs, unsigned seed) {
    static const char* const words[] = {"the", "viewer", "prints", "pages", "of", "documents", "through", "scheduler",
                                        "with", "fonts", "images", "and", "forms", "that", "queue", "turns", "into",
                                        "paper", "while", "user", "waits", "for", "progress", "may", "cancel", "at",
                                        "any", "time", "between", "sheet"};
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(words) - 1);
    std::uniform_int_distribution<int> style(0, 99);
    std::string out = ".TH TARVOK 1 \"2026\" \"Tarvok\" \"Manual\"\n.SH NAME\ntarvok \\- manual\n";
    for (int p = 0; p < paragraphs; ++p) {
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
    CountingDocument(std::unique_ptr<platform::PrintDocument> inner, std::size_t& sent, std::size_t& bands)
        : inner_(std::move(inner)), sent_(sent), bands_(bands) {}
    const platform::PrinterMetrics& metrics() const override { return inner_->metrics(); }
    bool takes_pdf() const override { return inner_->takes_pdf(); }
    std::uint8_t page_turn() const override { return inner_->page_turn(); }
    bool start_page() override { return inner_->start_page(); }
    bool send_band(const platform::RasterBand& band) override {
        ++bands_;
        return inner_->send_band(band);
    }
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
    std::size_t& bands_;
};

class CountingBackend final : public platform::PrintBackend {
public:
    explicit CountingBackend(std::shared_ptr<platform::PrintBackend> inner) : inner_(std::move(inner)) {}
    std::size_t sent = 0;
    std::size_t bands = 0;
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
        return std::make_unique<CountingDocument>(std::move(*started), sent, bands);
    }

private:
    std::shared_ptr<platform::PrintBackend> inner_;
};

bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string shell_word(const std::string& path) { return "'" + path + "'"; }

// A manual of `paragraphs` paragraphs typeset by groff and turned into PDF by
// ps2pdf, as a user's own documents are made.
bool make_manual(const std::string& dir, const std::string& name, int paragraphs, unsigned seed) {
    std::ofstream(dir + "/" + name + ".man") << manual_source(paragraphs, seed);
    const std::string base = dir + "/" + name;
    return shell("groff -man -Tps " + shell_word(base + ".man") + " > " + shell_word(base + ".ps") + " && ps2pdf " +
                 shell_word(base + ".ps") + " " + shell_word(base + ".pdf"));
}

// The width and height of a baseline or progressive JPEG, from its frame header.
std::optional<std::pair<int, int>> jpeg_size(const std::string& bytes) {
    std::size_t at = 2;
    while (at + 9 < bytes.size()) {
        if (static_cast<unsigned char>(bytes[at]) != 0xFF) return std::nullopt;
        const auto marker = static_cast<unsigned char>(bytes[at + 1]);
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return std::pair{(byte(7) << 8) | byte(8), (byte(5) << 8) | byte(6)};
        at += 2 + static_cast<std::size_t>((byte(2) << 8) | byte(3));
    }
    return std::nullopt;
}

// A scan: each page one colour JPEG of a typeset page at `dpi`, drawn over the
// whole page, as a scanner's PDF holds it.
bool make_scan(const std::string& source, int pages, int dpi, const std::string& dir, const std::string& out) {
    if (!shell("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=jpeg -dJPEGQ=75 -r" + std::to_string(dpi) +
               " -dFirstPage=1 -dLastPage=" + std::to_string(pages) + " -o " + shell_word(dir + "/scan-%03d.jpg") +
               " " + shell_word(source)))
        return false;
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (int i = 1; i <= pages; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/scan-%03d.jpg", i);
        std::ifstream in(dir + name, std::ios::binary);
        const std::string jpeg{std::istreambuf_iterator<char>(in), {}};
        const auto size = jpeg_size(jpeg);
        if (!size) return false;
        const auto [w, h] = *size;
        const std::string wpt = std::to_string(w * 72.0 / dpi), hpt = std::to_string(h * 72.0 / dpi);
        const int page = static_cast<int>(objects.size()) + 1;
        kids += std::to_string(page) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + wpt + " " + hpt + "] /Contents " +
                          std::to_string(page + 1) + " 0 R /Resources << /XObject << /Im " +
                          std::to_string(page + 2) + " 0 R >> >> >>");
        const std::string content = "q " + wpt + " 0 0 " + hpt + " 0 0 cm /Im Do Q";
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
        objects.push_back("<< /Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
                          std::to_string(h) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode" +
                          " /Length " + std::to_string(jpeg.size()) + " >>\nstream\n" + jpeg + "\nendstream");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    return fixtures::write_bytes(out, fixtures::assemble_pdf(objects));
}

// The documents printed against `lp`, made once per run in the scheduler's
// folder: the 36-page manual, a 145-page one, that one twice over (290 pages,
// the same content repeated) and a 60-page scan of its first pages.
struct Documents {
    std::string manual, long_file, double_file, scan, long_string;
    std::string error;
};

Documents& documents() {
    static Documents d = [] {
        Documents out;
        const std::string dir = setup().cupsd->dir();
        out.manual = dir + "/manual.pdf";
        out.long_file = dir + "/long.pdf";
        out.double_file = dir + "/double.pdf";
        out.scan = dir + "/scan.pdf";
        if (!make_manual(dir, "manual", 380, 7) || !make_manual(dir, "long-source", 1600, 11)) {
            out.error = "groff or ps2pdf could not make the manuals";
            return out;
        }
        const std::string source = shell_word(dir + "/long-source.pdf");
        if (!shell("qpdf --empty --pages " + source + " 1-145 -- " + shell_word(out.long_file)) ||
            !shell("qpdf --empty --pages " + shell_word(out.long_file) + " " + shell_word(out.long_file) + " -- " +
                   shell_word(out.double_file))) {
            out.error = "qpdf could not cut or repeat the long manual";
            return out;
        }
        if (!make_scan(out.long_file, 60, 200, dir, out.scan)) out.error = "gs could not make the scan";
        // One page of text whose dictionary holds a string of 30 MB.
        out.long_string = dir + "/long-string.pdf";
        const std::string words = "BT /F1 14 Tf 20 160 Td (A page with a long string) Tj ET";
        std::ofstream(out.long_string, std::ios::binary) << fixtures::assemble_pdf(
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 5 0 R"
             " /Resources << /Font << /F1 4 0 R >> >> /Zz (" + std::string(30'000'000, 'x') + ") >>",
             "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", fixtures::stream_object("", words)});
        return out;
    }();
    return d;
}

// The file queue every job here goes to, and its settings.
struct FileQueue {
    std::shared_ptr<CountingBackend> backend;
    std::vector<std::uint8_t> settings;
    std::string output;
    std::string error;
};

FileQueue& file_queue() {
    static FileQueue q = [] {
        FileQueue out;
        auto& s = setup();
        out.output = s.cupsd->dir() + "/file-queue.pdf";
        // A printer that takes PDF, as direct mode is for: the scheduler only
        // runs pdftopdf on either job, so what is timed is ours, not a
        // conversion to PostScript that would cost both sides the same.
        if (!s.cupsd->run("lpadmin -p file -E -v file://" + out.output +
                          " -P /usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd -o PageSize=A4")) {
            out.error = "lpadmin could not add the file queue";
            return out;
        }
        out.backend = std::make_shared<CountingBackend>(platform::system_print_backend());
        auto settings = print::load_printer_settings(*out.backend, "file", std::nullopt);
        if (!settings) {
            out.error = "the file queue gave no settings";
            return out;
        }
        out.settings = settings->settings;
        return out;
    }();
    return q;
}

using Clock = std::chrono::steady_clock;

double self_cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The CPU time of the commands this process ran and waited for (lp).
double children_cpu_seconds() {
    rusage r{};
    ::getrusage(RUSAGE_CHILDREN, &r);
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// The CPU time of our scheduler and of every filter and backend it has
// reaped (a job is done only once they are), from /proc; 0 when not found.
double scheduler_cpu_seconds() {
    static const std::string stat = [] {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
            std::ifstream in(e.path() / "stat");
            std::string line;
            std::getline(in, line);
            const auto close = line.rfind(')');
            if (close == std::string::npos || line.find("(cupsd)") == std::string::npos) continue;
            std::istringstream rest(line.substr(close + 2));
            std::string state;
            long parent = 0;
            rest >> state >> parent;
            if (parent == ::getpid()) return (e.path() / "stat").string();
        }
        return std::string();
    }();
    if (stat.empty()) return 0;
    std::ifstream in(stat);
    std::string line;
    std::getline(in, line);
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::vector<std::string> fields{std::istream_iterator<std::string>(rest), {}};
    if (fields.size() < 15) return 0;
    // utime, stime, cutime and cstime, fields 14 to 17 of the whole line.
    double ticks = 0;
    for (int i = 11; i <= 14; ++i) ticks += std::stod(fields[static_cast<std::size_t>(i)]);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Whether the queue still holds a job, asked on this thread's own
// connection: an `lpstat` per poll would take longer than a small job.
std::expected<bool, std::string> jobs_active(const char* queue) {
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue, 0, CUPS_WHICHJOBS_ACTIVE);
    cupsFreeJobs(std::max(n, 0), jobs);
    if (n < 0) return std::unexpected(std::string("the scheduler did not list the jobs: ") + cupsLastErrorString());
    return n > 0;
}

// Waits until the queue holds no job and has written the job's file; an
// error when that takes longer than any job here should.
std::expected<void, std::string> wait_job_done() {
    const auto start = Clock::now();
    std::error_code ec;
    while (true) {
        const auto active = jobs_active("file");
        if (!active) return std::unexpected(active.error());
        if (!*active && std::filesystem::exists(file_queue().output, ec)) break;
        if (Clock::now() - start > std::chrono::minutes(10)) return std::unexpected("the queue never finished the job");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (std::filesystem::file_size(file_queue().output, ec) == 0 || ec)
        return std::unexpected("the queue wrote an empty file");
    return {};
}

// What one job took: from its start until the queue was done, and the CPU
// time of everything that worked on it (this process or lp, the scheduler
// and its filters), which the machine's load does not stretch.
struct Took {
    double wall = 0;
    double cpu = 0;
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

std::expected<Took, std::string> lp(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(file_queue().output, ec);
    const double cpu = children_cpu_seconds() + scheduler_cpu_seconds();
    const auto start = Clock::now();
    if (!shell("lp -d file " + shell_word(path) + " >/dev/null")) return std::unexpected("lp failed");
    if (auto done = wait_job_done(); !done) return std::unexpected(done.error());
    return Took{.wall = std::chrono::duration<double>(Clock::now() - start).count(),
                .cpu = children_cpu_seconds() + scheduler_cpu_seconds() - cpu};
}

// Counted rounds; TARVOK_PRINT_ROUNDS sets another number. One round more
// goes first uncounted, so that the filters and fonts are read from disk
// before anything is timed.
int rounds() {
    const char* text = std::getenv("TARVOK_PRINT_ROUNDS");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : 6;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::ranges::sort(v);
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// One step of a round: a direct job or `lp` of a file.
using Step = std::function<std::expected<Took, std::string>()>;

// Runs the steps in interleaved rounds, in turn forwards and backwards so that
// neither side always comes first, and gives what each step took per round.
std::expected<std::vector<std::vector<Took>>, std::string> interleaved(const std::vector<Step>& steps) {
    std::vector<std::vector<Took>> took(steps.size());
    const int n = rounds();
    for (int round = 0; round <= n; ++round) {
        for (std::size_t k = 0; k < steps.size(); ++k) {
            const std::size_t i = round % 2 ? steps.size() - 1 - k : k;
            auto t = steps[i]();
            if (!t) return std::unexpected(t.error());
            if (round > 0) took[i].push_back(*t);
        }
    }
    return took;
}

std::vector<double> walls(const std::vector<Took>& t) {
    std::vector<double> out;
    for (const auto& x : t) out.push_back(x.wall);
    return out;
}

std::vector<double> cpus(const std::vector<Took>& t) {
    std::vector<double> out;
    for (const auto& x : t) out.push_back(x.cpu);
    return out;
}

// The per-round ratios a[i] / b[i]: their median, least and greatest go to
// `name`, `name`_min and `name`_max.
void ratio_counters(benchmark::State& state, const std::string& name, const std::vector<double>& a,
                    const std::vector<double>& b) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (b[i] > 0) ratios.push_back(a[i] / b[i]);
    if (ratios.empty()) return;
    state.counters[name] = median(ratios);
    state.counters[name + "_min"] = std::ranges::min(ratios);
    state.counters[name + "_max"] = std::ranges::max(ratios);
}

// `direct` against `other`: the rounds' time ratios as `name`, their CPU
// ratios as `name` with _cpu, and the medians of both sides in ms.
void compare(benchmark::State& state, const std::string& name, const std::vector<Took>& direct,
             const std::vector<Took>& other, const std::string& direct_name, const std::string& other_name) {
    ratio_counters(state, name, walls(direct), walls(other));
    ratio_counters(state, name + "_cpu", cpus(direct), cpus(other));
    state.counters[direct_name + "_ms"] = median(walls(direct)) * 1000;
    state.counters[direct_name + "_cpu_ms"] = median(cpus(direct)) * 1000;
    state.counters[other_name + "_ms"] = median(walls(other)) * 1000;
    state.counters[other_name + "_cpu_ms"] = median(cpus(other)) * 1000;
}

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
    if (!documents().error.empty()) {
        state.SkipWithError(documents().error.c_str());
        return false;
    }
    if (!file_queue().error.empty()) {
        state.SkipWithError(file_queue().error.c_str());
        return false;
    }
    return true;
}

void fail(benchmark::State& state, const std::string& error) {
    std::fprintf(stderr, "%s\n", error.c_str());
    state.SkipWithError(error.c_str());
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

}  // namespace

// Each runs its interleaved rounds in one iteration.
BENCHMARK(ManualAgainstLp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(LongAgainstLp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(ScanAgainstLp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(LongStringAgainstBitmaps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(LpReference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(PrintToCupsPdf, direct, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(PrintToCupsPdf, bitmap, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
