// Printing against a private CUPS scheduler: the queues, their settings and
// metrics through the CUPS backend, and whole jobs through print_cli and the
// real render thread, checked in the files cups-pdf writes.
#include <cups/cups.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <span>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>

#include "core/print/printer_list.h"
#include "core/print/stored_settings.h"
#include "cups_helpers.h"
#include "cupsd.h"
#include "font_files.h"
#include "pdf_builder.h"
#include "platform/printing.h"

namespace {

namespace fs = std::filesystem;

using cups_helpers::g_cupsd;
using cups_helpers::JobStates;
using cups_helpers::jobs_of;
using cups_helpers::print_cli;
using cups_helpers::wait_idle;
using cups_helpers::apart_and_ink;
using cups_helpers::expect_alike;
using cups_helpers::kRenderers;
using cups_helpers::name_of;
using cups_helpers::read_ppm;
using cups_helpers::Renderer;
using cups_helpers::Sheet;
using cups_helpers::Sheets;

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(
    new cups_helpers::SchedulerEnvironment({}, [](fixtures::PrivateCupsd& cupsd) {
        const std::string a4 = "iso_a4_210x297mm";
        return cupsd.add_pdf_queue("pdf", a4) && cupsd.add_pdf_queue("letter", "na_letter_8.5x11in") &&
               cupsd.add_file_queue("margins", cupsd.dir() + "/out/margins.ps", a4) &&
               cupsd.add_pdf_queue("reject", a4) && cupsd.run("lpadmin -d pdf") && cupsd.run("cupsreject reject") &&
               cupsd.add_pdf_queue("wide", a4) && cupsd.run("lpadmin -p wide -o orientation-requested-default=4") &&
               // A printer that takes PDF: the scheduler only runs its own pdftopdf.
               cupsd.run("lpadmin -p pdffile -E -v file://" + cupsd.dir() + "/out/pdffile.pdf" +
                         " -P /usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd -o PageSize=A4");
    }));

std::string run_output(const std::string& command, int* status = nullptr) {
    return fixtures::command_output(command, status);
}

std::string hex_of(const std::string& text) {
    std::string out;
    print::push_hex_bytes(std::vector<std::uint8_t>(text.begin(), text.end()), out);
    return out;
}

std::vector<fs::path> outputs(const std::string& queue) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(g_cupsd->output_dir(queue), ec))
        if (e.path().extension() == ".pdf") files.push_back(e.path());
    return files;
}

void clear_outputs(const std::string& queue) {
    for (const auto& f : outputs(queue)) fs::remove(f);
}

std::string write_document(const std::string& name, int pages) {
    std::vector<fixtures::PageSpec> specs;
    for (int i = 0; i < pages; ++i)
        specs.push_back({.width = 595, .height = 842, .lines = {"Printed page " + std::to_string(i + 1)}});
    const std::string path = g_cupsd->dir() + "/" + name;
    std::ofstream(path, std::ios::binary) << fixtures::build_pdf(specs);
    return path;
}

std::shared_ptr<platform::PrintBackend> backend() { return platform::system_print_backend(); }

TEST(Cups, ListsTheQueuesWithTheDefaultSelected) {
    REQUIRE_CUPSD();
    auto list = print::list_printers(backend(), "", {});
    ASSERT_TRUE(list);
    EXPECT_EQ(list->names, (std::vector<std::string>{"letter", "margins", "pdf", "pdffile", "reject", "wide"}));
    EXPECT_EQ(list->names[list->selected], "pdf");
    list = print::list_printers(backend(), "letter", {});
    ASSERT_TRUE(list);
    EXPECT_EQ(list->names[list->selected], "letter");
}

TEST(Cups, ASchedulerThatIsDownIsNoPrinter) {
    // A thread of its own keeps the client's server setting to itself.
    std::expected<print::PrinterList, print::PrintError> list = std::unexpected(print::PrintError::Other);
    std::thread([&] {
        cupsSetServer("/nonexistent/tarvok/cups.sock");
        list = print::list_printers(backend(), "", {});
    }).join();
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error(), print::PrintError::NoPrinter);
}

TEST(Cups, MetricsFromTheMediaAtTheResolution) {
    REQUIRE_CUPSD();
    auto b = backend();
    auto pdf = print::load_printer_settings(*b, "pdf", std::nullopt);
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf->metrics, (platform::PrinterMetrics{.physical_width = 2480,
                                                      .physical_height = 3508,
                                                      .physical_offset_x = 0,
                                                      .physical_offset_y = 0,
                                                      .printable_width = 2480,
                                                      .printable_height = 3508,
                                                      .dpi_x = 300,
                                                      .dpi_y = 300}));
    EXPECT_TRUE(pdf->color);
    auto letter = print::load_printer_settings(*b, "letter", std::nullopt);
    ASSERT_TRUE(letter);
    EXPECT_EQ(letter->metrics.physical_width, 2550);
    EXPECT_EQ(letter->metrics.physical_height, 3300);
    auto margins = print::load_printer_settings(*b, "margins", std::nullopt);
    ASSERT_TRUE(margins);
    EXPECT_EQ(margins->metrics.physical_width, 2480);
    EXPECT_GT(margins->metrics.physical_offset_x, 0);
    EXPECT_GT(margins->metrics.physical_offset_y, 0);
    EXPECT_LT(margins->metrics.printable_width, 2480);
    EXPECT_LT(margins->metrics.printable_height, 3508);
}

// The queue's configuration time and the scheduler's clock, in seconds.
std::optional<std::pair<int, int>> queue_clock(const std::string& queue) {
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    const std::string uri = "ipp://localhost/printers/" + queue;
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, ("/printers/" + queue).c_str());
    if (!response) return std::nullopt;
    ipp_attribute_t* config = ippFindAttribute(response, "printer-config-change-time", IPP_TAG_INTEGER);
    ipp_attribute_t* now = ippFindAttribute(response, "printer-up-time", IPP_TAG_INTEGER);
    std::optional<std::pair<int, int>> out;
    if (config && now) out.emplace(ippGetInteger(config, 0), ippGetInteger(now, 0));
    ippDelete(response);
    return out;
}

