#include "core/print/content_rewrite.h"

// Only the library's current pointer interface.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <unordered_map>

#include <zlib.h>

namespace print {

namespace {

using T = QPDFTokenizer;

// Thrown inside the rewriter only, caught in rewrite_content.
struct Refusal {
    std::string why;
};

[[noreturn]] void refuse(std::string why) { throw Refusal{std::move(why)}; }

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
bool is_delimiter(char c) { return c != '\0' && std::strchr("()<>[]{}/%", c) != nullptr; }
bool is_regular(char c) { return !is_space(c) && !is_delimiter(c); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Outside strings and image data: printable ASCII and the six white-space
// bytes. Readers class the other bytes apart (a vertical tab is white space
// to the structure library and to other renderers, a regular byte to the
// engine), so none of them is read at all.
bool canonical_byte(char c) { return is_space(c) || (c > 0x20 && c < 0x7F); }
void check_bytes(std::string_view bytes) {
    for (char c : bytes)
        if (!canonical_byte(c)) refuse("control byte or byte past ASCII outside a string");
}

// The library tokenizer's own classes of bytes, which decide where its
// tokens end: its white space (with NUL and VT) and its delimiters.
enum : std::uint8_t { kLexSpace = 1, kLexDelimiter = 2, kLexHex = 4 };
constexpr std::array<std::uint8_t, 256> kLex = [] {
    std::array<std::uint8_t, 256> t{};
    for (unsigned char c : std::string_view(" \n\r\t\f\v\0", 7)) t[c] = kLexSpace | kLexDelimiter;
    for (unsigned char c : std::string_view("()<>[]{}/%")) t[c] = kLexDelimiter;
    for (unsigned char c : std::string_view("0123456789abcdefABCDEF")) t[c] = kLexHex;
    return t;
}();
bool lex_space(char c) { return kLex[static_cast<unsigned char>(c)] & kLexSpace; }
bool lex_delimiter(char c) { return kLex[static_cast<unsigned char>(c)] & kLexDelimiter; }
int hex_value(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// A word of the file, short and printable, for a refusal's phrase.
std::string shown_word(std::string_view word) {
    std::string out;
    for (char c : word.substr(0, 24)) out += (c > 0x20 && c < 0x7F) ? c : '?';
    return out;
}

std::string joined(std::string_view a, std::string_view b) {
    std::string out;
    out.reserve(a.size() + b.size());
    out += a;
    out += b;
    return out;
}

struct Number {
    double value = 0;
    bool integer = false;
};

// Both readers put the one plain form in `text`.
Number read_integer(std::string_view raw, std::string& text) {
    std::size_t i = 0;
    const bool negative = !raw.empty() && raw[0] == '-';
    if (!raw.empty() && (raw[0] == '+' || raw[0] == '-')) ++i;
    if (i == raw.size()) refuse("bad number");
    for (std::size_t k = i; k < raw.size(); ++k)
        if (!is_digit(raw[k])) refuse("bad number");
    while (i + 1 < raw.size() && raw[i] == '0') ++i;
    const std::string_view digits = raw.substr(i);
    // The engine reads integers beyond 32 bits as 0; the others do not.
    if (digits.size() > 10) refuse("integer out of range");
    long long v = 0;
    for (char c : digits) v = v * 10 + (c - '0');
    if (negative) v = -v;
    if (v < -2147483648LL || v > 2147483647LL) refuse("integer out of range");
    char buffer[16];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
    text.assign(buffer, end);
    return {static_cast<double>(v), true};
}

Number read_real(std::string_view raw, std::string& text) {
    if (raw.size() > 32) refuse("real too long");
    std::size_t i = 0;
    const bool negative = !raw.empty() && raw[0] == '-';
    if (!raw.empty() && (raw[0] == '+' || raw[0] == '-')) ++i;
    const std::size_t dot = raw.find('.', i);
    if (dot == std::string_view::npos) refuse("bad number");
    std::string_view whole = raw.substr(i, dot - i);
    std::string_view fraction = raw.substr(dot + 1);
    if (whole.empty() && fraction.empty()) refuse("bad number");
    for (char c : whole)
        if (!is_digit(c)) refuse("bad number");
    for (char c : fraction)
        if (!is_digit(c)) refuse("bad number");
    while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
    // Room for the sign, the digits and the dot of at most 32 characters.
    char buffer[40];
    char* const start = buffer + 1;
    char* end = start;
    if (whole.empty()) *end++ = '0';
    else end = std::copy(whole.begin(), whole.end(), end);
    if (!fraction.empty()) {
        *end++ = '.';
        end = std::copy(fraction.begin(), fraction.end(), end);
    }
    double value = 0;
    std::from_chars(start, end, value);
    if (!(value < 2147483648.0)) refuse("real out of range");
    const bool zero = end - start == 1 && *start == '0';
    if (negative && !zero) {
        buffer[0] = '-';
        text.assign(buffer, end);
        return {-value, false};
    }
    text.assign(start, end);
    return {value, false};
}

// Every number the job carries lies within this range. The engine and mupdf
// read reals in single precision and every reader reads integers in 32
// bits; within 2^16 every integer is exact and single precision keeps a
// real to 1/128 or finer, so the sums and products of a page's numbers stay
// far from where single and double precision part (a translation near
// 2^30, a dash phase of 1,280,000,064 and kerning of a billion thousandths
// each print apart).
constexpr double kNumberLimit = 65536;
// No stroke wider than the largest page: wider ones only flood a clip, and
// the engine's outline of them leaves its drawable range.
constexpr double kLineWidthLimit = 14400;

// A number the job carries, as the engine holds it: in range, rounded to
// single precision, and written as the shortest decimal that reads back as
// that value, whether a reader parses it in single precision or in double
// and rounds (checked: the two may part where the decimal lies between).
void make_canonical(Number& n, std::string& text) {
    if (!(std::abs(n.value) <= kNumberLimit)) refuse("number out of range");
    if (n.integer) return;
    const float f = static_cast<float>(n.value);
    // The common case: a plain form of at most six significant digits and
    // 24 decimals is already that shortest decimal, and reads back alike
    // both ways (every such number within the range was checked).
    const std::size_t dot = text.find('.');
    if (dot == std::string::npos) {  // a whole number, exact in single precision
        n.value = f;
        return;
    }
    if (text.size() - dot - 1 <= 24) {
        const std::size_t first = text.find_first_not_of("-0.");
        const std::size_t digits = first == std::string::npos ? 0
                                   : first < dot             ? text.size() - first - 1
                                                             : text.size() - first;
        if (digits <= 6) {
            n.value = f;
            return;
        }
    }
    if (f == 0) {
        n.value = 0;
        text.assign(1, '0');
        return;
    }
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, f, std::chars_format::fixed);
    if (written.ec != std::errc()) refuse("number not written");
    double back = 0;
    float back_f = 0;
    std::from_chars(buffer, written.ptr, back);
    std::from_chars(buffer, written.ptr, back_f);
    if (static_cast<float>(back) != f || back_f != f) refuse("number read apart in single precision");
    n.value = f;
    text.assign(buffer, written.ptr);
}

// Literal strings: only the escapes that every reader decodes alike.
void read_literal(std::string_view raw, std::string& out) {
    if (raw.size() < 2 || raw.front() != '(' || raw.back() != ')') refuse("bad string");
    out.clear();
    const std::size_t end = raw.size() - 1;
    for (std::size_t i = 1; i < end; ++i) {
        const char c = raw[i];
        if (c == '\r') refuse("bare CR in a string");  // read as CR by some, as LF by others
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= end) refuse("string escape");
        const char e = raw[i];
        switch (e) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case '(':
            case ')':
            case '\\': out += e; break;
            case '\n': break;
            case '\r':
                if (i + 1 < end && raw[i + 1] == '\n') ++i;
                break;
            default: {
                if (e < '0' || e > '7') refuse("string escape");
                int value = 0;
                int n = 0;
                while (n < 3 && i < end && raw[i] >= '0' && raw[i] <= '7') {
                    value = value * 8 + (raw[i] - '0');
                    ++i;
                    ++n;
                }
                --i;
                if (value > 0377) refuse("string escape");
                out += static_cast<char>(value);
            }
        }
    }
}

// --- an inline image's filters ---
//
// A filtered inline image is decoded here and carried as its samples, so
// the job holds nothing a reader could decode its own way. Only what
// decodes whole and exactly passes: the data must end where its filter
// says (at `>`, `~>`, the end of the Flate stream or of the run-length
// data) and give exactly the samples the image's size asks for.

enum class Filter : std::uint8_t { Hex, A85, Flate, RunLength };

std::optional<Filter> find_filter(std::string_view name) {
    if (name == "/AHx" || name == "/ASCIIHexDecode") return Filter::Hex;
    if (name == "/A85" || name == "/ASCII85Decode") return Filter::A85;
    if (name == "/Fl" || name == "/FlateDecode") return Filter::Flate;
    if (name == "/RL" || name == "/RunLengthDecode") return Filter::RunLength;
    return std::nullopt;
}

// A Flate filter's PNG predictor: 1 (none), or 10 to 15 with the image's
// own colours, bits and columns.
struct Predictor {
    int predictor = 1, colors = 1, bits = 8, columns = 1;
};

// Each decoder reads `in` from its start, puts what it decodes in `out`
// (at most `cap` bytes) and returns how many bytes of `in` it read.
std::size_t decode_hex(std::string_view in, std::string& out, std::size_t cap) {
    int high = -1;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (is_space(c)) continue;
        if (c == '>') {
            // An odd last digit is read as if a 0 followed by some, dropped by others.
            if (high >= 0) refuse("inline image hex data of odd length");
            return i + 1;
        }
        if (!(kLex[static_cast<unsigned char>(c)] & kLexHex)) refuse("inline image hex data");
        if (high < 0) {
            high = hex_value(c);
            continue;
        }
        if (out.size() >= cap) refuse("inline image too large");
        out += static_cast<char>(high << 4 | hex_value(c));
        high = -1;
    }
    refuse("inline image hex data without its end");
}

