#include "core/print/optional_content.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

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

}  // namespace

void NameScanner::feed(std::span<const std::uint8_t> piece) {
    if (found_) return;
    const auto passed = static_cast<std::size_t>(std::min<std::uint64_t>(data_left_, piece.size()));
    data_left_ -= passed;
    piece = piece.subspan(passed);
    if (piece.empty()) return;
    b_.insert(b_.end(), piece.begin(), piece.end());
    read(false);
}

PdfNames NameScanner::finish() {
    // A file that ends inside a stream's data cannot be told.
    if (!found_ && data_left_ > 0) found_ = OptionalContent::CannotTell;
    if (!found_) read(true);
    if (!found_) found_ = depth_ == 0 && !after_data_ ? OptionalContent::None : OptionalContent::CannotTell;
    return {.optional_content = *found_, .annotations = annotations_, .pages_movable = pages_movable_};
}

// An item cut off by the end of the bytes so far is read again, whole, once
// more have come.
void NameScanner::read(bool last) {
    last_ = last;
    while (!found_ && i_ < b_.size()) {
        const std::size_t start = i_;
        if (item() == Read::CutOff) {
            i_ = start;
            break;
        }
    }
    if (found_) {
        b_ = {};
    } else {
        b_.erase(b_.begin(), b_.begin() + static_cast<std::ptrdiff_t>(i_));
    }
    i_ = 0;
}

NameScanner::Read NameScanner::stop(OptionalContent found) {
    found_ = found;
    return Read::Done;
}

std::optional<std::size_t> NameScanner::regular_end(std::size_t at) const {
    while (at < b_.size() && is_regular(b_[at])) ++at;
    if (cut_off(at)) return std::nullopt;
    return at;
}

// Where the regular token after `at` and the spaces before it starts; the
// token is empty at a delimiter.
std::optional<std::size_t> NameScanner::token_start(std::size_t at) const {
    while (at < b_.size() && is_space(b_[at])) ++at;
    if (cut_off(at)) return std::nullopt;
    return at;
}

NameScanner::Read NameScanner::item() {
    if (after_data_) return end_of_data();
    const std::uint8_t c = b_[i_];
    if (is_space(c)) {
        ++i_;
        return Read::Done;
    }
    if (c == '%') {
        std::size_t at = i_;
        while (at < b_.size() && b_[at] != '\n' && b_[at] != '\r') ++at;
        if (cut_off(at)) return Read::CutOff;
        i_ = at;
        return Read::Done;
    }
    if (c == '(') {
        int open = 0;
        for (std::size_t at = i_; at < b_.size(); ++at) {
            if (b_[at] == '\\') {
                ++at;
            } else if (b_[at] == '(') {
                ++open;
            } else if (b_[at] == ')' && --open == 0) {
                i_ = at + 1;
                return Read::Done;
            }
        }
        return last_ ? stop(OptionalContent::CannotTell) : Read::CutOff;
    }
    if (c == '<') {
        if (cut_off(i_ + 1)) return Read::CutOff;
        if (i_ + 1 < b_.size() && b_[i_ + 1] == '<') {
            if (depth_ == 0) length_.reset();
            ++depth_;
            i_ += 2;
            return Read::Done;
        }
        for (std::size_t at = i_ + 1; at < b_.size(); ++at) {
            if (b_[at] == '>') {
                i_ = at + 1;
                return Read::Done;
            }
            if (hex_value(b_[at]) < 0 && !is_space(b_[at])) return stop(OptionalContent::CannotTell);
        }
        return last_ ? stop(OptionalContent::CannotTell) : Read::CutOff;
    }
    if (c == '>') {
        if (cut_off(i_ + 1)) return Read::CutOff;
        if (i_ + 1 >= b_.size() || b_[i_ + 1] != '>' || depth_ == 0) return stop(OptionalContent::CannotTell);
        --depth_;
        i_ += 2;
        return Read::Done;
    }
    if (c == ')') return stop(OptionalContent::CannotTell);
    if (c == '/') return name();
    if (is_delimiter(c)) {
        ++i_;  // brackets and braces
        return Read::Done;
    }
    const auto end = regular_end(i_);
    if (!end) return Read::CutOff;
    const std::string_view token(reinterpret_cast<const char*>(b_.data()) + i_, *end - i_);
    if (token == "stream") {
        if (depth_ != 0 || !length_) return stop(OptionalContent::CannotTell);
        return stream(*end);
    }
    if ((token == "obj" || token == "endobj") && depth_ != 0) return stop(OptionalContent::CannotTell);
    if (token == "obj") length_.reset();
    i_ = *end;
    return Read::Done;
}

