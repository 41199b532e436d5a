// What mainstream producers write, printed: each page of the small
// documents in tests/fixtures/producers/ (made by
// scripts/make_producer_fixtures.sh) goes direct or as bitmaps as its row
// says, and prints the same marks in both modes under poppler, mupdf and
// ghostscript, through a private scheduler's file queue of a printer that
// takes PDF.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "cups_helpers.h"
#include "cupsd.h"
#include "pdf_builder.h"

namespace {

namespace fs = std::filesystem;

using cups_helpers::g_cupsd;

// Bitmaps come at this resolution, in colour: the sheets are compared in
// colour, and a page's own images are told from bitmaps by it.
constexpr int kDpi = 300;

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(
    new cups_helpers::SchedulerEnvironment({}, [](fixtures::PrivateCupsd& cupsd) {
        return cupsd.run("lpadmin -p pdffile -E -v file://" + cupsd.dir() + "/out/pdffile.pdf" +
                         " -P /usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd -o PageSize=A4") &&
               cupsd.run("lpadmin -p pdffile -o print-color-mode-default=color -o printer-resolution-default=" +
                         std::to_string(kDpi) + "dpi");
    }));

enum class Goes { Direct, Bitmaps };

struct Row {
    const char* file;
    int page;  // 1-based
    Goes goes;
};

// Which pages go direct today, with what sends the others as bitmaps:
// flip a row once what its page holds is admitted.
constexpr Row kRows[] = {
    {"pdftex.pdf", 1, Goes::Direct},
    {"pdftex.pdf", 2, Goes::Direct},
    {"luatex.pdf", 1, Goes::Direct},
    {"luatex.pdf", 2, Goes::Direct},
    {"xetex.pdf", 1, Goes::Direct},
    {"xetex.pdf", 2, Goes::Direct},
    {"writer.pdf", 1, Goes::Direct},
    {"writer.pdf", 2, Goes::Direct},
    {"impress.pdf", 1, Goes::Direct},
    // An axial shading of sampled colours painted by `sh`, over a
    // landscape page: the engine's own check finds its sheet a level
    // apart here and there, which it lets through.
    {"impress.pdf", 2, Goes::Direct},
    {"chromium.pdf", 1, Goes::Direct},
    {"chromium.pdf", 2, Goes::Direct},  // an axial shading as a pattern with a matrix
    {"cairo.pdf", 1, Goes::Direct},  // a non-symbolic TrueType subset with /WinAnsiEncoding
    {"cairo.pdf", 2, Goes::Direct},  // the same, and an image
    {"ps2pdf.pdf", 1, Goes::Direct},
    {"ps2pdf.pdf", 2, Goes::Direct},  // a small image written inline with a filter
    {"ps2pdf.pdf", 3, Goes::Direct},
    {"ps2pdf-jpeg.pdf", 1, Goes::Direct},
    {"ps2pdf-jpeg.pdf", 2, Goes::Direct},  // the inline image
    {"ps2pdf-jpeg.pdf", 3, Goes::Direct},   // a JPEG of Ghostscript's encoder
    {"pdfa.pdf", 1, Goes::Direct},
    {"pdfa.pdf", 2, Goes::Direct},  // the inline image
    {"pdfa.pdf", 3, Goes::Direct},
    {"reportlab.pdf", 1, Goes::Direct},  // content in /ASCII85Decode then /FlateDecode
    {"reportlab.pdf", 2, Goes::Direct},
    {"groff.pdf", 1, Goes::Direct},  // standard faces with /Differences
    {"groff.pdf", 2, Goes::Direct},
    {"img2pdf.pdf", 1, Goes::Direct},  // a PNG
    {"img2pdf.pdf", 2, Goes::Direct},  // a JPEG
};

class Producers : public ::testing::TestWithParam<Row> {};

TEST_P(Producers, PagesGoAsTheirRowSaysAndPrintAlikeInBothModes) {
    REQUIRE_CUPSD();
    const Row& row = GetParam();
    const fs::path source = fs::path(TARVOK_PRODUCER_FIXTURES) / row.file;
    ASSERT_TRUE(fs::exists(source)) << source;
    // A copy: bitmap mode saves the file anew.
    const std::string path = g_cupsd->dir() + "/" + row.file;
    fs::copy_file(source, path, fs::copy_options::overwrite_existing);
    bool went_as_bitmaps[2] = {};
    cups_helpers::Sheets sheets[2];
    cups_helpers::print_both_modes(path, row.page, "pdffile", g_cupsd->dir() + "/out/pdffile.pdf", sheets,
                                   [&](const fs::path& out, bool bitmap) {
                                       went_as_bitmaps[bitmap] = cups_helpers::only_bitmaps(out, kDpi);
                                   });
    EXPECT_EQ(went_as_bitmaps[0], row.goes == Goes::Bitmaps) << "the unchanged file's job";
    EXPECT_TRUE(went_as_bitmaps[1]) << "the saved file's job";
    // No cell apart, also where a standard face is each renderer's own.
    cups_helpers::expect_alike(sheets, 5, 0);
}

std::string row_name(const ::testing::TestParamInfo<Row>& info) {
    std::string name = info.param.file;
    name = name.substr(0, name.find('.'));
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name + "_page" + std::to_string(info.param.page);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Producers, ::testing::ValuesIn(kRows), row_name);

// A page of 300 x 200 points painting `content` with `resources`.
std::string one_page(const std::string& resources, const std::string& content,
                     const std::vector<std::string>& objects = {}) {
    std::vector<std::string> all = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Resources " + resources + " >>",
        fixtures::stream_object("", content)};
    all.insert(all.end(), objects.begin(), objects.end());
    return fixtures::assemble_pdf(all);
}