std::size_t decode_a85(std::string_view in, std::string& out, std::size_t cap) {
    std::uint64_t group = 0;
    int count = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (is_space(c)) continue;
        if (c == '~') {
            if (i + 1 >= in.size() || in[i + 1] != '>') refuse("inline image ASCII85 data");
            if (count == 1) refuse("inline image ASCII85 data");
            if (count > 1) {
                for (int k = count; k < 5; ++k) group = group * 85 + 84;
                if (group > 0xFFFFFFFFu) refuse("inline image ASCII85 data");
                if (out.size() + (count - 1) > cap) refuse("inline image too large");
                for (int k = 0; k < count - 1; ++k) out += static_cast<char>(group >> (24 - 8 * k));
            }
            return i + 2;
        }
        if (c == 'z' && count == 0) {
            if (out.size() + 4 > cap) refuse("inline image too large");
            out.append(4, '\0');
            continue;
        }
        if (c < '!' || c > 'u') refuse("inline image ASCII85 data");
        group = group * 85 + static_cast<std::uint64_t>(c - '!');
        if (++count == 5) {
            if (group > 0xFFFFFFFFu) refuse("inline image ASCII85 data");
            if (out.size() + 4 > cap) refuse("inline image too large");
            for (int k = 0; k < 4; ++k) out += static_cast<char>(group >> (24 - 8 * k));
            group = 0;
            count = 0;
        }
    }
    refuse("inline image ASCII85 data without its end");
}

std::size_t decode_run_length(std::string_view in, std::string& out, std::size_t cap) {
    for (std::size_t i = 0; i < in.size();) {
        const auto length = static_cast<unsigned char>(in[i++]);
        if (length == 128) return i;
        if (length < 128) {
            const std::size_t n = std::size_t{length} + 1;
            if (n > in.size() - i) break;
            if (out.size() + n > cap) refuse("inline image too large");
            out.append(in.substr(i, n));
            i += n;
        } else {
            if (i >= in.size()) break;
            const std::size_t n = 257 - std::size_t{length};
            if (out.size() + n > cap) refuse("inline image too large");
            out.append(n, in[i++]);
        }
    }
    refuse("inline image run-length data without its end");
}

std::size_t decode_flate(std::string_view in, std::string& out, std::size_t cap) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) refuse("inline image Flate data");
    std::unique_ptr<z_stream, int (*)(z_stream*)> end(&z, inflateEnd);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size(), std::numeric_limits<uInt>::max()));
    char chunk[16384];
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        const int status = inflate(&z, Z_NO_FLUSH);
        const std::size_t got = sizeof chunk - z.avail_out;
        if (out.size() + got > cap) refuse("inline image too large");
        out.append(chunk, got);
        if (status == Z_STREAM_END) return z.total_in;
        // A stream cut short, or one whose bytes or checksum are wrong, is
        // kept in part by some readers and dropped by others.
        if (status != Z_OK) refuse("inline image Flate data");
        if (z.avail_in == 0 && got == 0) refuse("inline image Flate data without its end");
    }
}

// The PNG predictors, row by row; every row's tag must be one of the five.
void unpredict(std::string& data, const Predictor& p) {
    if (p.predictor == 1) return;
    const std::size_t row = (std::size_t(p.columns) * p.colors * p.bits + 7) / 8;
    const std::size_t step = std::max<std::size_t>(1, std::size_t(p.colors) * p.bits / 8);
    if (data.size() % (row + 1) != 0) refuse("inline image predicted rows");
    std::string out(data.size() / (row + 1) * row, '\0');
    const auto* in = reinterpret_cast<const unsigned char*>(data.data());
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    for (std::size_t r = 0; r * (row + 1) < data.size(); ++r) {
        const unsigned char tag = in[r * (row + 1)];
        const unsigned char* src = in + r * (row + 1) + 1;
        unsigned char* dst = o + r * row;
        const unsigned char* up = r > 0 ? dst - row : nullptr;
        for (std::size_t i = 0; i < row; ++i) {
            const int a = i >= step ? dst[i - step] : 0;
            const int b = up ? up[i] : 0;
            const int c = up && i >= step ? up[i - step] : 0;
            int v = src[i];
            switch (tag) {
                case 0: break;
                case 1: v += a; break;
                case 2: v += b; break;
                case 3: v += (a + b) / 2; break;
                case 4: {
                    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
                    v += (pa <= pb && pa <= pc) ? a : pb <= pc ? b : c;
                    break;
                }
                default: refuse("inline image predictor tag");
            }
            dst[i] = static_cast<unsigned char>(v);
        }
    }
    data = std::move(out);
}

void check_name(std::string_view raw) {
    for (char c : raw)
        if (c == '#' || c < 0x21 || c > 0x7E) refuse("name with # or a byte outside ASCII");
}

// `bytes` as a hex string at `p`; returns the end.
char* hex_into(char* p, std::string_view bytes) {
    static const char kDigits[] = "0123456789abcdef";
    *p++ = '<';
    for (unsigned char c : bytes) {
        *p++ = kDigits[c >> 4];
        *p++ = kDigits[c & 15];
    }
    *p++ = '>';
    return p;
}

void append_hex(std::string& out, std::string_view bytes) {
    const std::size_t at = out.size();
    out.resize(at + bytes.size() * 2 + 2);
    hex_into(out.data() + at, bytes);
}

struct Operand {
    enum Kind : std::uint8_t { Num, Name, Str, Array, Dict } kind = Num;
    Number number;
    // A number's plain form, a name, a string's bytes, or an array in its
    // written form, "[1 <4142> -2]", so that a long one costs no more than
    // its output.
    std::string text;
    // An array's items, in the rewriter's list of them.
    std::uint32_t first_item = 0, end_item = 0;
};

// An item of an array operand: a number, or a string's bytes kept apart.
struct Item {
    bool string = false;
    double value = 0;
    std::uint32_t at = 0, size = 0;
};

enum class Op : std::uint8_t {
    q, Q, cm, w, J, j, M, d, ri, i, gs,
    m, l, c, v, y, h, re, paint, W,
    BT, ET, Tc, Tw, Tz, TL, Ts, Tf, Tr, Td, TD, Tm, Tstar, Tj, quote, dquote, TJ,
    g, G, rg, RG, k, K, cs, CS, sc, SC,
    Do, sh, BMC, BDC, MP, DP, EMC,
};

// Operators are at most three bytes, none of them NUL: one integer each.
constexpr std::uint32_t op_key(std::string_view word) {
    std::uint32_t key = 0;
    for (char c : word) key = key << 8 | static_cast<unsigned char>(c);
    return key;
}

std::optional<Op> find_operator(std::string_view word) {
    if (word.empty() || word.size() > 3) return std::nullopt;
    switch (op_key(word)) {
        case op_key("q"): return Op::q;
        case op_key("Q"): return Op::Q;
        case op_key("cm"): return Op::cm;
        case op_key("w"): return Op::w;
        case op_key("J"): return Op::J;
        case op_key("j"): return Op::j;
        case op_key("M"): return Op::M;
        case op_key("d"): return Op::d;
        case op_key("ri"): return Op::ri;
        case op_key("i"): return Op::i;
        case op_key("gs"): return Op::gs;
        case op_key("m"): return Op::m;
        case op_key("l"): return Op::l;
        case op_key("c"): return Op::c;
        case op_key("v"): return Op::v;
        case op_key("y"): return Op::y;
        case op_key("h"): return Op::h;
        case op_key("re"): return Op::re;
        case op_key("S"):
        case op_key("s"):
        case op_key("f"):
        case op_key("F"):
        case op_key("f*"):
        case op_key("B"):
        case op_key("B*"):
        case op_key("b"):
        case op_key("b*"):
        case op_key("n"): return Op::paint;
        case op_key("W"):
        case op_key("W*"): return Op::W;
        case op_key("BT"): return Op::BT;
        case op_key("ET"): return Op::ET;
        case op_key("Tc"): return Op::Tc;
        case op_key("Tw"): return Op::Tw;
        case op_key("Tz"): return Op::Tz;
        case op_key("TL"): return Op::TL;
        case op_key("Ts"): return Op::Ts;
        case op_key("Tf"): return Op::Tf;
        case op_key("Tr"): return Op::Tr;
        case op_key("Td"): return Op::Td;
        case op_key("TD"): return Op::TD;
        case op_key("Tm"): return Op::Tm;
        case op_key("T*"): return Op::Tstar;
        case op_key("Tj"): return Op::Tj;
        case op_key("'"): return Op::quote;
        case op_key("\""): return Op::dquote;
        case op_key("TJ"): return Op::TJ;
        case op_key("g"): return Op::g;
        case op_key("G"): return Op::G;
        case op_key("rg"): return Op::rg;
        case op_key("RG"): return Op::RG;
        case op_key("k"): return Op::k;
        case op_key("K"): return Op::K;
        case op_key("cs"): return Op::cs;
        case op_key("CS"): return Op::CS;
        case op_key("sc"):
        case op_key("scn"): return Op::sc;
        case op_key("SC"):
        case op_key("SCN"): return Op::SC;
        case op_key("Do"): return Op::Do;
        case op_key("sh"): return Op::sh;
        case op_key("BMC"): return Op::BMC;
        case op_key("BDC"): return Op::BDC;
        case op_key("MP"): return Op::MP;
        case op_key("DP"): return Op::DP;
        case op_key("EMC"): return Op::EMC;
        default: return std::nullopt;
    }
}

bool is_path_op(Op op) { return op >= Op::m && op <= Op::W; }

// Operators that need a text object, and those that may not be in one.
bool in_text_only(Op op) {
    return op == Op::ET || (op >= Op::Td && op <= Op::TJ);
}
bool outside_text_only(Op op) {
    return op == Op::q || op == Op::Q || op == Op::cm || op == Op::BT || op == Op::Do || op == Op::sh ||
           is_path_op(op);
}

