// Jobs to a queue that takes PDF whose pages go partly as vectors, partly
// as the engine's own images: through print_cli and the real render thread
// to a private scheduler's file queue, the printed file read by its images
// and text and drawn by poppler, mupdf and ghostscript against the same
// pages printed as bitmaps.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cups_helpers.h"
#include "cupsd.h"
#include "pdf_builder.h"

namespace {

namespace fs = std::filesystem;

using cups_helpers::g_cupsd;
using cups_helpers::print_cli;
using cups_helpers::wait_idle;
using cups_helpers::read_ppm;
using cups_helpers::Sheet;

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(
    new cups_helpers::SchedulerEnvironment({}, [](fixtures::PrivateCupsd& cupsd) {
        // The scheduler only runs its own pdftopdf for this queue.
        return cupsd.run("lpadmin -p pdffile -E -v file://" + cupsd.dir() + "/out/pdffile.pdf" +
                         " -P /usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd -o PageSize=A4");
    }));

std::string run_output(const std::string& command) { return fixtures::command_output(command); }

constexpr std::array<const char*, 3> kRenderers = {"poppler", "mupdf", "ghostscript"};

// Page `page` (1-based) of `file` drawn by the renderer `r` of kRenderers.
Sheet sheet_of(const fs::path& file, int page, std::size_t r) {
    const std::string prefix = g_cupsd->dir() + "/sheet";
    const std::string picture = prefix + ".ppm";
    const std::string n = std::to_string(page);
    // A renderer that fails must not leave the last sheet to be read.
    std::error_code ec;
    fs::remove(picture, ec);
    const std::string in = "'" + file.string() + "'";
    if (r == 0) run_output("pdftoppm -r 36 -f " + n + " -l " + n + " -singlefile " + in + " '" + prefix + "'");
    if (r == 1) run_output("mutool draw -q -r 36 -F ppm -o '" + picture + "' " + in + " " + n);
    // Anti-aliased, as the other two draw.
    if (r == 2)
        run_output("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -dTextAlphaBits=4 -dGraphicsAlphaBits=4 -r36"
                   " -dFirstPage=" + n + " -dLastPage=" + n + " -o '" + picture + "' " + in);
    return read_ppm(picture);
}

// `path`'s pages printed to the file queue; the printed file's path.
fs::path print_to_file(const std::string& path, const std::string& pages, bool bitmaps, const std::string& name) {
    const fs::path out = g_cupsd->dir() + "/out/pdffile.pdf";
    std::error_code ec;
    fs::remove(out, ec);
    int status = -1;
    const std::string said = print_cli("'" + path + "' pdffile " + pages + (bitmaps ? " --touch" : ""), &status);
    EXPECT_EQ(status, 0) << said;
    EXPECT_TRUE(said.ends_with("success\n")) << said;
    wait_idle("pdffile");
    const fs::path kept = g_cupsd->dir() + "/" + name;
    fs::copy_file(out, kept, fs::copy_options::overwrite_existing, ec);
    EXPECT_FALSE(ec) << "no printed file: " << ec.message();
    return kept;
}

// The 1-based pages of a PDF that show an image, as pdfimages lists them.
std::set<int> pages_with_images(const fs::path& file) {
    std::istringstream list(run_output("pdfimages -list '" + file.string() + "'"));
    std::set<int> pages;
    std::string line;
    while (std::getline(list, line)) {
        int page = 0;
        if (std::sscanf(line.c_str(), "%d", &page) == 1) pages.insert(page);
    }
    return pages;
}

// Each page of both jobs (the unchanged file's, then the bitmaps') under
// each renderer: the same size, inked beyond `min_ink` cells (or not at all
// when it is 0), and at most one cell in `per_ink[page]` of the inked apart
// (none when it is 0).
void expect_alike(const fs::path& direct, const fs::path& bitmaps, const std::vector<int>& per_ink, int min_ink) {
    for (std::size_t page = 0; page < per_ink.size(); ++page) {
        for (std::size_t r = 0; r < kRenderers.size(); ++r) {
            SCOPED_TRACE(std::string(kRenderers[r]) + ", page " + std::to_string(page + 1));
            const Sheet a = sheet_of(direct, int(page) + 1, r);
            const Sheet b = sheet_of(bitmaps, int(page) + 1, r);
            cups_helpers::expect_sheet_alike(a, b, min_ink, per_ink[page], min_ink == 0);
        }
    }
}

std::string a4_page(int contents, int font) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents " + std::to_string(contents) +
           " 0 R /Resources << /Font << /F1 " + std::to_string(font) + " 0 R >> >> >>";
}

