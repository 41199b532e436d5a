// The direct-mode judge through the real structure library and FreeType:
// hand-made one-page files that go direct or as bitmaps, what goes direct
// read back from the written job, and the early answers.
#include <gtest/gtest.h>
#include <unistd.h>

// Must stand before the first qpdf header. At 4 qpdf leaves out its old PointerHolder class, and
// buffers come as std::shared_ptr, which is how deflate() and content_streams() use them.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/print/job_pdf.h"
#include "core/print/job_vocabulary.h"
#include "core/print/object_syntax.h"
#include "font_files.h"
#include "pdf_builder.h"

namespace {

// Takes ints so that 0xff can be written plainly in a braced list, where a char would be a
// narrowing error. Zero bytes are kept, while a literal passed as a C string would stop at the
// first.
std::string bin(std::initializer_list<int> bytes) {
    std::string out;
    for (const int b : bytes) out.push_back(static_cast<char>(b));
    return out;
}

// The one allocation up front matters for the largest use: 16 Mi copies of "1 ", which is 32 MiB
// of text. A count of 0 gives an empty string.
std::string repeat(const std::string& unit, std::size_t count) {
    std::string out;
    out.reserve(unit.size() * count);
    for (std::size_t i = 0; i < count; ++i) out += unit;
    return out;
}

// Data runs through the Flate stage into the buffer stage. `buffer` is declared first because
// `flate` keeps a pointer to it, and finish() must come before the buffer is read: it flushes the
// last compressed bytes, and a Pl_Buffer that is not finished throws when asked for its content.
// The bytes are copied into the string before the stages go.
std::string deflate(const std::string& data) {
    Pl_Buffer buffer("deflated");
    Pl_Flate flate("deflate", &buffer, Pl_Flate::a_deflate);
    flate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    flate.finish();
    const auto out = buffer.getBufferSharedPointer();
    return {reinterpret_cast<const char*>(out->getBuffer()), out->getSize()};
}

// A grey ICC profile, of gamma 2.2 unless told.
std::string gray_profile(int gamma = 0x0233) { return fixtures::gray_icc_profile(gamma); }

// An 8 × 8 grey baseline JPEG, ending with its end marker.
std::string tiny_jpeg() {
    // Several rows damage this JPEG by position: one writes at index 148, one 8 bytes after the
    // start of the scan header, others just before the two bytes of the end marker. A change to
    // these bytes calls for a new look at those rows.
    const std::string hex =
        "ffd8ffe000104a46494600010101004800480000ffdb004300100b0c0e0c0a100e0d0e1211101318281a181616183123251d283a33"
        "3d3c3933383740485c4e404457453738506d51575f626768673e4d71797064785c656763ffc0000b080008000801011100ffc4001f"
        "0000010501010101010100000000000000000102030405060708090a0bffc400b51000020103030204030505040400"
        "00017d01020300041105122131410613516107227114328191a1082342b1c11552d1f02433627282090a161718191a25262728292a"
        "3435363738393a434445464748494a535455565758595a636465666768696a737475767778797a838485868788898a929394959697"
        "98999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8e9eaf1f2f3f4"
        "f5f6f7f8f9faffda0008010100003f00e83c2bff002f5ff00ffd9abfffd9";
    std::string out;
    // Two digits make a byte, so "ffd8" gives 0xFF 0xD8. Testing i + 1 keeps a lone last digit
    // from being read as a byte.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The same decoding as in tiny_jpeg, for the pieces that rgb_jpeg puts together.
std::string from_hex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// An 8 × 8 three-colour baseline JPEG (ghostscript's), with its JFIF
// marker or none, its components' ids as given.
std::string rgb_jpeg(bool jfif, const std::string& ids) {
    const std::string tables = from_hex(
        "ffdb0043000302020302020303030304030304050805050404050a070706080c0a0c0c0b0a0b0b0d0e12100d0e110e0b0b1016101113"
        "141515150c0f171816141812141514ffdb00430103040405040509050509140d0b0d1414141414141414141414141414141414141414"
        "141414141414141414141414141414141414141414141414141414141414ffc4001f0000010501010101010100000000000000000102"
        "030405060708090a0bffc400b5100002010303020403050504040000017d01020300041105122131410613516107227114328191a108"
        "2342b1c11552d1f02433627282090a161718191a25262728292a3435363738393a434445464748494a535455565758595a6364656667"
        "68696a737475767778797a838485868788898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9"
        "cad2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8e9eaf1f2f3f4f5f6f7f8f9faffc4001f0100030101010101010101010000000000000102"
        "030405060708090a0bffc400b51100020102040403040705040400010277000102031104052131061241510761711322328108144291"
        "a1b1c109233352f0156272d10a162434e125f11718191a262728292a35363738393a434445464748494a535455565758595a63646566"
        "6768696a737475767778797a82838485868788898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7"
        "c8c9cad2d3d4d5d6d7d8d9dae2e3e4e5e6e7e8e9eaf2f3f4f5f6f7f8f9fa");
    // The frame header and the scan header are kept apart from the tables because both hold the
    // component ids, which the loop overwrites. The scan's data and the end marker follow in
    // `sos`.
    std::string sof = from_hex("ffc00011080008000803012200021101031101");
    std::string sos = from_hex("ffda000c03010002110311003f00ef68a28afe1c3fb14fffd9");
    // Component c has its id at byte 10 + 3c of the frame header and 5 + 2c of the scan header:
    // 10, 13, 16 and 5, 7, 9. Both must change together, as the scan finds its components by these
    // ids. `ids` needs three characters; "RGB" writes 0x52, 0x47, 0x42.
    for (std::size_t c = 0; c < 3; ++c) {
        sof[10 + 3 * c] = ids[c];
        sos[5 + 2 * c] = ids[c];
    }
    // A JFIF segment has its place right after the two-byte start marker. Without it a reader has
    // little but the ids to tell RGB from YCbCr, which is what the row with the ids R, G, B turns
    // on.
    return from_hex("ffd8") + (jfif ? from_hex("ffe000104a46494600010101004800480000") : "") + tables + sof + sos;
}

// An RGB ICC profile of gamma 2.2 whose colorants are `primaries` (X, Y, Z
// of red, green and blue, adapted to D50).
std::string rgb_profile(const double (&primaries)[3][3]) {
    // The size is the sum of the parts: 128 bytes of header, 4 of tag count, 7 entries of 12 bytes
    // up to 216, four XYZ values of 20 bytes up to 296, and the curve's 14 bytes, filled up to a
    // multiple of four. Bytes not written below stay zero, which serves for the reserved fields.
    std::string p(312, '\0');
    // Big-endian, high byte first: 312, which is 0x138, goes in as 00 00 01 38.
    const auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) p[at + i] = static_cast<char>(v >> (24 - 8 * i));
    };
    // Exactly four characters replace four, so the size and the offsets do not move. The blank at
    // the end of "RGB " is part of the name.
    const auto tag = [&](std::size_t at, const char* four) { p.replace(at, 4, four, 4); };
    // The numbers are 16.16 fixed point: 0.9642 × 65536 rounds to 63190, which is 0xF6D6. They
    // start 8 bytes in, after the type's name and four zero bytes.
    const auto xyz = [&](std::size_t at, const double (&v)[3]) {
        tag(at, "XYZ ");
        for (std::size_t k = 0; k < 3; ++k) put(at + 8 + 4 * k, static_cast<std::uint32_t>(std::lround(v[k] * 65536)));
    };
    put(0, 312);
    put(8, 0x02100000);
    tag(12, "mntr");
    tag(16, "RGB ");
    tag(20, "XYZ ");
    tag(36, "acsp");
    // The header's own white as X, Y, Z, in the same fixed point as the wtpt tag written further
    // down; both are D50.
    put(68, 0x0000F6D6);
    put(72, 0x00010000);
    put(76, 0x0000D32D);
    put(128, 7);
    const char* names[] = {"wtpt", "rXYZ", "gXYZ", "bXYZ", "rTRC", "gTRC", "bTRC"};
    // An entry is a name, an offset and a size. The first four point at 216, 236, 256 and 276, 20
    // bytes each. The three tone curves share the one at 296, so the channels cannot differ in
    // gamma.
    for (std::size_t i = 0; i < 7; ++i) {
        tag(132 + 12 * i, names[i]);
        put(136 + 12 * i, i < 4 ? static_cast<std::uint32_t>(216 + 20 * i) : 296);
        put(140 + 12 * i, i < 4 ? 20 : 14);
    }
    xyz(216, {0.9642, 1.0, 0.8249});
    // i runs over red, green and blue in the order of the names above, so row i of `primaries`
    // lands where the entry of the same colour points.
    for (std::size_t i = 0; i < 3; ++i) xyz(236 + 20 * i, primaries[i]);
    // A curve with a count of 1 holds a single gamma in 8.8 fixed point: 0x0233 is 2 + 51/256,
    // about 2.2.
    tag(296, "curv");
    put(304, 1);
    p[308] = 0x02;
    p[309] = 0x33;
    return p;
}

// Rows are red, green and blue, columns X, Y and Z. These are sRGB's, and each column adds up to
// D50 within 0.0002, as for X: 0.4361 + 0.3851 + 0.1431 = 0.9643. One refused row takes the same
// numbers with red's Y lowered from 0.2225 to 0.2069.
constexpr double kScreenPrimaries[3][3] = {{0.4361, 0.2225, 0.0139}, {0.3851, 0.7169, 0.0971}, {0.1431, 0.0606, 0.7141}};
// Adobe RGB's.
constexpr double kWidePrimaries[3][3] = {{0.6097, 0.3111, 0.0195}, {0.2053, 0.6257, 0.0609}, {0.1492, 0.0632, 0.7446}};

// One page (object 3) under the tree node (object 2, `node` inside it):
// the page's resources `resources` (inside << >>), its content stream
// object 5 (`content`, `content_dict` its entries), Helvetica as object 4
// and the objects from 6 on.
struct Page {
    std::string resources;
    std::string content;
    // The first is object 6, the next 7, and so on: references inside the strings must agree with
    // the position in this list.
    std::vector<std::string> objects;
    std::string page;             // more page entries
    std::string catalog;          // more catalog entries
    // Replaced by "[5 0 R 6 0 R]" in rows with two streams, where the second is the first of
    // `objects`.
    std::string contents = "5 0 R";
    // Emptied by the row that lets the page inherit its box, which `node` then holds.
    std::string media = "/MediaBox [0 0 300 200]";
    std::string node;
    // Describes `content` as it is stored: a row that names a filter here has to pass the content
    // through the matching encoder itself.
    std::string content_dict;
};

// An object's number is its place in this list, counted from 1, so the five fixed ones must keep
// their order and the page's own follow as 6 and up. An empty field leaves just a blank, which the
// syntax allows.
std::string bytes_of(const Page& p) {
    std::vector<std::string> all = {
        "<< /Type /Catalog /Pages 2 0 R " + p.catalog + " >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 " + p.node + " >>",
        "<< /Type /Page /Parent 2 0 R " + p.media + " /Contents " + p.contents + " /Resources << " + p.resources +
            " >> " + p.page + " >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        fixtures::stream_object(p.content_dict, p.content),
    };
    all.insert(all.end(), p.objects.begin(), p.objects.end());
    return fixtures::assemble_pdf(all);
}

// `direct` is the expected answer. A row made of a font points at it in the shared Programs, which
// last for the run. The test looks there first, so a font that could not be made fails as such and
// is not taken for a page the judge refused.
struct Row {
    std::string name;
    bool direct = false;
    Page page;
    // A font program the row is made of; empty until the fixture makes it.
    const std::string* program = nullptr;
};

// Goes inside a resource dictionary; object 4 is the Helvetica that bytes_of writes into the file.
const std::string kF1 = "/Font << /F1 4 0 R >>";
// Ends in a blank so that operators can follow directly. At 9 pt it stays under the size limit for
// faces without a program; scaled by 1.5, in one of the refused rows, it is past it.
const std::string kText = "BT /F1 9 Tf 20 100 Td (Hello world) Tj ET ";

// The caller gives width, height, colour space and depth, and data already in the filter's form
// when the dictionary names one.
std::string image(const std::string& dict, const std::string& data) {
    return fixtures::stream_object("/Type /XObject /Subtype /Image " + dict, data);
}

// The box is fixed at 100 × 100, so rows that need another write the stream themselves.
std::string form(const std::string& dict, const std::string& content) {
    return fixtures::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 100 100] " + dict, content);
}

// A row drawing image object 6 as /Im, small enough that its samples
// spread within the limit on any paper.
Page image_page(const std::string& image_object, std::vector<std::string> more = {}) {
    // 24 pt across a 2-sample image is 12 pt a sample. The 300 × 200 box grows about 2.8 times on
    // A4, which makes that about 33.7 pt, and (2 - 1) × 33.7² is about 1135. The rows with 100
    // samples a side put the limit between about 1917 and 2095, so this is well below it.
    Page p{.resources = "/XObject << /Im 6 0 R >>", .content = "q 24 0 0 24 20 20 cm /Im Do Q"};
    // The image is object 6, so `more` starts at 7, the number by which a soft mask or a profile
    // is referred to.
    p.objects.push_back(image_object);
    p.objects.insert(p.objects.end(), more.begin(), more.end());
    return p;
}

// Four samples of one byte, so the data that goes with it has to be four bytes.
const std::string kGrayImage = "/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8";

// A row painting shading object 6 (`dict` its entries) by `sh` in a clip.
Page shading_page(const std::string& dict, std::vector<std::string> more = {}) {
    // `sh` fills the whole clip, so the rectangle, from 20 to 280 across, sets what is painted. W
    // n makes it the clip without painting it, and q and Q keep the clip from what follows.
    Page p{.resources = "/Shading << /Sh 6 0 R >>", .content = "q 20 20 260 160 re W n /Sh sh Q"};
    p.objects.push_back("<< " + dict + " >>");
    p.objects.insert(p.objects.end(), more.begin(), more.end());
    return p;
}
// The axis runs from x = 20 to 280, the width of shading_page's clip.
const std::string kAxial = "/ShadingType 2 /ColorSpace /DeviceRGB /Coords [20 0 280 0]";
// Kept apart from the rest so that rows can leave it out or extend one end alone.
const std::string kExtended = " /Extend [true true]";
// Exponent 1 makes a straight blend: half way it gives red 0.5 and blue 0.5. Refused rows write it
// out again with one entry altered, the exponent or the domain.
const std::string kRedToBlue = "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>";

// Two refused rows use it as the tint function of a separation over CMYK.
const std::string kType2Cmyk = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 0 0] /N 1 >>";
// From white to magenta: at tint 0.7 it gives 1, 0.3, 1. No component grows with the tint, which
// matters, as the rows whose tints lighten are expected to go as bitmaps.
const std::string kType2Rgb = "<< /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [1 0 1] /N 1 >>";

// Widths for every code from 32 to 126.
const std::string kWidths = "/FirstChar 32 /LastChar 126 /Widths [" + repeat(" 556", 95) + "]";
// The same, but with Helvetica's own width for "m" (code 109).
const std::string kHelveticaWidths =
    "/FirstChar 32 /LastChar 126 /Widths [" + repeat(" 556", 77) + " 833" + repeat(" 556", 17) + "]";