// A colour space in the state: a device space by its number of components
// (all in [0, 1]), or one of the shapes the caller gave, by its index.
// Small, so that q copies nothing on the heap.
struct Space {
    std::uint8_t device = 1;  // 0 for a shape, kCallers for the caller's
    std::uint32_t shape = 0;
};
// A form's space until it sets one: its caller's, whose operands it does
// not know.
constexpr std::uint8_t kCallers = 0xFF;
// The pattern space, whose colour is a shading pattern's name.
constexpr std::uint8_t kPattern = 0xFE;
// A line cap or text render mode a graphics state may have set, and the
// one a form's caller leaves.
constexpr std::int8_t kUnknown = -1;
// The widest line glyphs are stroked with (render modes 1 and 2): at 0.3 pt
// every reader strokes them alike, at 1 pt mupdf and ghostscript do not.
constexpr double kStrokedTextWidth = 0.5;
constexpr std::int8_t kInherited = -2;
constexpr double kMiterUnknown = -1;
constexpr double kMiterInherited = -2;
// Readers join a curve to the next segment by the direction of the first
// piece they flatten it into, which strays from its tangent by a few
// degrees: a corner this near the miter limit's angle is mitred by some
// and bevelled by others.
constexpr double kCornerSlack = 5;
// Corners flatter than this are all but straight: mitred or bevelled alike.
constexpr double kFlatCorner = 170;
// A curve whose control points turn sharper than this turns tightly near
// them: readers flatten the turn into a few pieces each their own way, and
// mitre the joins between them apart.
constexpr double kTightTurn = 60;
enum class Param : std::uint8_t { Default, Other, Inherited };

// What q saves and Q restores, of what the check follows.
struct State {
    Space fill;
    Space stroke;
    std::string font;  // the job's name; empty while none is set
    CodeWidth width = CodeWidth::OneByte;
    std::int8_t cap = 0;     // the line cap, kUnknown or kInherited
    std::int8_t join = 0;    // the line join, kUnknown or kInherited
    double miter_limit = 10;  // or kMiterUnknown, kMiterInherited
    std::int8_t render = 0;  // the text render mode, or kInherited
    // The line width (infinite once a graphics state may have set it) and
    // the shortest dash (infinite without dashes), for dashed curves; each
    // the caller's while `*_inherited`.
    double line_width = 1;
    double shortest_dash = std::numeric_limits<double>::infinity();
    bool width_inherited = false;
    bool dash_inherited = false;
    // The horizontal scaling, rise and leading: whether they are the
    // defaults (100, 0, 0).
    Param scaling = Param::Default;
    Param rise = Param::Default;
    Param leading = Param::Default;
    // The font size and horizontal scaling (1 for 100), and whether the
    // font is a stand-in face, for the size text is shown at.
    double font_size = 0;
    double horizontal = 1;
    bool stand_in = false;
    // The linear part (a b c d) of the matrices concatenated since the
    // content's start, for the size of an image's samples.
    double ctm[4] = {1, 0, 0, 1};
};

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

// One token as the library's tokenizer reads it: its type, its bytes in
// the file, and its value (a name or a string decoded).
struct Token {
    T::token_type_e type = T::tt_eof;
    std::string_view raw;
    std::string_view value;
};

// Whether a Lab colour (under D65) lies within sRGB's gamut: readers bring
// one outside it onto the screen each their own way (ghostscript's green
// of L 97, a -86, b 74 has 66 levels less red than the engine's).
bool lab_on_screen(double l, double a, double b) {
    const auto f = [](double t) { return t > 6.0 / 29 ? t * t * t : 3 * (6.0 / 29) * (6.0 / 29) * (t - 4.0 / 29); };
    const double fy = (l + 16) / 116;
    const double x = 0.9505 * f(fy + a / 500), y = f(fy), z = 1.089 * f(fy - b / 200);
    // Linear sRGB, a hair of slack for the readers' rounding.
    constexpr double kSlack = 0.002;
    for (const double c : {3.2406 * x - 1.5372 * y - 0.4986 * z, -0.9689 * x + 1.8758 * y + 0.0415 * z,
                           0.0557 * x - 0.2040 * y + 1.0570 * z})
        if (c < -kSlack || c > 1 + kSlack) return false;
    return true;
}

class Rewriter {
public:
    Rewriter(ContentResources& resources, const std::atomic<bool>& stop, const RewriteLimits& limits)
        : resources_(resources), stop_(stop), limits_(limits) {
        lexer_.allowEOF();
        lexer_.includeIgnorable();
        if (!resources.starts_from_defaults()) {
            state_.cap = state_.render = state_.join = kInherited;
            state_.miter_limit = kMiterInherited;
            state_.width_inherited = state_.dash_inherited = true;
            state_.fill = state_.stroke = {.device = kCallers};
            state_.scaling = state_.rise = state_.leading = Param::Inherited;
        }
    }

    void reserve(std::size_t bytes) { out_.reserve(std::min(bytes, limits_.max_output)); }

    // One part; `next` is the first byte that the join puts after it, if any.
    //
    // Read as the library's tokenizer reads it, which stays the judge of
    // what the bytes are: the common tokens are read here, with the same
    // rules, and anything else (a name with #, a string that does not end,
    // a stray delimiter) is handed to the library at its offset.
    void part(std::string_view data, std::optional<char> next) {
        if (data.empty()) return;
        input_.reset();
        buffer_.reset();
        T::token_type_e last = T::tt_space;
        const std::size_t size = data.size();
        std::size_t at = 0;
        for (;;) {
            // White space and comments: read past here, but the last of them
            // still decides how the part joins the next.
            while (at < size) {
                const char c = data[at];
                if (lex_space(c)) {
                    if (!is_space(c)) check_bytes(data.substr(at, 1));
                    last = T::tt_space;
                    ++at;
                } else if (c == '%') {
                    last = T::tt_comment;
                    const std::size_t from = ++at;
                    while (at < size && data[at] != '\r' && data[at] != '\n') ++at;
                    check_bytes(data.substr(from, at - from));
                } else {
                    break;
                }
            }
            if (at == size) break;
            tick();
            const Token t = read(data, at);
            last = t.type;
            token(t, data, at);
        }
        if (!next) return;
        if (last == T::tt_comment) refuse("comment at the end of a part");
        if (!nest_.empty()) refuse("array or dictionary open at the end of a part");
        const bool runs_on = last == T::tt_integer || last == T::tt_real || last == T::tt_name ||
                             last == T::tt_word || last == T::tt_bool || last == T::tt_null;
        if (runs_on && is_regular(*next)) refuse("token split between parts");
    }

    std::string finish() {
        if (!nest_.empty()) refuse("array or dictionary open at the end");
        if (count_ != 0) refuse("operands left over");
        if (in_text_) refuse("text object open at the end");
        if (path_ == Path::Clip) refuse("clip pending at the end");
        return std::move(out_);
    }

    const Inherited& inherits() const { return inherits_; }

    void tick() {
        if ((++ticks_ & 1023) == 0 && stop_.load()) refuse("stopped");
    }

private:
    enum class Path : std::uint8_t { None, Open, Clip };

    // The library's reader of this part, positioned at `at`.
    InputSource& input_at(std::string_view data, std::size_t at) {
        if (!input_) {
            // The library reads the caller's bytes in place.
            buffer_ = std::make_unique<Buffer>(reinterpret_cast<unsigned char*>(const_cast<char*>(data.data())),
                                               data.size());
            input_ = std::make_shared<BufferInputSource>("content", buffer_.get(), false);
        }
        input_->seek(static_cast<qpdf_offset_t>(at), SEEK_SET);
        return *input_;
    }

    Token by_library(std::string_view data, std::size_t& at) {
        input_at(data, at);
        library_token_ = lexer_.readToken(input_, "content", true);
        at = static_cast<std::size_t>(input_->tell());
        return {library_token_.getType(), library_token_.getRawValue(), library_token_.getValue()};
    }

    // The token at `at` (not white space, not a comment); `at` moves past it.
    Token read(std::string_view data, std::size_t& at) {
        const std::size_t size = data.size();
        const std::size_t start = at;
        const auto one = [&](T::token_type_e type, std::size_t length) {
            at += length;
            const std::string_view raw = data.substr(start, length);
            return Token{type, raw, raw};
        };
        switch (data[at]) {
            case '[': return one(T::tt_array_open, 1);
            case ']': return one(T::tt_array_close, 1);
            case '{': return one(T::tt_brace_open, 1);
            case '}': return one(T::tt_brace_close, 1);
            case '>':
                if (at + 1 < size && data[at + 1] == '>') return one(T::tt_dict_close, 2);
                return by_library(data, at);
            case '<': {
                if (at + 1 < size && data[at + 1] == '<') return one(T::tt_dict_open, 2);
                // Digits in pairs, white space between them ignored, an odd
                // last digit as if followed by 0.
                hex_.clear();
                int high = -1;
                for (std::size_t k = at + 1; k < size; ++k) {
                    const char c = data[k];
                    const std::uint8_t kind = kLex[static_cast<unsigned char>(c)];
                    if (kind & kLexHex) {
                        if (high < 0) {
                            high = hex_value(c);
                        } else {
                            hex_ += static_cast<char>(high << 4 | hex_value(c));
                            high = -1;
                        }
                    } else if (c == '>') {
                        if (high >= 0) hex_ += static_cast<char>(high << 4);
                        at = k + 1;
                        return {T::tt_string, data.substr(start, at - start), hex_};
                    } else if (!(kind & kLexSpace)) {
                        break;
                    }
                }
                return by_library(data, at);
            }
            case '(': {
                // Only its extent here; its bytes are read from the raw text.
                int depth = 0;
                for (std::size_t k = at; k < size; ++k) {
                    const char c = data[k];
                    if (c == '\\') {
                        ++k;
                    } else if (c == '(') {
                        ++depth;
                    } else if (c == ')' && --depth == 0) {
                        at = k + 1;
                        const std::string_view raw = data.substr(start, at - start);
                        return {T::tt_string, raw, raw};
                    }
                }
                return by_library(data, at);
            }
            case ')': return by_library(data, at);
            case '/': {
                std::size_t k = at + 1;
                for (; k < size && !lex_delimiter(data[k]); ++k)
                    if (data[k] == '#') return by_library(data, at);
                return one(T::tt_name, k - at);
            }
            default: {
                std::size_t k = at;
                while (k < size && !lex_delimiter(data[k])) ++k;
                const std::string_view word = data.substr(at, k - at);
                check_bytes(word);
                return one(word_type(word), k - at);
            }
        }
    }

