// Writes the print judge target's seed corpus into the folder given: small
// one-page files of the fixtures that go direct (standard and embedded
// fonts, images, images with /Decode pairs, a separation's tint, Lab and
// ICC colour, shadings, a form, two content streams) and a few that do not, each
// ended with the target's two steering bytes (no stop, no refusal) and a
// few copies that stop or refuse along the way.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "font_files.h"
#include "pdf_builder.h"

namespace {

// A count of zero or less gives an empty string, since the loop never runs.
std::string repeat(const std::string& unit, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += unit;
    return out;
}

// One page (object 3) with `resources`, content object 5 and objects from
// 6 on; object 4 is Helvetica.
std::string one_page(const std::string& resources, const std::string& content, std::vector<std::string> more = {},
                     const std::string& contents = "5 0 R", const std::string& page = "") {
    // A place in this list is an object number, counted from 1, so the references written into the
    // strings hold only while the order stays. `resources` is set between its own << and >>, so
    // callers pass bare entries such as "/Font << /F1 4 0 R >>". The content is always object 5; a
    // caller with more streams passes an array in `contents`, as "[5 0 R 6 0 R]" does.
    std::vector<std::string> all = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents " + contents + " /Resources << " +
            resources + " >> " + page + " >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        fixtures::stream_object("", content),
    };
    // The first extra object becomes 6, the next 7. The truetype seed relies on this: its font is
    // 6 and names descriptor 7, which names font file 8.
    all.insert(all.end(), more.begin(), more.end());
    return fixtures::assemble_pdf(all);
}

// `file` is a whole entry, key and reference, because the key depends on the kind of font program:
// /FontFile2 for TrueType, /FontFile3 for CFF. The caller also works out the number, one past the
// descriptor's own object in each use here. /FontName has to agree with the /BaseFont of the fonts
// that point here, so the two change together.
std::string descriptor(const std::string& file) {
    return "<< /Type /FontDescriptor /FontName /ABCDEF+Box /Flags 4 /FontBBox [0 0 1000 1000] /ItalicAngle 0"
           " /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 " + file + " >>";
}

}  // namespace

