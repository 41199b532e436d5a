/*
 * Converts between keystroke text and Keystroke values, and renders them for display.
 * parse_keystroke strips modifiers from the front and hands what is left to is_valid_key, which
 * knows single characters, function keys and the named keys. For a valid key, text() gives a form
 * that parses back to an equal value. Matching is case-sensitive and the accepted spellings are
 * lower case.
 */
#include "core/commands/keystroke.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace commands {

namespace {

struct NamedKey {
    std::string_view name;
    std::string_view display;
};

// Shared by is_valid_key and display(), so a key added here is both accepted and labelled.
constexpr std::array kNamedKeys = {
    NamedKey{"pagedown", "Page Down"}, NamedKey{"pageup", "Page Up"},  NamedKey{"home", "Home"},
    NamedKey{"end", "End"},            NamedKey{"up", "Up"},           NamedKey{"down", "Down"},
    NamedKey{"left", "Left"},          NamedKey{"right", "Right"},     NamedKey{"escape", "Esc"},
    NamedKey{"enter", "Enter"},        NamedKey{"backspace", "Backspace"}, NamedKey{"delete", "Delete"},
    NamedKey{"insert", "Insert"},      NamedKey{"space", "Space"},     NamedKey{"tab", "Tab"},
};

// Punctuation keys of a US layout with the character they give under shift.
constexpr std::array<std::pair<char, char>, 21> kShifted = {{
    {'!', '1'}, {'@', '2'}, {'#', '3'}, {'$', '4'}, {'%', '5'}, {'^', '6'}, {'&', '7'},
    {'*', '8'}, {'(', '9'}, {')', '0'}, {'_', '-'}, {'+', '='}, {'{', '['}, {'}', ']'},
    {'|', '\\'}, {':', ';'}, {'"', '\''}, {'<', ','}, {'>', '.'}, {'?', '/'}, {'~', '`'},
}};

// Accepts f1 to f24. The length limit leaves at most two digits, so stoi cannot overflow.
bool is_function_key(std::string_view key) {
    if (key.size() < 2 || key.size() > 3 || key[0] != 'f') return false;
    if (!std::all_of(key.begin() + 1, key.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    // Refuses "f0" and also "f01", so each key has one spelling and equality on the text is
    // enough.
    if (key[1] == '0') return false;
    const int n = std::stoi(std::string(key.substr(1)));
    return n >= 1 && n <= 24;
}

// Printable ASCII without the space, which is written "space", and without capitals, which are
// written as shift plus the small letter.
bool is_key_character(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f) return false;
    return !(c >= 'A' && c <= 'Z');
}

}  // namespace

bool is_valid_key(std::string_view key) {
    if (key.size() == 1) return is_key_character(key[0]);
    if (is_function_key(key)) return true;
    return std::any_of(kNamedKeys.begin(), kNamedKeys.end(), [&](const NamedKey& k) { return k.name == key; });
}

std::optional<char> unshifted_key(char produced) {
    for (const auto& [shifted, base] : kShifted) {
        if (shifted == produced) return base;
    }
    return std::nullopt;
}

std::expected<Keystroke, KeystrokeError> parse_keystroke(std::string_view text) {
    const auto fail = [&](std::string reason) {
        return std::unexpected(KeystrokeError{std::string(text), std::move(reason)});
    };
    Keystroke ks;
    std::string_view rest = text;
    // A modifier is a word and "-" with something after it; "ctrl--" ends in the minus key.
    for (;;) {
        const auto dash = rest.find('-');
        // In "ctrl--" the first dash is at 4 with one character after it, so "ctrl" is taken; the
        // remaining "-" has its dash at 0 and is the key. "ctrl-" stops here whole and fails as an
        // unknown key.
        if (dash == std::string_view::npos || dash == 0 || dash + 1 >= rest.size()) break;
        const std::string_view word = rest.substr(0, dash);
        bool* flag = nullptr;
        if (word == "ctrl") flag = &ks.ctrl;
        else if (word == "alt") flag = &ks.alt;
        else if (word == "shift") flag = &ks.shift;
        else return fail("unknown modifier \"" + std::string(word) + "\"");
        if (*flag) return fail("modifier \"" + std::string(word) + "\" given twice");
        *flag = true;
        rest.remove_prefix(dash + 1);
    }
    // Reached only for empty input, since the loop always leaves at least one character.
    if (rest.empty()) return fail("no key");
    if (!is_valid_key(rest)) return fail("unknown key \"" + std::string(rest) + "\"");
    ks.key = std::string(rest);
    return ks;
}

std::string Keystroke::text() const {
    std::string out;
    if (ctrl) out += "ctrl-";
    if (alt) out += "alt-";
    if (shift) out += "shift-";
    return out + key;
}

std::string Keystroke::display() const {
    std::string out;
    if (ctrl) out += "Ctrl+";
    if (alt) out += "Alt+";
    if (shift) out += "Shift+";
    for (const auto& k : kNamedKeys) {
        if (k.name == key) return out + std::string(k.display);
    }
    if (is_function_key(key)) return out + "F" + key.substr(1);
    std::string shown = key;
    // The cast matters because toupper is undefined for negative values other than EOF.
    if (shown.size() == 1) shown[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(shown[0])));
    return out + shown;
}

}  // namespace commands
