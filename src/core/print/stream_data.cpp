#include "core/print/stream_data.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/Pl_Flate.hh>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <optional>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <system_error>

namespace print {

namespace {

constexpr std::size_t kPieceIn = 1 << 16;
// More than producers write, and few enough that each stage kept whole
// stays cheap.
constexpr std::size_t kMaxContentFilters = 4;

// A filter a stream may have here, and its PNG predictor.
struct Filter {
    enum class Kind : std::uint8_t { None, Flate, Lzw, AsciiHex, Ascii85, RunLength } kind = Kind::None;
    bool flate = false;
    int predictor = 1;  // 1 none, 10 and above PNG
    int colors = 1;
    int bits = 8;
    long long columns = 1;
    bool early_change = true;  // LZW's default
};

// One filter's name and parameters. Only the names spelled out: the short
// forms belong to inline images, and readers take them in a stream's
// dictionary or not.
std::optional<Filter> one_filter(Handle filter, Handle parms) {
    Filter f;
    using K = Filter::Kind;
    if (filter.isNameAndEquals("/FlateDecode")) f.kind = K::Flate;
    else if (filter.isNameAndEquals("/LZWDecode")) f.kind = K::Lzw;
    else if (filter.isNameAndEquals("/ASCIIHexDecode")) f.kind = K::AsciiHex;
    else if (filter.isNameAndEquals("/ASCII85Decode")) f.kind = K::Ascii85;
    else if (filter.isNameAndEquals("/RunLengthDecode")) f.kind = K::RunLength;
    else return std::nullopt;
    f.flate = f.kind == K::Flate;
    if (parms.isNull()) return f;
    if (!parms.isDictionary() || (f.kind != K::Flate && f.kind != K::Lzw)) return std::nullopt;
    for (auto& [key, value] : parms.getDictAsMap()) {
        if (!value.isInteger()) return std::nullopt;
        const long long v = value.getIntValue();
        if (key == "/Predictor") {
            if (v != 1 && (v < 10 || v > 15)) return std::nullopt;
            f.predictor = static_cast<int>(v);
        } else if (key == "/Colors") {
            if (v < 1 || v > 4) return std::nullopt;
            f.colors = static_cast<int>(v);
        } else if (key == "/BitsPerComponent") {
            if (v != 1 && v != 2 && v != 4 && v != 8) return std::nullopt;
            f.bits = static_cast<int>(v);
        } else if (key == "/Columns") {
            if (v < 1 || v > 1'000'000) return std::nullopt;
            f.columns = v;
        } else if (key == "/EarlyChange" && f.kind == K::Lzw) {
            if (v != 0 && v != 1) return std::nullopt;
            f.early_change = v == 1;
        } else {
            return std::nullopt;
        }
    }
    return f;
}

// The stream's filters in the order they decode; at most `most` of them.
std::optional<std::vector<Filter>> filters_of(Handle dict, std::size_t most) {
    for (const char* external : {"/F", "/FFilter", "/FDecodeParms"})
        if (dict.hasKey(external)) return std::nullopt;
    Handle filter = dict.getKey("/Filter");
    Handle parms = dict.getKey("/DecodeParms");
    std::vector<Filter> out;
    if (filter.isNull()) {
        if (!parms.isNull()) return std::nullopt;
        return out;
    }
    if (filter.isName()) {
        if (parms.isArray() && parms.getArrayNItems() == 1) parms = parms.getArrayItem(0);
        auto f = one_filter(filter, parms);
        if (!f) return std::nullopt;
        out.push_back(*f);
        return out;
    }
    if (!filter.isArray()) return std::nullopt;
    const int n = filter.getArrayNItems();
    if (n < 1 || static_cast<std::size_t>(n) > most) return std::nullopt;
    if (!parms.isNull() && !(parms.isArray() && parms.getArrayNItems() == n)) {
        // One dictionary for one filter, as for a name.
        if (!(n == 1 && parms.isDictionary())) return std::nullopt;
    }
    for (int i = 0; i < n; ++i) {
        Handle p = parms.isArray() ? parms.getArrayItem(i) : parms;
        auto f = one_filter(filter.getArrayItem(i), p);
        if (!f) return std::nullopt;
        out.push_back(*f);
    }
    return out;
}

// Undoes PNG row filters: each row is a filter byte and its bytes.
class PngRows final : public Pipeline {
public:
    PngRows(Pipeline* next, const Filter& f)
        : Pipeline("png rows", next),
          pixel_(std::max<std::size_t>(1, static_cast<std::size_t>((f.colors * f.bits + 7) / 8))),
          row_(static_cast<std::size_t>((f.columns * f.colors * f.bits + 7) / 8)),
          prev_(row_, 0),
          cur_() {
        cur_.reserve(row_ + 1);
    }
    void write(unsigned char const* data, size_t len) override {
        for (std::size_t i = 0; i < len && !bad_; ++i) {
            cur_.push_back(data[i]);
            if (cur_.size() == row_ + 1) row();
        }
    }
    void finish() override {
        // A last row cut short is data the dictionary does not describe.
        if (!cur_.empty()) bad_ = true;
        getNext()->finish();
    }
    bool bad() const { return bad_; }

private:
    void row() {
        const unsigned type = cur_[0];
        unsigned char* r = cur_.data() + 1;
        for (std::size_t i = 0; i < row_; ++i) {
            const int a = i >= pixel_ ? r[i - pixel_] : 0;
            const int b = prev_[i];
            const int c = i >= pixel_ ? prev_[i - pixel_] : 0;
            int add = 0;
            switch (type) {
                case 0: break;
                case 1: add = a; break;
                case 2: add = b; break;
                case 3: add = (a + b) / 2; break;
                case 4: {
                    const int p = a + b - c;
                    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                    add = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                    break;
                }
                default: bad_ = true; return;
            }
            r[i] = static_cast<unsigned char>(r[i] + add);
        }
        getNext()->write(r, row_);
        std::copy(r, r + row_, prev_.begin());
        cur_.clear();
    }
    std::size_t pixel_;
    std::size_t row_;
    std::vector<unsigned char> prev_;
    std::vector<unsigned char> cur_;
    bool bad_ = false;
};

// The keyword `stream` right after its dictionary's `>>` or after white
// space as the engine's lexer knows it (NUL, tab, line ends, form feed,
// space), and an end of line after it, read from the file itself. Any other
// byte there (a vertical tab) runs into the keyword for the engine, which
// then reads no stream at all, where the structure library reads it without
// a word.
bool stream_keyword_apart(Handle stream) {
    QPDF* owner = stream.getOwningQPDF();
    const qpdf_offset_t data = stream.getParsedOffset();
    if (!owner || data < 9) return false;
    std::ifstream in(owner->getFilename(), std::ios::binary);
    char before[9] = {};
    if (!in.seekg(data - 9) || !in.read(before, sizeof before)) return false;
    const std::string_view b(before, sizeof before);
    const bool crlf = b.substr(7) == "\r\n";
    if (!crlf && b[8] != '\n') return false;
    const std::size_t keyword = crlf ? 1 : 2;
    if (b.substr(keyword, 6) != "stream") return false;
    const char gap = b[keyword - 1];
    return gap == '>' || gap == ' ' || gap == '\n' || gap == '\r' || gap == '\t' || gap == '\f' ||
           gap == '\0';
}

// Bytes handed on to a pipeline in pieces, with a stop between them.
class Pieces {
public:
    Pieces(Pipeline& next, const std::atomic<bool>& stop) : next_(next), stop_(stop) { buffer_.reserve(kPieceIn); }
    bool put(unsigned char c) {
        buffer_.push_back(c);
        return buffer_.size() < kPieceIn || flush();
    }
    bool flush() {
        if (stop_.load()) return false;
        if (!buffer_.empty()) next_.write(buffer_.data(), buffer_.size());
        buffer_.clear();
        return true;
    }

private:
    Pipeline& next_;
    const std::atomic<bool>& stop_;
    std::vector<unsigned char> buffer_;
};

bool is_white(unsigned char c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// The text and run-length filters, strictly: their end marker present and
// nothing after it but white space, no byte outside their alphabet, no
// group cut short. Readers make each their own guess at anything else.
bool ascii_hex(std::string_view in, Pieces& out) {
    int high = -1;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const auto c = static_cast<unsigned char>(in[i]);
        if (is_white(c)) continue;
        if (c == '>') {
            if (high >= 0) return false;
            for (++i; i < in.size(); ++i)
                if (!is_white(static_cast<unsigned char>(in[i]))) return false;
            return out.flush();
        }
        int v = -1;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        if (v < 0) return false;
        if (high < 0) {
            high = v;
        } else {
            if (!out.put(static_cast<unsigned char>(high << 4 | v))) return false;
            high = -1;
        }
    }
    return false;
}

bool ascii85(std::string_view in, Pieces& out) {
    std::uint64_t group = 0;
    int count = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const auto c = static_cast<unsigned char>(in[i]);
        if (is_white(c)) continue;
        if (c == '~') {
            if (i + 1 >= in.size() || in[i + 1] != '>' || count == 1) return false;
            for (i += 2; i < in.size(); ++i)
                if (!is_white(static_cast<unsigned char>(in[i]))) return false;
            if (count > 0) {
                // The last group, padded with the highest digit.
                for (int k = count; k < 5; ++k) group = group * 85 + 84;
                if (group > 0xFFFFFFFFull) return false;
                for (int k = 0; k < count - 1; ++k)
                    if (!out.put(static_cast<unsigned char>(group >> (24 - 8 * k)))) return false;
            }
            return out.flush();
        }
        if (c == 'z' && count == 0) {
            for (int k = 0; k < 4; ++k)
                if (!out.put(0)) return false;
            continue;
        }
        if (c < '!' || c > 'u') return false;
        group = group * 85 + (c - '!');
        if (++count == 5) {
            if (group > 0xFFFFFFFFull) return false;
            for (int k = 0; k < 4; ++k)
                if (!out.put(static_cast<unsigned char>(group >> (24 - 8 * k)))) return false;
            group = 0;
            count = 0;
        }
    }
    return false;
}

bool run_length(std::string_view in, Pieces& out) {
    for (std::size_t i = 0; i < in.size();) {
        const auto length = static_cast<unsigned char>(in[i++]);
        if (length == 128) return i == in.size() && out.flush();
        if (length < 128) {
            if (in.size() - i < std::size_t{length} + 1) return false;
            for (std::size_t k = 0; k <= length; ++k)
                if (!out.put(static_cast<unsigned char>(in[i + k]))) return false;
            i += std::size_t{length} + 1;
        } else {
            if (i >= in.size()) return false;
            for (int k = 0; k < 257 - length; ++k)
                if (!out.put(static_cast<unsigned char>(in[i]))) return false;
            ++i;
        }
    }
    return false;
}

// LZW with its end code last and the table never past 4096 entries
// without a clear, which readers handle each their own way.
bool lzw(std::string_view in, bool early_change, Pieces& out, const std::function<bool()>& full) {
    std::vector<std::string> table;
    const auto reset = [&] {
        table.assign(258, std::string());
        for (int c = 0; c < 256; ++c) table[static_cast<std::size_t>(c)].assign(1, static_cast<char>(c));
    };
    reset();
    std::size_t bit = 0;
    const std::size_t bits_in = in.size() * 8;
    int width = 9;
    std::optional<std::size_t> previous;
    for (;;) {
        if (bit + static_cast<std::size_t>(width) > bits_in) return false;
        unsigned code = 0;
        for (int k = 0; k < width; ++k, ++bit)
            code = code << 1 | ((static_cast<unsigned char>(in[bit / 8]) >> (7 - bit % 8)) & 1u);
        if (code == 257) {
            // Only the last byte's padding after the end.
            return (bits_in - bit) < 8 && out.flush();
        }
        if (code == 256) {
            reset();
            width = 9;
            previous.reset();
            continue;
        }
        std::string entry;
        if (code < table.size() && (code < 256 || code > 257)) {
            entry = table[code];
        } else if (code == table.size() && previous) {
            entry = table[*previous] + table[*previous][0];
        } else {
            return false;
        }
        if (previous) {
            if (table.size() >= 4096) return false;
            table.push_back(table[*previous] + entry[0]);
        }
        for (const char c : entry)
            if (!out.put(static_cast<unsigned char>(c))) return false;
        if (full()) return false;
        previous = code;
        const std::size_t next = table.size() + (early_change ? 1 : 0);
        width = next >= 2048 ? 12 : next >= 1024 ? 11 : next >= 512 ? 10 : 9;
    }
}

// `in` decoded by one filter into `out`; false at the first error or
// warning, when `out` has had enough, or on `stop`.
template <class Out>
bool decode_stage(std::string_view in, const Filter& f, Out& out, const std::atomic<bool>& stop) {
    using K = Filter::Kind;
    const auto* data = reinterpret_cast<const unsigned char*>(in.data());
    const std::size_t size = in.size();
    if (f.kind == K::None) {
        for (std::size_t at = 0; at < size; at += kPieceIn) {
            if (stop.load() || out.over()) return false;
            out.write(data + at, std::min(kPieceIn, size - at));
        }
        out.finish();
        return !out.over();
    }
    std::optional<PngRows> rows;
    Pipeline* next = &out;
    if (f.predictor >= 10) next = &rows.emplace(&out, f);
    const auto bad = [&] { return out.over() || (rows && rows->bad()); };
    if (f.kind == K::Flate) {
        bool warned = false;
        Pl_Flate inflate("data", next, Pl_Flate::a_inflate);
        inflate.setWarnCallback([&](char const*, int) { warned = true; });
        // Fed in pieces, so that data that inflates far stops soon.
        for (std::size_t at = 0; at < size; at += kPieceIn) {
            if (stop.load() || warned || bad()) return false;
            inflate.write(data + at, std::min(kPieceIn, size - at));
        }
        inflate.finish();
        return !warned && !bad();
    }
    Pieces pieces(*next, stop);
    bool ok = false;
    switch (f.kind) {
        case K::AsciiHex: ok = ascii_hex(in, pieces); break;
        case K::Ascii85: ok = ascii85(in, pieces); break;
        case K::RunLength: ok = run_length(in, pieces); break;
        case K::Lzw: ok = lzw(in, f.early_change, pieces, bad); break;
        default: break;
    }
    if (!ok || bad()) return false;
    next->finish();
    return !bad();
}

// Decodes the stream's data into `out` in pieces, by its filters (at most
// `most`, of the kinds `allowed` lets through); false at the first error,
// warning, when `out` says it has had enough, or on `stop`. Stages before
// the last are kept whole, at most `cap` bytes each.
template <class Out, class Allowed>
bool decode_into(Handle stream, Out& out, const std::atomic<bool>& stop, std::size_t most, Allowed&& allowed,
                 std::size_t cap);

template <class Out>
bool decode_into(Handle stream, Out& out, const std::atomic<bool>& stop) {
    return decode_into(
        stream, out, stop, 1, [](const Filter& f) { return f.kind == Filter::Kind::Flate; }, 0);
}

// Keeps what it is given up to a cap; past it, only says so.
class Kept final : public Pipeline {
public:
    explicit Kept(std::size_t cap) : Pipeline("kept", nullptr), cap_(cap) {}
    void write(unsigned char const* data, size_t len) override {
        if (over_) return;
        if (len > cap_ - std::min(cap_, text.size())) {
            over_ = true;
            return;
        }
        text.append(reinterpret_cast<const char*>(data), len);
    }
    void finish() override {}
    bool over() const { return over_; }
    std::string text;

private:
    std::size_t cap_;
    bool over_ = false;
};

template <class Out, class Allowed>
bool decode_into(Handle stream, Out& out, const std::atomic<bool>& stop, std::size_t most, Allowed&& allowed,
                 std::size_t cap) {
    if (!stream_keyword_apart(stream)) return false;
    const auto filters = filters_of(stream.getDict(), most);
    if (!filters) return false;
    for (const Filter& f : *filters)
        if (!allowed(f)) return false;
    const std::shared_ptr<Buffer> raw = stream.getRawStreamData();
    std::string kept;  // a stage's output, when another follows
    std::string_view in(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
    for (std::size_t i = 0; i + 1 < filters->size(); ++i) {
        Kept stage(cap);
        if (!decode_stage(in, (*filters)[i], stage, stop) || stage.over()) return false;
        kept = std::move(stage.text);
        in = kept;
    }
    return decode_stage(in, filters->empty() ? Filter{} : filters->back(), out, stop);
}

// Counts an image's bytes against the size its dictionary gives, reading
// each index of an indexed image.
class Samples final : public Pipeline {
public:
    explicit Samples(const ImageShape& shape)
        : Pipeline("samples", nullptr),
          shape_(shape),
          row_((std::uint64_t{shape.width} * shape.components * shape.bits + 7) / 8),
          expected_(row_ * shape.height) {}
    void write(unsigned char const* data, size_t len) override {
        if (over_) return;
        if (len > expected_ - std::min(expected_, seen_)) {
            over_ = true;
            return;
        }
        if (shape_.highest_index) {
            for (std::size_t i = 0; i < len && !over_; ++i) index_byte(data[i]);
        }
        seen_ += len;
    }
    void finish() override {}
    bool over() const { return over_; }
    bool complete() const { return !over_ && seen_ == expected_; }

private:
    void index_byte(unsigned char byte) {
        const std::uint64_t in_row = seen_index_ % row_;
        ++seen_index_;
        const int bits = shape_.bits;
        const std::uint64_t first_bit = in_row * 8;
        const std::uint64_t row_bits = std::uint64_t{shape_.width} * bits;
        for (int b = 0; b < 8; b += bits) {
            // Padding at the end of a row is not a sample.
            if (first_bit + b >= row_bits) break;
            const int value = (byte >> (8 - bits - b)) & ((1 << bits) - 1);
            if (value > *shape_.highest_index) over_ = true;
        }
    }
    ImageShape shape_;
    std::uint64_t row_;
    std::uint64_t expected_;
    std::uint64_t seen_ = 0;
    std::uint64_t seen_index_ = 0;
    bool over_ = false;
};

std::uint32_t be16(const unsigned char* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }
std::uint32_t be32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// A Huffman table segment whose tables each name no more codes than their
// lengths allow and whose symbols fill it exactly: renderers fall back on
// an impossible table each in its own way (nothing drawn, or the area
// black).
bool huffman_tables_sound(const unsigned char* seg, std::size_t length) {
    std::size_t at = 0;
    while (at < length) {
        if (length - at < 17 || (seg[at] >> 4) > 1 || (seg[at] & 15) > 3) return false;
        std::size_t symbols = 0;
        std::uint32_t codes = 0;
        for (int bits = 1; bits <= 16; ++bits) {
            // The codes so far, as the next code of this length counts
            // them; the code of all ones is no code of a JPEG table.
            codes = (codes << 1) + seg[at + static_cast<std::size_t>(bits)];
            if (codes >= (std::uint32_t{1} << bits)) return false;
            symbols += seg[at + static_cast<std::size_t>(bits)];
        }
        if (symbols > 256 || length - at - 17 < symbols) return false;
        at += 17 + symbols;
    }
    return true;
}

// A Huffman table as a JPEG's segment defines it: codes of each length
// given in order, and their symbols; `fast` answers the codes of up to
// kFastBits bits at one look (symbol, then length in the high byte; 0 for
// a longer code or none).
constexpr int kFastBits = 10;

struct Huffman {
    bool defined = false;
    std::array<std::uint8_t, 17> counts{};
    std::vector<std::uint8_t> symbols;
    std::array<std::uint16_t, 1u << kFastBits> fast{};

    void index() {
        fast.fill(0);
        unsigned code = 0;
        std::size_t at = 0;
        for (int length = 1; length <= kFastBits; ++length, code <<= 1)
            for (int i = 0; i < counts[static_cast<std::size_t>(length)]; ++i, ++code, ++at) {
                const unsigned shift = static_cast<unsigned>(kFastBits - length);
                for (unsigned low = 0; low < (1u << shift); ++low)
                    fast[(code << shift) | low] = static_cast<std::uint16_t>(length << 8 | symbols[at]);
            }
    }
};

struct JpegComponent {
    int id = 0, h = 1, v = 1;
};

// The entropy-coded data of a baseline scan, read ahead into a word:
// stuffed zeros taken out, a marker (or the data's end) the end of it.
class ScanBits {
public:
    ScanBits(std::span<const unsigned char> d, std::size_t at) : d_(d), at_(at) {}
    int bit() {
        if (!have(1)) return -1;
        return static_cast<int>(take(1));
    }
    bool bits(int n) {
        if (n == 0) return true;
        if (!have(n)) return false;
        take(n);
        return true;
    }
    int decode(const Huffman& t) {
        if (count_ < 32) fill();
        if (count_ >= kFastBits) {
            const std::uint16_t hit = t.fast[peek(kFastBits)];
            if (hit != 0) {
                take(hit >> 8);
                return hit & 0xFF;
            }
        }
        int code = 0, first = 0;
        std::size_t index = 0;
        for (int length = 1; length <= 16; ++length) {
            const int b = bit();
            if (b < 0) return -1;
            code = code << 1 | b;
            const int count = t.counts[static_cast<std::size_t>(length)];
            if (code - first < count) return t.symbols[index + static_cast<std::size_t>(code - first)];
            index += static_cast<std::size_t>(count);
            first = (first + count) << 1;
        }
        return -1;
    }
    // What is left of the byte must be padding of ones, and a marker next.
    bool ends_at_marker() const {
        if (count_ >= 8) return false;  // whole data bytes not read yet
        const unsigned left = static_cast<unsigned>(count_);
        if (left > 0 && peek(count_) != (1u << left) - 1) return false;
        return at_ + 1 < d_.size() && d_[at_] == 0xFF && d_[at_ + 1] != 0;
    }
    std::size_t at() const { return at_; }
    void restart(std::size_t at) {
        at_ = at;
        word_ = 0;
        count_ = 0;
    }

private:
    // Whole bytes into the word while they fit, up to a marker.
    void fill() {
        while (count_ <= 56 && at_ < d_.size()) {
            const unsigned byte = d_[at_];
            if (byte == 0xFF) {
                if (at_ + 1 >= d_.size() || d_[at_ + 1] != 0) return;  // a marker
                ++at_;
            }
            ++at_;
            word_ = word_ << 8 | byte;
            count_ += 8;
        }
    }
    bool have(int n) {
        if (count_ < n) fill();
        return count_ >= n;
    }
    unsigned peek(int n) const {
        return static_cast<unsigned>((word_ >> (count_ - n)) & ((std::uint64_t{1} << n) - 1));
    }
    unsigned take(int n) {
        const unsigned v = peek(n);
        count_ -= n;
        return v;
    }

    std::span<const unsigned char> d_;
    std::size_t at_;
    std::uint64_t word_ = 0;
    int count_ = 0;  // bits of word_ not yet read, its lowest
};

// One block's coefficients, as a baseline decoder reads them.
bool block_fits(ScanBits& in, const Huffman& dc, const Huffman& ac) {
    const int size = in.decode(dc);
    if (size < 0 || size > 11 || !in.bits(size)) return false;
    for (int k = 1; k < 64;) {
        const int rs = in.decode(ac);
        if (rs < 0) return false;
        const int run = rs >> 4, magnitude = rs & 15;
        if (magnitude == 0) {
            if (run != 15) return true;  // the end of the block
            k += 16;
            if (k > 64) return false;
            continue;
        }
        k += run;
        if (k > 63 || magnitude > 10 || !in.bits(magnitude)) return false;
        ++k;
    }
    return true;
}

// A baseline scan's data read through, every block of every MCU with its
// tables and every restart marker in its place; the offset of the marker
// after it, none for data a decoder would find corrupt (which renderers
// each mend or drop their own way).
std::optional<std::size_t> baseline_scan(std::span<const unsigned char> d, std::size_t at, const ImageShape& shape,
                                         const std::vector<JpegComponent>& frame,
                                         const std::vector<std::pair<int, int>>& scan,  // frame index, tables
                                         const std::array<Huffman, 8>& tables, std::uint32_t restart_interval) {
    int h_max = 1, v_max = 1;
    for (const JpegComponent& c : frame) {
        h_max = std::max(h_max, c.h);
        v_max = std::max(v_max, c.v);
    }
    const auto up = [](std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; };
    std::uint64_t mcus = 0;
    if (scan.size() == 1) {
        const JpegComponent& c = frame[static_cast<std::size_t>(scan[0].first)];
        mcus = up(up(std::uint64_t{shape.width} * c.h, h_max), 8) * up(up(std::uint64_t{shape.height} * c.v, v_max), 8);
    } else {
        mcus = up(shape.width, 8u * h_max) * up(shape.height, 8u * v_max);
    }
    ScanBits in(d, at);
    int next_restart = 0;
    for (std::uint64_t m = 0; m < mcus; ++m) {
        if (restart_interval > 0 && m > 0 && m % restart_interval == 0) {
            if (!in.ends_at_marker() || d[in.at() + 1] != 0xD0 + next_restart) return std::nullopt;
            in.restart(in.at() + 2);
            next_restart = (next_restart + 1) % 8;
        }
        for (const auto& [index, ids] : scan) {
            const JpegComponent& c = frame[static_cast<std::size_t>(index)];
            const int blocks = scan.size() == 1 ? 1 : c.h * c.v;
            const Huffman& dc = tables[static_cast<std::size_t>(ids >> 4)];
            const Huffman& ac = tables[4 + static_cast<std::size_t>(ids & 15)];
            if (!dc.defined || !ac.defined) return std::nullopt;
            for (int b = 0; b < blocks; ++b)
                if (!block_fits(in, dc, ac)) return std::nullopt;
        }
    }
    if (!in.ends_at_marker()) return std::nullopt;
    return in.at();
}

// A JPEG read by its markers: one frame of 8-bit samples of the shape's
// size and colours, scans, and the end marker last. A baseline frame's
// scans are read through to every block.
bool jpeg_fits(std::span<const unsigned char> d, const ImageShape& shape) {
    if (shape.bits != 8 || shape.highest_index || d.size() < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
    // Only gray and RGB: renderers read CMYK JPEGs' inversion apart.
    if (shape.components != 1 && shape.components != 3) return false;
    std::size_t at = 2;
    bool frame = false, scan = false;
    // Without a JFIF or an Adobe marker, readers tell three colours' RGB
    // from YCbCr by the components' ids, each by its own rule: only the
    // ids 1, 2, 3 (YCbCr to all) are read alike.
    bool marked = false, ids_plain = true;
    bool baseline = false;
    std::vector<JpegComponent> components;
    std::vector<bool> scanned;
    std::array<Huffman, 8> tables;  // DC 0 to 3, then AC 0 to 3
    std::uint32_t restart_interval = 0;
    for (;;) {
        if (at + 2 > d.size() || d[at] != 0xFF) return false;
        while (at + 1 < d.size() && d[at + 1] == 0xFF) ++at;  // fill bytes
        if (at + 2 > d.size()) return false;
        const unsigned char marker = d[at + 1];
        at += 2;
        if (marker == 0xD9) {
            // Nothing but padding after the end, or the end marker once
            // more, as Ghostscript's encoder writes it.
            if (d.size() - at >= 2 && d[at] == 0xFF && d[at + 1] == 0xD9) at += 2;
            for (std::size_t i = at; i < d.size(); ++i)
                if (d[i] != 0 && d[i] != ' ' && d[i] != '\n' && d[i] != '\r') return false;
            if (baseline && std::ranges::find(scanned, false) != scanned.end()) return false;
            return frame && scan && (shape.components != 3 || marked || ids_plain);
        }
        if (marker >= 0xD0 && marker <= 0xD7) continue;
        if (at + 2 > d.size()) return false;
        const std::size_t length = be16(&d[at]);
        if (length < 2 || at + length > d.size()) return false;
        const unsigned char* seg = &d[at + 2];
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            if (frame || length < 8) return false;
            frame = true;
            const std::uint32_t height = be16(seg + 1), width = be16(seg + 3);
            if (seg[0] != 8 || height != shape.height || width != shape.width || seg[5] != shape.components ||
                length < 8 + 3 * std::size_t{seg[5]})
                return false;
            baseline = marker != 0xC2;
            for (std::size_t c = 0; c < seg[5]; ++c) {
                ids_plain = ids_plain && seg[6 + 3 * c] == c + 1;
                const JpegComponent component{seg[6 + 3 * c], seg[7 + 3 * c] >> 4, seg[7 + 3 * c] & 15};
                if (component.h < 1 || component.h > 4 || component.v < 1 || component.v > 4) return false;
                components.push_back(component);
            }
            scanned.assign(components.size(), false);
        } else if ((marker >= 0xC3 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) ||
                   marker == 0xDC) {
            // Lossless, hierarchical, arithmetic frames and a late height.
            return false;
        } else if (marker == 0xC4) {
            if (!huffman_tables_sound(seg, length - 2)) return false;
            for (std::size_t t = 0; t < length - 2;) {
                Huffman& table = tables[(seg[t] >> 4) * 4 + (seg[t] & 15)];
                table.defined = true;
                std::size_t symbols = 0;
                for (std::size_t bits = 1; bits <= 16; ++bits) symbols += table.counts[bits] = seg[t + bits];
                table.symbols.assign(seg + t + 17, seg + t + 17 + symbols);
                table.index();
                t += 17 + symbols;
            }
        } else if (marker == 0xDD) {
            if (length != 4) return false;
            restart_interval = be16(seg);
        } else if (marker == 0xE0 && length >= 7 && std::equal(seg, seg + 5, "JFIF")) {
            marked = true;
        } else if (marker == 0xEE && length >= 14 && std::equal(seg, seg + 5, "Adobe")) {
            marked = true;
            // Three colours read as RGB or YCbCr by the transform flag,
            // which renderers default apart.
            if (shape.components == 3 && seg[11] != 1) return false;
        }
        at += length;
        if (marker == 0xDA) {
            if (!frame) return false;
            scan = true;
            if (baseline) {
                // Components once each, their tables, the whole spectrum.
                const std::size_t count = seg[0];
                if (count < 1 || count > 4 || length != 6 + 2 * count) return false;
                std::vector<std::pair<int, int>> in_scan;
                for (std::size_t i = 0; i < count; ++i) {
                    const auto found = std::ranges::find(components, int{seg[1 + 2 * i]}, &JpegComponent::id);
                    const auto index = static_cast<std::size_t>(found - components.begin());
                    const int ids = seg[2 + 2 * i];
                    if (found == components.end() || scanned[index] || (ids >> 4) > 3 || (ids & 15) > 3) return false;
                    scanned[index] = true;
                    in_scan.emplace_back(static_cast<int>(index), ids);
                }
                if (seg[1 + 2 * count] != 0 || seg[2 + 2 * count] != 63 || seg[3 + 2 * count] != 0) return false;
                const auto end = baseline_scan(d, at, shape, components, in_scan, tables, restart_interval);
                if (!end) return false;
                at = *end;
                continue;
            }
            // Entropy-coded data up to the next marker that is not a
            // stuffed byte or a restart.
            while (at + 1 < d.size() &&
                   !(d[at] == 0xFF && d[at + 1] != 0 && !(d[at + 1] >= 0xD0 && d[at + 1] <= 0xD7)))
                ++at;
            if (at + 1 >= d.size()) return false;
        }
    }
}

}  // namespace

std::optional<std::string> decode_whole(Handle stream, std::size_t cap, const std::atomic<bool>& stop) {
    if (!stream.isStream()) return std::nullopt;
    Kept kept(cap);
    if (!decode_into(stream, kept, stop)) return std::nullopt;
    return std::move(kept.text);
}

std::optional<std::string> decode_content(Handle stream, std::size_t cap, const std::atomic<bool>& stop) {
    if (!stream.isStream()) return std::nullopt;
    Kept kept(cap);
    if (!decode_into(stream, kept, stop, kMaxContentFilters, [](const Filter&) { return true; }, cap))
        return std::nullopt;
    return std::move(kept.text);
}

DataChecks::~DataChecks() {
    {
        const std::scoped_lock lock(mutex_);
        ending_ = true;
        // What is still queued is dropped: its answers are never read.
        queue_.clear();
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

std::shared_future<bool> DataChecks::run(std::function<bool()> check) {
    std::packaged_task<bool()> task(std::move(check));
    std::shared_future<bool> answer = task.get_future().share();
    {
        const std::scoped_lock lock(mutex_);
        if (threads_.size() < most_) {
            try {
                threads_.emplace_back(&DataChecks::work, this);
            } catch (const std::system_error&) {
            }
        }
        if (!threads_.empty()) {
            queue_.push_back(std::move(task));
            wake_.notify_one();
            return answer;
        }
    }
    task();
    return answer;
}

void DataChecks::work() {
    for (;;) {
        std::packaged_task<bool()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return ending_ || !queue_.empty(); });
            if (ending_) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();
    }
}

bool image_data_fits(Handle stream, const ImageShape& shape, const std::atomic<bool>& stop, DataChecks* checks,
                     std::shared_future<bool>* later) {
    if (shape.width == 0 || shape.height == 0) return false;
    Handle dict = stream.getDict();
    Handle filter = dict.getKey("/Filter");
    if (filter.isArray() && filter.getArrayNItems() == 1) filter = filter.getArrayItem(0);
    if (filter.isNameAndEquals("/DCTDecode")) {
        Handle parms = dict.getKey("/DecodeParms");
        if (!parms.isNull() && !(parms.isArray() && parms.getArrayNItems() == 0)) return false;
        for (const char* external : {"/F", "/FFilter", "/FDecodeParms"})
            if (dict.hasKey(external)) return false;
        if (stop.load()) return false;
        std::shared_ptr<Buffer> raw = stream.getRawStreamData();
        if (!checks || !later) return jpeg_fits({raw->getBuffer(), raw->getSize()}, shape);
        *later = checks->run([raw = std::move(raw), shape] { return jpeg_fits({raw->getBuffer(), raw->getSize()}, shape); });
        return true;
    }
    Samples samples(shape);
    return decode_into(stream, samples, stop) && samples.complete();
}

namespace {

// What a tone curve (an ICC 'curv' or 'para' tag) gives for half of full
// scale; none for a curve it cannot read.
std::optional<double> curve_at_half(std::span<const std::uint8_t> d, std::uint32_t offset, std::uint32_t length) {
    if (length < 12 || offset + std::uint64_t{length} > d.size()) return std::nullopt;
    const unsigned char* t = d.data() + offset;
    const auto fixed16 = [&](std::size_t at) { return static_cast<std::int32_t>(be32(t + at)) / 65536.0; };
    if (std::equal(t, t + 4, "curv")) {
        const std::uint32_t count = be32(t + 8);
        if (count == 0) return 0.5;  // identity
        if (count == 1) {
            if (length < 14) return std::nullopt;
            return std::pow(0.5, be16(t + 12) / 256.0);
        }
        if (count > (length - 12) / 2) return std::nullopt;
        // The table sampled at the middle, between its two nearest entries.
        const double at = 0.5 * (count - 1);
        const auto lo = static_cast<std::uint32_t>(at);
        const std::uint32_t hi = std::min(lo + 1, count - 1);
        const double a = be16(t + 12 + 2 * std::size_t{lo}) / 65535.0, b = be16(t + 12 + 2 * std::size_t{hi}) / 65535.0;
        return a + (b - a) * (at - lo);
    }
    if (std::equal(t, t + 4, "para")) {
        static constexpr int kParams[] = {1, 3, 4, 5, 7};
        const std::uint32_t type = be16(t + 8);
        if (type > 4 || length < 12 + 4 * std::uint32_t(kParams[type])) return std::nullopt;
        double p[7] = {};
        for (int i = 0; i < kParams[type]; ++i) p[i] = fixed16(12 + 4 * static_cast<std::size_t>(i));
        const double x = 0.5, g = p[0], a = p[1], b = p[2], c = p[3], dd = p[4], e = p[5], f = p[6];
        const auto power = [&](double v) { return v > 0 ? std::pow(v, g) : 0.0; };
        switch (type) {
            case 0: return power(x);
            case 1: return x >= -b / a ? power(a * x + b) : 0.0;
            case 2: return (x >= -b / a ? power(a * x + b) : 0.0) + c;
            case 3: return x >= dd ? power(a * x + b) : c * x;
            default: return x >= dd ? power(a * x + b) + e : c * x + f;
        }
    }
    return std::nullopt;
}

}  // namespace

bool icc_profile_fits(std::span<const std::uint8_t> d, int components) {
    if (d.size() < 132) return false;
    const std::uint32_t size = be32(d.data());
    if (size < 132 || size > d.size()) return false;
    if (!std::equal(d.begin() + 36, d.begin() + 40, "acsp")) return false;
    // Versions 2 and 4.
    if (d[8] != 2 && d[8] != 4) return false;
    const char* space = components == 1 ? "GRAY" : components == 3 ? "RGB " : nullptr;
    if (!space || !std::equal(d.begin() + 16, d.begin() + 20, space)) return false;
    // The tag table must lie inside the profile.
    const std::uint32_t tags = be32(d.data() + 128);
    if (tags == 0 || tags > (size - 132) / 12) return false;
    // Renderers without colour management read the colours as the
    // device's: only profiles whose tone curves lie near the screen's own
    // (a gamma of 1.8 to 2.6 at half scale) come out alike.
    // And for RGB, only primaries near the screen's (sRGB's, adapted to
    // D50 as profiles hold them): within 0.005, where sRGB profiles of
    // every maker lie. Red's luminance 0.016 low already turns the
    // engine's saturated reds 44 levels from the device's.
    struct Colorant {
        const char* tag;
        double xyz[3];
    };
    static constexpr double kColorantSlack = 0.005;
    static constexpr Colorant kScreen[] = {{"rXYZ", {0.4361, 0.2225, 0.0139}},
                                           {"gXYZ", {0.3851, 0.7169, 0.0971}},
                                           {"bXYZ", {0.1431, 0.0606, 0.7141}}};
    int curves = 0, colorants = 0;
    for (std::uint32_t i = 0; i < tags; ++i) {
        const unsigned char* t = d.data() + 132 + std::size_t{i} * 12;
        const std::uint32_t offset = be32(t + 4), length = be32(t + 8);
        if (std::uint64_t{offset} + length > size) return false;
        if (components == 3)
            for (const Colorant& c : kScreen) {
                if (!std::equal(t, t + 4, c.tag)) continue;
                if (length < 20) return false;
                const unsigned char* x = d.data() + offset;
                if (!std::equal(x, x + 4, "XYZ ")) return false;
                for (std::size_t k = 0; k < 3; ++k) {
                    const double v = static_cast<std::int32_t>(be32(x + 8 + 4 * k)) / 65536.0;
                    if (std::abs(v - c.xyz[k]) > kColorantSlack) return false;
                }
                ++colorants;
            }
        const bool tone = components == 1 ? std::equal(t, t + 4, "kTRC")
                                          : std::equal(t, t + 4, "rTRC") || std::equal(t, t + 4, "gTRC") ||
                                                std::equal(t, t + 4, "bTRC");
        if (!tone) continue;
        const auto half = curve_at_half(d.first(size), offset, length);
        if (!half || *half < std::pow(0.5, 2.6) || *half > std::pow(0.5, 1.8)) return false;
        ++curves;
    }
    return curves == (components == 1 ? 1 : 3) && colorants == (components == 1 ? 0 : 3);
}

struct Deflater::Stream {
    z_stream z{};
    bool ready = false;
};

Deflater::Deflater() : stream_(std::make_unique<Stream>()) {
    // The fastest level: content compresses well at any, and the job waits
    // for it.
    stream_->ready = deflateInit(&stream_->z, Z_BEST_SPEED) == Z_OK;
}

Deflater::~Deflater() {
    if (stream_->ready) deflateEnd(&stream_->z);
}

std::string Deflater::deflated(std::string_view text) {
    z_stream& z = stream_->z;
    if (!stream_->ready || deflateReset(&z) != Z_OK) return {};
    std::string out(deflateBound(&z, static_cast<uLong>(text.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) return {};
    out.resize(out.size() - z.avail_out);
    return out;
}

void StoredData::provideStreamData(QPDFObjGen const&, Pipeline* out) {
    if (!quiet_.load()) source_.pipeStreamData(out, 0, qpdf_dl_none);
    else out->finish();
}

bool FlateText::compress() {
    // One compressor a thread, made once: its state is large.
    thread_local Deflater deflater;
    data = deflater.deflated(text);
    std::string().swap(text);
    return !data.empty();
}

void KeptData::provideStreamData(QPDFObjGen const&, Pipeline* out) {
    if (!quiet_.load()) out->write(reinterpret_cast<const unsigned char*>(data_->data.data()), data_->data.size());
    out->finish();
}

SinkPipeline::SinkPipeline(const Sink& sink, std::atomic<bool>& quiet)
    : Pipeline("job", nullptr), sink_(sink), quiet_(quiet) {
    buffer_.reserve(kPiece);
}

void SinkPipeline::write(unsigned char const* data, size_t len) {
    // The writer ends each object with one write of its own; a stream's
    // data comes in one write after its keyword, and is never taken for
    // an end, whatever it holds.
    static constexpr std::string_view kClose = "\nendobj\n";
    static constexpr std::string_view kStream = "stream\n";
    const std::string_view piece(reinterpret_cast<const char*>(data), len);
    const bool close = !after_stream_ && piece == kClose;
    after_stream_ = piece == kStream;
    while (len > 0 && !quiet_.load()) {
        const std::size_t n = std::min(len, kPiece - buffer_.size());
        buffer_.insert(buffer_.end(), data, data + n);
        data += n;
        len -= n;
        if (buffer_.size() == kPiece) flush();
    }
    // Counted once all of it is in the buffer: a piece handed on before
    // then holds only part of the end.
    if (close) ++closed_;
}

void SinkPipeline::finish() { flush(); }

void SinkPipeline::flush() {
    if (buffer_.empty() || quiet_.load()) return;
    if (!sink_(buffer_, closed_)) {
        refused_ = true;
        quiet_.store(true);
    }
    buffer_.clear();
}

}  // namespace print
