#pragma once
// One keystroke: modifiers and a key, written as text such as "ctrl-shift-z",
// "alt-down" or "ctrl--" (ctrl with the minus key).

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace commands {

struct Keystroke {
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    // A key name ("pagedown", "f1", "space") or one character ("a", "0", "=").
    std::string key;

    bool operator==(const Keystroke&) const = default;

    // The canonical text: modifiers in the order ctrl, alt, shift.
    std::string text() const;
    // How tooltips and the key map show it: "Ctrl+Shift+Z", "Page Down".
    std::string display() const;
};

struct KeystrokeError {
    std::string text;
    std::string reason;
    std::string message() const { return "invalid keystroke \"" + text + "\": " + reason; }
};

std::expected<Keystroke, KeystrokeError> parse_keystroke(std::string_view text);

// Whether `key` is a key name or character a keystroke may hold.
bool is_valid_key(std::string_view key);

// US-layout shifted punctuation: the character the key gives without shift
// ('+' comes from '=', '_' from '-'); none for other characters.
std::optional<char> unshifted_key(char produced);

}  // namespace commands
