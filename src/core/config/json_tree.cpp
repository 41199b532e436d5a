#include "core/config/json_tree.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

// A number as JSON writes it: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_json_number(std::string_view s) {
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        return i > start;
    };
    if (i < s.size() && s[i] == '-') ++i;
    if (i < s.size() && s[i] == '0') ++i;
    else if (!digits()) return false;
    if (i < s.size() && s[i] == '.' && (++i, !digits())) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == s.size();
}

// Too large for a double; one too small is read as zero and left alone.
bool overflows_double(std::string_view s) {
    double v = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    if (res.ec != std::errc::result_out_of_range) return false;
    // Out of range either way: the sign of the exponent of its leading digit tells which.
    std::string_view mantissa = s;
    long exponent = 0;
    if (const auto e = s.find_first_of("eE"); e != std::string_view::npos) {
        std::string_view tail = s.substr(e + 1);
        if (!tail.empty() && tail.front() == '+') tail.remove_prefix(1);
        if (std::from_chars(tail.data(), tail.data() + tail.size(), exponent).ec == std::errc::result_out_of_range)
            return tail.front() != '-';
        mantissa = s.substr(0, e);
    }
    const std::string_view whole = mantissa.substr(0, mantissa.find('.'));
    const auto first = whole.find_first_of("123456789");
    return first != std::string_view::npos && exponent + static_cast<long>(whole.size() - first) > 0;
}


// What the first pass learns: the size of every array and object in document
// order, the totals that size the tree's blocks, and the numbers the JSON
// reader would refuse.
struct Shape {
    std::vector<std::uint32_t> counts;
    std::size_t items = 0;
    std::size_t members = 0;
    std::size_t text_bytes = 0;
    // (index among numbers, text) of numbers beyond double range.
    std::vector<std::pair<std::size_t, std::string>> overflows;
};

bool in_number(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Counts by commas: on valid JSON exact, on other text only an estimate that
// the builder checks against (the reader then refuses the text anyway).
std::expected<Shape, std::string> measure(std::string_view in) {
    Shape shape;
    struct Open {
        std::size_t index;
        bool object;
        bool empty;
    };
    std::vector<Open> stack;
    const auto close = [&](const Open& o) { (o.object ? shape.members : shape.items) += shape.counts[o.index]; };
    std::size_t number_index = 0;
    for (std::size_t i = 0; i < in.size();) {
        const char c = in[i];
        if (is_space(c)) {
            ++i;
            continue;
        }
        if (!stack.empty() && stack.back().empty && c != ']' && c != '}') {
            stack.back().empty = false;
            shape.counts[stack.back().index] = 1;
        }
        if (c == '"') {
            const std::size_t start = ++i;
            for (; i < in.size() && in[i] != '"'; ++i)
                if (in[i] == '\\') ++i;
            // A decoded text is never longer than its escaped form.
            shape.text_bytes += sizeof(std::uint32_t) + (std::min(i, in.size()) - start);
            ++i;
        } else if (c == '[' || c == '{') {
            if (stack.size() == kJsonMaxDepth) return std::unexpected("nested deeper than " + std::to_string(kJsonMaxDepth) + " levels");
            stack.push_back({shape.counts.size(), c == '{', true});
            shape.counts.push_back(0);
            ++i;
        } else if (c == ']' || c == '}') {
            if (!stack.empty()) {
                close(stack.back());
                stack.pop_back();
            }
            ++i;
        } else if (c == ',') {
            if (!stack.empty() && ++shape.counts[stack.back().index] > kJsonMaxCount)
                return std::unexpected("more than " + std::to_string(kJsonMaxCount) + " values in one array or object");
            ++i;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            const std::size_t start = i;
            while (i < in.size() && in_number(in[i])) ++i;
            const std::string_view number = in.substr(start, i - start);
            const bool exponent = number.find_first_of("eE") != std::string_view::npos;
            // Kept as text: a fraction, an exponent, or an integer that may not fit 64 bits.
            if (exponent || number.find('.') != std::string_view::npos || number.size() >= 19)
                shape.text_bytes += sizeof(std::uint32_t) + number.size();
            // Only an exponent or some 309 digits reach beyond double range.
            if ((exponent || number.size() > 300) && is_json_number(number) && overflows_double(number))
                shape.overflows.emplace_back(number_index, std::string(number));
            ++number_index;
        } else {
            ++i;
        }
    }
    // Left open: the reader refuses the text, after the builder got that far.
    for (const Open& o : stack) close(o);
    return shape;
}

// The JSON reader refuses a number beyond double range before any reader of
// ours could judge it. Each such number is handed to it as 0e0, padded to the
// same length so that error positions hold; its text is kept by its place
// among the document's numbers.
std::string mask_overflowing_numbers(std::string_view in, const Shape& shape) {
    std::string out(in);
    std::size_t next = 0;
    std::size_t index = 0;
    for (std::size_t i = 0; i < in.size() && next < shape.overflows.size();) {
        const char c = in[i];
        if (c == '"') {
            for (++i; i < in.size() && in[i] != '"'; ++i)
                if (in[i] == '\\') ++i;
            ++i;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            const std::size_t start = i;
            while (i < in.size() && in_number(in[i])) ++i;
            if (shape.overflows[next].first == index) {
                out.replace(start, i - start, "0e0" + std::string(i - start - 3, ' '));
                ++next;
            }
            ++index;
        } else {
            ++i;
        }
    }
    return out;
}

class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    TreeBuilder(JsonTree& tree, Shape& shape) : tree_(tree), shape_(shape) {
        if (shape.items) tree.item_store = std::make_unique<JsonNode[]>(shape.items);
        if (shape.members) tree.member_store = std::make_unique<JsonMember[]>(shape.members);
        if (shape.text_bytes) tree.text_store = std::make_unique_for_overwrite<char[]>(shape.text_bytes);
    }

    std::string error;

    bool null() override { return place(JsonNode{}); }
    bool boolean(bool v) override {
        JsonNode n;
        n.kind = JsonNode::Kind::Bool;
        n.boolean = v;
        return place(n);
    }
    bool number_integer(number_integer_t v) override {
        JsonNode n;
        n.kind = JsonNode::Kind::Int;
        n.sint = v;
        ++numbers_;
        return place(n);
    }
    bool number_unsigned(number_unsigned_t v) override {
        JsonNode n;
        n.kind = JsonNode::Kind::UInt;
        n.uint = v;
        ++numbers_;
        return place(n);
    }
    bool number_float(number_float_t, const string_t& raw) override {
        std::string_view written = raw;
        if (next_overflow_ < shape_.overflows.size() && shape_.overflows[next_overflow_].first == numbers_)
            written = shape_.overflows[next_overflow_++].second;
        ++numbers_;
        JsonNode n;
        n.kind = JsonNode::Kind::Float;
        return store_into(n, written);
    }
    bool string(string_t& v) override {
        JsonNode n;
        n.kind = JsonNode::Kind::String;
        return store_into(n, v);
    }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(JsonNode::Kind::Object); }
    bool key(string_t& k) override {
        Level& top = stack_.back();
        if (top.filled == top.count) return inconsistent();
        const char* stored = store(k);
        if (!stored) return inconsistent();
        tree_.member_store[top.base + top.filled++].first.stored = stored;
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(JsonNode::Kind::Array); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
        error = "at byte " + std::to_string(position) + ": " + ex.what();
        return false;
    }

