// The print runner with the real engine: band pixels from a rendered page,
// the job's own PDF in direct mode, and the replies through the render thread.
#include "core/print/engine_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <unistd.h>

#include "core/engine/engine_document.h"
#include "core/engine/page_render.h"
#include "core/engine/pdfium_api.h"
#include "core/engine/render_thread.h"
#include "core/print/engine_vouch.h"
#include "core/print/job_pdf.h"
#include "core/print/sheet_comparers.h"
#include "fake_backend.h"
#include "pdf_builder.h"

#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>

namespace {

namespace fs = std::filesystem;
using print_test::FakeBackend;

class EngineRunnerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(engine::pdfium::bind(TARVOK_BIN_DIR)); }
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("tarvok-print-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        backend_ = std::make_shared<FakeBackend>();
        // 72 dpi and a printable area of the page's size: pixels are points.
        backend_->job_metrics = {.physical_width = 200, .physical_height = 100, .printable_width = 200,
                                 .printable_height = 100, .dpi_x = 72, .dpi_y = 72};
    }
    void TearDown() override { fs::remove_all(dir_); }

    // 200 × 100 points, red lower-left quarter.
    std::string write_quarters(int pages = 1) {
        fixtures::DocSpec doc;
        for (int i = 0; i < pages; ++i)
            doc.pages.push_back({.width = 200, .height = 100, .rects = {{0, 0, 100, 50, 0xFF0000}}});
        const std::string path = (dir_ / "quarters.pdf").string();
        EXPECT_TRUE(fixtures::write_pdf(path, doc));
        return path;
    }

    engine::PrintResult run(const std::string& path, const engine::PrintJob& job, bool touch = false) {
        auto doc = engine::EngineDocument::open_file(path, std::nullopt);
        EXPECT_TRUE(doc);
        const engine::PrintContext context{.stamp = *engine::file_stamp(path), .path = path};
        if (touch) {
            // Saved anew by another program (a new file renamed over it); the
            // open document goes on reading the file it opened.
            fs::copy_file(path, path + ".new");
            fs::rename(path + ".new", path);
        }
        if (after_open_) after_open_(path);
        auto [sender, receiver] = util::make_channel<engine::EngineReply>();
        auto runner = print::make_print_runner(backend_);
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        auto result = runner(**doc, context, job, cancel, sender, 7);
        while (auto reply = receiver.try_receive()) {
            const auto& p = std::get<engine::EngineReply::PrintProgress>(reply->kind);
            EXPECT_EQ(p.document, 7u);
            progress_.push_back(p.done);
        }
        return result;
    }

    // Prints every page of `path` direct, each count kept with the bytes
    // the printer had been given when it came: the fake printer reads the
    // replies waiting at each part, before that part.
    using Counts = std::vector<std::pair<std::uint64_t, std::size_t>>;
    void run_counting(const std::string& path, int pages, Counts& counts) {
        auto doc = engine::EngineDocument::open_file(path, std::nullopt);
        ASSERT_TRUE(doc);
        const engine::PrintContext context{.stamp = *engine::file_stamp(path), .path = path};
        auto [sender, receiver] = util::make_channel<engine::EngineReply>();
        std::size_t sent_before = 0;
        const auto take = [&](std::size_t sent) {
            while (auto reply = receiver.try_receive()) {
                const auto* p = std::get_if<engine::EngineReply::PrintProgress>(&reply->kind);
                ASSERT_TRUE(p);
                EXPECT_EQ(p->total, static_cast<std::uint64_t>(pages));
                counts.emplace_back(p->done, sent);
            }
        };
        backend_->log.on_line = [&](const std::string& line) {
            if (line.starts_with("pdf ")) {
                take(sent_before);
                sent_before = backend_->log.pdf.size();
            } else {
                take(backend_->log.pdf.size());
            }
        };
        auto runner = print::make_print_runner(backend_);
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        engine::PrintJob job{.printer_name = "p", .document_name = "counted"};
        for (int i = 0; i < pages; ++i) job.pages.push_back(static_cast<std::uint64_t>(i));
        const bool printed = static_cast<bool>(runner(**doc, context, job, cancel, sender, 7));
        take(backend_->log.pdf.size());
        backend_->log.on_line = nullptr;
        ASSERT_TRUE(printed);
    }

    fs::path dir_;
    std::function<void(const std::string&)> after_open_;
    std::shared_ptr<FakeBackend> backend_;
    std::vector<std::uint64_t> progress_;
};

TEST_F(EngineRunnerTest, BandsCarryThePagePixels) {
    backend_->log.keep_bands = true;
    ASSERT_TRUE(run(write_quarters(), {.printer_name = "p", .pages = {0}, .document_name = "q"}, true));
    ASSERT_EQ(backend_->log.bands.size(), 1u);
    const auto& px = backend_->log.bands[0];
    ASSERT_EQ(px.size(), 200u * 100 * 4);
    auto at = [&](int x, int y) { return std::vector<int>(px.begin() + (y * 200 + x) * 4, px.begin() + (y * 200 + x) * 4 + 3); };
    EXPECT_EQ(at(20, 80), (std::vector<int>{0, 0, 255}));    // lower left: red, blue first
    EXPECT_EQ(at(180, 20), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(progress_, (std::vector<std::uint64_t>{1}));
}

TEST_F(EngineRunnerTest, AQuarterTurnIsFittedSwappedAndDrawnTurned) {
    backend_->log.keep_bands = true;
    ASSERT_TRUE(run(write_quarters(),
                    {.printer_name = "p", .pages = {0}, .document_name = "q", .rotation = 1}, true));
    // 100 × 200 points on 200 × 100 pixels: 50 × 100; the lower-left
    // quarter turned clockwise lies top left.
    EXPECT_EQ(backend_->log.lines[2], "band 0+100 -> 0..100");
    ASSERT_EQ(backend_->log.bands.size(), 1u);
    const auto& px = backend_->log.bands[0];
    ASSERT_EQ(px.size(), 50u * 100 * 4);
    auto red = [&](int x, int y) { return px[(y * 50 + x) * 4 + 2] == 255 && px[(y * 50 + x) * 4] == 0; };
    EXPECT_TRUE(red(10, 20));
    EXPECT_FALSE(red(40, 80));
    EXPECT_FALSE(red(10, 80));
}

TEST_F(EngineRunnerTest, DirectModeSendsTheJobsPagesAsOnePdf) {
    backend_->takes_pdf = true;
    const std::string path = write_quarters(3);
    ASSERT_TRUE(run(path, {.printer_name = "p", .pages = {2, 0, 2, 1}, .document_name = "q"}));
    auto sent = engine::EngineDocument::open_memory(backend_->log.pdf);
    ASSERT_TRUE(sent);
    EXPECT_EQ(engine::pdfium::FPDF_GetPageCount((*sent)->handle()), 4);
    EXPECT_EQ(progress_, (std::vector<std::uint64_t>{1, 2, 3, 4}));

    // The file saved anew since it was opened goes as bitmaps.
    backend_->log = {};
    ASSERT_TRUE(run(path, {.printer_name = "p", .pages = {0}, .document_name = "q"}, true));
    EXPECT_TRUE(backend_->log.pdf.empty());
    EXPECT_EQ(backend_->log.lines[1], "start_page");
}

#ifndef _WIN32
// Another program writes the same number of bytes in place and sets the
// write time back (touch -r), and may give the file another name as well:
// the printer gets the page on screen, as bitmaps, not the file's new
// content.
TEST_F(EngineRunnerTest, AFileRewrittenWithItsTimePutBackGoesAsTheBitmapsOfThePageOnScreen) {
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "with a name added" : "in place");
        backend_->log = {};
        backend_->takes_pdf = true;
        backend_->log.keep_bands = true;
        after_open_ = [linked](const std::string& path) {
            std::string bytes;
            {
                std::ifstream in(path, std::ios::binary);
                bytes.assign(std::istreambuf_iterator<char>(in), {});
            }
            const auto red = bytes.find("1.00 0.00 0.00 rg");
            ASSERT_NE(red, std::string::npos);
            bytes.replace(red, 17, "0.00 0.00 1.00 rg");
            const auto status_time = [&] {
                struct stat st {};
                ::stat(path.c_str(), &st);
                return std::pair{st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
            };
            const auto time = fs::last_write_time(path);
            const auto before = status_time();
            // The status time moves at the clock's own steps.
            for (int i = 0; i < 100000 && status_time() == before; ++i) {
                std::ofstream(path, std::ios::binary | std::ios::in | std::ios::out) << bytes;
                fs::last_write_time(path, time);
            }
            ASSERT_NE(status_time(), before);
            if (linked) fs::create_hard_link(path, path + ".link");
        };
        ASSERT_TRUE(run(write_quarters(), {.printer_name = "p", .pages = {0}, .document_name = "q"}));
        fs::remove(dir_ / "quarters.pdf.link");
        EXPECT_TRUE(backend_->log.pdf.empty());
        ASSERT_EQ(backend_->log.bands.size(), 1u);
        const std::uint8_t* lower_left = backend_->log.bands[0].data() + (80 * 200 + 20) * 4;
        EXPECT_EQ((std::vector<int>{lower_left[0], lower_left[1], lower_left[2]}), (std::vector<int>{0, 0, 255}));
    }
}
#endif