// Flag 4 marks a font symbolic and 32 non-symbolic, and the callers pass one or the other. `file`
// is the entry that names the program, /FontFile, /FontFile2 or /FontFile3 by its format; an empty
// one leaves a descriptor without a program.
std::string descriptor(int flags, const std::string& file) {
    return "<< /Type /FontDescriptor /FontName /ABCDEF+Box /Flags " + std::to_string(flags) +
           " /FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 " + file +
           " >>";
}

// An embedded CFF font (object 6, descriptor 7, program 8) shown as /CF,
// its widths all 556 but for "e" (code 101).
Page cff_page(const std::string& program, const std::string& e_width) {
    // Code 101 stands at index 101 - 32 = 69, so 69 widths go before it and 25 after, 95 in all
    // for codes 32 to 126. `e_width` goes in as text, so a row can write a negative number, a
    // fraction or one past 16 bits.
    return {.resources = "/Font << /CF 6 0 R >>",
            .content = "BT /CF 9 Tf 20 100 Td (Hello world) Tj ET",
            .objects = {"<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Box /FirstChar 32 /LastChar 126 /Widths [" +
                            repeat(" 556", 69) + " " + e_width + repeat(" 556", 25) +
                            "] /Encoding /WinAnsiEncoding /FontDescriptor 7 0 R >>",
                        descriptor(32, "/FontFile3 8 0 R"), fixtures::stream_object("/Subtype /Type1C", program)}};
}

// A simple TrueType font (object 6, descriptor 7, program 8) shown as /TT.
Page truetype_page(const std::string& program) {
    // Symbolic and without an /Encoding, so the codes go through the program's own cmaps. The
    // program is stored without a filter, so /Length1, its decoded length, is just its size.
    return {.resources = "/Font << /TT 6 0 R >>",
            .content = "BT /TT 9 Tf 20 100 Td (Hello world) Tj ET",
            .objects = {"<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Box " + kWidths +
                            " /FontDescriptor 7 0 R >>",
                        descriptor(4, "/FontFile2 8 0 R"),
                        fixtures::stream_object("/Length1 " + std::to_string(program.size()), program)}};
}

// A non-symbolic TrueType font (object 6, descriptor 7, program 8) shown
// as /TT with codes past ASCII, `encoding` its dictionary's entry.
Page win_ansi_truetype_page(const std::string& program, const std::string& encoding = "/Encoding /WinAnsiEncoding") {
    // The shown bytes 0x93 and 0x94 are codes 147 and 148, so /LastChar is 148 and there are 148 -
    // 32 + 1 = 117 widths. The descriptor says 32, non-symbolic. An empty `encoding` makes the row
    // in which nothing in the dictionary says how to read the codes.
    return {.resources = "/Font << /TT 6 0 R >>",
            .content = "BT /TT 9 Tf 20 100 Td (\x93Hello world\x94) Tj ET",
            .objects = {"<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Box /FirstChar 32 /LastChar 148 /Widths [" +
                            repeat(" 500", 117) + "] " + encoding + " /FontDescriptor 7 0 R >>",
                        descriptor(32, "/FontFile2 8 0 R"),
                        fixtures::stream_object("/Length1 " + std::to_string(program.size()), program)}};
}

// Content in the standard filters: many codes, so that LZW's codes grow.
std::string grid_content() {
    // 40 × 16 rectangles make 640 `re` operators on one path, painted by the single f at the end.
    // They run from 10 to 287 across and from 10 to 180 up, inside the page, and do not overlap.
    std::string out = "0 g ";
    for (int x = 0; x < 40; ++x)
        for (int y = 0; y < 16; ++y) out += std::to_string(10 + 7 * x) + " " + std::to_string(10 + 11 * y) + " 4 5 re ";
    return out + "f";
}

// A standard face (object 6) with `differences` shown as /F2, codes 128 on
// given names.
Page standard_differences_page(const std::string& face, const std::string& differences, const std::string& shown) {
    // `face` holds both the subtype and the base font. In /Differences a number sets the code and
    // the names after it take the codes in turn: after 128, /minus is 128, /emdash 129, /fi 130.
    // The dictionary has neither a descriptor nor widths, so the face is one the renderers supply.
    return {.resources = "/Font << /F2 6 0 R >>",
            .content = "BT /F2 9 Tf 20 100 Td (" + shown + ") Tj ET",
            .objects = {"<< /Type /Font /Subtype " + face +
                        " /Encoding << /Type /Encoding /Differences [" + differences + "] >> >>"}};
}

// A simple Type 1 font (object 6, descriptor 7, program 8) shown as /T1,
// non-symbolic and without an encoding.
Page type1_page(const std::string& program) {
    // The program has three parts: clear text up to and with "eexec" and its line end, the
    // encrypted part, and a trailer found by its zeros. It must hold both marks. The three lengths
    // add up to its size, and they are measured here and not fixed, so the variant with a longer
    // encoding works too.
    const std::size_t clear = program.find("eexec\n") + 6;
    const std::size_t trailer = program.rfind(std::string(64, '0'));
    const std::string lengths = "/Length1 " + std::to_string(clear) + " /Length2 " + std::to_string(trailer - clear) +
                                " /Length3 " + std::to_string(program.size() - trailer);
    // Without an /Encoding the codes take their names from the program itself. One row has a
    // program whose encoding is the standard one and goes direct; another has one that names H
    // apart and does not.
    return {.resources = "/Font << /T1 6 0 R >>",
            .content = "BT /T1 9 Tf 20 100 Td (Hello world) Tj ET",
            .objects = {"<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Box " + kWidths + " /FontDescriptor 7 0 R >>",
                        descriptor(32, "/FontFile 8 0 R"), fixtures::stream_object(lengths, program)}};
}

// A Type0 font over a CIDFontType2 (objects 6 to 9) shown as /C1, `encoding`
// its /Encoding, `widths` the descendant's /W, and objects from 10 on.
Page cid_page(const std::string& program, const std::string& encoding = "/Identity-H",
              const std::string& widths = "[1 [500 600] 3 7 700]", std::vector<std::string> more = {}) {
    // The text shows CIDs 1 to 4 as two bytes each. /W gives CID 1 a width of 500, CID 2 600 and
    // CIDs 3 to 7 700; others, such as 8, take /DW. Rows rewrite the descendant by its text in
    // objects[1], so "/DW 1000" and "/CIDToGIDMap /Identity" have to stay as written here.
    Page p{.resources = "/Font << /C1 6 0 R >>",
           .content = "BT /C1 9 Tf 20 100 Td <0001000200030004> Tj ET",
           .objects = {"<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Box /Encoding " + encoding +
                           " /DescendantFonts [7 0 R] >>",
                       "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+Box /CIDSystemInfo << /Registry "
                       "(Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 8 0 R /DW 1000 /W " +
                           widths + " /CIDToGIDMap /Identity >>",
                       descriptor(4, "/FontFile2 9 0 R"),
                       fixtures::stream_object("/Length1 " + std::to_string(program.size()), program)}};
    // Objects 6 to 9 are taken by now, so the first of `more` is object 10.
    p.objects.insert(p.objects.end(), more.begin(), more.end());
    return p;
}

// A Type 3 font (object 6, its glyph 7) shown as /T3; `extra` in its
// dictionary, `glyph` its one glyph's content, objects from 8 on.
Page type3_page(const std::string& extra, const std::string& glyph, std::vector<std::string> more = {}) {
    // FontMatrix scales by 0.1, so a glyph with an advance of 10 is one em wide: at 9 pt each `a`
    // moves the text on by 10 × 0.1 × 9 = 9 pt.
    Page p{.resources = "/Font << /T3 6 0 R >>",
           .content = "BT /T3 9 Tf 20 100 Td (aaa) Tj ET",
           .objects = {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 10 10] /FontMatrix [0.1 0 0 0.1 0 0]"
                       " /CharProcs << /a 7 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> " +
                           extra + " >>",
                       fixtures::stream_object("", glyph)}};
    p.objects.insert(p.objects.end(), more.begin(), more.end());
    return p;
}

// A TrueType program whose (1,0) cmap record points far outside its table,
// its (3,0) subtable left whole; empty when there is no such record.
std::string cmap_record_outside(std::string program) {
    // Past the end it gives -1, which ends the loops below, as no index from 0 is less than it,
    // and which matches no platform number. So a font of another layout falls through to the empty
    // result.
    const auto u16 = [&](std::size_t at) {
        return at + 2 <= program.size() ? (static_cast<unsigned char>(program[at]) << 8 | static_cast<unsigned char>(program[at + 1])) : -1;
    };
    for (int i = 0; i < u16(4); ++i) {
        const std::size_t record = 12 + static_cast<std::size_t>(i) * 16;
        if (program.compare(record, 4, "cmap") != 0) continue;
        // The table's offset counts from the start of the font and is put together from two 16-bit
        // halves.
        const std::size_t cmap = static_cast<std::size_t>(u16(record + 8)) << 16 | static_cast<std::size_t>(u16(record + 10));
        for (int k = 0; k < u16(cmap + 2); ++k) {
            // A record is a platform, an encoding and a four-byte offset, 8 bytes in all, and the
            // records start after the table's 4-byte head.
            const std::size_t entry = cmap + 4 + static_cast<std::size_t>(k) * 8;
            if (u16(entry) != 1 || u16(entry + 2) != 0) continue;
            // The length is given because the first byte is zero, at which a plain literal would
            // end. The offset becomes 0x00FFFF00, over 16 million. Four bytes replace four, so the
            // rest of the font stays in place.
            program.replace(entry + 4, 4, std::string("\x00\xff\xff\x00", 4));
            return program;
        }
    }
    // The row made of this font then reports that it has no program.
    return {};
}

// Members are initialised in the order they are declared, so cmap_outside must come after
// truetype, which it alters, and type1_own_encoding after type1. Both come out empty when there is
// nothing to alter, and the test then reports their rows.
struct Programs {
    std::string truetype = fixtures::font_program({.kind = fixtures::FontSpec::Kind::TrueType});
    // Non-symbolic, by Unicode: two characters past ASCII whose Windows-1252
    // values are not their codes.
    std::string unicode_truetype = fixtures::font_program({.chars = "Helo wrd\x93\x94", .unicode_cmap = true});
    std::string unicode_mac_apart =
        fixtures::font_program({.chars = "Helo wrd\x93\x94", .cmaps_disagree = true, .unicode_cmap = true});
    std::string cmap_outside = cmap_record_outside(truetype);
    std::string cff = fixtures::font_program({.kind = fixtures::FontSpec::Kind::Cff});
    std::string cid_cff = fixtures::cid_cff_font_program({});
    std::string self_composite =
        fixtures::font_program({.kind = fixtures::FontSpec::Kind::TrueType, .self_composite = true});
    std::string type1 = fixtures::font_program({.kind = fixtures::FontSpec::Kind::Type1});
    // Its own encoding gives code 72 ('H' to the standard encoding) the
    // glyph 'e'.
    std::string type1_own_encoding = [&] {
        // Works on a copy, and in the clear text before eexec, so the encrypted part stays as it
        // was. The PostScript fills 256 entries with .notdef and then sets one for each character:
        // "dup 72 /e put" for H and "dup 32 /space put" for the blank.
        std::string p = type1;
        const std::string standard = "/Encoding StandardEncoding def\n";
        const auto at = p.find(standard);
        // The line has to be found exactly as spelled here. If the fixture writes its encoding
        // another way, the font comes out empty and its row says so.
        if (at == std::string::npos) return std::string();
        std::string own = "/Encoding 256 array 0 1 255 {1 index exch /.notdef put} for";
        for (const char c : std::string("Helo wrd")) {
            // The blank's glyph is called space; the letters are named by themselves.
            const std::string name = c == ' ' ? "space" : std::string(1, c);
            own += " dup " + std::to_string(static_cast<int>(c)) + " /" + (c == 'H' ? "e" : name) + " put";
        }
        return p.replace(at, standard.size(), own + " readonly def\n");
    }();
};

// Made at the first call and kept, so the pointers that rows hold into it stay good after the row
// functions return.
const Programs& programs() {
    static const Programs made;
    return made;
}