TEST(Cups, AQueueChangedSinceItWasLastAskedIsAskedAgain) {
    REQUIRE_CUPSD();
    ASSERT_TRUE(g_cupsd->add_pdf_queue("changing", "iso_a4_210x297mm"));
    // What a queue can do is kept from one job to the next only once its
    // configuration is a second old on the scheduler's clock.
    for (;;) {
        const auto clock = queue_clock("changing");
        ASSERT_TRUE(clock);
        if (clock->second > clock->first) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    auto b = backend();
    for (int ask = 0; ask < 2; ++ask) {
        const auto a4 = print::load_printer_settings(*b, "changing", std::nullopt);
        ASSERT_TRUE(a4);
        EXPECT_EQ(a4->metrics.physical_width, 2480);
        EXPECT_EQ(a4->metrics.physical_height, 3508);
    }
    ASSERT_TRUE(g_cupsd->run("lpadmin -p changing -o media=na_letter_8.5x11in"));
    const auto letter = print::load_printer_settings(*b, "changing", std::nullopt);
    ASSERT_TRUE(g_cupsd->run("lpadmin -x changing"));
    ASSERT_TRUE(letter);
    EXPECT_EQ(letter->metrics.physical_width, 2550);
    EXPECT_EQ(letter->metrics.physical_height, 3300);
}

TEST(Cups, StoredSettingsAreCheckedByTheQueue) {
    REQUIRE_CUPSD();
    auto b = backend();
    auto mono = print::load_printer_settings(*b, "pdf", hex_of("print-color-mode=monochrome\n"));
    ASSERT_TRUE(mono);
    EXPECT_FALSE(mono->color);
    const std::string text(mono->settings.begin(), mono->settings.end());
    EXPECT_NE(text.find("media=iso_a4_210x297mm\n"), std::string::npos);

    // Bogus media, a set that does not parse to its end, an unknown option:
    // the queue's defaults.
    for (const std::string& stored : {hex_of("media=bogus_1x1\n"), hex_of("media=na_letter_8.5x11in"),
                                      hex_of("job-sheets=none\n")}) {
        auto fallback = print::load_printer_settings(*b, "pdf", stored);
        ASSERT_TRUE(fallback);
        EXPECT_EQ(fallback->metrics.physical_width, 2480);
        EXPECT_TRUE(fallback->color);
    }
    auto letter = print::load_printer_settings(*b, "pdf", hex_of("media=na_letter_8.5x11in\n"));
    ASSERT_TRUE(letter);
    EXPECT_EQ(letter->metrics.physical_width, 2550);
}

TEST(Cups, LandscapeTurnsTheSheetFromTheQueueOrTheStoredSettings) {
    REQUIRE_CUPSD();
    auto b = backend();
    const platform::PrinterMetrics across{.physical_width = 3508,
                                          .physical_height = 2480,
                                          .physical_offset_x = 0,
                                          .physical_offset_y = 0,
                                          .printable_width = 3508,
                                          .printable_height = 2480,
                                          .dpi_x = 300,
                                          .dpi_y = 300};
    auto wide = print::load_printer_settings(*b, "wide", std::nullopt);
    ASSERT_TRUE(wide);
    const std::string text(wide->settings.begin(), wide->settings.end());
    EXPECT_NE(text.find("orientation-requested=landscape\n"), std::string::npos) << text;
    EXPECT_EQ(wide->metrics, across);

    // A queue without a default of its own stays upright and stores no orientation.
    auto pdf = print::load_printer_settings(*b, "pdf", std::nullopt);
    ASSERT_TRUE(pdf);
    EXPECT_EQ(std::string(pdf->settings.begin(), pdf->settings.end()).find("orientation"), std::string::npos);

    // Stored keywords of enums are checked by their numbers and kept.
    for (const char* turn : {"landscape", "reverse-landscape"}) {
        auto stored = print::load_printer_settings(
            *b, "pdf", hex_of(std::string("orientation-requested=") + turn + "\nprint-quality=normal\n"));
        ASSERT_TRUE(stored) << turn;
        const std::string kept(stored->settings.begin(), stored->settings.end());
        EXPECT_NE(kept.find(std::string("orientation-requested=") + turn + "\n"), std::string::npos) << kept;
        EXPECT_EQ(stored->metrics, across) << turn;
    }
    auto portrait = print::load_printer_settings(*b, "wide", hex_of("orientation-requested=portrait\n"));
    ASSERT_TRUE(portrait);
    EXPECT_EQ(portrait->metrics.physical_width, 2480);
}

struct PdfFacts {
    int pages = 0;
    std::string size;
    int fonts = 0;
};

PdfFacts facts(const fs::path& file) {
    PdfFacts f;
    std::istringstream info(run_output("pdfinfo '" + file.string() + "'"));
    for (std::string line; std::getline(info, line);) {
        if (line.starts_with("Pages:")) f.pages = std::stoi(line.substr(6));
        if (line.starts_with("Page size:")) {
            auto s = line.substr(10);
            s.erase(0, s.find_first_not_of(' '));
            f.size = s.substr(0, s.find(" pts"));
        }
    }
    std::istringstream fonts(run_output("pdffonts '" + file.string() + "'"));
    int lines = 0;
    for (std::string line; std::getline(fonts, line);) ++lines;
    f.fonts = std::max(0, lines - 2);
    return f;
}

TEST(Cups, PrintsChosenPagesInBothModes) {
    REQUIRE_CUPSD();
    const std::string doc = write_document("six.pdf", 6);
    for (const bool bitmap : {false, true}) {
        SCOPED_TRACE(bitmap ? "bitmap" : "direct");
        clear_outputs("pdf");
        int status = -1;
        const std::string out = print_cli(doc + " pdf 1,3,5" + (bitmap ? " --touch" : ""), &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(out, "progress 1/3\nprogress 2/3\nprogress 3/3\nsuccess\n");
        wait_idle("pdf");
        const auto files = outputs("pdf");
        ASSERT_EQ(files.size(), 1u);
        const PdfFacts f = facts(files[0]);
        EXPECT_EQ(f.pages, 3);
        EXPECT_EQ(f.size, "595 x 842");
        if (bitmap)
            EXPECT_EQ(f.fonts, 0);
        else
            EXPECT_GT(f.fonts, 0);
    }
}

// The columns and rows that hold ink on the first page of a PDF, by
// poppler at 20 dpi: left, top, right, bottom and the page's width.
fixtures::Ink ink_of(const fs::path& file) { return fixtures::ink_of(file.string(), g_cupsd->dir() + "/ink"); }

TEST(Cups, ALandscapeQueueLaysThePagesAcrossThePaper) {
    REQUIRE_CUPSD();
    const std::string doc = write_document("across.pdf", 3);
    clear_outputs("wide");
    int status = -1;
    const std::string out = print_cli(doc + " wide 2,3", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "progress 1/2\nprogress 2/2\nsuccess\n");
    wait_idle("wide");
    const auto files = outputs("wide");
    ASSERT_EQ(files.size(), 1u);
    const PdfFacts f = facts(files[0]);
    EXPECT_EQ(f.pages, 2);
    // The fed paper stays A4 upright; the pages went out as bands.
    EXPECT_EQ(f.size, "595 x 842");
    EXPECT_EQ(f.fonts, 0);
    // The page's one line of text runs up the paper, near its left edge
    // (where the page's top lies).
    const fixtures::Ink ink = ink_of(files[0]);
    ASSERT_GE(ink.right, ink.left);
    EXPECT_GT(ink.bottom - ink.top, 3 * (ink.right - ink.left));
    EXPECT_LT(ink.right, ink.width / 2);
}

struct Word {
    std::string text;
    double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};

// The words of each page of a PDF with their boxes on the sheet as it is
// fed, in reading order, by poppler (top-left origin). cups-pdf's
// ghostscript marks pages to be shown turned so that their text reads
// upright; that mark is dropped first.
std::vector<std::vector<Word>> words_of(const fs::path& file) {
    std::vector<std::vector<Word>> pages;
    const std::string fed = g_cupsd->dir() + "/fed.pdf";
    run_output("qpdf '" + file.string() + "' --rotate=0 '" + fed + "'");
    std::istringstream in(run_output("pdftotext -bbox '" + fed + "' -"));
    for (std::string line; std::getline(in, line);) {
        if (line.find("<page ") != std::string::npos) pages.emplace_back();
        const auto at = line.find("<word ");
        if (at == std::string::npos || pages.empty()) continue;
        Word w;
        const auto value = [&](const char* name) {
            const auto p = line.find(std::string(name) + "=\"");
            return p == std::string::npos ? 0.0 : std::stod(line.substr(p + std::strlen(name) + 2));
        };
        w.x_min = value("xMin");
        w.y_min = value("yMin");
        w.x_max = value("xMax");
        w.y_max = value("yMax");
        const auto open = line.find('>', at);
        w.text = line.substr(open + 1, line.find("</word>") - open - 1);
        pages.back().push_back(w);
    }
    return pages;
}

// Which way a line runs on the sheet, from its first two words.
std::string direction(const std::vector<Word>& words) {
    if (words.size() < 2) return "none";
    const double dx = words[1].x_min - words[0].x_min;
    const double dy = words[1].y_min - words[0].y_min;
    if (std::abs(dx) > std::abs(dy)) return dx > 0 ? "right" : "left";
    return dy > 0 ? "down" : "up";
}

// Direct mode, the road of an unchanged file on a queue that takes PDF,
// prints the sheet the preview shows: the page turned as the view is, on
// the queue's paper, still as text.
TEST(Cups, DirectModeTurnsThePagesAsTheViewShowsThem) {
    REQUIRE_CUPSD();
    // A portrait page, a landscape page, and a portrait page that turns
    // itself a quarter clockwise.
    const std::string plain = g_cupsd->dir() + "/turns-plain.pdf";
    const std::string path = g_cupsd->dir() + "/turns.pdf";
    std::ofstream(plain, std::ios::binary) << fixtures::build_pdf(
        {{.width = 595, .height = 842, .lines = {"Upright words run here"}},
         {.width = 842, .height = 595, .lines = {"Across words run here"}},
         {.width = 595, .height = 842, .lines = {"Turned words run here"}}});
    ASSERT_EQ(std::system(("qpdf '" + plain + "' --rotate=+90:3 '" + path + "'").c_str()), 0);
    const char* const runs[] = {"right", "down", "left", "up"};
    for (int rotation = 0; rotation < 4; ++rotation) {
        SCOPED_TRACE(rotation * 90);
        clear_outputs("pdf");
        int status = -1;
        const std::string out = print_cli(path + " pdf 1,2,3 --rotation " + std::to_string(rotation), &status);
        EXPECT_EQ(status, 0) << out;
        wait_idle("pdf");
        const auto files = outputs("pdf");
        ASSERT_EQ(files.size(), 1u);
        const PdfFacts f = facts(files[0]);
        EXPECT_EQ(f.pages, 3);
        EXPECT_EQ(f.size, "595 x 842");
        EXPECT_GT(f.fonts, 0);
        const auto pages = words_of(files[0]);
        ASSERT_EQ(pages.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i == 0 ? "portrait" : i == 1 ? "landscape" : "turning itself");
            ASSERT_EQ(pages[i].size(), 4u);
            EXPECT_EQ(pages[i][1].text, "words");
            EXPECT_EQ(direction(pages[i]), runs[(rotation + (i == 2 ? 1 : 0)) % 4]);
        }
        // A landscape page upright is fitted across the portrait sheet, not
        // turned to fill it: its words are no taller than the upright page's.
        if (rotation == 0) {
            EXPECT_LT(pages[1][0].y_max - pages[1][0].y_min, pages[0][0].y_max - pages[0][0].y_min);
        }
    }
}

Sheet sheet_as_fed(const fs::path& file, Renderer renderer) {
    // As fed: without the turn cups-pdf's ghostscript gives pages to make
    // their text read upright.
    const std::string fed = g_cupsd->dir() + "/fed.pdf";
    run_output("qpdf '" + file.string() + "' --rotate=0 '" + fed + "'");
    const std::string prefix = g_cupsd->dir() + "/sheet";
    const std::string picture = prefix + ".ppm";
    // A renderer that fails must not leave the last sheet to be read.
    std::error_code ec;
    fs::remove(picture, ec);
    switch (renderer) {
        case Renderer::Poppler:
            run_output("pdftoppm -r 36 -f 1 -l 1 -singlefile '" + fed + "' '" + prefix + "'");
            break;
        case Renderer::Mupdf: run_output("mutool draw -q -r 36 -F ppm -o '" + picture + "' '" + fed + "' 1"); break;
        case Renderer::Ghostscript:
            // Anti-aliased, as the other two draw: without it text at 36 dpi
            // is hinted to whole pixels, unlike the bitmaps' averaged grey.
            run_output("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -dTextAlphaBits=4 -dGraphicsAlphaBits=4 -r36"
                       " -dFirstPage=1 -dLastPage=1 -o '" +
                       picture + "' '" + fed + "'");
            break;
    }
    return read_ppm(picture);
}

Sheets sheets_of(const fs::path& file) {
    Sheets sheets;
    for (std::size_t i = 0; i < sheets.size(); ++i) sheets[i] = sheet_as_fed(file, kRenderers[i]);
    return sheets;
}

// `path` printed to the `pdffile` queue as an unchanged file and as
// bitmaps, each job's output drawn by every renderer; `each` sees each
// output first.
void print_both_modes(const std::string& path, Sheets (&sheets)[2],
                      const std::function<void(const fs::path&)>& each = {}) {
    const fs::path out = g_cupsd->dir() + "/out/pdffile.pdf";
    for (const bool bitmap : {false, true}) {
        SCOPED_TRACE(bitmap ? "bitmaps" : "unchanged file");
        std::error_code ec;
        fs::remove(out, ec);
        int status = -1;
        const std::string said = print_cli(path + " pdffile 1" + (bitmap ? " --touch" : ""), &status);
        EXPECT_EQ(status, 0) << said;
        EXPECT_TRUE(said.ends_with("success\n")) << said;
        wait_idle("pdffile");
        ASSERT_TRUE(fs::exists(out));
        if (each) each(out);
        sheets[bitmap] = sheets_of(out);
    }
}

// One 300 × 200 page of lines of text in Helvetica (object 4) at `size`
// with the page dictionary's `extra` and the objects from 6 on; `catalog`
// goes into the catalog.
std::string page_with(const std::string& extra, const std::vector<std::string>& objects,
                      const std::string& catalog = "", int size = 14) {
    std::vector<std::string> all = {
        "<< /Type /Catalog /Pages 2 0 R " + catalog + " >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 5 0 R /Resources << /Font << /F1 4 0 R >> >> " +
            extra + " >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        fixtures::stream_object("", "BT /F1 " + std::to_string(size) +
                                        " Tf 20 160 Td (Marked words here) Tj 0 -40 Td (Marked words here) Tj"
                          " 0 -40 Td (Marked words here) Tj 0 -40 Td (Marked words here) Tj ET"),
    };
    all.insert(all.end(), objects.begin(), objects.end());
    return fixtures::assemble_pdf(all);
}

