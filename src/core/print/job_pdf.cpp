#include "core/print/job_pdf.h"

// Only the library's current pointer interface.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFTokenizer.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace print {

namespace {

using Handle = QPDFObjectHandle;

// The structure library reports damage by throwing, from anywhere in its
// calls: every entry point goes through here, and any throw is the answer
// that sends the job to bitmaps (or fails a write that has begun).
template <class F, class R = std::invoke_result_t<F>>
R guarded(F&& work, R failed) {
    try {
        return work();
    } catch (...) {
        return failed;
    }
}

struct Rect {
    double left = 0;
    double bottom = 0;
    double right = 0;
    double top = 0;
    bool empty() const { return !(right > left) || !(top > bottom); }
};

std::optional<Rect> rect_of(Handle box) {
    if (!box.isArray() || box.getArrayNItems() != 4) return std::nullopt;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        Handle item = box.getArrayItem(i);
        if (!item.isNumber()) return std::nullopt;
        v[i] = item.getNumericValue();
        if (!std::isfinite(v[i])) return std::nullopt;
    }
    return Rect{.left = std::min(v[0], v[2]),
                .bottom = std::min(v[1], v[3]),
                .right = std::max(v[0], v[2]),
                .top = std::max(v[1], v[3])};
}

// A number as PDF writes it: no exponent.
std::string num(double v) {
    if (!std::isfinite(v) || std::abs(v) < 1e-9) return "0";
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", v);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

Handle rect_array(const Rect& r) {
    Handle a = Handle::newArray();
    for (const double v : {r.left, r.bottom, r.right, r.top}) a.appendItem(Handle::newReal(num(v)));
    return a;
}

struct ObjGenHash {
    std::size_t operator()(const QPDFObjGen& og) const {
        return std::hash<long long>()((static_cast<long long>(og.getObj()) << 16) ^ og.getGen());
    }
};

// Limits that keep a page's direct attempt within a small multiple of its
// bitmaps: a page that reaches more, or whose content is larger, prints
// as bitmaps.
inline constexpr std::size_t kMaxObjectsPerPage = 5'000;
inline constexpr std::size_t kMaxContentPerPage = std::size_t{32} << 20;
// Content whose filters are decoded in one call (no way to stop it part
// way) only up to this stored size.
inline constexpr std::size_t kMaxOtherFilterRaw = std::size_t{1} << 20;
inline constexpr std::size_t kMaxFlateRaw = std::size_t{64} << 20;
inline constexpr int kMaxDepth = 48;
// What an object costs in the written file beyond its stream data.
inline constexpr std::uint64_t kObjectBytes = 64;
inline constexpr std::uint64_t kSheetBytes = 256;

// ---------------------------------------------------------------------------
// Content streams.

// Keeps decoded content up to a limit; past it, only says so.
class Capped final : public Pipeline {
public:
    Capped(std::string& out, std::size_t cap) : Pipeline("content", nullptr), out_(out), cap_(cap) {}
    void write(unsigned char const* data, size_t len) override {
        if (over_) return;
        if (len > cap_ - std::min(cap_, out_.size())) {
            over_ = true;
            return;
        }
        out_.append(reinterpret_cast<const char*>(data), len);
    }
    void finish() override {}
    bool over() const { return over_; }

private:
    std::string& out_;
    std::size_t cap_;
    bool over_ = false;
};

const std::unordered_set<std::string_view> kStreamFilters = {
    "/FlateDecode",    "/LZWDecode",   "/ASCIIHexDecode", "/ASCII85Decode", "/RunLengthDecode",
    "/CCITTFaxDecode", "/JBIG2Decode", "/DCTDecode",      "/JPXDecode"};

// Appends the stream's decoded data to `out`, no more than `cap` bytes in
// all; false when it does not decode cleanly, is too large or `stop` is set.
bool decode_content(Handle stream, std::string& out, std::size_t cap, const std::atomic<bool>& stop) {
    Handle dict = stream.getDict();
    Handle filter = dict.getKey("/Filter");
    Handle parms = dict.getKey("/DecodeParms");
    const bool flate = filter.isNameAndEquals("/FlateDecode") ||
                       (filter.isArray() && filter.getArrayNItems() == 1 &&
                        filter.getArrayItem(0).isNameAndEquals("/FlateDecode"));
    Capped capped(out, cap);
    if ((filter.isNull() || flate) && parms.isNull()) {
        Handle length = dict.getKey("/Length");
        if (!length.isInteger() || length.getIntValue() < 0 ||
            static_cast<std::uint64_t>(length.getIntValue()) > kMaxFlateRaw)
            return false;
        const std::shared_ptr<Buffer> raw = stream.getRawStreamData();
        const unsigned char* data = raw->getBuffer();
        const std::size_t size = raw->getSize();
        constexpr std::size_t kChunk = 1 << 16;
        if (!flate) {
            capped.write(data, size);
            return !capped.over();
        }
        bool warned = false;
        Pl_Flate inflate("content", &capped, Pl_Flate::a_inflate);
        inflate.setWarnCallback([&](char const*, int) { warned = true; });
        // Fed in pieces, so that a stream that inflates far stops soon.
        for (std::size_t at = 0; at < size; at += kChunk) {
            if (stop.load() || capped.over() || warned) return false;
            inflate.write(data + at, std::min(kChunk, size - at));
        }
        inflate.finish();
        return !warned && !capped.over();
    }
    Handle length = dict.getKey("/Length");
    if (!length.isInteger() || length.getIntValue() < 0 ||
        static_cast<std::uint64_t>(length.getIntValue()) > kMaxOtherFilterRaw)
        return false;
    bool attempted = false;
    if (!stream.pipeStreamData(&capped, &attempted, 0, qpdf_dl_specialized, true)) return false;
    // A filter the library cannot undo hides what the content says.
    return attempted && !capped.over();
}

// What a content stream may name, by the resource category it names.
struct ContentNames {
    Handle resources;  // a dictionary, or null when the stream has none
    bool has(const char* category, const std::string& name) {
        if (!resources.isDictionary()) return false;
        Handle of = resources.getKey(category);
        return of.isDictionary() && of.hasKey(name);
    }
};

// Operand kinds: n number, N name, s string, a array, P name or dictionary.
struct Operator {
    const char* operands;
    enum Place : std::uint8_t { Anywhere, InText, OutsideText } place = Anywhere;
};

const std::unordered_map<std::string_view, Operator>& operators() {
    static const std::unordered_map<std::string_view, Operator> table = {
        // General graphics state and special graphics state.
        {"w", {"n"}}, {"J", {"n"}}, {"j", {"n"}}, {"M", {"n"}}, {"d", {"an"}}, {"ri", {"N"}}, {"i", {"n"}},
        {"gs", {"N"}}, {"q", {""}}, {"Q", {""}}, {"cm", {"nnnnnn"}},
        // Paths.
        {"m", {"nn"}}, {"l", {"nn"}}, {"c", {"nnnnnn"}}, {"v", {"nnnn"}}, {"y", {"nnnn"}}, {"h", {""}},
        {"re", {"nnnn"}}, {"S", {""}}, {"s", {""}}, {"f", {""}}, {"F", {""}}, {"f*", {""}}, {"B", {""}},
        {"B*", {""}}, {"b", {""}}, {"b*", {""}}, {"n", {""}}, {"W", {""}}, {"W*", {""}},
        // Text objects, state, positioning and showing.
        {"BT", {"", Operator::OutsideText}}, {"ET", {"", Operator::InText}}, {"Tc", {"n"}}, {"Tw", {"n"}},
        {"Tz", {"n"}}, {"TL", {"n"}}, {"Tf", {"Nn"}}, {"Tr", {"n"}}, {"Ts", {"n"}},
        {"Td", {"nn", Operator::InText}}, {"TD", {"nn", Operator::InText}}, {"Tm", {"nnnnnn", Operator::InText}},
        {"T*", {"", Operator::InText}}, {"Tj", {"s", Operator::InText}}, {"TJ", {"a", Operator::InText}},
        {"'", {"s", Operator::InText}}, {"\"", {"nns", Operator::InText}},
        // Type 3 glyphs.
        {"d0", {"nn"}}, {"d1", {"nnnnnn"}},
        // Colour (sc, scn and their stroking forms are checked apart).
        {"CS", {"N"}}, {"cs", {"N"}}, {"G", {"n"}}, {"g", {"n"}}, {"RG", {"nnn"}}, {"rg", {"nnn"}},
        {"K", {"nnnn"}}, {"k", {"nnnn"}},
        // Shading, XObjects, marked content.
        {"sh", {"N"}}, {"Do", {"N"}}, {"MP", {"N"}}, {"DP", {"NP"}}, {"BMC", {"N"}}, {"BDC", {"NP"}},
        {"EMC", {""}},
    };
    return table;
}

// Reads a content stream's tokens as every renderer does: only the
// reference's operators with their operands, resources that exist, text
// operators inside text objects, no state restored below the start, no
// optional content, and inline images with a colour space or a mask.
class ContentCheck {
public:
    ContentCheck(ContentNames names, const std::atomic<bool>& stop) : names_(std::move(names)), stop_(stop) {}

    bool read(const std::string& data) {
        auto input = std::make_shared<BufferInputSource>("content", data);
        QPDFTokenizer tokenizer;
        tokenizer.allowEOF();
        std::size_t count = 0;
        for (;;) {
            if ((++count & 0xFFF) == 0 && stop_.load()) return false;
            const QPDFTokenizer::Token token = tokenizer.readToken(input, "content", true);
            using T = QPDFTokenizer;
            switch (token.getType()) {
                case T::tt_eof: return depth_ == 0 && kinds_.empty();
                case T::tt_bad:
                case T::tt_brace_open:
                case T::tt_brace_close:
                case T::tt_inline_image: return false;
                case T::tt_space:
                case T::tt_comment: break;
                case T::tt_array_open:
                case T::tt_dict_open:
                    if (depth_ == 0) operand(token.getType() == T::tt_array_open ? 'a' : 'd', "");
                    if (++depth_ > 32) return false;
                    break;
                case T::tt_array_close:
                case T::tt_dict_close:
                    if (depth_ == 0) return false;
                    --depth_;
                    break;
                case T::tt_integer:
                case T::tt_real: operand('n', ""); break;
                case T::tt_name:
                    if (depth_ > 0 && token.getValue() == "/OC") return false;
                    operand('N', token.getValue());
                    break;
                case T::tt_string: operand('s', ""); break;
                case T::tt_bool: operand('b', ""); break;
                case T::tt_null: operand('0', ""); break;
                case T::tt_word:
                    if (depth_ > 0) return false;
                    if (token.getValue() == "BI") {
                        if (!inline_image(tokenizer, input)) return false;
                        break;
                    }
                    if (!op(token.getValue())) return false;
                    break;
            }
        }
    }

private:
    void operand(char kind, const std::string& name) {
        if (depth_ > 0) return;
        kinds_.push_back(kind);
        names_seen_.push_back(name);
    }

    bool op(const std::string& word) {
        const std::string kinds = std::move(kinds_);
        const std::vector<std::string> names = std::move(names_seen_);
        kinds_.clear();
        names_seen_.clear();
        if (word == "sc" || word == "SC" || word == "scn" || word == "SCN") {
            if (kinds.empty() || kinds.size() > 33) return false;
            const bool pattern = kinds.back() == 'N';
            if (pattern && (word == "sc" || word == "SC")) return false;
            const std::size_t numbers = kinds.size() - (pattern ? 1 : 0);
            if (kinds.find_first_not_of('n') < numbers) return false;
            return !pattern || names_.has("/Pattern", names.back());
        }
        const auto found = operators().find(word);
        if (found == operators().end()) return false;
        const Operator& o = found->second;
        const std::string_view want = o.operands;
        if (kinds.size() != want.size()) return false;
        for (std::size_t i = 0; i < want.size(); ++i) {
            const char k = kinds[i];
            if (want[i] == 'P' ? k != 'N' && k != 'd' : want[i] != k) return false;
        }
        if (o.place == Operator::InText && !in_text_) return false;
        if (o.place == Operator::OutsideText && in_text_) return false;
        if (word == "BT") in_text_ = true;
        if (word == "ET") in_text_ = false;
        if (word == "q") ++saved_;
        if (word == "Q" && saved_-- == 0) return false;
        if (word == "BMC" || word == "BDC") ++marked_;
        if (word == "EMC" && marked_-- == 0) return false;
        if (word == "BDC" || word == "DP") {
            // Optional content, and property lists named in the resources,
            // which only it uses in practice.
            if (names[0] == "/OC" || kinds[1] == 'N') return false;
        }
        if (word == "Tf") return names_.has("/Font", names[0]);
        if (word == "Do") return names_.has("/XObject", names[0]);
        if (word == "gs") return names_.has("/ExtGState", names[0]);
        if (word == "sh") return names_.has("/Shading", names[0]);
        if (word == "cs" || word == "CS") {
            const std::string& n = names[0];
            return n == "/DeviceGray" || n == "/DeviceRGB" || n == "/DeviceCMYK" || n == "/Pattern" ||
                   names_.has("/ColorSpace", n);
        }
        return true;
    }

    // From BI to EI: the image's keys, its data as one token, then EI.
    bool inline_image(QPDFTokenizer& tokenizer, const std::shared_ptr<InputSource>& input) {
        if (!kinds_.empty()) return false;
        using T = QPDFTokenizer;
        std::unordered_map<std::string, std::string> keys;  // key to its value's text (names) or kind
        std::string key;
        int depth = 0;
        for (;;) {
            const T::Token token = tokenizer.readToken(input, "inline image", true);
            const auto type = token.getType();
            if (type == T::tt_space || type == T::tt_comment) continue;
            if (type == T::tt_bad || type == T::tt_eof || type == T::tt_brace_open) return false;
            if (type == T::tt_word) {
                if (token.getValue() != "ID" || depth != 0 || !key.empty()) return false;
                break;
            }
            if (type == T::tt_array_open || type == T::tt_dict_open) {
                if (key.empty()) return false;
                if (depth++ == 0) keys[key] = "[";
                continue;
            }
            if (type == T::tt_array_close || type == T::tt_dict_close) {
                if (depth == 0 || --depth == 0) key.clear();
                continue;
            }
            if (depth > 0) continue;
            if (key.empty()) {
                if (type != T::tt_name) return false;
                key = token.getValue();
                continue;
            }
            keys[key] = token.getValue();
            key.clear();
        }
        const auto value = [&](const char* a, const char* b) -> std::optional<std::string> {
            for (const char* k : {a, b})
                if (auto it = keys.find(k); it != keys.end()) return it->second;
            return std::nullopt;
        };
        if (!value("/W", "/Width") || !value("/H", "/Height")) return false;
        const auto mask = value("/IM", "/ImageMask");
        const auto space = value("/CS", "/ColorSpace");
        if (mask && *mask == "true") {
            if (space) return false;
        } else {
            if (!space) return false;
            static const std::unordered_set<std::string_view> kDevice = {
                "/G", "/RGB", "/CMYK", "/DeviceGray", "/DeviceRGB", "/DeviceCMYK", "["};
            if (!kDevice.contains(*space) && !names_.has("/ColorSpace", *space)) return false;
        }
        // The one white-space character after ID belongs to the operator.
        char ch = ' ';
        input->read(&ch, 1);
        tokenizer.expectInlineImage(input);
        if (tokenizer.readToken(input, "inline image", true).getType() != T::tt_inline_image) return false;
        for (;;) {
            const T::Token token = tokenizer.readToken(input, "inline image", true);
            if (token.getType() == T::tt_space || token.getType() == T::tt_comment) continue;
            return token.getType() == T::tt_word && token.getValue() == "EI";
        }
    }

    ContentNames names_;
    const std::atomic<bool>& stop_;
    std::string kinds_;
    std::vector<std::string> names_seen_;
    int depth_ = 0;
    std::uint64_t saved_ = 0;
    std::uint64_t marked_ = 0;
    bool in_text_ = false;
};

// ---------------------------------------------------------------------------
// Stream data for the job's PDF.

// A stream of the file as it is stored (the file's encryption taken off).
class StoredData final : public QPDFObjectHandle::StreamDataProvider {
public:
    StoredData(Handle source, const std::atomic<bool>& quiet) : source_(std::move(source)), quiet_(quiet) {}
    void provideStreamData(QPDFObjGen const&, Pipeline* out) override {
        if (!quiet_.load()) source_.pipeStreamData(out, 0, qpdf_dl_none);
        else out->finish();
    }

private:
    Handle source_;
    const std::atomic<bool>& quiet_;
};

// Several content streams decoded and joined, each ending in a new line,
// so that no operator runs into the next stream's first.
class JoinedContent final : public QPDFObjectHandle::StreamDataProvider {
public:
    JoinedContent(std::vector<Handle> parts, const std::atomic<bool>& quiet)
        : parts_(std::move(parts)), quiet_(quiet) {}
    void provideStreamData(QPDFObjGen const&, Pipeline* out) override {
        for (Handle& part : parts_) {
            if (quiet_.load()) break;
            Pass pass(out);
            part.pipeStreamData(&pass, 0, qpdf_dl_specialized);
            out->write(reinterpret_cast<const unsigned char*>("\n"), 1);
        }
        out->finish();
    }

private:
    // Keeps each part's finish from finishing the whole stream.
    class Pass final : public Pipeline {
    public:
        explicit Pass(Pipeline* next) : Pipeline("part", next) {}
        void write(unsigned char const* data, size_t len) override { getNext()->write(data, len); }
        void finish() override {}
    };
    std::vector<Handle> parts_;
    const std::atomic<bool>& quiet_;
};

// Hands the written PDF on in pieces. A refusal is remembered, and from
// then on everything is dropped: nothing of ours is thrown through the
// library's writer.
class SinkPipeline final : public Pipeline {
public:
    SinkPipeline(const std::function<bool(std::span<const std::uint8_t>)>& sink, std::atomic<bool>& quiet)
        : Pipeline("job", nullptr), sink_(sink), quiet_(quiet) {
        buffer_.reserve(kPiece);
    }
    void write(unsigned char const* data, size_t len) override {
        while (len > 0 && !quiet_.load()) {
            const std::size_t n = std::min(len, kPiece - buffer_.size());
            buffer_.insert(buffer_.end(), data, data + n);
            data += n;
            len -= n;
            if (buffer_.size() == kPiece) flush();
        }
    }
    void finish() override { flush(); }
    bool refused() const { return refused_; }

private:
    static constexpr std::size_t kPiece = 1 << 16;
    void flush() {
        if (buffer_.empty() || quiet_.load()) return;
        if (!sink_(buffer_)) {
            refused_ = true;
            quiet_.store(true);
        }
        buffer_.clear();
    }
    const std::function<bool(std::span<const std::uint8_t>)>& sink_;
    std::atomic<bool>& quiet_;
    std::vector<std::uint8_t> buffer_;
    bool refused_ = false;
};

// ---------------------------------------------------------------------------
// The allow-list: what a page may reach, taken over into the job's PDF.

enum class Kind : std::uint8_t {
    Plain,  // arrays and dictionaries of numbers, names, strings and booleans
    Numbers,
    Resources,
    GStateMap,
    ColorSpaceMap,
    PatternMap,
    ShadingMap,
    XObjectMap,
    FontMap,
    GState,
    SoftMask,
    ColorSpace,
    Pattern,
    Shading,
    Function,
    Functions,
    XObject,
    Image,
    Form,
    Group,
    Font,
    CidFont,
    FontDescriptor,
    Encoding,
    CharProcs,
    FontFile,
    IccProfile,
    Data,  // a stream whose data only its user reads: a CMap, a lookup table
};

enum class Rule : std::uint8_t { Number, Integer, Name, Boolean, Text, Box, Child, Drop, Doubt };

struct KeyRule {
    Rule rule;
    Kind child = Kind::Plain;
};

using Table = std::unordered_map<std::string_view, KeyRule>;

constexpr KeyRule N{Rule::Number};
constexpr KeyRule I{Rule::Integer};
constexpr KeyRule Nm{Rule::Name};
constexpr KeyRule B{Rule::Boolean};
constexpr KeyRule S{Rule::Text};
constexpr KeyRule Bx{Rule::Box};
constexpr KeyRule Drop{Rule::Drop};
constexpr KeyRule Doubt{Rule::Doubt};
constexpr KeyRule C(Kind k) { return {Rule::Child, k}; }

const Table& table_of(Kind kind) {
    static const Table kResources = {{"/ExtGState", C(Kind::GStateMap)}, {"/ColorSpace", C(Kind::ColorSpaceMap)},
                                     {"/Pattern", C(Kind::PatternMap)},  {"/Shading", C(Kind::ShadingMap)},
                                     {"/XObject", C(Kind::XObjectMap)},  {"/Font", C(Kind::FontMap)},
                                     {"/ProcSet", Drop},                 {"/Properties", Doubt}};
    // Transfer, halftone and generation functions are drawn apart by each
    // renderer, or not at all; their defaults are named below.
    static const Table kGState = {
        {"/Type", Nm},     {"/LW", N},          {"/LC", I},         {"/LJ", I},           {"/ML", N},
        {"/D", C(Kind::Plain)}, {"/RI", Nm},    {"/OP", B},         {"/op", B},           {"/OPM", I},
        {"/FL", N},        {"/SM", N},          {"/SA", B},         {"/BM", C(Kind::Plain)}, {"/CA", N},
        {"/ca", N},        {"/AIS", B},         {"/TK", B},         {"/UseBlackPtComp", Nm}, {"/Font", Doubt},
        {"/SMask", C(Kind::SoftMask)}, {"/BG", Doubt}, {"/BG2", Nm}, {"/UCR", Doubt}, {"/UCR2", Nm},
        {"/TR", Nm},       {"/TR2", Nm},        {"/HT", Nm},        {"/HTO", Doubt},      {"/HTP", Doubt}};
    static const Table kSoftMask = {
        {"/Type", Nm}, {"/S", Nm}, {"/G", C(Kind::XObject)}, {"/BC", C(Kind::Numbers)}, {"/TR", Nm}};
    static const Table kShading = {
        {"/ShadingType", I},     {"/ColorSpace", C(Kind::ColorSpace)}, {"/Background", C(Kind::Numbers)},
        {"/BBox", Bx},           {"/AntiAlias", B},                    {"/Domain", C(Kind::Numbers)},
        {"/Matrix", C(Kind::Numbers)}, {"/Function", C(Kind::Functions)}, {"/Coords", C(Kind::Numbers)},
        {"/Extend", C(Kind::Plain)}, {"/BitsPerCoordinate", I},        {"/BitsPerComponent", I},
        {"/BitsPerFlag", I},     {"/Decode", C(Kind::Numbers)},        {"/VerticesPerRow", I}};
    static const Table kFunction = {
        {"/FunctionType", I},          {"/Domain", C(Kind::Numbers)}, {"/Range", C(Kind::Numbers)},
        {"/Size", C(Kind::Numbers)},   {"/BitsPerSample", I},         {"/Order", I},
        {"/Encode", C(Kind::Numbers)}, {"/Decode", C(Kind::Numbers)}, {"/C0", C(Kind::Numbers)},
        {"/C1", C(Kind::Numbers)},     {"/N", N},                     {"/Functions", C(Kind::Functions)},
        {"/Bounds", C(Kind::Numbers)}};
    static const Table kPattern = {
        {"/Type", Nm},        {"/PatternType", I},      {"/PaintType", I},
        {"/TilingType", I},   {"/BBox", Bx},            {"/XStep", N},
        {"/YStep", N},        {"/Resources", C(Kind::Resources)}, {"/Matrix", C(Kind::Numbers)},
        {"/Shading", C(Kind::Shading)}, {"/ExtGState", C(Kind::GState)}};
    static const Table kImage = {
        {"/Type", Nm},        {"/Subtype", Nm},     {"/Width", I},         {"/Height", I},
        {"/ColorSpace", C(Kind::ColorSpace)},       {"/BitsPerComponent", I}, {"/Intent", Nm},
        {"/ImageMask", B},    {"/Mask", Drop},      {"/Decode", C(Kind::Numbers)}, {"/Interpolate", B},
        {"/SMask", C(Kind::Image)}, {"/SMaskInData", I}, {"/Name", Drop}, {"/Alternates", Drop},
        {"/StructParent", Drop}, {"/ID", Drop},     {"/OPI", Drop},        {"/Metadata", Drop},
        {"/OC", Doubt},       {"/Matte", C(Kind::Numbers)}};
    static const Table kForm = {
        {"/Type", Nm},       {"/Subtype", Nm},      {"/FormType", I},       {"/BBox", Bx},
        {"/Matrix", C(Kind::Numbers)}, {"/Resources", C(Kind::Resources)}, {"/Group", C(Kind::Group)},
        {"/Ref", Drop},      {"/Metadata", Drop},   {"/PieceInfo", Drop},   {"/LastModified", Drop},
        {"/StructParent", Drop}, {"/StructParents", Drop}, {"/OPI", Drop},   {"/OC", Doubt},
        {"/Name", Drop},     {"/Measure", Drop},    {"/PtData", Drop}};
    static const Table kGroup = {{"/Type", Nm}, {"/S", Nm}, {"/CS", C(Kind::ColorSpace)}, {"/I", B}, {"/K", B}};
    static const Table kFont = {
        {"/Type", Nm},         {"/Subtype", Nm},          {"/BaseFont", Nm},   {"/FirstChar", I},
        {"/LastChar", I},      {"/Widths", C(Kind::Numbers)}, {"/FontDescriptor", C(Kind::FontDescriptor)},
        {"/Encoding", C(Kind::Encoding)}, {"/ToUnicode", C(Kind::Data)}, {"/Name", Drop},
        {"/DescendantFonts", C(Kind::CidFont)}, {"/FontBBox", Bx}, {"/FontMatrix", C(Kind::Numbers)},
        {"/CharProcs", C(Kind::CharProcs)}, {"/Resources", C(Kind::Resources)}};
    static const Table kCidFont = {
        {"/Type", Nm},          {"/Subtype", Nm},       {"/BaseFont", Nm},
        {"/CIDSystemInfo", C(Kind::Plain)}, {"/FontDescriptor", C(Kind::FontDescriptor)}, {"/DW", N},
        {"/W", C(Kind::Plain)}, {"/DW2", C(Kind::Numbers)}, {"/W2", C(Kind::Plain)},
        {"/CIDToGIDMap", C(Kind::Data)}};
    static const Table kFontDescriptor = {
        {"/Type", Nm},       {"/FontName", Nm},   {"/FontFamily", S},   {"/FontStretch", Nm},
        {"/FontWeight", N},  {"/Flags", I},       {"/FontBBox", Bx},    {"/ItalicAngle", N},
        {"/Ascent", N},      {"/Descent", N},     {"/Leading", N},      {"/CapHeight", N},
        {"/XHeight", N},     {"/StemV", N},       {"/StemH", N},        {"/AvgWidth", N},
        {"/MaxWidth", N},    {"/MissingWidth", N}, {"/FontFile", C(Kind::FontFile)},
        {"/FontFile2", C(Kind::FontFile)}, {"/FontFile3", C(Kind::FontFile)}, {"/CharSet", S},
        {"/Style", Drop},    {"/Lang", Drop},     {"/FD", Drop},        {"/CIDSet", Drop}};
    static const Table kEncoding = {{"/Type", Nm}, {"/BaseEncoding", Nm}, {"/Differences", C(Kind::Plain)}};
    static const Table kFontFile = {{"/Length1", I}, {"/Length2", I}, {"/Length3", I}, {"/Subtype", Nm},
                                    {"/Metadata", Drop}};
    static const Table kIcc = {{"/N", I}, {"/Alternate", C(Kind::ColorSpace)}, {"/Range", C(Kind::Numbers)},
                               {"/Metadata", Drop}};
    static const Table kData = {{"/Type", Nm},        {"/CMapName", Nm}, {"/CIDSystemInfo", C(Kind::Plain)},
                                {"/WMode", I},        {"/UseCMap", Doubt}, {"/Metadata", Drop}};
    static const Table kNone;
    switch (kind) {
        case Kind::Resources: return kResources;
        case Kind::GState: return kGState;
        case Kind::SoftMask: return kSoftMask;
        case Kind::Shading: return kShading;
        case Kind::Function: return kFunction;
        case Kind::Pattern: return kPattern;
        case Kind::Image: return kImage;
        case Kind::Form: return kForm;
        case Kind::Group: return kGroup;
        case Kind::Font: return kFont;
        case Kind::CidFont: return kCidFont;
        case Kind::FontDescriptor: return kFontDescriptor;
        case Kind::Encoding: return kEncoding;
        case Kind::FontFile: return kFontFile;
        case Kind::IccProfile: return kIcc;
        case Kind::Data: return kData;
        default: return kNone;
    }
}

bool is_name_in(Handle h, std::initializer_list<std::string_view> names) {
    if (!h.isName()) return false;
    const std::string n = h.getName();
    return std::ranges::find(names, n) != names.end();
}

}  // namespace