// The expected answer is in each row and not in the function's name: the Lab row with the D50
// white point stands here beside the Lab row that goes direct, but expects bitmaps.
std::vector<Row> direct_rows() {
    const Programs& f = programs();
    // One blank after ID belongs to the operator, then come the 2 × 2 = 4 bytes, a blank and EI.
    // Two refused rows vary this: one has CR LF in place of the first blank, the other has EI
    // within its data.
    const std::string inline_gray = "BI /W 2 /H 2 /CS /G /BPC 8 ID " + bin({0x10, 0x80, 0x80, 0x10}) + " EI";
    return {
        {"standard font text", true, {.resources = kF1, .content = kText}},
        {"every text operator",
         true,
         {.resources = "/Font << /F1 4 0 R /F2 6 0 R /F3 7 0 R >>",
          .content = "BT /F1 9 Tf 1 Tc 2 Tw 90 Tz 14 TL 1 Ts 20 150 Td (one) Tj 0 -14 TD [(t) -20 (wo)] TJ"
                     " T* (three) ' 1 2 (four) \" 1 0 0 1 20 60 Tm 0.4 w 1 Tr (stroked) Tj 2 Tr (both) Tj 3 Tr"
                     " (unseen) Tj 0 Tr /F2 9 Tf (Times) Tj /F3 9 Tf (Courier) Tj ET",
          .objects = {"<< /Type /Font /Subtype /Type1 /BaseFont /Times-BoldItalic /Encoding /MacRomanEncoding >>",
                      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Oblique >>"}}},
        {"a standard font with complete widths",
         true,
         {.resources = "/Font << /F2 6 0 R >>",
          .content = "BT /F2 9 Tf 20 100 Td (Hello) Tj ET",
          .objects = {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding " +
                      kHelveticaWidths + " >>"}}},
        // A curve's corner at 11.6 degrees, under a graphics state's miter
        // limit far from the 11.5 at which 10 bevels.
        {"a curve's corner under a graphics state's far miter limit",
         true,
         {.resources = "/ExtGState << /G1 << /ML 5 /LJ 0 >> >>",
          .content = "/G1 gs 10 w 0 0 m 100 0 l 2.04 20.1 -50 30 -100 40 c S"}},
        {"paths and their painting",
         true,
         {.content = "2 w 1 J 1 j 4 M /Perceptual ri 1 i 10 10 m 50 10 l 60 20 70 30 80 40 c 90 50 100 60 v"
                     " 110 70 120 80 y h S 10 100 40 40 re s 60 100 40 40 re f 110 100 40 40 re F"
                     " 160 100 40 40 re f* 10 150 30 30 re B 50 150 30 30 re B* 90 150 30 30 re b"
                     " 130 150 30 30 re b* 170 150 30 30 re n"}},
        {"clips", true, {.content = "q 10 10 100 100 re W n 0 g 0 0 300 200 re f Q q 20 20 50 50 re W* n 1 g 0 0 300 200 re f Q"}},
        {"dashes", true, {.content = "[3 2] 0 d 10 10 m 200 10 l S [] 0 d 10 20 m 200 20 l S"}},
        {"device colours",
         true,
         {.content = "0.5 g 0.2 G 1 0 0 rg 0 1 0 RG 10 10 50 50 re B /DeviceRGB cs 0 0 1 sc"
                     " /DeviceRGB CS 0 1 0 SCN /DeviceGray cs 0.3 scn 70 10 50 50 re B"}},
        {"an ICC colour space",
         true,
         {.resources = "/ColorSpace << /C1 [/ICCBased 6 0 R] >>",
          .content = "/C1 cs 0.5 sc 10 10 50 50 re f",
          .objects = {fixtures::stream_object("/N 1", gray_profile())}}},
        {"a Lab colour space",
         true,
         {.resources = "/ColorSpace << /L1 [/Lab << /WhitePoint [0.9505 1 1.089] /Range [-100 100 -100 100] >>] >>",
          .content = "/L1 cs 50 10 -10 sc 10 10 50 50 re f"}},
        {"a Lab colour space under the D50 white point",
         false,
         {.resources = "/ColorSpace << /L1 [/Lab << /WhitePoint [0.9642 1 0.8249] >>] >>",
          .content = "/L1 cs 52.29 21.82 -68.71 sc 10 10 50 50 re f"}},
        {"a separation colour space",
         true,
         {.resources = "/ColorSpace << /S1 [/Separation /Spot /DeviceRGB " + kType2Rgb + "] >>",
          .content = "/S1 cs 0.7 scn 10 10 50 50 re f"}},
        {"a separation whose tint function one object reached twice",
         true,
         {.resources = "/ColorSpace << /S1 [/Separation /Spot /DeviceRGB 6 0 R] /S2 [/Separation /Gold /DeviceRGB"
                       " 6 0 R] >>",
          .content = "/S1 cs 0.7 scn 10 10 50 50 re f /S2 CS 0.4 SCN 70 10 50 50 re S",
          .objects = {kType2Rgb}}},
        {"an indexed colour space",
         true,
         {.resources = "/ColorSpace << /I1 [/Indexed /DeviceRGB 1 <ff000000ff00>] >>",
          .content = "/I1 cs 1 sc 10 10 50 50 re f"}},
        {"marked content", true, {.resources = kF1, .content = "/Artifact BMC 0 g 10 10 50 50 re f EMC /Span << /ActualText (x) >> BDC " + kText + "EMC"}},
        {"a plain image", true, image_page(image(kGrayImage, bin({0x10, 0x80, 0x80, 0x10})))},
        {"a Flate image", true, image_page(image("/Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
                                                 deflate(repeat(bin({0xff, 0x00, 0x80}), 4))))},
        {"a Flate image with a PNG predictor",
         true,
         image_page(image("/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode"
                          " /DecodeParms << /Predictor 15 /Colors 1 /BitsPerComponent 8 /Columns 4 >>",
                          deflate(bin({0, 0x10, 0x20, 0x30, 0x40, 2, 0x01, 0x01, 0x01, 0x01}))))},
        {"a DCT image", true, image_page(image("/Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode", tiny_jpeg()))},
        {"an image mask with a decode", true, image_page(image("/Width 8 /Height 2 /ImageMask true /BitsPerComponent 1 /Decode [1 0]", bin({0xAA, 0x55})))},
        {"a 4-bit RGB image with one component inverted", true,
         image_page(image("/Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 4 /Decode [0 1 0 1 1 0]",
                          bin({0xF0, 0xF0})))},
        {"a 4-bit image with its rows padded", true, image_page(image("/Width 3 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 4 /Interpolate true", bin({0x12, 0x30, 0x45, 0x60})))},
        {"an indexed image within its values",
         true,
         image_page(image("/Width 2 /Height 1 /ColorSpace [/Indexed /DeviceRGB 1 <ff000000ff00>] /BitsPerComponent 8", bin({0, 1})))},
        {"an ICC image", true, image_page(image("/Width 2 /Height 2 /ColorSpace [/ICCBased 7 0 R] /BitsPerComponent 8", bin({1, 2, 3, 4})),
                                          {fixtures::stream_object("/N 1", gray_profile())})},
        {"an image with a grey soft mask",
         true,
         image_page(image("/Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 7 0 R", repeat(bin({0xff, 0, 0}), 4)),
                    {image(kGrayImage, bin({0x00, 0x80, 0xc0, 0xff}))})},
        {"inline images",
         true,
         {.content = "q 24 0 0 24 20 20 cm " + inline_gray + " Q q 40 0 0 40 80 20 cm BI /W 8 /H 1 /IM true ID " +
                     bin({0xAA}) + " EI Q q 40 0 0 40 140 20 cm BI /W 1 /H 1 /CS /RGB /BPC 8 ID " +
                     bin({0xff, 0x00, 0x00}) + " EI Q"}},
        // Images whose samples spread within the limit on A4 or Letter
        // paper ((samples - 1) x sample size^2 along an axis): a 300 dpi
        // scan of the page at 1:1, a 72 dpi picture of the page, and 100
        // samples a side drawn 4.4 pt each; and a tiny image magnified in a
        // saved state, which Q takes back before the one drawn.
        {"a 300 dpi scan filling an A4 page", true,
         [] {
             // At one bit a sample, 2480 across takes 310 bytes a row. On 595 pt a sample is 0.24
             // pt, and (3508 - 1) × 0.24² is about 202, far inside the limit. The box is A4's, so
             // nothing is scaled on that paper.
             Page p = image_page(image("/Width 2480 /Height 3508 /ColorSpace /DeviceGray /BitsPerComponent 1",
                                       std::string(310 * 3508, '\x5a')));
             p.media = "/MediaBox [0 0 595 842]";
             p.content = "q 595 0 0 842 0 0 cm /Im Do Q";
             return p;
         }()},
        {"a 72 dpi picture filling an A4 page", true,
         [] {
             // One sample a point: (842 - 1) × 1² = 841. The square of the sample's size outweighs
             // the number of samples, so this coarser picture comes nearer the limit than the scan
             // above.
             Page p = image_page(image("/Width 595 /Height 842 /ColorSpace /DeviceGray /BitsPerComponent 8",
                                       std::string(595 * 842, '\x80')));
             p.media = "/MediaBox [0 0 595 842]";
             p.content = "q 595 0 0 842 0 0 cm /Im Do Q";
             return p;
         }()},
        {"an image just within its samples' limit", true,
         [] {
             // 440 pt over 100 samples is 4.4 pt each, and 99 × 4.4² is about 1917. Its twin among
             // the refused rows is drawn at 460 pt, which gives 99 × 4.6², about 2095; the limit
             // lies between the two.
             Page p = image_page(image("/Width 100 /Height 100 /ColorSpace /DeviceGray /BitsPerComponent 8",
                                       std::string(100 * 100, '\x80')));
             p.media = "/MediaBox [0 0 595 842]";
             p.content = "q 440 0 0 440 20 20 cm /Im Do Q";
             return p;
         }()},
        {"text stroked with a thin line", true, {.resources = kF1, .content = "0.3 w 2 Tr " + kText}},
        {"a tiny image magnified only in a state taken back", true,
         [] {
             Page p = image_page(image(kGrayImage, bin({0x10, 0x80, 0x80, 0x10})));
             // The tenfold matrix is set and taken back before the image is drawn. Were it kept,
             // the image would measure 240 pt, 120 a sample.
             p.content = "q 10 0 0 10 0 0 cm Q " + p.content;
             return p;
         }()},
        // Shadings as office suites and browsers write them: axial and
        // radial (one circle inside the other), extended at both ends, in a
        // device space over [0 1], by `sh` or as a pattern with a matrix,
        // through an exponential function of exponent 1, those stitched, or
        // two samples of 8 bits.
        {"an axial shading painted by sh", true, shading_page(kAxial + kExtended + " /Function " + kRedToBlue)},
        {"a radial shading painted by sh", true,
         shading_page("/ShadingType 3 /ColorSpace /DeviceRGB /Coords [150 100 10 170 110 90]" + kExtended +
                      " /Function " + kRedToBlue)},
        {"an axial shading pattern with a matrix", true,
         {.resources = "/Pattern << /P 6 0 R >>",
          .content = "/Pattern cs /P scn 20 20 260 160 re f",
          .objects = {"<< /Type /Pattern /PatternType 2 /Matrix [0.75 0 0 -0.75 20 180] /Shading << " + kAxial +
                      kExtended + " /Function " + kRedToBlue + " >> >>"}}},
        {"a shading of stitched colours", true,
         shading_page(kAxial + kExtended + " /Function << /FunctionType 3 /Domain [0 1] /Functions [" + kRedToBlue +
                      " " + kRedToBlue + "] /Bounds [0.4] /Encode [0 1 0 1] >>")},
        {"a shading of two samples", true,
         shading_page(kAxial + kExtended + " /Function 7 0 R",
                      {fixtures::stream_object("/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [2]"
                                               " /BitsPerSample 8 /Order 3",
                                               bin({0x40, 0x90, 0xe0, 0xc0, 0x20, 0x30}))})},
        {"a form with its own resources",
         true,
         {.resources = "/XObject << /Fm 6 0 R >>",
          .content = "q /Fm Do Q",
          .objects = {form("/Matrix [1 0 0 1 10 10] /Resources << /Font << /F9 4 0 R >> /ExtGState << /G 7 0 R >> >>"
                           " /Group << /S /Transparency /CS /DeviceRGB >>",
                           "/G gs 0 0 1 rg 0 0 50 50 re f BT /F9 9 Tf 5 60 Td (Form) Tj ET"),
                      "<< /Type /ExtGState /ca 0.5 >>"}}},
        {"graphics states with alpha",
         true,
         {.resources = "/ExtGState << /GA 6 0 R >>",
          .content = "/GA gs 1 0 0 rg 10 10 100 100 re f 10 10 100 100 re s",
          .objects = {"<< /Type /ExtGState /CA 0.5 /ca 0.4 /BM /Normal /LW 2 /LC 1 /LJ 1 /ML 5"
                      " /RI /Perceptual /FL 1 /SA true /AIS false /OP false /op false /SMask /None /TR /Identity"
                      " /HT /Default >>"}}},
        {"a link without a look and a pop-up",
         true,
         {.resources = kF1,
          .content = kText,
          .objects = {"<< /Type /Annot /Subtype /Link /Rect [20 95 120 115] /Border [0 0 0] /A << /S /URI /URI"
                      " (https://example.org/) >> >>",
                      "<< /Type /Annot /Subtype /Popup /Rect [150 100 250 180] >>"},
          .page = "/Annots [6 0 R 7 0 R]"}},
        {"an inherited media box, a crop box and a turn",
         true,
         {.resources = kF1, .content = kText, .page = "/CropBox [10 10 290 190] /Rotate 90", .media = "", .node = "/MediaBox [0 0 300 200]"}},
        {"a transparency group on the page",
         true,
         {.resources = "/ExtGState << /GA << /ca 0.5 >> >>",
          .content = "/GA gs 0 0 1 rg 10 10 100 100 re f",
          .page = "/Group << /S /Transparency /CS /DeviceRGB >>"}},
        {"two content streams",
         true,
         {.resources = kF1,
          .content = "0 g 10 10 50 50 re f % a comment with its end of line\n",
          .objects = {fixtures::stream_object("", kText)},
          .contents = "[5 0 R 6 0 R]"}},
        {"an embedded TrueType font", true, truetype_page(f.truetype), &f.truetype},
        // Text in a face each renderer stands in for, up to its size limit
        // on the sheet (the 300 x 200 box fits A4 about 2.8 times over):
        // turned, and through a form's matrix that halves it.
        {"an unembedded oblique face turned, just under its size limit",
         true,
         {.resources = "/Font << /F2 6 0 R >>",
          .content = "BT /F2 9.9 Tf 0.768 -0.641 0.641 0.768 55.6 74.3 Tm (2,fbe) Tj ET",
          .objects = {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Oblique >>"}}},
        {"unembedded text halved by a form's matrix",
         true,
         {.resources = "/XObject << /Fm 6 0 R >>",
          .content = "/Fm Do",
          .objects = {form("/Matrix [0.5 0 0 0.5 0 0] /Resources << " + kF1 + " >>",
                           "BT /F1 19 Tf 20 100 Td (Hello) Tj ET")}}},
        {"an embedded font large on the sheet", true,
         [&] {
             // 60 pt grows to about 168 on A4. The size limit is for faces that each renderer
             // supplies for itself, so a font with its program goes direct at this size.
             Page p = truetype_page(f.truetype);
             p.content = "BT /TT 60 Tf 20 100 Td (Hello) Tj ET";
             return p;
         }(),
         &f.truetype},
        {"an embedded CFF font",
         true,
         {.resources = "/Font << /CF 6 0 R >>",
          .content = "BT /CF 9 Tf 20 100 Td (Hello world) Tj ET",
          .objects = {"<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Box " + kWidths +
                          " /Encoding /WinAnsiEncoding /FontDescriptor 7 0 R >>",
                      descriptor(32, "/FontFile3 8 0 R"), fixtures::stream_object("/Subtype /Type1C", f.cff)}},
         &f.cff},
        {"a CID TrueType font", true, cid_page(f.truetype), &f.truetype},
        {"a Type 1 font whose own encoding is the standard one", true, type1_page(f.type1), &f.type1},
        {"a CID TrueType font with a CID map", true,
         [&] {
             Page p = cid_page(f.truetype);
             // The 22 characters are the whole of "/CIDToGIDMap /Identity". objects[1] is the
             // descendant, object 7; the map goes in as object 10, the fifth of the list.
             p.objects[1].replace(p.objects[1].find("/CIDToGIDMap /Identity"), 22, "/CIDToGIDMap 10 0 R");
             // Two bytes a CID, high byte first, for CIDs 0 to 4. Each maps to the glyph of its
             // own number, as /Identity does, and the list covers the four CIDs shown.
             p.objects.push_back(fixtures::stream_object("", bin({0, 0, 0, 1, 0, 2, 0, 3, 0, 4})));
             return p;
         }(),
         &f.truetype},
        {"an RGB JPEG with its JFIF marker", true,
         image_page(image("/Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                          rgb_jpeg(true, "\x01\x02\x03")))},
        {"an RGB ICC profile of the screen's primaries", true,
         {.resources = "/ColorSpace << /C1 [/ICCBased 6 0 R] >>",
          .content = "/C1 cs 0.5 0.2 0.1 sc 10 10 50 50 re f",
          .objects = {fixtures::stream_object("/N 3", rgb_profile(kScreenPrimaries))}}},
        {"a CID CFF font",
         true,
         {.resources = "/Font << /C0 6 0 R >>",
          .content = "BT /C0 9 Tf 20 100 Td <00010002> Tj ET",
          .objects = {"<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Box /Encoding /Identity-H /DescendantFonts"
                      " [7 0 R] >>",
                      "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /ABCDEF+Box /CIDSystemInfo << /Registry (Adobe)"
                      " /Ordering (Identity) /Supplement 0 >> /FontDescriptor 8 0 R /DW 500 >>",
                      descriptor(4, "/FontFile3 9 0 R"), fixtures::stream_object("/Subtype /CIDFontType0C", f.cid_cff)}},
         &f.cid_cff},
        // As cairo, and so Inkscape and GTK's print to file, and word
        // processors embed a subset.
        {"a non-symbolic TrueType subset under WinAnsiEncoding", true, win_ansi_truetype_page(f.unicode_truetype),
         &f.unicode_truetype},
        {"a DCT image ending with its end marker twice", true,
         image_page(image("/Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode",
                          tiny_jpeg() + bin({0xff, 0xd9})))},
        {"a graphics state with a smoothness", true,
         {.resources = "/ExtGState << /GS 6 0 R >>",
          .content = "/GS gs 0 g 10 10 100 100 re f",
          .objects = {"<< /Type /ExtGState /SM 0.02 /LW 1 >>"}}},
        {"content in ASCII85 then Flate", true,
         {.resources = kF1, .content = fixtures::ascii85_encoded(deflate(kText)),
          .content_dict = "/Filter [/ASCII85Decode /FlateDecode]"}},
        {"content in ASCIIHex", true,
         {.resources = kF1, .content = fixtures::ascii_hex_encoded(kText), .content_dict = "/Filter /ASCIIHexDecode"}},
        {"content in run lengths", true,
         {.resources = kF1, .content = fixtures::run_length_encoded("0 g " + repeat(" ", 40) + kText),
          .content_dict = "/Filter [/RunLengthDecode]"}},
        {"content in LZW past 512 codes", true,
         {.content = fixtures::lzw_encoded(grid_content()), .content_dict = "/Filter /LZWDecode"}},
        {"a form's content in ASCIIHex then LZW", true,
         {.resources = "/XObject << /Fm 6 0 R >>",
          .content = "/Fm Do",
          .objects = {form("/Filter [/ASCIIHexDecode /LZWDecode] /DecodeParms [null << /EarlyChange 1 >>]"
                           " /Resources << >>",
                           fixtures::ascii_hex_encoded(fixtures::lzw_encoded("0 g 10 10 50 50 re f")))}}},
        // As groff -Tpdf writes its faces: every code from 0 given a name.
        {"a standard face with differences in the faces' own set", true,
         standard_differences_page("/Type1 /BaseFont /Times-Roman", "128 /minus /emdash /fi /Euro /quotedblleft",
                                   "\x83Hello\x80world\x81 \x82\x84")},
    };
}

// Here too the row's own flag decides: the one with a stream dictionary right before its keyword
// goes direct and stands next to its twin with a vertical tab. Where a row has a twin that goes
// direct, the two are kept close, so that a refusal points at the difference.
std::vector<Row> bitmap_rows() {
    const Programs& f = programs();
    // The blend mode sits in the form's own graphics state, so the page's content shows no sign of
    // it; the judge has to follow /Fm into its resources.
    const std::string form_difference =
        form("/Resources << /ExtGState << /G << /BM /Difference >> >> >>", "/G gs 1 g 0 0 100 100 re f");
    // Half of the compressed data is cut off and one byte near the start altered, so the stream
    // cannot decode to the whole font. The test of the size keeps index 4 within the string.
    std::string broken_cff = deflate(f.cff);
    broken_cff.resize(broken_cff.size() / 2);
    if (broken_cff.size() > 8) broken_cff[4] = static_cast<char>(broken_cff[4] ^ 0x5A);
    // With widths and resources given, the rows that use it cannot be refused for lacking them.
    const std::string type3_fine = "/FirstChar 97 /LastChar 97 /Widths [10] /Resources << >>";
    // d0 gives an advance of 10, the same as the /Widths entry, so the two do not contradict each
    // other.
    const std::string type3_glyph = "10 0 d0 0 0 10 10 re f";
    return {
        {"a link with a look",
         false,
         {.resources = kF1,
          .content = kText,
          .objects = {"<< /Type /Annot /Subtype /Link /Rect [20 95 120 115] /A << /S /URI /URI (https://example.org/)"
                      " >> /AP << /N 7 0 R >> >>",
                      form("", "1 0 0 rg 0 0 100 100 re f")},
          .page = "/Annots [6 0 R]"}},
        {"a first content stream ending in a comment without an end of line",
         false,
         {.content = "0 g 10 10 50 50 re f % no end of line",
          .objects = {fixtures::stream_object("", "0 0 1 rg 100 100 50 50 re f")},
          .contents = "[5 0 R 6 0 R]"}},
        {"an integer beyond 32 bits", false, {.content = "10 10 m 4294967296 10 l S"}},
        {"a blend mode of difference",
         false,
         {.resources = "/ExtGState << /G1 << /BM /Difference >> >>", .content = "/G1 gs 1 g 10 10 100 100 re f"}},
        {"a page group with a form blending by difference",
         false,
         {.resources = "/XObject << /Fm 6 0 R >>",
          .content = "0 0 1 rg 0 0 300 200 re f /Fm Do",
          .objects = {form_difference},
          .page = "/Group << /S /Transparency /CS /DeviceRGB >>"}},
        {"a Type 3 font without widths", false, type3_page("", type3_glyph)},
        {"a Type 3 font", false, type3_page(type3_fine, type3_glyph)},
        {"a Type 3 glyph using another Type 3 font",
         false,
         type3_page("/FirstChar 97 /LastChar 97 /Widths [10] /Resources << /Font << /T2 8 0 R >> >>",
                    "10 0 d0 BT /T2 1 Tf (a) Tj ET",
                    {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 10 10] /FontMatrix [0.1 0 0 0.1 0 0] /CharProcs"
                     " << /a 9 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> " +
                         type3_fine + " >>",
                     fixtures::stream_object("", type3_glyph)})},
        {"sc with two numbers in RGB", false, {.content = "/DeviceRGB cs 0.5 0.5 sc 10 10 50 50 re f"}},
        {"SC with three numbers in CMYK", false, {.content = "/DeviceCMYK CS 0 0 0 SC 10 10 m 50 50 l S"}},
        {"scn with two numbers in a separation",
         false,
         {.resources = "/ColorSpace << /S1 [/Separation /Spot /DeviceCMYK " + kType2Cmyk + "] >>",
          .content = "/S1 cs 0.2 0.3 scn 10 10 50 50 re f"}},
        {"an indexed image past its highest value",
         false,
         image_page(image("/Width 2 /Height 1 /ColorSpace [/Indexed /DeviceRGB 1 <ff000000ff00>] /BitsPerComponent 8",
                          bin({0, 5})))},
        {"an indexed sc that is not an integer",
         false,
         {.resources = "/ColorSpace << /I1 [/Indexed /DeviceRGB 1 <ff000000ff00>] >>",
          .content = "/I1 cs 0.5 sc 10 10 50 50 re f"}},
        {"an indexed lookup too short",
         false,
         {.resources = "/ColorSpace << /I1 [/Indexed /DeviceRGB 1 <ff0000>] >>",
          .content = "/I1 cs 1 sc 10 10 50 50 re f"}},
        {"an uncoloured tiling pattern whose cell sets a colour",
         false,
         {.resources = "/ColorSpace << /P0 [/Pattern /DeviceRGB] >> /Pattern << /T1 6 0 R >>",
          .content = "/P0 cs 0 0 1 /T1 scn 10 10 100 100 re f",
          .objects = {fixtures::stream_object("/Type /Pattern /PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 10 10]"
                                              " /XStep 10 /YStep 10 /Resources << >>",
                                              "1 0 0 rg 0 0 5 5 re f")}}},
        {"text in render mode 7",
         false,
         {.resources = kF1, .content = "BT /F1 9 Tf 7 Tr 20 100 Td (Clip) Tj ET 0 g 0 0 300 200 re f"}},
        {"render mode 9", false, {.resources = kF1, .content = "BT /F1 9 Tf 9 Tr 20 100 Td (Nine) Tj ET"}},
        {"a clip with no path", false, {.content = "W n 0 g 10 10 50 50 re f"}},
        // mupdf starts the dashes of a path that leaves the clip inside a
        // transparency group apart from the engine.
        // The engine fills an image mask under alpha lighter than the others.
        {"an image mask under alpha", false,
         {.resources = "/ExtGState << /GA << /ca 0.3 >> >> /XObject << /Im 6 0 R >>",
          .content = "/GA gs 0.1 g q 24 0 0 24 20 20 cm /Im Do Q",
          .objects = {image("/Width 8 /Height 2 /ImageMask true", bin({0xAA, 0x55}))}}},
        {"an inline image mask in a form under its caller's alpha", false,
         {.resources = "/ExtGState << /GA << /ca 0.3 >> >> /XObject << /Fm 6 0 R >>",
          .content = "/GA gs /Fm Do",
          .objects = {form("/Resources << >>", "0.1 g q 24 0 0 24 20 20 cm BI /W 8 /H 1 /IM true ID " + bin({0xAA}) +
                                                   " EI Q")}}},
        {"dashes on a page with a transparency group", false,
         {.content = "[3 2] 0 d 10 10 m 400 10 l S", .page = "/Group << /S /Transparency /CS /DeviceRGB >>"}},
        {"dashes in a form with a transparency group", false,
         {.resources = "/XObject << /Fm 6 0 R >>",
          .content = "/Fm Do",
          .objects = {form("/Group << /S /Transparency >>", "[3 2] 0 d 10 10 m 400 10 l S")}}},
        {"dashes stroked in a form with a transparency group", false,
         {.resources = "/XObject << /Fm 6 0 R >>",
          .content = "[3 2] 0 d /Fm Do",
          .objects = {form("/Group << /S /Transparency >>", "10 10 m 400 10 l S")}}},
        {"a dash of zeros", false, {.content = "[0 0] 0 d 10 10 m 200 10 l S"}},
        {"a negative dash", false, {.content = "[-1 2] 0 d 10 10 m 200 10 l S"}},
        {"a shading with a background",
         false,
         {.resources = "/Shading << /Sh1 << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function << "
                       "/FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> /Background [0 1 0] >> >>",
          .content = "q 10 10 100 100 re W n /Sh1 sh Q"}},
        {"a knockout group",
         false,
         {.resources = "/ExtGState << /GA << /ca 0.5 >> >>",
          .content = "/GA gs 0 0 1 rg 10 10 100 100 re f 50 50 100 100 re f",
          .page = "/Group << /S /Transparency /CS /DeviceRGB /K true >>"}},
        {"overprint",
         false,
         {.resources = "/ExtGState << /G1 << /OP true >> >>", .content = "/G1 gs 0 0 0 1 K 10 10 m 100 100 l S"}},
        {"a JPX image with its soft mask in the data",
         false,
         image_page(image("/Width 2 /Height 2 /BitsPerComponent 8 /Filter /JPXDecode /SMaskInData 1",
                          bin({0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A})))},
        {"a Flate image shorter than its dictionary",
         false,
         image_page(image("/Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
                          deflate(repeat("\x40", 12))))},
        {"a Flate image longer than its dictionary",
         false,
         image_page(image("/Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
                          deflate(repeat("\x40", 20))))},
        {"CR LF after an inline image's ID",
         false,
         {.content = "q 40 0 0 40 20 20 cm BI /W 2 /H 2 /CS /G /BPC 8 ID\r\n" + bin({0x10, 0x80, 0x80, 0x10}) + " EI Q"}},
        {"inline image data holding EI",
         false,
         {.content = "q 40 0 0 40 20 20 cm BI /W 12 /H 1 /CS /G /BPC 8 ID  EI x1 BI q  EI Q"}},
        {"widths that start after the codes shown",
         false,
         {.resources = "/Font << /F2 6 0 R >>",
          .content = "BT /F2 9 Tf 20 100 Td (Hello) Tj ET",
          .objects = {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FirstChar 100"
                      " /LastChar 120 /Widths [" +
                      repeat(" 556", 21) + "] >>"}}},
        {"a resource name with a number sign",
         false,
         {.resources = "/Font << /F#231 4 0 R >>", .content = "BT /F#231 9 Tf 20 100 Td (Name) Tj ET"}},
        {"Symbol without its program",
         false,
         {.resources = "/Font << /F2 6 0 R >>",
          .content = "BT /F2 9 Tf 20 100 Td (abc) Tj ET",
          .objects = {"<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>"}}},
        {"ZapfDingbats without its program",
         false,
         {.resources = "/Font << /F2 6 0 R >>",
          .content = "BT /F2 9 Tf 20 100 Td (abc) Tj ET",
          .objects = {"<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>"}}},
        {"a standard face flagged symbolic",
         false,
         {.resources = "/Font << /F2 6 0 R >>",
          .content = "BT /F2 9 Tf 20 100 Td (Hello) Tj ET",
          .objects = {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica " + kHelveticaWidths + " /FontDescriptor 7 0 R >>",
                      descriptor(4, "")}}},
        {"a CMap stream with usecmap",
         false,
         cid_page(f.truetype, "10 0 R", "[1 [500 600] 3 7 700]",
                  {fixtures::stream_object(
                      "/Type /CMap /CMapName /Custom /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity)"
                      " /Supplement 0 >> /UseCMap /Identity-H",
                      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /Identity-H usecmap"
                      " /CMapName /Custom def 1 begincodespacerange <0000> <FFFF> endcodespacerange"
                      " endcmap CMapName currentdict /CMap defineresource pop end end")}),
         &f.truetype},
        {"a vertical CID font", false, cid_page(f.truetype, "/Identity-V"), &f.truetype},
        {"a CID font's widths first read as a dash",
         false,
         [&] {
             // Object 10 is both the dash array of /G1 and the font's /W. [3 3] is a good dash but
             // no good list of widths, where a first CID needs an array after it, or a last CID
             // and a width.
             Page p = cid_page(f.truetype, "/Identity-H", "10 0 R", {"[3 3]"});
             p.resources = "/ExtGState << /G1 << /D [10 0 R 0] >> >> " + p.resources;
             // The stroke comes first, so the array has been read as a dash before the text asks
             // for it as widths. An object accepted in one role must still be checked in the
             // other.
             p.content = "/G1 gs 10 10 m 200 10 l S " + p.content;
             return p;
         }(),
         &f.truetype},
        {"a FontFile3 with broken Flate data",
         false,
         {.resources = "/Font << /CF 6 0 R >>",
          .content = "BT /CF 9 Tf 20 100 Td (Hello world) Tj ET",
          .objects = {"<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Box " + kWidths +
                          " /Encoding /WinAnsiEncoding /FontDescriptor 7 0 R >>",
                      descriptor(32, "/FontFile3 8 0 R"),
                      fixtures::stream_object("/Subtype /Type1C /Filter /FlateDecode", broken_cff)}},
         &f.cff},
        // The engine holds a simple font's widths in 16 bits unsigned: -56
        // is an advance of 65,480, the rest of the line off the page.
        {"an embedded font's width below 0", false, cff_page(f.cff, "-56"), &f.cff},
        {"an embedded font's width past 16 bits", false, cff_page(f.cff, "65536"), &f.cff},
        {"a curve's corner near a graphics state's miter limit", false,
         {.resources = "/ExtGState << /G1 << /ML 10 >> >>",
          .content = "5 M /G1 gs 10 w 0 0 m 100 0 l 2.04 20.1 -50 30 -100 40 c S"}},
        // The structure library reads a reference of another generation as
        // null, the engine as the object of that number: a mask on screen,
        // none on paper.
        {"an image's soft mask by a reference of another generation", false,
         image_page(image("/Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 7 5 R",
                          repeat(bin({0xff, 0, 0}), 4)),
                    {image(kGrayImage, bin({0x00, 0x80, 0xc0, 0xff}))})},
        {"a reference of another generation inside a form's own arrays", false,
         {.resources = "/XObject << /Fm 6 0 R >>",
          .content = "/Fm Do",
          .objects = {form("/Resources << /XObject << /Im [7 5 R] >> >>", "0 g 0 0 10 10 re f"), "<< >>"}}},
        {"widths of a font written in the page by a reference of another generation", false,
         {.resources = "/Font << /F0 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 "
                       "/LastChar 65 /Widths 6 1 R >> >>",
          .content = "BT /F0 6 Tf 10 40 Td (AAAA) Tj ET",
          .objects = {"[3000]"}}},
        {"a TrueType glyph made of itself", false, truetype_page(f.self_composite), &f.self_composite},
        {"a TrueType cmap record outside its table", false, truetype_page(f.cmap_outside), &f.cmap_outside},
        {"constant alpha over forms within forms",
         false,
         {.resources = "/ExtGState << /G << /ca 0.5 >> >> /XObject << /F1 6 0 R >>",
          .content = "/G gs /F1 Do",
          .objects = {form("/Resources << /XObject << /F2 7 0 R >> >>", "/F2 Do"),
                      form("/Resources << >>", "0 g 20 20 60 60 re f")}}},
        {"an image under a skewed matrix",
         false,
         [] {
             Page p = image_page(image(kGrayImage, bin({0x00, 0x80, 0xc0, 0xff})));
             // The matrix's two axes, (20, -2.5) and (-20, 20), are not at right angles, so the
             // image comes out slanted and not just turned or scaled.
             p.content = "q 20 -2.5 -20 20 60 60 cm /Im Do Q";
             return p;
         }()},
        // mupdf puts the sample edges of an image magnified this far
        // points from where the engine puts them, the further the more
        // samples (2 pt at 1200 dpi by the limit).
        // mupdf and ghostscript stroke glyph outlines under a wide line
        // apart from the engine.
        {"text stroked with a wide line", false, {.resources = kF1, .content = "2 w 1 Tr " + kText}},
        {"text filled and stroked after a graphics state", false,
         {.resources = kF1 + " /ExtGState << /G << /LW 0.3 >> >>", .content = "/G gs 2 Tr " + kText}},
        {"a tiny image magnified to 100 pt a sample", false,
         [] {
             Page p = image_page(image(kGrayImage, bin({0x10, 0x80, 0x80, 0x10})));
             // 200 pt over 2 samples is 100 pt a sample, so 1 × 100² = 10000 even before the page
             // is fitted to the sheet, several times the limit.
             p.content = "q 200 0 0 150 20 20 cm /Im Do Q";
             return p;
         }()},
        {"an image just past its samples' limit", false,
         [] {
             Page p = image_page(image("/Width 100 /Height 100 /ColorSpace /DeviceGray /BitsPerComponent 8",
                                       std::string(100 * 100, '\x80')));
             p.media = "/MediaBox [0 0 595 842]";
             // The same page as the one just within the limit but for the 460 pt. The pair holds
             // the limit from both sides, so moving it far either way makes one of the two rows
             // fail.
             p.content = "q 460 0 0 460 20 20 cm /Im Do Q";
             return p;
         }()},
        // Text in a face each renderer stands in for, past its size limit
        // on the sheet: the 43 pt oblique text of a 383 x 199 box, laid
        // across A4 (95 pt), and text scaled past it by the current matrix,
        // a form's matrix and the horizontal scaling.
        {"an unembedded oblique face at 43 pt under a turned text matrix",
         false,
         {.resources = "/Font << /F2 6 0 R >>",
          .content = "BT /F2 43.18 Tf 0.768 -0.641 0.641 0.768 55.6 74.3 Tm (2,fbe) Tj ET",
          .objects = {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Oblique >>"},
          .media = "/MediaBox [0 0 383 199]"}},
        {"unembedded text scaled up by the current matrix", false,
         {.resources = kF1, .content = "q 1.5 0 0 1.5 0 0 cm " + kText + "Q"}},
        {"unembedded text scaled up by a form's matrix",
         false,
         {.resources = "/XObject << /Fm 6 0 R >>",
          .content = "q 0.5 0 0 0.5 0 0 cm /Fm Do Q",
          .objects = {form("/Matrix [3 0 0 3 0 0] /Resources << " + kF1 + " >>",
                           "BT /F1 9 Tf 20 20 Td (Hello) Tj ET")}}},
        {"unembedded text widened by its horizontal scaling", false,
         {.resources = kF1, .content = "BT /F1 9 Tf 150 Tz 20 100 Td (Hello) Tj ET"}},
        {"a tiny inline image magnified", false,
         {.content = "q 100 0 0 100 20 20 cm BI /W 2 /H 2 /CS /G /BPC 8 ID " + bin({0x10, 0x80, 0x80, 0x10}) +
                     " EI Q"}},
        {"a tiny image magnified by a form's matrix", false,
         {.resources = "/XObject << /Fm 6 0 R >>",
          .content = "/Fm Do",
          .objects = {form("/Matrix [5 0 0 5 0 0] /Resources << /XObject << /Im 7 0 R >> >>",
                           "q 20 0 0 20 0 0 cm /Im Do Q"),
                      image(kGrayImage, bin({0x10, 0x80, 0x80, 0x10}))}}},
        {"a tiny image in a form magnified by its caller", false,
         {.resources = "/XObject << /Fm 6 0 R >>",
          .content = "q 5 0 0 5 0 0 cm /Fm Do Q",
          .objects = {form("/Resources << /XObject << /Im 7 0 R >> >>", "q 20 0 0 20 0 0 cm /Im Do Q"),
                      image(kGrayImage, bin({0x10, 0x80, 0x80, 0x10}))}}},
        {"a fine image with a coarse soft mask, magnified", false,
         [] {
             // The image itself has 64 samples over 60 pt, under 1 pt each, but its mask has 2, of
             // 30 pt. On A4 those grow to about 84 pt, and 1 × 84² is over 7000. So the mask's
             // samples have to be measured by themselves.
             Page p = image_page(image("/Width 64 /Height 64 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 7 0 R",
                                       std::string(64 * 64, '\x80')),
                                 {image(kGrayImage, bin({0x00, 0x80, 0xc0, 0xff}))});
             p.content = "q 60 0 0 60 20 20 cm /Im Do Q";
             return p;
         }()},
        // Shadings readers draw apart, or that no producer here writes.
        {"a shading extended at one end only", false,
         shading_page(kAxial + " /Extend [true false] /Function " + kRedToBlue)},
        {"a shading not extended", false, shading_page(kAxial + " /Function " + kRedToBlue)},
        {"a radial shading with one circle outside the other", false,
         shading_page("/ShadingType 3 /ColorSpace /DeviceRGB /Coords [80 100 30 220 100 40]" + kExtended +
                      " /Function " + kRedToBlue)},
        {"a shading over another domain", false,
         shading_page(kAxial + kExtended + " /Domain [0.2 0.8] /Function " + kRedToBlue)},
        {"a shading function over another domain", false,
         shading_page(kAxial + kExtended +
                      " /Function << /FunctionType 2 /Domain [0 2] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>")},
        {"a shading with a bounding box", false,
         shading_page(kAxial + kExtended + " /BBox [0 0 100 100] /Function " + kRedToBlue)},
        {"a shading function of exponent 2", false,
         shading_page(kAxial + kExtended +
                      " /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 2 >>")},
        {"a stitched shading with a piece reversed", false,
         shading_page(kAxial + kExtended + " /Function << /FunctionType 3 /Domain [0 1] /Functions [" + kRedToBlue +
                      " " + kRedToBlue + "] /Bounds [0.4] /Encode [0 1 1 0] >>")},
        {"a shading of three samples in cubic order", false,
         shading_page(kAxial + kExtended + " /Function 7 0 R",
                      {fixtures::stream_object("/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [3]"
                                               " /BitsPerSample 8 /Order 3",
                                               bin({0x40, 0x90, 0xe0, 0xc0, 0x20, 0x30, 0, 0, 0}))})},
        {"a shading in one function a component", false,
         shading_page("/ShadingType 2 /ColorSpace /DeviceGray /Coords [20 0 280 0]" + kExtended + " /Function [" +
                      "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>]")},
        {"a CMYK shading", false,
         shading_page("/ShadingType 2 /ColorSpace /DeviceCMYK /Coords [20 0 280 0]" + kExtended +
                      " /Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 0 0 0] /N 1 >>")},
        {"a free-form shading", false,
         shading_page("/ShadingType 1 /ColorSpace /DeviceRGB /Function " + kRedToBlue)},
        {"a tiling pattern", false,
         {.resources = "/Pattern << /P 6 0 R >>",
          .content = "/Pattern cs /P scn 20 20 260 160 re f",
          .objects = {fixtures::stream_object("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1"
                                              " /BBox [0 0 10 10] /XStep 10 /YStep 10 /Resources << >>",
                                              "0 g 0 0 5 5 re f")}}},
        {"a shading pattern with a graphics state", false,
         {.resources = "/Pattern << /P 6 0 R >>",
          .content = "/Pattern cs /P scn 20 20 260 160 re f",
          .objects = {"<< /PatternType 2 /ExtGState << /CA 0.5 >> /Shading << " + kAxial + kExtended +
                      " /Function " + kRedToBlue + " >> >>"}}},
        {"text in a shading pattern", false,
         {.resources = kF1 + " /Pattern << /P 6 0 R >>",
          .content = "/Pattern cs /P scn " + kText,
          .objects = {"<< /PatternType 2 /Shading << " + kAxial + kExtended + " /Function " + kRedToBlue + " >> >>"}}},
        {"an axial shading under a turned matrix", false,
         [] {
             // The same shading goes direct when it is not turned. 0.94 and 0.34 are close to the
             // cosine and sine of 20 degrees.
             Page p = shading_page(kAxial + kExtended + " /Function " + kRedToBlue);
             p.content = "q 0.94 0.34 -0.34 0.94 40 0 cm 20 20 200 100 re W n /Sh sh Q";
             return p;
         }()},
        {"an isolated group turned by 20 degrees",
         false,
         {.resources = "/XObject << /Fm0 6 0 R >>",
          .content = "/Fm0 Do",
          .objects = {fixtures::stream_object("/Type /XObject /Subtype /Form /BBox [20 20 120 120]"
                                              " /Matrix [0.94 0.34 -0.34 0.94 80 0] /Resources << >>"
                                              " /Group << /S /Transparency /I true >>",
                                              "0 g 0 0 200 200 re f")}}},
        // A vertical tab runs into the keyword for the engine, which reads no
        // stream there; the structure library reads it without a word.
        {"a vertical tab between a stream's dictionary and its keyword",
         false,
         {.resources = kF1,
          .content = "0 g 10 10 50 50 re f\n",
          .objects = {"<< /Length 41 >>\vstream\nBT /F1 9 Tf 20 100 Td (Hello world) Tj ET\nendstream"},
          .contents = "[5 0 R 6 0 R]"}},
        // As Ghostscript, Acrobat and XeTeX write every stream: both read it.
        {"a stream dictionary right before its keyword",
         true,
         {.resources = kF1,
          .content = "0 g 10 10 50 50 re f\n",
          .objects = {"<< /Length 41 >>stream\nBT /F1 9 Tf 20 100 Td (Hello world) Tj ET\nendstream"},
          .contents = "[5 0 R 6 0 R]"}},
        // Its fill and stroke make one knockout group to the engine, two
        // layers to poppler.
        {"a path filled and stroked under alpha",
         false,
         {.resources = "/ExtGState << /GA << /ca 0.85 /CA 0.55 >> >>",
          .content = "/GA gs 0.03 g 10 w 40 40 150 100 re B"}},
        // Renderers without colour management turn these their own way.
        {"DeviceCMYK colours", false, {.content = "0 0 0 1 k 1 0 0 0 K 10 10 50 50 re B"}},
        {"a separation over DeviceCMYK",
         false,
         {.resources = "/ColorSpace << /S1 [/Separation /Spot /DeviceCMYK " + kType2Cmyk + "] >>",
          .content = "/S1 cs 0.7 scn 10 10 50 50 re f"}},
        {"a DeviceCMYK image", false, image_page(image("/Width 1 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 8", bin({0, 0, 0, 255})))},
        {"an ICC profile with a linear tone curve",
         false,
         {.resources = "/ColorSpace << /C1 [/ICCBased 6 0 R] >>",
          .content = "/C1 cs 0.5 sc 10 10 50 50 re f",
          .objects = {fixtures::stream_object("/N 1", gray_profile(0x0100))}}},
        {"a JPEG whose Huffman table names more codes than it can hold",
         false,
         image_page(image("/Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode", [] {
             // tiny_jpeg returns a new string each time, so the edit stays in this row. The index
             // is a fixed place in that file's bytes.
             std::string jpeg = tiny_jpeg();
             jpeg[148] = static_cast<char>(0xf3);
             return jpeg;
         }()))},
        // Numbers in dictionaries past what single precision holds exactly.
        {"a form matrix past 32 bits", false,
         {.resources = "/XObject << /Fm 6 0 R >>",
          .content = "/Fm Do",
          .objects = {form("/Matrix [1 0 0 1 4294967306 0] /Resources << >>", "0 g 0 0 50 50 re f")}}},
        {"a form matrix moved near 2^30", false,
         {.resources = "/XObject << /Fm 6 0 R >>",
          .content = "/Fm Do",
          .objects = {form("/Matrix [1 0 0 1 1073741834 0] /Resources << >>", "0 g 0 0 50 50 re f")}}},
        {"a form box past 32 bits", false,
         {.resources = "/XObject << /Fm 6 0 R >>",
          .content = "/Fm Do",
          .objects = {fixtures::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 4294967396 100] /Resources << >>",
                                              "0 g 0 0 50 50 re f")}}},
        {"a width past 32 bits", false,
         {.resources = "/Font << /F2 6 0 R >>",
          .content = "BT /F2 9 Tf 20 100 Td (HH) Tj ET",
          .objects = {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FirstChar 72"
                      " /LastChar 72 /Widths [4294967852] >>"}}},
        {"a CID default width past 32 bits", false,
         [&] {
             Page p = cid_page(f.truetype);
             // 4294968296 is 2^32 + 1000: cut to 32 bits it would read as the usual 1000, so a
             // reader that wraps sees nothing odd. The rows with a width of 4294967852 (2^32 +
             // 556) and a matrix with 4294967306 (2^32 + 10) are built alike.
             p.objects[1].replace(p.objects[1].find("/DW 1000"), 8, "/DW 4294968296");
             // CID 8 is outside /W, which ends at 7, so the text really takes the default width.
             p.content = "BT /C1 9 Tf 20 100 Td <00080008> Tj ET";
             return p;
         }(),
         &f.truetype},
        {"a tint exponent past 32 bits", false,
         {.resources = "/ColorSpace << /S1 [/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1]"
                       " /C1 [1 0 1] /N 4294967297 >>] >>",
          .content = "/S1 cs 0.7 scn 10 10 50 50 re f"}},
        // Ghostscript decodes every component of few bits by one pair.
        {"a 1-bit RGB image with one component inverted", false,
         image_page(image("/Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 1 /Decode [0 1 0 1 1 0]",
                          bin({0xA0})))},
        {"a 2-bit RGB image with one component inverted", false,
         image_page(image("/Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 2 /Decode [1 0 0 1 0 1]",
                          bin({0xCC})))},
        // poppler fits its stand-in face to the width of "m".
        {"a standard face with another width for m", false,
         {.resources = "/Font << /F2 6 0 R >>",
          .content = "BT /F2 9 Tf 20 100 Td (Hello) Tj ET",
          .objects = {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding " + kWidths +
                      " >>"}}},
        {"a standard face whose difference names m at a code of another width", false,
         {.resources = "/Font << /F2 6 0 R >>",
          .content = "BT /F2 9 Tf 20 100 Td (Hello) Tj ET",
          .objects = {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [120 /m] >> " +
                      kHelveticaWidths + " >>"}}},
        // mupdf draws a tint that lightens as it grows in other colours.
        {"a grey tint by the default colours, lighter as it grows", false,
         {.resources = "/ColorSpace << /S1 [/Separation /Spot /DeviceGray << /FunctionType 2 /Domain [0 1] /N 1 >>] >>",
          .content = "/S1 cs 0.3 scn 10 10 50 50 re f"}},
        {"an RGB tint one of whose components grows", false,
         {.resources = "/ColorSpace << /S1 [/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [0 0 0]"
                       " /C1 [1 0.5 0.2] /N 1 >>] >>",
          .content = "/S1 cs 0.3 scn 10 10 50 50 re f"}},
        {"one colorant name over two alternates", false,
         {.resources = "/ColorSpace << /S1 [/Separation /Spot /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1]"
                       " /C1 [0] /N 1 >>] /S2 [/Separation /Spot /DeviceRGB " + kType2Rgb + "] >>",
          .content = "/S1 cs 0.5 scn 10 10 50 50 re f /S2 cs 0.5 scn 70 10 50 50 re f"}},
        // mupdf draws every exponent as 1.
        {"a tint exponent other than 1", false,
         {.resources = "/ColorSpace << /S1 [/Separation /Spot /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1]"
                       " /C1 [0] /N 3 >>] >>",
          .content = "/S1 cs 0.5 scn 10 10 50 50 re f"}},
        // Keys the engine reads that the job would drop.
        {"a default grey space in the page's colour spaces", false,
         {.resources = "/ColorSpace << /DefaultGray [/ICCBased 6 0 R] >>",
          .content = "0.5 g 10 10 50 50 re f",
          .objects = {fixtures::stream_object("/N 1", gray_profile(0x0200))}}},
        {"a default RGB space in a form's colour spaces", false,
         {.resources = "/XObject << /Fm 6 0 R >>",
          .content = "/Fm Do",
          .objects = {form("/Resources << /ColorSpace << /DefaultRGB [/CalRGB << /WhitePoint [0.9505 1 1.089]"
                           " /Gamma [1.8 1.8 1.8] >>] >> >>",
                           "0.2 0.5 0.8 rg 0 0 50 50 re f")}}},
        {"a default CMYK space in the page's colour spaces", false,
         {.resources = "/ColorSpace << /DefaultCMYK /DeviceCMYK >>", .content = "0.5 g 10 10 50 50 re f"}},
        {"a CID CFF font with a CID map", false,
         {.resources = "/Font << /C0 6 0 R >>",
          .content = "BT /C0 9 Tf 20 100 Td <00010002> Tj ET",
          .objects = {"<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Box /Encoding /Identity-H /DescendantFonts"
                      " [7 0 R] >>",
                      "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /ABCDEF+Box /CIDSystemInfo << /Registry (Adobe)"
                      " /Ordering (Identity) /Supplement 0 >> /FontDescriptor 8 0 R /DW 500 /CIDToGIDMap 10 0 R >>",
                      descriptor(4, "/FontFile3 9 0 R"), fixtures::stream_object("/Subtype /CIDFontType0C", f.cid_cff),
                      fixtures::stream_object("", bin({0, 0, 0, 2, 0, 1}))}},
         &f.cid_cff},
        {"a Type 1 font without an encoding whose own encoding names a code apart", false,
         type1_page(f.type1_own_encoding), &f.type1_own_encoding},
        // Semantics read apart.
        {"a CID's width given twice", false, cid_page(f.truetype, "/Identity-H", "[1 [500 600] 2 [900]]"),
         &f.truetype},
        // Poppler strokes it solid into an isolated group.
        {"a dash set by a graphics state", false,
         {.resources = "/ExtGState << /GD << /D [[5.86 5.3] 2.5] >> >>",
          .content = "/GD gs 0 0 1 RG 4 w 20 20 100 60 re S"}},
        // The engine keeps the content's dash under it; the others stroke solid.
        {"a solid dash set by a graphics state over the content's", false,
         {.resources = "/ExtGState << /GD << /D [[] 0] /LW 400 >> >>",
          .content = "0.3 G [4.9 3.82] 1.9 d /GD gs 20 20 m 120 80 l S"}},
        {"a separation named Black", false,
         {.resources = "/ColorSpace << /S1 [/Separation /Black /DeviceRGB " + kType2Rgb + "] >>",
          .content = "/S1 cs 0.7 scn 10 10 50 50 re f"}},
        {"a separation named Cyan", false,
         {.resources = "/ColorSpace << /S1 [/Separation /Cyan /DeviceRGB " + kType2Rgb + "] >>",
          .content = "/S1 cs 0.7 scn 10 10 50 50 re f"}},
        {"a Lab image with a decode array", false,
         image_page(image("/Width 1 /Height 1 /ColorSpace [/Lab << /WhitePoint [0.9505 1 1.089] >>] /BitsPerComponent 8"
                          " /Decode [0 1 0 1 0 1]",
                          bin({128, 128, 128})))},
        {"a Lab image", false,
         image_page(image("/Width 2 /Height 1 /ColorSpace [/Lab << /WhitePoint [0.9505 1 1.089] /Range [-100 100 -100"
                          " 100] >>] /BitsPerComponent 8",
                          bin({200, 140, 120, 90, 20, 230})))},
        {"a CID default width that is not an integer", false,
         [&] {
             Page p = cid_page(f.truetype);
             // Fractions in /Widths and /W are cut to whole numbers in the job, as a later test
             // shows; a fraction in /DW is expected to send the page to bitmaps instead.
             p.objects[1].replace(p.objects[1].find("/DW 1000"), 8, "/DW 1080.56");
             p.content = "BT /C1 9 Tf 20 100 Td <00080008> Tj ET";
             return p;
         }(),
         &f.truetype},
        {"a separation whose name holds bytes past ASCII", false,
         {.resources = "/ColorSpace << /S1 [/Separation /S#ff#da /DeviceRGB " + kType2Rgb + "] >>",
          .content = "/S1 cs 0.7 scn 10 10 50 50 re f"}},
        {"a three-colour JPEG without markers whose components are R, G, B", false,
         image_page(image("/Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                          rgb_jpeg(false, "RGB")))},
        {"an RGB ICC profile of gamma 2.2 and other primaries", false,
         {.resources = "/ColorSpace << /C1 [/ICCBased 6 0 R] >>",
          .content = "/C1 cs 0.5 0.2 0.1 sc 10 10 50 50 re f",
          .objects = {fixtures::stream_object("/N 3", rgb_profile(kWidePrimaries))}}},
        // The engine's red then comes out 44 levels off the device's.
        {"an RGB ICC profile whose red lies 0.016 from the screen's", false,
         {.resources = "/ColorSpace << /C1 [/ICCBased 6 0 R] >>",
          .content = "/C1 cs 0.8 0.1 0.4 sc 10 10 50 50 re f",
          .objects = {fixtures::stream_object(
              "/N 3", rgb_profile({{0.4361, 0.2069, 0.0139}, {0.3851, 0.7169, 0.0971}, {0.1431, 0.0606, 0.7141}}))}}},
        // Renderers fall back on the Mac cmap, or name the codes of a font
        // without an encoding, each their own way.
        {"a non-symbolic TrueType font whose Unicode and Mac cmaps disagree", false,
         win_ansi_truetype_page(f.unicode_mac_apart), &f.unicode_mac_apart},
        {"a non-symbolic TrueType font without an encoding", false, win_ansi_truetype_page(f.unicode_truetype, ""),
         &f.unicode_truetype},
        {"a non-symbolic TrueType font under WinAnsiEncoding with symbolic cmaps only", false,
         [&] {
             Page p = truetype_page(f.truetype);
             // A replacement of length 0 is an insertion: the encoding goes in just before
             // /FontDescriptor.
             p.objects[0].replace(p.objects[0].find("/FontDescriptor"), 0, "/Encoding /WinAnsiEncoding ");
             // The descriptor turns non-symbolic too, so that it agrees with the encoding. What
             // the font then lacks is a Unicode cmap.
             p.objects[1] = descriptor(32, "/FontFile2 8 0 R");
             return p;
         }(),
         &f.truetype},
        {"a DCT image with data after its doubled end marker", false,
         image_page(image("/Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode",
                          tiny_jpeg() + bin({0xff, 0xd9, 0x12, 0x34})))},
        // Renderers mend or drop a scan a decoder finds corrupt each their
        // own way.
        {"a baseline JPEG whose scan leaves coefficients out", false,
         image_page(image("/Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode", [] {
             std::string jpeg = tiny_jpeg();
             // Eight bytes from the marker stands the number of the last coefficient the scan
             // covers, 63 in a baseline JPEG. 0x3e makes it 62, so one coefficient of the 64 is
             // left out.
             jpeg[jpeg.find("\xff\xda") + 8] = 0x3e;
             return jpeg;
         }()))},
        {"a JPEG whose block runs into its end marker", false,
         image_page(image("/Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode", [] {
             std::string jpeg = tiny_jpeg();
             // Takes out the four bytes before the two-byte end marker and leaves the marker, so
             // the scan's data stops too soon.
             return jpeg.erase(jpeg.size() - 6, 4);
         }()))},
        {"a JPEG with bytes after its last block", false,
         image_page(image("/Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode",
                          [] {
                              std::string jpeg = tiny_jpeg();
                              // size() - 2 is where the end marker starts, so the three bytes land
                              // between the scan's data and the marker.
                              return jpeg.insert(jpeg.size() - 2, bin({0x12, 0x34, 0x56}));
                          }()))},
        {"a smoothness past 1", false,
         {.resources = "/ExtGState << /GS << /SM 2 >> >>", .content = "/GS gs 0 g 10 10 100 100 re f"}},
        // Readers end or mend a text filter cut short each their own way.
        {"ASCII85 content without its end marker", false,
         [] {
             std::string data = fixtures::ascii85_encoded(deflate(kText));
             // The end marker is the two characters ~>. The Flate data inside is left whole.
             data.resize(data.size() - 2);
             return Page{.resources = kF1, .content = data, .content_dict = "/Filter [/ASCII85Decode /FlateDecode]"};
         }()},
        {"ASCII85 content with a z inside a group", false,
         [] {
             std::string data = fixtures::ascii85_encoded(kText);
             // z stands for four zero bytes and may only take the place of a whole group of five
             // characters; at index 2 it falls inside the first group.
             data.insert(2, "z");
             return Page{.resources = kF1, .content = data, .content_dict = "/Filter /ASCII85Decode"};
         }()},
        {"ASCIIHex content of an odd number of digits", false,
         {.resources = kF1, .content = fixtures::ascii_hex_encoded(kText + " ").insert(0, "2"),
          .content_dict = "/Filter /ASCIIHexDecode"}},
        {"run lengths without their end", false,
         [] {
             std::string data = fixtures::run_length_encoded(kText);
             // The last byte is the end-of-data mark; the runs before it stay whole.
             data.pop_back();
             return Page{.resources = kF1, .content = data, .content_dict = "/Filter /RunLengthDecode"};
         }()},
        {"content under a filter's short name", false,
         {.resources = kF1, .content = fixtures::ascii_hex_encoded(kText), .content_dict = "/Filter /AHx"}},
        {"a standard face whose differences name a glyph by its Unicode value", false,
         standard_differences_page("/Type1 /BaseFont /Helvetica", "128 /uni2212", "Hello\x80")},
        {"a standard face whose differences name a Greek letter", false,
         standard_differences_page("/Type1 /BaseFont /Times-Roman", "128 /alpha", "Hello\x80")},
        {"a TrueType standard face with differences", false,
         standard_differences_page("/TrueType /BaseFont /Helvetica", "128 /minus", "Hello\x80")},
        // Last, as it once took minutes.
        {"32 MiB of numbers and no operator",
         false,
         {.content = deflate(repeat("1 ", std::size_t{16} << 20)), .content_dict = "/Filter /FlateDecode"}},
        {"a dash array reaching 20 million numbers",
         false,
         {.resources = "/ExtGState << /G1 << /D 6 0 R >> >>",
          .content = "/G1 gs 10 10 m 200 10 l S",
          .objects = {"[" + repeat("7 0 R ", 4000) + "]", "[" + repeat("0 ", 5000) + "]"}}},
    };
}

// Two calls with one name give one path, and a later write replaces the earlier file. So a test
// has to be done with a file before its name is used again.
std::string temp_path(const std::string& name) { return fixtures::scratch_folder() + "/judge_" + name + ".pdf"; }

// The judge's answer for the page of `bytes`, with its image data read
// through at once or beside it (`beside`); none when the file does not
// open as one page.
std::optional<bool> judged(const std::string& bytes, bool beside = false) {
    // An empty optional keeps a broken fixture apart from a refused page. The rows share this one
    // path, which works because the JobPdf of an earlier call is gone by the time the next call
    // writes.
    const std::string path = temp_path("row");
    if (!fixtures::write_bytes(path, bytes)) return std::nullopt;
    const std::atomic<bool> stop{false};
    auto pdf = print::JobPdf::open(path, std::nullopt, stop);
    if (!pdf || pdf->page_count() != 1u) return std::nullopt;
    // Has to come before judge(), which then leaves the image data to the checks that settled()
    // answers for.
    if (beside) pdf->check_beside();
    // A refusal by the judge is final, and settled() is not asked.
    if (!pdf->judge(0, stop)) return false;
    // Passing the judge is not the whole answer: with `beside`, bad image data shows up only here.
    // The call is made without `beside` too, so both ways end in the same question.
    return pdf->settled(0, true);
}

TEST(Judge, PagesGoDirectOnlyOnTheVocabulary) {
    std::vector<Row> rows = direct_rows();
    // The rows are moved and not copied, since some hold large strings; the scan's image alone has
    // over a million bytes.
    for (Row& row : bitmap_rows()) rows.push_back(std::move(row));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Reports the row and skips it: an empty font would be refused, and a row that expects
        // bitmaps would then pass without testing what its name says.
        if (row.program && row.program->empty()) {
            ADD_FAILURE() << row.name << ": no font program to make it of";
            continue;
        }
        // Each row is judged twice, here with the image data read at once and below with it read
        // beside the judge. Both answers must agree with the row, and so with each other.
        const auto answer = judged(bytes_of(row.page));
        if (!answer) {
            ADD_FAILURE() << row.name << ": the file does not open as one page";
            continue;
        }
        EXPECT_EQ(*answer, row.direct) << row.name << ": expected " << (row.direct ? "direct" : "bitmaps");
        // judged() gives an optional, so a file that does not open equals neither true nor false
        // and fails here.
        EXPECT_EQ(judged(bytes_of(row.page), true), row.direct) << row.name << ": with the checks beside the judge";
    }
}

// The objects, those numbered in `packed` written in one object stream
// without a filter, and the cross-reference as a stream.
std::string assemble_packed(const std::vector<std::string>& objects, const std::set<std::size_t>& packed) {
    // The second line is a comment with four bytes past 127, the customary sign that the file is
    // binary. It counts in the offsets, which are taken from out.size().
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    // The two extra objects take the next numbers. With five objects the object stream is 6 and
    // the cross-reference 7, and `entries` has 8 rows, 0 to 7.
    const std::size_t stream_number = objects.size() + 1;
    const std::size_t xref_number = objects.size() + 2;
    std::vector<std::array<std::uint32_t, 3>> entries(xref_number + 1, {0, 0, 0});
    // Object 0 is the head of the free list, type 0 with generation 65535 by convention.
    entries[0] = {0, 0, 65535};
    std::string header, body;
    std::uint32_t index = 0;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const std::size_t number = i + 1;
        if (packed.contains(number)) {
            // The object stream's header lists pairs of a number and an offset. The offset counts
            // from the start of the body, so it is body.size() before the object is added. Streams
            // cannot be stored this way, so `packed` must name none of them; the callers leave out
            // the content stream, 5.
            header += std::to_string(number) + " " + std::to_string(body.size()) + " ";
            body += objects[i] + "\n";
            // Type 2: the object stream's number, then the place inside it, counted over the
            // packed objects alone.
            entries[number] = {2, static_cast<std::uint32_t>(stream_number), index++};
        } else {
            // Type 1: the byte offset, taken before the object is written, and generation 0.
            entries[number] = {1, static_cast<std::uint32_t>(out.size()), 0};
            out += std::to_string(number) + " 0 obj\n" + objects[i] + "\nendobj\n";
        }
    }
    entries[stream_number] = {1, static_cast<std::uint32_t>(out.size()), 0};
    // /First is where the body starts, which is the header's length, as the two are joined without
    // a gap. /N is `index`, by now the number of packed objects.
    out += std::to_string(stream_number) + " 0 obj\n" +
           fixtures::stream_object("/Type /ObjStm /N " + std::to_string(index) + " /First " +
                                       std::to_string(header.size()),
                                   header + body) +
           "\nendobj\n";
    // The cross-reference stream lists itself too, so its offset has to go into `entries` before
    // these are turned into bytes.
    entries[xref_number] = {1, static_cast<std::uint32_t>(out.size()), 0};
    std::string table;
    // /W [1 4 2] asks for 7 bytes a row: one for the type, then four and two for the numbers, high
    // byte first. Eight rows make 56 bytes, and without an /Index they count from object 0.
    for (const auto& [type, field, third] : entries) {
        table.push_back(static_cast<char>(type));
        for (int shift = 24; shift >= 0; shift -= 8) table.push_back(static_cast<char>(field >> shift));
        table.push_back(static_cast<char>(third >> 8));
        table.push_back(static_cast<char>(third));
    }
    // Nothing was appended since entries[xref_number] was set, so this is the same offset;
    // startxref points readers at it.
    const std::size_t xref = out.size();
    out += std::to_string(xref_number) + " 0 obj\n" +
           fixtures::stream_object("/Type /XRef /Size " + std::to_string(xref_number + 1) + " /W [1 4 2] /Root 1 0 R",
                                   table) +
           "\nendobj\n";
    out += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// A vertical tab is white space to the structure library and part of the
// token beside it to the engine, and 0x80 and 0xFF are the other way
// round: outside strings and comments each refuses the file's pages,
// wherever the object is written, read whole or not.
TEST(Judge, AVerticalTabBetweenTokensRefusesWhereverItsObjectIsWritten) {
    // The plain font is the control: the same page, as separate objects and packed, has to go
    // direct, or the refusals below would prove nothing.
    const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    // The tab is the only thing between the key and its value. /Type would end the key in any
    // case, as a slash starts a new name, so what is tested is that the tab itself refuses the
    // page.
    const std::string tab_between = "<< /Type /Font /Subtype\v/Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    // The same bytes in a string and in a comment, where they separate nothing and the page still
    // goes direct.
    const std::string tab_kept = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding"
                                 " /Note (a\vstring\x80\xff) >> % and\va\x80\xff comment";
    // The engine reads the key as /Not and a keyword e: the font breaks.
    const auto in_a_key = [](char c) {
        // The byte is joined on at run time: in a literal, an escape such as 0x80's followed by
        // the letter e would be read as one longer hex escape. 0xFE serves as a byte that is white
        // space to neither reader, and its case goes direct.
        return "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /Not" + std::string(1, c) +
               "e (a) >>";
    };
    const auto objects = [](const std::string& font_object) {
        // The font becomes object 4, where the page's /F1 points. Packing {2, 3, 4} puts the page
        // tree, the page and the font in the object stream and leaves the catalog and the content
        // stream outside.
        return std::vector<std::string>{
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 5 0 R /Resources << " + kF1 + " >> >>",
            font_object,
            fixtures::stream_object("", kText),
        };
    };
    struct Case {
        std::string name;
        std::string bytes;
        bool direct;
    };
    const std::vector<Case> cases = {
        {"a font as written", fixtures::assemble_pdf(objects(font)), true},
        {"a tab between a key and its value", fixtures::assemble_pdf(objects(tab_between)), false},
        {"a tab in a string and a comment", fixtures::assemble_pdf(objects(tab_kept)), true},
        {"a font in an object stream", assemble_packed(objects(font), {2, 3, 4}), true},
        {"a tab in an object stream", assemble_packed(objects(tab_between), {2, 3, 4}), false},
        {"a tab in an object stream's string", assemble_packed(objects(tab_kept), {2, 3, 4}), true},
        {"0x80 in a key", fixtures::assemble_pdf(objects(in_a_key('\x80'))), false},
        {"0xFF in a key", fixtures::assemble_pdf(objects(in_a_key('\xff'))), false},
        {"0xFF in a key in an object stream", assemble_packed(objects(in_a_key('\xff')), {2, 3, 4}), false},
        {"0xFE in a key", fixtures::assemble_pdf(objects(in_a_key('\xfe'))), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(judged(c.bytes), c.direct);
        // A file too large to read whole is read from its path.
        const std::string path = temp_path("tab");
        ASSERT_TRUE(fixtures::write_bytes(path, c.bytes));
        QPDF pdf;
        pdf.processFile(path.c_str());
        const std::atomic<bool> stop{false};
        // An empty span leaves the path as the source of the bytes, and the second call below
        // gives the bytes themselves. Both have to say the same. True means that the readers part,
        // the reverse of `direct`.
        EXPECT_EQ(print::objects_read_apart(pdf, {}, path, stop), !c.direct);
        const std::span bytes(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size());
        EXPECT_EQ(print::objects_read_apart(pdf, bytes, path, stop), !c.direct);
    }
}

// With the image data read through beside the judge, a page passes only
// once the checks of all it reaches have: the page that took the image
// first and another that reaches it again through the same form alike.
TEST(Judge, ChecksBesideTheJudgeHoldEveryPageThatReachesTheirImage) {
    for (const bool sound : {true, false}) {
        SCOPED_TRACE(sound ? "a sound JPEG" : "a JPEG cut short");
        std::string jpeg = tiny_jpeg();
        // The same cut as in the row whose block runs into its end marker: four bytes of scan data
        // go and the end marker stays.
        if (!sound) jpeg.erase(jpeg.size() - 6, 4);
        // The box is the unit square, which is what an image fills, so form() with its 100 × 100
        // does not serve. The size of 24 pt comes from the page's cm.
        const std::string form_dict = "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Im 7 0 R >> >>";
        // Objects 3 and 4 are pages alike in all they say, and share content 5, form 6 and image
        // 7, so the second page reaches an image that the first has already taken.
        const std::string bytes = fixtures::assemble_pdf({
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 5 0 R /Resources << /XObject << /F 6 0 R >> >> >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 5 0 R /Resources << /XObject << /F 6 0 R >> >> >>",
            fixtures::stream_object("", "q 24 0 0 24 20 20 cm /F Do Q"),
            fixtures::stream_object(form_dict, "/Im Do"),
            image("/Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode", jpeg),
        });
        const std::string path = temp_path("beside");
        ASSERT_TRUE(fixtures::write_bytes(path, bytes));
        const std::atomic<bool> stop{false};
        auto pdf = print::JobPdf::open(path, std::nullopt, stop);
        ASSERT_TRUE(pdf);
        // Has to precede judge(): the asserts below count on the judge passing the cut JPEG as
        // well and leaving it to settled().
        pdf->check_beside();
        // The judge itself passes both; their checks tell.
        ASSERT_TRUE(pdf->judge(0, stop)) << pdf->refusal();
        ASSERT_TRUE(pdf->judge(1, stop)) << pdf->refusal();
        // The second page is asked first, so its answer cannot lean on the first page having been
        // settled. refusal() is read right after each failed answer.
        for (const std::uint64_t page : {1u, 0u}) {
            EXPECT_EQ(pdf->settled(page, true), sound) << "page " << page + 1;
            if (!sound) {
                EXPECT_EQ(pdf->refusal(), "image data that is not what its dictionary says");
            }
        }
    }
}

// Every content stream of a written job: the pages' and the forms'.
std::vector<std::string> content_streams(QPDF& q) {
    std::vector<std::string> out;
    // A form or a content stream can be reached more than once, so its object number is kept and
    // its text taken a single time.
    std::set<QPDFObjGen> seen;
    const auto add = [&](QPDFObjectHandle s) {
        if (!s.isStream() || !seen.insert(s.getObjGen()).second) return;
        // Generalized decoding undoes filters such as Flate, LZW and ASCII85, so the tests look at
        // plain operators.
        const auto data = s.getStreamData(qpdf_dl_generalized);
        out.emplace_back(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    };
    // Goes through the file's objects and not down the page tree, so forms are found however deep
    // they are nested.
    for (QPDFObjectHandle o : q.getAllObjects()) {
        if (o.isStream() && o.getDict().getKey("/Subtype").isNameAndEquals("/Form")) add(o);
        if (o.isDictionary() && o.getKey("/Type").isNameAndEquals("/Page")) {
            QPDFObjectHandle c = o.getKey("/Contents");
            // An array lists its streams one by one; a single reference is added as it is. A page
            // without contents gives a null, which add() passes over since it is no stream.
            if (c.isArray())
                for (QPDFObjectHandle item : c.aitems()) add(item);
            else
                add(c);
        }
    }
    return out;
}

// Every name a resource dictionary of the written job gives a resource.
std::set<std::string> resource_names(QPDF& q) {
    // Forms are streams and keep /Resources in their dictionary, pages are plain dictionaries;
    // both are covered. The names stand one level further down, under /Font, /XObject and so on. A
    // category that is no dictionary, such as a /ProcSet array, has no names to give.
    std::set<std::string> names;
    for (QPDFObjectHandle o : q.getAllObjects()) {
        QPDFObjectHandle dict = o.isStream() ? o.getDict() : o;
        if (!dict.isDictionary()) continue;
        QPDFObjectHandle resources = dict.getKey("/Resources");
        if (!resources.isDictionary()) continue;
        for (auto [category, of] : resources.ditems())
            if (of.isDictionary())
                for (const auto& key : of.getKeys()) names.insert(key);
    }
    return names;
}

// What the checks on a written stream need: whether a comment is left, the bytes of the inline
// images and the operators with their numbers.
struct Tokens {
    bool comments = false;
    std::vector<std::string> inline_data;
    // Operators with their operands' text, as "0.5 g".
    std::vector<std::string> numbers_ops;
};

Tokens tokens_of(const std::string& content) {
    Tokens t;
    auto input = std::make_shared<BufferInputSource>("content", content);
    QPDFTokenizer tokenizer;
    // Makes the end of the text a token of its own, at which the loop stops, and not an error.
    tokenizer.allowEOF();
    // Without this the tokenizer passes over blanks and comments, and comments are what the test
    // looks for.
    tokenizer.includeIgnorable();
    std::vector<double> numbers;
    for (;;) {
        // With `true` a bad token comes back as tt_bad and not as an exception; the loop ends
        // there with what it has.
        const auto token = tokenizer.readToken(input, "content", true);
        using T = QPDFTokenizer;
        const auto type = token.getType();
        if (type == T::tt_eof || type == T::tt_bad) break;
        if (type == T::tt_comment) t.comments = true;
        if (type == T::tt_integer || type == T::tt_real) {
            // The value is kept and not the spelling, so .5, 0.5 and 0.50 compare alike.
            numbers.push_back(QPDFObjectHandle::parse(token.getValue()).getNumericValue());
            continue;
        }
        if (type == T::tt_word) {
            if (token.getValue() == "ID") {
                char ch = 0;
                // One white-space byte after ID belongs to the operator. It must be taken before
                // the tokenizer is told to expect image data, or it would count as the image's
                // first byte.
                input->read(&ch, 1);
                tokenizer.expectInlineImage(input);
                const auto data = tokenizer.readToken(input, "content", true);
                if (data.getType() == T::tt_inline_image) t.inline_data.push_back(data.getValue());
            } else {
                std::string op;
                // std::to_string writes six decimals, so half grey comes out as "0.500000 g"; the
                // test builds its expected text the same way.
                for (const double n : numbers) op += std::to_string(n) + " ";
                t.numbers_ops.push_back(op + token.getValue());
            }
        }
        // Blanks keep the operands gathered so far, and other tokens that get here end them.
        // Numbers have already gone back to the top of the loop.
        if (type != T::tt_space) numbers.clear();
    }
    return t;
}

// A page is judged for A4 or Letter; on larger paper an image near the
// limit spreads past it, and the sheet cannot be made (the job then goes
// as bitmaps).
TEST(Judge, ImagesNearTheirLimitGoOnlyOnThePaperJudgedFor) {
    // This is the image just within the limit: 99 × 4.4² is about 1917 when the page is not
    // scaled.
    Page page = image_page(image("/Width 100 /Height 100 /ColorSpace /DeviceGray /BitsPerComponent 8",
                                 std::string(100 * 100, '\x80')));
    page.media = "/MediaBox [0 0 595 842]";
    page.content = "q 440 0 0 440 20 20 cm /Im Do Q";
    const std::string path = temp_path("paper");
    ASSERT_TRUE(fixtures::write_bytes(path, bytes_of(page)));
    const std::atomic<bool> stop{false};
    // Upright A4, A4 on its side, then a sheet of twice the area. The second shrinks the page to
    // 595 / 842, about 0.71, and the samples with it. On 842 × 1191 the page grows 1.41 times, a
    // sample is about 6.2 pt and 99 × 6.2² about 3800, past the limit.
    const struct {
        float width, height;
        bool made;
    } sheets[] = {{595, 842, true}, {842, 595, true}, {842, 1191, false}};
    for (const auto& sheet : sheets) {
        SCOPED_TRACE(sheet.width);
        // Opened anew for each sheet, so that a sheet already added or refused has no bearing on
        // the next.
        auto pdf = print::JobPdf::open(path, std::nullopt, stop);
        ASSERT_TRUE(pdf);
        // judge() is not told the sheet and says yes each time; add_sheet is what refuses the
        // large one.
        ASSERT_TRUE(pdf->judge(0, stop));
        // The placement fits the page's box onto the sheet.
        const float scale = std::min(sheet.width / 595, sheet.height / 842);
        EXPECT_EQ(pdf->add_sheet({.index = 0, .sheet_width = sheet.width, .sheet_height = sheet.height,
                                  .width = 595 * scale, .height = 842 * scale}),
                  sheet.made);
    }
}

TEST(Judge, WhatGoesDirectIsWhatTheJudgeRead) {
    // No blank or line end among the four bytes, so the white space after the data can be told
    // from it.
    const std::string pixels = bin({0x10, 0x80, 0x80, 0x10});
    // One page holds what the job must drop or change: three comments and one more in the form, a
    // number written .5, and resource names of the file's own. Beside them stands what must
    // survive, the text and the image's bytes. The last % ends the content without a line end,
    // which does no harm here, as no second stream follows.
    const Page page{
        .resources = "/Font << /MyHelv 4 0 R >> /ExtGState << /Alpha7 6 0 R >> /XObject << /MyForm 7 0 R >>",
        .content = "% a comment first\n.5 g /Alpha7 gs BT /MyHelv 9 Tf 20 100 Td (Kept words) Tj ET % after\n"
                   "10 10 50 50 re f q 24 0 0 24 20 20 cm BI /W 2 /H 2 /CS /G /BPC 8 ID " + pixels + " EI Q"
                   " q 1 0 0 1 150 20 cm /MyForm Do Q %",
        .objects = {"<< /Type /ExtGState /ca 0.5 >>",
                    form("/Resources << /ExtGState << /FormGs 6 0 R >> >>",
                         "% the form's comment\n/FormGs gs 0 0 1 rg 0 0 50 50 re f")}};
    const std::string path = temp_path("faithful");
    ASSERT_TRUE(fixtures::write_bytes(path, bytes_of(page)));
    const std::atomic<bool> stop{false};
    auto pdf = print::JobPdf::open(path, std::nullopt, stop);
    ASSERT_TRUE(pdf);
    ASSERT_EQ(pdf->page_count(), 1u);
    ASSERT_TRUE(pdf->judge(0, stop));
    // Sheet and placement equal the page's box, so nothing is scaled.
    ASSERT_TRUE(pdf->add_sheet({.index = 0, .sheet_width = 300, .sheet_height = 200, .width = 300, .height = 200}));
    std::string written;
    // The job comes out in pieces; the callback adds each to `written` and returns true to go on.
    // Its second argument is not used.
    ASSERT_EQ(pdf->write(
                  [&](std::span<const std::uint8_t> piece, std::uint64_t) {
                      written.append(reinterpret_cast<const char*>(piece.data()), piece.size());
                      return true;
                  },
                  stop),
              print::JobPdf::Written::Done);

    QPDF q;
    // qpdf reads from the string's own memory and makes no copy, so `written` must stay alive and
    // unchanged while q is in use.
    q.processMemoryFile("written", written.data(), written.size());
    const auto streams = content_streams(q);
    ASSERT_FALSE(streams.empty());
    // Gathered over the streams, since the content may be spread over several and one match is
    // enough. The hex string looked for below spells "Kept words".
    bool gray_half = false;
    bool text = false;
    std::vector<std::string> images;
    for (const std::string& s : streams) {
        const Tokens t = tokens_of(s);
        EXPECT_FALSE(t.comments) << s;
        for (const auto& op : t.numbers_ops) gray_half |= op == std::to_string(0.5) + " g";
        // Strings go in hex.
        text |= s.find("<4b65707420776f726473>") != std::string::npos;
        images.insert(images.end(), t.inline_data.begin(), t.inline_data.end());
    }
    EXPECT_TRUE(gray_half);
    EXPECT_TRUE(text);
    // One inline image went in, and exactly one has to come out.
    ASSERT_EQ(images.size(), 1u);
    // The one white-space character before EI is the operator's.
    std::string data = images[0];
    // Takes a byte off only if there is exactly one too many and it is white space; another length
    // still fails the comparison below.
    if (data.size() == pixels.size() + 1 && (data.back() == ' ' || data.back() == '\n')) data.pop_back();
    EXPECT_EQ(data, pixels);
    // The file's own names must be gone from the job: three from the page's resources and /FormGs
    // from the form's.
    const auto names = resource_names(q);
    for (const char* own : {"/MyHelv", "/Alpha7", "/MyForm", "/FormGs"}) EXPECT_FALSE(names.contains(own)) << own;

    const std::string out = temp_path("written");
    ASSERT_TRUE(fixtures::write_bytes(out, written));
    // Needs the qpdf program on the path. It exits with 0 only if it finds neither errors nor
    // warnings, and system() passes that on. The file name stands in single quotes because the
    // scratch folder's path may hold blanks.
    EXPECT_EQ(std::system(("qpdf --check '" + out + "' > /dev/null").c_str()), 0);
}

// The job a one-page file prints as, direct; empty when it does not.
std::string direct_job(const Page& page, const std::string& name) {
    // An empty string covers each way to fail: a file that cannot be written or opened, a refusal
    // by the judge, a sheet that is not made or a write that is not done. Callers assert that it
    // is not empty before they parse it.
    const std::string path = temp_path(name);
    if (!fixtures::write_bytes(path, bytes_of(page))) return {};
    const std::atomic<bool> stop{false};
    auto pdf = print::JobPdf::open(path, std::nullopt, stop);
    if (!pdf || pdf->page_count() != 1 || !pdf->judge(0, stop)) return {};
    // 300 × 200 is Page's default media box, so the page goes on the sheet at its own size.
    if (!pdf->add_sheet({.index = 0, .sheet_width = 300, .sheet_height = 200, .width = 300, .height = 200})) return {};
    std::string written;
    const auto done = pdf->write(
        [&](std::span<const std::uint8_t> piece, std::uint64_t) {
            written.append(reinterpret_cast<const char*>(piece.data()), piece.size());
            return true;
        },
        stop);
    // A write that ends early may have left part of the file in `written`, so the string is
    // returned only after a finished one.
    return done == print::JobPdf::Written::Done ? written : std::string();
}

// Ghostscript draws a Lab fill whose space leaves its range to the default
// black or not at all; the job says the range.
TEST(Judge, ALabSpaceGoesWithItsRange) {
    // The space is written without /Range, which PDF takes as -100 to 100 for both axes; the job
    // is expected to write that default out. The colour's 70 and -40 lie inside it.
    const std::string written = direct_job(
        {.resources = "/ColorSpace << /L1 [/Lab << /WhitePoint [0.9505 1 1.089] >>] >>",
         .content = "/L1 cs 60 70 -40 sc 10 10 50 50 re f"},
        "lab");
    ASSERT_FALSE(written.empty());
    QPDF q;
    q.processMemoryFile("written", written.data(), written.size());
    std::vector<std::string> ranges;
    // Looks at the resources of pages and forms alike and picks out spaces of the form [/Lab <<
    // ... >>], whose second item holds the range.
    for (QPDFObjectHandle o : q.getAllObjects()) {
        QPDFObjectHandle dict = o.isStream() ? o.getDict() : o;
        if (!dict.isDictionary() || !dict.getKey("/Resources").isDictionary()) continue;
        QPDFObjectHandle spaces = dict.getKey("/Resources").getKey("/ColorSpace");
        if (!spaces.isDictionary()) continue;
        for (auto [name, space] : spaces.ditems())
            if (space.isArray() && space.getArrayItem(0).isNameAndEquals("/Lab"))
                ranges.push_back(space.getArrayItem(1).getKey("/Range").unparse());
    }
    // One entry, so the space appears in a single resource dictionary, and in qpdf's spelling,
    // with blanks inside the brackets.
    EXPECT_EQ(ranges, std::vector<std::string>{"[ -100 100 -100 100 ]"});
}

// The engine advances a glyph by its width's whole part, simple fonts' and
// CID fonts' alike; the job gives every reader that width.
TEST(Judge, FontWidthsGoAsTheEngineHoldsThem) {
    // The cases are built from these fonts, and an empty one would make direct_job fail for a
    // reason that has nothing to do with widths.
    ASSERT_FALSE(programs().cff.empty());
    ASSERT_FALSE(programs().truetype.empty());
    // `key` is the entry that holds the widths, /Widths in a simple font and /W in a CID font, and
    // `widths` is the expected array as qpdf spells it.
    struct Case {
        std::string name;
        Page page;
        std::string key;
        std::string widths;
    };
    // The widths are cut and not rounded: 556.9 goes as 556, 600.99 as 600, 700.2 as 700. The
    // simple font's odd width is that of e, code 101; once cut it equals its neighbours, so the
    // expected text is 556 written 95 times.
    const std::vector<Case> cases = {
        {"simple", cff_page(programs().cff, "556.9"), "/Widths", "[" + repeat(" 556", 95) + " ]"},
        {"CID", cid_page(programs().truetype, "/Identity-H", "[1 [500.5 600.99] 3 7 700.2]"), "/W",
         "[ 1 [ 500 600 ] 3 7 700 ]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string written = direct_job(c.page, "widths");
        ASSERT_FALSE(written.empty());
        QPDF q;
        q.processMemoryFile("written", written.data(), written.size());
        // Gathered over the whole job: the comparison asks for a single dictionary with this
        // entry, so a font written twice fails too.
        std::vector<std::string> widths;
        for (QPDFObjectHandle o : q.getAllObjects())
            if (o.isDictionary() && o.hasKey(c.key)) widths.push_back(o.getKey(c.key).unparseResolved());
        EXPECT_EQ(widths, std::vector<std::string>{c.widths});
    }
}

// Forty fonts share one program, over two pages that show other codes: the
// program is decoded once and loaded with FreeType once, for the job.
TEST(Judge, ASharedProgramIsDecodedAndLoadedOnce) {
    const std::string& program = programs().truetype;
    ASSERT_FALSE(program.empty());
    // Objects 1 to 4 are the catalog, an empty page tree, the program and one descriptor. The page
    // tree can be empty, since the test hands content and resources to the Vocabulary itself and
    // does not go through JobPdf.
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
                                        fixtures::stream_object("/Length1 " + std::to_string(program.size()), program),
                                        descriptor(4, "/FontFile2 3 0 R")};
    std::string fonts, first, second;
    // objects.size() right after push_back is the new font's number, so the fonts are 5 to 44. The
    // first page shows "He" and the second "lo wrd", so the second asks for codes that the first
    // did not.
    for (int i = 0; i < 40; ++i) {
        objects.push_back("<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Box " + kWidths +
                          " /FontDescriptor 4 0 R >>");
        fonts += "/T" + std::to_string(i) + " " + std::to_string(objects.size()) + " 0 R ";
        first += "/T" + std::to_string(i) + " 9 Tf (He) Tj ";
        second += "/T" + std::to_string(i) + " 9 Tf (lo wrd) Tj ";
    }
    // The two streams become objects 45 and 46, the numbers the loop below uses; another count of
    // fonts would change them.
    objects.push_back(fixtures::stream_object("", "BT " + first + "ET"));
    objects.push_back(fixtures::stream_object("", "BT " + second + "ET"));
    // The judge reads the file's own bytes around each stream.
    const std::string path = temp_path("shared");
    ASSERT_TRUE(fixtures::write_bytes(path, fixtures::assemble_pdf(objects)));
    QPDF file;
    file.processFile(path.c_str());
    QPDF job;
    job.emptyPDF();
    // `quiet` goes to the Vocabulary when it is made, `stop` to each page. Neither is ever set.
    const std::atomic<bool> quiet{false}, stop{false};
    // One Vocabulary serves both pages. A new one for each would start without what the first page
    // read, and the counts would say nothing about sharing.
    print::Vocabulary vocabulary(job, quiet);
    // The file is passed along so that the references in the text resolve to its objects.
    const auto resources = QPDFObjectHandle::parse(&file, "<< /Font << " + fonts + ">> >>");
    for (const int content : {45, 46}) {
        // The order for a page is begin_page, then its content, then fonts_hold, which is asked
        // once the codes shown have been read.
        vocabulary.begin_page(stop);
        ASSERT_TRUE(vocabulary.content({file.getObjectByID(content, 0)}, resources)) << vocabulary.refusal();
        ASSERT_TRUE(vocabulary.fonts_hold()) << vocabulary.refusal();
    }
    // The counts cover both pages and the forty fonts, so they would be higher if a second font or
    // the second page's other codes had the program decoded or loaded anew.
    EXPECT_EQ(vocabulary.work().decoded, 1u);
    EXPECT_EQ(vocabulary.work().fonts_loaded, 1u);
}

TEST(Judge, StopAndRepairAnswerEarly) {
    const std::string good = bytes_of({.resources = kF1, .content = kText});
    const std::string path = temp_path("early");
    ASSERT_TRUE(fixtures::write_bytes(path, good));
    // `go` stays false and `stopped` is true from the start, so the test does not depend on
    // timing.
    const std::atomic<bool> go{false};
    const std::atomic<bool> stopped{true};
    auto pdf = print::JobPdf::open(path, std::nullopt, go);
    ASSERT_TRUE(pdf);
    // The file is one that goes direct, as the second JobPdf shows, so the flag is the reason for
    // this answer.
    EXPECT_FALSE(pdf->judge(0, stopped));
    // The same page goes direct when nothing stops it.
    auto again = print::JobPdf::open(path, std::nullopt, go);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->judge(0, go));
    // open() heeds the flag as well and gives nothing for the same good file.
    EXPECT_FALSE(print::JobPdf::open(path, std::nullopt, stopped));

    // Bytes before the header move every object from where the table says.
    std::string moved = good;
    // The forty blanks go in before object 1, so the objects lie 40 bytes later than the
    // cross-reference table says. qpdf can mend such a file by searching it for objects; open() is
    // expected to give nothing instead.
    moved.insert(moved.find("1 0 obj"), repeat(" ", 40));
    ASSERT_TRUE(fixtures::write_bytes(path, moved));
    EXPECT_FALSE(print::JobPdf::open(path, std::nullopt, go));
}

}  // namespace