    // A run of regular bytes: a number by the library's grammar
    // ([+-] digits, with a dot anywhere among at least one digit), else
    // a keyword or an operator.
    static T::token_type_e word_type(std::string_view word) {
        std::size_t i = word[0] == '+' || word[0] == '-' ? 1 : 0;
        const std::size_t before = i;
        while (i < word.size() && is_digit(word[i])) ++i;
        const std::size_t whole = i - before;
        if (i == word.size() && whole > 0) return T::tt_integer;
        if (i < word.size() && word[i] == '.') {
            const std::size_t dot = i++;
            while (i < word.size() && is_digit(word[i])) ++i;
            if (i == word.size() && (whole > 0 || i > dot + 1)) return T::tt_real;
        }
        if (word == "true" || word == "false") return T::tt_bool;
        if (word == "null") return T::tt_null;
        return T::tt_word;
    }

    void token(const Token& token, std::string_view data, std::size_t& at) {
        switch (token.type) {
            case T::tt_space:
            case T::tt_comment: return;
            case T::tt_bad: refuse("unreadable token");
            case T::tt_brace_open:
            case T::tt_brace_close: refuse("brace");
            case T::tt_inline_image: refuse("unreadable token");
            case T::tt_eof: return;
            case T::tt_array_open:
                if (!nest_.empty() && nest_.back() == 'a' && !in_dict()) refuse("nested array");
                if (!in_dict()) {
                    Operand& o = new_operand(Operand::Array);
                    o.text.assign(1, '[');
                    o.first_item = o.end_item = static_cast<std::uint32_t>(items_.size());
                }
                open('a');
                return;
            case T::tt_array_close:
                if (nest_.empty() || nest_.back() != 'a') refuse("unbalanced ]");
                nest_.pop_back();
                if (nest_.empty()) ops_[count_ - 1].text += ']';
                value_done();
                return;
            case T::tt_dict_open:
                if (!nest_.empty() && !in_dict()) refuse("dictionary in an array");
                if (nest_.empty()) new_operand(Operand::Dict);
                open('k');
                return;
            case T::tt_dict_close:
                if (nest_.empty() || nest_.back() == 'a') refuse("unbalanced >>");
                if (nest_.back() == 'v') refuse("dictionary key without a value");
                nest_.pop_back();
                value_done();
                return;
            case T::tt_integer:
            case T::tt_real: {
                Number n = token.type == T::tt_integer ? read_integer(token.raw, scratch_)
                                                       : read_real(token.raw, scratch_);
                // A property list's numbers are not carried.
                if (in_dict()) return value_done();
                make_canonical(n, scratch_);
                if (!nest_.empty()) {
                    items_.push_back({.string = false, .value = n.value});
                    return item(scratch_, false);
                }
                Operand& o = new_operand(Operand::Num);
                o.number = n;
                o.text.assign(scratch_);
                return;
            }
            case T::tt_name:
                check_name(token.raw);
                if (in_dict()) {
                    if (nest_.back() == 'k') nest_.back() = 'v';
                    else value_done();
                    return;
                }
                if (!nest_.empty()) refuse("name in an array");
                new_operand(Operand::Name).text.assign(token.raw);
                return;
            case T::tt_string: {
                std::string_view bytes = token.value;
                if (token.raw.starts_with('(')) {
                    read_literal(token.raw, scratch_);
                    bytes = scratch_;
                }
                if (in_dict()) return value_done();
                if (!nest_.empty()) {
                    items_.push_back({.string = true,
                                      .at = static_cast<std::uint32_t>(item_bytes_.size()),
                                      .size = static_cast<std::uint32_t>(bytes.size())});
                    item_bytes_ += bytes;
                    return item(bytes, true);
                }
                new_operand(Operand::Str).text.assign(bytes);
                return;
            }
            case T::tt_bool:
            case T::tt_null:
                if (in_dict()) return value_done();
                refuse(token.type == T::tt_bool ? "boolean operand" : "null operand");
            case T::tt_word:
                if (!nest_.empty()) refuse("operator inside an array or dictionary");
                if (token.value == "BI") {
                    InputSource& input = input_at(data, at);
                    inline_image(data, input);
                    at = static_cast<std::size_t>(input.tell());
                    return;
                }
                return op(token.value);
        }
    }

    // Inside a dictionary (a property list, whose content is not used).
    bool in_dict() const {
        for (char c : nest_)
            if (c != 'a') return true;
        return false;
    }

    void open(char kind) {
        if (nest_.size() >= 32) refuse("arrays or dictionaries too deep");
        if (!nest_.empty() && nest_.back() == 'k') refuse("dictionary key not a name");
        nest_.push_back(kind);
    }

    // A value ended inside a dictionary (or a container closed).
    void value_done() {
        if (nest_.empty()) return;
        if (nest_.back() == 'k') refuse("dictionary key not a name");
        if (nest_.back() == 'v') nest_.back() = 'k';
    }

    // The item just added to the open array: a number's plain form, or a
    // string's bytes written in hex.
    void item(std::string_view written, bool string) {
        Operand& array = ops_[count_ - 1];
        array.end_item = static_cast<std::uint32_t>(items_.size());
        std::string& text = array.text;
        if (text.size() > 1) text += ' ';
        if (string) append_hex(text, written);
        else text += written;
        // Counted against the output limit as it comes, so a long array
        // without an operator does not grow past it.
        if (out_.size() + text.size() > limits_.max_output) refuse("output too large");
    }

    Operand& new_operand(Operand::Kind kind) {
        // No operator in the vocabulary takes more: the list stays small.
        if (count_ >= ops_.size()) refuse("too many operands");
        Operand& o = ops_[count_++];
        o.kind = kind;
        o.number = {};
        o.text.clear();
        return o;
    }

    // --- operators ---

    using Ops = std::span<Operand>;

    static bool fits(Ops ops, std::string_view kinds) {
        if (ops.size() != kinds.size()) return false;
        static constexpr char kLetters[] = {'n', 'N', 's', 'a', 'd'};
        for (std::size_t i = 0; i < kinds.size(); ++i)
            if (kLetters[ops[i].kind] != kinds[i]) return false;
        return true;
    }

    void need(Ops ops, std::string_view kinds, std::string_view word) {
        if (!fits(ops, kinds)) refuse(joined("operands of ", word));
    }

    static double num(Ops ops, std::size_t i) { return ops[i].number.value; }

    std::span<const Item> items(const Operand& array) const {
        return std::span<const Item>(items_).subspan(array.first_item, array.end_item - array.first_item);
    }
    std::string_view item_bytes(const Item& item) const {
        return std::string_view(item_bytes_).substr(item.at, item.size);
    }

    void write(Ops ops, std::string_view word) {
        // Sized once: most operators write a few short operands.
        std::size_t size = word.size() + 1;
        for (const Operand& o : ops) size += (o.kind == Operand::Str ? 2 * o.text.size() + 2 : o.text.size()) + 1;
        if (out_.size() + size > limits_.max_output) refuse("output too large");
        const std::size_t at = out_.size();
        out_.resize_and_overwrite(at + size, [&](char* data, std::size_t) {
            char* p = data + at;
            for (const Operand& o : ops) {
                switch (o.kind) {
                    case Operand::Num:
                    case Operand::Name:
                    case Operand::Array: p = std::copy(o.text.begin(), o.text.end(), p); break;
                    case Operand::Str: p = hex_into(p, o.text); break;
                    case Operand::Dict: break;  // only marked content takes one, and it is not written
                }
                *p++ = ' ';
            }
            p = std::copy(word.begin(), word.end(), p);
            *p++ = '\n';
            return static_cast<std::size_t>(p - data);
        });
    }

    void show(std::string_view bytes) {
        if (state_.font.empty()) refuse("text without a font");
        if (state_.fill.device == kPattern || state_.stroke.device == kPattern) refuse("text in a pattern");
        if (state_.width == CodeWidth::TwoBytes && bytes.size() % 2 != 0) refuse("odd bytes for a two-byte font");
        if (!resources_.shown(state_.font, bytes)) refuse("glyphs shown");
        glyphs_shown();
        if (state_.scaling == Param::Inherited || state_.rise == Param::Inherited) inherits_.scaling_or_rise = true;
        // Invisible text (mode 3) draws nothing, whatever its face.
        if (state_.stand_in && state_.render != 3) {
            // The text rendering matrix's linear part: size and scaling,
            // then the text matrix, then the current matrix.
            const double* t = text_matrix_;
            const double* c = state_.ctm;
            const double h = state_.font_size * state_.horizontal, v = state_.font_size;
            const double tm[4] = {h * t[0], h * t[1], v * t[2], v * t[3]};
            const double m[4] = {tm[0] * c[0] + tm[1] * c[2], tm[0] * c[1] + tm[1] * c[3],
                                 tm[2] * c[0] + tm[3] * c[2], tm[2] * c[1] + tm[3] * c[3]};
            stand_in_shown(std::sqrt(largest_stretch_squared(m)));
        }
    }

    // Text in a stand-in face shown at this size in the content's space.
    void stand_in_shown(double size) { inherits_.stand_in_size = std::max(inherits_.stand_in_size, size); }

    void next_line() {
        if (state_.leading == Param::Inherited) inherits_.leading = true;
    }

    // The engine starts a form's text from the default scaling, rise and
    // leading; the other renderers from its caller's.
    void text_state_taken(std::initializer_list<Param> params, bool& inherited) {
        for (const Param p : params) {
            if (p == Param::Other) refuse("a form's text under its caller's scaling, rise or leading");
            if (p == Param::Inherited) inherited = true;
        }
    }

    // --- what depends on a state a form takes from its caller ---

    // An image drawn whose samples spread this far (`axis_spread` scaled
    // into the content's space).
    void images_drawn(double spread) { inherits_.image_spread = std::max(inherits_.image_spread, spread); }