// Text markup without a look whose rectangle is larger than its words.
std::string wide_markup() {
    std::vector<std::string> annotations;
    const char* kinds[] = {"Highlight", "Underline", "StrikeOut", "Squiggly"};
    for (int i = 0; i < 4; ++i) {
        const int base = 156 - 40 * i;
        const auto n = [](int v) { return std::to_string(v); };
        annotations.push_back("<< /Type /Annot /Subtype /" + std::string(kinds[i]) + " /Rect [5 " + n(base - 12) +
                              " 290 " + n(base + 24) + "] /F 4 /C [0.9 0.2 0.1] /QuadPoints [18 " + n(base + 14) +
                              " 150 " + n(base + 14) + " 18 " + n(base - 3) + " 150 " + n(base - 3) + "] >>");
    }
    return page_with("/Annots [6 0 R 7 0 R 8 0 R 9 0 R]", annotations);
}

// What bitmap mode puts on paper, direct mode puts there too: hidden layers
// stay hidden, annotations and fields without a stored look print.
TEST(Cups, BothModesPutTheSameMarksOnPaper) {
    REQUIRE_CUPSD();
    // Whether the direct sheet still holds text: a page with layers, or
    // with annotations or fields that print, goes as bitmaps.
    const struct {
        const char* name;
        std::string bytes;
        std::optional<bool> text;
    } files[] = {{"layers", fixtures::hidden_layers(), false},
                 {"annotations", fixtures::annotations_without_appearances(), false},
                 {"fields", fixtures::fields_without_appearances(0), false},
                 {"wide-markup", wide_markup(), false},
                 {"unturned-stamp-on-a-turned-page",
                  page_with("/Rotate 90 /Annots [6 0 R]",
                            {"<< /Type /Annot /Subtype /Stamp /Rect [150 20 250 80] /F 20 /AP << /N 7 0 R >> >>",
                             fixtures::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 100 60]",
                                           "1 0 0 rg 0 0 100 60 re f 0 0 1 rg 10 10 30 40 re f")}),
                  false},
                 {"radio-buttons-in-boxes",
                  page_with("/Annots [7 0 R 8 0 R]",
                            {"<< /FT /Btn /Ff 49152 /T (choice) /V /B /Kids [7 0 R 8 0 R] >>",
                             "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /Rect [200 150 220 170] /F 4"
                             " /MK << /BC [0 0 1] /BG [1 1 0.8] >> /AS /Off >>",
                             "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /Rect [240 150 260 170] /F 4"
                             " /MK << /BC [0 0 1] /BG [1 1 0.8] >> /AS /B >>"},
                            "/AcroForm << /Fields [6 0 R] /NeedAppearances true >>"),
                  false},
                 // Small: three times its size on the sheet, within what a stand-in face may go direct at.
                 {"cropped-and-turned", page_with("/CropBox [10 10 290 190] /Rotate 270", {}, "", 7), true},
                 {"widgets-without-a-form",
                  page_with("/Annots [6 0 R]",
                            {"<< /Type /Annot /Subtype /Widget /FT /Tx /T (t) /Rect [180 20 280 60] /F 4"
                             " /AP << /N 7 0 R >> >>",
                             fixtures::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 100 40]",
                                           "0 0 1 rg 0 0 100 40 re f")}),
                  false}};
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const std::string path = g_cupsd->dir() + "/" + file.name + ".pdf";
        std::ofstream(path, std::ios::binary) << file.bytes;
        Sheets sheets[2];
        int fonts[2] = {};
        for (const bool bitmap : {false, true}) {
            clear_outputs("pdf");
            int status = -1;
            const std::string out = print_cli(path + " pdf 1" + (bitmap ? " --touch" : ""), &status);
            EXPECT_EQ(status, 0) << out;
            wait_idle("pdf");
            const auto printed = outputs("pdf");
            ASSERT_EQ(printed.size(), 1u);
            sheets[bitmap] = sheets_of(printed[0]);
            fonts[bitmap] = facts(printed[0]).fonts;
        }
        expect_alike(sheets, 100, 50);
        if (file.text) {
            EXPECT_EQ(fonts[0] > 0, *file.text);
        }
        EXPECT_EQ(fonts[1], 0);
    }
}

// What a layer hides from printing is not on the queue's paper, as poppler
// draws it and reads its text, however the layer's group or the document's
// configuration hides it: a job whose pages use layers goes as bitmaps.
TEST(Cups, WhatALayerHidesIsNotOnPaper) {
    REQUIRE_CUPSD();
    const std::string red = "q 1 0 0 rg 60 60 180 120 re f Q BT /F1 14 Tf 0 g 70 30 Td (SECRET ANSWER 42) Tj ET";
    const std::string faint = "q 0.975 g 60 60 180 120 re f Q BT /F1 14 Tf 0.975 g 70 30 Td (SECRET ANSWER 42) Tj ET";
    const std::string screen_only =
        "<< /Type /OCG /Name (Screen only) /Usage << /Print << /PrintState /OFF >> /View << /ViewState /ON >> >> >>";
    const std::string not_viewed = "<< /Type /OCG /Name (Not viewed) /Usage << /View << /ViewState /OFF >> >> >>";
    const struct {
        const char* name;
        std::string group, config, hidden;
    } cases[] = {
        {"screen only", screen_only, "/Order [3 0 R]", red},
        {"screen only, by usage events", screen_only,
         "/Order [3 0 R] /AS [<< /Event /Print /OCGs [3 0 R] /Category [/Print] >>"
         " << /Event /View /OCGs [3 0 R] /Category [/View] >>]",
         red},
        {"off and not viewed", not_viewed, "/OFF [3 0 R]", red},
        {"on but not viewed", not_viewed, "/ON [3 0 R]", red},
        {"faint on a layer that is off", "<< /Type /OCG /Name (Answers) >>", "/OFF [3 0 R]", faint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = g_cupsd->dir() + "/layer.pdf";
        std::ofstream(path, std::ios::binary) << fixtures::one_layer(c.group, c.config, c.hidden);
        clear_outputs("pdf");
        int status = -1;
        const std::string out = print_cli(path + " pdf 1", &status);
        EXPECT_EQ(status, 0) << out;
        wait_idle("pdf");
        const auto printed = outputs("pdf");
        ASSERT_EQ(printed.size(), 1u);
        const Sheet sheet = sheet_as_fed(printed[0], Renderer::Poppler);
        ASSERT_FALSE(sheet.rgb.empty());
        int green = 0, reddish = 0;
        for (std::size_t i = 0; i + 2 < sheet.rgb.size(); i += 3) {
            const int r = sheet.rgb[i], g = sheet.rgb[i + 1], b = sheet.rgb[i + 2];
            green += g > 100 && r < 80 && b < 80;
            reddish += r > 150 && g < 120 && b < 120;
        }
        EXPECT_GT(green, 50);  // the square always shown
        EXPECT_EQ(reddish, 0);
        const std::string text = run_output("pdftotext '" + printed[0].string() + "' -");
        EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
    }
}

// A queue deleted while its job runs ends the job at the next page.
TEST(Cups, AQueueThatGoesAwayStopsTheJobWithinAPage) {
    REQUIRE_CUPSD();
    ASSERT_TRUE(g_cupsd->add_pdf_queue("gone", "iso_a4_210x297mm"));
    const std::string doc = write_document("vanish.pdf", 20);
    std::string pages;
    for (int i = 1; i <= 20; ++i) pages += (i > 1 ? "," : "") + std::to_string(i);
    int status = -1;
    const std::string out = print_cli(doc + " gone " + pages + " --touch --run-after 1 'lpadmin -x gone'", &status);
    EXPECT_NE(status, 0);
    EXPECT_TRUE(out.starts_with("progress 1/20\n")) << out;
    EXPECT_TRUE(out.ends_with("failed spool\n")) << out;
    EXPECT_EQ(out.find("progress 3/20"), std::string::npos) << out;
}

// Direct mode's file can be stopped part-way: the job is cancelled at the
// scheduler and nothing comes out; a queue that drops it is noticed.
TEST(Cups, APdfBeingSentIsCancelledOrFoundDropped) {
    REQUIRE_CUPSD();
    auto b = backend();
    const std::string file = fixtures::build_pdf({{.lines = {"Half a file"}}});
    const auto half = std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size() / 2);

    clear_outputs("pdf");
    auto settings = print::load_printer_settings(*b, "pdf", std::nullopt);
    ASSERT_TRUE(settings);
    auto started = b->start_document("pdf", settings->settings, "half.pdf");
    ASSERT_TRUE(started);
    auto document = std::move(*started);
    ASSERT_TRUE(document->takes_pdf());
    ASSERT_TRUE(document->send_pdf(half));
    EXPECT_TRUE(document->still_wanted());
    document->abort();
    wait_idle("pdf");
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "pdf", 0, CUPS_WHICHJOBS_ALL);
    int newest = -1;
    for (int i = 0; i < count; ++i)
        if (newest < 0 || jobs[i].id > jobs[newest].id) newest = i;
    ASSERT_GE(newest, 0);
    EXPECT_EQ(jobs[newest].state, IPP_JSTATE_CANCELED);
    EXPECT_STREQ(jobs[newest].title, "half.pdf");
    cupsFreeJobs(count, jobs);
    EXPECT_TRUE(outputs("pdf").empty());

    ASSERT_TRUE(g_cupsd->add_pdf_queue("dropped", "iso_a4_210x297mm"));
    settings = print::load_printer_settings(*b, "dropped", std::nullopt);
    ASSERT_TRUE(settings);
    started = b->start_document("dropped", settings->settings, "half.pdf");
    ASSERT_TRUE(started);
    document = std::move(*started);
    ASSERT_TRUE(document->send_pdf(half));
    ASSERT_TRUE(g_cupsd->run("lpadmin -x dropped"));
    EXPECT_FALSE(document->still_wanted());
}