struct JobPdf::State {
    // Files up to this size are read into memory at once: its xref table and
    // objects then parse without a seek for each.
    static constexpr std::uintmax_t kReadWhole = std::uintmax_t{128} << 20;
    struct Judged {
        Rect box;
        int turn = 0;
        Handle resources = Handle::newNull();  // in the job's PDF
        Handle group = Handle::newNull();      // in the job's PDF
        std::vector<Handle> contents;  // the file's
        std::uint64_t bytes = 0;       // what the page brought into the job first
    };
    std::vector<std::uint8_t> file_bytes;  // the file read whole, which `pdf` reads from
    std::unique_ptr<QPDF> pdf;             // the file
    std::unique_ptr<QPDF> job;             // the job's PDF
    std::vector<Handle> pages;
    bool pages_read = false;
    std::optional<bool> document_plain;
    std::unordered_map<std::uint64_t, Judged> judged;
    std::unordered_map<std::uint64_t, Handle> forms;
    std::vector<std::uint64_t> sheet_bytes;  // running sums, one per sheet
    // Set when the job's PDF goes nowhere any more: its stream data is
    // then not read.
    std::atomic<bool> quiet{false};

    // The object taken over, by the file's object, with the kind it was
    // taken as.
    struct Taken {
        Kind kind;
        Handle handle;
    };
    std::unordered_map<QPDFObjGen, Taken, ObjGenHash> taken;
    std::unordered_set<QPDFObjGen, ObjGenHash> taking;
    // Per page being judged.
    const std::atomic<bool>* stop = nullptr;
    std::size_t objects = 0;
    std::size_t content_bytes = 0;
    std::uint64_t bytes = 0;

