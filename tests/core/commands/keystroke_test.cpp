/*
 * Pins the text form of a key combination: what parses, what is refused, how a parsed value is
 * written back, and how display() renders it. Accepted texts run through a table that checks the
 * parsed fields and the round trip together, while a refused text need only yield no value. The
 * last test covers a separate lookup, from a shifted character to the plain character of the same
 * key.
 */
#include <gtest/gtest.h>

#include "core/commands/keystroke.h"

using commands::Keystroke;
using commands::parse_keystroke;

TEST(Keystroke, ParsesModifiersAndKeys) {
    struct Case {
        const char* text;
        Keystroke expected;
    };
    // The hyphen is both the separator and a key, so "ctrl--" must give ctrl with the key "-", and
    // a lone "-" is that key with no modifier.
    const Case cases[] = {
        {"pagedown", {false, false, false, "pagedown"}},
        {"ctrl--", {true, false, false, "-"}},
        {"ctrl-shift--", {true, false, true, "-"}},
        {"ctrl-shift-=", {true, false, true, "="}},
        {"ctrl-+", {true, false, false, "+"}},
        {"ctrl-;", {true, false, false, ";"}},
        {"ctrl-,", {true, false, false, ","}},
        {"alt-down", {false, true, false, "down"}},
        {"shift-f3", {false, false, true, "f3"}},
        {"ctrl-shift-tab", {true, false, true, "tab"}},
        {"-", {false, false, false, "-"}},
        {"f11", {false, false, false, "f11"}},
    };
    for (const auto& c : cases) {
        auto ks = parse_keystroke(c.text);
        ASSERT_TRUE(ks) << c.text << ": " << ks.error().message();
        EXPECT_EQ(*ks, c.expected) << c.text;
        EXPECT_EQ(ks->text(), c.text);
    }
}

TEST(Keystroke, DistinctKeysStayDistinct) {
    EXPECT_NE(*parse_keystroke("ctrl-="), *parse_keystroke("ctrl-+"));
    EXPECT_NE(*parse_keystroke("ctrl-="), *parse_keystroke("ctrl-;"));
    EXPECT_NE(*parse_keystroke("ctrl-shift-="), *parse_keystroke("ctrl-="));
}

TEST(Keystroke, RejectsMalformedTexts) {
    // Key names are matched by case and exact spelling: "ctrl-A" and "ctrl-pgdn" fail, although
    // "ctrl-shift-z" and "pagedown" parse.
    for (const char* bad : {"", "ctrl-", "ctrl-ctrl-a", "meta-a", "ctrl-A", "ctrl-pgdn", "f0", "f25", "ctrl-ab",
                            "shift-", "ctrl- "}) {
        EXPECT_FALSE(parse_keystroke(bad)) << '"' << bad << '"';
    }
}

TEST(Keystroke, Display) {
    EXPECT_EQ(parse_keystroke("ctrl-shift-z")->display(), "Ctrl+Shift+Z");
    EXPECT_EQ(parse_keystroke("pagedown")->display(), "Page Down");
    EXPECT_EQ(parse_keystroke("ctrl--")->display(), "Ctrl+-");
    EXPECT_EQ(parse_keystroke("f2")->display(), "F2");
}

TEST(Keystroke, ShiftedPunctuationTable) {
    const std::pair<char, char> table[] = {{'+', '='}, {'_', '-'}, {':', ';'}, {'<', ','}, {'>', '.'},
                                           {'?', '/'}, {'!', '1'}, {')', '0'}, {'~', '`'}, {'"', '\''}};
    for (const auto& [shifted, base] : table) EXPECT_EQ(commands::unshifted_key(shifted), base) << shifted;
    for (char plain : {'=', '-', ';', 'a', '1', ','}) EXPECT_FALSE(commands::unshifted_key(plain)) << plain;
}
