// Direct mode's judge on small files that ask for much through their
// references: 40 fonts sharing one 16 MiB font program (a 24 KB file),
// content repeating one colour-space operator (a 49 KB file that inflates
// to 32 MiB), and 50 pages each showing a new character of one fully
// embedded font. Each file is judged whole (opened, every page judged and
// given its sheet, the job's PDF written and dropped) in a child process,
// against the same pages drawn as 600 dpi grey bitmaps for a printer that
// keeps nothing (judge_vs_bitmap: at most 3), with the peak resident memory
// the judging adds (judge_extra_MiB) and that against the file's size
// (judge_peak_vs_file). A 36-page manual (groff and ps2pdf) gives the judging
// thread's peak memory against its file for an ordinary document, which must
// go direct. Needs groff and ps2pdf for the manual; no scheduler.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <string>

#include "core/engine/engine_document.h"
#include "core/engine/pdfium_api.h"
#include "core/print/engine_runner.h"
#include "core/print/job_pdf.h"
#include "core/print/print_job.h"
#include "font_files.h"
#include "cupsd.h"
#include "pdf_builder.h"
#include "print_rounds.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string folder() { return fixtures::scratch_folder(); }

std::string deflated(const std::string& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), 9) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

// The tree of `pages` pages, objects 3 on.
std::string page_tree(int pages) {
    std::string kids;
    for (int i = 0; i < pages; ++i) kids += std::to_string(3 + i) + " 0 R ";
    return "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
}

// 40 TrueType fonts over one program of 16 MiB less a little (the fixture's
// glyphs, padded with zeros), each font showing two characters.
bool write_shared_program(const std::string& path) {
    std::string program = fixtures::font_program({.kind = fixtures::FontSpec::Kind::TrueType});
    if (program.empty()) return false;
    program.resize((std::size_t{16} << 20) - 4096, '\0');
    const std::string widths = "/FirstChar 32 /LastChar 126 /Widths [" + [] {
        std::string w;
        for (int i = 0; i < 95; ++i) w += " 556";
        return w;
    }() + "]";
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", page_tree(1), ""};
    std::string fonts, text;
    const int first_font = 7;
    for (int i = 0; i < 40; ++i) {
        fonts += "/T" + std::to_string(i) + " " + std::to_string(first_font + i) + " 0 R ";
        text += "/T" + std::to_string(i) + " 12 Tf (He) Tj ";
    }
    objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << " +
                 fonts + ">> >> >>";
    objects.push_back(fixtures::stream_object("", "BT 72 700 Td " + text + "ET"));
    objects.push_back(fixtures::stream_object("/Length1 " + std::to_string(program.size()) + " /Filter /FlateDecode",
                                              deflated(program)));
    objects.push_back("<< /Type /FontDescriptor /FontName /ABCDEF+Box /Flags 4 /FontBBox [0 0 1000 1000]"
                      " /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 5 0 R >>");
    for (int i = 0; i < 40; ++i)
        objects.push_back("<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Box " + widths +
                          " /FontDescriptor 6 0 R >>");
    return fixtures::write_bytes(path, fixtures::assemble_pdf(objects));
}

// Content of one colour-space operator over and over, near the page's
// limit of 32 MiB.
bool write_repeated_space(const std::string& path) {
    const std::string data = fixtures::deflated_repeats("/C0 cs ", (std::uint64_t{32} << 20) - 4096);
    return !data.empty() &&
           fixtures::write_bytes(
               path, fixtures::assemble_pdf(
                         {"<< /Type /Catalog /Pages 2 0 R >>", page_tree(1),
                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources"
                          " << /ColorSpace << /C0 [/Indexed /DeviceRGB 1 <ff000000ff00>] >> >> >>",
                          fixtures::stream_object("/Filter /FlateDecode", data)}));
}

// 50 pages of one fully embedded font (DejaVu Sans, some 6,000 glyphs, as
// a CIDFontType2 by glyph number), each page showing a glyph of its own.
bool write_font_pages(const std::string& path) {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    const std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (program.empty()) return false;
    constexpr int kPagesOfFont = 50;
    const int font = 3 + 2 * kPagesOfFont;
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", page_tree(kPagesOfFont)};
    for (int i = 0; i < kPagesOfFont; ++i) {
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                          std::to_string(3 + kPagesOfFont + i) + " 0 R /Resources << /Font << /C1 " +
                          std::to_string(font) + " 0 R >> >> >>");
    }
    for (int i = 0; i < kPagesOfFont; ++i) {
        char cid[8];
        std::snprintf(cid, sizeof cid, "%04X", 36 + 3 * i);
        objects.push_back(fixtures::stream_object("", std::string("BT /C1 24 Tf 72 700 Td <") + cid + "> Tj ET"));
    }
    objects.push_back("<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H /DescendantFonts [" +
                      std::to_string(font + 1) + " 0 R] >>");
    objects.push_back("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDSystemInfo << /Registry (Adobe)"
                      " /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
                      std::to_string(font + 2) + " 0 R /DW 600 /CIDToGIDMap /Identity >>");
    objects.push_back("<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 4 /FontBBox [-1021 -463 1793 1232]"
                      " /ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 " +
                      std::to_string(font + 3) + " 0 R >>");
    objects.push_back(fixtures::stream_object("/Length1 " + std::to_string(program.size()) + " /Filter /FlateDecode",
                                              deflated(program)));
    return fixtures::write_bytes(path, fixtures::assemble_pdf(objects));
}