    bool read_pages() {
        if (pages_read) return true;
        pages = pdf->getAllPages();
        pages_read = true;
        return !pdf->anyWarnings();
    }

    // The document as a whole holds nothing that changes what a page
    // prints: no optional content, no form.
    bool plain_document() {
        if (!document_plain) {
            Handle root = pdf->getRoot();
            bool plain = !root.hasKey("/OCProperties");
            Handle form = root.getKey("/AcroForm");
            if (form.isDictionary()) {
                Handle fields = form.getKey("/Fields");
                if (!fields.isArray() || fields.getArrayNItems() > 0 || form.hasKey("/XFA")) plain = false;
            } else if (!form.isNull()) {
                plain = false;
            }
            document_plain = plain;
        }
        return *document_plain;
    }

    // --- Taking objects over -------------------------------------------

    static Handle scalar(Handle h) {
        if (h.isInteger()) return Handle::newInteger(h.getIntValue());
        if (h.isReal()) return Handle::newReal(h.getRealValue());
        if (h.isName()) return Handle::newName(h.getName());
        if (h.isString()) return Handle::newString(h.getStringValue());
        if (h.isBool()) return Handle::newBool(h.getBoolValue());
        return Handle::newNull();
    }
    static bool is_scalar(Handle h) {
        return h.isInteger() || h.isReal() || h.isName() || h.isString() || h.isBool();
    }

