#include "core/config/json_tree.h"

#include <nlohmann/json.hpp>

namespace {

class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    JsonNode root;
    std::string error;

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
        return add(std::move(n));
    }
    bool number_unsigned(number_unsigned_t v) override {
        JsonNode n;
        n.kind = JsonNode::Kind::UInt;
        n.uint = v;
        return add(std::move(n));
    }
    bool number_float(number_float_t, const string_t& raw) override {
        JsonNode n;
        n.kind = JsonNode::Kind::Float;
        n.text = raw;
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
        stack_.push_back(place(std::move(n)));
        return true;
    }
    // Pointers stay valid: a container is only appended to while it is on top.
    std::vector<JsonNode*> stack_;
};

}  // namespace

std::expected<JsonNode, std::string> parse_json_tree(std::string_view text) {
    TreeBuilder builder;
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, true, false);
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    if (!ok) return std::unexpected(builder.error.empty() ? std::string("invalid JSON") : builder.error);
    return std::move(builder.root);
}