TEST(Cups, CancelAfterOnePageLeavesACancelledJobAndNoOutput) {
    REQUIRE_CUPSD();
    const std::string doc = write_document("twenty.pdf", 20);
    clear_outputs("pdf");
    int status = -1;
    const std::string out = print_cli(doc + " pdf 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20 --touch "
                                            "--cancel-after 1", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(out.starts_with("progress 1/20\n")) << out;
    EXPECT_TRUE(out.ends_with("cancelled\n")) << out;
    EXPECT_EQ(out.find("progress 20/20"), std::string::npos) << out;
    wait_idle("pdf");
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "pdf", 0, CUPS_WHICHJOBS_ALL);
    ASSERT_GT(count, 0);
    int newest = 0;
    for (int i = 1; i < count; ++i)
        if (jobs[i].id > jobs[newest].id) newest = i;
    EXPECT_EQ(jobs[newest].state, IPP_JSTATE_CANCELED);
    EXPECT_STREQ(jobs[newest].title, "twenty.pdf");
    cupsFreeJobs(count, jobs);
    EXPECT_TRUE(outputs("pdf").empty());
}

TEST(Cups, CopiesAreJobOptions) {
    REQUIRE_CUPSD();
    const std::string doc = write_document("copies.pdf", 2);
    clear_outputs("pdf");
    int status = -1;
    const std::string out = print_cli(doc + " pdf 1,2 --copies 2", &status);
    EXPECT_EQ(status, 0) << out;
    wait_idle("pdf");
    const auto files = outputs("pdf");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(facts(files[0]).pages, 4);
}

TEST(Cups, ARejectingQueueIsAPrinterFailure) {
    REQUIRE_CUPSD();
    const std::string doc = write_document("one.pdf", 1);
    int status = -1;
    EXPECT_EQ(print_cli(doc + " reject 1", &status), "failed printer\n");
    EXPECT_NE(status, 0);
}

TEST(Cups, APasswordDocumentPrints) {
    REQUIRE_CUPSD();
    const std::string plain = write_document("plain.pdf", 2);
    const std::string locked = g_cupsd->dir() + "/locked.pdf";
    ASSERT_EQ(std::system(("qpdf --encrypt user owner 256 -- '" + plain + "' '" + locked + "'").c_str()), 0);
    clear_outputs("pdf");
    int status = -1;
    const std::string out = print_cli(locked + " pdf 2 --password user", &status);
    EXPECT_EQ(out, "progress 1/1\nsuccess\n");
    wait_idle("pdf");
    const auto files = outputs("pdf");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(facts(files[0]).pages, 1);
}

// One 300 × 200 page: object 3, with `resources` and the content `content`
// (object 5, Helvetica is object 4), the page dictionary's `extra`, the
// catalog's `catalog` and the objects from 6 on.
std::string one_page(const std::string& resources, const std::string& content, const std::vector<std::string>& objects,
                     const std::string& catalog = "", const std::string& extra = "") {
    std::vector<std::string> all = {
        "<< /Type /Catalog /Pages 2 0 R " + catalog + " >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 5 0 R /Resources " + resources + " " +
            extra + " >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        fixtures::stream_object("", content),
    };
    all.insert(all.end(), objects.begin(), objects.end());
    return fixtures::assemble_pdf(all);
}

// The same file with object `number` marked free in its cross-reference table.
std::string with_free_object(std::string pdf, int number) {
    const auto table = pdf.rfind("xref\n0 ");
    const auto first = pdf.find('\n', table + 5) + 1;
    pdf.replace(first + 20 * static_cast<std::size_t>(number), 18, "0000000000 00001 f");
    return pdf;
}

// Files from elsewhere, each printed in both modes to a queue that takes PDF
// and drawn from that queue's output by poppler, mupdf and ghostscript:
// direct mode puts on paper
// what bitmap mode does, whatever the file's optional content, names or
// missing objects, and hides what a layer hides.
TEST(Cups, OutsideFilesPrintTheSameMarksInBothModes) {
    REQUIRE_CUPSD();
    const std::string shown = "BT /F1 14 Tf 20 170 Td (Shown words) Tj ET ";
    const std::string secret = "BT /F1 14 Tf 20 100 Td (SECRET ANSWER) Tj ET q 1 0 0 rg 150 20 120 60 re f Q";
    const std::string off = "/OCProperties << /OCGs [6 0 R] /D << /OFF [6 0 R] >> >>";
    const std::string helvetica = "/Font << /F1 4 0 R >>";
    // Grey, as the queue's default prints bitmaps.
    const std::string stamp_look = fixtures::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 100 60]",
                                                           "0.2 g 0 0 100 60 re f");
    const std::string stamp = "<< /Type /Annot /Subtype /Stamp /Rect [180 20 280 80] /F 4 /AP << /N 7 0 R >> >>";
    const std::string dark_pixel =
        fixtures::stream_object("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray"
                                " /BitsPerComponent 8",
                                "\x20");
    const struct {
        std::string name;
        std::string bytes;
    } cases[] = {
        {"a group without its type", one_page("<< " + helvetica + " /Properties << /L 6 0 R >> >>",
                                              shown + "/OC /L BDC " + secret + " EMC", {"<< /Name (x) >>"}, off)},
        {"a group off for printing by its usage alone",
         one_page("<< " + helvetica + " /Properties << /L 6 0 R >> >>", shown + "/OC /L BDC " + secret + " EMC",
                  {"<< /Name (p) /Usage << /Print << /PrintState /OFF >> >> >>"})},
        {"a membership written in place",
         one_page("<< " + helvetica + " /Properties << /M << /Type /OCMD /VE [/And 6 0 R] >> >> >>",
                  shown + "/OC /M BDC " + secret + " EMC", {"<< /Type /OCG /Name (x) >>"}, off)},
        {"a length in an array before the group",
         one_page("<< " + helvetica + " /XObject << /Im 6 0 R >> /Properties << /L 7 0 R >> >>",
                  shown + "q 40 0 0 20 20 20 cm /Im Do Q /OC /L BDC " + secret + " EMC",
                  {fixtures::stream_object("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray"
                                           " /BitsPerComponent 8 /Zz [/Length 99999]",
                                           "\x20"),
                   "<< /Type /OCG /Name (x) >>"},
                  "/OCProperties << /OCGs [7 0 R] /D << /OFF [7 0 R] >> >>")},
        {"a dangling annotation beside a stamp",
         one_page("<< " + helvetica + " >>", shown, {stamp, stamp_look}, "", "/Annots [6 0 R 99 0 R]")},
        {"a font that is a free object",
         with_free_object(one_page("<< /Font << /F1 4 0 R /F2 6 0 R >> >>",
                                   shown + "BT /F2 20 Tf 20 130 Td (Courier words) Tj 0 -30 Td (more words) Tj"
                                           " 0 -30 Td (and more) Tj ET",
                                   {"<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Bold >>"}),
                          6)},
        {"a scale left set under a stamp",
         one_page("<< " + helvetica + " >>", "0.5 0 0 0.5 0 0 cm BT /F1 28 Tf 40 340 Td (Half scale words) Tj ET",
                  {stamp, stamp_look}, "", "/Annots [6 0 R]")},
        {"resources that are a stream",
         one_page("6 0 R", shown + "BT /F1 24 Tf 20 100 Td (Words) Tj ET",
                  {fixtures::stream_object(helvetica, "")})},
    };
    std::vector<std::pair<std::string, std::string>> all;
    for (const auto& c : cases) all.emplace_back(c.name, c.bytes);
    all.emplace_back("a group without its type, compressed", cases[0].bytes);
    // Names that the page tree and outlines also use, for an image, a font
    // and a layer.
    for (const std::string name : {"Prev", "Parent", "First"}) {
        all.emplace_back("an image named " + name,
                         one_page("<< " + helvetica + " /XObject << /" + name + " 6 0 R >> >>",
                                  shown + "q 120 0 0 80 150 20 cm /" + name + " Do Q", {dark_pixel}));
        all.emplace_back("a font named " + name,
                         one_page("<< /Font << /F1 4 0 R /" + name + " 6 0 R >> >>",
                                  shown + "BT /" + name + " 24 Tf 20 100 Td (Courier words) Tj 0 -40 Td (Bold) Tj ET",
                                  {"<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Bold >>"}));
        all.emplace_back("a layer named " + name,
                         one_page("<< " + helvetica + " /Properties << /" + name + " 6 0 R >> >>",
                                  shown + "/OC /" + name + " BDC " + secret + " EMC", {"<< /Type /OCG /Name (x) >>"},
                                  off));
    }
    for (const auto& [name, bytes] : all) {
        SCOPED_TRACE(name);
        const bool hides = bytes.find("SECRET") != std::string::npos && bytes.find("/OC /") != std::string::npos;
        const std::string path = g_cupsd->dir() + "/outside.pdf";
        std::ofstream(path, std::ios::binary) << bytes;
        if (name.ends_with("compressed")) {
            ASSERT_EQ(std::system(("qpdf --compress-streams=y --object-streams=disable '" + path + "' '" + path +
                                   ".z' && mv '" + path + ".z' '" + path + "'")
                                      .c_str()),
                      0);
        }
        Sheets sheets[2];
        print_both_modes(path, sheets, [&](const fs::path& out) {
            if (hides) {
                EXPECT_EQ(run_output("pdftotext '" + out.string() + "' -").find("SECRET"), std::string::npos);
            }
        });
        // Fonts that the file does not embed are drawn by each renderer in a
        // face of its own, which moves a few cells of text.
        expect_alike(sheets, 20, 15);
    }
}