    void glyphs_shown() {
        // Glyphs filled and stroked: under alpha the engine knocks the
        // stroke out of the fill, as it does for a path.
        if (state_.render == kInherited) inherits_.render = true;
        else if (state_.render == 2) resources_.filled_and_stroked();
        text_shown_in(state_.line_width, state_.width_inherited);
    }

    // Glyphs shown in the current render mode under a line this wide (the
    // caller's when `callers_width`): mupdf and ghostscript stroke glyph
    // outlines under a wide line apart from the engine.
    void text_shown_in(double width, bool callers_width) {
        if (state_.render == kInherited) {
            inherits_.text_width_under_render = std::max(
                inherits_.text_width_under_render, callers_width ? std::numeric_limits<double>::infinity() : width);
        } else if (state_.render == 1 || state_.render == 2) {
            text_stroked_under(width, callers_width);
        }
    }
    void text_stroked_under(double width, bool callers_width) {
        if (callers_width) inherits_.text_stroked_in_callers_width = true;
        else if (width > kStrokedTextWidth) refuse("text stroked with a wide line");
    }

    // A subpath of one point draws a dot under round or square caps to
    // some readers and nothing to others.
    void zero_length_stroked(std::int8_t cap) {
        if (cap == kInherited) inherits_.cap = true;
        else if (cap != 0) refuse("zero-length subpath with caps");
    }

    // Dashes shorter than the line is wide, on a curve, are laid at its
    // joins and ends apart.
    void curve_stroked(double shortest_dash, bool dash_inherited, double line_width, bool width_inherited) {
        if (dash_inherited && width_inherited) {
            inherits_.dashes_and_width = true;
        } else if (dash_inherited) {
            inherits_.dashes_over_width = std::max(inherits_.dashes_over_width, line_width);
        } else if (width_inherited) {
            inherits_.width_under_dashes = std::min(inherits_.width_under_dashes, shortest_dash);
        } else if (shortest_dash < line_width) {
            refuse("dashes shorter than the line on a curve");
        }
    }

    // --- the path's shape, for what its points leave out ---

    void begin_subpath(Point p) {
        finish_subpath();
        sub_ = {.open = true, .start = p};
        current_ = p;
    }

    // --- corners next to curves, against the miter limit ---

    // The directions a segment from the current point leaves and arrives
    // in, each from the first control point apart from its end (none for a
    // segment of one point), and the corner it makes with the one before.
    void segment(Op op, Ops ops) {
        if (!sub_.open) sub_ = {.open = true, .start = current_};  // after h or re
        const auto at = [&](std::size_t i) { return Point{num(ops, i), num(ops, i + 1)}; };
        std::vector<Point> points{current_};
        if (op == Op::v) points.push_back(current_);
        for (std::size_t i = 0; i + 1 < ops.size(); i += 2) points.push_back(at(i));
        if (op == Op::y) {
            const Point end = points.back();
            points.insert(points.end() - 1, end);
        }
        const auto apart = [](Point a, Point b) { return Point{b.x - a.x, b.y - a.y}; };
        std::optional<Point> leaves, arrives;
        for (std::size_t i = 1; i < points.size() && !leaves; ++i)
            if (points[i] != points[0]) leaves = apart(points[0], points[i]);
        for (std::size_t i = points.size() - 1; i-- > 0 && !arrives;)
            if (points[i] != points.back()) arrives = apart(points[i], points.back());
        if (!leaves || !arrives) return;
        const bool curved = op != Op::l;
        if (curved) {
            std::vector<Point> legs;
            for (std::size_t i = 1; i < points.size(); ++i)
                if (points[i] != points[i - 1]) legs.push_back(apart(points[i - 1], points[i]));
            for (std::size_t i = 1; i < legs.size(); ++i)
                if (angle_between(legs[i - 1], legs[i]) < kTightTurn) path_tight_turn_ = true;
        }
        if (sub_.arrives) corner(*sub_.arrives, *leaves, sub_.arrived_curved || curved);
        else sub_.leaves = leaves, sub_.left_curved = curved;
        sub_.arrives = arrives;
        sub_.arrived_curved = curved;
    }

    // The closing segment's corners, with the last segment and the first.
    void close_corners() {
        if (!sub_.arrives || !sub_.leaves) return;
        const Point back{sub_.start.x - current_.x, sub_.start.y - current_.y};
        if (back.x == 0 && back.y == 0) {
            corner(*sub_.arrives, *sub_.leaves, sub_.arrived_curved || sub_.left_curved);
        } else {
            corner(*sub_.arrives, back, sub_.arrived_curved);
            corner(back, *sub_.leaves, sub_.left_curved);
        }
    }

    // A corner next to a curve, by the angle between its two segments (180
    // for none), kept for the painting operator's join and miter limit.
    void corner(Point in, Point out, bool curved) {
        if (!curved) return;
        const double angle = angle_between(in, out);
        if (angle < kFlatCorner) corners_.push_back(angle);
    }

    // The angle, in degrees, at the corner where a segment arriving in
    // direction `in` meets one leaving in `out`: 180 for no turn.
    static double angle_between(Point in, Point out) {
        const double dot = -(in.x * out.x + in.y * out.y);
        const double lengths = std::hypot(in.x, in.y) * std::hypot(out.x, out.y);
        return std::acos(std::clamp(dot / lengths, -1.0, 1.0)) * 180 / std::numbers::pi;
    }

    // Corners of angles in [low, high] stroked under this join and limit.
    void corners_under(double low, double high, std::int8_t join, double limit) {
        if (join == 1 || join == 2) return;
        if (join == kUnknown || limit == kMiterUnknown) {
            refuse("a corner at a curve under a join not known");
        } else if (limit == kMiterInherited) {
            inherits_.corner_low = std::min(inherits_.corner_low, low);
            inherits_.corner_high = std::max(inherits_.corner_high, high);
            if (join == 0) inherits_.corner_own_miter = true;
        } else {
            // Mitred where the angle is at least this, bevelled below it.
            const double at = 2 * std::asin(1 / limit) * 180 / std::numbers::pi;
            if (low <= at && at <= high) corners_need_no_miter(join);
        }
    }

    void corners_need_no_miter(std::int8_t join, const char* what = "a corner at a curve near the miter limit") {
        if (join == 1 || join == 2) return;
        if (join == kInherited) inherits_.corner_needs_no_miter = true;
        else refuse(what);
    }

    // Each point a segment reaches, control points among them: the subpath
    // spans an area once three of them are not on one line.
    void add_point(Point p) {
        if (!sub_.open) sub_ = {.open = true, .start = current_};  // after h or re
        current_ = p;
        if (!sub_.has_second) {
            if (p != sub_.start) {
                sub_.second = p;
                sub_.has_second = true;
            }
            return;
        }
        if (sub_.area) return;
        const double cross = (sub_.second.x - sub_.start.x) * (p.y - sub_.start.y) -
                             (sub_.second.y - sub_.start.y) * (p.x - sub_.start.x);
        if (cross != 0) sub_.area = true;
    }

    void close_subpath() {
        if (!sub_.open) return;
        close_corners();
        current_ = sub_.start;
        finish_subpath();
    }

    void finish_subpath() {
        if (!sub_.open) return;
        if (!sub_.has_second) path_zero_length_ = true;
        if (sub_.area) path_area_ = true;
        sub_.open = false;
    }

    void rectangle(Ops ops) {
        finish_subpath();
        const double width = num(ops, 2), height = num(ops, 3);
        if (width == 0 && height == 0) path_zero_length_ = true;
        if (width != 0 && height != 0) path_area_ = true;
        current_ = {num(ops, 0), num(ops, 1)};
    }

    void colour(Space space, Ops ops, std::string_view word) {
        if (space.device == kCallers) refuse(joined(word, " in the caller's colour space"));
        if (space.device == kPattern) {
            // Only scn and SCN name a pattern.
            if (ops.size() != 1 || ops[0].kind != Operand::Name || (word.back() != 'N' && word.back() != 'n'))
                refuse(joined("operands of ", word));
            std::optional<std::string> job = resources_.pattern(ops[0].text);
            if (!job) refuse("pattern " + shown_word(ops[0].text));
            ops[0].text = std::move(*job);
            return;
        }
        const SpaceShape* shape = space.device == 0 ? &shapes_[space.shape] : nullptr;
        const std::size_t components = shape ? shape->ranges.size() : space.device;
        if (ops.size() != components) refuse(joined("operands of ", word));
        for (std::size_t i = 0; i < ops.size(); ++i) {
            if (ops[i].kind != Operand::Num) refuse(joined("operands of ", word));
            const double v = ops[i].number.value;
            if (shape && shape->integers && !ops[i].number.integer) refuse("colour index not an integer");
            const auto [lo, hi] = shape ? shape->ranges[i] : std::pair{0.0, 1.0};
            if (v < lo || v > hi) refuse("colour value out of range");
        }
        if (shape && shape->lab && ops.size() == 3 &&
            !lab_on_screen(ops[0].number.value, ops[1].number.value, ops[2].number.value))
            refuse("a Lab colour outside the screen's gamut");
    }

    void set_space(Space& space, Ops ops) {
        std::string& name = ops[0].text;
        const std::string_view named = name;
        if (last_space_ && named == last_space_->first) {
            // The space set last, set again: content often repeats it.
            space = {.device = 0, .shape = last_space_->second.first};
            if (named != last_space_->second.second) name = last_space_->second.second;
        } else if (named == "/DeviceGray") space = {.device = 1};
        else if (named == "/Pattern") space = {.device = kPattern};
        else if (named == "/DeviceRGB") space = {.device = 3};
        else if (named == "/DeviceCMYK") refuse("DeviceCMYK");
        else if (auto again = named_spaces_.find(name); again != named_spaces_.end()) {
            // One shape a space, however often the content sets it.
            space = {.device = 0, .shape = again->second.first};
            last_space_ = &*again;
            if (named != again->second.second) name = again->second.second;
        } else {
            SpaceShape shape;
            std::optional<std::string> job = resources_.color_space(name, shape);
            if (!job || shape.ranges.empty()) refuse("colour space " + shown_word(name));
            shapes_.push_back(std::move(shape));
            space = {.device = 0, .shape = static_cast<std::uint32_t>(shapes_.size() - 1)};
            last_space_ = &*named_spaces_.emplace(name, std::pair{space.shape, *job}).first;
            name = std::move(*job);
        }
    }

