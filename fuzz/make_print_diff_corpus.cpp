// Writes the print difference target's generated seeds into the folder
// given: one-page files drawn from what direct mode lets through (standard
// and embedded fonts of every kind in every text mode, encodings with
// differences, CID widths and glyph maps, paths, dashes and clips, device,
// grey and RGB ICC, Lab, separation and indexed colour, images in each of
// those spaces but Lab raw, deflated, with predictors, JPEG, with and without
// /Decode pairs, masks and soft masks, inline images, forms, groups,
// graphics states with every key the vocabulary reads, marked content and
// constant alpha; non-symbolic TrueType under WinAnsiEncoding, standard
// faces with differences of their Latin set, a JPEG ending twice, content
// in every standard filter that carries it), in random combinations from a fixed seed, so that a
// build writes the same files each time (compilers order the draws of one
// expression differently). Marks are large enough that a wrong reading
// shows at 50 dpi, and colours far enough apart that a wrong function,
// decode or lookup shows in some channel.
//
// Most pages keep to what the judge lets through as a whole: the few
// constructs refused page-wide (CMYK, sheared or turned images, a path
// filled and stroked by one operator under alpha, alpha over forms two
// deep) each come on a small share of pages only, so that the rest reach
// the comparison.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <utility>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "font_files.h"
#include "pdf_builder.h"

namespace {

std::string deflate(const std::string& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                 static_cast<uLong>(data.size())) != Z_OK)
        return {};
    out.resize(size);
    return out;
}


std::string from_hex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// An 8 × 8 grey baseline JPEG.
const std::string kJpeg = from_hex(
    "ffd8ffe000104a46494600010101004800480000ffdb004300100b0c0e0c0a100e0d0e1211101318281a181616183123251d283a33"
    "3d3c3933383740485c4e404457453738506d51575f626768673e4d71797064785c656763ffc0000b080008000801011100ffc4001f"
    "0000010501010101010100000000000000000102030405060708090a0bffc400b51000020103030204030505040400"
    "00017d01020300041105122131410613516107227114328191a1082342b1c11552d1f02433627282090a161718191a25262728292a"
    "3435363738393a434445464748494a535455565758595a636465666768696a737475767778797a838485868788898a929394959697"
    "98999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8e9eaf1f2f3f4"
    "f5f6f7f8f9faffda0008010100003f00e83c2bff002f5ff00ffd9abfffd9");

const char* const kStandard[] = {"Helvetica",         "Helvetica-Bold",      "Helvetica-Oblique",
                                 "Helvetica-BoldOblique", "Times-Roman",     "Times-Bold",
                                 "Times-Italic",      "Times-BoldItalic",    "Courier",
                                 "Courier-Bold",      "Courier-Oblique",     "Courier-BoldOblique"};
const int kStandardMWidths[] = {833, 889, 833, 889, 778, 833, 722, 778, 600, 600, 600, 600};
const char* const kEncodings[] = {"/WinAnsiEncoding", "/MacRomanEncoding", "/StandardEncoding"};

std::string repeat(const std::string& unit, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += unit;
    return out;
}

struct Programs {
    std::string truetype, cff, type1, cid_cff;
    // Non-symbolic, by its (3,1) cmap, with two characters past ASCII.
    std::string unicode_truetype;
};

// Names every renderer's stand-in for a standard face holds, for the
// differences from code 128 on.
const char* const kLatinNames[] = {"minus",  "emdash", "endash",    "fi",        "fl",     "quotedblleft",
                                   "Euro",   "bullet", "Adieresis", "eacute",    "ntilde", "germandbls",
                                   "dagger", "section", "quoteright", "guillemotleft"};

// An RGB matrix-and-curves profile with sRGB's primaries (adapted to D50)
// and one gamma in 8.8 fixed point for all three curves.
std::string rgb_icc_profile(int gamma_256) {
    constexpr int kTags = 7;
    const std::size_t table = 132 + 12 * kTags;
    std::string p(table + 4 * 20 + 3 * 14 + 2, '\0');  // XYZ tags of 20, curves of 14 (padded)
    const auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) p[at + i] = static_cast<char>(v >> (24 - 8 * i));
    };
    const auto tag = [&](std::size_t at, const char* four) { p.replace(at, 4, four, 4); };
    const auto fixed = [](double v) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * 65536))); };
    put(0, static_cast<std::uint32_t>(p.size()));
    put(8, 0x02100000);
    tag(12, "mntr");
    tag(16, "RGB ");
    tag(20, "XYZ ");
    tag(36, "acsp");
    put(68, fixed(0.9642));
    put(72, fixed(1.0));
    put(76, fixed(0.8249));
    put(128, kTags);
    struct Xyz {
        const char* name;
        double x, y, z;
    };
    const Xyz xyz[] = {{"wtpt", 0.9642, 1.0, 0.8249},
                       {"rXYZ", 0.4361, 0.2225, 0.0139},
                       {"gXYZ", 0.3851, 0.7169, 0.0971},
                       {"bXYZ", 0.1431, 0.0606, 0.7141}};
    std::size_t at = table, entry = 132;
    for (const auto& x : xyz) {
        tag(entry, x.name);
        put(entry + 4, static_cast<std::uint32_t>(at));
        put(entry + 8, 20);
        tag(at, "XYZ ");
        put(at + 8, fixed(x.x));
        put(at + 12, fixed(x.y));
        put(at + 16, fixed(x.z));
        at += 20, entry += 12;
    }
    // The three curves share one 'curv' element.
    for (const char* name : {"rTRC", "gTRC", "bTRC"}) {
        tag(entry, name);
        put(entry + 4, static_cast<std::uint32_t>(at));
        put(entry + 8, 14);
        entry += 12;
    }
    tag(at, "curv");
    put(at + 8, 1);
    p[at + 12] = static_cast<char>(gamma_256 >> 8);
    p[at + 13] = static_cast<char>(gamma_256 & 0xFF);
    return p;
}