// The objects of a simple TrueType font (objects `at` to `at + 2`: the
// font, its descriptor and its program) whose /Widths run from `first` to
// `last`; empty when there is no program.
std::vector<std::string> truetype_objects(const std::string& program, int at, int first = 32, int last = 122) {
    if (program.empty()) return {};
    std::string widths;
    for (int code = first; code <= last; ++code) widths += " 600";
    const auto ref = [&](int n) { return std::to_string(at + n) + " 0 R"; };
    return {"<< /Type /Font /Subtype /TrueType /BaseFont /BoxFont /FirstChar " + std::to_string(first) +
                " /LastChar " + std::to_string(last) + " /Widths [" + widths +
                " ] /Encoding /WinAnsiEncoding /FontDescriptor " + ref(1) + " >>",
            "<< /Type /FontDescriptor /FontName /BoxFont /Flags 32 /FontBBox [0 -200 1000 900] /ItalicAngle 0"
            " /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 " + ref(2) + " >>",
            fixtures::stream_object("/Length1 " + std::to_string(program.size()), program)};
}

// Vertical text (Type0, /Identity-V) in a CID-keyed CFF subset of Noto Sans
// CJK made by fontTools' subsetter: the objects of the font from `at` on
// and the text's CIDs as hex, or nothing when the tools fail.
std::pair<std::vector<std::string>, std::string> vertical_cjk(int at) {
    const std::string dir = g_cupsd->dir();
    std::ofstream(dir + "/cjk.py") << R"(import io, sys
from fontTools.ttLib import TTFont
from fontTools import subset
font = TTFont('/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc', fontNumber=0)
names = [font.getBestCmap()[ord(c)] for c in '\u7e26\u66f8\u304d']
options = subset.Options()
options.layout_features = []
options.desubroutinize = True
options.notdef_outline = True
subsetter = subset.Subsetter(options)
subsetter.populate(glyphs=names)
subsetter.subset(font)
data = io.BytesIO()
font.save(data)
data.seek(0)
open(sys.argv[1], 'wb').write(TTFont(data).reader['CFF '])
open(sys.argv[2], 'w').write(''.join('%04X' % int(n[3:]) for n in names))
)";
    int status = -1;
    run_output("/usr/bin/python3 '" + dir + "/cjk.py' '" + dir + "/cjk.cff' '" + dir + "/cjk.cids'", &status);
    std::ifstream cff(dir + "/cjk.cff", std::ios::binary), cids(dir + "/cjk.cids");
    const std::string program{std::istreambuf_iterator<char>(cff), {}};
    std::string hex;
    cids >> hex;
    if (status != 0 || program.empty() || hex.size() != 12) return {};
    const auto ref = [&](int n) { return std::to_string(at + n) + " 0 R"; };
    return {{"<< /Type /Font /Subtype /Type0 /BaseFont /NotoSansCJK /Encoding /Identity-V /DescendantFonts [" +
                 ref(1) + "] >>",
             "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /NotoSansCJK /CIDSystemInfo << /Registry (Adobe)"
             " /Ordering (Identity) /Supplement 0 >> /DW 1000 /FontDescriptor " + ref(2) + " >>",
             "<< /Type /FontDescriptor /FontName /NotoSansCJK /Flags 4 /FontBBox [-1000 -1000 3000 3000]"
             " /ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 /FontFile3 " + ref(3) + " >>",
             fixtures::stream_object("/Subtype /CIDFontType0C", program)},
            hex};
}

// Pages that the renderers a print server may use read apart from each
// other or from the engine, with no font left for a renderer to stand in
// for: printed in both modes to the queue that takes PDF, each renderer's
// sheet of the direct job is the same as its sheet of the bitmap job, to
// the cell.
TEST(Cups, ConstructsRenderersReadApartPrintAsTheScreenShows) {
    REQUIRE_CUPSD();
    // Greys only: the queue's default prints bitmaps in grey, so colour
    // alone would set the modes apart. No mark beside the one under test:
    // the edges of a shape drawn direct and one drawn as bitmaps can fall a
    // pixel apart.
    const auto form = [](const std::string& extra, const std::string& content) {
        return fixtures::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 300 200] " + extra, content);
    };
    const auto image = [](const std::string& entries, const std::string& data) {
        return fixtures::stream_object("/Type /XObject /Subtype /Image /BitsPerComponent 8 " + entries, data);
    };
    const std::string draw_image = "q 160 0 0 120 120 40 cm /Im Do Q";
    const std::string hello = "BT /F1 40 Tf 0 g 90 90 Td (Hello) Tj ET";
    const std::string boxes = fixtures::font_program({});
    const auto [cjk, cids] = vertical_cjk(6);
    // Two Type 3 fonts: the glyph of the first shows the glyph of the second.
    const auto type3 = [](const std::string& code, const std::string& procs, const std::string& resources) {
        return "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0]"
               " /CharProcs << /g " + procs + " >> /Encoding << /Type /Encoding /Differences [" + code +
               " /g] >> /FirstChar " + code + " /LastChar " + code + " /Widths [1000] " + resources + " >>";
    };
    const struct {
        std::string name;
        std::string bytes;  // empty when a fixture made no font
    } cases[] = {
        {"a link with a look of its own",
         one_page("<< >>", "",
                  {"<< /Type /Annot /Subtype /Link /Rect [120 40 280 160] /F 4 /Border [0 0 0] /AP << /N 7 0 R >> >>",
                   fixtures::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 160 120]",
                                           "0 g 0 0 160 120 re f")},
                  "", "/Annots [6 0 R]")},
        {"two content streams, the first ending in a comment without an end of line",
         fixtures::assemble_pdf(
             {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << >> /Contents [4 0 R 5 0 R] >>",
              fixtures::stream_object("", "0 g 120 40 160 120 re f % the hole follows"),
              fixtures::stream_object("", "1 g 150 70 100 60 re f\n")})},
        {"a path with an integer beyond 32 bits",
         one_page("<< >>", "0 g 4294967396 40 m 200 40 l 200 160 l h f", {})},
        {"a difference blend under a page group",
         one_page("<< /ExtGState << /D 6 0 R >> >>",
                  "0 g 100 40 120 120 re f /D gs 1 g 160 80 120 80 re f",
                  {"<< /Type /ExtGState /BM /Difference >>"}, "", "/Group << /S /Transparency /CS /DeviceRGB >>")},
        {"sc with more operands than the space has",
         one_page("<< >>", "/DeviceGray cs 0.7 0.5 0.1 sc 120 40 160 120 re f", {})},
        {"an indexed image with values past hival",
         one_page("<< /XObject << /Im 6 0 R >> >>", draw_image,
                  {image("/Width 2 /Height 2 /ColorSpace [/Indexed /DeviceRGB 1 <808080FFFFFF>]",
                         std::string("\x00\x05\x05\x00", 4))})},
        {"an indexed lookup shorter than hival",
         one_page("<< /XObject << /Im 6 0 R >> >>", draw_image,
                  {image("/Width 2 /Height 2 /ColorSpace [/Indexed /DeviceRGB 3 <808080>]",
                         std::string("\x00\x02\x02\x00", 4))})},
        {"a clip with no path, then a fill", one_page("<< >>", "0 g W n 120 40 160 120 re f", {})},
        {"a dash of zeros and a negative dash",
         one_page("<< >>",
                  "0 g 12 w [0 0] 0 d 120 140 m 280 140 l S [-4 8] 0 d 120 80 m 280 80 l S", {})},
        {"a shading with a background drawn by sh",
         one_page("<< /Shading << /Sh 6 0 R >> >>", "q 100 40 180 120 re W n /Sh sh Q",
                  {"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [170 0 210 0] /Extend [false false]"
                   " /Background [0] /Function << /FunctionType 2 /Domain [0 1] /C0 [0.3] /C1 [0.7] /N 1 >> >>"})},
        {"a knockout group",
         one_page("<< /XObject << /K 6 0 R >> >>", "/K Do",
                  {form("/Group << /S /Transparency /K true >> /Resources << /ExtGState << /H 7 0 R >> >>",
                        "0 g 100 40 120 100 re f /H gs 0 g 160 70 120 100 re f"),
                   "<< /Type /ExtGState /ca 0.5 >>"})},
        {"overprint",
         one_page("<< /ExtGState << /O 6 0 R >> >>",
                  "0 0 0 1 k 100 40 120 100 re f /O gs 0 0 0 0 k 160 70 120 100 re f",
                  {"<< /Type /ExtGState /OP true /op true /OPM 1 >>"})},
        {"an image whose Flate data is shorter than its size",
         one_page("<< /XObject << /Im 6 0 R >> >>", draw_image,
                  {image("/Width 100 /Height 100 /ColorSpace /DeviceGray /Filter /FlateDecode",
                         fixtures::deflated_repeats("\x80", 100 * 30))})},
        {"CR LF after an inline image's ID",
         one_page("<< >>",
                  "q 160 0 0 120 120 40 cm BI /W 2 /H 2 /CS /G /BPC 8 ID\r\n" +
                      std::string("\x00\xff\xff\x00", 4) + "\nEI Q",
                  {})},
        {"widths that start after the text's codes",
         boxes.empty() ? "" : one_page("<< /Font << /F1 6 0 R >> >>", hello, truetype_objects(boxes, 6, 120))},
        {"a resource named /F#231",
         one_page("<< /XObject << /F#231 6 0 R >> >>", "/F#231 Do", {form("", "0 g 120 40 160 120 re f")})},
        {"text in render mode 7, then a fill",
         boxes.empty() ? ""
                       : one_page("<< /Font << /F1 6 0 R >> >>",
                                  "q BT /F1 40 Tf 7 Tr 90 90 Td (Hello) Tj ET 0 g 80 60 160 40 re f Q",
                                  truetype_objects(boxes, 6))},
        {"render mode 9",
         boxes.empty() ? "" : one_page("<< /Font << /F1 6 0 R >> >>", "9 Tr " + hello, truetype_objects(boxes, 6))},
        {"an embedded TrueType font with a glyph made of itself",
         [&] {
             const std::string looped = fixtures::font_program({.self_composite = true});
             return looped.empty() ? ""
                                   : one_page("<< /Font << /F1 6 0 R >> >>",
                                              "BT /F1 24 Tf 0 g 90 90 Td (Hello world) Tj ET",
                                              truetype_objects(looped, 6));
         }()},
        {"vertical CJK text",
         cjk.empty() ? ""
                     : one_page("<< /Font << /C 6 0 R >> >>", "BT /C 40 Tf 0 g 180 180 Td <" + cids + "> Tj ET", cjk)},
        {"a Type 3 glyph drawn with another Type 3 font",
         one_page("<< /Font << /T 6 0 R >> >>", "BT /T 80 Tf 0 g 120 40 Td (aa) Tj ET",
                  {type3("97", "7 0 R", "/Resources << /Font << /U 8 0 R >> >>"),
                   fixtures::stream_object("", "1000 0 0 0 1000 1000 d1 BT /U 1000 Tf 0 0 Td (b) Tj ET"),
                   type3("98", "9 0 R", ""),
                   fixtures::stream_object("", "1000 0 0 0 1000 1000 d1 0 0 800 800 re f")})},
    };
    const std::string path = g_cupsd->dir() + "/constructs.pdf";
    const auto judge = [&](const std::string& bytes) {
        ASSERT_FALSE(bytes.empty()) << "a font fixture made no program";
        ASSERT_TRUE(fixtures::write_bytes(path, bytes));
        Sheets sheets[2];
        print_both_modes(path, sheets);
        expect_alike(sheets, 20, 0);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        judge(c.bytes);
    }
}