    void op(std::string_view word) {
        const std::optional<Op> found = find_operator(word);
        if (!found) refuse("operator " + shown_word(word));
        const Op op = *found;
        const Ops ops(ops_.data(), count_);
        count_ = 0;

        // Nothing but path operators between a path's start and its painting,
        // and only painting right after a clip.
        if (path_ == Path::Clip && op != Op::paint) refuse("clip not followed by painting");
        if (path_ == Path::Open && !is_path_op(op)) refuse("operator " + std::string(word) + " inside a path");
        if (in_text_ && is_path_op(op)) refuse("path inside text");
        if (in_text_ && outside_text_only(op)) refuse(joined(word, " inside text"));
        if (!in_text_ && in_text_only(op)) refuse(joined(word, " outside text"));

        bool written = true;
        switch (op) {
            case Op::q:
                need(ops, "", word);
                if (saved_.size() >= static_cast<std::size_t>(limits_.max_saved_states))
                    refuse("too many saved states");
                saved_.push_back(state_);
                break;
            case Op::Q:
                need(ops, "", word);
                if (saved_.empty()) refuse("Q below the start");
                state_ = std::move(saved_.back());
                saved_.pop_back();
                break;
            case Op::cm: {
                need(ops, "nnnnnn", word);
                const double det = num(ops, 0) * num(ops, 3) - num(ops, 1) * num(ops, 2);
                // The engine computes in single precision.
                const float det_f = static_cast<float>(num(ops, 0)) * static_cast<float>(num(ops, 3)) -
                                    static_cast<float>(num(ops, 1)) * static_cast<float>(num(ops, 2));
                if (det == 0 || det_f == 0) refuse("singular matrix");
                const double m[6] = {num(ops, 0), num(ops, 1), num(ops, 2), num(ops, 3), num(ops, 4), num(ops, 5)};
                resources_.matrix(m);
                double* c = state_.ctm;
                const double was[4] = {c[0], c[1], c[2], c[3]};
                c[0] = m[0] * was[0] + m[1] * was[2];
                c[1] = m[0] * was[1] + m[1] * was[3];
                c[2] = m[2] * was[0] + m[3] * was[2];
                c[3] = m[2] * was[1] + m[3] * was[3];
                break;
            }
            case Op::w:
                need(ops, "n", word);
                if (num(ops, 0) < 0 || num(ops, 0) > kLineWidthLimit) refuse("line width");
                state_.line_width = num(ops, 0);
                state_.width_inherited = false;
                break;
            case Op::J:
            case Op::j:
                need(ops, "n", word);
                if (!ops[0].number.integer || num(ops, 0) < 0 || num(ops, 0) > 2)
                    refuse(op == Op::J ? "line cap" : "line join");
                if (op == Op::J) state_.cap = static_cast<std::int8_t>(num(ops, 0));
                else state_.join = static_cast<std::int8_t>(num(ops, 0));
                break;
            case Op::M:
                need(ops, "n", word);
                if (num(ops, 0) < 1) refuse("miter limit");
                state_.miter_limit = num(ops, 0);
                break;
            case Op::d: {
                need(ops, "an", word);
                bool all_zero = true;
                const std::span<const Item> dashes = items(ops[0]);
                for (const Item& dash : dashes) {
                    if (dash.string || dash.value < 0) refuse("dash");
                    if (dash.value != 0) all_zero = false;
                }
                // All zero draws nothing to some readers and a solid line to others.
                if ((all_zero && !dashes.empty()) || num(ops, 1) < 0) refuse("dash");
                state_.shortest_dash = std::numeric_limits<double>::infinity();
                state_.dash_inherited = false;
                for (const Item& dash : dashes) state_.shortest_dash = std::min(state_.shortest_dash, dash.value);
                if (!dashes.empty()) resources_.dashed();
                break;
            }
            case Op::ri: need(ops, "N", word); break;
            case Op::i:
                need(ops, "n", word);
                if (num(ops, 0) < 0 || num(ops, 0) > 100) refuse("flatness");
                break;
            case Op::gs: {
                need(ops, "N", word);
                std::optional<std::string> job = resources_.graphics_state(ops[0].text);
                if (!job) refuse("graphics state " + shown_word(ops[0].text));
                if (const auto joins = resources_.graphics_state_joins(ops[0].text)) {
                    if (joins->join) state_.join = static_cast<std::int8_t>(*joins->join);
                    if (joins->miter_limit) state_.miter_limit = *joins->miter_limit;
                } else {
                    state_.join = kUnknown;
                    state_.miter_limit = kMiterUnknown;
                }
                ops[0].text = std::move(*job);
                // It may set the line cap and width (the vocabulary keeps
                // dashes out of graphics states).
                state_.cap = kUnknown;
                state_.line_width = std::numeric_limits<double>::infinity();
                state_.width_inherited = false;
                break;
            }
            case Op::m:
                need(ops, "nn", word);
                begin_subpath({num(ops, 0), num(ops, 1)});
                path_ = Path::Open;
                break;
            case Op::re:
                need(ops, "nnnn", word);
                rectangle(ops);
                path_ = Path::Open;
                break;
            case Op::l:
            case Op::c:
            case Op::v:
            case Op::y:
            case Op::h:
                need(ops, op == Op::l ? "nn" : op == Op::c ? "nnnnnn" : op == Op::h ? "" : "nnnn", word);
                if (path_ == Path::None) refuse(joined(word, " without a path"));
                if (op == Op::h) close_subpath();
                if (op == Op::c || op == Op::v || op == Op::y) path_curved_ = true;
                if (op != Op::h) segment(op, ops);
                for (std::size_t i = 0; i + 1 < ops.size(); i += 2) add_point({num(ops, i), num(ops, i + 1)});
                break;
            case Op::paint: {
                need(ops, "", word);
                if (path_ == Path::None) {
                    // An end of no path draws and clips nothing in every
                    // reader (ReportLab writes one after each page's set-up).
                    if (word == "n") {
                        written = false;
                        break;
                    }
                    refuse(joined(word, " without a path"));
                }
                finish_subpath();
                const bool strokes = word == "S" || word == "s" || word[0] == 'B' || word[0] == 'b';
                if (strokes && state_.stroke.device == kPattern) refuse("a stroke in a pattern");
                if (strokes && path_zero_length_) zero_length_stroked(state_.cap);
                if (strokes && path_curved_)
                    curve_stroked(state_.shortest_dash, state_.dash_inherited, state_.line_width,
                                  state_.width_inherited);
                if (strokes)
                    for (const double angle : corners_)
                        corners_under(angle - kCornerSlack, angle + kCornerSlack, state_.join, state_.miter_limit);
                if (strokes && path_tight_turn_) corners_need_no_miter(state_.join, "a curve turning tightly under miter joins");
                corners_.clear();
                path_tight_turn_ = false;
                // Readers part on what a clip without an inside keeps.
                if (path_ == Path::Clip && !path_area_) refuse("clip by a path of no area");
                path_ = Path::None;
                path_zero_length_ = path_area_ = path_curved_ = false;
                if (word == "B" || word == "B*" || word == "b" || word == "b*") resources_.filled_and_stroked();
                break;
            }
            case Op::W:
                need(ops, "", word);
                if (path_ == Path::None) refuse("clip without a path");
                path_ = Path::Clip;
                break;
            case Op::BT:
                need(ops, "", word);
                in_text_ = true;
                text_matrix_[0] = text_matrix_[3] = 1;
                text_matrix_[1] = text_matrix_[2] = 0;
                break;
            case Op::ET:
                need(ops, "", word);
                in_text_ = false;
                break;
            case Op::Tc:
            case Op::Tw: need(ops, "n", word); break;
            case Op::Tz:
                need(ops, "n", word);
                state_.scaling = num(ops, 0) == 100 ? Param::Default : Param::Other;
                state_.horizontal = num(ops, 0) / 100;
                break;
            case Op::TL:
                need(ops, "n", word);
                state_.leading = num(ops, 0) == 0 ? Param::Default : Param::Other;
                break;
            case Op::Ts:
                need(ops, "n", word);
                state_.rise = num(ops, 0) == 0 ? Param::Default : Param::Other;
                break;
            case Op::Tf: {
                need(ops, "Nn", word);
                if (!(num(ops, 1) > 0)) refuse("font size");
                CodeWidth width = CodeWidth::OneByte;
                std::optional<std::string> job = resources_.font(ops[0].text, width);
                if (!job) refuse("font " + shown_word(ops[0].text));
                state_.font = *job;
                state_.width = width;
                state_.font_size = num(ops, 1);
                state_.stand_in = resources_.stand_in(*job);
                ops[0].text = std::move(*job);
                break;
            }
            case Op::Tr:
                need(ops, "n", word);
                // Clipping modes (4..7) are drawn apart.
                if (!ops[0].number.integer || num(ops, 0) < 0 || num(ops, 0) > 3) refuse("text render mode");
                state_.render = static_cast<std::int8_t>(num(ops, 0));
                break;
            case Op::Td: need(ops, "nn", word); break;
            case Op::TD:
                need(ops, "nn", word);
                // It sets the leading to the move down.
                state_.leading = num(ops, 1) == 0 ? Param::Default : Param::Other;
                break;
            case Op::Tm:
                need(ops, "nnnnnn", word);
                for (int i = 0; i < 4; ++i) text_matrix_[i] = num(ops, static_cast<std::size_t>(i));
                break;
            case Op::Tstar:
                need(ops, "", word);
                next_line();
                break;
            case Op::Tj:
            case Op::quote:
                need(ops, "s", word);
                if (op == Op::quote) next_line();
                show(ops[0].text);
                break;
            case Op::dquote:
                need(ops, "nns", word);
                next_line();
                show(ops[2].text);
                break;
            case Op::TJ:
                need(ops, "a", word);
                for (const Item& shown : items(ops[0]))
                    if (shown.string) show(item_bytes(shown));
                break;
            case Op::k:
            case Op::K:
                // Renderers without colour management turn CMYK into screen
                // colours their own way.
                refuse("DeviceCMYK");
                break;
            case Op::g:
            case Op::G:
            case Op::rg:
            case Op::RG: {
                const int n = (op == Op::g || op == Op::G) ? 1 : 3;
                Space& space = (op == Op::g || op == Op::rg) ? state_.fill : state_.stroke;
                space = {.device = static_cast<std::uint8_t>(n)};
                colour(space, ops, word);
                break;
            }
            case Op::cs:
            case Op::CS:
                need(ops, "N", word);
                set_space(op == Op::cs ? state_.fill : state_.stroke, ops);
                break;
            case Op::sc:
            case Op::SC: colour(op == Op::sc ? state_.fill : state_.stroke, ops, word); break;
            case Op::Do: {
                need(ops, "N", word);
                std::optional<std::string> job = resources_.xobject(ops[0].text);
                if (!job) refuse("xobject " + shown_word(ops[0].text));
                // A mask or a form painted in the pattern.
                if (state_.fill.device == kPattern || state_.stroke.device == kPattern)
                    refuse("an XObject in a pattern");
                // The form's content in this state, for what it took from it.
                const Inherited in = resources_.inherited(*job);
                if (in.cap) zero_length_stroked(state_.cap);
                if (in.render) glyphs_shown();
                if (in.text_width_under_render > 0) {
                    const bool callers = in.text_width_under_render == std::numeric_limits<double>::infinity();
                    text_shown_in(callers ? state_.line_width : in.text_width_under_render,
                                  callers && state_.width_inherited);
                }
                if (in.text_stroked_in_callers_width) text_stroked_under(state_.line_width, state_.width_inherited);
                if (in.scaling_or_rise) text_state_taken({state_.scaling, state_.rise}, inherits_.scaling_or_rise);
                if (in.leading) text_state_taken({state_.leading}, inherits_.leading);
                if (in.dashes_over_width > 0)
                    curve_stroked(state_.shortest_dash, state_.dash_inherited, in.dashes_over_width, false);
                if (in.width_under_dashes != std::numeric_limits<double>::infinity())
                    curve_stroked(in.width_under_dashes, false, state_.line_width, state_.width_inherited);
                if (in.dashes_and_width)
                    curve_stroked(state_.shortest_dash, state_.dash_inherited, state_.line_width,
                                  state_.width_inherited);
                if (in.corner_low <= in.corner_high)
                    corners_under(in.corner_low, in.corner_high, in.corner_own_miter ? std::int8_t{0} : state_.join,
                                  state_.miter_limit);
                if (in.corner_needs_no_miter) corners_need_no_miter(state_.join);
                const double* c = state_.ctm;
                images_drawn(std::max({in.image_spread * largest_stretch_squared(state_.ctm),
                                       in.columns_spread * (c[0] * c[0] + c[1] * c[1]),
                                       in.rows_spread * (c[2] * c[2] + c[3] * c[3])}));
                stand_in_shown(in.stand_in_size * std::sqrt(largest_stretch_squared(state_.ctm)));
                ops[0].text = std::move(*job);
                break;
            }
            case Op::sh: {
                need(ops, "N", word);
                std::optional<std::string> job = resources_.shading(ops[0].text);
                if (!job) refuse("shading " + shown_word(ops[0].text));
                ops[0].text = std::move(*job);
                break;
            }
            case Op::BMC:
            case Op::MP:
            case Op::BDC:
            case Op::DP: {
                const bool props = op == Op::BDC || op == Op::DP;
                if (props && fits(ops, "NN")) refuse("property list name");
                need(ops, props ? "Nd" : "N", word);
                if (ops[0].text == "/OC") refuse("optional content");
                if (op == Op::BMC || op == Op::BDC) ++marked_;
                written = false;
                break;
            }
            case Op::EMC:
                need(ops, "", word);
                if (marked_ == 0) refuse("EMC below zero");
                --marked_;
                written = false;
                break;
        }
        if (written) write(ops, word);
        items_.clear();
        item_bytes_.clear();
    }