// Each sheet of direct mode is the paper with the page where bitmap mode
// would draw it, turned as the view shows it.
TEST_F(EngineRunnerTest, DirectModeSheetsShowThePageTurnedLikeThePreview) {
    backend_->takes_pdf = true;
    const std::string path = write_quarters();
    const struct {
        std::uint8_t rotation;
        int red_x, red_y, white_x, white_y;
    } rows[] = {
        {0, 20, 80, 180, 20},  // lower left
        {1, 85, 20, 115, 80},  // 50 × 100 at x 75, the quarter top left
        {2, 180, 20, 20, 80},  // top right
        {3, 115, 80, 85, 20},  // bottom right
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(int(row.rotation));
        backend_->log = {};
        ASSERT_TRUE(run(path, {.printer_name = "p", .pages = {0}, .document_name = "q", .rotation = row.rotation}));
        auto sent = engine::EngineDocument::open_memory(backend_->log.pdf);
        ASSERT_TRUE(sent);
        engine::pdfium::FS_SIZEF size{};
        ASSERT_TRUE(engine::pdfium::FPDF_GetPageSizeByIndexF((*sent)->handle(), 0, &size));
        EXPECT_FLOAT_EQ(size.width, 200);
        EXPECT_FLOAT_EQ(size.height, 100);
        auto image = engine::render_fitted(**sent, 0, 200, 100, 0, 0);
        ASSERT_TRUE(image);
        auto red = [&](int x, int y) {
            const std::uint8_t* p = (*image)->pixels.get() + (y * 200 + x) * 4;
            return p[2] > 200 && p[0] < 50;
        };
        EXPECT_TRUE(red(row.red_x, row.red_y));
        EXPECT_FALSE(red(row.white_x, row.white_y));
        if (row.rotation % 2) {
            EXPECT_FALSE(red(20, 50));  // beside the turned page
        }
    }
}

// The text of every page of a PDF in memory, one page after another.
std::string text_of(const std::vector<std::uint8_t>& pdf) {
    namespace p = engine::pdfium;
    auto doc = engine::EngineDocument::open_memory(pdf);
    if (!doc) return "(not a PDF)";
    std::string text;
    for (int i = 0; i < p::FPDF_GetPageCount((*doc)->handle()); ++i) {
        auto page = engine::load_page((*doc)->handle(), static_cast<std::uint64_t>(i));
        auto chars = engine::load_text_page(page.get());
        if (!chars) continue;
        for (int c = 0; c < p::FPDFText_CountChars(chars.get()); ++c) {
            const unsigned u = p::FPDFText_GetUnicode(chars.get(), c);
            text += u < 128 ? static_cast<char>(u) : '?';
        }
        text += '\n';
    }
    return text;
}

// A page whose fields or annotations print goes as bitmaps in direct mode
// too, which the engine draws exactly, whatever else the page holds (here
// fonts that the page tree holds).
TEST_F(EngineRunnerTest, APageWhoseFieldsOrAnnotationsPrintGoesAsBitmaps) {
    fixtures::DocSpec doc;
    doc.pages.push_back({.width = 200, .height = 100, .fields = {{150, 0, 200, 50, 0x0000FF, "blue"}}});
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {{"a field", fixtures::build_pdf(doc)},
                 {"an annotation, fonts inherited", fixtures::inherited_fonts_with_annotation()},
                 {"annotations without looks", fixtures::annotations_without_appearances()},
                 {"fields without looks", fixtures::fields_without_appearances()}};
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        backend_->log = {};
        backend_->takes_pdf = true;
        const std::string path = (dir_ / "marked.pdf").string();
        ASSERT_TRUE(fixtures::write_bytes(path, file.bytes));
        ASSERT_TRUE(run(path, {.printer_name = "p", .pages = {0}, .document_name = "f"}));
        EXPECT_TRUE(backend_->log.pdf.empty());
        EXPECT_EQ(std::ranges::count(backend_->log.lines, std::string("end_page")), 1);
    }
}

// Field values that have no look stored print as the view shows them, in
// both modes: the text, the combo box's choice and the list's selection.
TEST_F(EngineRunnerTest, FieldValuesWithoutAnAppearancePrintInBothModes) {
    backend_->job_metrics = {.physical_width = 300, .physical_height = 200, .printable_width = 300,
                             .printable_height = 200, .dpi_x = 72, .dpi_y = 72};
    const std::string path = (dir_ / "fields.pdf").string();
    ASSERT_TRUE(fixtures::write_bytes(path, fixtures::fields_without_appearances()));

    backend_->log.keep_bands = true;
    ASSERT_TRUE(run(path, {.printer_name = "p", .pages = {0}, .document_name = "f"}, true));
    ASSERT_EQ(backend_->log.bands.size(), 1u);
    const auto& px = backend_->log.bands[0];
    // Dark pixels of the text in each field's box (pixel rows from the top).
    const auto dark_in = [&](int top, int bottom) {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 12; x < 138; ++x) n += px[(y * 300 + x) * 4 + 1] < 100;
        return n;
    };
    EXPECT_GT(dark_in(22, 48), 20);    // text
    EXPECT_GT(dark_in(72, 98), 20);    // combo box
    EXPECT_GT(dark_in(122, 178), 20);  // list box
}

// One 200 × 100 page of the given resources and content, as raw objects
// (4 the content, `more` from 5 on).
std::string raw_page(const std::string& resources, const std::string& content,
                     const std::vector<std::string>& more = {}) {
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources " + resources + " /Contents 4 0 R >>",
        fixtures::stream_object("", content)};
    objects.insert(objects.end(), more.begin(), more.end());
    return fixtures::assemble_pdf(objects);
}

// Pages the structure library reads apart from the engine, each with its
// twin as the library reads it. Before the job goes, the engine reads the
// job's PDF back and draws each sheet against the page on screen: these go
// as bitmaps, their twins direct.
struct ReadApart {
    const char* name;
    std::string page;  // as the engine reads it
    std::string twin;  // the page as the library reads it
};

std::vector<ReadApart> read_apart_pages() {
    const std::string text = "BT /F0 6 Tf 10 40 Td (AAAA) Tj ET";
    const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding "
                             "/FirstChar 65 /LastChar 65 /Widths 5 1 R >>";
    const std::string gray_box = "/DeviceGray cs 0.5 sc 10 10 80 80 re f";
    const std::string image = "q 20 0 0 20 10 10 cm /X0 Do Q";
    const std::string image_dict =
        "/Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8";
    const std::string image_data("\x00\x40\x80\xC0\xFF\x20\x60\xA0", 8);
    const std::string spot = "[/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] "
                             "/C1 [0 0 1] /N 1 >>]";
    return {
        // The engine takes object 5 for `5 1 R`, and draws device grey in
        // the default grey space it holds; the library reads no colour
        // spaces, and the content names none.
        {"colour spaces by a reference of another generation",
         raw_page("<< /ColorSpace 5 1 R >>", gray_box, {"<< /DefaultGray " + spot + " >>"}),
         raw_page("<< >>", gray_box)},
        // The engine takes object 5 for `5 1 R`; the library reads null.
        {"widths by a reference of another generation",
         raw_page("<< /Font << /F0 " + font + " >> >>", text, {"[3000]"}),
         raw_page("<< /Font << /F0 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                  "/Encoding /WinAnsiEncoding >> >> >>",
                  text)},
        // The engine's lexer ends no operator at a vertical tab.
        {"a vertical tab between operators", raw_page("<< >>", "0 0 1 rg 10 10 80 80 re\x0B" "f"),
         raw_page("<< >>", "0 0 1 rg 10 10 80 80 re f")},
        // The engine inverts the image by object 6's decode array; the
        // library reads null. Sampled or averaged, the image's colours show it.
        {"an image's decode array by a reference of another generation",
         raw_page("<< /XObject << /X0 5 0 R >> >>", image,
                  {fixtures::stream_object(image_dict + " /Decode 6 1 R", image_data), "[1 0]"}),
         raw_page("<< /XObject << /X0 5 0 R >> >>", image, {fixtures::stream_object(image_dict, image_data)})},
        // The engine draws device grey in the page's default grey space.
        {"a default grey space", raw_page("<< /ColorSpace << /DefaultGray " + spot + " >> >>", gray_box),
         raw_page("<< >>", gray_box)},
    };
}

TEST_F(EngineRunnerTest, PagesTheEngineReadsApartFromTheJobGoAsBitmaps) {
    backend_->takes_pdf = true;
    for (const auto& row : read_apart_pages()) {
        SCOPED_TRACE(row.name);
        for (const bool twin : {false, true}) {
            backend_->log = {};
            const std::string path = (dir_ / "apart.pdf").string();
            ASSERT_TRUE(fixtures::write_bytes(path, twin ? row.twin : row.page));
            ASSERT_TRUE(run(path, {.printer_name = "p", .pages = {0, 0}, .document_name = "a"}));
            EXPECT_EQ(backend_->log.pdf.empty(), !twin) << (twin ? "the twin" : "the page");
            EXPECT_EQ(std::ranges::count(backend_->log.lines, std::string("end_page")), twin ? 0 : 2);
        }
    }
}

// Tells a job's thread, held at one of its points, when the fake printer
// has had a piece of the job's PDF (or that none came long past when it
// would have).
class PdfGoes {
public:
    explicit PdfGoes(print_test::Log& log) : log_(log) {
        log_.on_line = [this](const std::string& line) {
            if (!line.starts_with("pdf")) return;
            const std::scoped_lock lock(mutex_);
            sent_ = true;
            changed_.notify_all();
        };
    }
    ~PdfGoes() { log_.on_line = nullptr; }
    PdfGoes(const PdfGoes&) = delete;
    PdfGoes& operator=(const PdfGoes&) = delete;
    bool wait() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return sent_; });
    }
    void forget() {
        const std::scoped_lock lock(mutex_);
        sent_ = false;
    }

private:
    print_test::Log& log_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool sent_ = false;
};