int main(int argc, char** argv) {
    // Exactly one argument is taken. Wrong usage exits with 2, while a failed font program or a
    // failed write exits with 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_print_judge_corpus DIR\n");
        return 2;
    }
    const std::filesystem::path dir(argv[1]);
    // A folder that already exists is no error, and missing parents are made too. This overload
    // throws on failure, and nothing here catches it.
    std::filesystem::create_directories(dir);

    // Shows its string in /F1, so whatever runs it needs that name in its resources: the page's
    // through `f1`, or the form's own /Resources in the form seed.
    const std::string text = "BT /F1 12 Tf 20 100 Td (Hello world) Tj ET";
    // Object 4 is the font in one_page and also in the content_filters seed, which lays out its
    // objects by hand and puts Times-Roman there.
    const std::string f1 = "/Font << /F1 4 0 R >>";
    // One width for each code from 32 to 126, both ends included: 126 - 32 + 1 = 95. The three
    // values must change together. The space leading " 556" keeps the repeated numbers apart. The
    // CID font does not use this; it has /DW and /W instead.
    const std::string widths = "/FirstChar 32 /LastChar 126 /Widths [" + repeat(" 556", 95) + "]";
    const std::string truetype = fixtures::font_program({.kind = fixtures::FontSpec::Kind::TrueType});
    const std::string cff = fixtures::font_program({.kind = fixtures::FontSpec::Kind::Cff});
    // Checked before any seed is built, so a failure leaves no partial corpus from this run.
    if (truetype.empty() || cff.empty()) {
        std::fprintf(stderr, "make_print_judge_corpus: the font tools failed\n");
        return 1;
    }

    // A file still without its steering bytes, so the same document can be written several times
    // with different endings.
    struct Seed {
        // Becomes the file's name once `write` adds ".pdf", so two seeds must not share one.
        std::string name;
        std::string bytes;
    };
    // The order matters: the copies below take entries 0 and 7 by index. Samples holding zero
    // bytes are built with a length or from a list of characters, since a plain literal would end
    // at the first zero; decode_rgb passes 12, for 2 x 2 pixels of 3 bytes. In separation_exponent
    // a tint of 0.5 with /N 3 gives 0.5^3 = 0.125, hence red 0.875, green 0.9 and blue 1. In
    // shadings the pattern's matrix takes x from 0..240 to 0.5x + 150 = 150..270, exactly the
    // width of the rectangle it fills.
    std::vector<Seed> seeds = {
        {"text", fixtures::build_pdf(fixtures::text_pages(2, 3))},
        {"standard_font", one_page(f1, "0.5 g 10 10 80 40 re f " + text)},
        {"two_streams", one_page(f1, "q 1 0 0 RG 2 w 10 10 m 100 100 l S Q\n",
                                 {fixtures::stream_object("", text)}, "[5 0 R 6 0 R]")},
        {"image", one_page("/XObject << /Im 6 0 R >>", "q 30 0 0 30 20 20 cm /Im Do Q",
                           {fixtures::stream_object("/Type /XObject /Subtype /Image /Width 2 /Height 2"
                                                    " /ColorSpace /DeviceGray /BitsPerComponent 8",
                                                    "\x10\x80\x80\x10")})},
        {"inline_image", one_page("", "q 30 0 0 30 10 10 cm BI /W 2 /H 1 /CS /RGB /BPC 8 ID " +
                                          std::string{'\xff', 0, 0, 0, 0, '\xff'} + " EI Q")},
        {"form", one_page("/XObject << /Fm 6 0 R >> /ExtGState << /GA << /ca 0.5 >> >>",
                          "/GA gs /Fm Do",
                          {fixtures::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 100 100]"
                                                   " /Resources << /Font << /F1 4 0 R >> >>",
                                                   text)})},
        {"indexed", one_page("/ColorSpace << /Ix [/Indexed /DeviceRGB 1 <ff000000ff00>] >>",
                             "/Ix cs 1 sc 10 10 50 50 re f")},
        {"truetype", one_page("/Font << /TT 6 0 R >>", "BT /TT 12 Tf 20 100 Td (Hello world) Tj ET",
                              {"<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Box " + widths +
                                   " /FontDescriptor 7 0 R >>",
                               descriptor("/FontFile2 8 0 R"),
                               fixtures::stream_object("/Length1 " + std::to_string(truetype.size()), truetype)})},
        {"cid_truetype",
         one_page("/Font << /C1 6 0 R >>", "BT /C1 12 Tf 20 100 Td <0001000200030004> Tj ET",
                  {"<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Box /Encoding /Identity-H /DescendantFonts [7 0 R] >>",
                   "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+Box /CIDSystemInfo << /Registry (Adobe)"
                   " /Ordering (Identity) /Supplement 0 >> /FontDescriptor 8 0 R /DW 1000 /W [1 [500 600] 3 7 700]"
                   " /CIDToGIDMap /Identity >>",
                   descriptor("/FontFile2 9 0 R"),
                   fixtures::stream_object("/Length1 " + std::to_string(truetype.size()), truetype)})},
        {"cff", one_page("/Font << /CF 6 0 R >>", "BT /CF 12 Tf 20 100 Td (Hello world) Tj ET",
                         {"<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Box " + widths +
                              " /Encoding /WinAnsiEncoding /FontDescriptor 7 0 R >>",
                          descriptor("/FontFile3 8 0 R"), fixtures::stream_object("/Subtype /Type1C", cff)})},
        // Inverted samples: grey, RGB with one channel flipped, and a mask.
        // Images here keep their samples small enough to go direct.
        {"decode_gray", one_page("/XObject << /Im 6 0 R >>", "q 34 0 0 28 20 20 cm /Im Do Q",
                                 {fixtures::stream_object("/Type /XObject /Subtype /Image /Width 4 /Height 2"
                                                          " /ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0]",
                                                          "\x10\x40\xc0\xf0\xf0\xc0\x40\x10")})},
        {"decode_rgb", one_page("/XObject << /Im 6 0 R >>", "q 28 0 0 28 20 20 cm /Im Do Q",
                                {fixtures::stream_object("/Type /XObject /Subtype /Image /Width 2 /Height 2"
                                                         " /ColorSpace /DeviceRGB /BitsPerComponent 8"
                                                         " /Decode [0 1 1 0 0 1]",
                                                         std::string("\xff\x00\x00\x00\xff\x00"
                                                                     "\x00\x00\xff\x80\x20\xe0", 12))})},
        {"decode_mask", one_page("/XObject << /Im 6 0 R >>", "q 0 0 1 rg 34 0 0 28 20 20 cm /Im Do Q",
                                 {fixtures::stream_object("/Type /XObject /Subtype /Image /Width 4 /Height 2"
                                                          " /ImageMask true /BitsPerComponent 1 /Decode [1 0]",
                                                          "\x50\xa0")})},
        // A tint that is not linear, as a fill and as an image's samples.
        {"separation_exponent",
         one_page("/ColorSpace << /Sp 6 0 R >> /XObject << /Im 7 0 R >>",
                  "/Sp cs 0.5 scn 10 10 120 120 re f q 30 0 0 120 150 10 cm /Im Do Q",
                  {"[/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0 0.2 1] /N 3 >>]",
                   fixtures::stream_object("/Type /XObject /Subtype /Image /Width 3 /Height 1 /ColorSpace 6 0 R"
                                           " /BitsPerComponent 8",
                                           "\x40\x80\xc0")})},
        // Shadings as office suites and browsers write them: by sh, and as
        // a pattern under a matrix, of stitched and sampled colours.
        {"shadings",
         one_page("/Shading << /Sh 6 0 R >> /Pattern << /P 7 0 R >>",
                  "q 10 10 120 120 re W n /Sh sh Q /Pattern cs /P scn 150 10 120 120 re f",
                  {"<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [70 70 5 80 75 60] /Extend [true true]"
                   " /Function << /FunctionType 3 /Domain [0 1] /Functions [<< /FunctionType 2 /Domain [0 1]"
                   " /C0 [1 0 0] /C1 [0 1 0] /N 1 >> << /FunctionType 2 /Domain [0 1] /C0 [0 1 0] /C1 [0 0 1] /N 1 >>]"
                   " /Bounds [0.5] /Encode [0 1 0 1] >> >>",
                   "<< /Type /Pattern /PatternType 2 /Matrix [0.5 0 0 -0.5 150 130] /Shading << /ShadingType 2"
                   " /ColorSpace /DeviceGray /Coords [0 0 240 0] /Extend [true true] /Function 8 0 R >> >>",
                   fixtures::stream_object("/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8",
                                           "\x20\xe0")})},
        {"lab_and_icc", one_page("/ColorSpace << /L [/Lab << /WhitePoint [0.9505 1 1.089] >>] /G [/ICCBased 6 0 R] >>",
                                 "/L cs 60 70 -40 sc 10 10 120 120 re f /G cs 0.4 sc 150 10 120 120 re f",
                                 {fixtures::stream_object("/N 1", fixtures::gray_icc_profile(563))})},
        // Content in the standard filters, a text filter over run lengths
        // and LZW under a text filter, and a standard face with differences.
        {"content_filters",
         fixtures::assemble_pdf(
             {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents [5 0 R 6 0 R 7 0 R] /Resources << " +
                  f1 + " >> >>",
              "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding << /Differences [128 /minus /fi] >> >>",
              fixtures::stream_object("/Filter [/ASCII85Decode /RunLengthDecode]",
                                      fixtures::ascii85_encoded(fixtures::run_length_encoded("0 g 10 10 50 50 re f\n"))),
              fixtures::stream_object("/Filter [/ASCIIHexDecode /LZWDecode] /DecodeParms [null << /EarlyChange 0 >>]",
                                      fixtures::ascii_hex_encoded(fixtures::lzw_encoded("1 0 0 rg 60 60 50 50 re f\n"))),
              fixtures::stream_object("/Filter /RunLengthDecode",
                                      fixtures::run_length_encoded("BT /F1 12 Tf 20 100 Td (\x80Hello \x81) Tj ET\n"))})},
        // Outside the vocabulary: a shading, and an unknown operator.
        {"shading", one_page("/Shading << /Sh << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0]"
                             " /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >>",
                             "/Sh sh")},
        {"unknown_operator", one_page(f1, "10 10 50 50 re zz f")},
    };

    // Turns false at the first failed write and stays so; the remaining files are still attempted.
    bool ok = true;
    // The steering bytes: the sink's refusal then the stop point (0xFF: none).
    const auto write = [&](const std::string& name, const std::string& bytes, char refuse, char point) {
        // The write stands left of && so that it runs even after an earlier failure; with `ok`
        // first, the rest would be skipped. Each char is appended to the string as one byte, a
        // zero included, so the refusal is the last byte but one and the stop point the last.
        ok = fixtures::write_bytes((dir / (name + ".pdf")).string(), bytes + refuse + point) && ok;
    };
    // Every seed first goes out with both steering bytes at 0xFF, so it runs with neither a
    // refusal nor a stop.
    for (const auto& seed : seeds) write(seed.name, seed.bytes, '\xff', '\xff');
    // The same document as the text seed; only the last byte but one differs.
    write("text_refused_at_once", seeds[0].bytes, 0, '\xff');
    write("text_refused_later", seeds[0].bytes, 2, '\xff');
    // Here the refusal stays off and the last byte sets the stop point instead.
    write("text_stopped_in_sink", seeds[0].bytes, '\xff', 9);
    // Entry 7 is truetype, counting from zero: text, standard_font, two_streams, image,
    // inline_image, form, indexed, truetype. A seed inserted before it would silently put another
    // document under this name.
    write("truetype_stopped_judging", seeds[7].bytes, '\xff', 1);
    return ok ? 0 : 1;
}