// What a page decides once for itself and every form it draws: each of
// these makes the judge refuse the whole page when it meets its partner
// construct, so each comes on a small share of pages.
struct Traits {
    bool cmyk = false;       // DeviceCMYK colours, images and alternates
    bool alpha = false;      // constant alpha below 1 (so no B or b, forms one deep)
    bool skew = false;       // images and forms sheared or turned
    bool odd_fonts = false;  // fonts the vocabulary may refuse
    bool groups = false;     // transparency groups (so no dashes)
};

// One page being made: objects from 3 on (the page is 3), resources by kind.
class Page {
public:
    // A form's page puts its objects into the outermost page's list.
    Page(std::mt19937& rng, const Programs& fonts, Page* outer = nullptr)
        : rng_(rng), fonts_(fonts), objects_(outer ? outer->objects_ : &own_objects_),
          traits_(outer ? outer->traits_ : &own_traits_), spots_(outer ? outer->spots_ : &own_spots_),
          size_(outer ? outer->size_ : &own_size_) {
        if (outer) return;
        own_size_ = {real(220, 420), real(220, 420)};
        // Renderers turn DeviceCMYK into RGB each their own way, and the
        // judge refuses it: only a few pages hold it.
        own_traits_.cmyk = pick(16) == 0;
        own_traits_.alpha = pick(3) == 0;
        own_traits_.skew = pick(12) == 0;
        own_traits_.odd_fonts = pick(10) == 0;
        own_traits_.groups = coin();
    }
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    double real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
    std::string num(double lo, double hi) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.2f", real(lo, hi));
        return buf;
    }
    bool coin() { return pick(2) == 0; }

    int add(const std::string& object) {
        objects_->push_back(object);
        return static_cast<int>(objects_->size()) + 3;  // catalog, pages, page come first
    }
    static std::string ref(int n) { return std::to_string(n) + " 0 R"; }

    std::string font(const std::string& name, const std::string& dict) {
        fonts_res_ += "/" + name + " " + ref(add(dict)) + " ";
        return name;
    }

    // A text object in a font of the vocabulary; its codes are ones the font
    // shows.
    std::string text() {
        const int kind = pick(8);
        std::string name, shown;
        const std::string chars = "Helo wrd";
        const std::string widths = "/FirstChar 32 /LastChar 126 /Widths [" + repeat(" 600", 95) + "]";
        const std::string descriptor_head =
            "<< /Type /FontDescriptor /FontName /ABCDEF+Box /Flags 4 /FontBBox [0 0 1000 1000] /ItalicAngle 0"
            " /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 ";
        const auto literal = [&] {
            std::string s = "(";
            const int n = 1 + pick(8);
            for (int i = 0; i < n; ++i) s += chars[static_cast<std::size_t>(pick(static_cast<int>(chars.size())))];
            return s + ")";
        };
        const auto glyphs = [&] {
            std::string s = "<";
            const int n = 1 + pick(6);
            char buf[8];
            for (int i = 0; i < n; ++i) {
                std::snprintf(buf, sizeof buf, "%04X", 1 + pick(6));
                s += buf;
            }
            return s + ">";
        };
        // A code that each of the fixtures' programs names: "Helo wrd" by
        // StandardEncoding, or other codes made to name them by differences.
        const auto differences = [&](std::string& used) {
            // Codes A to H name the glyphs of "Helo wrd" in a shuffled order.
            std::string names[] = {"H", "e", "l", "o", "space", "w", "r", "d"};
            std::shuffle(std::begin(names), std::end(names), rng_);
            std::string d = "/Differences [65";
            for (const auto& n : names) d += " /" + n;
            d += "]";
            used = "ABCDEFGH";
            return d;
        };
        if (kind <= 1) {
            const int face = pick(12);
            std::string dict = std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + kStandard[face];
            // The face's own width for "m" (code 109): poppler fits its
            // stand-in to it.
            const std::string m = " " + std::to_string(kStandardMWidths[face]);
            // Differences from 128 on, as groff writes its faces.
            std::string extra;
            if (pick(4) == 0) {
                std::string d = " /Encoding << /Type /Encoding";
                if (coin()) d += std::string(" /BaseEncoding ") + kEncodings[pick(3)];
                d += " /Differences [128";
                for (int k = 0; k < 4; ++k) d += std::string(" /") + kLatinNames[pick(16)];
                dict += d + "] >>";
                extra = "\x80\x81\x82\x83";
            } else if (pick(4) != 0) {
                dict += std::string(" /Encoding ") + kEncodings[pick(3)];
            }
            if (coin())
                dict += " /FirstChar 32 /LastChar " + std::string(extra.empty() ? "126" : "131") + " /Widths [" +
                        repeat(" 600", 77) + m + repeat(" 600", extra.empty() ? 17 : 22) + "]";
            name = font("F" + std::to_string(fonts_count_++), dict + " >>");
            std::string s = "(";
            const std::string pool = "The quick brown fox, 123!" + extra;
            const int n = 1 + pick(14);
            for (int i = 0; i < n; ++i) s += pool[static_cast<std::size_t>(pick(static_cast<int>(pool.size())))];
            shown = s + ")";
        } else if (kind == 2) {
            // Symbolic, read by its (3,0) or (1,0) cmap; or as cairo writes
            // a subset, non-symbolic by Unicode; on a few pages the symbolic
            // one non-symbolic with an encoding, which the judge may refuse.
            const bool unicode = coin();
            const std::string& program = unicode ? fonts_.unicode_truetype : fonts_.truetype;
            const int file = add(fixtures::stream_object("/Length1 " + std::to_string(program.size()), program));
            std::string head = descriptor_head;
            std::string encoding;
            std::string font_widths = widths;
            if (unicode) {
                head.replace(head.find("/Flags 4"), 8, "/Flags 32");
                encoding = " /Encoding /WinAnsiEncoding";
                font_widths = "/FirstChar 32 /LastChar 148 /Widths [" + repeat(" 600", 117) + "]";
            } else if (traits_->odd_fonts && coin()) {
                head.replace(head.find("/Flags 4"), 8, "/Flags 32");
                encoding = " /Encoding /WinAnsiEncoding";
            }
            const int desc = add(head + "/FontFile2 " + ref(file) + " >>");
            name = font("F" + std::to_string(fonts_count_++),
                        "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Box " + font_widths + encoding +
                            " /FontDescriptor " + ref(desc) + " >>");
            shown = literal();
            if (unicode && coin()) shown.insert(1, coin() ? "\x93" : "\x94");
        } else if (kind == 3 || kind == 4) {
            // CFF (kind 3) or Type 1 (kind 4), with or without an encoding
            // of the program's glyph names shuffled onto other codes.
            const bool cff = kind == 3;
            const int file = add(cff ? fixtures::stream_object("/Subtype /Type1C", fonts_.cff)
                                     : fixtures::stream_object(
                                           "/Length1 " + std::to_string(fonts_.type1.find("eexec") + 6) + " /Length2 " +
                                               std::to_string(fonts_.type1.size() - fonts_.type1.find("eexec") - 6) +
                                               " /Length3 0",
                                           fonts_.type1));
            const int desc = add(descriptor_head + (cff ? "/FontFile3 " : "/FontFile ") + ref(file) + " >>");
            std::string encoding, used;
            switch (pick(4)) {
                case 0: encoding = " /Encoding /WinAnsiEncoding"; break;
                case 1: encoding = " /Encoding << /Type /Encoding " + differences(used) + " >>"; break;
                case 2:
                    encoding = " /Encoding << /BaseEncoding /StandardEncoding " + differences(used) + " >>";
                    break;
                default: break;
            }
            name = font("F" + std::to_string(fonts_count_++),
                        "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Box " + widths + encoding +
                            " /FontDescriptor " + ref(desc) + " >>");
            if (used.empty()) {
                shown = literal();
            } else {
                // Codes of the differences, and of the base encoding too.
                shown = "(";
                const std::string pool = used + chars;
                const int n = 1 + pick(8);
                for (int i = 0; i < n; ++i) shown += pool[static_cast<std::size_t>(pick(static_cast<int>(pool.size())))];
                shown += ")";
            }
        } else {
            const bool cff = coin();
            const std::string& program = cff ? fonts_.cid_cff : fonts_.truetype;
            const int file = add(cff ? fixtures::stream_object("/Subtype /CIDFontType0C", program)
                                     : fixtures::stream_object("/Length1 " + std::to_string(program.size()), program));
            const int desc = add(descriptor_head + (cff ? "/FontFile3 " : "/FontFile2 ") + ref(file) + " >>");
            // Widths in both forms, a default or not; glyphs by identity or
            // through a map stream that reverses the six glyphs.
            std::string w;
            switch (pick(3)) {
                case 0: w = " /DW 1000 /W [1 [500 600] 3 7 700]"; break;
                case 1: w = " /W [1 6 " + num(400, 900) + "]"; break;
                // A whole /DW: poppler reads a real one as the default.
                default: w = " /DW " + std::to_string(300 + pick(900)) + " /W [2 [" + num(200, 900) + " " + num(200, 900) + "]]"; break;
            }
            std::string map;
            if (!cff) {
                if (coin()) {
                    map = " /CIDToGIDMap /Identity";
                } else if (coin()) {
                    std::string gids(14, '\0');
                    for (int c = 1; c <= 6; ++c) gids[static_cast<std::size_t>(2 * c + 1)] = static_cast<char>(7 - c);
                    map = " /CIDToGIDMap " + ref(add(fixtures::stream_object("", gids)));
                }
            }
            const int cid = add(std::string("<< /Type /Font /Subtype ") + (cff ? "/CIDFontType0" : "/CIDFontType2") +
                                " /BaseFont /ABCDEF+Box /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity)"
                                " /Supplement 0 >> /FontDescriptor " + ref(desc) + w + map + " >>");
            name = font("F" + std::to_string(fonts_count_++),
                        "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Box /Encoding /Identity-H /DescendantFonts [" +
                            ref(cid) + "] >>");
            shown = glyphs();
        }
        // Text in a face each renderer stands in for is left out of the
        // comparison, and refused once large on the sheet: it stays small
        // and unscaled, under forms that enlarge it by up to 1.44.
        const bool standard = kind <= 1;
        const double stand_in_most = 28 / (page_scale() * 1.44);
        // In a state of its own: scaling, rise and leading outlast the text
        // object, and a form's text under other values than the defaults
        // is refused.
        std::string t = "q BT /" + name + " " + (standard ? num(3, stand_in_most) : num(14, 60)) + " Tf ";
        // Mostly filled or unseen: the judge refuses text stroked wider
        // than half a point, and thinner strokes each renderer draws at a
        // weight of its own at 50 dpi, so stroked text stays a refusal.
        const int mode = pick(32) == 0 ? 1 + pick(2) : 3 * pick(2);
        t += std::to_string(mode) + " Tr ";
        if (mode == 1 || mode == 2) t += num(1.5, 3) + " w ";
        if (coin()) t += num(-2, 6) + " Tc ";
        if (coin()) t += num(-5, 20) + " Tw ";
        if (coin() && !standard) t += num(50, 180) + " Tz ";
        if (coin()) t += num(-8, 8) + " Ts ";
        t += colour(false) + colour(true);
        if (coin()) {
            const double a = real(-1.2, 1.2);
            char buf[128];
            std::snprintf(buf, sizeof buf, "%.3f %.3f %.3f %.3f %.1f %.1f Tm ", std::cos(a), std::sin(a), -std::sin(a),
                          std::cos(a), real(20, 250), real(20, 250));
            t += buf;
        } else {
            t += num(10, 200) + " " + num(20, 250) + " Td ";
        }
        switch (pick(5)) {
            case 0: t += shown + " Tj "; break;
            case 1: t += "[" + shown + " " + num(-300, 300) + " " + shown + "] TJ "; break;
            case 2: t += num(10, 40) + " TL " + shown + " ' T* " + shown + " Tj "; break;
            case 3: t += shown + " Tj " + num(-20, 40) + " " + num(-40, -10) + " TD " + shown + " Tj "; break;
            default: t += num(0, 5) + " " + num(0, 5) + " " + shown + " \" "; break;
        }
        return t + "ET Q\n";
    }

    // An ICC profile stream of one or three components.
    std::string icc(int components) {
        return "[/ICCBased " +
               ref(add(fixtures::stream_object("/N " + std::to_string(components),
                                               components == 1 ? fixtures::gray_icc_profile(profile_gamma())
                                                               : rgb_icc_profile(profile_gamma())))) +
               "]";
    }

    // A base space for separations and indexed spaces, and its component
    // count.
    std::pair<std::string, int> base_space() {
        switch (pick(traits_->cmyk ? 5 : 4)) {
            case 0: return {"/DeviceGray", 1};
            case 1: return {icc(1), 1};
            case 2: return {icc(3), 3};
            case 3: return {"/DeviceRGB", 3};
            default: return {"/DeviceCMYK", 4};
        }
    }

    // A separation: an exponential tint from white (or the alternate's
    // zero) to a colour with a channel far from it, its exponent now and
    // then far from 1, so that the judge's refusal of it is reached.
    std::string separation() {
        const auto [alternate, n] = base_space();
        const bool subtractive = n == 4;
        std::string c0 = "[", c1 = "[";
        const int far = pick(n);
        for (int i = 0; i < n; ++i) {
            c0 += subtractive ? "0 " : "1 ";
            const double v = i == far ? real(0, 0.25) : real(0, 1);
            char buf[16];
            std::snprintf(buf, sizeof buf, "%.2f ", subtractive ? 1 - v : v);
            c1 += buf;
        }
        c0 += "]", c1 += "]";
        const char* const exponents[] = {"0.25", "0.4", "2.5", "3", "4", "1"};
        std::string fn = "<< /FunctionType 2 /Domain [0 1]";
        // One component's defaults (black to white, which the judge
        // refuses: mupdf draws a tint that lightens apart) now and then.
        if (n != 1 || pick(40) != 0) fn += " /C0 " + c0 + " /C1 " + c1;
        // Mostly 1: mupdf draws other exponents as 1, so the judge refuses them.
        fn += std::string(" /N ") + (pick(100) != 0 ? "1" : coin() ? exponents[pick(6)] : num(0.3, 3)) + " >>";
        const std::string object = coin() ? fn : ref(add(fn));
        // A name of its own: mupdf draws every space of one name as the
        // first, so the judge refuses a name given twice.
        return "[/Separation /Spot" + std::to_string((*spots_)++) + " " + alternate + " " + object + "]";
    }

    // An indexed space of `count` values whose colours lie far apart, and
    // the lookup as a string or a stream.
    std::string indexed(int count) {
        const auto [base, n] = base_space();
        std::string lookup;
        for (int i = 0; i < count * n; ++i) lookup.push_back(static_cast<char>((i * 97 + pick(2) * 128) & 0xFF));
        std::string hex;
        char buf[4];
        for (unsigned char c : lookup) std::snprintf(buf, sizeof buf, "%02x", c), hex += buf;
        const std::string table = coin() ? "<" + hex + ">" : ref(add(fixtures::stream_object("", lookup)));
        return "[/Indexed " + base + " " + std::to_string(count - 1) + " " + table + "]";
    }

    std::string lab() {
        // Mostly D65: the judge refuses other white points.
        const bool d65 = pick(40) != 0;
        std::string l = std::string("[/Lab << /WhitePoint ") + (d65 ? "[0.9505 1 1.089]" : "[0.9642 1 0.8249]");
        if (coin()) l += " /Range [-100 100 -100 100]";
        else if (coin()) l += " /Range [-128 127 -128 127]";
        if (coin()) l += " /BlackPoint [0 0 0]";
        return l + " >>]";
    }

    // A colour operator for fill or stroke, in a space of the vocabulary.
    std::string colour(bool stroke) {
        const auto op = [&](const char* fill, const char* strk) { return std::string(stroke ? strk : fill); };
        switch (pick(11)) {
            case 0: return num(0, 1) + op(" g ", " G ");
            case 1: return num(0, 1) + " " + num(0, 1) + " " + num(0, 1) + op(" rg ", " RG ");
            case 2:
                if (!traits_->cmyk) return num(0, 1) + " " + num(0, 1) + " " + num(0, 1) + op(" rg ", " RG ");
                return num(0, 1) + " " + num(0, 1) + " " + num(0, 1) + " " + num(0, 1) + op(" k ", " K ");
            case 3: return space(icc(1), stroke) + num(0, 1) + op(" sc ", " SC ");
            case 4:
                return space(icc(3), stroke) + num(0, 1) + " " + num(0, 1) + " " + num(0, 1) +
                       op(coin() ? " sc " : " scn ", coin() ? " SC " : " SCN ");
            case 5:
                // Within the screen's gamut: the judge refuses a colour
                // outside it, which readers bring onto the screen apart.
                return space(lab(), stroke) + num(30, 75) + " " + num(-12, 12) + " " + num(-12, 12) +
                       op(" sc ", " SC ");
            case 6:
            case 7: return space(separation(), stroke) + num(0.3, 0.7) + op(" scn ", " SCN ");
            case 8: {
                const int count = 2 + pick(6);
                return space(indexed(count), stroke) + std::to_string(pick(count)) + op(" sc ", " SC ");
            }
            case 9:
                return std::string(op(" /DeviceRGB cs ", " /DeviceRGB CS ")) + num(0, 1) + " " + num(0, 1) + " " +
                       num(0, 1) + op(" sc ", " SC ");
            default: return std::string(op(" /DeviceGray cs ", " /DeviceGray CS ")) + num(0, 1) + op(" sc ", " SC ");
        }
    }

    // A profile's gamma in 1/256: near sRGB's on most pages, since mupdf
    // without colour management draws the values as the device's (about
    // gamma 2.2), and far from it on the CMYK pages' share.
    int profile_gamma() { return traits_->cmyk ? 256 + pick(400) : 540 + pick(48); }

    std::string space(const std::string& value, bool stroke) {
        const std::string name = "C" + std::to_string(spaces_count_++);
        spaces_res_ += "/" + name + " " + value + " ";
        return "/" + name + (stroke ? " CS " : " cs ");
    }

    std::string path() {
        std::string s;
        const int shape = pick(3);
        if (shape == 0) {
            s = num(0, 200) + " " + num(0, 200) + " " + num(10, 150) + " " + num(10, 150) + " re ";
        } else if (shape == 1) {
            s = num(0, 250) + " " + num(0, 250) + " m ";
            const int n = 2 + pick(4);
            for (int i = 0; i < n; ++i) s += num(0, 250) + " " + num(0, 250) + " l ";
            if (coin()) s += "h ";
        } else {
            s = num(0, 250) + " " + num(0, 250) + " m ";
            const int n = 1 + pick(3);
            for (int i = 0; i < n; ++i) {
                switch (pick(3)) {
                    case 0:
                        s += num(0, 250) + " " + num(0, 250) + " " + num(0, 250) + " " + num(0, 250) + " " +
                             num(0, 250) + " " + num(0, 250) + " c ";
                        break;
                    case 1: s += num(0, 250) + " " + num(0, 250) + " " + num(0, 250) + " " + num(0, 250) + " v "; break;
                    default: s += num(0, 250) + " " + num(0, 250) + " " + num(0, 250) + " " + num(0, 250) + " y "; break;
                }
            }
            s += "h ";
        }
        return s;
    }

    std::string stroke_state() {
        // Dashes shorter than the line is wide are drawn apart on curves:
        // dashed lines stay thin.
        const bool dashed = !traits_->groups && coin();
        // Seldom mitred: random curves turn tightly, and the judge refuses
        // those under miter joins.
        std::string s = num(1.5, dashed ? 2.5 : 12) + " w " + std::to_string(pick(3)) + " J " +
                        std::to_string(pick(6) == 0 ? 0 : 1 + pick(2)) + " j ";
        if (coin()) s += num(1, 10) + " M ";
        // Solid again when wide: a dash left from before would lie under it.
        s += dashed ? "[" + num(3, 12) + " " + num(2.5, 8) + "] " + num(0, 5) + " d " : std::string("[] 0 d ");
        if (pick(4) == 0) {
            const char* const intents[] = {"/Perceptual", "/RelativeColorimetric", "/Saturation", "/AbsoluteColorimetric"};
            s += std::string(intents[pick(4)]) + " ri ";
        }
        if (pick(4) == 0) s += num(0, 3) + " i ";
        return s;
    }

    std::string painting() {
        // The graphics state first: a width it may set, which sends dashed
        // curves as bitmaps, the content then sets again.
        std::string s = "q ";
        if (coin()) s += "/GS" + std::to_string(gstate()) + " gs ";
        s += colour(false) + colour(true) + stroke_state();
        if (pick(4) == 0) s += path() + (coin() ? "W n " : "W* n ");
        // Filled and stroked by one operator only where no alpha is.
        const char* const paints[] = {"f", "f*", "S", "s", "F", "B", "B*", "b", "b*"};
        s += path() + paints[pick(traits_->alpha ? 5 : 9)] + " Q\n";
        if (pick(6) == 0) s = (coin() ? "/Span BMC " : "/Span << /MCID " + std::to_string(pick(9)) + " >> BDC ") + s + "EMC\n";
        return s;
    }

    // A dash set for a form, here or outside it, poppler leaves out of an
    // isolated group: none is set for one.
    int gstate(bool may_dash = true) {
        std::string g = "<< /Type /ExtGState";
        if (traits_->alpha) {
            if (coin()) g += " /ca " + num(0.2, 0.9);
            if (coin()) g += " /CA " + num(0.2, 0.9);
        } else if (coin()) {
            g += " /ca 1 /CA 1";
        }
        if (coin()) g += coin() ? " /BM /Normal" : " /BM [/Compatible]";
        const bool dashed = !traits_->groups && coin() && may_dash;
        // Seldom: a width a graphics state may set sends dashed curves as bitmaps.
        if (dashed || pick(6) == 0) g += " /LW " + num(1.5, dashed ? 2.5 : 8);
        if (coin()) g += " /LC " + std::to_string(pick(3)) + " /LJ " + std::to_string(pick(6) == 0 ? 0 : 1 + pick(2));
        if (coin()) g += " /ML " + num(1, 10);
        if (coin()) g += " /SMask /None";
        // Any dash of its own sends the page as bitmaps.
        if (dashed && pick(32) == 0) g += " /D [[] 0]";
        if (pick(4) == 0) g += " /RI /RelativeColorimetric";
        if (pick(4) == 0) g += " /FL " + num(0, 5);
        if (pick(4) == 0) g += " /SM " + num(0, 1);
        if (pick(4) == 0) g += std::string(" /SA ") + (coin() ? "true" : "false");
        if (pick(4) == 0) g += " /AIS false /OP false /op false /OPM " + std::to_string(pick(2));
        if (pick(4) == 0) g += " /TR /Identity /TR2 /Default /HT /Default /BG2 /Default /UCR2 /Default";
        if (pick(8) == 0) g += " /TK true /UseBlackPtComp /Default";
        const int n = gstates_count_++;
        gstates_res_ += "/GS" + std::to_string(n) + " " + g + " >> ";
        return n;
    }

    // Samples for an image of w × h in `comps` components of `bpc` bits.
    std::string samples(int w, int h, int comps, int bpc, int top) {
        std::string out;
        const int row_bits = w * comps * bpc;
        const int row_bytes = (row_bits + 7) / 8;
        for (int y = 0; y < h; ++y) {
            std::vector<int> values;
            for (int x = 0; x < w * comps; ++x) values.push_back(((x / comps + y) % 3 == 0) ? top : pick(top + 1));
            std::string row(static_cast<std::size_t>(row_bytes), '\0');
            for (std::size_t i = 0; i < values.size(); ++i)
                for (int b = 0; b < bpc; ++b)
                    if (values[i] >> (bpc - 1 - b) & 1) {
                        const std::size_t bit = i * bpc + static_cast<std::size_t>(b);
                        row[bit / 8] = static_cast<char>(row[bit / 8] | (0x80 >> (bit % 8)));
                    }
            out += row;
        }
        return out;
    }

    // A /Decode of `n` pairs, each [0 1] or [1 0], most often with one
    // [1 0] at least; empty on some images.
    // `alike` gives every component the same pair: ghostscript reads one
    // pair for all of an image of 1 or 2 bits, so the judge refuses others.
    std::string decode(int n, bool alike = false) {
        if (pick(4) == 0) return "";
        std::string d = " /Decode [";
        const int flipped = pick(n);
        const bool all_flipped = pick(4) != 0;
        for (int i = 0; i < n; ++i)
            d += alike ? (all_flipped ? "1 0 " : "0 1 ") : (i == flipped && pick(4) != 0) || coin() ? "1 0 " : "0 1 ";
        return d + "]";
    }

    // A placement for an image or a form: scaled, flipped, or on pages
    // that allow it sheared or turned.
    std::string placement(const std::string& x, const std::string& y) {
        const std::string e = num(0, 150), f = num(0, 150);
        if (traits_->skew && coin())
            return x + " " + num(-40, 40) + " " + num(-40, 40) + " " + y + " " + e + " " + f + " cm ";
        switch (pick(4)) {
            case 0: return "1 0 0 -1 0 " + num(30, 250) + " cm " + x + " 0 0 " + y + " " + e + " " + f + " cm ";
            case 1: return "0 1 -1 0 " + num(30, 250) + " 0 cm " + x + " 0 0 " + y + " " + e + " " + f + " cm ";
            default: return x + " 0 0 " + y + " " + e + " " + f + " cm ";
        }
    }

    // An image's extent along an axis of `samples` (the most of its own
    // and its soft mask's): each sample 6.5 to 8 points, so that at this
    // target's 50 dpi it covers more than four pixels (poppler smooths an
    // image it enlarges less than that, which paper at printers'
    // resolutions never sees of such samples), and its samples' spread
    // ((samples - 1) x size^2, at most 448 for 8 samples) stays within
    // the judge's limit on A4 paper under most forms.
    std::string image_extent(int samples) { return num(6.5 * samples, 7.5 * samples); }

    // How much the page is scaled on the paper the judge judges it for.
    double page_scale() const {
        const auto [w, h] = *size_;
        return std::max(std::min(612 / w, 842 / h), std::min(842 / w, 612 / h));
    }

    // The most samples along an axis whose spread stays within the judge's
    // limit on A4 or Letter at this page's scale, under forms that enlarge
    // it by up to 1.44 (a square of samples of at most 7.5 points).
    int most_samples() const {
        const double scale = page_scale();
        const double spread_per_sample = 7.5 * 7.5 * scale * scale * 1.44 * 1.44;
        return std::clamp(1 + static_cast<int>(2048 / spread_per_sample), 2, 8);
    }

    std::string image() {
        const int most = most_samples();
        const int w = 2 + pick(most - 1), h = 2 + pick(most - 1);
        int across = w, down = h;
        std::string dict = "/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " + std::to_string(h);
        std::string data;
        int comps = 1, bpc = 8, top = 255;
        int kind = pick(12);
        // Image masks only where no alpha is: the judge refuses the two.
        if (kind == 0 && traits_->alpha) kind = 1;
        if (kind == 11) {
            dict = "/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8"
                   " /Filter /DCTDecode" + decode(1);
            // Ghostscript's encoder ends with the end marker twice.
            data = coin() ? kJpeg : kJpeg + "\xff\xd9";
            across = down = 8;
        } else {
            const auto deep = [&] { return 1 << pick(4); };
            if (kind == 0) {
                dict += " /ImageMask true" + decode(1);
                bpc = 1;
                top = 1;
            } else if (kind == 1 || kind == 2) {
                bpc = deep();
                top = (1 << bpc) - 1;
                dict += " /ColorSpace /DeviceGray /BitsPerComponent " + std::to_string(bpc) + decode(1);
            } else if (kind == 3) {
                comps = 3;
                bpc = coin() ? 8 : deep();
                top = (1 << bpc) - 1;
                dict += " /ColorSpace " + std::string(coin() ? "/DeviceRGB" : "[/DeviceRGB]") + " /BitsPerComponent " +
                        std::to_string(bpc) + decode(3, bpc < 4);
            } else if (kind == 4 && traits_->cmyk) {
                comps = 4;
                dict += " /ColorSpace /DeviceCMYK /BitsPerComponent 8";
            } else if (kind == 4 || kind == 5) {
                // An index into far-apart colours; a /Decode only now and
                // then (the judge refuses one on an indexed image).
                bpc = 1 << pick(4);
                const int count = std::min(1 << bpc, 2 + pick(7));
                top = count - 1;
                dict += " /ColorSpace " + indexed(count) + " /BitsPerComponent " + std::to_string(bpc);
                if (pick(8) == 0) dict += " /Decode [" + std::to_string(top) + " 0]";
            } else if (kind == 6 || kind == 7) {
                comps = coin() ? 1 : 3;
                bpc = coin() ? 8 : deep();
                top = (1 << bpc) - 1;
                dict += " /ColorSpace " + icc(comps) + " /BitsPerComponent " + std::to_string(bpc) + decode(comps, bpc < 4);
            } else {
                // No Lab images: mupdf draws their samples apart from the
                // engine however near grey they lie, and a seed that
                // differs stops the fuzzer before it starts.
                bpc = coin() ? 8 : deep();
                top = (1 << bpc) - 1;
                dict += " /ColorSpace " + separation() + " /BitsPerComponent " + std::to_string(bpc) + decode(1);
            }
            if (kind == 0) dict += " /BitsPerComponent 1";
            data = samples(w, h, comps, bpc, top);
            const int filter = pick(3);
            if (filter == 1) {
                dict += " /Filter /FlateDecode";
                data = deflate(data);
            } else if (filter == 2) {
                // The Up predictor, each row its own difference from the last.
                const int row = (w * comps * bpc + 7) / 8;
                std::string predicted;
                for (int y = 0; y < h; ++y) {
                    predicted.push_back('\x02');
                    for (int x = 0; x < row; ++x) {
                        const auto cur = static_cast<unsigned char>(data[static_cast<std::size_t>(y * row + x)]);
                        const auto up = y ? static_cast<unsigned char>(data[static_cast<std::size_t>((y - 1) * row + x)]) : 0;
                        predicted.push_back(static_cast<char>(cur - up));
                    }
                }
                dict += " /Filter /FlateDecode /DecodeParms << /Predictor 12 /Colors " + std::to_string(comps) +
                        " /BitsPerComponent " + std::to_string(bpc) + " /Columns " + std::to_string(w) + " >>";
                data = deflate(predicted);
            }
            if (kind != 0 && pick(4) == 0) {
                const int mask = add(fixtures::stream_object(
                    "/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8" +
                        decode(1),
                    samples(4, 4, 1, 8, 255)));
                dict += " /SMask " + ref(mask);
                // Sized by the finer of the two: each of its samples must
                // cover four pixels.
                across = std::max(across, 4);
                down = std::max(down, 4);
            }
        }
        if (pick(6) == 0) dict += " /Interpolate false";
        const std::string name = "Im" + std::to_string(xobjects_count_++);
        xobjects_res_ += "/" + name + " " + ref(add(fixtures::stream_object(dict, data))) + " ";
        // One draw after the other, as the old placement drew them.
        const std::string x = image_extent(across);
        const std::string y = image_extent(down);
        return "q " + colour(false) + placement(x, y) + "/" + name + " Do Q\n";
    }

    std::string inline_image() {
        const int most = std::min(5, most_samples());
        const int w = 2 + pick(most - 1), h = 2 + pick(most - 1);
        const int kind = traits_->alpha ? 1 + pick(2) : pick(3);  // no mask under alpha
        std::string head = "BI /W " + std::to_string(w) + " /H " + std::to_string(h);
        std::string data;
        if (kind == 0) {
            head += " /IM true";
            data = samples(w, h, 1, 1, 1);
        } else if (kind == 1) {
            head += " /CS /G /BPC 8";
            data = samples(w, h, 1, 8, 255);
        } else {
            head += " /CS /RGB /BPC 8";
            data = samples(w, h, 3, 8, 255);
        }
        // No "EI" inside the data.
        for (std::size_t i = 0; i + 1 < data.size(); ++i)
            if (data[i] == 'E' && data[i + 1] == 'I') data[i + 1] = 'J';
        const std::string fill = colour(false);
        const std::string x = image_extent(w);
        const std::string y = image_extent(h);
        const std::string e = num(0, 150);
        const std::string f = num(0, 150);
        return "q " + fill + x + " 0 0 " + y + " " + e + " " + f + " cm " + head + " ID " + data + " EI Q\n";
    }

    // A form of its own resources, holding a few marks of its own.
    std::string form(int depth) {
        Page inner(rng_, fonts_, this);
        std::string content;
        const int n = 1 + pick(3);
        for (int i = 0; i < n; ++i) content += inner.mark(depth + 1);
        std::string dict = "/Type /XObject /Subtype /Form /BBox [" + num(-20, 40) + " " + num(-20, 40) + " " +
                           num(120, 260) + " " + num(120, 260) + "]";
        if (pick(4) == 0) dict += " /FormType 1";
        if (coin()) {
            const bool shear = traits_->skew && coin();
            dict += " /Matrix [" + num(0.5, 1.2) + " " + (shear ? num(-0.3, 0.3) : "0") + " " +
                    (shear ? num(-0.3, 0.3) : "0") + " " + num(0.5, 1.2) + " " + num(-30, 60) + " " + num(-30, 60) + "]";
        }
        if (traits_->groups && coin()) dict += " /Group << /S /Transparency" + std::string(coin() ? " /I true" : "") + " >>";
        dict += " /Resources << " + inner.resources() + " >>";
        const std::string name = "Fm" + std::to_string(xobjects_count_++);
        xobjects_res_ += "/" + name + " " + ref(add(content_stream(dict, content))) + " ";
        std::string s = "q ";
        if (coin()) s += "/GS" + std::to_string(gstate(false)) + " gs ";
        return s + "/" + name + " Do Q\n";
    }

    std::string mark(int depth) {
        // Alpha over forms two deep is applied again at each level by the
        // engine: on alpha pages forms go one deep.
        switch (pick(depth < (traits_->alpha ? 1 : 2) ? 6 : 5)) {
            case 0:
            case 1: return painting();
            case 2: return text();
            case 3: return image();
            case 4: return pick(3) == 0 ? inline_image() : painting();
            default: return form(depth);
        }
    }

    // Content as producers store it: as it is, deflated (ReportLab's
    // default in ASCII85 too), or in the other standard filters.
    std::string content_stream(const std::string& dict, const std::string& content) {
        switch (pick(8)) {
            case 0: return fixtures::stream_object(dict + " /Filter /FlateDecode", deflate(content));
            case 1:
                return fixtures::stream_object(dict + " /Filter [/ASCII85Decode /FlateDecode]",
                                               fixtures::ascii85_encoded(deflate(content)));
            case 2: return fixtures::stream_object(dict + " /Filter /ASCIIHexDecode", fixtures::ascii_hex_encoded(content));
            case 3:
                return fixtures::stream_object(dict + " /Filter /RunLengthDecode", fixtures::run_length_encoded(content));
            case 4: return fixtures::stream_object(dict + " /Filter /LZWDecode", fixtures::lzw_encoded(content));
            default: return fixtures::stream_object(dict, content);
        }
    }

    std::string resources() const {
        std::string r;
        if (!fonts_res_.empty()) r += "/Font << " + fonts_res_ + ">> ";
        if (!xobjects_res_.empty()) r += "/XObject << " + xobjects_res_ + ">> ";
        if (!gstates_res_.empty()) r += "/ExtGState << " + gstates_res_ + ">> ";
        if (!spaces_res_.empty()) r += "/ColorSpace << " + spaces_res_ + ">> ";
        return r;
    }

    std::string pdf(const std::string& content) {
        const auto [w, h] = *size_;
        char box[96];
        std::snprintf(box, sizeof box, "[0 0 %.0f %.0f]", w, h);
        // The box and the resources on the page or inherited from its node.
        const bool inherit = pick(5) == 0;
        std::string pages = "<< /Type /Pages /Kids [3 0 R] /Count 1";
        std::string page = "<< /Type /Page /Parent 2 0 R";
        (inherit ? pages : page) += std::string(" /MediaBox ") + box;
        if (pick(4) == 0) {
            std::snprintf(box, sizeof box, "[%.0f %.0f %.0f %.0f]", real(0, 30), real(0, 30), w - real(0, 30), h - real(0, 30));
            page += std::string(" /CropBox ") + box;
        }
        if (pick(3) == 0) page += " /Rotate " + std::to_string(90 * (1 + pick(3)));
        if (traits_->groups && coin()) page += " /Group << /S /Transparency /CS /DeviceRGB >>";
        // One stream, or the content cut in two at a line's end.
        const std::size_t cut = content.find('\n', content.size() / 2);
        if (pick(4) == 0 && cut != std::string::npos && cut + 1 < content.size()) {
            const int first = add(content_stream("", content.substr(0, cut + 1)));
            const int second = add(content_stream("", content.substr(cut + 1)));
            page += " /Contents [" + ref(first) + " " + ref(second) + "]";
        } else {
            page += " /Contents " + ref(add(content_stream("", content)));
        }
        // A link without a look of its own (no border drawn).
        if (pick(6) == 0) page += " /Annots [<< /Type /Annot /Subtype /Link /Rect [10 10 60 40] /Border [0 0 0] >>]";
        (inherit ? pages : page) += " /Resources << " + resources() + ">>";
        page += " >>";
        pages += " >>";
        std::vector<std::string> all = {"<< /Type /Catalog /Pages 2 0 R >>", pages, page};
        all.insert(all.end(), objects_->begin(), objects_->end());
        return fixtures::assemble_pdf(all);
    }

