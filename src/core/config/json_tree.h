#pragma once
// A JSON value read strictly and kept as written: members in file order with
// duplicates, and integers told apart from other numbers.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A member as a struct of its own, not a std::pair: clang cannot check a pair
// of a type that is still incomplete.
struct JsonMember;

struct JsonNode {
    enum class Kind { Null, Bool, Int, UInt, Float, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t sint = 0;   // Int: a negative integer
    std::uint64_t uint = 0;  // UInt: a non-negative integer
    std::string text;        // String: the text; Float: the number as written
    std::vector<JsonNode> items;
    std::vector<JsonMember> members;
};

struct JsonMember {
    std::string first;
    JsonNode second;
};

// One value with only whitespace around it; the error text says where it failed.
std::expected<JsonNode, std::string> parse_json_tree(std::string_view text);
