/*
 * Checks the JSON reader at two levels: the tree from parse_json_tree, turned into one line of
 * text by dump so that a whole tree compares as a string, and the settings that parse_app_config
 * reads from a very large text. The tree must keep numbers, key order and repeated keys as
 * written, and refuse malformed input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config/app_config.h"
#include "core/config/json_tree.h"

namespace {

// The tree written back in one line, kinds marked: what a reader of it sees.
std::string dump(const JsonNode& n) {
    switch (n.kind) {
    case JsonNode::Kind::Null: return "null";
    case JsonNode::Kind::Bool: return n.boolean ? "true" : "false";
    case JsonNode::Kind::Int: return "i" + std::to_string(n.sint);
    case JsonNode::Kind::UInt: return "u" + std::to_string(n.uint);
    // Prints the number's own text, so 3.50 keeps its last zero.
    case JsonNode::Kind::Float: return "f" + std::string(n.text);
    case JsonNode::Kind::String: return "'" + std::string(n.text) + "'";
    case JsonNode::Kind::Array: {
        std::string out = "[";
        // The opening bracket alone has length 1, so a comma comes only from the second item on.
        for (const JsonNode& item : n.items) out += (out.size() > 1 ? "," : "") + dump(item);
        return out + "]";
    }
    case JsonNode::Kind::Object: {
        std::string out = "{";
        for (const auto& [key, value] : n.members) out += (out.size() > 1 ? "," : "") + std::string(key) + ":" + dump(value);
        return out + "}";
    }
    }
    return "?";
}

}  // namespace

TEST(JsonTree, KeepsWhatWasWritten) {
    // Repeated keys both stay, in order. 18446744073709551615 is the largest 64-bit unsigned
    // value; one more becomes a Float kept as text, as does 1e400, too large for a double. The
    // minus sign makes -0 a signed integer.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"b": 1, "a": [true, null, -2, 3.50, "x\ny"], "b": {}})", "{b:u1,a:[true,null,i-2,f3.50,'x\ny'],b:{}}"},
        {R"([[], [[1e400]], {"": ""}, -0, 18446744073709551615, 18446744073709551616])",
         "[[],[[f1e400]],{:''},i0,u18446744073709551615,f18446744073709551616]"},
        {R"("\u00e9\"\\")", "'\xC3\xA9\"\\'"},
        {" \t\r\n{\"k\" : [ 0 , 1 ]} \n", "{k:[u0,u1]}"},
        {R"(["a\"]", "{", 2, {"k": ["}", {"]": "["}]}])", "['a\"]','{',u2,{k:['}',{]:'['}]}]"},
    };
    for (const auto& [text, expected] : cases) {
        const auto tree = parse_json_tree(text);
        ASSERT_TRUE(tree) << text << ": " << tree.error();
        EXPECT_EQ(dump(*tree), expected) << text;
    }
    // Views into the tree stay valid when the tree moves.
    auto first = parse_json_tree(R"({"list": ["one", "two"]})");
    ASSERT_TRUE(first);
    // Taken before the move, so the read below fails if moving relocates the nodes.
    const JsonNode* list = &first->members[0].second;
    const JsonTree moved = std::move(*first);
    EXPECT_EQ(std::string(list->items[1].text), "two");
    EXPECT_EQ(dump(moved), "{list:['one','two']}");
}

TEST(JsonTree, RefusesWhatIsNotOneValue) {
    // Among these are empty input, stray commas, a second value after the first, unbalanced
    // brackets, a leading zero and a raw control byte in a string.
    for (const char* text : {"", "[1,,2]", "[1,]", "{\"a\":1,}", "[1] 2", "{\"a\"}", "[\"open", "[[1]", "[1]]",
                             "{\"a\":1 \"b\":2}", "[01]", "nul", "\"\x01\""}) {
        EXPECT_FALSE(parse_json_tree(text)) << text;
    }
}

// 14.7 MB of one unknown key's array of zeros once took 335 s and 946 MB
// before the window came; the key after it is still read.
TEST(JsonTree, LargeSettingsFileOfZerosIsReadWhole) {
    // One block is 2000 bytes, so 7350 of them pass the 14.7 million mark. The theme then stands
    // between two unknown keys, the second with nested values.
    std::string zeros;
    for (int i = 0; i < 1000; ++i) zeros += ",0";
    std::string text = R"({"zzz":[0)";
    while (text.size() < 14'700'000) text += zeros;
    text += R"(],"theme":"Night","zzz2":[[0,0],{"x":[0]}]})";
    const auto config = parse_app_config(text);
    ASSERT_TRUE(config) << config.error().message;
    EXPECT_EQ(config->theme, "Night");
}
