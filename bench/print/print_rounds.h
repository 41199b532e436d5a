#pragma once
// What the printing benchmarks share: a private scheduler with a file queue
// of the "Generic PDF Printer" PPD (the scheduler runs only pdftopdf), the
// documents timed against `lp` (a 36-page manual, 145 pages, those twice
// over, a 60-page scan, a page with a 30 MB string; two pages beyond what a
// direct attempt takes on), a print backend that
// counts what a job sends, the CPU clocks, and the interleaved rounds whose
// per-round ratios become counters. Needs root, groff, ps2pdf, gs and qpdf.
#include <benchmark/benchmark.h>
#include <cups/cups.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/print/printer_list.h"
#include "cupsd.h"
#include "pdf_builder.h"
#include "platform/printing.h"

namespace print_bench {

// The private scheduler, started once per run.
struct Scheduler {
    std::unique_ptr<fixtures::PrivateCupsd> cupsd;
    std::string error;
};

inline Scheduler& scheduler() {
    static Scheduler s = [] {
        Scheduler out;
        auto started = fixtures::PrivateCupsd::start();
        if (!started) out.error = started.error();
        else out.cupsd = std::move(*started);
        return out;
    }();
    return s;
}


// Text-heavy man page source: sections of paragraphs in roman with bold,
// italic and typewriter words; 380 paragraphs make about 36 pages in groff's
// PostScript.
inline std::string manual_source(int paragraphs, unsigned seed) {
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
    CountingDocument(std::unique_ptr<platform::PrintDocument> inner, std::size_t& sent, std::size_t& bands,
                     const std::function<void(std::size_t)>& on_band, std::vector<std::uint8_t>* kept)
        : inner_(std::move(inner)), sent_(sent), bands_(bands), on_band_(on_band), kept_(kept) {}
    const platform::PrinterMetrics& metrics() const override { return inner_->metrics(); }
    bool takes_pdf() const override { return inner_->takes_pdf(); }
    std::uint8_t page_turn() const override { return inner_->page_turn(); }
    bool start_page() override { return inner_->start_page(); }
    bool send_band(const platform::RasterBand& band) override {
        ++bands_;
        const bool sent = inner_->send_band(band);
        if (on_band_) on_band_(bands_);
        return sent;
    }
    bool end_page() override { return inner_->end_page(); }
    bool send_pdf(std::span<const std::uint8_t> part) override {
        sent_ += part.size();
        if (kept_) kept_->insert(kept_->end(), part.begin(), part.end());
        return inner_->send_pdf(part);
    }
    bool still_wanted() override { return inner_->still_wanted(); }
    bool end() override { return inner_->end(); }
    void abort() override { inner_->abort(); }

private:
    std::unique_ptr<platform::PrintDocument> inner_;
    std::size_t& sent_;
    std::size_t& bands_;
    const std::function<void(std::size_t)>& on_band_;
    std::vector<std::uint8_t>* kept_;
};

class CountingBackend final : public platform::PrintBackend {
public:
    explicit CountingBackend(std::shared_ptr<platform::PrintBackend> inner) : inner_(std::move(inner)) {}
    std::size_t sent = 0;
    std::size_t bands = 0;
    // Called with the job's band count after each band has gone.
    std::function<void(std::size_t)> on_band;
    // When set, every byte of PDF a job sends is kept here too.
    std::vector<std::uint8_t>* kept = nullptr;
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
        return std::make_unique<CountingDocument>(std::move(*started), sent, bands, on_band, kept);
    }

private:
    std::shared_ptr<platform::PrintBackend> inner_;
};

// A printer that takes no PDF and keeps nothing: a bitmap job to it costs
// the engine's drawing of its bands and our band loop, the floor under any
// bitmap job at that resolution.
class DrawOnlyDocument final : public platform::PrintDocument {
public:
    explicit DrawOnlyDocument(platform::PrinterMetrics metrics) : metrics_(metrics) {}
    const platform::PrinterMetrics& metrics() const override { return metrics_; }
    bool takes_pdf() const override { return false; }
    std::uint8_t page_turn() const override { return 0; }
    bool start_page() override { return true; }
    bool send_band(const platform::RasterBand&) override { return true; }
    bool end_page() override { return true; }
    bool send_pdf(std::span<const std::uint8_t>) override { return false; }
    bool still_wanted() override { return true; }
    bool end() override { return true; }
    void abort() override {}

private:
    platform::PrinterMetrics metrics_;
};

