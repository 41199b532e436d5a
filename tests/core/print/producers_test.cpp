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

#include "cups_helpers.h"
#include "cupsd.h"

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
    {"impress.pdf", 2, Goes::Bitmaps},  // an axial shading painted by `sh`
    {"chromium.pdf", 1, Goes::Direct},
    {"chromium.pdf", 2, Goes::Bitmaps},  // an axial shading as a pattern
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

}  // namespace