// The job's PDF, once whole, goes out while the engine still compares its
// sheets; the printer's document ends only once the engine has vouched
// for every one. And where the engine then finds a page apart, what went
// goes with its document, and a new one carries the job.
TEST_F(EngineRunnerTest, TheJobsPdfGoesOutWhileTheEngineComparesIt) {
    backend_->takes_pdf = true;
    PdfGoes goes(backend_->log);
    // Held at the last page's comparison until a piece has gone.
    std::atomic<bool> sent_while_compared = false;
    std::atomic<std::uint64_t> last = 6;
    print::set_job_point_hook([&](print::JobPoint point, std::uint64_t pages) {
        if (point == print::JobPoint::Compared && pages == last) sent_while_compared = goes.wait();
    });
    auto result = run(write_quarters(6), {.printer_name = "p", .pages = {0, 1, 2, 3, 4, 5}, .document_name = "q"});
    ASSERT_TRUE(result);
    EXPECT_TRUE(sent_while_compared);
    EXPECT_EQ(std::ranges::count(backend_->log.lines, std::string("abort")), 0);
    EXPECT_EQ(backend_->log.lines.back(), "end");
    EXPECT_EQ(progress_, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6}));

    // Colour spaces read through a reference of another generation: the
    // engine reads the job apart from the page on screen.
    const std::string path = (dir_ / "apart.pdf").string();
    ASSERT_TRUE(fixtures::write_bytes(path, read_apart_pages().front().page));
    backend_->log.lines.clear();
    goes.forget();
    sent_while_compared = false;
    last = 1;
    result = run(path, {.printer_name = "p", .pages = {0, 0}, .document_name = "a"});
    print::set_job_point_hook(nullptr);
    ASSERT_TRUE(result);
    EXPECT_TRUE(sent_while_compared);
    const auto& lines = backend_->log.lines;
    const auto aborted = std::ranges::find(lines, std::string("abort"));
    ASSERT_NE(aborted, lines.end());
    EXPECT_TRUE(std::any_of(lines.begin(), aborted, [](const std::string& l) { return l.starts_with("pdf"); }));
    EXPECT_EQ(std::count(aborted, lines.end(), std::string("start p a")), 1);
    EXPECT_EQ(std::count(aborted, lines.end(), std::string("end_page")), 2);
    EXPECT_TRUE(backend_->log.pdf.empty());
    EXPECT_EQ(lines.back(), "end");
}

// Three 200 × 100 pages: a blue box, which goes as vectors; a CMYK box,
// which the judge refuses; and a grey box drawn in a default grey space
// that the page's colour spaces hold through a reference of another
// generation, which only the engine's reading of the job's PDF refuses.
std::string mixed_pages() {
    const auto page = [](int contents, const std::string& resources) {
        return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources " + resources + " /Contents " +
               std::to_string(contents) + " 0 R >>";
    };
    return fixtures::assemble_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /Count 3 >>",
        page(4, "<< >>"),
        fixtures::stream_object("", "0 0 1 rg 10 10 80 80 re f"),
        page(6, "<< >>"),
        fixtures::stream_object("", "0 1 1 0 k 10 10 80 80 re f"),
        page(8, "<< /ColorSpace 9 1 R >>"),
        fixtures::stream_object("", "/DeviceGray cs 0.5 sc 10 10 80 80 re f"),
        "<< /DefaultGray [/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] "
        "/C1 [0 0 1] /N 1 >>] >>",
    });
}

// What each sheet of a job's PDF draws: "form" (the page as vectors) or
// "image".
std::vector<std::string> sheet_kinds(const std::vector<std::uint8_t>& pdf) {
    QPDF file;
    file.processMemoryFile("job", reinterpret_cast<const char*>(pdf.data()), pdf.size());
    std::vector<std::string> kinds;
    for (QPDFObjectHandle sheet : file.getAllPages()) {
        std::string kind = "?";
        for (auto& [name, object] : sheet.getKey("/Resources").getKey("/XObject").getDictAsMap())
            kind = object.getDict().getKey("/Subtype").getName() == "/Image" ? "image" : "form";
        kinds.push_back(kind);
    }
    return kinds;
}

// The job's PDF goes out as the job's thread writes it: its first piece
// reaches the printer before the rest is written.
TEST_F(EngineRunnerTest, TheJobsPdfGoesOutAsItIsWritten) {
    backend_->takes_pdf = true;
    PdfGoes goes(backend_->log);
    // Held after its second piece until a piece has gone.
    std::optional<bool> sent_while_written;
    print::set_job_point_hook([&](print::JobPoint point, std::uint64_t pieces) {
        if (point == print::JobPoint::Written && pieces == 2) sent_while_written = goes.wait();
    });
    // An image of noise: several pieces' bytes however it is stored (its
    // samples fine enough to go as vectors).
    std::string samples(600 * 150 * 3, '\0');
    std::minstd_rand noise(7);
    for (char& c : samples) c = static_cast<char>(noise() >> 8);
    const std::string path = (dir_ / "image.pdf").string();
    ASSERT_TRUE(fixtures::write_bytes(
        path, raw_page("<< /XObject << /Im 5 0 R >> >>", "q 200 0 0 100 0 0 cm /Im Do Q",
                       {fixtures::stream_object(
                           "/Type /XObject /Subtype /Image /Width 600 /Height 150 /ColorSpace /DeviceRGB "
                           "/BitsPerComponent 8",
                           samples)})));
    const auto result = run(path, {.printer_name = "p", .pages = {0}, .document_name = "i"});
    print::set_job_point_hook(nullptr);
    ASSERT_TRUE(result);
    ASSERT_TRUE(sent_while_written.has_value()) << "the PDF was written in fewer than three pieces";
    EXPECT_TRUE(*sent_while_written);
    EXPECT_EQ(std::ranges::count(backend_->log.lines, std::string("abort")), 0);
    EXPECT_EQ(backend_->log.lines.back(), "end");
    EXPECT_EQ(sheet_kinds(backend_->log.pdf), (std::vector<std::string>{"form"}));
}

// A page the judge refuses and one the engine reads apart from the job go
// as their bitmaps on their sheets of the same PDF, each drawn once, and
// the other pages as vectors.
TEST_F(EngineRunnerTest, PagesThatCannotGoAsVectorsGoAsTheirImagesInTheJobsPdf) {
    backend_->takes_pdf = true;
    backend_->log.sheet_images = true;
    const std::string path = (dir_ / "mixed.pdf").string();
    ASSERT_TRUE(fixtures::write_bytes(path, mixed_pages()));
    ASSERT_TRUE(run(path, {.printer_name = "p", .pages = {1, 0, 2, 1}, .document_name = "m"}));
    EXPECT_EQ(sheet_kinds(backend_->log.pdf), (std::vector<std::string>{"image", "form", "image", "image"}));
    EXPECT_EQ(std::ranges::count(backend_->log.lines, std::string("image band 0+100")), 2);
    EXPECT_EQ(std::ranges::count(backend_->log.lines, std::string("end_page")), 0);
    EXPECT_EQ(progress_, (std::vector<std::uint64_t>{1, 2, 3, 4}));
}

// Where a page cannot be had as its image either, the whole job goes as
// bitmaps, as before any of it went out.
TEST_F(EngineRunnerTest, AJobWhosePageImageCannotBeHadGoesAsBitmaps) {
    struct Row {
        const char* name;
        bool images;
        std::string fail_at;
        std::size_t image_size;
    };
    const Row rows[] = {
        {"a printer without sheet images", false, "", 0},
        {"an image that fails", true, "image band 0+100", 0},
        {"an image beyond the job's budget", true, "", std::size_t{1} << 30},
    };
    backend_->takes_pdf = true;
    const std::string path = (dir_ / "mixed.pdf").string();
    ASSERT_TRUE(fixtures::write_bytes(path, mixed_pages()));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        backend_->log = {};
        backend_->log.sheet_images = row.images;
        backend_->log.image_size = row.image_size;
        backend_->log.fail_at = row.fail_at;
        ASSERT_TRUE(run(path, {.printer_name = "p", .pages = {0, 1, 2}, .document_name = "m"}));
        EXPECT_TRUE(backend_->log.pdf.empty());
        EXPECT_EQ(std::ranges::count(backend_->log.lines, std::string("end_page")), 3);
    }
}

// A file that no page of goes as vectors (it has a layer) goes as bitmaps
// at once, no page drawn as an image first.
TEST_F(EngineRunnerTest, AFileNoPageOfWhichGoesAsVectorsGoesAsBitmapsAtOnce) {
    backend_->takes_pdf = true;
    backend_->log.sheet_images = true;
    const std::string path = (dir_ / "layered.pdf").string();
    ASSERT_TRUE(fixtures::write_bytes(
        path, fixtures::one_layer("<< /Type /OCG /Name (Answers) >>", "/OFF [3 0 R]", "q 1 0 0 rg 60 60 180 120 re f Q",
                                  3, 2)));
    ASSERT_TRUE(run(path, {.printer_name = "p", .pages = {0, 1, 2}, .document_name = "l"}));
    EXPECT_TRUE(backend_->log.pdf.empty());
    EXPECT_EQ(std::ranges::count_if(backend_->log.lines, [](const std::string& l) { return l.starts_with("image"); }),
              0);
    EXPECT_EQ(std::ranges::count(backend_->log.lines, std::string("end_page")), 3);
}

