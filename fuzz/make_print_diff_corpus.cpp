// Writes the print difference target's generated seeds into the folder
// given: one-page files drawn from what direct mode lets through (standard
// and embedded fonts in every text mode, paths, dashes and clips, device,
// ICC, Lab, separation and indexed colour, images raw, deflated, with
// predictors, JPEG, masks and soft masks, inline images, forms, groups and
// constant alpha), in random combinations from a fixed seed, so that a
// build writes the same files each time (compilers order the draws of one
// expression differently). Marks are large enough that a wrong reading
// shows at 50 dpi.
#include <zlib.h>

#include <cmath>
#include <cstdio>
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
const char* const kEncodings[] = {"/WinAnsiEncoding", "/MacRomanEncoding", "/StandardEncoding"};

std::string repeat(const std::string& unit, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += unit;
    return out;
}

struct Programs {
    std::string truetype, cff, type1, cid_cff;
};

// One page being made: objects from 3 on (the page is 3), resources by kind.
class Page {
public:
    // A form's page puts its objects into the outermost page's list.
    Page(std::mt19937& rng, const Programs& fonts, Page* outer = nullptr)
        : rng_(rng), fonts_(fonts), objects_(outer ? outer->objects_ : &own_objects_),
          // Renderers turn DeviceCMYK into RGB each their own way: only a
          // few pages hold it, so that the rest can show other faults.
          cmyk_(outer ? outer->cmyk_ : std::uniform_int_distribution<int>(0, 7)(rng) == 0) {}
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
        const int kind = pick(6);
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
        if (kind <= 1) {
            std::string dict = std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + kStandard[pick(12)] +
                               " /Encoding " + kEncodings[pick(3)];
            if (coin()) dict += " " + widths;
            name = font("F" + std::to_string(fonts_count_++), dict + " >>");
            std::string s = "(";
            const std::string pool = "The quick brown fox, 123!";
            const int n = 1 + pick(14);
            for (int i = 0; i < n; ++i) s += pool[static_cast<std::size_t>(pick(static_cast<int>(pool.size())))];
            shown = s + ")";
        } else if (kind == 2) {
            const int file = add(fixtures::stream_object("/Length1 " + std::to_string(fonts_.truetype.size()), fonts_.truetype));
            const int desc = add(descriptor_head + "/FontFile2 " + ref(file) + " >>");
            name = font("F" + std::to_string(fonts_count_++),
                        "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Box " + widths + " /FontDescriptor " +
                            ref(desc) + " >>");
            shown = literal();
        } else if (kind == 3) {
            const int file = add(fixtures::stream_object("/Subtype /Type1C", fonts_.cff));
            const int desc = add(descriptor_head + "/FontFile3 " + ref(file) + " >>");
            name = font("F" + std::to_string(fonts_count_++),
                        "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Box " + widths +
                            (coin() ? " /Encoding /WinAnsiEncoding" : "") + " /FontDescriptor " + ref(desc) + " >>");
            shown = literal();
        } else if (kind == 4) {
            const int file = add(fixtures::stream_object(
                "/Length1 " + std::to_string(fonts_.type1.find("eexec") + 6) + " /Length2 " +
                    std::to_string(fonts_.type1.size() - fonts_.type1.find("eexec") - 6) + " /Length3 0",
                fonts_.type1));
            const int desc = add(descriptor_head + "/FontFile " + ref(file) + " >>");
            name = font("F" + std::to_string(fonts_count_++),
                        "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Box " + widths + " /FontDescriptor " +
                            ref(desc) + " >>");
            shown = literal();
        } else {
            const bool cff = coin();
            const std::string& program = cff ? fonts_.cid_cff : fonts_.truetype;
            const int file = add(cff ? fixtures::stream_object("/Subtype /CIDFontType0C", program)
                                     : fixtures::stream_object("/Length1 " + std::to_string(program.size()), program));
            const int desc = add(descriptor_head + (cff ? "/FontFile3 " : "/FontFile2 ") + ref(file) + " >>");
            const int cid = add(std::string("<< /Type /Font /Subtype ") + (cff ? "/CIDFontType0" : "/CIDFontType2") +
                                " /BaseFont /ABCDEF+Box /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity)"
                                " /Supplement 0 >> /FontDescriptor " + ref(desc) + " /DW 1000 /W [1 [500 600] 3 7 700]" +
                                (cff ? "" : " /CIDToGIDMap /Identity") + " >>");
            name = font("F" + std::to_string(fonts_count_++),
                        "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Box /Encoding /Identity-H /DescendantFonts [" +
                            ref(cid) + "] >>");
            shown = glyphs();
        }
        std::string t = "BT /" + name + " " + num(14, 60) + " Tf ";
        const int mode = pick(4);
        t += std::to_string(mode) + " Tr ";
        if (mode == 1 || mode == 2) t += num(0.2, 3) + " w ";
        if (coin()) t += num(-2, 6) + " Tc ";
        if (coin()) t += num(-5, 20) + " Tw ";
        if (coin()) t += num(50, 180) + " Tz ";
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
        switch (pick(4)) {
            case 0: t += shown + " Tj "; break;
            case 1: t += "[" + shown + " " + num(-300, 300) + " " + shown + "] TJ "; break;
            case 2: t += num(10, 40) + " TL " + shown + " ' T* " + shown + " Tj "; break;
            default: t += num(0, 5) + " " + num(0, 5) + " " + shown + " \" "; break;
        }
        return t + "ET\n";
    }

    // A colour operator for fill or stroke, in a space of the vocabulary.
    std::string colour(bool stroke) {
        const auto op = [&](const char* fill, const char* strk) { return std::string(stroke ? strk : fill); };
        switch (pick(8)) {
            case 0: return num(0, 1) + op(" g ", " G ");
            case 1: return num(0, 1) + " " + num(0, 1) + " " + num(0, 1) + op(" rg ", " RG ");
            case 2:
                if (!cmyk_) return num(0, 1) + op(" g ", " G ");
                return num(0, 1) + " " + num(0, 1) + " " + num(0, 1) + " " + num(0, 1) + op(" k ", " K ");
            case 3: {
                const int icc = add(fixtures::stream_object("/N 1", fixtures::gray_icc_profile(profile_gamma())));
                return space("[/ICCBased " + ref(icc) + "]", stroke) + num(0, 1) + op(" sc ", " SC ");
            }
            case 4:
                return space("[/Lab << /WhitePoint [0.9505 1 1.089] /Range [-100 100 -100 100] >>]", stroke) +
                       num(0, 100) + " " + num(-100, 100) + " " + num(-100, 100) + op(" sc ", " SC ");
            case 5: {
                const bool rgb = !cmyk_ || coin();
                const std::string fn = rgb ? "<< /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [" + num(0, 1) + " " +
                                                 num(0, 1) + " " + num(0, 1) + "] /N " + num(0.5, 2) + " >>"
                                           : "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [" + num(0, 1) +
                                                 " " + num(0, 1) + " " + num(0, 1) + " " + num(0, 1) + "] /N 1 >>";
                return space(std::string("[/Separation /Spot") + std::to_string(pick(3)) +
                                 (rgb ? " /DeviceRGB " : " /DeviceCMYK ") + fn + "]",
                             stroke) +
                       num(0, 1) + op(" scn ", " SCN ");
            }
            case 6:
                return space("[/Indexed /DeviceRGB 3 <ff000000ff000000ff808080>]", stroke) +
                       std::to_string(pick(4)) + op(" sc ", " SC ");
            default: return std::string(op(" /DeviceGray cs ", " /DeviceGray CS ")) + num(0, 1) + op(" sc ", " SC ");
        }
    }

    // A profile's gamma in 1/256: near sRGB's on most pages, since mupdf
    // without colour management draws the values as DeviceGray (about
    // gamma 2.2), and far from it on the CMYK pages' share.
    int profile_gamma() { return cmyk_ ? 256 + pick(400) : 540 + pick(48); }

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
        std::string s = num(0.5, 12) + " w " + std::to_string(pick(3)) + " J " + std::to_string(pick(3)) + " j ";
        if (coin()) s += num(1, 10) + " M ";
        if (coin()) s += "[" + num(1, 12) + " " + num(0, 8) + "] " + num(0, 5) + " d ";
        return s;
    }

    std::string painting() {
        std::string s = "q " + colour(false) + colour(true) + stroke_state();
        if (coin()) s += "/GS" + std::to_string(gstate()) + " gs ";
        if (pick(4) == 0) s += path() + (coin() ? "W n " : "W* n ");
        const char* const paints[] = {"f", "f*", "S", "s", "B", "B*", "b", "b*", "F"};
        s += path() + paints[pick(9)] + " Q\n";
        return s;
    }

    int gstate() {
        std::string g = "<< /Type /ExtGState";
        if (coin()) g += " /ca " + num(0.2, 1);
        if (coin()) g += " /CA " + num(0.2, 1);
        if (coin()) g += coin() ? " /BM /Normal" : " /BM /Compatible";
        if (coin()) g += " /LW " + num(0.5, 8);
        if (coin()) g += " /LC " + std::to_string(pick(3)) + " /LJ " + std::to_string(pick(3));
        if (coin()) g += " /SMask /None";
        if (coin()) g += " /D [[" + num(1, 9) + " " + num(1, 9) + "] 0]";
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

    std::string image() {
        const int w = 2 + pick(7), h = 2 + pick(7);
        std::string dict = "/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " + std::to_string(h);
        std::string data;
        int comps = 1, bpc = 8, top = 255;
        const int kind = pick(7);
        if (kind == 6) {
            dict = "/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8"
                   " /Filter /DCTDecode";
            data = kJpeg;
        } else {
            if (kind == 0) {
                dict += " /ImageMask true";
                bpc = 1;
                top = 1;
                if (coin()) dict += " /Decode [1 0]";
            } else if (kind == 1) {
                bpc = 1 << pick(4);
                top = (1 << bpc) - 1;
                dict += " /ColorSpace /DeviceGray /BitsPerComponent " + std::to_string(bpc);
                if (coin()) dict += " /Decode [1 0]";
            } else if (kind == 2) {
                comps = 3;
                dict += " /ColorSpace /DeviceRGB /BitsPerComponent 8";
            } else if (kind == 3 && cmyk_) {
                comps = 4;
                dict += " /ColorSpace /DeviceCMYK /BitsPerComponent 8";
            } else if (kind == 4 || kind == 3) {
                bpc = coin() ? 8 : 2;
                top = 3;
                dict += " /ColorSpace [/Indexed /DeviceRGB 3 <ff000000ff000000ff202020>] /BitsPerComponent " +
                        std::to_string(bpc);
            } else {
                const int icc = add(fixtures::stream_object("/N 1", fixtures::gray_icc_profile(profile_gamma())));
                dict += " /ColorSpace [/ICCBased " + ref(icc) + "] /BitsPerComponent 8";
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
                    "/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8",
                    samples(4, 4, 1, 8, 255)));
                dict += " /SMask " + ref(mask);
            }
        }
        const std::string name = "Im" + std::to_string(xobjects_count_++);
        xobjects_res_ += "/" + name + " " + ref(add(fixtures::stream_object(dict, data))) + " ";
        return "q " + colour(false) + num(30, 200) + " " + num(-40, 40) + " " + num(-40, 40) + " " + num(30, 200) +
               " " + num(0, 150) + " " + num(0, 150) + " cm /" + name + " Do Q\n";
    }

    std::string inline_image() {
        const int w = 2 + pick(4), h = 2 + pick(4);
        const int kind = pick(3);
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
        return "q " + colour(false) + num(40, 160) + " 0 0 " + num(40, 160) + " " + num(0, 150) + " " + num(0, 150) +
               " cm " + head + " ID " + data + " EI Q\n";
    }

    // A form of its own resources, holding a few marks of its own.
    std::string form(int depth) {
        Page inner(rng_, fonts_, this);
        std::string content;
        const int n = 1 + pick(3);
        for (int i = 0; i < n; ++i) content += inner.mark(depth + 1);
        std::string dict = "/Type /XObject /Subtype /Form /BBox [" + num(-20, 40) + " " + num(-20, 40) + " " +
                           num(120, 260) + " " + num(120, 260) + "]";
        if (coin()) dict += " /Matrix [" + num(0.5, 1.2) + " " + num(-0.3, 0.3) + " " + num(-0.3, 0.3) + " " +
                            num(0.5, 1.2) + " " + num(-30, 60) + " " + num(-30, 60) + "]";
        if (coin()) dict += " /Group << /S /Transparency" + std::string(coin() ? " /I true" : "") + " >>";
        dict += " /Resources << " + inner.resources() + " >>";
        const std::string name = "Fm" + std::to_string(xobjects_count_++);
        xobjects_res_ += "/" + name + " " + ref(add(fixtures::stream_object(dict, content))) + " ";
        std::string s = "q ";
        if (coin()) s += "/GS" + std::to_string(gstate()) + " gs ";
        return s + "/" + name + " Do Q\n";
    }

    std::string mark(int depth) {
        switch (pick(depth < 2 ? 6 : 5)) {
            case 0:
            case 1: return painting();
            case 2: return text();
            case 3: return image();
            case 4: return pick(3) == 0 ? inline_image() : painting();
            default: return form(depth);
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
        const double w = real(150, 400), h = real(150, 400);
        char box[96];
        std::snprintf(box, sizeof box, "[0 0 %.0f %.0f]", w, h);
        std::string page = std::string("<< /Type /Page /Parent 2 0 R /MediaBox ") + box;
        if (pick(4) == 0) {
            std::snprintf(box, sizeof box, "[%.0f %.0f %.0f %.0f]", real(0, 30), real(0, 30), w - real(0, 30), h - real(0, 30));
            page += std::string(" /CropBox ") + box;
        }
        if (pick(3) == 0) page += " /Rotate " + std::to_string(90 * (1 + pick(3)));
        if (pick(4) == 0) page += " /Group << /S /Transparency /CS /DeviceRGB >>";
        const int contents = add(fixtures::stream_object("", content));
        page += " /Contents " + ref(contents) + " /Resources << " + resources() + ">> >>";
        std::vector<std::string> all = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                        page};
        all.insert(all.end(), objects_->begin(), objects_->end());
        return fixtures::assemble_pdf(all);
    }

private:
    std::mt19937& rng_;
    const Programs& fonts_;
    std::vector<std::string> own_objects_;
    std::vector<std::string>* objects_;
    bool cmyk_;
    std::string fonts_res_, xobjects_res_, gstates_res_, spaces_res_;
    int fonts_count_ = 0, xobjects_count_ = 0, gstates_count_ = 0, spaces_count_ = 0;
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
                   fixtures::cid_cff_font_program({.chars = "Helo wrd"})};
    if (fonts.truetype.empty() || fonts.cff.empty() || fonts.type1.empty() || fonts.cid_cff.empty()) {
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
