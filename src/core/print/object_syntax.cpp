#include "core/print/object_syntax.h"

#include "core/print/stream_data.h"

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include <algorithm>
#include <fstream>
#include <set>
#include <vector>

namespace print {
namespace {

// Each object stream decoded at most this large; past it, or past the
// total, the file counts as read apart.
constexpr std::size_t kObjectStreamCap = std::size_t{64} << 20;
constexpr std::size_t kObjectStreamsTotal = std::size_t{256} << 20;
constexpr std::size_t kChunk = std::size_t{64} << 10;

bool white(unsigned char c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool delimiter(unsigned char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
}

// The bytes the engine's lexer classes apart from the structure library's:
// a vertical tab is part of the token beside it to the engine and white
// space to the library, 0x80 and 0xFF the other way round.
bool classed_apart(unsigned char c) { return c == '\v' || c == 0x80 || c == 0xFF; }

// Reads an object's bytes piece by piece: where the object ends (the
// keyword `endobj`, or `stream`, after which comes data), and whether a
// byte classed apart stands outside its strings and comments first.
class Lexer {
public:
    enum class Seen : std::uint8_t { More, End, Apart };

    // `ends` false for an object stream's data, which has no keywords to end at.
    explicit Lexer(bool ends) : ends_(ends) {}

    Seen feed(std::span<const unsigned char> bytes) {
        for (const unsigned char c : bytes) {
            if (const Seen seen = step(c); seen != Seen::More) return seen;
        }
        return Seen::More;
    }

private:
    enum class State : std::uint8_t { Top, AfterLess, Comment, Literal, LiteralEscape, Hex };

    Seen step(unsigned char c) {
        switch (state_) {
            case State::Comment:
                if (c == '\r' || c == '\n') state_ = State::Top;
                return Seen::More;
            case State::LiteralEscape:
                state_ = State::Literal;
                return Seen::More;
            case State::Literal:
                if (c == '\\') state_ = State::LiteralEscape;
                else if (c == '(') ++depth_;
                else if (c == ')' && --depth_ == 0) state_ = State::Top;
                return Seen::More;
            case State::Hex:
                if (c == '>') state_ = State::Top;
                return Seen::More;
            case State::AfterLess:
                if (c != '<') {
                    state_ = State::Hex;
                    return step(c);
                }
                state_ = State::Top;
                return Seen::More;
            case State::Top:
                break;
        }
        if (classed_apart(c)) return Seen::Apart;
        if (!white(c) && !delimiter(c)) {
            if (word_.size() < 8) word_.push_back(static_cast<char>(c));
            else word_ = "~";  // longer than any keyword looked for
            return Seen::More;
        }
        if (ends_ && (word_ == "endobj" || word_ == "stream")) return Seen::End;
        word_.clear();
        if (c == '%') {
            state_ = State::Comment;
        } else if (c == '(') {
            state_ = State::Literal;
            depth_ = 1;
        } else if (c == '<') {
            state_ = State::AfterLess;
        }
        return Seen::More;
    }

    bool ends_;
    State state_ = State::Top;
    std::size_t depth_ = 0;
    std::string word_;
};

}  // namespace

bool objects_read_apart(QPDF& pdf, std::span<const std::uint8_t> bytes, const std::string& path,
                        const std::atomic<bool>& stop) {
    std::vector<qpdf_offset_t> offsets;
    std::set<int> object_streams;
    for (const auto& [id, entry] : pdf.getXRefTable()) {
        if (entry.getType() == 1) offsets.push_back(entry.getOffset());
        else if (entry.getType() == 2) object_streams.insert(entry.getObjStreamNumber());
    }
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());

    std::ifstream file;
    qpdf_offset_t size = static_cast<qpdf_offset_t>(bytes.size());
    if (bytes.empty()) {
        file.open(path, std::ios::binary | std::ios::ate);
        if (!file) return true;
        size = static_cast<qpdf_offset_t>(file.tellg());
    }
    std::vector<unsigned char> chunk(bytes.empty() ? kChunk : 0);
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        if (stop.load()) return true;
        const qpdf_offset_t from = offsets[i];
        // Past the next object's offset lies that object, read on its own.
        const qpdf_offset_t to = i + 1 < offsets.size() ? std::min(offsets[i + 1], size) : size;
        if (from < 0 || from >= to) continue;
        Lexer lexer(true);
        Lexer::Seen seen = Lexer::Seen::More;
        if (!bytes.empty()) {
            seen = lexer.feed(bytes.subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
        } else {
            file.clear();
            file.seekg(from);
            for (qpdf_offset_t at = from; at < to && seen == Lexer::Seen::More;) {
                const auto n = static_cast<std::size_t>(std::min<qpdf_offset_t>(to - at, kChunk));
                if (!file.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(n))) return true;
                seen = lexer.feed(std::span<const unsigned char>(chunk.data(), n));
                at += static_cast<qpdf_offset_t>(n);
            }
        }
        if (seen == Lexer::Seen::Apart) return true;
    }

    std::size_t decoded = 0;
    for (const int number : object_streams) {
        if (stop.load()) return true;
        const auto data = decode_whole(pdf.getObjectByID(number, 0), std::min(kObjectStreamCap, kObjectStreamsTotal - decoded), stop);
        if (!data) return true;
        decoded += data->size();
        Lexer lexer(false);
        if (lexer.feed(std::span(reinterpret_cast<const unsigned char*>(data->data()), data->size())) ==
            Lexer::Seen::Apart)
            return true;
    }
    return false;
}

}  // namespace print