private:
    struct Level {
        JsonNode* node;
        std::size_t base;
        std::size_t count;
        std::size_t filled;
    };

    bool inconsistent() {
        error = "invalid JSON";
        return false;
    }
    // The stored text, or null when it does not fit (the nodes are packed:
    // no reference to their fields is taken).
    const char* store(std::string_view s) {
        const std::uint32_t size = static_cast<std::uint32_t>(s.size());
        if (shape_.text_bytes - text_used_ < sizeof size + s.size()) return nullptr;
        char* at = tree_.text_store.get() + text_used_;
        std::memcpy(at, &size, sizeof size);
        std::memcpy(at + sizeof size, s.data(), s.size());
        text_used_ += sizeof size + s.size();
        return at;
    }
    bool store_into(JsonNode& n, std::string_view s) {
        n.stored = store(s);
        return n.stored ? place(n) : inconsistent();
    }
    JsonNode* slot() {
        if (stack_.empty()) return &tree_;
        Level& top = stack_.back();
        if (top.node->kind == JsonNode::Kind::Object)
            return top.filled == 0 ? nullptr : &tree_.member_store[top.base + top.filled - 1].second;
        if (top.filled == top.count) return nullptr;
        return &tree_.item_store[top.base + top.filled++];
    }
    bool place(const JsonNode& n) {
        JsonNode* at = slot();
        if (!at) return inconsistent();
        *at = n;
        return true;
    }
    bool open(JsonNode::Kind kind) {
        // Refused before it is placed, as the first pass did.
        if (stack_.size() == kJsonMaxDepth) {
            error = "nested deeper than " + std::to_string(kJsonMaxDepth) + " levels";
            return false;
        }
        if (containers_ == shape_.counts.size()) return inconsistent();
        const std::size_t count = shape_.counts[containers_++];
        const bool object = kind == JsonNode::Kind::Object;
        std::size_t& used = object ? members_used_ : items_used_;
        if ((object ? shape_.members : shape_.items) - used < count) return inconsistent();
        JsonNode n;
        n.kind = kind;
        if (object) n.first_member = tree_.member_store.get() + used;
        else n.first_item = tree_.item_store.get() + used;
        JsonNode* at = slot();
        if (!at) return inconsistent();
        *at = n;
        stack_.push_back({at, used, count, 0});
        used += count;
        return true;
    }
    bool close() {
        const Level top = stack_.back();
        stack_.pop_back();
        if (top.filled != top.count) return inconsistent();
        top.node->count_high = static_cast<std::uint8_t>(top.count >> 16);
        top.node->count_low = static_cast<std::uint16_t>(top.count);
        return true;
    }

    JsonTree& tree_;
    Shape& shape_;
    std::vector<Level> stack_;
    std::size_t containers_ = 0;
    std::size_t items_used_ = 0;
    std::size_t members_used_ = 0;
    std::size_t text_used_ = 0;
    std::size_t numbers_ = 0;
    std::size_t next_overflow_ = 0;
};

}  // namespace

std::expected<JsonTree, std::string> parse_json_tree(std::string_view text) {
    // Text lengths are stored in 32 bits.
    if (text.size() >= (std::size_t{1} << 32)) return std::unexpected(std::string("larger than 4 GiB"));
    auto shape = measure(text);
    if (!shape) return std::unexpected(std::move(shape.error()));
    JsonTree tree;
    bool ok = false;
    std::string error;
    try {
        TreeBuilder builder(tree, *shape);
        // The copy only for the rare text with a number beyond double range.
        if (shape->overflows.empty()) {
            ok = nlohmann::json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, true, false);
        } else {
            const std::string masked = mask_overflowing_numbers(text, *shape);
            ok = nlohmann::json::sax_parse(masked, &builder, nlohmann::json::input_format_t::json, true, false);
        }
        error = std::move(builder.error);
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    if (!ok) return std::unexpected(error.empty() ? std::string("invalid JSON") : error);
    return tree;
}