// The widest image a PDF holds, in pixels, by poppler; 0 for none. A
// sheet sent as bitmaps holds images as wide as the sheet.
int widest_image(const fs::path& file) {
    std::istringstream list(run_output("pdfimages -list '" + file.string() + "'"));
    int widest = 0, row = 0;
    for (std::string line; std::getline(list, line);) {
        if (++row <= 2) continue;
        std::istringstream fields(line);
        int page = 0, number = 0, width = 0;
        std::string type;
        if (fields >> page >> number >> type >> width) widest = std::max(widest, width);
    }
    return widest;
}

// A 16 × 16 grey baseline JPEG of four squares, dark and light, as a JPEG
// library writes it (with its JFIF marker), ending with its end marker.
std::string four_squares_jpeg() {
    const std::string hex =
        "ffd8ffe000104a46494600010100000100010000ffdb004300080606070605080707070909080a0c140d0c0b0b0c1912130f141d1a1f"
        "1e1d1a1c1c20242e2720222c231c1c2837292c30313434341f27393d38323c2e333432ffc0000b080010001001011100ffc4001f0000"
        "010501010101010100000000000000000102030405060708090a0bffc400b5100002010303020403050504040000017d010203000411"
        "05122131410613516107227114328191a1082342b1c11552d1f02433627282090a161718191a25262728292a3435363738393a434445"
        "464748494a535455565758595a636465666768696a737475767778797a838485868788898a92939495969798999aa2a3a4a5a6a7a8a9"
        "aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8e9eaf1f2f3f4f5f6f7f8f9faffda00080101"
        "00003f00f48af97e8afa82bfffd9";
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// What mainstream producers write, made here in small: each goes direct
// (the direct job's sheet holds no bitmap of the page), and printed in both
// modes to the queue that takes PDF, each renderer's sheet of the direct
// job is its sheet of the bitmap job, to the cell (within the faces each
// renderer stands in for a standard face).
TEST(Cups, WhatProducersWriteGoesDirectAndPrintsAsTheScreenShows) {
    REQUIRE_CUPSD();
    // Bars of heights of their own: a glyph drawn in place of another shows.
    const std::string bars =
        fixtures::font_program({.chars = "Helo wrd\x93\x94", .unicode_cmap = true, .distinct_glyphs = true});
    const auto page = [](const std::string& resources, const std::vector<std::string>& contents,
                         const std::vector<std::string>& objects) {
        std::string refs;
        for (std::size_t i = 0; i < contents.size(); ++i) refs += std::to_string(4 + i) + " 0 R ";
        std::vector<std::string> all = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources " + resources +
                                            " /Contents [" + refs + "] >>"};
        all.insert(all.end(), contents.begin(), contents.end());
        all.insert(all.end(), objects.begin(), objects.end());
        return fixtures::assemble_pdf(all);
    };
    // One filled shape of many points, so that LZW's codes grow past 9 bits.
    std::string disc = "0 g 200 100 m";
    for (int i = 1; i < 400; ++i) {
        char point[48];
        std::snprintf(point, sizeof point, " %.2f %.2f l", 150 + 50 * std::cos(i * 0.0157080),
                      100 + 50 * std::sin(i * 0.0157080));
        disc += point;
    }
    disc += " h f\n";
    // Times-Roman's, from 32 on in the standard encoding, then those of
    // the differences.
    const std::string times_widths =
        "250 333 408 500 500 833 778 333 333 333 500 564 250 333 250 278 500 500 500 500 500 500 500 500 500 500"
        " 278 278 564 564 564 444 921 722 667 667 722 611 556 722 722 333 389 722 611 889 722 722 556 722 667 556"
        " 611 722 722 944 722 722 611 333 278 333 469 500 333 444 500 444 500 444 333 500 500 278 278 500 278 778"
        " 500 500 500 500 333 389 278 500 500 722 500 500 444 480 200 480 541 0 564 1000 556 444 500";
    const std::string framed = "0 g 120 40 160 120 re f 1 g 150 70 100 60 re f\n";
    const struct {
        std::string name;
        std::string bytes;  // empty when a fixture made no font
        int per_ink = 0;
    } cases[] = {
        {"a non-symbolic TrueType subset under WinAnsiEncoding",
         bars.empty() ? ""
                      : one_page("<< /Font << /F1 6 0 R >> >>", "BT /F1 80 Tf 0 g 40 60 Td (\x93Hl\x94) Tj ET",
                                 truetype_objects(bars, 6, 32, 148)),
         40},
        {"a JPEG ending with its end marker twice",
         one_page("<< /XObject << /Im 6 0 R >> >>", "q 60 0 0 60 120 40 cm /Im Do Q",
                  {fixtures::stream_object("/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceGray"
                                           " /BitsPerComponent 8 /Filter /DCTDecode",
                                           four_squares_jpeg() + "\xff\xd9")})},
        {"a graphics state with a smoothness",
         one_page("<< /ExtGState << /S 6 0 R >> >>", "/S gs 0 g 120 40 160 120 re f",
                  {"<< /Type /ExtGState /SM 0.02 >>"})},
        {"content in ASCII85 then Flate",
         page("<< >>",
              {fixtures::stream_object("/Filter [/ASCII85Decode /FlateDecode]",
                                       fixtures::ascii85_encoded(fixtures::deflated_repeats(framed, framed.size())))},
              {})},
        {"content in LZW, ASCIIHex and run lengths, a stream each",
         page("<< >>",
              {fixtures::stream_object("/Filter /LZWDecode", fixtures::lzw_encoded(disc)),
               fixtures::stream_object("/Filter /ASCIIHexDecode", fixtures::ascii_hex_encoded("1 g 130 90 40 20 re f\n")),
               fixtures::stream_object("/Filter /RunLengthDecode",
                                       fixtures::run_length_encoded("0 g    135 95 30 10 re f\n"))},
              {})},
        {"a standard face with differences, as groff writes its faces",
         page("<< /Font << /T 5 0 R >> >>",
              {fixtures::stream_object("", "BT /T 9 Tf 0 g 30 170 Td 14 TL (\x83" "fi\x82 \x80 \x81\x84 Euro) Tj"
                                           " T* (\x83" "fi\x82 \x80 \x81\x84 Euro) Tj T* (\x83" "fi\x82 \x80 \x81\x84 Euro) Tj"
                                           " T* (\x83" "fi\x82 \x80 \x81\x84 Euro) Tj T* (\x83" "fi\x82 \x80 \x81\x84 Euro) Tj"
                                           " T* (\x83" "fi\x82 \x80 \x81\x84 Euro) Tj T* (\x83" "fi\x82 \x80 \x81\x84 Euro) Tj"
                                           " T* (\x83" "fi\x82 \x80 \x81\x84 Euro) Tj T* (\x83" "fi\x82 \x80 \x81\x84 Euro) Tj ET\n")},
              {"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding << /Type /Encoding /Differences [128"
               " /minus /emdash /fi /quotedblleft /Euro] >> /FirstChar 32 /LastChar 132 /Widths [" + times_widths +
               "] >>"}),
         15},
    };
    const std::string path = g_cupsd->dir() + "/producers.pdf";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty()) << "a font fixture made no program";
        ASSERT_TRUE(fixtures::write_bytes(path, c.bytes));
        Sheets sheets[2];
        bool direct = true;
        print_both_modes(path, sheets, [&](const fs::path& out) {
            if (direct) EXPECT_LE(widest_image(out), 16) << "the page went as bitmaps";
            direct = false;
        });
        expect_alike(sheets, 20, c.per_ink);
    }
}

