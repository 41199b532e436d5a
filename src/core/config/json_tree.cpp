#include "core/config/json_tree.h"

#include <charconv>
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

// The JSON reader refuses a number beyond double range before any reader of
// ours could judge it. Each such number is handed to it as 0e0, padded to the
// same length so that error positions hold, and its text is kept by its place
// among the document's numbers.
struct Overflows {
    std::string text;
    std::vector<std::pair<std::size_t, std::string>> numbers;  // (index among numbers, text)
};

Overflows mask_overflowing_numbers(std::string_view in) {
    Overflows out{std::string(in), {}};
    std::size_t index = 0;
    for (std::size_t i = 0; i < in.size();) {
        const char c = in[i];
        if (c == '"') {
            for (++i; i < in.size() && in[i] != '"'; ++i)
                if (in[i] == '\\') ++i;
            ++i;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            const std::size_t start = i;
            while (i < in.size() && (std::string_view("0123456789+-.eE").find(in[i]) != std::string_view::npos)) ++i;
            const std::string_view number = in.substr(start, i - start);
            if (is_json_number(number) && overflows_double(number)) {
                out.numbers.emplace_back(index, std::string(number));
                out.text.replace(start, number.size(), "0e0" + std::string(number.size() - 3, ' '));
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
    JsonNode root;
    std::string error;
    // Numbers the reader saw as 0e0, with their index among all numbers.
    std::vector<std::pair<std::size_t, std::string>> overflows;

    bool null() override { return add(JsonNode{}); }
    bool boolean(bool v) override {
        JsonNode n;
        n.kind = JsonNode::Kind::Bool;
        n.boolean = v;
        return add(std::move(n));
    }
    bool number_integer(number_integer_t v) override {
        JsonNode n;
        n.kind = JsonNode::Kind::Int;
        n.sint = v;
        ++numbers_;
        return add(std::move(n));
    }
    bool number_unsigned(number_unsigned_t v) override {
        JsonNode n;
        n.kind = JsonNode::Kind::UInt;
        n.uint = v;
        ++numbers_;
        return add(std::move(n));
    }
    bool number_float(number_float_t, const string_t& raw) override {
        JsonNode n;
        n.kind = JsonNode::Kind::Float;
        n.text = raw;
        if (next_overflow_ < overflows.size() && overflows[next_overflow_].first == numbers_)
            n.text = std::move(overflows[next_overflow_++].second);
        ++numbers_;
        return add(std::move(n));
    }
    bool string(string_t& v) override {
        JsonNode n;
        n.kind = JsonNode::Kind::String;
        n.text = std::move(v);
        return add(std::move(n));
    }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override {
        JsonNode n;
        n.kind = JsonNode::Kind::Object;
        return open(std::move(n));
    }
    bool key(string_t& k) override {
        stack_.back()->members.emplace_back(std::move(k), JsonNode{});
        return true;
    }
    bool end_object() override {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        JsonNode n;
        n.kind = JsonNode::Kind::Array;
        return open(std::move(n));
    }
    bool end_array() override {
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
        error = "at byte " + std::to_string(position) + ": " + ex.what();
        return false;
    }

private:
    JsonNode* place(JsonNode&& n) {
        if (stack_.empty()) {
            root = std::move(n);
            return &root;
        }
        JsonNode* top = stack_.back();
        if (top->kind == JsonNode::Kind::Array) {
            top->items.push_back(std::move(n));
            return &top->items.back();
        }
        top->members.back().second = std::move(n);
        return &top->members.back().second;
    }
    bool add(JsonNode&& n) {
        place(std::move(n));
        return true;
    }
    bool open(JsonNode&& n) {
        // Refused before it is placed: the tree held so far stays within the
        // bound, so tearing it down cannot run out of stack either.
        if (stack_.size() == kJsonMaxDepth) {
            error = "nested deeper than " + std::to_string(kJsonMaxDepth) + " levels";
            return false;
        }
        stack_.push_back(place(std::move(n)));
        return true;
    }
    // Pointers stay valid: a container is only appended to while it is on top.
    std::vector<JsonNode*> stack_;
    std::size_t numbers_ = 0;
    std::size_t next_overflow_ = 0;
};

}  // namespace

std::expected<JsonNode, std::string> parse_json_tree(std::string_view text) {
    Overflows masked = mask_overflowing_numbers(text);
    TreeBuilder builder;
    builder.overflows = std::move(masked.numbers);
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(masked.text, &builder, nlohmann::json::input_format_t::json, true, false);
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    if (!ok) return std::unexpected(builder.error.empty() ? std::string("invalid JSON") : builder.error);
    return std::move(builder.root);
}