    // The job's copy of `h` taken as `kind`, or none at the first doubt.
    std::optional<Handle> take(Handle h, Kind kind, int depth) {
        if (depth > kMaxDepth || stop->load()) return std::nullopt;
        if (kind == Kind::XObject && h.isStream()) {
            // An image is one object however it is reached.
            Handle subtype = h.getDict().getKey("/Subtype");
            if (subtype.isNameAndEquals("/Image")) kind = Kind::Image;
            else if (subtype.isNameAndEquals("/Form")) kind = Kind::Form;
        }
        if (!h.isIndirect()) return build(h, kind, depth);
        // A reference to a missing or free object reads as null; the
        // engine stands in for some of those.
        if (h.isNull()) return std::nullopt;
        const QPDFObjGen og = h.getObjGen();
        if (auto found = taken.find(og); found != taken.end()) {
            if (found->second.kind != kind) return std::nullopt;
            return found->second.handle;
        }
        // An object that reaches itself is drawn apart by each renderer.
        if (!taking.insert(og).second) return std::nullopt;
        if (++objects > kMaxObjectsPerPage) return std::nullopt;
        bytes += kObjectBytes;
        auto made = build(h, kind, depth);
        taking.erase(og);
        if (!made) return std::nullopt;
        Handle result = made->isStream() ? *made : job->makeIndirectObject(*made);
        taken.emplace(og, Taken{kind, result});
        return result;
    }

    std::optional<Handle> plain(Handle h, int depth, bool numbers_only) {
        if (depth > kMaxDepth) return std::nullopt;
        if (h.isIndirect()) {
            if (h.isNull() || ++objects > kMaxObjectsPerPage) return std::nullopt;
        }
        if (h.isNumber()) return scalar(h);
        if (numbers_only && !h.isArray()) return std::nullopt;
        if (is_scalar(h)) return scalar(h);
        if (h.isArray()) {
            Handle out = Handle::newArray();
            for (Handle item : h.aitems()) {
                if (numbers_only && !item.isNumber()) return std::nullopt;
                auto copy = plain(item, depth + 1, false);
                if (!copy) return std::nullopt;
                out.appendItem(*copy);
            }
            return out;
        }
        if (h.isDictionary()) {
            Handle out = Handle::newDictionary();
            for (auto& [key, value] : h.getDictAsMap()) {
                auto copy = plain(value, depth + 1, false);
                if (!copy) return std::nullopt;
                out.replaceKey(key, *copy);
            }
            return out;
        }
        return std::nullopt;
    }

    // The keys of `from` that the table allows, each checked and taken.
    bool take_keys(Handle from, const Table& table, Handle into, int depth) {
        for (auto& [key, value] : from.getDictAsMap()) {
            const auto rule = table.find(key);
            if (rule == table.end()) continue;  // no renderer reads it
            // An explicit null, or a reference to nothing.
            if (value.isNull()) return false;
            Handle v = value;
            switch (rule->second.rule) {
                case Rule::Drop: continue;
                case Rule::Doubt: return false;
                case Rule::Number:
                    if (!v.isNumber() || !std::isfinite(v.getNumericValue())) return false;
                    into.replaceKey(key, scalar(v));
                    continue;
                case Rule::Integer:
                    if (!v.isInteger()) return false;
                    into.replaceKey(key, scalar(v));
                    continue;
                case Rule::Name:
                    if (!v.isName()) return false;
                    into.replaceKey(key, scalar(v));
                    continue;
                case Rule::Boolean:
                    if (!v.isBool()) return false;
                    into.replaceKey(key, scalar(v));
                    continue;
                case Rule::Text:
                    if (!v.isString()) return false;
                    into.replaceKey(key, scalar(v));
                    continue;
                case Rule::Box: {
                    auto box = rect_of(v) ? plain(v, depth + 1, true) : std::nullopt;
                    if (!box) return false;
                    into.replaceKey(key, *box);
                    continue;
                }
                case Rule::Child: {
                    auto child = take(v, rule->second.child, depth + 1);
                    if (!child) return false;
                    into.replaceKey(key, *child);
                    continue;
                }
            }
        }
        return true;
    }