    // --- inline images ---

    struct Image {
        std::optional<int> width, height, bpc;
        std::optional<std::string> space;
        std::optional<bool> mask;
        std::optional<std::pair<int, int>> decode;
        std::vector<Filter> filters;
        // Each filter's parameters, when given: none (null) or a predictor.
        std::optional<std::vector<std::optional<Predictor>>> parms;
    };

    // An inline image's /DP entry: a dictionary of a predictor, or null.
    std::optional<Predictor> predictor(T& tokenizer, std::shared_ptr<InputSource>& source, const T::Token& first) {
        if (first.getType() == T::tt_null) return std::nullopt;
        if (first.getType() != T::tt_dict_open) refuse("inline image /DP");
        Predictor p;
        std::vector<std::string> seen;
        for (;;) {
            tick();
            const T::Token key = tokenizer.readToken(source, "inline image", true);
            if (key.getType() == T::tt_dict_close) return p;
            if (key.getType() != T::tt_name) refuse("inline image /DP");
            const std::string k = key.getValue();
            if (std::ranges::find(seen, k) != seen.end()) refuse("inline image /DP key twice");
            seen.push_back(k);
            const T::Token value = tokenizer.readToken(source, "inline image", true);
            if (value.getType() != T::tt_integer) refuse("inline image /DP " + shown_word(k));
            const double v = read_integer(value.getRawValue(), scratch_).value;
            if (v < 1 || v > 65535) refuse("inline image /DP " + shown_word(k));
            const int n = static_cast<int>(v);
            if (k == "/Predictor") p.predictor = n;
            else if (k == "/Colors") p.colors = n;
            else if (k == "/BitsPerComponent") p.bits = n;
            else if (k == "/Columns") p.columns = n;
            else refuse("inline image /DP " + shown_word(k));
        }
    }