private:
    std::mt19937& rng_;
    const Programs& fonts_;
    std::vector<std::string> own_objects_;
    std::vector<std::string>* objects_;
    Traits own_traits_;
    Traits* traits_;
    std::string fonts_res_, xobjects_res_, gstates_res_, spaces_res_;
    int fonts_count_ = 0, xobjects_count_ = 0, gstates_count_ = 0, spaces_count_ = 0;
    // Separations are named apart on the whole page, its forms too.
    int own_spots_ = 0;
    int* spots_;
    // The page's width and height, its forms' too.
    std::pair<double, double> own_size_;
    std::pair<double, double>* size_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: make_print_diff_corpus DIR [COUNT]\n");
        return 2;
    }
    const std::filesystem::path dir(argv[1]);
    const int count = argc == 3 ? std::stoi(argv[2]) : 120;
    std::filesystem::create_directories(dir);
    Programs fonts{fixtures::font_program({.kind = fixtures::FontSpec::Kind::TrueType}),
                   fixtures::font_program({.kind = fixtures::FontSpec::Kind::Cff}),
                   fixtures::font_program({.kind = fixtures::FontSpec::Kind::Type1}),
                   fixtures::cid_cff_font_program({.chars = "Helo wrd"}),
                   fixtures::font_program({.chars = "Helo wrd\x93\x94", .unicode_cmap = true})};
    if (fonts.truetype.empty() || fonts.cff.empty() || fonts.type1.empty() || fonts.cid_cff.empty() ||
        fonts.unicode_truetype.empty()) {
        std::fprintf(stderr, "make_print_diff_corpus: the font tools failed\n");
        return 1;
    }
    std::mt19937 rng(20261217);
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        Page page(rng, fonts);
        std::string content;
        const int marks = 2 + page.pick(6);
        for (int m = 0; m < marks; ++m) content += page.mark(0);
        char name[32];
        std::snprintf(name, sizeof name, "grammar_%03d.pdf", i);
        ok = fixtures::write_bytes((dir / name).string(), page.pdf(content)) && ok;
    }
    return ok ? 0 : 1;
}
