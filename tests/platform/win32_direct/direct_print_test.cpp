// Direct printing on Windows, through the job loop, against a printer of
// Wine's PostScript driver on a file port (win32_test_printer.h) and a
// stand-in of the engine library (stand_in_engine.cpp) that logs its calls
// into the log that this test writes the job's other steps into.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <expected>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/print/placement.h"
#include "core/print/print_job.h"
#include "platform/printing.h"
#include "platform/win32/wide.h"
#include "../win32_test_printer.h"

namespace {

using platform::win32::narrow;

std::wstring g_log;

void note(const std::string& line) {
    std::ofstream(std::filesystem::path(g_log), std::ios::binary | std::ios::app) << line << '\n';
}

std::vector<std::string> log_lines() {
    std::istringstream in(test_printer::read_all(g_log));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool logged(const std::string& prefix) {
    for (const auto& line : log_lines())
        if (line.starts_with(prefix)) return true;
    return false;
}

// Every step of the print document goes into the log before it is taken.
class LoggedDocument final : public platform::PrintDocument {
public:
    explicit LoggedDocument(std::unique_ptr<platform::PrintDocument> inner) : inner_(std::move(inner)) {}
    const platform::PrinterMetrics& metrics() const override { return inner_->metrics(); }
    bool takes_pdf() const override { return inner_->takes_pdf(); }
    platform::EnginePages* engine_pages(const std::string& path,
                                        const std::optional<std::string>& password) override {
        return inner_->engine_pages(path, password);
    }
    bool start_page() override {
        note("StartPage");
        return inner_->start_page();
    }
    bool send_band(const platform::RasterBand& band) override { return inner_->send_band(band); }
    bool end_page() override {
        note("EndPage");
        return inner_->end_page();
    }
    bool send_pdf(std::span<const std::uint8_t> part) override { return inner_->send_pdf(part); }
    bool end() override {
        note("EndDoc");
        return inner_->end();
    }
    void abort() override {
        note("AbortDoc");
        inner_->abort();
    }

private:
    std::unique_ptr<platform::PrintDocument> inner_;
};

// The system's backend with one change: a document it starts comes back wrapped in LoggedDocument.
// The printing itself stays real.
class LoggedBackend final : public platform::PrintBackend {
public:
    std::expected<std::vector<std::string>, platform::PrinterListError> printer_names() override {
        return system_->printer_names();
    }
    std::optional<std::string> default_printer() override { return system_->default_printer(); }
    std::optional<platform::DriverSettings> driver_settings(
        const std::string& printer, const std::optional<std::vector<std::uint8_t>>& input) override {
        return system_->driver_settings(printer, input);
    }
    std::optional<platform::PrinterSetup> printer_setup(const std::string& printer,
                                                        platform::DriverSettings settings) override {
        return system_->printer_setup(printer, std::move(settings));
    }
    std::vector<std::uint8_t> with_copies(std::span<const std::uint8_t> settings, std::uint32_t copies,
                                          bool collate) override {
        return system_->with_copies(settings, copies, collate);
    }
    std::expected<std::unique_ptr<platform::PrintDocument>, platform::StartError> start_document(
        const std::string& printer, std::span<const std::uint8_t> settings,
        const std::string& document_name) override {
        auto started = system_->start_document(printer, settings, document_name);
        // A failed start goes back unchanged, so the job sees the system's own error and nothing
        // is wrapped.
        if (!started) return started;
        return std::make_unique<LoggedDocument>(std::move(*started));
    }

private:
    std::shared_ptr<platform::PrintBackend> system_ = platform::system_print_backend();
};

// The render thread's document: page sizes, and white bands that it counts.
struct Page {
    float width;
    float height;
};
// One upright and one wide page, so swapped sides show up in the placement. Users take the index
// modulo 2.
constexpr Page kPages[] = {{612, 792}, {842, 595}};

// Counts render_band calls. run() sets it to zero first, so zero after a job means that no page
// went the bitmap way.
int g_bands = 0;

class FakePage final : public print::SourcePage {
public:
    FakePage(std::uint64_t index, Page size) : index_(index), size_(size) {}
    // The note marks when the job lets go of the source page, which the expected logs place after
    // the page's progress line, or after AbortDoc when the page fails.
    ~FakePage() override { note("page " + std::to_string(index_) + " closed"); }
    float width() const override { return size_.width; }
    float height() const override { return size_.height; }
    bool make_band_bitmap(std::int32_t width, std::int32_t rows) override {
        // Four bytes a pixel, all 0xff for white. The cast comes first so that the product is
        // computed in std::size_t, not in 32 bits.
        pixels_.assign(std::size_t(width) * rows * 4, 0xff);
        return true;
    }
    std::optional<print::BandPixels> render_band(std::int32_t, std::int32_t, std::int32_t width, std::int32_t,
                                                 std::uint8_t) override {
        ++g_bands;
        // Points into pixels_, so make_band_bitmap must have run with the same width, and the
        // pointer holds until the next such call or the end of the page.
        return print::BandPixels{.data = pixels_.data(), .stride = width * 4};
    }

private:
    std::uint64_t index_;
    Page size_;
    std::vector<std::uint8_t> pixels_;
};

class FakeSource final : public print::PageSource {
public:
    std::unique_ptr<print::SourcePage> load_page(std::uint64_t index) override {
        note("page " + std::to_string(index));
        return std::make_unique<FakePage>(index, kPages[index % 2]);
    }
    // Offers no direct document of its own, so the direct printing tested here has to come from
    // the print document's engine_pages.
    std::unique_ptr<print::DirectDocument> open_direct() override { return nullptr; }
};

std::wstring stand_in(const wchar_t* variant) {
    wchar_t exe[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    return (std::filesystem::path(std::wstring(exe, n)).parent_path() / L"stand_in_engine" / variant / L"pdfium.dll")
        .wstring();
}

// What run() brings back. `ps` stays empty when the job fails or when a cancel was asked for.
struct Outcome {
    print::JobResult result;
    std::vector<std::string> log;
    std::string ps;
};

class Win32DirectPrint : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name goes into the printer and file names, so tests of this fixture do not
        // read each other's output or log.
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const std::wstring dir = test_printer::temp_dir();
        const std::wstring wtest = platform::win32::widen(test);
        printer_ = L"Tarvok Direct " + wtest;
        output_ = dir + L"tarvok_direct_" + wtest + L".ps";
        g_log = dir + L"tarvok_direct_" + wtest + L".log";
        document_ = dir + L"tarvok_direct_" + wtest + L".pdf";
        // At 72 dpi the fall-backs' bitmaps stay small.
        ASSERT_EQ(test_printer::add(printer_.c_str(), output_, 72), "");
        std::ofstream(std::filesystem::path(document_), std::ios::binary) << "%PDF-1.7\n";
        // The library is loaded into this process and reads the variable at each call, so setting
        // it here, before or after loading, is enough.
        SetEnvironmentVariableW(L"TARVOK_STAND_IN_LOG", g_log.c_str());
        // start_metrics() also fills settings_, so it has to run before spec() and placement() are
        // used.
        metrics_ = start_metrics();
        ASSERT_GT(metrics_.printable_width, 0);
    }

    // Unloads the engine if the test has not done so, then clears the variables so that a failure
    // asked for here does not carry over into the next test. The document goes by the current
    // document_, which a test may have renamed.
    void TearDown() override {
        if (engine_) FreeLibrary(engine_);
        for (const std::wstring& file : {output_, g_log, document_}) DeleteFileW(file.c_str());
        for (const wchar_t* name : {L"TARVOK_STAND_IN_LOG", L"TARVOK_STAND_IN_FAIL_PAGE", L"TARVOK_STAND_IN_FAIL_MODE"})
            SetEnvironmentVariableW(name, nullptr);
    }

    // Keeps the handle in engine_ for TearDown. A test that loads several builds in turn must free
    // the old one first, or its handle is overwritten.
    void load(const wchar_t* variant) {
        engine_ = LoadLibraryW(stand_in(variant).c_str());
        ASSERT_NE(engine_, nullptr) << narrow(stand_in(variant));
    }

    // Takes the driver's default settings, keeps their bytes for spec() and returns the metrics
    // for the same settings, so expected placements and jobs rest on one set-up. When the driver
    // gives nothing, the metrics come back empty and the check in SetUp stops the test.
    platform::PrinterMetrics start_metrics() {
        auto settings = backend_.driver_settings(narrow(printer_), std::nullopt);
        if (!settings) return {};
        settings_ = settings->bytes;
        auto setup = backend_.printer_setup(narrow(printer_), *settings);
        return setup ? setup->metrics : platform::PrinterMetrics{};
    }

    // A job that meets the conditions of direct mode once a full engine is loaded. Tests then
    // change single fields to take a condition away.
    print::JobSpec spec(std::vector<std::uint64_t> pages, std::uint8_t rotation = 0) const {
        return {.printer = narrow(printer_),
                .settings = settings_,
                .pages = std::move(pages),
                .document_name = "direct",
                .rotation = rotation,
                .file_unchanged = true,
                .path = narrow(document_),
                .password = std::nullopt};
    }

    // Runs the job from a fresh log; `cancel_after` pages set the cancel flag.
    Outcome run(const print::JobSpec& job, int cancel_after = -1) {
        // The log is only ever appended to, so lines of an earlier run would mix in. The old
        // output must go as well, or waiting for the output could pick up the previous job's file.
        DeleteFileW(g_log.c_str());
        DeleteFileW(output_.c_str());
        g_bands = 0;
        std::atomic<bool> cancel{false};
        FakeSource source;
        const auto result = print::run_job(backend_, source, job, cancel, [&](std::uint64_t done, std::uint64_t total) {
            note("progress " + std::to_string(done) + "/" + std::to_string(total));
            // The default of -1 matches no page count. With 1, the flag goes up inside the call
            // that reports the first page done, before the job can turn to the second.
            if (static_cast<int>(done) == cancel_after) cancel = true;
        });
        Outcome out{.result = result, .log = log_lines(), .ps = {}};
        // A cancelled job also reports success, so the result alone does not tell whether there is
        // output to wait for.
        if (result && cancel_after < 0) out.ps = test_printer::wait_for_output(output_);
        return out;
    }

    // What the stand-in logs for page `index` drawn at its fit_page place.
    std::string render_line(std::uint64_t index, std::uint8_t rotation) const {
        const auto p = placement(index, rotation);
        return "RenderPage " + std::to_string(index) + " " + std::to_string(p.x) + " " + std::to_string(p.y) + " " +
               std::to_string(p.width) + " " + std::to_string(p.height) + " " + std::to_string(rotation) + " 0x801";
    }

    // Odd rotations are quarter turns, which swap the sides before fitting: page 0 at rotation 1
    // is fitted as 792 by 612, not 612 by 792.
    print::PagePlacement placement(std::uint64_t index, std::uint8_t rotation) const {
        const Page page = kPages[index % 2];
        const bool quarter = rotation % 2 == 1;
        return *print::fit_page(quarter ? page.height : page.width, quarter ? page.width : page.height, metrics_);
    }

    // The pages that a direct job of `total` pages logs, one after the other.
    std::vector<std::string> direct_pages(const std::vector<std::uint64_t>& pages, std::uint8_t rotation,
                                          std::size_t total) const {
        std::vector<std::string> lines;
        std::uint64_t done = 0;
        for (const std::uint64_t i : pages) {
            const std::string n = std::to_string(i);
            // The engine's page is opened and closed between StartPage and EndPage, while the
            // source's page outlives both. `total` is the size of the whole job, so pages {0} of a
            // cancelled job of two give "progress 1/2".
            lines.insert(lines.end(), {"page " + n, "StartPage", "LoadPage " + n, render_line(i, rotation),
                                       "ClosePage " + n, "EndPage",
                                       "progress " + std::to_string(++done) + "/" + std::to_string(total),
                                       "page " + n + " closed"});
        }
        return lines;
    }

    std::string load_line(const std::optional<std::string>& password = std::nullopt) const {
        return "LoadDocument " + narrow(document_) + " " + password.value_or("(none)");
    }

    LoggedBackend backend_;
    std::wstring printer_;
    std::wstring output_;
    std::wstring document_;
    std::vector<std::uint8_t> settings_;
    platform::PrinterMetrics metrics_;
    HMODULE engine_ = nullptr;
};

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The search goes on one character after each hit, so overlapping hits count: "aa" is found twice
// in "aaa".
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The text of each page of the PostScript, from its %%Page: comment on.
std::vector<std::string> ps_pages(const std::string& ps) {
    // What precedes the first page is dropped, and the last piece runs to the end of the text,
    // trailer included. The colon keeps a "%%Pages:" comment from matching.
    std::vector<std::string> pages;
    for (auto at = ps.find("%%Page:"); at != std::string::npos;) {
        const auto next = ps.find("%%Page:", at + 1);
        pages.push_back(ps.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return pages;
}

TEST_F(Win32DirectPrint, EachPageIsDrawnByTheEnginePassedThroughAtItsPlacement) {
    load(L"full");
    for (const std::uint8_t rotation : {0, 1}) {
        SCOPED_TRACE(rotation);
        const std::vector<std::uint64_t> pages{0, 1};
        const Outcome out = run(spec(pages, rotation));
        ASSERT_TRUE(out.result);
        const auto expected = join(join({load_line(), "SetPrintMode 8"}, direct_pages(pages, rotation, pages.size())),
                                   {"EndDoc", "SetPrintMode 0", "CloseDocument"});
        EXPECT_EQ(out.log, expected);
        EXPECT_EQ(g_bands, 0);

        const auto sheets = ps_pages(out.ps);
        ASSERT_EQ(sheets.size(), 2u) << out.ps.substr(0, 400);
        for (std::uint64_t i = 0; i < 2; ++i) {
            const auto p = placement(i, rotation);
            const std::string mark = "% stand-in mark: page " + std::to_string(i) + " at " + std::to_string(p.x) +
                                     " " + std::to_string(p.y) + " size " + std::to_string(p.width) + " " +
                                     std::to_string(p.height) + " rotation " + std::to_string(rotation) + "\n";
            EXPECT_EQ(count(sheets[i], mark), 1u) << sheets[i].substr(0, 2000);
            // The exact mark was found once above; this count over any mark shows that no other
            // page's mark landed on the same sheet.
            EXPECT_EQ(count(sheets[i], "stand-in mark"), 1u);
        }
    }
}

TEST_F(Win32DirectPrint, ThePrintModeIsSetBackOnCancelAndOnAPageThatFails) {
    load(L"full");
    {
        SCOPED_TRACE("cancelled after the first page");
        const Outcome out = run(spec({0, 1}), 1);
        EXPECT_TRUE(out.result);
        // The total stays 2 although one page is printed, and no "page 1" follows: the flag is
        // seen before the next page is loaded. The mode is set back after AbortDoc and before the
        // document closes.
        const auto expected = join(join({load_line(), "SetPrintMode 8"}, direct_pages({0}, 0, 2)),
                                   {"AbortDoc", "SetPrintMode 0", "CloseDocument"});
        EXPECT_EQ(out.log, expected);
    }
    {
        SCOPED_TRACE("second page does not load");
        // Makes FPDF_LoadPage return null for index 1. Page 0 still prints, so the failure comes
        // in the middle of a running document.
        SetEnvironmentVariableW(L"TARVOK_STAND_IN_FAIL_PAGE", L"1");
        const Outcome out = run(spec({0, 1}));
        EXPECT_EQ(out.result, std::unexpected(print::PrintError::Render));
        // Page 1 has neither "ClosePage" nor "EndPage": the engine gave no page to close, and the
        // document is aborted with the sheet still open.
        const auto expected =
            join(join({load_line(), "SetPrintMode 8"}, direct_pages({0}, 0, 2)),
                 {"page 1", "StartPage", "LoadPage 1", "AbortDoc", "page 1 closed", "SetPrintMode 0", "CloseDocument"});
        EXPECT_EQ(out.log, expected);
    }
}

TEST_F(Win32DirectPrint, WithoutThePrintModeTheEngineDrawsWithGdi) {
    const struct {
        const char* name;
        const wchar_t* variant;
        bool mode_fails;
        // The lines expected between loading the document and the first page. Without the entry
        // point there are none; when mode 8 fails, the mode is set back to 0 at once, so no second
        // reset follows EndDoc.
        std::vector<std::string> mode_lines;
    } cases[] = {
        {"no print mode entry", L"no_print_mode", false, {}},
        {"print mode 8 fails", L"full", true, {"SetPrintMode 8", "SetPrintMode 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.variant);
        // A null value removes the variable, so a case does not inherit the failure from the one
        // before.
        SetEnvironmentVariableW(L"TARVOK_STAND_IN_FAIL_MODE", c.mode_fails ? L"1" : nullptr);
        const Outcome out = run(spec({0}));
        ASSERT_TRUE(out.result);
        EXPECT_EQ(out.log, join(join(join({load_line()}, c.mode_lines), direct_pages({0}, 0, 1)),
                                {"EndDoc", "CloseDocument"}));
        const auto sheets = ps_pages(out.ps);
        ASSERT_EQ(sheets.size(), 1u);
        EXPECT_EQ(count(sheets[0], "stand-in mark"), 0u);
        // The stand-in's rectangle of GDI, in its colour, at the placement.
        const auto p = placement(0, 0);
        const std::string w = std::to_string(p.width);
        const std::string h = std::to_string(p.height);
        const std::string rect = std::to_string(p.x) + " " + std::to_string(p.y) + " moveto\n" + w +
                                 " 0 rlineto\n0 " + h + " rlineto\n-" + w + " 0 rlineto\nclosepath\ngsave\n" +
                                 "0.07 0.20 0.34 setrgbcolor\nfill\n";
        EXPECT_EQ(count(sheets[0], rect), 1u) << sheets[0].substr(0, 3000);
        // Unloads this build before the next case loads its own under the same file name. The
        // exchange leaves null behind, so TearDown does not free it twice.
        FreeLibrary(std::exchange(engine_, nullptr));
    }
}

TEST_F(Win32DirectPrint, NonAsciiPathAndPasswordReachTheEngine) {
    load(L"full");
    const std::wstring renamed = test_printer::temp_dir() + L"Prüfung δοκιμή 試験.pdf";
    ASSERT_TRUE(MoveFileExW(document_.c_str(), renamed.c_str(), MOVEFILE_REPLACE_EXISTING));
    // Has to come before spec() and load_line(), which both take the path from document_.
    document_ = renamed;
    auto job = spec({0});
    job.password = "pässwörd ✓";
    const Outcome out = run(job);
    ASSERT_TRUE(out.result);
    EXPECT_EQ(out.log, join(join({load_line("pässwörd ✓"), "SetPrintMode 8"}, direct_pages({0}, 0, 1)),
                            {"EndDoc", "SetPrintMode 0", "CloseDocument"}));
    DeleteFileW(renamed.c_str());
}

TEST_F(Win32DirectPrint, FallsBackToBitmapsSilently) {
    // Each row but the first takes one condition of direct mode away.
    const struct {
        const char* name;
        const wchar_t* variant;  // null: no library loaded
        bool file_unchanged;
        std::string path;  // empty: the document's
        bool direct;
    } cases[] = {
        {"everything in place", L"full", true, "", true},
        {"library not loaded", nullptr, true, "", false},
        {"an entry point missing", L"no_render", true, "", false},
        {"file changed", L"full", false, "", false},
        {"path not UTF-8", L"full", true, "C:\\\xff.pdf", false},
        {"file does not open", L"full", true, "C:\\no such file.pdf", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The row without a library also checks that no pdfium.dll is left in the process, which
        // depends on the unloading at the end of each round.
        if (c.variant) load(c.variant);
        else ASSERT_EQ(GetModuleHandleW(L"pdfium.dll"), nullptr);
        auto job = spec({1});
        job.file_unchanged = c.file_unchanged;
        if (!c.path.empty()) job.path = c.path;
        const Outcome out = run(job);
        ASSERT_TRUE(out.result);
        // Exactly one way is taken: bands are rendered when the job falls back, and none when the
        // engine draws.
        EXPECT_EQ(g_bands > 0, !c.direct);
        EXPECT_EQ(logged("RenderPage"), c.direct);
        EXPECT_EQ(logged("SetPrintMode"), c.direct);
        EXPECT_EQ(logged("LoadDocument"), c.direct || c.path.starts_with("C:\\no such"));
        // One sheet in every row, so falling back neither loses the page nor prints it twice.
        EXPECT_EQ(ps_pages(out.ps).size(), 1u);
        EXPECT_EQ(count(out.ps, "stand-in mark"), c.direct ? 1u : 0u);
        // The rectangle's colour would show that the engine drew with GDI, which neither mode 8
        // nor the bitmaps should leave in the output.
        EXPECT_EQ(count(out.ps, "0.07 0.20 0.34 setrgbcolor"), 0u);
        if (engine_) FreeLibrary(std::exchange(engine_, nullptr));
    }
}

}  // namespace

#endif
