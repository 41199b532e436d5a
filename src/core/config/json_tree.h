#pragma once
// A JSON value read strictly and kept as written: members in file order with
// duplicates, and integers told apart from other numbers.

#include <cstddef>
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

// The deepest nesting read, the outermost value counting as one level. A
// settings file needs 5 and a translation file 2 or 3; the tree is torn down
// a frame per level, so a file nested deeper is refused before it is built.
inline constexpr std::size_t kJsonMaxDepth = 64;

// One value with only whitespace around it, nested at most kJsonMaxDepth
// levels; the error text says where it failed.
std::expected<JsonNode, std::string> parse_json_tree(std::string_view text);