    // A stream of the job's own that carries `from`'s data as stored, with
    // its filters, and the keys of `table`.
    std::optional<Handle> take_stream(Handle from, const Table& table, int depth) {
        Handle dict = from.getDict();
        for (const char* external : {"/F", "/FFilter", "/FDecodeParms"})
            if (dict.hasKey(external)) return std::nullopt;
        Handle filter = dict.getKey("/Filter");
        std::vector<Handle> filters;
        if (filter.isName()) filters.push_back(filter);
        else if (filter.isArray()) filters = filter.getArrayAsVector();
        else if (!filter.isNull()) return std::nullopt;
        for (Handle f : filters)
            if (!f.isName() || !kStreamFilters.contains(f.getName())) return std::nullopt;
        Handle parms = dict.getKey("/DecodeParms");
        Handle parms_copy = Handle::newNull();
        if (!parms.isNull()) {
            // One dictionary per filter, null for a filter without any.
            const auto one = [&](Handle p) -> std::optional<Handle> {
                if (p.isNull() && !p.isIndirect()) return Handle::newNull();
                if (!p.isDictionary()) return std::nullopt;
                Handle out = Handle::newDictionary();
                for (auto& [key, value] : p.getDictAsMap()) {
                    if (value.isNull()) return std::nullopt;
                    auto copy = key == "/JBIG2Globals" ? take(value, Kind::Data, depth + 1)
                                                        : plain(value, depth + 1, false);
                    if (!copy) return std::nullopt;
                    out.replaceKey(key, *copy);
                }
                return out;
            };
            if (parms.isArray()) {
                parms_copy = Handle::newArray();
                for (Handle p : parms.aitems()) {
                    auto copy = one(p);
                    if (!copy) return std::nullopt;
                    parms_copy.appendItem(*copy);
                }
            } else {
                auto copy = one(parms);
                if (!copy) return std::nullopt;
                parms_copy = *copy;
            }
        }
        Handle filter_copy = Handle::newNull();
        if (filter.isName()) {
            filter_copy = scalar(filter);
        } else if (filter.isArray()) {
            filter_copy = Handle::newArray();
            for (Handle f : filters) filter_copy.appendItem(scalar(f));
        }
        Handle stream = job->newStream();
        if (!take_keys(dict, table, stream.getDict(), depth)) return std::nullopt;
        stream.replaceStreamData(std::make_shared<StoredData>(from, quiet), filter_copy, parms_copy);
        if (Handle length = dict.getKey("/Length"); length.isInteger() && length.getIntValue() > 0)
            bytes += static_cast<std::uint64_t>(length.getIntValue());
        return stream;
    }

    std::optional<Handle> dict_of(Handle from, Kind kind, int depth) {
        if (!from.isDictionary()) return std::nullopt;
        Handle out = Handle::newDictionary();
        if (!take_keys(from, table_of(kind), out, depth)) return std::nullopt;
        return out;
    }

    // A dictionary of names, each to an object of `kind`.
    std::optional<Handle> map_of(Handle from, Kind kind, int depth) {
        if (!from.isDictionary()) return std::nullopt;
        Handle out = Handle::newDictionary();
        for (auto& [key, value] : from.getDictAsMap()) {
            if (value.isNull()) return std::nullopt;
            auto child = take(value, kind, depth + 1);
            if (!child) return std::nullopt;
            out.replaceKey(key, *child);
        }
        return out;
    }

    bool content_of(std::vector<Handle> parts, Handle resources) {
        std::string data;
        for (Handle& part : parts) {
            if (!part.isStream()) return false;
            if (!decode_content(part, data, kMaxContentPerPage - std::min(kMaxContentPerPage, content_bytes), *stop))
                return false;
            // Streams of one content are read as one, apart.
            data.push_back('\n');
        }
        content_bytes += data.size();
        // Nothing but white space draws nothing, the same everywhere.
        if (data.find_first_not_of(" \t\r\n\f", 0) == std::string::npos) return true;
        ContentCheck check(ContentNames{resources}, *stop);
        return check.read(data);
    }

    std::optional<Handle> color_space(Handle h, int depth) {
        if (h.isName())
            return is_name_in(h, {"/DeviceGray", "/DeviceRGB", "/DeviceCMYK", "/Pattern"})
                       ? std::optional(scalar(h))
                       : std::nullopt;
        if (!h.isArray() || h.getArrayNItems() < 1) return std::nullopt;
        std::vector<Handle> a = h.getArrayAsVector();
        if (!a[0].isName()) return std::nullopt;
        const std::string family = a[0].getName();
        Handle out = Handle::newArray();
        out.appendItem(scalar(a[0]));
        const auto add = [&](std::optional<Handle> item) {
            if (item) out.appendItem(*item);
            return item.has_value();
        };
        if (family == "/CalGray" || family == "/CalRGB" || family == "/Lab") {
            if (a.size() != 2 || !a[1].isDictionary() || !a[1].getKey("/WhitePoint").isArray()) return std::nullopt;
            if (!add(plain(a[1], depth + 1, false))) return std::nullopt;
        } else if (family == "/ICCBased") {
            if (a.size() != 2 || !a[1].isStream()) return std::nullopt;
            Handle n = a[1].getDict().getKey("/N");
            if (!n.isInteger() || (n.getIntValue() != 1 && n.getIntValue() != 3 && n.getIntValue() != 4))
                return std::nullopt;
            if (!add(take(a[1], Kind::IccProfile, depth + 1))) return std::nullopt;
        } else if (family == "/Indexed") {
            if (a.size() != 4 || !a[2].isInteger() || a[2].getIntValue() < 0 || a[2].getIntValue() > 255)
                return std::nullopt;
            if (is_name_in(a[1], {"/Pattern"}) || (a[1].isArray() && a[1].getArrayNItems() > 0 &&
                                                   is_name_in(a[1].getArrayItem(0), {"/Indexed", "/Pattern"})))
                return std::nullopt;
            if (!add(take(a[1], Kind::ColorSpace, depth + 1))) return std::nullopt;
            out.appendItem(scalar(a[2]));
            if (a[3].isString()) out.appendItem(scalar(a[3]));
            else if (!a[3].isStream() || !add(take(a[3], Kind::Data, depth + 1))) return std::nullopt;
        } else if (family == "/Separation" || family == "/DeviceN") {
            if (a.size() != 4 && !(family == "/DeviceN" && a.size() == 5)) return std::nullopt;
            if (family == "/Separation" ? !a[1].isName() : !a[1].isArray()) return std::nullopt;
            if (!add(plain(a[1], depth + 1, false))) return std::nullopt;
            if (is_name_in(a[2], {"/Pattern"})) return std::nullopt;
            if (!add(take(a[2], Kind::ColorSpace, depth + 1))) return std::nullopt;
            if (!add(take(a[3], Kind::Function, depth + 1))) return std::nullopt;
            if (a.size() == 5) {
                if (!a[4].isDictionary()) return std::nullopt;
                Handle attrs = Handle::newDictionary();
                for (auto& [key, value] : a[4].getDictAsMap()) {
                    if (value.isNull()) return std::nullopt;
                    std::optional<Handle> copy;
                    if (key == "/Subtype") copy = value.isName() ? std::optional(scalar(value)) : std::nullopt;
                    else if (key == "/Colorants") copy = map_of(value, Kind::ColorSpace, depth + 1);
                    else if (key == "/Process") {
                        if (!value.isDictionary()) return std::nullopt;
                        Handle process = Handle::newDictionary();
                        auto space = take(value.getKey("/ColorSpace"), Kind::ColorSpace, depth + 2);
                        auto parts = plain(value.getKey("/Components"), depth + 2, false);
                        if (!space || !parts) return std::nullopt;
                        process.replaceKey("/ColorSpace", *space);
                        process.replaceKey("/Components", *parts);
                        copy = process;
                    } else continue;
                    if (!copy) return std::nullopt;
                    attrs.replaceKey(key, *copy);
                }
                out.appendItem(attrs);
            }
        } else if (family == "/Pattern") {
            if (a.size() > 2) return std::nullopt;
            if (a.size() == 2 && !add(take(a[1], Kind::ColorSpace, depth + 1))) return std::nullopt;
        } else {
            return std::nullopt;
        }
        return out;
    }