TEST(Cups, TheMarginsQueueGetsPostScript) {
    REQUIRE_CUPSD();
    const std::string doc = write_document("two.pdf", 2);
    const fs::path ps = g_cupsd->dir() + "/out/margins.ps";
    int status = -1;
    const std::string out = print_cli(doc + " margins 1,2 --touch", &status);
    EXPECT_EQ(status, 0) << out;
    wait_idle("margins");
    std::ifstream in(ps, std::ios::binary);
    std::string head(4, '\0');
    in.read(head.data(), 4);
    EXPECT_EQ(head, "%!PS");
}

// What print_cli said, its exit status and how long it ran.
struct Outcome {
    std::string said;
    int status = -1;
    double seconds = 0;
};

Outcome timed_print_cli(const std::string& args, const std::string& prefix = "") {
    Outcome o;
    const auto start = std::chrono::steady_clock::now();
    o.said = run_output(prefix + std::string(TARVOK_PRINT_CLI) + " " + args, &o.status);
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return o;
}

// After a cancelled job: every job that came of it is cancelled (none
// pending, held, still incoming or processing) and the queue wrote
// nothing. A program that did not end by itself leaves its job to the
// scheduler as it was, which is checked at once and then cleared for the
// next run. Returns how many jobs came of it.
int expect_cancelled_and_gone(const std::string& queue, const JobStates& before, const fs::path& output,
                              bool ended) {
    if (ended) wait_idle(queue);
    int made = 0;
    for (const auto& [id, state] : jobs_of(queue)) {
        bool old = false;
        for (const auto& job : before) old = old || job.first == id;
        if (old) continue;
        ++made;
        EXPECT_EQ(state, IPP_JSTATE_CANCELED) << "job " << id;
    }
    EXPECT_LE(made, 1);
    if (!ended) {
        g_cupsd->run("cancel -a " + queue);
        wait_idle(queue);
    }
    EXPECT_FALSE(fs::exists(output)) << output;
    return made;
}

// A direct job cancelled wherever it is (reading and judging the file,
// building its sheets, any part of its send) ends as cancelled, with the
// program still up: the scheduler keeps no job of it but a cancelled one,
// and the queue writes nothing. The points are the job's start and each
// sheet's progress but the last; the assertions hold whichever step the
// start meets.
TEST(Cups, CancelAtAnyPointOfADirectJobEndsItCleanly) {
    REQUIRE_CUPSD();
    const std::string queue = "cancels";
    const fs::path out = g_cupsd->dir() + "/out/cancels.pdf";
    ASSERT_TRUE(g_cupsd->add_pdf_file_queue(queue, out.string()));
    // Eight pages, each with an image of its own of 3 MiB: a send of many parts.
    constexpr int kPages = 8;
    const std::string doc = g_cupsd->dir() + "/cancel-images.pdf";
    ASSERT_TRUE(fixtures::write_bytes(doc, fixtures::pages_with_large_images(kPages, 3 << 20)));
    std::string pages;
    for (int i = 1; i <= kPages; ++i) pages += (i > 1 ? "," : "") + std::to_string(i);

    // Uncancelled, the unchanged file comes out whole.
    const Outcome whole = timed_print_cli(doc + " " + queue + " " + pages);
    ASSERT_EQ(whole.status, 0) << whole.said;
    ASSERT_TRUE(whole.said.ends_with("progress 8/8\nsuccess\n")) << whole.said;
    wait_idle(queue);
    ASSERT_TRUE(fs::exists(out));
    fs::remove(out);

    // At once and soon after the start (reading and judging the file), then
    // as each sheet but the last has gone: points the job reaches, never
    // times that a fast run may already have passed.
    std::vector<std::string> cancels = {"--cancel-after-ms 0", "--cancel-after-ms 5"};
    for (int k = 1; k < kPages; ++k) cancels.push_back("--cancel-after " + std::to_string(k));
    int jobs_made = 0;
    for (const auto& cancel : cancels) {
        SCOPED_TRACE(cancel);
        const auto before = jobs_of(queue);
        const Outcome o = timed_print_cli(doc + " " + queue + " " + pages + " " + cancel);
        EXPECT_EQ(o.status, 0) << o.said;
        EXPECT_TRUE(o.said.ends_with("cancelled\n")) << o.said;
        EXPECT_EQ(o.said.find("terminate"), std::string::npos) << o.said;
        jobs_made += expect_cancelled_and_gone(queue, before, out, o.status == 0);
        std::error_code ec;
        fs::remove(out, ec);
    }
    std::printf("uncancelled job: %.2f s\n", whole.seconds);
    // Most of those points lie after the scheduler was given the job.
    EXPECT_GT(jobs_made, 0);

    // Stopped at the points the job passes: the file read, the pages
    // judged, the PDF's first piece written, the engine's comparison of the
    // first and of a middle sheet, each sheet's bytes. Each cancel lands
    // there: no sheet is counted after it, and the scheduler, which had the
    // job from the start, keeps it only as cancelled, whatever of its PDF
    // went ahead as it was written and while the engine compared.
    std::vector<std::string> points = {"read", "judged", "written:1", "compared:1",
                                       "compared:" + std::to_string(kPages / 2)};
    for (int k = 1; k < kPages; ++k) points.push_back("sheet:" + std::to_string(k));
    for (const auto& point : points) {
        SCOPED_TRACE(point);
        const auto before = jobs_of(queue);
        const Outcome o = timed_print_cli(doc + " " + queue + " " + pages + " --cancel-at " + point);
        EXPECT_EQ(o.status, 0) << o.said;
        const std::size_t stopped = o.said.find("stopped at ");
        ASSERT_NE(stopped, std::string::npos) << "the job never passed " << point << ": " << o.said;
        const std::string at = o.said.substr(stopped + 11, o.said.find('\n', stopped) - stopped - 11);
        EXPECT_EQ(o.said.substr(stopped), "stopped at " + at + "\ncancelled\n") << o.said;
        const std::string before_stop = o.said.substr(0, stopped);
        if (point.starts_with("sheet:")) {
            // Sheets may be counted a few at once; the cancel comes at the
            // first count that reaches the point, and none follows it.
            const auto n = std::stoull(at.substr(6));
            EXPECT_GE(n, std::stoull(point.substr(6)));
            EXPECT_TRUE(before_stop.ends_with("progress " + std::to_string(n) + "/" + std::to_string(kPages) + "\n"))
                << o.said;
        } else if (point.starts_with("compared:") || point.starts_with("written:")) {
            // The PDF goes ahead as it is written and while the engine
            // compares: sheets may have counted, never the last.
            EXPECT_EQ(at, point);
            EXPECT_EQ(before_stop.find("progress " + std::to_string(kPages) + "/"), std::string::npos) << o.said;
        } else {
            EXPECT_EQ(at, point);
            EXPECT_EQ(before_stop.find("progress"), std::string::npos) << "a sheet counted before " << point;
        }
        EXPECT_EQ(expect_cancelled_and_gone(queue, before, out, o.status == 0), 1);
        std::error_code ec;
        fs::remove(out, ec);
    }
}

// One 300 × 200 page (object 3) under the page tree node `node` (inside
// the node's dictionary), with the page dictionary's `page` entries, its
// content `content` (object 5; Helvetica is object 4) and the objects from
// 6 on; `catalog` goes into the catalog.
std::string page_under(const std::string& node, const std::string& page, const std::string& content,
                       const std::vector<std::string>& objects, const std::string& catalog = "") {
    std::vector<std::string> all = {
        "<< /Type /Catalog /Pages 2 0 R " + catalog + " >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 " + node + " >>",
        "<< /Type /Page /Parent 2 0 R /Contents 5 0 R " + page + " >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        fixtures::stream_object("", content),
    };
    all.insert(all.end(), objects.begin(), objects.end());
    return fixtures::assemble_pdf(all);
}