struct Report {
    bool ok = false;
    double seconds = 0;
    double base_mib = 0;
    double peak_mib = 0;
    int direct_pages = 0;
    char error[160] = {};
};

double vm(const char* key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(key)) return std::stod(line.substr(std::string(key).size())) / 1024.0;
    return 0;
}

// `body` in a child process, with the peak resident memory from a reset
// just before it.
Report in_child(const std::function<std::string(Report&)>& body) {
    void* shared = ::mmap(nullptr, sizeof(Report), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return {};
    auto* report = new (shared) Report;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::ofstream("/proc/self/clear_refs") << "5";
        report->base_mib = vm("VmRSS:");
        const auto start = Clock::now();
        const std::string error = body(*report);
        report->seconds = std::chrono::duration<double>(Clock::now() - start).count();
        report->peak_mib = vm("VmHWM:");
        std::snprintf(report->error, sizeof report->error, "%s", error.c_str());
        report->ok = error.empty();
        ::_exit(0);
    }
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
    Report out = *report;
    if (pid < 0 || !WIFEXITED(status)) out.ok = false;
    ::munmap(shared, sizeof(Report));
    return out;
}

// The file opened, every page judged and sheeted, the job's PDF written
// and dropped: what the job's own thread does before the printer.
std::string judge_all(const std::string& path, Report& report) {
    const std::atomic<bool> stop{false};
    auto pdf = print::JobPdf::open(path, std::nullopt, stop);
    if (!pdf) return path + " does not open";
    const auto pages = pdf->page_count();
    if (!pages) return path + ": no page tree";
    for (std::uint64_t i = 0; i < *pages; ++i) {
        if (!pdf->judge(i, stop)) continue;
        ++report.direct_pages;
        if (!pdf->add_sheet({.index = i, .sheet_width = 612, .sheet_height = 792, .width = 612, .height = 792}))
            return "no sheet";
    }
    if (report.direct_pages > 0 &&
        pdf->write([](std::span<const std::uint8_t>, std::uint64_t) { return true; }, stop) !=
            print::JobPdf::Written::Done)
        return "the job's PDF was not written";
    return {};
}

// The same pages as 600 dpi grey bitmaps for a printer that keeps nothing.
std::string bitmaps(const std::string& path, Report&) {
    if (!engine::pdfium::bind(TARVOK_BIN_DIR)) return "no engine library";
    auto doc = engine::EngineDocument::open_file(path, std::nullopt);
    if (!doc) return path + " does not open in the engine";
    const platform::PrinterMetrics letter{.physical_width = 5100, .physical_height = 6600, .physical_offset_x = 150,
                                          .physical_offset_y = 150, .printable_width = 4800, .printable_height = 6300,
                                          .dpi_x = 600, .dpi_y = 600};
    print_bench::DrawOnlyBackend backend(letter);
    const engine::PrintContext context{.stamp = *engine::file_stamp(path), .path = path};
    print::FileReaders readers;
    print::EnginePageSource source(**doc, context, &readers);
    print::JobSpec spec{.printer = "draw-only", .document_name = "bench", .path = path};
    const int pages = engine::pdfium::FPDF_GetPageCount((*doc)->handle());
    for (int i = 0; i < pages; ++i) spec.pages.push_back(static_cast<std::uint64_t>(i));
    std::atomic<bool> cancel{false};
    if (!print::run_job(backend, source, spec, cancel, {})) return "the bitmap job failed";
    return {};
}

void Judge(benchmark::State& state, bool (*write)(const std::string&), const char* name, bool must_go_direct) {
    const std::string path = folder() + "/" + name + ".pdf";
    if (!std::filesystem::exists(path) && !write(path)) return state.SkipWithError("the file could not be made");
    const double file_mib = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
    for (auto _ : state) {
        const Report judged = in_child([&](Report& r) { return judge_all(path, r); });
        if (!judged.ok) return state.SkipWithError(judged.error[0] ? judged.error : "the judging child failed");
        if (must_go_direct && judged.direct_pages == 0) return state.SkipWithError("no page went direct");
        const Report drawn = in_child([&](Report& r) { return bitmaps(path, r); });
        if (!drawn.ok) return state.SkipWithError(drawn.error[0] ? drawn.error : "the bitmap child failed");
        state.counters["judge_ms"] = judged.seconds * 1000;
        state.counters["bitmap_ms"] = drawn.seconds * 1000;
        state.counters["judge_vs_bitmap"] = judged.seconds / drawn.seconds;
        state.counters["judge_extra_MiB"] = judged.peak_mib - judged.base_mib;
        state.counters["judge_peak_vs_file"] = (judged.peak_mib - judged.base_mib) / file_mib;
        state.counters["file_KiB"] = file_mib * 1024;
        state.counters["direct_pages"] = judged.direct_pages;
    }
}

bool write_manual(const std::string& path) {
    const std::string dir = std::filesystem::path(path).parent_path().string();
    return print_bench::make_manual(dir, "manual", 380, 1) && std::filesystem::exists(path);
}

}  // namespace

BENCHMARK_CAPTURE(Judge, shared_program, write_shared_program, "shared-program", false)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(Judge, repeated_space, write_repeated_space, "repeated-space", false)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(Judge, font_pages, write_font_pages, "font-pages", false)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(Judge, manual, write_manual, "manual", true)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