// The shadings the producers above write, and their kin the judge admits
// with them: each goes direct and prints alike in both modes.
TEST(Producers, ShadingsGoDirectAndPrintAlikeInBothModes) {
    REQUIRE_CUPSD();
    const std::string red_to_blue = "<< /FunctionType 2 /Domain [0 1] /C0 [0.9 0.1 0.1] /C1 [0.1 0.1 0.9] /N 1 >>";
    const std::string green_to_blue = "<< /FunctionType 2 /Domain [0 1] /C0 [0.1 0.9 0.1] /C1 [0.1 0.1 0.9] /N 1 >>";
    const std::string clipped_sh = "q 20 20 260 160 re W n /Sh sh Q";
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"an axial shading painted by sh",
         one_page("<< /Shading << /Sh << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [40 0 260 30]"
                  " /Extend [true true] /Function " + red_to_blue + " >> >> >>",
                  clipped_sh)},
        {"a radial shading, one circle inside the other, painted by sh",
         one_page("<< /Shading << /Sh << /ShadingType 3 /ColorSpace /DeviceRGB /Coords [150 100 10 170 110 90]"
                  " /Extend [true true] /Function " + red_to_blue + " >> >> >>",
                  clipped_sh)},
        {"an axial shading pattern of stitched colours under a matrix",
         one_page("<< /Pattern << /P << /PatternType 2 /Matrix [0.5 0 0 -0.5 40 180] /Shading << /ShadingType 2"
                  " /ColorSpace /DeviceRGB /Coords [0 0 400 0] /Extend [true true] /Function << /FunctionType 3"
                  " /Domain [0 1] /Functions [" + red_to_blue + " " + green_to_blue + "] /Bounds [0.4]"
                  " /Encode [0 1 0 1] >> >> >> >> >>",
                  "/Pattern cs /P scn 20 20 260 160 re f")},
        {"a grey axial shading of two samples in cubic order painted by sh",
         one_page("<< /Shading << /Sh << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 20 0 180]"
                  " /Extend [true true] /Function 5 0 R >> >> >>",
                  clipped_sh,
                  {fixtures::stream_object("/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8"
                                           " /Order 3",
                                           std::string("\x20\xe0", 2))})},
    };
    const std::string path = g_cupsd->dir() + "/shading.pdf";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fixtures::write_bytes(path, c.bytes));
        bool went_as_bitmaps[2] = {};
        cups_helpers::Sheets sheets[2];
        cups_helpers::print_both_modes(path, 1, "pdffile", g_cupsd->dir() + "/out/pdffile.pdf", sheets,
                                       [&](const fs::path& out, bool bitmap) {
                                           went_as_bitmaps[bitmap] = cups_helpers::only_bitmaps(out, kDpi);
                                       });
        EXPECT_FALSE(went_as_bitmaps[0]) << "the unchanged file's job";
        EXPECT_TRUE(went_as_bitmaps[1]) << "the saved file's job";
        cups_helpers::expect_alike(sheets, 5, 0);
    }
}

}  // namespace