// The cancel flag is read before each band of a page drawn as its image:
// the job ends there, with nothing sent.
TEST_F(EngineRunnerTest, ACancelWhileAPageIsDrawnAsItsImageEndsTheJobBeforeTheNextBand) {
    backend_->takes_pdf = true;
    backend_->log.sheet_images = true;
    // At 600 dpi the page's image takes several bands.
    backend_->job_metrics = {.physical_width = 5000, .physical_height = 2500, .printable_width = 5000,
                             .printable_height = 2500, .dpi_x = 600, .dpi_y = 600};
    const std::string path = (dir_ / "mixed.pdf").string();
    ASSERT_TRUE(fixtures::write_bytes(path, mixed_pages()));
    auto doc = engine::EngineDocument::open_file(path, std::nullopt);
    ASSERT_TRUE(doc);
    const engine::PrintContext context{.stamp = *engine::file_stamp(path), .path = path};
    print::EnginePageSource source(**doc, context);
    const print::JobSpec spec{.printer = "p", .pages = {1, 0}, .document_name = "c", .file_unchanged = true};
    std::atomic<bool> cancel{false};
    backend_->log.on_line = [&](const std::string& line) {
        if (line.starts_with("image band")) cancel = true;
    };
    ASSERT_TRUE(print::run_job(*backend_, source, spec, cancel, {}));
    backend_->log.on_line = nullptr;
    const auto bands = std::ranges::count_if(backend_->log.lines, [](const std::string& l) {
        return l.starts_with("image band");
    });
    EXPECT_EQ(bands, 1);
    EXPECT_TRUE(backend_->log.pdf.empty());
    EXPECT_EQ(backend_->log.lines.back(), "abort");
}

// The engine's reading of the job, at its own level: the page on screen
// against the PDF that the job makes of the page as the library reads it
// (its twin), whatever the judge comes to refuse of the page itself.
TEST_F(EngineRunnerTest, TheEngineDrawsEachSheetAgainstThePageOnScreen) {
    namespace p = engine::pdfium;
    // The page as it is, and turned a quarter and shrunk.
    const print::SheetPage plain{
        .index = 0, .sheet_width = 300, .sheet_height = 200, .x = 50, .y = 50, .width = 200, .height = 100};
    const print::SheetPage turned{.index = 0, .sheet_width = 300, .sheet_height = 200, .x = 110, .y = 10,
                                  .width = 90, .height = 180, .rotation = 1};
    for (const auto& row : read_apart_pages()) {
        for (const auto& sheet : {plain, turned}) {
            SCOPED_TRACE(row.name);
            SCOPED_TRACE(sheet.rotation ? "turned" : "plain");
            const std::vector<print::SheetPage> sheets = {sheet, sheet};
            const std::string twin_path = (dir_ / "twin.pdf").string();
            ASSERT_TRUE(fixtures::write_bytes(twin_path, row.twin));
            const std::atomic<bool> stop{false};
            auto job = print::JobPdf::open(twin_path, std::nullopt, stop);
            ASSERT_TRUE(job);
            ASSERT_TRUE(job->judge(0, stop)) << job->refusal();
            for (const auto& each : sheets) ASSERT_TRUE(job->add_sheet(each));
            std::vector<print::HeldPiece> held;
            ASSERT_EQ(job->write([&](std::span<const std::uint8_t> bytes,
                                     std::uint64_t) { return held.push_back({{bytes.begin(), bytes.end()}}), true; },
                                 stop),
                      print::JobPdf::Written::Done);
            for (const bool twin : {false, true}) {
                const std::string shown_path = (dir_ / "shown.pdf").string();
                ASSERT_TRUE(fixtures::write_bytes(shown_path, twin ? row.twin : row.page));
                auto shown = engine::EngineDocument::open_file(shown_path, std::nullopt);
                ASSERT_TRUE(shown);
                // The page on screen drawn as the sheet is compared, or ahead,
                // while the PDF would be built, where its sheet will place it.
                for (const bool ahead : {false, true}) {
                    SCOPED_TRACE(ahead ? "drawn ahead" : "drawn as compared");
                    print::EngineVouch vouch(**shown, sheets);
                    if (ahead)
                        while (vouch.draw_ahead()) {
                        }
                    EXPECT_EQ(vouch.drawn_ahead(), ahead ? 1u : 0u);
                    vouch.read(held);
                    auto step = vouch.step();
                    while (step == print::EngineVouch::Step::More) step = vouch.step();
                    EXPECT_EQ(step, twin ? print::EngineVouch::Step::Equal : print::EngineVouch::Step::Differs)
                        << (twin ? "the twin: " : "the page: ") << vouch.refusal();
                    // The sheet places the page where the drawing ahead did.
                    EXPECT_EQ(vouch.ahead_taken(), ahead ? 1u : 0u);
                }
            }
        }
    }
}

// A colour a level off in a channel passes (a steep gradient on the sheet
// lands a rounding apart); two levels off does not.
TEST_F(EngineRunnerTest, TheSheetMayStandALevelApartFromThePageAndNoMore) {
    const auto grey_page = [](int level) {
        char content[64];
        std::snprintf(content, sizeof content, "%.6f g 10 10 80 80 re f", level / 255.0);
        return raw_page("<< >>", content);
    };
    const print::SheetPage sheet{
        .index = 0, .sheet_width = 300, .sheet_height = 200, .x = 50, .y = 50, .width = 200, .height = 100};
    const std::string job_path = (dir_ / "job-source.pdf").string();
    ASSERT_TRUE(fixtures::write_bytes(job_path, grey_page(100)));
    const std::atomic<bool> stop{false};
    auto job = print::JobPdf::open(job_path, std::nullopt, stop);
    ASSERT_TRUE(job);
    ASSERT_TRUE(job->judge(0, stop)) << job->refusal();
    ASSERT_TRUE(job->add_sheet(sheet));
    std::vector<print::HeldPiece> held;
    ASSERT_EQ(job->write([&](std::span<const std::uint8_t> bytes,
                             std::uint64_t) { return held.push_back({{bytes.begin(), bytes.end()}}), true; },
                         stop),
              print::JobPdf::Written::Done);
    for (const auto& [level, same] : {std::pair{100, true}, {101, true}, {99, true}, {102, false}, {98, false}}) {
        SCOPED_TRACE(level);
        const std::string shown_path = (dir_ / "shown.pdf").string();
        ASSERT_TRUE(fixtures::write_bytes(shown_path, grey_page(level)));
        auto shown = engine::EngineDocument::open_file(shown_path, std::nullopt);
        ASSERT_TRUE(shown);
        print::EngineVouch vouch(**shown, {sheet});
        vouch.read(held);
        auto step = vouch.step();
        while (step == print::EngineVouch::Step::More) step = vouch.step();
        EXPECT_EQ(step, same ? print::EngineVouch::Step::Equal : print::EngineVouch::Step::Differs) << vouch.refusal();
    }
}

// What reached the printer as one image of the paper at the fake printer's
// 72 dpi, where the page's pixels are drawn one to one: direct mode's sheet
// drawn by the engine, or the bands of bitmap mode put where they go.
std::vector<std::uint8_t> paper_of(const print_test::Log& log, int width, int height) {
    std::vector<std::uint8_t> image;
    if (!log.pdf.empty()) {
        auto sent = engine::EngineDocument::open_memory(log.pdf);
        if (!sent) return {};
        auto drawn = engine::render_fitted(**sent, 0, width, height, 0, false);
        if (!drawn) return {};
        image.assign((*drawn)->pixels.get(), (*drawn)->pixels.get() + std::size_t(width) * height * 4);
        return image;
    }
    image.assign(std::size_t(width) * height * 4, 0xFF);
    if (log.bands.empty() || log.bands.size() != log.band_places.size()) return {};
    for (std::size_t i = 0; i < log.bands.size(); ++i) {
        const auto& at = log.band_places[i];
        for (int r = 0; r < at.rows; ++r)
            for (int c = 0; c < at.width; ++c) {
                const int x = at.x + c;
                const int y = at.y + at.first_row + r;
                if (x < 0 || y < 0 || x >= width || y >= height) return {};
                std::copy_n(log.bands[i].data() + std::size_t(r) * at.stride + std::size_t(c) * 4, 4,
                            image.data() + (std::size_t(y) * width + x) * 4);
            }
    }
    return image;
}

// Pixels whose colour differs clearly, on both images halved to a coarse
// grid (2 × 2 pixels averaged), so that the edges of the same mark drawn
// twice do not count.
int marks_apart(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int width, int height) {
    int apart = 0;
    for (int y = 0; y + 1 < height; y += 2)
        for (int x = 0; x + 1 < width; x += 2)
            for (int c = 0; c < 3; ++c) {
                int sa = 0, sb = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) {
                        const std::size_t at = (std::size_t(y + dy) * width + x + dx) * 4 + c;
                        sa += a[at];
                        sb += b[at];
                    }
                if (std::abs(sa - sb) > 4 * 64) {
                    ++apart;
                    break;
                }
            }
    return apart;
}

// Pixels with ink (not near white) in a rectangle in points, y upwards.
int ink_in(const std::vector<std::uint8_t>& image, int width, int height, int left, int bottom, int right, int top) {
    int n = 0;
    for (int y = height - top; y < height - bottom; ++y)
        for (int x = left; x < right; ++x) {
            const std::uint8_t* p = image.data() + (std::size_t(y) * width + x) * 4;
            n += std::min({p[0], p[1], p[2]}) < 200;
        }
    return n;
}

