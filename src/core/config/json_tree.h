#pragma once
// A JSON value read strictly and kept as written: members in file order with
// duplicates, and integers told apart from other numbers.
//
// The tree is compact: a value is 12 bytes, a member 20, texts are stored once
// in one block, and every block is sized exactly by a first pass over the
// text, so reading costs at most about six times the text's size in memory
// and time linear in it. A JsonNode is a view into the JsonTree that holds it
// and is valid as long as that tree lives.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

struct JsonNode;
struct JsonMember;

namespace json_detail {

// A text stored in the tree: a 32-bit length, then its bytes.
inline std::string_view stored_text(const char* stored) {
    if (!stored) return {};
    std::uint32_t size = 0;
    std::memcpy(&size, stored, sizeof size);
    return {stored + sizeof size, size};
}

// What callers use of a text: a string_view that also converts to std::string.
template <class Derived>
struct TextAccess {
    std::string_view view() const { return static_cast<const Derived*>(this)->get(); }
    operator std::string_view() const { return view(); }
    operator std::string() const { return std::string(view()); }
    const char* data() const { return view().data(); }
    std::size_t size() const { return view().size(); }
    bool empty() const { return view().empty(); }
    char front() const { return view().front(); }
    friend bool operator==(const Derived& a, std::string_view b) { return a.view() == b; }
};

// The members below take no room in a node: each finds its node from its own
// address, which the node's layout fixes.
struct NodeText : TextAccess<NodeText> {
    std::string_view get() const;
};

struct NodeItems {
    const JsonNode* begin() const;
    const JsonNode* end() const;
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    const JsonNode& operator[](std::size_t i) const;
};

struct NodeMembers {
    const JsonMember* begin() const;
    const JsonMember* end() const;
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    const JsonMember& operator[](std::size_t i) const;
};

}  // namespace json_detail

// Packed to 4 bytes so that a node is 12 bytes and a member 20 on every ABI;
// x86-64 and ARM64 load 8-byte fields at 4-byte alignment.
#pragma pack(push, 4)

// A member's name.
struct JsonKey : json_detail::TextAccess<JsonKey> {
    const char* stored = nullptr;
    std::string_view get() const { return json_detail::stored_text(stored); }
};

struct JsonNode {
    enum class Kind : std::uint8_t { Null, Bool, Int, UInt, Float, String, Array, Object };
    Kind kind = Kind::Null;
    // Array and Object: the number of items or members, 24 bits in two parts.
    std::uint8_t count_high = 0;
    std::uint16_t count_low = 0;
    union {
        std::uint64_t uint = 0;      // UInt: a non-negative integer
        std::int64_t sint;           // Int: a negative integer
        bool boolean;                // Bool
        const char* stored;          // String: the text; Float: the number as written
        const JsonNode* first_item;  // Array
        const JsonMember* first_member;  // Object
    };
    [[no_unique_address]] json_detail::NodeText text;
    [[no_unique_address]] json_detail::NodeItems items;
    [[no_unique_address]] json_detail::NodeMembers members;

    std::size_t count() const { return (std::size_t{count_high} << 16) | count_low; }
};

struct JsonMember {
    JsonKey first;
    JsonNode second;
};
#pragma pack(pop)

static_assert(sizeof(JsonNode) == 12);
static_assert(sizeof(JsonMember) == 20);

// The most items or members one array or object holds (24 bits).
inline constexpr std::size_t kJsonMaxCount = (std::size_t{1} << 24) - 1;

// A parsed document: the top value, and the storage every node points into.
// Move-only; moving keeps every node valid.
struct JsonTree : JsonNode {
    std::unique_ptr<JsonNode[]> item_store;
    std::unique_ptr<JsonMember[]> member_store;
    std::unique_ptr<char[]> text_store;
};

// The deepest nesting read, the outermost value counting as one level. A
// settings file needs 5 and a translation file 2 or 3; the tree is torn down
// a frame per level, so a file nested deeper is refused before it is built.
inline constexpr std::size_t kJsonMaxDepth = 64;

// One value with only whitespace around it, nested at most kJsonMaxDepth
// levels, at most kJsonMaxCount values in one array or object and less than
// 4 GiB; the error text says where it failed.
std::expected<JsonTree, std::string> parse_json_tree(std::string_view text);

namespace json_detail {

inline const JsonNode& node_of(const void* member, std::size_t offset) {
    return *reinterpret_cast<const JsonNode*>(static_cast<const char*>(member) - offset);
}

inline std::string_view NodeText::get() const {
    const JsonNode& n = node_of(this, offsetof(JsonNode, text));
    return n.kind == JsonNode::Kind::String || n.kind == JsonNode::Kind::Float ? stored_text(n.stored)
                                                                                : std::string_view{};
}

inline std::size_t NodeItems::size() const {
    const JsonNode& n = node_of(this, offsetof(JsonNode, items));
    return n.kind == JsonNode::Kind::Array ? n.count() : 0;
}
inline const JsonNode* NodeItems::begin() const {
    const JsonNode& n = node_of(this, offsetof(JsonNode, items));
    return n.kind == JsonNode::Kind::Array ? n.first_item : nullptr;
}
inline const JsonNode* NodeItems::end() const { return begin() + size(); }
inline const JsonNode& NodeItems::operator[](std::size_t i) const { return begin()[i]; }

inline std::size_t NodeMembers::size() const {
    const JsonNode& n = node_of(this, offsetof(JsonNode, members));
    return n.kind == JsonNode::Kind::Object ? n.count() : 0;
}
inline const JsonMember* NodeMembers::begin() const {
    const JsonNode& n = node_of(this, offsetof(JsonNode, members));
    return n.kind == JsonNode::Kind::Object ? n.first_member : nullptr;
}
inline const JsonMember* NodeMembers::end() const { return begin() + size(); }
inline const JsonMember& NodeMembers::operator[](std::size_t i) const { return begin()[i]; }

}  // namespace json_detail
