#include "core/print/optional_content.h"

#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace print {

namespace {

bool is_space(std::uint8_t c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool is_delimiter(std::uint8_t c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
}

bool is_regular(std::uint8_t c) { return !is_space(c) && !is_delimiter(c); }

int hex_value(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::uint64_t> integer(std::string_view token) {
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
    if (ec != std::errc() || end != token.data() + token.size()) return std::nullopt;
    return v;
}

bool names_optional_content(std::string_view name) {
    return name == "OC" || name == "OCG" || name == "OCMD" || name == "OCGs" || name == "OCProperties";
}

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> pdf) : b_(pdf) {}

    PdfNames read() {
        while (i_ < b_.size()) {
            const std::uint8_t c = b_[i_];
            if (is_space(c)) {
                ++i_;
            } else if (c == '%') {
                skip_comment();
            } else if (c == '(') {
                if (!skip_string()) return done(OptionalContent::CannotTell);
            } else if (c == '<') {
                if (next_is('<')) {
                    if (depth_ == 0) length_.reset();
                    ++depth_;
                    i_ += 2;
                } else if (!skip_hex_string()) {
                    return done(OptionalContent::CannotTell);
                }
            } else if (c == '>') {
                if (!next_is('>') || depth_ == 0) return done(OptionalContent::CannotTell);
                --depth_;
                i_ += 2;
            } else if (c == ')') {
                return done(OptionalContent::CannotTell);
            } else if (c == '/') {
                ++i_;
                const std::string name = read_name();
                if (names_optional_content(name)) return done(OptionalContent::Used);
                // Objects inside an object stream cannot be read here.
                if (name == "ObjStm") return done(OptionalContent::CannotTell);
                annotations_ = annotations_ || name == "Annots";
                if (name == "Length" && depth_ == 1) read_length();
            } else if (is_delimiter(c)) {
                ++i_;  // brackets and braces
            } else {
                const std::string_view token = read_token(i_);
                i_ += token.size();
                if (token == "obj") {
                    if (depth_ != 0) return done(OptionalContent::CannotTell);
                    length_.reset();
                } else if (token == "stream") {
                    if (depth_ != 0 || !skip_stream_data()) return done(OptionalContent::CannotTell);
                } else if (token == "endobj") {
                    if (depth_ != 0) return done(OptionalContent::CannotTell);
                }
            }
        }
        return done(depth_ == 0 ? OptionalContent::None : OptionalContent::CannotTell);
    }

private:
    PdfNames done(OptionalContent found) const { return {.optional_content = found, .annotations = annotations_}; }

    bool next_is(std::uint8_t c) const { return i_ + 1 < b_.size() && b_[i_ + 1] == c; }

    void skip_comment() {
        while (i_ < b_.size() && b_[i_] != '\n' && b_[i_] != '\r') ++i_;
    }

    bool skip_string() {
        int open = 0;
        for (; i_ < b_.size(); ++i_) {
            const std::uint8_t c = b_[i_];
            if (c == '\\') {
                ++i_;
            } else if (c == '(') {
                ++open;
            } else if (c == ')' && --open == 0) {
                ++i_;
                return true;
            }
        }
        return false;
    }

    bool skip_hex_string() {
        for (++i_; i_ < b_.size(); ++i_) {
            if (b_[i_] == '>') {
                ++i_;
                return true;
            }
            if (hex_value(b_[i_]) < 0 && !is_space(b_[i_])) return false;
        }
        return false;
    }

    std::string read_name() {
        std::string name;
        while (i_ < b_.size() && is_regular(b_[i_])) {
            const std::uint8_t c = b_[i_];
            if (c == '#' && i_ + 2 < b_.size() && hex_value(b_[i_ + 1]) >= 0 && hex_value(b_[i_ + 2]) >= 0) {
                name += static_cast<char>(hex_value(b_[i_ + 1]) * 16 + hex_value(b_[i_ + 2]));
                i_ += 3;
            } else {
                name += static_cast<char>(c);
                ++i_;
            }
        }
        return name;
    }

    std::string_view read_token(std::size_t at) const {
        std::size_t end = at;
        while (end < b_.size() && is_regular(b_[end])) ++end;
        return {reinterpret_cast<const char*>(b_.data()) + at, end - at};
    }

    // The next regular token after `at` and the spaces before it; empty at a
    // delimiter.
    std::pair<std::string_view, std::size_t> token_after(std::size_t at) const {
        while (at < b_.size() && is_space(b_[at])) ++at;
        const std::string_view token = read_token(at);
        return {token, at + token.size()};
    }

    // The stream's length counts only when written as a number, not as a
    // reference to another object.
    void read_length() {
        const auto [value, after] = token_after(i_);
        length_.reset();
        const auto n = integer(value);
        if (!n) return;
        const auto [generation, after_generation] = token_after(after);
        if (integer(generation) && token_after(after_generation).first == "R") return;
        length_ = n;
    }

    bool skip_stream_data() {
        if (!length_) return false;
        if (i_ < b_.size() && b_[i_] == '\r') ++i_;
        if (i_ < b_.size() && b_[i_] == '\n') ++i_;
        if (*length_ > b_.size() - i_) return false;
        i_ += static_cast<std::size_t>(*length_);
        length_.reset();
        const auto [end, after] = token_after(i_);
        if (end != "endstream") return false;
        i_ = after;
        return true;
    }

    std::span<const std::uint8_t> b_;
    std::size_t i_ = 0;
    int depth_ = 0;
    std::optional<std::uint64_t> length_;
    bool annotations_ = false;
};

}  // namespace

PdfNames names_in(std::span<const std::uint8_t> pdf) { return Reader(pdf).read(); }

}  // namespace print