class SameMarksTest : public EngineRunnerTest {
protected:
    void SetUp() override {
        EngineRunnerTest::SetUp();
        backend_->job_metrics = {.physical_width = 300, .physical_height = 200, .printable_width = 300,
                                 .printable_height = 200, .dpi_x = 72, .dpi_y = 72};
    }
    // The paper of the file's page 0 in direct mode (where the printer takes
    // PDF) and in bitmap mode.
    std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> both(const std::string& bytes) {
        const std::string path = (dir_ / "page.pdf").string();
        EXPECT_TRUE(fixtures::write_bytes(path, bytes));
        backend_->log = {};
        backend_->log.keep_bands = true;
        backend_->takes_pdf = true;
        EXPECT_TRUE(run(path, {.printer_name = "p", .pages = {0}, .document_name = "d"}));
        direct_sent_pdf_ = !backend_->log.pdf.empty();
        auto direct = paper_of(backend_->log, 300, 200);
        backend_->log = {};
        backend_->log.keep_bands = true;
        backend_->takes_pdf = false;
        EXPECT_TRUE(run(path, {.printer_name = "p", .pages = {0}, .document_name = "d"}));
        auto bitmap = paper_of(backend_->log, 300, 200);
        EXPECT_FALSE(direct.empty());
        EXPECT_FALSE(bitmap.empty());
        return {std::move(direct), std::move(bitmap)};
    }
    bool direct_sent_pdf_ = false;
};

// Content in a layer that is off, or off for printing, leaves no ink in
// direct mode either.
TEST_F(SameMarksTest, HiddenLayersStayHiddenInDirectMode) {
    const auto [direct, bitmap] = both(fixtures::hidden_layers());
    ASSERT_FALSE(direct.empty());
    ASSERT_FALSE(bitmap.empty());
    for (const auto* image : {&bitmap, &direct}) {
        SCOPED_TRACE(image == &direct ? "direct" : "bitmap");
        EXPECT_GT(ink_in(*image, 300, 200, 10, 10, 50, 50), 1000);    // shown
        EXPECT_GT(ink_in(*image, 300, 200, 250, 10, 290, 50), 1000);  // a layer that is on
        EXPECT_EQ(ink_in(*image, 300, 200, 60, 110, 140, 190), 0);    // off
        EXPECT_EQ(ink_in(*image, 300, 200, 8, 85, 200, 104), 0);      // its text
        EXPECT_EQ(ink_in(*image, 300, 200, 160, 110, 240, 190), 0);   // not printed
    }
    EXPECT_LE(marks_apart(direct, bitmap, 300, 200), 0);
    EXPECT_FALSE(direct_sent_pdf_);

    // Layers that hide nothing go as bitmaps too: the job's PDF could not
    // tell other renderers so.
    std::string shown = fixtures::hidden_layers();
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"/OFF [4 0 R]", "/ON  [4 0 R]"},
                                   {"/PrintState /OFF", "/PrintState /ON "}}) {
        const auto at = shown.find(from);
        ASSERT_NE(at, std::string::npos);
        shown.replace(at, from.size(), to);
    }
    const auto [all_direct, all_bitmap] = both(shown);
    ASSERT_FALSE(all_direct.empty());
    EXPECT_FALSE(direct_sent_pdf_);
    EXPECT_GT(ink_in(all_direct, 300, 200, 60, 110, 140, 190), 1000);
    EXPECT_GT(ink_in(all_direct, 300, 200, 160, 110, 240, 190), 1000);
    EXPECT_LE(marks_apart(all_direct, all_bitmap, 300, 200), 0);
}

// Printable annotations without a stored look print in direct mode as in
// bitmap mode: as bitmaps.
TEST_F(SameMarksTest, AnnotationsWithoutAppearancesPrintAsInBitmapMode) {
    const auto [direct, bitmap] = both(fixtures::annotations_without_appearances());
    ASSERT_FALSE(direct.empty());
    ASSERT_FALSE(bitmap.empty());
    EXPECT_FALSE(direct_sent_pdf_);
    const struct {
        const char* name;
        int left, bottom, right, top;
    } marks[] = {{"square", 20, 120, 90, 180}, {"highlight", 18, 36, 130, 54}, {"free text", 110, 120, 290, 180},
                 {"note", 200, 30, 220, 50},   {"ink", 140, 20, 190, 90}};
    for (const auto& m : marks) {
        SCOPED_TRACE(m.name);
        EXPECT_GT(ink_in(bitmap, 300, 200, m.left, m.bottom, m.right, m.top), 20);
        EXPECT_GT(ink_in(direct, 300, 200, m.left, m.bottom, m.right, m.top), 20);
    }
    EXPECT_LE(marks_apart(direct, bitmap, 300, 200), 8);
}

// Fields without the print flag and without a stored look, which bitmap
// mode prints, print the same in direct mode: as bitmaps.
TEST_F(SameMarksTest, FieldsWithoutPrintFlagOrAppearancePrintAsInBitmapMode) {
    const auto [direct, bitmap] = both(fixtures::fields_without_appearances(0));
    ASSERT_FALSE(direct.empty());
    ASSERT_FALSE(bitmap.empty());
    EXPECT_FALSE(direct_sent_pdf_);
    for (const auto& [bottom, top] : {std::pair{150, 180}, {100, 130}, {20, 80}}) {
        SCOPED_TRACE(bottom);
        EXPECT_GT(ink_in(bitmap, 300, 200, 12, bottom, 138, top), 20);
        EXPECT_GT(ink_in(direct, 300, 200, 12, bottom, 138, top), 20);
    }
    EXPECT_LE(marks_apart(direct, bitmap, 300, 200), 8);
}

// Marks at the four corners of the box [30 20 280 190], a word at its
// middle, and green outside it, which no paper shows.
const std::string kCornerMarks =
    "0 1 0 rg 0 0 25 15 re f 1 0 0 rg 30 20 40 30 re f 0 0 1 rg 240 160 40 30 re f 0 g 240 20 40 30 re f"
    " 30 160 40 30 re f BT /F1 8 Tf 120 100 Td (Here) Tj ET";

// Tiles of 20 points with a square in their lower left corner, and a fill
// with them.
const std::string kPattern =
    fixtures::stream_object("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep 20 /YStep 20"
                            " /Resources << >>",
                            "1 0 0 rg 0 0 8 8 re f");
const std::string kPatternFill = "/Pattern cs /P1 scn 60 60 180 80 re f ";