class DrawOnlyBackend final : public platform::PrintBackend {
public:
    explicit DrawOnlyBackend(platform::PrinterMetrics metrics) : metrics_(metrics) {}
    std::expected<std::vector<std::string>, platform::PrinterListError> printer_names() override {
        return std::vector<std::string>{"draw-only"};
    }
    std::optional<std::string> default_printer() override { return "draw-only"; }
    std::optional<platform::DriverSettings> driver_settings(const std::string&,
                                                           const std::optional<std::vector<std::uint8_t>>&) override {
        return std::nullopt;
    }
    std::optional<platform::PrinterSetup> printer_setup(const std::string&, platform::DriverSettings) override {
        return std::nullopt;
    }
    std::vector<std::uint8_t> with_copies(std::span<const std::uint8_t> settings, std::uint32_t, bool) override {
        return {settings.begin(), settings.end()};
    }
    std::expected<std::unique_ptr<platform::PrintDocument>, platform::StartError> start_document(
        const std::string&, std::span<const std::uint8_t>, const std::string&) override {
        return std::make_unique<DrawOnlyDocument>(metrics_);
    }

private:
    platform::PrinterMetrics metrics_;
};

inline bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

inline std::string shell_word(const std::string& path) { return "'" + path + "'"; }

// A manual of `paragraphs` paragraphs typeset by groff and turned into PDF by
// ps2pdf, as a user's own documents are made.
inline bool make_manual(const std::string& dir, const std::string& name, int paragraphs, unsigned seed) {
    std::ofstream(dir + "/" + name + ".man") << manual_source(paragraphs, seed);
    const std::string base = dir + "/" + name;
    return shell("groff -man -Tps " + shell_word(base + ".man") + " > " + shell_word(base + ".ps") + " && ps2pdf " +
                 shell_word(base + ".ps") + " " + shell_word(base + ".pdf"));
}