    // The filtered data from the start of `data` decoded into `decoded_`;
    // returns the length of the data as filtered.
    std::size_t unfilter(std::string_view data, const Image& image, int components) {
        const std::size_t n = image.filters.size();
        if (n > 2 || (n == 2 && (image.filters[0] > Filter::A85 || image.filters[1] < Filter::Flate)))
            refuse("inline image filters");
        if (image.parms && image.parms->size() != n) refuse("inline image /DP");
        std::string_view in = data;
        std::size_t filtered = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const Filter f = image.filters[i];
            const std::optional<Predictor> parms = image.parms ? (*image.parms)[i] : std::nullopt;
            if (parms && f != Filter::Flate) refuse("inline image /DP");
            if (parms && parms->predictor != 1) {
                // PNG predictors of the image's own rows only.
                if (parms->predictor < 10 || parms->predictor > 15 || parms->colors != components ||
                    parms->bits != *image.bpc || parms->columns != *image.width)
                    refuse("inline image predictor");
            }
            // Room for the predictor's tag a row.
            const std::size_t cap = limits_.max_inline_image + static_cast<std::size_t>(*image.height);
            std::string& out = i == 0 ? filtered_ : decoded_;
            out.clear();
            std::size_t read = 0;
            switch (f) {
                case Filter::Hex: read = decode_hex(in, out, cap); break;
                case Filter::A85: read = decode_a85(in, out, cap); break;
                case Filter::Flate: read = decode_flate(in, out, cap); break;
                case Filter::RunLength: read = decode_run_length(in, out, cap); break;
            }
            if (parms) unpredict(out, *parms);
            // The first filter's end is the data's; a second must use all
            // that the first gave.
            if (i == 0) filtered = read;
            else if (read != in.size()) refuse("inline image data past its filter's end");
            in = out;
        }
        if (n == 1) decoded_.swap(filtered_);
        return filtered;
    }

    // From BI to EI, all in this part: the keys, exactly the data they ask
    // for, then EI.
    void inline_image(std::string_view data, InputSource& input) {
        if (count_ != 0) refuse("operands of BI");
        const std::size_t keys_from = static_cast<std::size_t>(input.tell());
        resources_.inline_image();
        if (path_ != Path::None) refuse("operator BI inside a path");
        if (state_.fill.device == kPattern) refuse("an inline image in a pattern");
        if (in_text_) refuse("BI inside text");
        T tokenizer;
        tokenizer.allowEOF();
        std::shared_ptr<InputSource> source(&input, [](InputSource*) {});
        Image image;
        std::vector<std::string> seen;
        for (;;) {
            tick();
            T::Token key = tokenizer.readToken(source, "inline image", true);
            if (key.getType() == T::tt_eof) refuse("inline image not in one part");
            if (key.isWord("ID")) break;
            if (key.getType() != T::tt_name) refuse("inline image key");
            check_name(key.getRawValue());
            static const std::unordered_map<std::string, std::string> kLong = {
                {"/Width", "/W"}, {"/Height", "/H"}, {"/BitsPerComponent", "/BPC"}, {"/ColorSpace", "/CS"},
                {"/ImageMask", "/IM"}, {"/Decode", "/D"}, {"/Interpolate", "/I"}, {"/Filter", "/F"},
                {"/DecodeParms", "/DP"}};
            std::string k = key.getValue();
            if (auto it = kLong.find(k); it != kLong.end()) k = it->second;
            for (const std::string& s : seen)
                if (s == k) refuse("inline image key twice");
            seen.push_back(k);
            T::Token value = tokenizer.readToken(source, "inline image", true);
            const auto integer = [&](int lo, int hi) {
                if (value.getType() != T::tt_integer) refuse("inline image " + k);
                const Number n = read_integer(value.getRawValue(), scratch_);
                if (n.value < lo || n.value > hi) refuse("inline image " + k);
                return static_cast<int>(n.value);
            };
            if (k == "/W") image.width = integer(1, 65535);
            else if (k == "/H") image.height = integer(1, 65535);
            else if (k == "/BPC") {
                image.bpc = integer(1, 8);
                if (*image.bpc != 1 && *image.bpc != 2 && *image.bpc != 4 && *image.bpc != 8)
                    refuse("inline image /BPC");
            } else if (k == "/CS") {
                static const std::unordered_map<std::string, std::string> kSpaces = {
                    {"/G", "/DeviceGray"}, {"/RGB", "/DeviceRGB"}, {"/DeviceGray", "/DeviceGray"},
                    {"/DeviceRGB", "/DeviceRGB"}};
                const auto it = kSpaces.find(value.getRawValue());
                if (value.getType() != T::tt_name || it == kSpaces.end()) refuse("inline image colour space");
                image.space = it->second;
            } else if (k == "/IM" || k == "/I") {
                if (value.getType() != T::tt_bool) refuse("inline image " + k);
                if (k == "/IM") image.mask = value.getValue() == "true";
            } else if (k == "/D") {
                if (value.getType() != T::tt_array_open) refuse("inline image /D");
                int pair[2];
                for (int& p : pair) {
                    T::Token n = tokenizer.readToken(source, "inline image", true);
                    if (n.getType() != T::tt_integer && n.getType() != T::tt_real) refuse("inline image /D");
                    const Number v = n.getType() == T::tt_integer ? read_integer(n.getRawValue(), scratch_)
                                                                   : read_real(n.getRawValue(), scratch_);
                    if (v.value != 0 && v.value != 1) refuse("inline image /D");
                    p = static_cast<int>(v.value);
                }
                if (pair[0] == pair[1] || tokenizer.readToken(source, "inline image", true).getType() !=
                                              T::tt_array_close)
                    refuse("inline image /D");
                image.decode = std::pair{pair[0], pair[1]};
            } else if (k == "/F") {
                const auto filter = [&](const T::Token& name) {
                    const std::optional<Filter> f = find_filter(name.getRawValue());
                    if (name.getType() != T::tt_name || !f) refuse("inline image filter " + shown_word(name.getRawValue()));
                    image.filters.push_back(*f);
                };
                if (value.getType() != T::tt_array_open) {
                    filter(value);
                } else {
                    for (T::Token t = tokenizer.readToken(source, "inline image", true);
                         t.getType() != T::tt_array_close; t = tokenizer.readToken(source, "inline image", true)) {
                        if (image.filters.size() >= 2) refuse("inline image filters");
                        filter(t);
                    }
                    if (image.filters.empty()) refuse("inline image filters");
                }
            } else if (k == "/DP") {
                image.parms.emplace();
                if (value.getType() != T::tt_array_open) {
                    image.parms->push_back(predictor(tokenizer, source, value));
                } else {
                    for (T::Token t = tokenizer.readToken(source, "inline image", true);
                         t.getType() != T::tt_array_close; t = tokenizer.readToken(source, "inline image", true)) {
                        if (image.parms->size() >= 2) refuse("inline image /DP");
                        image.parms->push_back(predictor(tokenizer, source, t));
                    }
                }
            } else {
                refuse("inline image key " + shown_word(k));
            }
        }

        const bool mask = image.mask.value_or(false);
        if (mask) resources_.inline_image_mask();
        int components = 1;
        if (mask) {
            if (image.space || image.bpc.value_or(1) != 1) refuse("inline image mask");
            image.bpc = 1;
        } else {
            if (!image.space) refuse("inline image without a colour space");
            if (!image.bpc) refuse("inline image without /BPC");
            components = *image.space == "/DeviceGray" ? 1 : *image.space == "/DeviceRGB" ? 3 : 4;
        }
        if (!image.width || !image.height) refuse("inline image without a size");
        {
            const double* c = state_.ctm;
            images_drawn(std::max(axis_spread(*image.width) * (c[0] * c[0] + c[1] * c[1]),
                                  axis_spread(*image.height) * (c[2] * c[2] + c[3] * c[3])));
        }
        if (image.decode && components != 1) refuse("inline image /D");
        if (image.parms && image.filters.empty()) refuse("inline image /DP without a filter");
        check_bytes(data.substr(keys_from, static_cast<std::size_t>(input.tell()) - keys_from));

        // One white-space byte belongs to ID. CR LF is one end of line to
        // some readers and two bytes to others.
        std::size_t at = static_cast<std::size_t>(input.tell());
        if (at >= data.size() || !is_space(data[at])) refuse("inline image: no white space after ID");
        if (data[at] == '\r' && at + 1 < data.size() && data[at + 1] == '\n') refuse("CR LF after ID");
        ++at;
        const std::uint64_t row = (std::uint64_t(*image.width) * std::uint64_t(*image.bpc) * components + 7) / 8;
        const std::uint64_t length = row * std::uint64_t(*image.height);
        if (length > limits_.max_inline_image) refuse("inline image too large");
        std::string_view pixels;
        std::size_t end = 0;
        if (image.filters.empty()) {
            if (length > data.size() - at) refuse("inline image data short");
            pixels = data.substr(at, length);
            end = at + length;
        } else {
            end = at + unfilter(data.substr(at), image, components);
            no_end_inside(data.substr(at, end - at));
            pixels = decoded_;
            // Short or long data is padded, cut or dropped apart.
            if (pixels.size() != length) refuse("inline image data not its size");
        }
        no_end_inside(pixels);
        const std::size_t after = end;
        while (end < data.size() && is_space(data[end])) ++end;
        if (end == after || data.substr(end, 2) != "EI" ||
            (end + 2 < data.size() && is_regular(data[end + 2])))
            refuse("inline image data not its length");
        input.seek(static_cast<qpdf_offset_t>(end + 2), SEEK_SET);

        out_ += "BI /W " + std::to_string(*image.width) + " /H " + std::to_string(*image.height) + " /BPC " +
                std::to_string(*image.bpc);
        out_ += mask ? " /IM true" : " /CS " + *image.space;
        if (image.decode) out_ += image.decode->first == 0 ? " /D [0 1]" : " /D [1 0]";
        out_ += " ID ";
        out_ += pixels;
        out_ += "\nEI\n";
        if (out_.size() > limits_.max_output) refuse("output too large");
    }

    // Readers that look for the end instead of counting stop at an EI
    // inside the data.
    static void no_end_inside(std::string_view bytes) {
        for (std::size_t i = bytes.find("EI"); i != std::string_view::npos; i = bytes.find("EI", i + 1)) {
            const bool before = i == 0 || is_space(bytes[i - 1]);
            const bool after_ei = i + 2 >= bytes.size() || !is_regular(bytes[i + 2]);
            if (before && after_ei) refuse("EI inside inline image data");
        }
    }

    ContentResources& resources_;
    const std::atomic<bool>& stop_;
    const RewriteLimits& limits_;
    std::string out_;
    // The operands read since the last operator, their storage reused.
    std::array<Operand, 6> ops_;
    std::size_t count_ = 0;
    // The items of the array operands, and the bytes of their strings.
    std::vector<Item> items_;
    std::string item_bytes_;
    // The colour spaces the caller shaped, in the order met.
    std::vector<SpaceShape> shapes_;
    std::unordered_map<std::string, std::pair<std::uint32_t, std::string>> named_spaces_;
    // The entry of the named space set last (the map's entries stay put).
    const std::pair<const std::string, std::pair<std::uint32_t, std::string>>* last_space_ = nullptr;
    // Reused for each number's plain form and each literal string's bytes.
    std::string scratch_;
    std::string hex_;
    // A filtered inline image's data after its first filter, and decoded.
    std::string filtered_, decoded_;
    // The library's reader, for what is left to it; made when first needed.
    std::unique_ptr<Buffer> buffer_;
    std::shared_ptr<BufferInputSource> input_;
    T lexer_;
    T::Token library_token_;
    // Open arrays and dictionaries: 'a' an array, 'k' a dictionary before
    // a key, 'v' one before a value.
    std::string nest_;
    State state_;
    std::vector<State> saved_;
    Path path_ = Path::None;
    // The path being built: its open subpath (the first point, the first
    // other point, whether its points span an area), the current point, and
    // what its finished subpaths hold.
    struct Subpath {
        bool open = false;
        Point start, second;
        bool has_second = false;
        bool area = false;
        // The directions its first segment leaves in and its last arrives
        // in, and whether each is a curve.
        std::optional<Point> leaves, arrives;
        bool left_curved = false, arrived_curved = false;
    } sub_;
    // The angles of the path's corners next to curves, and whether a curve
    // of it turns tightly.
    std::vector<double> corners_;
    bool path_tight_turn_ = false;
    Point current_;
    bool path_zero_length_ = false;
    bool path_curved_ = false;
    bool path_area_ = false;
    bool in_text_ = false;
    // The text matrix's linear part (a b c d), set at BT and Tm; not saved by q.
    double text_matrix_[4] = {1, 0, 0, 1};
    std::uint64_t marked_ = 0;
    std::uint64_t ticks_ = 0;
    Inherited inherits_;
};

}  // namespace

double axis_spread(double samples) { return samples > 1 ? (samples - 1) / (samples * samples) : 0; }

double largest_stretch_squared(const double (&m)[4]) {
    const double p = m[0] * m[0] + m[1] * m[1] + m[2] * m[2] + m[3] * m[3];
    const double q = m[0] * m[3] - m[1] * m[2];
    return (p + std::sqrt(std::max(0.0, p * p - 4 * q * q))) / 2;
}

Rewritten rewrite_content(const std::vector<std::string_view>& parts, ContentResources& resources,
                          const std::atomic<bool>& stop, const RewriteLimits& limits) {
    if (stop.load()) return {.refusal = "stopped"};
    try {
        Rewriter rewriter(resources, stop, limits);
        std::size_t total = 0;
        for (std::string_view part : parts) total += part.size();
        // The plain form is about as long as the input.
        rewriter.reserve(total + total / 4);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            std::optional<char> next;
            for (std::size_t k = i + 1; k < parts.size() && !next; ++k)
                if (!parts[k].empty()) next = parts[k].front();
            // The last part with bytes ends the content: nothing runs into it.
            rewriter.part(parts[i], next);
        }
        std::string text = rewriter.finish();
        return {.text = std::move(text), .ok = true, .inherits = rewriter.inherits()};
    } catch (const Refusal& r) {
        return {.refusal = r.why};
    } catch (...) {
        // The library reports what it cannot read by throwing.
        return {.refusal = "unreadable content"};
    }
}

}  // namespace print