// 300 × 200 pages, each with `extra` in its dictionary, drawing the content
// of `contents` (an object number each); the objects from 4 on follow, the
// first of them the pattern P1 when `pattern`.
std::string pages_of(const std::vector<std::pair<std::string, int>>& pages, const std::vector<std::string>& objects,
                     bool pattern = false) {
    std::string kids;
    for (std::size_t i = 0; i < pages.size(); ++i) kids += std::to_string(4 + objects.size() + i) + " 0 R ";
    std::vector<std::string> all = {"<< /Type /Catalog /Pages 2 0 R >>",
                                    "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>",
                                    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    all.insert(all.end(), objects.begin(), objects.end());
    for (const auto& [extra, contents] : pages)
        all.push_back("<< /Type /Page /Parent 2 0 R " +
                      std::string(extra.find("/MediaBox") == std::string::npos ? "/MediaBox [0 0 300 200] " : "") +
                      "/Resources << /Font << /F1 3 0 R >> " +
                      std::string(pattern ? "/Pattern << /P1 4 0 R >> " : "") + ">> /Contents " +
                      std::to_string(contents) + " 0 R " + extra + " >>");
    return fixtures::assemble_pdf(all);
}

// However a page is boxed and turned, and whatever its content does, its
// sheet puts on paper what its bitmaps put there: the corners where the
// view shows them, and nothing of what lies outside the crop. Content that
// restores more than it saves, which renderers draw apart, goes as bitmaps.
TEST_F(SameMarksTest, EachSheetPutsItsPageWhereTheBitmapsDo) {
    const struct {
        const char* name;
        std::string extra;
        std::string content;
        bool direct = true;
    } rows[] = {
        {"cropped", "/CropBox [30 20 280 190]", kCornerMarks},
        {"cropped and turned", "/CropBox [30 20 280 190] /Rotate 90", kCornerMarks},
        {"upside down", "/CropBox [30 20 280 190] /Rotate 180", kCornerMarks},
        {"turned back", "/CropBox [30 20 280 190] /Rotate 270", kCornerMarks},
        {"beside its media box", "/MediaBox [100 50 400 250] /CropBox [0 0 500 500]",
         "1 0 0 rg 100 50 40 30 re f 0 0 1 rg 360 220 40 30 re f"},
        // Patterns are outside what direct mode sends.
        {"painted with a pattern", "", kPatternFill + kCornerMarks, false},
        {"restoring once more than it saves", "/CropBox [30 20 280 190] /Rotate 90", "q Q Q " + kCornerMarks,
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const bool pattern = row.content.starts_with(kPatternFill);
        const auto [direct, bitmap] = both(pages_of({{row.extra, 5}}, {kPattern, fixtures::stream_object("", row.content)}, pattern));
        ASSERT_FALSE(direct.empty());
        ASSERT_FALSE(bitmap.empty());
        EXPECT_EQ(direct_sent_pdf_, row.direct);
        EXPECT_GT(ink_in(bitmap, 300, 200, 0, 0, 300, 200), 2000);
        EXPECT_LE(marks_apart(direct, bitmap, 300, 200), 8);
    }
}

// A page printed twice, and pages that share their content, each get a
// sheet of their own that shows the page once, where its bitmaps put it.
TEST_F(SameMarksTest, PagesSharingTheirContentEachGetTheirSheet) {
    const std::string path = (dir_ / "sharing.pdf").string();
    const struct {
        const char* name;
        std::vector<std::uint64_t> pages;
    } jobs[] = {{"a page printed twice", {0, 0}}, {"two pages of one content", {0, 1}}};
    // The pages' content is one array of streams.
    ASSERT_TRUE(fixtures::write_bytes(
        path, pages_of({{"/CropBox [30 20 280 190]", 6}, {"/CropBox [30 20 280 190] /Rotate 90", 6}},
                       {"<< >>", fixtures::stream_object("", kCornerMarks), "[5 0 R]"})));
    for (const auto& job : jobs) {
        SCOPED_TRACE(job.name);
        backend_->log = {};
        backend_->takes_pdf = true;
        ASSERT_TRUE(run(path, {.printer_name = "p", .pages = job.pages, .document_name = "d"}));
        auto sent = engine::EngineDocument::open_memory(backend_->log.pdf);
        ASSERT_TRUE(sent);
        ASSERT_EQ(engine::pdfium::FPDF_GetPageCount((*sent)->handle()), 2);
        for (std::size_t k = 0; k < 2; ++k) {
            SCOPED_TRACE(k);
            auto drawn = engine::render_fitted(**sent, k, 300, 200, 0, false);
            ASSERT_TRUE(drawn);
            const std::vector<std::uint8_t> direct((*drawn)->pixels.get(),
                                                   (*drawn)->pixels.get() + std::size_t(300) * 200 * 4);
            backend_->log = {};
            backend_->log.keep_bands = true;
            backend_->takes_pdf = false;
            ASSERT_TRUE(run(path, {.printer_name = "p", .pages = {job.pages[k]}, .document_name = "d"}));
            const auto bitmap = paper_of(backend_->log, 300, 200);
            ASSERT_FALSE(bitmap.empty());
            EXPECT_GT(ink_in(bitmap, 300, 200, 0, 0, 300, 200), 2000);
            EXPECT_LE(marks_apart(direct, bitmap, 300, 200), 8);
        }
    }
}

// A layer on a page late in the job sends the job as bitmaps before any
// sheet counts, so the count moves with each page the bitmaps send.
TEST_F(EngineRunnerTest, ALayerLateInTheJobSendsBitmapsCountedPageByPage) {
    backend_->takes_pdf = true;
    const std::string path = (dir_ / "late.pdf").string();
    ASSERT_TRUE(fixtures::write_bytes(
        path, fixtures::one_layer("<< /Type /OCG /Name (Answers) >>", "/OFF [3 0 R]", "q 1 0 0 rg 60 60 180 120 re f Q",
                                  10, 8)));
    auto doc = engine::EngineDocument::open_file(path, std::nullopt);
    ASSERT_TRUE(doc);
    const engine::PrintContext context{.stamp = *engine::file_stamp(path), .path = path};
    print::EnginePageSource source(**doc, context);
    print::JobSpec spec{.printer = "p", .document_name = "l", .file_unchanged = true};
    for (std::uint64_t i = 0; i < 10; ++i) spec.pages.push_back(i);
    std::atomic<bool> cancel{false};
    // Each count with the pages sent by then.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> counts, expected;
    ASSERT_TRUE(print::run_job(*backend_, source, spec, cancel, [&](std::uint64_t done, std::uint64_t) {
        counts.emplace_back(done, std::ranges::count(backend_->log.lines, std::string("end_page")));
    }));
    EXPECT_TRUE(backend_->log.pdf.empty());
    for (std::uint64_t k = 1; k <= 10; ++k) expected.emplace_back(k, k);
    EXPECT_EQ(counts, expected);
}

// The sheets of a job share the fonts of their pages (a real program,
// padded): the job is not the font once per sheet.
TEST_F(EngineRunnerTest, DirectModeSheetsShareTheirPagesFonts) {
    backend_->takes_pdf = true;
    const std::string path = (dir_ / "shared.pdf").string();
    const std::string file = fixtures::pages_sharing_a_font(8, 200'000);
    ASSERT_TRUE(fixtures::write_bytes(path, file));
    ASSERT_TRUE(run(path, {.printer_name = "p", .pages = {0, 1, 2, 3, 4, 5, 6, 7}, .document_name = "s"}));
    EXPECT_NE(text_of(backend_->log.pdf).find("Page 8"), std::string::npos);
    EXPECT_LT(backend_->log.pdf.size(), 2 * file.size());
    EXPECT_EQ(progress_.back(), 8u);
}

// A large file's sheets count as their bytes go, the last with the whole
// file, and a cancel while it is sent stops it there.
TEST_F(EngineRunnerTest, DirectModeCountsALargeFileAsItGoesAndStopsWhereCancelled) {
    backend_->takes_pdf = true;
    const std::string path = (dir_ / "large.pdf").string();
    ASSERT_TRUE(fixtures::write_bytes(path, fixtures::pages_with_large_images(12, 1 << 20)));
    auto doc = engine::EngineDocument::open_file(path, std::nullopt);
    ASSERT_TRUE(doc);
    const engine::PrintContext context{.stamp = *engine::file_stamp(path), .path = path};
    print::EnginePageSource source(**doc, context);
    print::JobSpec spec{.printer = "p", .document_name = "l", .file_unchanged = true};
    for (std::uint64_t i = 0; i < 12; ++i) spec.pages.push_back(i);

    std::atomic<bool> cancel{false};
    std::vector<std::uint64_t> counts;
    std::vector<std::size_t> sent_at;
    ASSERT_TRUE(print::run_job(*backend_, source, spec, cancel, [&](std::uint64_t done, std::uint64_t total) {
        EXPECT_EQ(total, 12u);
        counts.push_back(done);
        sent_at.push_back(backend_->log.pdf.size());
    }));
    EXPECT_EQ(counts, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    ASSERT_EQ(sent_at.size(), 12u);
    // Each sheet's image is a MiB.
    for (std::size_t k = 1; k < 12; ++k) EXPECT_GE(sent_at[k - 1], k << 20) << k;
    EXPECT_LT(sent_at[10], backend_->log.pdf.size());
    EXPECT_EQ(sent_at[11], backend_->log.pdf.size());
    EXPECT_EQ(backend_->log.lines.back(), "end");
    const std::size_t whole = backend_->log.pdf.size();

    // How far the PDF has gone when the first sheet counts depends on how
    // far the judge ran ahead; after the cancel, not a byte more goes.
    backend_->log = {};
    counts.clear();
    std::size_t sent_when_cancelled = 0;
    ASSERT_TRUE(print::run_job(*backend_, source, spec, cancel, [&](std::uint64_t done, std::uint64_t) {
        counts.push_back(done);
        sent_when_cancelled = backend_->log.pdf.size();
        cancel = true;
    }));
    EXPECT_EQ(counts, (std::vector<std::uint64_t>{1}));
    EXPECT_LT(sent_when_cancelled, whole);
    EXPECT_EQ(backend_->log.pdf.size(), sent_when_cancelled);
    EXPECT_EQ(backend_->log.lines.back(), "abort");
}

// A cancel while the engine compares the sheets ends the job at once: no
// further page is compared, and the printer's document is dropped.
TEST_F(EngineRunnerTest, ACancelWhileTheEngineComparesTheSheetsEndsTheJob) {
    backend_->takes_pdf = true;
    const std::string path = write_quarters(6);
    auto doc = engine::EngineDocument::open_file(path, std::nullopt);
    ASSERT_TRUE(doc);
    const engine::PrintContext context{.stamp = *engine::file_stamp(path), .path = path};
    print::EnginePageSource source(**doc, context);
    print::JobSpec spec{.printer = "p", .pages = {0, 1, 2, 3, 4, 5}, .document_name = "c", .file_unchanged = true};
    std::atomic<bool> cancel{false};
    std::vector<std::uint64_t> compared;
    print::set_job_point_hook([&](print::JobPoint point, std::uint64_t pages) {
        if (point != print::JobPoint::Compared) return;
        compared.push_back(pages);
        if (pages == 2) cancel = true;
    });
    std::vector<std::uint64_t> counts;
    const auto result = print::run_job(*backend_, source, spec, cancel,
                                       [&](std::uint64_t done, std::uint64_t) { counts.push_back(done); });
    print::set_job_point_hook(nullptr);
    ASSERT_TRUE(result);
    EXPECT_EQ(compared, (std::vector<std::uint64_t>{1, 2}));
    // Whatever of the PDF went ahead meanwhile goes with the document,
    // which never ends; the last sheet never counts.
    EXPECT_TRUE(counts.empty() || counts.back() < 6u);
    EXPECT_EQ(std::ranges::count(backend_->log.lines, std::string("end")), 0);
    EXPECT_EQ(std::ranges::count(backend_->log.lines, std::string("start_page")), 0);
    EXPECT_EQ(backend_->log.lines.back(), "abort");
}

// The sheets compared by comparer processes beside the render thread.
// Each program stands in for the comparer; the broken ones leave their
// pages to the render thread.
struct Comparer {
    const char* name;
    const char* script;  // none: the real program
    bool answers;        // its verdicts count
};
const Comparer kComparers[] = {
    {"the comparer", nullptr, true},
    {"one that fails at once", "exit 1", false},
    {"one that crashes after its job", "head -c 8 <&3 >/dev/null; kill -SEGV $$", false},
    {"one that answers a page not asked", "printf '\\002\\000\\000\\000=\\000\\000' >&3; cat <&3 >/dev/null", false},
    {"one that answers in no known word", "printf '\\001\\000\\000\\000?\\000\\000' >&3; cat <&3 >/dev/null", false},
};

class ComparersTest : public EngineRunnerTest {
protected:
    void TearDown() override {
        print::set_comparer_settings({});
        EngineRunnerTest::TearDown();
    }
    // Runs `comparer` in `workers` processes.
    void use(const Comparer& comparer, std::size_t workers, bool render_thread_helps = true) {
        print::ComparerSettings settings{.workers = workers, .render_thread_helps = render_thread_helps};
        if (comparer.script) {
            const std::string program = (dir_ / "comparer.sh").string();
            std::ofstream(program) << "#!/bin/sh\n" << comparer.script << "\n";
            fs::permissions(program, fs::perms::owner_all);
            settings.program = program;
        }
        print::set_comparer_settings(settings);
    }
};

// The process ids whose parent is this process, reaped or not.
std::vector<int> children_of_this_process() {
    std::vector<int> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid: the name may hold spaces and parentheses.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        int parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid()) children.push_back(std::stoi(name));
    }
    return children;
}

// The mixed pages' blue box and the grey box in a default grey space held
// through a reference of another generation, as the engine reads the job
// the structure library makes of them: alike and apart, with the same
// words from the comparer as from the render thread.
TEST_F(ComparersTest, ComparersAnswerAsTheRenderThreadOrLeaveItTheirPages) {
    const std::string path = (dir_ / "mixed.pdf").string();
    ASSERT_TRUE(fixtures::write_bytes(path, mixed_pages()));
    const print::SheetPage blue{.index = 0, .sheet_width = 300, .sheet_height = 200, .x = 50, .y = 50, .width = 200,
                                .height = 100};
    print::SheetPage text = blue;
    text.index = 2;
    text.rotation = 1;
    const std::vector<print::SheetPage> sheets = {blue, text, blue};
    const std::atomic<bool> stop{false};
    auto job = print::JobPdf::open(path, std::nullopt, stop);
    ASSERT_TRUE(job);
    ASSERT_TRUE(job->judge(0, stop) && job->judge(2, stop)) << job->refusal();
    for (const auto& sheet : sheets) ASSERT_TRUE(job->add_sheet(sheet));
    std::vector<print::HeldPiece> held;
    ASSERT_EQ(job->write([&](std::span<const std::uint8_t> bytes,
                             std::uint64_t) { return held.push_back({{bytes.begin(), bytes.end()}}), true; },
                         stop),
              print::JobPdf::Written::Done);
    auto shown = engine::EngineDocument::open_file(path, std::nullopt);
    ASSERT_TRUE(shown);
    const print::ComparerSource source{.path = path, .stamp = *engine::file_stamp(path), .page_count = 3};
    // Each distinct page's verdict and refusal, in order.
    const auto verdicts = [&](print::EngineVouch& vouch) {
        std::vector<std::string> out;
        vouch.read(held);
        for (auto step = vouch.step(); step != print::EngineVouch::Step::Equal;) {
            const std::size_t before = vouch.compared();
            step = vouch.step();
            if (vouch.compared() > before)
                out.push_back(step == print::EngineVouch::Step::Differs ? vouch.refusal() : "same");
            if (step == print::EngineVouch::Step::Differs && vouch.compared() == vouch.distinct_pages()) break;
        }
        return out;
    };
    print::EngineVouch here(**shown, sheets);
    const auto expected = verdicts(here);
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(expected[0], "same");
    EXPECT_NE(expected[1], "same");
    for (const auto& comparer : kComparers) {
        SCOPED_TRACE(comparer.name);
        // One worker takes both pages, the render thread none.
        use(comparer, 1, false);
        print::EngineVouch split(**shown, sheets);
        split.split_with(source);
        EXPECT_EQ(verdicts(split), expected);
        EXPECT_EQ(split.compared_apart(), comparer.answers ? 2u : 0u);
    }
    EXPECT_TRUE(children_of_this_process().empty());
}

// A comparer that takes its pages and never answers holds no verdict up:
// the render thread, with nothing else to compare, compares the page the
// job waits on itself, long before the comparer would be given up on.
TEST_F(ComparersTest, ASilentComparerHoldsNoVerdictUp) {
    const std::string path = write_quarters(12);
    auto shown = engine::EngineDocument::open_file(path, std::nullopt);
    ASSERT_TRUE(shown);
    std::vector<print::SheetPage> sheets;
    for (std::uint64_t i = 0; i < 12; ++i)
        sheets.push_back({.index = i, .sheet_width = 300, .sheet_height = 300, .x = 0, .y = 75, .width = 300,
                          .height = 150});
    const std::atomic<bool> stop{false};
    auto job = print::JobPdf::open(path, std::nullopt, stop);
    ASSERT_TRUE(job);
    for (const auto& sheet : sheets) ASSERT_TRUE(job->judge(sheet.index, stop) && job->add_sheet(sheet));
    std::vector<print::HeldPiece> held;
    ASSERT_EQ(job->write([&](std::span<const std::uint8_t> bytes,
                             std::uint64_t) { return held.push_back({{bytes.begin(), bytes.end()}}), true; },
                         stop),
              print::JobPdf::Written::Done);
    const Comparer silent{"one that never answers", "cat <&3 >/dev/null", false};
    use(silent, 3);
    print::EngineVouch vouch(**shown, sheets);
    vouch.split_with({.path = path, .stamp = *engine::file_stamp(path), .page_count = 12});
    vouch.read(held);
    // Each step compares a page here or waits a moment for a comparer:
    // no more steps than pages, and a few more for the waits.
    int steps = 0;
    auto step = print::EngineVouch::Step::More;
    while (step == print::EngineVouch::Step::More && steps < 100) {
        step = vouch.step();
        ++steps;
    }
    EXPECT_EQ(step, print::EngineVouch::Step::Equal) << vouch.refusal();
    EXPECT_EQ(vouch.compared(), 12u);
    EXPECT_EQ(vouch.compared_apart(), 0u);
    EXPECT_LT(steps, 40);
    EXPECT_TRUE(children_of_this_process().empty());
}

// Through the runner: the page the engine reads apart goes as its image
// whoever compared it.
TEST_F(ComparersTest, APageReadApartGoesAsItsImageWhateverBecameOfItsComparer) {
    backend_->takes_pdf = true;
    backend_->log.sheet_images = true;
    const std::string path = (dir_ / "mixed.pdf").string();
    ASSERT_TRUE(fixtures::write_bytes(path, mixed_pages()));
    for (const auto& comparer : {kComparers[0], kComparers[2]}) {
        SCOPED_TRACE(comparer.name);
        backend_->log = {};
        backend_->log.sheet_images = true;
        use(comparer, 2);
        ASSERT_TRUE(run(path, {.printer_name = "p", .pages = {0, 2, 1, 0}, .document_name = "m"}));
        EXPECT_EQ(sheet_kinds(backend_->log.pdf), (std::vector<std::string>{"form", "image", "image", "form"}));
        EXPECT_EQ(std::ranges::count(backend_->log.lines, std::string("end_page")), 0);
    }
    EXPECT_TRUE(children_of_this_process().empty());
}

// A cancel while comparers run ends the job at the next page and leaves
// no child behind, reaped.
TEST_F(ComparersTest, ACancelWhileComparersRunEndsTheJobAndLeavesNoChild) {
    backend_->takes_pdf = true;
    const std::string path = write_quarters(24);
    auto doc = engine::EngineDocument::open_file(path, std::nullopt);
    ASSERT_TRUE(doc);
    const engine::PrintContext context{.stamp = *engine::file_stamp(path), .path = path};
    print::EnginePageSource source(**doc, context);
    print::JobSpec spec{.printer = "p", .document_name = "c", .file_unchanged = true};
    for (std::uint64_t i = 0; i < 24; ++i) spec.pages.push_back(i);
    use(kComparers[0], 3);
    std::atomic<bool> cancel{false};
    std::vector<std::uint64_t> compared;
    std::size_t running = 0;
    print::set_job_point_hook([&](print::JobPoint point, std::uint64_t pages) {
        if (point != print::JobPoint::Compared) return;
        compared.push_back(pages);
        if (pages == 2) {
            running = children_of_this_process().size();
            cancel = true;
        }
    });
    const auto result = print::run_job(*backend_, source, spec, cancel, {});
    print::set_job_point_hook(nullptr);
    ASSERT_TRUE(result);
    EXPECT_EQ(running, 3u);
    EXPECT_EQ(compared, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(std::ranges::count(backend_->log.lines, std::string("end")), 0);
    EXPECT_EQ(backend_->log.lines.back(), "abort");
    EXPECT_TRUE(children_of_this_process().empty());
}

TEST_F(EngineRunnerTest, APageBeyondTheDocumentIsARenderFailure) {
    EXPECT_EQ(run(write_quarters(), {.printer_name = "p", .pages = {0, 1}, .document_name = "q"}, true),
              std::unexpected(print::PrintError::Render));
    EXPECT_EQ(backend_->log.lines.back(), "abort");
}

TEST_F(EngineRunnerTest, TheRenderThreadAnswersEachJobAfterItsProgress) {
    const std::string path = write_quarters(2);
    auto thread = engine::start_render_thread({.library_dir = TARVOK_BIN_DIR,
                                               .print_runner = print::make_print_runner(backend_)});
    ASSERT_TRUE(thread);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    thread->requests.send(engine::EngineRequest::Open{.path = path, .document = 3});
    thread->requests.send(engine::EngineRequest::Print{
        .job = {.printer_name = "p", .pages = {1, 0}, .document_name = "first"}, .cancel = cancel, .document = 3});
    thread->requests.send(engine::EngineRequest::Print{
        .job = {.printer_name = "p", .pages = {0}, .document_name = "second"}, .cancel = cancel, .document = 3});
    std::vector<std::string> seen;
    while (seen.size() < 5) {
        auto reply = thread->replies.receive();
        ASSERT_TRUE(reply);
        if (auto* p = std::get_if<engine::EngineReply::PrintProgress>(&reply->kind))
            seen.push_back("progress " + std::to_string(p->done) + "/" + std::to_string(p->total));
        if (auto* f = std::get_if<engine::EngineReply::PrintFinished>(&reply->kind))
            seen.push_back(f->result ? "finished" : "failed");
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"progress 1/2", "progress 2/2", "finished", "progress 1/1", "finished"}));
    thread->requests.send(engine::EngineRequest::Shutdown{});
    thread->thread.join();
    EXPECT_EQ(backend_->log.lines.front(), "start p first");
}

// Direct mode counts a sheet once its bytes are on their way: no count
// before the first byte, k / N only once some of sheet k's image has gone,
// N / N only with the last byte, never a count that goes back. Each count
// is taken with the bytes sent when the runner gave it: the fake printer
// reads the replies waiting at each part it is given, before that part.
TEST_F(EngineRunnerTest, DirectModeCountsEachSheetOnceItsBytesHaveGone) {
    backend_->takes_pdf = true;
    constexpr int kPages = 6;
    const std::string path = (dir_ / "images.pdf").string();
    const std::string file = fixtures::pages_with_large_images(kPages, 1 << 20);
    ASSERT_TRUE(fixtures::write_bytes(path, file));
    // 32 bytes from 4 KiB into each page's image, which are noise: any
    // writing keeps them as they are, deflated or not.
    std::vector<std::string> marks;
    for (std::size_t at = 0; (at = file.find("/Subtype /Image", at)) != std::string::npos; ++at)
        marks.push_back(file.substr(file.find("stream\n", at) + 7 + 4096, 32));
    ASSERT_EQ(marks.size(), std::size_t{kPages});

    Counts counts;
    ASSERT_NO_FATAL_FAILURE(run_counting(path, kPages, counts));

    const std::string sent(backend_->log.pdf.begin(), backend_->log.pdf.end());
    ASSERT_FALSE(sent.empty()) << "the job went as bitmaps";
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(counts.back().first, std::uint64_t{kPages});
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const auto [done, bytes] = counts[i];
        SCOPED_TRACE(std::to_string(done) + " / " + std::to_string(kPages) + " after " + std::to_string(bytes) +
                     " of " + std::to_string(sent.size()) + " bytes");
        if (i > 0) {
            EXPECT_GE(done, counts[i - 1].first);
        }
        if (done == 0) continue;
        EXPECT_GT(bytes, 0u) << "counted before the first byte";
        ASSERT_LE(done, marks.size());
        const auto mark = sent.find(marks[done - 1]);
        ASSERT_NE(mark, std::string::npos) << "sheet " << done << "'s image is not in the job";
        EXPECT_GE(bytes, mark + 32) << "counted before sheet " << done << "'s image went";
        if (done == std::uint64_t{kPages}) {
            EXPECT_EQ(bytes, sent.size()) << "all counted before the last byte";
        }
    }
}