    std::optional<Handle> build(Handle h, Kind kind, int depth) {
        switch (kind) {
            case Kind::Plain: return plain(h, depth, false);
            case Kind::Numbers: return plain(h, depth, true);
            case Kind::Resources: return dict_of(h, kind, depth);
            case Kind::GStateMap: return map_of(h, Kind::GState, depth);
            case Kind::ColorSpaceMap: return map_of(h, Kind::ColorSpace, depth);
            case Kind::PatternMap: return map_of(h, Kind::Pattern, depth);
            case Kind::ShadingMap: return map_of(h, Kind::Shading, depth);
            case Kind::XObjectMap: return map_of(h, Kind::XObject, depth);
            case Kind::FontMap: return map_of(h, Kind::Font, depth);
            case Kind::CharProcs: {
                // The glyphs are content, with the font's resources.
                if (!h.isDictionary()) return std::nullopt;
                Handle out = Handle::newDictionary();
                for (auto& [key, value] : h.getDictAsMap()) {
                    if (!value.isStream() || !value.isIndirect()) return std::nullopt;
                    auto glyph = take(value, Kind::Data, depth + 1);
                    if (!glyph || !content_of({value}, glyph_resources)) return std::nullopt;
                    out.replaceKey(key, *glyph);
                }
                return out;
            }
            case Kind::GState: {
                if (!h.isDictionary()) return std::nullopt;
                for (const char* k : {"/BG2", "/UCR2", "/TR", "/TR2", "/HT"})
                    if (h.hasKey(k) && !is_name_in(h.getKey(k), {"/Default", "/Identity"})) return std::nullopt;
                if (Handle mask = h.getKey("/SMask"); mask.isName()) {
                    if (!mask.isNameAndEquals("/None")) return std::nullopt;
                    Handle copy = h.shallowCopy();
                    copy.removeKey("/SMask");
                    auto out = dict_of(copy, kind, depth);
                    if (out) out->replaceKey("/SMask", Handle::newName("/None"));
                    return out;
                }
                if (Handle bm = h.getKey("/BM"); !bm.isNull()) {
                    static const std::initializer_list<std::string_view> kModes = {
                        "/Normal",    "/Compatible", "/Multiply",   "/Screen",    "/Overlay", "/Darken",
                        "/Lighten",   "/ColorDodge", "/ColorBurn",  "/HardLight", "/SoftLight", "/Difference",
                        "/Exclusion", "/Hue",        "/Saturation", "/Color",     "/Luminosity"};
                    if (bm.isArray()) {
                        for (Handle m : bm.aitems())
                            if (!is_name_in(m, kModes)) return std::nullopt;
                    } else if (!is_name_in(bm, kModes)) {
                        return std::nullopt;
                    }
                }
                return dict_of(h, kind, depth);
            }
            case Kind::SoftMask: {
                if (!h.isDictionary() || !is_name_in(h.getKey("/S"), {"/Alpha", "/Luminosity"})) return std::nullopt;
                if (h.hasKey("/TR") && !is_name_in(h.getKey("/TR"), {"/Identity"})) return std::nullopt;
                Handle group = h.getKey("/G");
                if (!group.isStream() || !group.getDict().getKey("/Subtype").isNameAndEquals("/Form") ||
                    !group.getDict().getKey("/Group").isDictionary())
                    return std::nullopt;
                return dict_of(h, kind, depth);
            }
            case Kind::ColorSpace: return color_space(h, depth);
            case Kind::Pattern: {
                Handle dict = h.isStream() ? h.getDict() : h;
                if (!dict.isDictionary()) return std::nullopt;
                Handle type = dict.getKey("/PatternType");
                if (type.isInteger() && type.getIntValue() == 1 && h.isStream()) {
                    if (!dict.getKey("/PaintType").isInteger()) return std::nullopt;
                    const long long paint = dict.getKey("/PaintType").getIntValue();
                    Handle tiling = dict.getKey("/TilingType");
                    if ((paint != 1 && paint != 2) || !tiling.isInteger() || tiling.getIntValue() < 1 ||
                        tiling.getIntValue() > 3 || !rect_of(dict.getKey("/BBox")) ||
                        !dict.getKey("/XStep").isNumber() || !dict.getKey("/YStep").isNumber() ||
                        !dict.getKey("/Resources").isDictionary())
                        return std::nullopt;
                    auto stream = take_stream(h, table_of(Kind::Pattern), depth);
                    if (!stream || !content_of({h}, dict.getKey("/Resources"))) return std::nullopt;
                    return stream;
                }
                if (type.isInteger() && type.getIntValue() == 2 && h.isDictionary()) {
                    if (!dict.getKey("/Shading").isDictionary() && !dict.getKey("/Shading").isStream())
                        return std::nullopt;
                    return dict_of(h, kind, depth);
                }
                return std::nullopt;
            }
            case Kind::Shading: {
                Handle dict = h.isStream() ? h.getDict() : h;
                if (!dict.isDictionary()) return std::nullopt;
                Handle type = dict.getKey("/ShadingType");
                if (!type.isInteger() || type.getIntValue() < 1 || type.getIntValue() > 7) return std::nullopt;
                if ((type.getIntValue() >= 4) != h.isStream()) return std::nullopt;
                Handle space = dict.getKey("/ColorSpace");
                if (space.isNull() || is_name_in(space, {"/Pattern"})) return std::nullopt;
                if (type.getIntValue() <= 3 && dict.getKey("/Function").isNull()) return std::nullopt;
                if (h.isStream()) return take_stream(h, table_of(kind), depth);
                return dict_of(h, kind, depth);
            }
            case Kind::Function: {
                Handle dict = h.isStream() ? h.getDict() : h;
                if (!dict.isDictionary()) return std::nullopt;
                Handle type = dict.getKey("/FunctionType");
                if (!type.isInteger() || !dict.getKey("/Domain").isArray()) return std::nullopt;
                const long long t = type.getIntValue();
                if (t != 0 && t != 2 && t != 3 && t != 4) return std::nullopt;
                if ((t == 0 || t == 4) != h.isStream()) return std::nullopt;
                if (h.isStream()) return take_stream(h, table_of(kind), depth);
                return dict_of(h, kind, depth);
            }
            case Kind::Functions: {
                if (!h.isArray()) return take(h, Kind::Function, depth + 1);
                Handle out = Handle::newArray();
                for (Handle f : h.aitems()) {
                    auto copy = take(f, Kind::Function, depth + 1);
                    if (!copy) return std::nullopt;
                    out.appendItem(*copy);
                }
                return out;
            }
            case Kind::XObject: {
                if (!h.isStream() || !h.isIndirect()) return std::nullopt;
                Handle subtype = h.getDict().getKey("/Subtype");
                if (subtype.isNameAndEquals("/Image")) return take_image(h, depth);
                if (subtype.isNameAndEquals("/Form")) return take_form(h, depth);
                return std::nullopt;
            }
            case Kind::Image: return h.isStream() ? take_image(h, depth) : std::nullopt;
            case Kind::Form: return h.isStream() ? take_form(h, depth) : std::nullopt;
            case Kind::Group:
                if (!h.isDictionary() || !h.getKey("/S").isNameAndEquals("/Transparency")) return std::nullopt;
                return dict_of(h, kind, depth);
            case Kind::Font: return take_font(h, depth);
            case Kind::CidFont: {
                // A Type 0 font's one descendant, in an array.
                if (!h.isArray() || h.getArrayNItems() != 1) return std::nullopt;
                Handle font = h.getArrayItem(0);
                if (!font.isDictionary() ||
                    !is_name_in(font.getKey("/Subtype"), {"/CIDFontType0", "/CIDFontType2"}) ||
                    !font.getKey("/FontDescriptor").isDictionary())
                    return std::nullopt;
                auto descendant = take_cid_font(font, depth + 1);
                if (!descendant) return std::nullopt;
                Handle out = Handle::newArray();
                out.appendItem(*descendant);
                return out;
            }
            case Kind::FontDescriptor: return dict_of(h, kind, depth);
            case Kind::Encoding:
                if (h.isName())
                    return is_name_in(h, {"/StandardEncoding", "/MacRomanEncoding", "/WinAnsiEncoding",
                                          "/MacExpertEncoding", "/Identity-H", "/Identity-V"})
                               ? std::optional(scalar(h))
                               : std::nullopt;
                if (h.isStream()) return take_stream(h, table_of(Kind::Data), depth);
                if (!h.isDictionary()) return std::nullopt;
                if (Handle base = h.getKey("/BaseEncoding");
                    !base.isNull() && !is_name_in(base, {"/StandardEncoding", "/MacRomanEncoding",
                                                         "/WinAnsiEncoding", "/MacExpertEncoding"}))
                    return std::nullopt;
                return dict_of(h, kind, depth);
            case Kind::FontFile:
            case Kind::IccProfile:
            case Kind::Data:
                if (!h.isStream()) return std::nullopt;
                return take_stream(h, table_of(kind), depth);
        }
        return std::nullopt;
    }

    std::optional<Handle> take_image(Handle h, int depth) {
        Handle dict = h.getDict();
        Handle width = dict.getKey("/Width");
        Handle height = dict.getKey("/Height");
        if (!width.isInteger() || width.getIntValue() <= 0 || !height.isInteger() || height.getIntValue() <= 0)
            return std::nullopt;
        Handle mask = dict.getKey("/ImageMask");
        const bool is_mask = mask.isBool() && mask.getBoolValue();
        const bool has_space = !dict.getKey("/ColorSpace").isNull();
        // An image without a colour space is drawn by the engine and dropped
        // by others.
        if (is_mask == has_space) return std::nullopt;
        if (is_mask && dict.hasKey("/Mask")) return std::nullopt;
        Handle bits = dict.getKey("/BitsPerComponent");
        if (!bits.isNull()) {
            if (!bits.isInteger()) return std::nullopt;
            const long long b = bits.getIntValue();
            if (b != 1 && b != 2 && b != 4 && b != 8 && b != 16) return std::nullopt;
            if (is_mask && b != 1) return std::nullopt;
        } else {
            Handle filter = dict.getKey("/Filter");
            const bool jpx = filter.isNameAndEquals("/JPXDecode") ||
                             (filter.isArray() && filter.getArrayNItems() > 0 &&
                              filter.getArrayItem(filter.getArrayNItems() - 1).isNameAndEquals("/JPXDecode"));
            if (!is_mask && !jpx) return std::nullopt;
        }
        if (Handle s = dict.getKey("/SMask"); !s.isNull()) {
            if (!s.isStream() || !s.getDict().getKey("/ColorSpace").isNameAndEquals("/DeviceGray")) return std::nullopt;
        }
        auto stream = take_stream(h, table_of(Kind::Image), depth);
        if (!stream) return std::nullopt;
        // A colour key mask is an array of numbers; a stencil mask an image
        // that is a mask.
        if (Handle m = dict.getKey("/Mask"); !m.isNull()) {
            std::optional<Handle> mask_copy;
            if (m.isArray()) {
                mask_copy = plain(m, depth + 1, true);
            } else if (m.isStream() && m.getDict().getKey("/ImageMask").isBool() &&
                       m.getDict().getKey("/ImageMask").getBoolValue()) {
                mask_copy = take(m, Kind::Image, depth + 1);
            }
            if (!mask_copy) return std::nullopt;
            stream->getDict().replaceKey("/Mask", *mask_copy);
        }
        return stream;
    }

