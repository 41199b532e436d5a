#pragma once
// What a message box is asked and what it answers, without any UI.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class MessageBoxIcon : std::uint8_t { None = 0, Information = 1, Warning = 2, Error = 3, Question = 4 };

enum class MessageBoxButton : std::uint8_t { Ok = 0, Cancel = 1, Yes = 2, No = 3, Retry = 4, Abort = 5, Ignore = 6 };

enum class MessageBoxButtons : std::uint8_t {
    Ok = 0,
    OkCancel = 1,
    YesNo = 2,
    YesNoCancel = 3,
    RetryCancel = 4,
    AbortRetryIgnore = 5,
};

struct MessageBoxLabels {
    std::string ok, cancel, yes, no, retry, abort, ignore;

    const std::string& of(MessageBoxButton b) const;
    std::string& of(MessageBoxButton b);
    bool operator==(const MessageBoxLabels&) const = default;
};

// Per-request texts for single buttons; an absent entry keeps the standard text.
struct MessageBoxLabelOverrides {
    std::optional<std::string> ok, cancel, yes, no, retry, abort, ignore;

    const std::optional<std::string>& of(MessageBoxButton b) const;
};

struct MessageBoxOptions {
    std::string title;
    std::string message;
    std::optional<MessageBoxLabelOverrides> labels;
    MessageBoxIcon icon = MessageBoxIcon::None;
    MessageBoxButtons buttons = MessageBoxButtons::Ok;
    std::optional<MessageBoxButton> default_button;
};

// A request turned into what the box shows and answers.
struct ResolvedMessageBox {
    MessageBoxLabels labels;                  // all seven, overrides applied
    std::vector<MessageBoxButton> buttons;    // left to right
    MessageBoxButton enter_answer = MessageBoxButton::Ok;
    MessageBoxButton escape_answer = MessageBoxButton::Ok;
    std::size_t focus_position = 0;
};

namespace message_box {

inline constexpr std::array<MessageBoxButton, 7> kAllButtons = {
    MessageBoxButton::Ok,    MessageBoxButton::Cancel, MessageBoxButton::Yes,   MessageBoxButton::No,
    MessageBoxButton::Retry, MessageBoxButton::Abort,  MessageBoxButton::Ignore,
};

std::vector<MessageBoxButton> buttons_of(MessageBoxButtons set);
MessageBoxButton set_default(MessageBoxButtons set);
bool has_cancel(MessageBoxButtons set);

// The element id ("ok", "cancel", ...), also the name the demo prints.
std::string_view element_id(MessageBoxButton b);
std::string_view button_name(MessageBoxButton b);  // "Ok", "Cancel", ...
std::optional<MessageBoxButton> parse_button(std::string_view name);
std::optional<MessageBoxButtons> parse_buttons(std::string_view name);
std::optional<MessageBoxIcon> parse_icon(std::string_view name);

MessageBoxLabels builtin_labels();

using LabelProvider = MessageBoxLabels (*)();
// Only the first call has an effect.
void set_label_provider(LabelProvider provider);
// The provider's texts (asked anew each time), else the built-in English ones.
MessageBoxLabels button_labels();

// A default that the set does not show is ignored, so Enter and Escape never
// answer a button the user could not see.
ResolvedMessageBox resolve(const MessageBoxOptions& options, const MessageBoxLabels& standard);

}  // namespace message_box