// Pages that every common renderer does not draw as the engine does, or
// that the job once built from what the engine flattened, each printed in
// both modes to the queue that takes PDF and drawn from that queue's
// output by poppler, mupdf and ghostscript: the same marks in both (whether the page went direct
// or as bitmaps), and no text in the job that the screen does not show
// ("SECRET" is only where the engine draws nothing).
TEST(Cups, PagesTheEngineReadsApartPrintTheSameMarksInBothModes) {
    REQUIRE_CUPSD();
    const std::string shown = "BT /F1 12 Tf 20 180 Td (Shown words) Tj ET ";
    const std::string helvetica = "/Font << /F1 4 0 R >>";
    const std::string media = "/MediaBox [0 0 300 200]";
    const auto look = [](const std::string& bbox, const std::string& content, const std::string& extra = "") {
        return fixtures::stream_object("/Type /XObject /Subtype /Form /BBox [" + bbox + "] " + extra, content);
    };
    // The look of a state the engine does not draw.
    const std::string secret_look = "0 g 0 20 100 80 re f BT /F1 12 Tf 0 5 Td (SECRET) Tj ET";
    // A dark 2 × 2 grey image, drawn as a square.
    const std::string dark_image =
        fixtures::stream_object("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray"
                                " /BitsPerComponent 8",
                                std::string("\x10\x20\x20\x10", 4));
    const struct {
        std::string name;
        std::string bytes;
    } cases[] = {
        {"a check box whose value is Off and whose looks have no /AS, the On state first",
         page_under("", media + " /Resources << " + helvetica + " >> /Annots [6 0 R]", shown,
                    {"<< /Type /Annot /Subtype /Widget /FT /Btn /T (tick) /V /Off /Rect [150 40 250 140] /F 4"
                     " /AP << /N << /1 7 0 R /Off 8 0 R >> >> >>",
                     look("0 0 100 100", secret_look, "/Resources << " + helvetica + " >>"),
                     look("0 0 100 100", "0 g 0 0 100 4 re f")},
                    "/AcroForm << /Fields [6 0 R] >>")},
        {"a stamp with a state dictionary of looks and no /AS",
         page_under("", media + " /Resources << " + helvetica + " >> /Annots [6 0 R]", shown,
                    {"<< /Type /Annot /Subtype /Stamp /Rect [150 40 250 140] /F 4 /AP << /N << /A 7 0 R /B 8 0 R >> >> >>",
                     look("0 0 100 100", secret_look, "/Resources << " + helvetica + " >>"),
                     look("0 0 100 100", "0 g 0 0 100 50 re f")})},
        {"a stamp beyond 612 x 792 on a page whose larger media box comes from the page tree",
         page_under("/MediaBox [0 0 1000 1000]", "/Resources << " + helvetica + " >> /Annots [6 0 R]",
                    "BT /F1 40 Tf 40 900 Td (Shown words) Tj ET 0 g 40 40 200 200 re f",
                    {"<< /Type /Annot /Subtype /Stamp /Rect [650 650 950 950] /F 4 /AP << /N 7 0 R >> >>",
                     look("0 0 300 300", "0 g 0 0 300 300 re f")})},
        {"a stamp whose look has no resources and uses the page's font and image",
         page_under("", media + " /Resources << " + helvetica + " /XObject << /Im 8 0 R >> >> /Annots [6 0 R]", shown,
                    {"<< /Type /Annot /Subtype /Stamp /Rect [150 40 270 140] /F 4 /AP << /N 7 0 R >> >>",
                     look("0 0 120 100", "q 120 0 0 60 0 0 cm /Im Do Q BT /F1 18 Tf 0 g 0 75 Td (Stamp words) Tj ET"),
                     dark_image})},
        {"a scale left set across a contents array under a stamp",
         fixtures::assemble_pdf(
             {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
              "<< /Type /Page /Parent 2 0 R " + media + " /Resources << " + helvetica +
                  " >> /Contents [5 0 R 6 0 R] /Annots [7 0 R] >>",
              "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
              fixtures::stream_object("", "0.5 0 0 0.5 0 0 cm q"),
              fixtures::stream_object("", "BT /F1 28 Tf 40 340 Td (Half scale words) Tj ET Q"),
              "<< /Type /Annot /Subtype /Stamp /Rect [150 30 280 110] /F 4 /AP << /N 8 0 R >> >>",
              look("0 0 130 80", "0 g 0 0 130 80 re f")})},
        {"a stamp whose look is a stream without /Subtype /Form",
         page_under("", media + " /Resources << " + helvetica + " >> /Annots [6 0 R]", shown + "0 g 20 40 80 80 re f",
                    {"<< /Type /Annot /Subtype /Stamp /Rect [150 40 250 140] /F 4 /AP << /N 7 0 R >> >>",
                     fixtures::stream_object("/Type /XObject /BBox [0 0 100 100]", "0 g 0 0 100 100 re f")})},
        // The engine draws text in a font it stands in for a missing one,
        // so the page shows no text.
        {"resources null on a page whose tree node has an image",
         page_under("/Resources << " + helvetica + " /XObject << /Im 6 0 R >> >>", media + " /Resources null",
                    "0 g 20 40 80 80 re f q 120 0 0 100 150 40 cm /Im Do Q", {dark_image})},
        {"rotate null on a square page whose tree node turns a quarter",
         page_under("/Rotate 90", "/MediaBox [0 0 300 300] /Resources << " + helvetica + " >> /Rotate null",
                    "BT /F1 24 Tf 20 260 Td (Shown words) Tj ET 0 g 20 20 120 60 re f", {})},
        {"an image without a colour space",
         page_under("", media + " /Resources << " + helvetica + " /XObject << /Im 6 0 R >> >>",
                    shown + "q 120 0 0 100 150 40 cm /Im Do Q",
                    {fixtures::stream_object("/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8",
                                             std::string("\x10\x20\x20\x10", 4))})},
        {"content that restores once more than it saves",
         page_under("", media + " /Resources << " + helvetica + " >>", "Q " + shown + "0 g 20 40 120 100 re f", {})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = g_cupsd->dir() + "/apart.pdf";
        ASSERT_TRUE(fixtures::write_bytes(path, c.bytes));
        Sheets sheets[2];
        print_both_modes(path, sheets, [](const fs::path& out) {
            const std::string text = run_output("pdftotext '" + out.string() + "' -");
            EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
        });
        // The tolerance of the faces each renderer stands in for fonts the
        // file does not embed.
        expect_alike(sheets, 20, 15);
    }
}

// How many images a PDF holds, by poppler.
int image_count(const fs::path& file) {
    std::istringstream list(run_output("pdfimages -list '" + file.string() + "'"));
    int lines = 0;
    for (std::string line; std::getline(list, line);) ++lines;
    return std::max(0, lines - 2);
}

// Pages beyond what a direct attempt takes on, whose judging once went on
// for minutes without reading the cancel flag: one whose resources reach
// 400,000 objects (a tree of forms, 57 MB), one whose content inflates to
// 300 MB (of comments here, which the engine's bitmaps read at once;
// print_bench keeps 300 MB of drawing, whose bitmaps take minutes and
// gigabytes). The unchanged file is tried direct, given up and printed as
// bitmaps, and the scheduler's job of it completes; cancelled as soon as
// it is asked for, the job ends cancelled and leaves nothing at the
// scheduler but a cancelled job.
TEST(Cups, AHeavyPageGoesAsBitmapsAndItsJobCancelsCleanly) {
    REQUIRE_CUPSD();
    const std::string deep = g_cupsd->dir() + "/deep.pdf";
    ASSERT_TRUE(fixtures::write_deep_page(deep, 400'000));
    const std::string inflating = g_cupsd->dir() + "/inflating.pdf";
    {
        const std::string data = fixtures::deflated_repeats("% nothing drawn, only read\n", 300'000'000);
        ASSERT_FALSE(data.empty());
        ASSERT_TRUE(fixtures::write_bytes(
            inflating,
            fixtures::assemble_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
                                    " /Resources << >> >>",
                                    fixtures::stream_object("/Filter /FlateDecode", data)})));
    }
    const fs::path out = g_cupsd->dir() + "/out/pdffile.pdf";
    for (const auto& [name, path] : {std::pair<std::string, std::string>{"400,000 objects", deep},
                                     {"content of 300 MB", inflating}}) {
        SCOPED_TRACE(name);
        {
            SCOPED_TRACE("uncancelled");
            std::error_code ec;
            fs::remove(out, ec);
            const auto before = jobs_of("pdffile");
            int status = -1;
            const std::string said = print_cli(path + " pdffile 1", &status);
            EXPECT_EQ(status, 0) << said;
            EXPECT_EQ(said, "progress 1/1\nsuccess\n");
            wait_idle("pdffile");
            int made = 0;
            for (const auto& [id, state] : jobs_of("pdffile")) {
                bool old = false;
                for (const auto& job : before) old = old || job.first == id;
                if (old) continue;
                ++made;
                EXPECT_EQ(state, IPP_JSTATE_COMPLETED) << "job " << id;
            }
            EXPECT_EQ(made, 1);
            ASSERT_TRUE(fs::exists(out));
            // Bitmaps: the sheet is one image, with no text.
            const PdfFacts f = facts(out);
            EXPECT_EQ(f.pages, 1);
            EXPECT_EQ(f.fonts, 0);
            EXPECT_GE(image_count(out), 1);
        }
        {
            SCOPED_TRACE("cancelled at once");
            std::error_code ec;
            fs::remove(out, ec);
            const auto before = jobs_of("pdffile");
            int status = -1;
            const std::string said = print_cli(path + " pdffile 1 --cancel-after-ms 0", &status);
            EXPECT_EQ(status, 0) << said;
            EXPECT_EQ(said, "cancelled\n");
            expect_cancelled_and_gone("pdffile", before, out, status == 0);
        }
    }
}

}  // namespace