    std::optional<Handle> take_form(Handle h, int depth) {
        Handle dict = h.getDict();
        if (!rect_of(dict.getKey("/BBox"))) return std::nullopt;
        if (Handle type = dict.getKey("/FormType"); !type.isNull() && !(type.isInteger() && type.getIntValue() == 1))
            return std::nullopt;
        if (Handle m = dict.getKey("/Matrix"); !m.isNull() && (!m.isArray() || m.getArrayNItems() != 6))
            return std::nullopt;
        Handle resources = dict.getKey("/Resources");
        if (!resources.isNull() && !resources.isDictionary()) return std::nullopt;
        auto stream = take_stream(h, table_of(Kind::Form), depth);
        // Without resources of its own, a form names nothing: renderers
        // differ in where else they look.
        if (!stream || !content_of({h}, resources)) return std::nullopt;
        return stream;
    }

    Handle glyph_resources = Handle::newNull();

    std::optional<Handle> take_font(Handle h, int depth) {
        if (!h.isDictionary()) return std::nullopt;
        Handle subtype = h.getKey("/Subtype");
        if (is_name_in(subtype, {"/Type1", "/MMType1", "/TrueType"})) {
            if (h.hasKey("/DescendantFonts") || h.hasKey("/CharProcs")) return std::nullopt;
            return dict_of(h, Kind::Font, depth);
        }
        if (subtype.isNameAndEquals("/Type0")) {
            Handle encoding = h.getKey("/Encoding");
            if (!is_name_in(encoding, {"/Identity-H", "/Identity-V"}) && !encoding.isStream()) return std::nullopt;
            if (!h.getKey("/DescendantFonts").isArray()) return std::nullopt;
            return dict_of(h, Kind::Font, depth);
        }
        if (subtype.isNameAndEquals("/Type3")) {
            if (!rect_of(h.getKey("/FontBBox")) || !h.getKey("/FontMatrix").isArray() ||
                !h.getKey("/CharProcs").isDictionary() || !h.getKey("/Encoding").isDictionary())
                return std::nullopt;
            Handle resources = h.getKey("/Resources");
            if (!resources.isNull() && !resources.isDictionary()) return std::nullopt;
            const Handle outer = glyph_resources;
            glyph_resources = resources;
            auto out = dict_of(h, Kind::Font, depth);
            glyph_resources = outer;
            return out;
        }
        return std::nullopt;
    }

    std::optional<Handle> take_cid_font(Handle font, int depth) {
        if (!font.isIndirect()) {
            Handle out = Handle::newDictionary();
            if (!take_cid_keys(font, out, depth)) return std::nullopt;
            return out;
        }
        if (font.isNull()) return std::nullopt;
        const QPDFObjGen og = font.getObjGen();
        if (auto found = taken.find(og); found != taken.end()) return found->second.handle;
        if (++objects > kMaxObjectsPerPage) return std::nullopt;
        Handle out = Handle::newDictionary();
        if (!take_cid_keys(font, out, depth)) return std::nullopt;
        Handle result = job->makeIndirectObject(out);
        taken.emplace(og, Taken{Kind::CidFont, result});
        return result;
    }

    bool take_cid_keys(Handle font, Handle out, int depth) {
        Handle map = font.getKey("/CIDToGIDMap");
        if (map.isName()) {
            if (!map.isNameAndEquals("/Identity")) return false;
            Handle without = Handle::newDictionary();
            for (auto& [k, v] : font.getDictAsMap())
                if (k != "/CIDToGIDMap") without.replaceKey(k, v);
            if (!take_keys(without, table_of(Kind::CidFont), out, depth)) return false;
            out.replaceKey("/CIDToGIDMap", Handle::newName("/Identity"));
            return true;
        }
        return take_keys(font, table_of(Kind::CidFont), out, depth);
    }

    // --- Pages ---------------------------------------------------------

    // A page's inherited key, from the page or the nearest node above it
    // that sets it; none when none does. False in `odd` when a node sets it
    // to null or the chain is not a tree.
    std::optional<Handle> inherited(Handle page, const std::string& key, bool& odd) {
        Handle node = page;
        for (int depth = 0; depth < 256; ++depth) {
            if (!node.isDictionary()) {
                odd = true;
                return std::nullopt;
            }
            auto map = node.getDictAsMap();
            if (auto it = map.find(key); it != map.end()) {
                if (it->second.isNull()) odd = true;
                return it->second;
            }
            const auto parent = map.find("/Parent");
            if (parent == map.end()) return std::nullopt;
            node = parent->second;
        }
        odd = true;
        return std::nullopt;
    }

    bool judge(std::uint64_t index, const std::atomic<bool>& stop_flag) {
        if (!read_pages() || index >= pages.size() || !plain_document()) return false;
        if (judged.contains(index)) return true;
        stop = &stop_flag;
        objects = 0;
        content_bytes = 0;
        bytes = 0;
        Handle page = pages[index];
        if (!page.isDictionary()) return false;
        auto own = page.getDictAsMap();
        for (auto& [key, value] : own)
            if (value.isNull() || key == "/OC") return false;
        if (auto type = own.find("/Type"); type != own.end() && !type->second.isNameAndEquals("/Page")) return false;
        for (const char* key : {"/BleedBox", "/TrimBox", "/ArtBox"})
            if (auto box = own.find(key); box != own.end() && !rect_of(box->second)) return false;
        if (auto unit = own.find("/UserUnit");
            unit != own.end() && !(unit->second.isNumber() && unit->second.getNumericValue() == 1.0))
            return false;

        bool odd = false;
        auto media_value = inherited(page, "/MediaBox", odd);
        auto crop_value = inherited(page, "/CropBox", odd);
        auto rotate = inherited(page, "/Rotate", odd);
        auto resources_value = inherited(page, "/Resources", odd);
        if (odd || !media_value) return false;
        const auto media = rect_of(*media_value);
        if (!media || media->empty()) return false;
        Judged j;
        // The box the engine shows: the crop box within the media box.
        j.box = *media;
        if (crop_value) {
            const auto crop = rect_of(*crop_value);
            if (!crop) return false;
            j.box = Rect{.left = std::max(crop->left, media->left),
                         .bottom = std::max(crop->bottom, media->bottom),
                         .right = std::min(crop->right, media->right),
                         .top = std::min(crop->top, media->top)};
            if (j.box.empty()) return false;
        }
        if (rotate) {
            if (!rotate->isInteger() || rotate->getIntValue() % 90 != 0) return false;
            j.turn = static_cast<int>((rotate->getIntValue() / 90 % 4 + 4) % 4);
        }
        Handle resources = Handle::newNull();
        if (resources_value) {
            if (!resources_value->isDictionary()) return false;
            resources = *resources_value;
            auto taken_resources = take(resources, Kind::Resources, 0);
            if (!taken_resources) return false;
            j.resources = *taken_resources;
        }
        if (auto contents = own.find("/Contents"); contents != own.end()) {
            Handle c = contents->second;
            if (c.isStream()) {
                if (!c.isIndirect()) return false;
                j.contents.push_back(c);
            } else if (c.isArray()) {
                for (Handle part : c.aitems()) {
                    if (!part.isIndirect() || !part.isStream()) return false;
                    j.contents.push_back(part);
                }
            } else {
                return false;
            }
            for (Handle& part : j.contents) {
                Handle d = part.getDict();
                if (d.hasKey("/F")) return false;
                if (Handle length = d.getKey("/Length"); length.isInteger() && length.getIntValue() > 0)
                    bytes += static_cast<std::uint64_t>(length.getIntValue());
            }
            if (!content_of(j.contents, resources)) return false;
        }
        if (auto group = own.find("/Group"); group != own.end()) {
            auto taken_group = take(group->second, Kind::Group, 0);
            if (!taken_group) return false;
            j.group = *taken_group;
        }
        if (auto annots = own.find("/Annots"); annots != own.end()) {
            // Links and pop-ups put nothing on paper; any other annotation
            // or a field does, in looks the engine makes: bitmaps draw them.
            if (!annots->second.isArray()) return false;
            for (Handle annot : annots->second.aitems()) {
                if (!annot.isDictionary() || !is_name_in(annot.getKey("/Subtype"), {"/Link", "/Popup"}))
                    return false;
            }
        }
        if (pdf->anyWarnings() || job->anyWarnings() || stop->load()) return false;
        j.bytes = bytes;
        judged.emplace(index, std::move(j));
        return true;
    }