NameScanner::Read NameScanner::name() {
    const auto end = regular_end(i_ + 1);
    if (!end) return Read::CutOff;
    std::string name;
    for (std::size_t at = i_ + 1; at < *end;) {
        if (b_[at] == '#' && at + 2 < *end && hex_value(b_[at + 1]) >= 0 && hex_value(b_[at + 2]) >= 0) {
            name += static_cast<char>(hex_value(b_[at + 1]) * 16 + hex_value(b_[at + 2]));
            at += 3;
        } else {
            name += static_cast<char>(b_[at++]);
        }
    }
    if (names_optional_content(name)) return stop(OptionalContent::Used);
    // Objects inside an object stream cannot be read here.
    if (name == "ObjStm") return stop(OptionalContent::CannotTell);
    if (depth_ == 1 && (name == "Length" || name == "Contents")) {
        const auto value = value_after(*end);
        if (!value) return Read::CutOff;
        // The stream's length counts only when written as a number, not as
        // a reference to another object.
        if (name == "Length") length_ = value->reference ? std::nullopt : value->number;
        if (name == "Contents" && value->reference && !contents_.insert(*value->number).second)
            pages_movable_ = false;
    }
    annotations_ = annotations_ || name == "Annots";
    // A pattern's space is that of the page that paints with it, so moving
    // a page's content would move its patterns with it; a user unit scales
    // the page as other renderers read it.
    if (name == "Pattern" || name == "UserUnit") pages_movable_ = false;
    i_ = *end;
    return Read::Done;
}

// A number, or a reference to an object by its number, after a key; looked
// at ahead, so that the tokens are read again as they come. None when cut
// off.
std::optional<NameScanner::Value> NameScanner::value_after(std::size_t at) const {
    const auto token = [&](std::size_t from) -> std::optional<std::pair<std::string_view, std::size_t>> {
        const auto start = token_start(from);
        if (!start) return std::nullopt;
        const auto end = regular_end(*start);
        if (!end) return std::nullopt;
        return std::pair{std::string_view(reinterpret_cast<const char*>(b_.data()) + *start, *end - *start), *end};
    };
    const auto value = token(at);
    if (!value) return std::nullopt;
    const auto n = integer(value->first);
    if (!n) return Value{};
    const auto generation = token(value->second);
    if (!generation) return std::nullopt;
    if (integer(generation->first)) {
        const auto reference = token(generation->second);
        if (!reference) return std::nullopt;
        if (reference->first == "R") return Value{.number = n, .reference = true};
    }
    return Value{.number = n};
}

// The data after the keyword and its end of line, passed over by the
// length; what has not come yet is passed over as it comes.
NameScanner::Read NameScanner::stream(std::size_t at) {
    if (cut_off(at)) return Read::CutOff;
    if (at < b_.size() && b_[at] == '\r') {
        ++at;
        if (cut_off(at)) return Read::CutOff;
    }
    if (at < b_.size() && b_[at] == '\n') ++at;
    const std::uint64_t here = b_.size() - at;
    if (*length_ <= here) {
        i_ = at + static_cast<std::size_t>(*length_);
    } else {
        if (last_) return stop(OptionalContent::CannotTell);
        data_left_ = *length_ - here;
        i_ = b_.size();
    }
    length_.reset();
    after_data_ = true;
    return Read::Done;
}

NameScanner::Read NameScanner::end_of_data() {
    const auto start = token_start(i_);
    if (!start) return Read::CutOff;
    const auto end = regular_end(*start);
    if (!end) return Read::CutOff;
    const std::string_view token(reinterpret_cast<const char*>(b_.data()) + *start, *end - *start);
    if (token != "endstream") return stop(OptionalContent::CannotTell);
    after_data_ = false;
    i_ = *end;
    return Read::Done;
}

PdfNames names_in(std::span<const std::uint8_t> pdf) {
    NameScanner scanner;
    scanner.feed(pdf);
    return scanner.finish();
}

}  // namespace print