std::string lines_of(const std::string& words) {
    std::string text = "BT /F1 28 Tf 60 760 Td";
    for (int i = 0; i < 8; ++i) text += " (" + words + ") Tj 0 -60 Td";
    return text + " ET";
}

// Three A4 pages: plain text and a grey box (the queue prints in grey,
// which vectors leave to the printer), which goes as vectors; text and a
// grey box that the engine draws in the default grey space of object 10,
// the page's colour spaces through a reference of another generation
// (`10 1 R`), which the structure library reads as none, so that only the
// engine's reading of the job's PDF refuses it; and a CMYK box, which the
// judge refuses.
std::string mixed_document() {
    const std::string helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding";
    return fixtures::assemble_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /Count 3 >>",
        a4_page(4, 9),
        fixtures::stream_object("", lines_of("Plain words") + " 0.3 g 60 60 300 200 re f"),
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 6 0 R /Resources << /Font << /F1 9 0 R >> "
        "/ColorSpace 10 1 R >> >>",
        fixtures::stream_object("", "BT /F1 28 Tf 60 760 Td (AAAA) Tj 0 -60 Td (AAAA) Tj ET /DeviceGray cs 0.3 sc 60 60 "
                                    "300 200 re f"),
        a4_page(8, 9),
        fixtures::stream_object("", lines_of("Press colours") + " 0 1 1 0 k 60 60 300 200 re f"),
        helvetica + " >>",
        "<< /DefaultGray [/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] "
        "/N 1 >>] >>",
    });
}

// A refused page and a plain one in one job: the plain page's sheet stays
// vectors (its text is text, no image on it), the refused pages' sheets
// are the engine's images, and every sheet prints as the bitmap job's does.
TEST(MixedJob, PagesThatCannotGoAsVectorsGoAsTheirBitmapsInTheSameJob) {
    REQUIRE_CUPSD();
    const std::string path = g_cupsd->dir() + "/mixed.pdf";
    ASSERT_TRUE(fixtures::write_bytes(path, mixed_document()));
    const fs::path direct = print_to_file(path, "1,2,3", false, "direct.pdf");
    const fs::path bitmaps = print_to_file(path, "1,2,3", true, "bitmaps.pdf");
    EXPECT_EQ(pages_with_images(direct), (std::set<int>{2, 3}));
    EXPECT_EQ(pages_with_images(bitmaps), (std::set<int>{1, 2, 3}));
    EXPECT_NE(run_output("pdftotext -f 1 -l 1 '" + direct.string() + "' -").find("Plain words"), std::string::npos);
    // The plain page's unembedded face is each renderer's own; the images
    // are the same pixels.
    expect_alike(direct, bitmaps, {15, 0, 0}, 20);
}

// A page repeated and the refused page first: each sheet in its place,
// counted as the pages go.
TEST(MixedJob, RepeatedPagesKeepTheirOrderAndProgress) {
    REQUIRE_CUPSD();
    const std::string path = g_cupsd->dir() + "/mixed.pdf";
    ASSERT_TRUE(fixtures::write_bytes(path, mixed_document()));
    int status = -1;
    const std::string said = print_cli("'" + path + "' pdffile 3,1,3,2", &status);
    EXPECT_EQ(said, "progress 1/4\nprogress 2/4\nprogress 3/4\nprogress 4/4\nsuccess\n");
    wait_idle("pdffile");
    const fs::path out = g_cupsd->dir() + "/out/pdffile.pdf";
    EXPECT_EQ(pages_with_images(out), (std::set<int>{1, 3, 4}));
    EXPECT_NE(run_output("pdftotext -f 2 -l 2 '" + out.string() + "' -").find("Plain words"), std::string::npos);
}

// A crop box wholly outside the media box: the engine gives the page no
// size, the viewer shows it as blank paper of the document's stand-in size,
// and both modes print that blank paper.
TEST(MixedJob, APageCroppedToNothingPrintsBlankInBothModes) {
    REQUIRE_CUPSD();
    const std::string path = g_cupsd->dir() + "/crop.pdf";
    ASSERT_TRUE(fixtures::write_bytes(
        path, fixtures::assemble_pdf({
                  "<< /Type /Catalog /Pages 2 0 R >>",
                  "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /CropBox [400 400 600 600] /Contents 4 0 R >>",
                  fixtures::stream_object("", "0 0 1 rg 0 0 300 300 re f 1 0 0 rg 450 450 100 100 re f"),
              })));
    const fs::path direct = print_to_file(path, "1", false, "crop-direct.pdf");
    const fs::path bitmaps = print_to_file(path, "1", true, "crop-bitmaps.pdf");
    expect_alike(direct, bitmaps, {0}, 0);
}

}  // namespace