    // --- Sheets and the write ------------------------------------------

    // The page's content as a form of its own, so that whatever state it
    // leaves and whatever its patterns' space, it lands on its placement.
    Handle page_form(std::uint64_t index, int turn) {
        if (auto found = forms.find(index); found != forms.end()) return found->second;
        Judged& j = judged.at(index);
        // A page of the job's own, never in its page tree, whose form the
        // library makes.
        Handle dict = Handle::newDictionary();
        dict.replaceKey("/Type", Handle::newName("/Page"));
        dict.replaceKey("/MediaBox", rect_array(j.box));
        if (!j.resources.isNull()) dict.replaceKey("/Resources", j.resources);
        if (!j.group.isNull()) dict.replaceKey("/Group", j.group);
        QPDFPageObjectHelper shape(job->makeIndirectObject(dict));
        Handle form = shape.getFormXObjectForPage(false);
        if (j.contents.size() == 1) {
            Handle stored = j.contents.front().getDict();
            Handle filter = stored.getKey("/Filter");
            Handle parms = stored.getKey("/DecodeParms");
            // The one stored stream goes as it is, with its filters.
            auto filter_copy = filter.isNull() ? std::optional(Handle::newNull()) : plain(filter, 0, false);
            auto parms_copy = parms.isNull() ? std::optional(Handle::newNull()) : plain(parms, 0, false);
            if (filter_copy && parms_copy) {
                form.replaceStreamData(std::make_shared<StoredData>(j.contents.front(), quiet), *filter_copy,
                                       *parms_copy);
            } else {
                form.replaceStreamData(std::make_shared<JoinedContent>(j.contents, quiet), Handle::newNull(),
                                       Handle::newNull());
            }
        } else {
            form.replaceStreamData(std::make_shared<JoinedContent>(j.contents, quiet), Handle::newNull(),
                                   Handle::newNull());
        }
        // The page's own turn and the job's, clockwise, about the origin:
        // the placement below moves it into its rectangle.
        static const double kTurns[4][4] = {{1, 0, 0, 1}, {0, -1, 1, 0}, {-1, 0, 0, -1}, {0, 1, -1, 0}};
        const double* t = kTurns[turn % 4];
        Handle matrix = Handle::newArray();
        for (int i = 0; i < 4; ++i) matrix.appendItem(Handle::newInteger(static_cast<long long>(t[i])));
        matrix.appendItem(Handle::newInteger(0));
        matrix.appendItem(Handle::newInteger(0));
        form.getDict().replaceKey("/Matrix", matrix);
        forms.emplace(index, form);
        return form;
    }

    bool add_sheet(const SheetPage& sheet) {
        const auto j = judged.find(sheet.index);
        if (j == judged.end()) return false;
        const int turn = (j->second.turn + sheet.rotation) % 4;
        const bool first = !forms.contains(sheet.index);
        Handle form = page_form(sheet.index, turn);
        const double bottom = static_cast<double>(sheet.sheet_height) - sheet.y - sheet.height;
        const QPDFObjectHandle::Rectangle place(sheet.x, bottom, sheet.x + sheet.width, bottom + sheet.height);

        Handle xobjects = Handle::newDictionary();
        xobjects.replaceKey("/P", form);
        Handle resources = Handle::newDictionary();
        resources.replaceKey("/XObject", xobjects);
        Handle dict = Handle::newDictionary();
        dict.replaceKey("/Type", Handle::newName("/Page"));
        dict.replaceKey("/MediaBox", rect_array({.right = sheet.sheet_width, .top = sheet.sheet_height}));
        dict.replaceKey("/Resources", resources);
        QPDFPageObjectHelper page(job->makeIndirectObject(dict));
        std::string content = "q\n" + num(sheet.x) + " " + num(bottom) + " " + num(sheet.width) + " " +
                              num(sheet.height) + " re W n\n";
        content += page.placeFormXObject(form, "/P", place, false, true, true);
        content += "Q\n";
        page.getObjectHandle().replaceKey("/Contents", job->newStream(content));
        QPDFPageDocumentHelper(*job).addPage(page, false);
        const std::uint64_t before = sheet_bytes.empty() ? 0 : sheet_bytes.back();
        sheet_bytes.push_back(before + kSheetBytes + (first ? j->second.bytes : 0));
        return !job->anyWarnings();
    }

    Written write(const std::function<bool(std::span<const std::uint8_t>)>& sink, const std::atomic<bool>& stop_flag) {
        if (sheet_bytes.empty()) return Written::Failed;
        const std::size_t warnings = pdf->numWarnings() + job->numWarnings();
        // A cancel while the writer runs makes the rest quiet; the writer's
        // own work on what is left costs little without the stream data.
        const std::function<bool(std::span<const std::uint8_t>)> guarded_sink =
            [&](std::span<const std::uint8_t> piece) { return !stop_flag.load() && sink(piece); };
        SinkPipeline out(guarded_sink, quiet);
        QPDFWriter writer(*job);
        writer.setOutputPipeline(&out);
        writer.setObjectStreamMode(qpdf_o_disable);
        // Stored streams go out as they are; only new ones are compressed.
        writer.setDecodeLevel(qpdf_dl_none);
        writer.setCompressStreams(true);
        writer.write();
        if (out.refused() || quiet.load()) return Written::Stopped;
        if (pdf->numWarnings() + job->numWarnings() != warnings) return Written::Failed;
        return Written::Done;
    }
};

JobPdf::JobPdf(std::unique_ptr<State> state) : s_(std::move(state)) {}
JobPdf::~JobPdf() = default;

std::unique_ptr<JobPdf> JobPdf::open(const std::string& path, const std::optional<std::string>& password,
                                     const std::atomic<bool>& stop) {
    return guarded(
        [&]() -> std::unique_ptr<JobPdf> {
            auto state = std::make_unique<State>();
            state->pdf = std::make_unique<QPDF>();
            state->pdf->setSuppressWarnings(true);
            // A file that needs mending reads as the engine mends it, or not.
            state->pdf->setAttemptRecovery(false);
            const char* key = password ? password->c_str() : nullptr;
            // The library parses much faster from memory than through its
            // file reader, but fresh memory costs its page faults: a file up
            // to a size whose read costs less than it saves is read whole.
            std::error_code ec;
            const auto size = std::filesystem::file_size(path, ec);
            if (!ec && size <= State::kReadWhole) {
                std::ifstream in(path, std::ios::binary);
                state->file_bytes.resize(static_cast<std::size_t>(size));
                if (!in.read(reinterpret_cast<char*>(state->file_bytes.data()), static_cast<std::streamsize>(size)) ||
                    in.peek() != std::char_traits<char>::eof())
                    return nullptr;
                if (stop.load()) return nullptr;
                state->pdf->processMemoryFile(path.c_str(), reinterpret_cast<const char*>(state->file_bytes.data()),
                                              state->file_bytes.size(), key);
            } else {
                state->pdf->processFile(path.c_str(), key);
            }
            if (state->pdf->anyWarnings() || stop.load()) return nullptr;
            state->job = std::make_unique<QPDF>();
            state->job->setSuppressWarnings(true);
            state->job->emptyPDF();
            return std::unique_ptr<JobPdf>(new JobPdf(std::move(state)));
        },
        std::unique_ptr<JobPdf>());
}

std::optional<std::uint64_t> JobPdf::page_count() {
    return guarded(
        [&]() -> std::optional<std::uint64_t> {
            if (!s_->read_pages()) return std::nullopt;
            return s_->pages.size();
        },
        std::optional<std::uint64_t>());
}

bool JobPdf::judge(std::uint64_t index, const std::atomic<bool>& stop) {
    return guarded([&] { return s_->judge(index, stop); }, false);
}

std::optional<ViewSize> JobPdf::view_size(std::uint64_t index) const {
    const auto found = s_->judged.find(index);
    if (found == s_->judged.end()) return std::nullopt;
    const Rect& box = found->second.box;
    const auto w = static_cast<float>(box.right - box.left);
    const auto h = static_cast<float>(box.top - box.bottom);
    return found->second.turn % 2 == 1 ? ViewSize{h, w} : ViewSize{w, h};
}

bool JobPdf::add_sheet(const SheetPage& sheet) {
    return guarded([&] { return s_->add_sheet(sheet); }, false);
}

std::uint64_t JobPdf::expected_bytes(std::size_t sheets) const {
    if (sheets == 0 || s_->sheet_bytes.empty()) return 0;
    return s_->sheet_bytes[std::min(sheets, s_->sheet_bytes.size()) - 1];
}

JobPdf::Written JobPdf::write(const std::function<bool(std::span<const std::uint8_t>)>& sink,
                              const std::atomic<bool>& stop) {
    return guarded([&] { return s_->write(sink, stop); }, Written::Failed);
}

}  // namespace print