// The width and height of a baseline or progressive JPEG, from its frame header.
inline std::optional<std::pair<int, int>> jpeg_size(const std::string& bytes) {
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
inline bool make_scan(const std::string& source, int pages, int dpi, const std::string& dir, const std::string& out) {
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

inline Documents& documents() {
    static Documents d = [] {
        Documents out;
        if (!scheduler().error.empty()) {
            out.error = scheduler().error;
            return out;
        }
        const std::string dir = scheduler().cupsd->dir();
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

// Two pages far beyond what a direct attempt takes on, made once per run
// when first asked for: one whose resources reach 400,000 objects, one
// whose content inflates to 300 MB.
struct HeavyPages {
    std::string deep, inflating;
    std::string error;
};

inline HeavyPages& heavy_pages() {
    static HeavyPages h = [] {
        HeavyPages out;
        if (!scheduler().error.empty()) {
            out.error = scheduler().error;
            return out;
        }
        const std::string dir = scheduler().cupsd->dir();
        out.deep = dir + "/deep.pdf";
        out.inflating = dir + "/inflating.pdf";
        const std::string data = fixtures::deflated_repeats("0 0 m 1 1 l S\n", 300'000'000);
        if (!fixtures::write_deep_page(out.deep, 400'000) || data.empty() ||
            !fixtures::write_bytes(
                out.inflating,
                fixtures::assemble_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
                                        " /Resources << >> >>",
                                        fixtures::stream_object("/Filter /FlateDecode", data)})))
            out.error = "the heavy pages could not be written";
        return out;
    }();
    return h;
}

// The file queue every job here goes to, and its settings.
struct FileQueue {
    std::shared_ptr<CountingBackend> backend;
    std::vector<std::uint8_t> settings;
    std::string output;
    std::string error;
};

inline FileQueue& file_queue() {
    static FileQueue q = [] {
        FileQueue out;
        auto& s = scheduler();
        if (!s.error.empty()) {
            out.error = s.error;
            return out;
        }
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

inline double self_cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The CPU time of the commands this process ran and waited for (lp).
inline double children_cpu_seconds() {
    rusage r{};
    ::getrusage(RUSAGE_CHILDREN, &r);
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// The CPU time of our scheduler and of every filter and backend it has
// reaped (a job is done only once they are), from /proc; 0 when not found.
inline double scheduler_cpu_seconds() {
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
inline std::expected<bool, std::string> jobs_active(const char* queue) {
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue, 0, CUPS_WHICHJOBS_ACTIVE);
    cupsFreeJobs(std::max(n, 0), jobs);
    if (n < 0) return std::unexpected(std::string("the scheduler did not list the jobs: ") + cupsLastErrorString());
    return n > 0;
}

// Longer than any job here should take.
constexpr auto kJobLimit = std::chrono::minutes(10);

// Whether `queue` holds no job and has written the job's file `output`.
inline std::expected<bool, std::string> queue_done(const char* queue, const std::string& output) {
    const auto active = jobs_active(queue);
    if (!active) return std::unexpected(active.error());
    std::error_code ec;
    return !*active && std::filesystem::exists(output, ec);
}

// Waits until `queue` is done with the job and its file `output` holds
// something; an error when that takes longer than kJobLimit.
inline std::expected<void, std::string> wait_job_done(const char* queue, const std::string& output) {
    const auto start = Clock::now();
    while (true) {
        const auto done = queue_done(queue, output);
        if (!done) return std::unexpected(done.error());
        if (*done) break;
        if (Clock::now() - start > kJobLimit) return std::unexpected("the queue never finished the job");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::error_code ec;
    if (std::filesystem::file_size(output, ec) == 0 || ec) return std::unexpected("the queue wrote an empty file");
    return {};
}


// The same for the file queue.
inline std::expected<bool, std::string> queue_done() { return queue_done("file", file_queue().output); }
inline std::expected<void, std::string> output_written() {
    std::error_code ec;
    if (std::filesystem::file_size(file_queue().output, ec) == 0 || ec)
        return std::unexpected("the queue wrote an empty file");
    return {};
}
inline std::expected<void, std::string> wait_job_done() { return wait_job_done("file", file_queue().output); }

// What one job took: from its start until the queue was done, and the CPU
// time of everything that worked on it (this process or lp, the scheduler
// and its filters), which the machine's load does not stretch.
struct Took {
    double wall = 0;
    double cpu = 0;
};

// `lp` of a file to `queue` (with `options`, each "-o" word), until the
// queue is done with it and has written `output`.
inline std::expected<Took, std::string> lp_to(const char* queue, const std::string& output, const std::string& path,
                                              const std::string& options = "") {
    std::error_code ec;
    std::filesystem::remove(output, ec);
    const double cpu = children_cpu_seconds() + scheduler_cpu_seconds();
    const auto start = Clock::now();
    if (!shell(std::string("lp -d ") + queue + " " + options + " " + shell_word(path) + " >/dev/null"))
        return std::unexpected("lp failed");
    if (auto done = wait_job_done(queue, output); !done) return std::unexpected(done.error());
    return Took{.wall = std::chrono::duration<double>(Clock::now() - start).count(),
                .cpu = children_cpu_seconds() + scheduler_cpu_seconds() - cpu};
}

// `lp` of a file to the file queue, until the queue is done with it.
inline std::expected<Took, std::string> lp(const std::string& path) { return lp_to("file", file_queue().output, path); }

// Counted rounds; TARVOK_PRINT_ROUNDS sets another number. One round more
// goes first uncounted, so that the filters and fonts are read from disk
// before anything is timed.
inline int rounds() {
    const char* text = std::getenv("TARVOK_PRINT_ROUNDS");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : 6;
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::ranges::sort(v);
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// One step of a round: a direct job or `lp` of a file.
using Step = std::function<std::expected<Took, std::string>()>;

// Runs the steps in interleaved rounds, in turn forwards and backwards so that
// neither side always comes first, and gives what each step took per round.
inline std::expected<std::vector<std::vector<Took>>, std::string> interleaved(const std::vector<Step>& steps) {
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

inline std::vector<double> walls(const std::vector<Took>& t) {
    std::vector<double> out;
    for (const auto& x : t) out.push_back(x.wall);
    return out;
}

inline std::vector<double> cpus(const std::vector<Took>& t) {
    std::vector<double> out;
    for (const auto& x : t) out.push_back(x.cpu);
    return out;
}

// The per-round ratios a[i] / b[i]: their median, least and greatest go to
// `name`, `name`_min and `name`_max.
inline void ratio_counters(benchmark::State& state, const std::string& name, const std::vector<double>& a,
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
inline void compare(benchmark::State& state, const std::string& name, const std::vector<Took>& direct,
             const std::vector<Took>& other, const std::string& direct_name, const std::string& other_name) {
    ratio_counters(state, name, walls(direct), walls(other));
    ratio_counters(state, name + "_cpu", cpus(direct), cpus(other));
    state.counters[direct_name + "_ms"] = median(walls(direct)) * 1000;
    state.counters[direct_name + "_cpu_ms"] = median(cpus(direct)) * 1000;
    state.counters[other_name + "_ms"] = median(walls(other)) * 1000;
    state.counters[other_name + "_cpu_ms"] = median(cpus(other)) * 1000;
}

inline void fail(benchmark::State& state, const std::string& error) {
    std::fprintf(stderr, "%s\n", error.c_str());
    state.SkipWithError(error.c_str());
}

// The scheduler, the documents and the file queue are there; skips the
// benchmark with the reason when one is not.
inline bool queue_ready(benchmark::State& state) {
    // In this order: each needs the one before.
    const std::string* error = &scheduler().error;
    if (error->empty()) error = &documents().error;
    if (error->empty()) error = &file_queue().error;
    if (error->empty()) return true;
    state.SkipWithError(error->c_str());
    return false;
}

}  // namespace print_bench
