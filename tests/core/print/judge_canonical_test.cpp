// The judge's canonical values through the real structure library: a page
// whose own numbers (its turn, its boxes) or whose content readers hold
// apart goes as bitmaps, its plain neighbours direct.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "core/print/job_pdf.h"
#include "pdf_builder.h"

namespace {

// One page drawing `content` with Helvetica as /F1, `resources` more of
// its resources, `page` more of its entries and a media box unless told.
struct Page {
    std::string content = "BT /F1 9 Tf 20 100 Td (Hello) Tj ET";
    std::string resources;
    std::string page = "/MediaBox [0 0 300 200]";
    // A form, object 6, when not empty: its content, drawn as /Fm1 with
    // Helvetica as its /F1.
    std::string form;
};

std::string bytes_of(const Page& p) {
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources << /Font << /F1 4 0 R >> " + p.resources +
            " >> " + p.page + " >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        fixtures::stream_object("", p.content),
    };
    if (!p.form.empty())
        objects.push_back(fixtures::stream_object(
            "/Type /XObject /Subtype /Form /BBox [0 0 300 200] /Resources << /Font << /F1 4 0 R >> >>", p.form));
    return fixtures::assemble_pdf(objects);
}

std::optional<bool> judged(const std::string& bytes) {
    const std::string path = fixtures::scratch_folder() + "/canonical.pdf";
    if (!fixtures::write_bytes(path, bytes)) return std::nullopt;
    const std::atomic<bool> stop{false};
    auto pdf = print::JobPdf::open(path, std::nullopt, stop);
    if (!pdf || pdf->page_count() != 1u) return std::nullopt;
    return pdf->judge(0, stop);
}

struct Row {
    std::string name;
    bool direct = false;
    Page page;
};

TEST(JudgeCanonical, PagesWhoseNumbersOrBytesReadersHoldApartGoAsBitmaps) {
    const std::string alpha = "/ExtGState << /GA << /ca 0.5 /CA 0.5 >> >>";
    const std::string form = " /XObject << /Fm1 6 0 R >>";
    const std::string text = "BT /F1 9 Tf 20 100 Td (Hello) Tj ET";
    const std::vector<Row> rows = {
        // The page's turn: the engine reads 32 bits, the others more.
        {"a quarter turn back", true, {.page = "/MediaBox [0 0 300 200] /Rotate -90"}},
        {"a full turn", true, {.page = "/MediaBox [0 0 300 200] /Rotate 360"}},
        {"a turn past 2^31", false, {.page = "/MediaBox [0 0 300 200] /Rotate 2147483700"}},
        {"a turn below -2^31", false, {.page = "/MediaBox [0 0 300 200] /Rotate -2147483700"}},
        {"a turn past 2^32", false, {.page = "/MediaBox [0 0 300 200] /Rotate 4294967310"}},
        {"a turn past a full one", false, {.page = "/MediaBox [0 0 300 200] /Rotate 450"}},
        // Boxes.
        {"boxes of reals", true, {.page = "/MediaBox [0 0 595.275591 841.889764] /CropBox [0.5 0.5 590.1 840]"}},
        {"a media box past 2^31", false, {.page = "/MediaBox [0 0 300 2147483848]"}},
        {"a media box past the range", false, {.page = "/MediaBox [0 -70000 300 200]"}},
        {"a crop box past the range", false, {.page = "/MediaBox [0 0 300 200] /CropBox [-4294967296 0 300 200]"}},
        // Content: bytes, numbers and shapes readers read apart.
        {"a vertical tab between operators", false, {.content = "0 g 10 10 100 100 re\vf"}},
        {"a translation near 2^30",
         false,
         {.content = "1 0 0 1 1073741824 0 cm 1 0 0 1 -1073741800 0 cm 0 0 100 100 re f"}},
        {"a dash phase of 1280000064", false, {.content = "[3 2] 1280000064 d 10 10 m 200 10 l S"}},
        {"a huge TJ adjustment", false, {.content = "BT /F1 12 Tf 20 100 Td [(A) -1000000000 (B)] TJ ET"}},
        {"a dot under round caps", false, {.content = "10 w 1 J 50 50 m 50 50 l S"}},
        {"a clip by a line", false, {.content = "q 0 0 m 300 200 l W n 0 0 300 200 re f Q"}},
        // Glyphs filled and stroked: one knockout group to the engine, a
        // stroke over a fill to poppler.
        {"text filled and stroked", true, {.content = "0.4 w BT /F1 9 Tf 2 Tr 20 100 Td (Hello) Tj ET"}},
        {"text filled and stroked under alpha",
         false,
         {.content = "/GA gs 1 0 0 rg 0 0 1 RG 0.4 w BT /F1 9 Tf 2 Tr 20 100 Td (Hello) Tj ET", .resources = alpha}},
        {"text filled, then stroked, under alpha",
         true,
         {.content = "/GA gs 0.4 w BT /F1 9 Tf 20 100 Td (Hello) Tj 1 Tr (Hello) Tj ET", .resources = alpha}},
        // A form draws in its caller's state: its cap and text mode.
        {"a dot in a form under the page's round caps",
         false,
         {.content = "10 w 1 J /Fm1 Do", .resources = form, .form = "50 50 m 50 50 l S"}},
        {"a dot in a form under the page's butt caps",
         true,
         {.content = "10 w /Fm1 Do", .resources = form, .form = "50 50 m 50 50 l S"}},
        {"a form's text under the page's mode 2 under alpha",
         false,
         {.content = "/GA gs 1 0 0 rg 0 0 1 RG 0.4 w 2 Tr /Fm1 Do", .resources = alpha + form, .form = text}},
        {"a form's text under alpha",
         true,
         {.content = "/GA gs 1 0 0 rg 0 0 1 RG 3 w /Fm1 Do", .resources = alpha + form, .form = text}},
        // And its text's scaling, rise and leading, which the engine does
        // not take from the caller.
        {"a form's text under the page's rise", false, {.content = "8 Ts /Fm1 Do", .resources = form, .form = text}},
        {"a form's text under the page's scaling",
         false,
         {.content = "BT 150 Tz ET /Fm1 Do", .resources = form, .form = text}},
        {"a form's lines under the page's leading",
         false,
         {.content = "BT 0 -30 TD ET /Fm1 Do", .resources = form, .form = "BT /F1 9 Tf 20 100 Td (A) Tj T* (B) Tj ET"}},
        {"a form's text in its own scaling, rise and leading",
         true,
         {.content = "150 Tz 8 Ts 30 TL /Fm1 Do",
          .resources = form,
          .form = "BT /F1 9 Tf 100 Tz 0 Ts 20 TL 20 100 Td (A) Tj T* (B) Tj ET"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto answer = judged(bytes_of(row.page));
        ASSERT_TRUE(answer) << "the file does not open as one page";
        EXPECT_EQ(*answer, row.direct) << "expected " << (row.direct ? "direct" : "bitmaps");
    }
}

}  // namespace