// A sheet counts only once every byte of every object it draws has gone,
// whichever of its parts weigh most: checked against where each object of
// the file sent ends, as the structure library reads it back.
TEST_F(EngineRunnerTest, DirectModeCountsEachSheetOnlyAfterAllItsObjects) {
    backend_->takes_pdf = true;
    constexpr int kPages = 5;
    const struct {
        const char* name;
        std::string file;
    } cases[] = {
        {"fonts and content", fixtures::pages_with_own_fonts(kPages, 300'000, 400'000)},
        {"images", fixtures::pages_with_large_images(kPages, 1 << 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.file.empty());
        const std::string path = (dir_ / "weights.pdf").string();
        ASSERT_TRUE(fixtures::write_bytes(path, c.file));
        backend_->log = {};
        Counts counts;
        ASSERT_NO_FATAL_FAILURE(run_counting(path, kPages, counts));
        const std::string sent(backend_->log.pdf.begin(), backend_->log.pdf.end());
        ASSERT_FALSE(sent.empty()) << "the job went as bitmaps";

        // Where each object of the file ends: where the next begins, the
        // last at the cross-reference table.
        QPDF read;
        read.processMemoryFile("sent", sent.data(), sent.size());
        std::vector<std::pair<std::size_t, QPDFObjGen>> starts;
        for (const auto& [og, entry] : read.getXRefTable())
            if (entry.getType() == 1) starts.emplace_back(static_cast<std::size_t>(entry.getOffset()), og);
        std::sort(starts.begin(), starts.end());
        const std::size_t xref = sent.rfind("\nxref\n");
        ASSERT_NE(xref, std::string::npos);
        std::map<QPDFObjGen, std::size_t> ends;
        for (std::size_t i = 0; i < starts.size(); ++i)
            ends[starts[i].second] = i + 1 < starts.size() ? starts[i + 1].first : xref;
        // Sheet by sheet, the end of the last object it reaches.
        const auto sheets = read.getAllPages();
        ASSERT_EQ(sheets.size(), std::size_t{kPages});
        std::vector<std::size_t> sheet_end;
        for (const auto& sheet : sheets) {
            std::size_t end = 0;
            std::set<QPDFObjGen> seen;
            std::vector<QPDFObjectHandle> todo{sheet};
            while (!todo.empty()) {
                QPDFObjectHandle h = todo.back();
                todo.pop_back();
                if (h.isIndirect()) {
                    if (!seen.insert(h.getObjGen()).second) continue;
                    end = std::max(end, ends.at(h.getObjGen()));
                }
                if (h.isArray()) {
                    for (const auto& item : h.getArrayAsVector()) todo.push_back(item);
                } else if (h.isDictionary() || h.isStream()) {
                    for (const auto& [key, value] : (h.isStream() ? h.getDict() : h).getDictAsMap())
                        if (key != "/Parent") todo.push_back(value);
                }
            }
            sheet_end.push_back(end);
        }

        // Nothing goes out that no sheet draws.
        std::set<QPDFObjGen> reached;
        {
            std::vector<QPDFObjectHandle> todo{read.getTrailer()};
            while (!todo.empty()) {
                QPDFObjectHandle h = todo.back();
                todo.pop_back();
                if (h.isIndirect() && !reached.insert(h.getObjGen()).second) continue;
                if (h.isArray()) {
                    for (const auto& item : h.getArrayAsVector()) todo.push_back(item);
                } else if (h.isDictionary() || h.isStream()) {
                    for (const auto& [key, value] : (h.isStream() ? h.getDict() : h).getDictAsMap())
                        todo.push_back(value);
                }
            }
        }
        for (auto object : read.getAllObjects())
            EXPECT_TRUE(reached.contains(object.getObjGen()))
                << "object " << object.getObjectID() << " is in the job but on no sheet: " << object.unparseResolved().substr(0, 80);

        ASSERT_FALSE(counts.empty());
        EXPECT_EQ(counts.back().first, std::uint64_t{kPages});
        std::set<std::uint64_t> told;
        for (std::size_t i = 0; i < counts.size(); ++i) {
            const auto [done, bytes] = counts[i];
            SCOPED_TRACE(std::to_string(done) + " / " + std::to_string(kPages) + " after " + std::to_string(bytes) +
                         " of " + std::to_string(sent.size()) + " bytes");
            if (i > 0) {
                EXPECT_GE(done, counts[i - 1].first);
            }
            told.insert(done);
            if (done == 0) continue;
            ASSERT_LE(done, sheet_end.size());
            for (std::uint64_t k = 0; k < done; ++k)
                EXPECT_GE(bytes, sheet_end[k]) << "counted before sheet " << k + 1 << "'s last object went";
            if (done == std::uint64_t{kPages}) {
                EXPECT_EQ(bytes, sent.size()) << "all counted before the last byte";
            }
        }
        // The sheets are counted as they go, not all at the end.
        EXPECT_GE(told.size(), std::size_t{kPages - 1});
    }
}

// A file whose cross-reference table the engine finds broken is shown from
// what it finds by scanning: here the later of two definitions of the
// content. The structure library reads the table as it stands and would
// print the other; the job goes as the bitmaps of the page on screen.
TEST_F(EngineRunnerTest, AFileTheEngineRebuildsGoesAsWhatTheScreenShows) {
    backend_->takes_pdf = true;
    backend_->log.keep_bands = true;
    backend_->job_metrics = {.physical_width = 200, .physical_height = 200, .printable_width = 200,
                             .printable_height = 200, .dpi_x = 72, .dpi_y = 72};
    std::string file = "%PDF-1.7\n";
    std::vector<std::size_t> at;
    const auto object = [&](const std::string& text) {
        at.push_back(file.size());
        file += text;
    };
    object("1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
    object("2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n");
    object("3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << >> >>\nendobj\n");
    object("4 0 obj\n<< /Length 22 >>\nstream\n0 g 20 20 160 160 re f\nendstream\nendobj\n");
    file += "4 0 obj\n<< /Length 20 >>\nstream\n0 g 20 20 60 60 re f\nendstream\nendobj\n";
    const std::size_t xref = file.size();
    file += "xref\n0 5\n0000000000 65535 f \n";
    for (std::size_t i = 0; i < at.size(); ++i) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n", at[i]);
        // One entry four bytes too long: the engine rebuilds the table.
        file += entry + std::string(i == 1 ? "\xff\xff\xff\xff\n" : " \n");
    }
    file += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    const std::string path = (dir_ / "rebuilt.pdf").string();
    ASSERT_TRUE(fixtures::write_bytes(path, file));
    engine::PrintJob job{.printer_name = "p", .pages = {0}, .document_name = "rebuilt"};
    ASSERT_TRUE(run(path, job));
    EXPECT_TRUE(backend_->log.pdf.empty()) << "the job went direct";
    ASSERT_FALSE(backend_->log.bands.empty());
    // The small square the screen shows: (100, 100) is white, (50, 150) black
    // (rows from the top).
    const auto& band = backend_->log.bands.front();
    const auto& place = backend_->log.band_places.front();
    const auto pixel = [&](int x, int y) {
        return static_cast<int>(band[static_cast<std::size_t>(y - place.first_row) * static_cast<std::size_t>(place.stride) +
                                     static_cast<std::size_t>(x) * 4]);
    };
    ASSERT_GE(place.rows, 160);
    EXPECT_GT(pixel(100, 100), 200);
    EXPECT_LT(pixel(50, 150), 50);
}

}  // namespace
