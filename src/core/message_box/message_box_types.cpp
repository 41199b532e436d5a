/*
 * Holds the fixed facts about message boxes, namely which buttons a set shows, their names and
 * their default, and combines them with a request in resolve. Label texts come from button_labels,
 * which asks an installed provider or falls back to English; the caller hands them to resolve as
 * the standard texts. The provider pointer is the only mutable shared state, and it is atomic.
 */
#include "core/message_box/message_box_types.h"

#include <algorithm>
#include <atomic>

// Casting const away is harmless here because the other overload only picks a field and writes
// nothing.
const std::string& MessageBoxLabels::of(MessageBoxButton b) const {
    return const_cast<MessageBoxLabels*>(this)->of(b);
}

// The reference points into this object and lives no longer than it does. A value outside the enum
// picks ok.
std::string& MessageBoxLabels::of(MessageBoxButton b) {
    switch (b) {
        case MessageBoxButton::Ok: return ok;
        case MessageBoxButton::Cancel: return cancel;
        case MessageBoxButton::Yes: return yes;
        case MessageBoxButton::No: return no;
        case MessageBoxButton::Retry: return retry;
        case MessageBoxButton::Abort: return abort;
        case MessageBoxButton::Ignore: return ignore;
    }
    return ok;
}

// An empty optional means no override was given. The fallback to ok matches MessageBoxLabels::of.
const std::optional<std::string>& MessageBoxLabelOverrides::of(MessageBoxButton b) const {
    switch (b) {
        case MessageBoxButton::Ok: return ok;
        case MessageBoxButton::Cancel: return cancel;
        case MessageBoxButton::Yes: return yes;
        case MessageBoxButton::No: return no;
        case MessageBoxButton::Retry: return retry;
        case MessageBoxButton::Abort: return abort;
        case MessageBoxButton::Ignore: return ignore;
    }
    return ok;
}

namespace message_box {

namespace {

// The position in each of these tables is the numeric value of the enumerator, and the code casts
// between the two. A new or moved enumerator needs the same change here.
constexpr std::array<std::string_view, 7> kIds = {"ok", "cancel", "yes", "no", "retry", "abort", "ignore"};
constexpr std::array<std::string_view, 7> kNames = {"Ok", "Cancel", "Yes", "No", "Retry", "Abort", "Ignore"};
constexpr std::array<std::string_view, 6> kSetNames = {"Ok",          "OkCancel",    "YesNo",
                                                       "YesNoCancel", "RetryCancel", "AbortRetryIgnore"};
constexpr std::array<std::string_view, 5> kIconNames = {"None", "Information", "Warning", "Error", "Question"};

std::atomic<LabelProvider> provider{nullptr};

// Folds only A to Z, independent of the system locale; other bytes must match exactly, and so must
// the length.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

template <std::size_t N>
std::optional<std::size_t> index_of(const std::array<std::string_view, N>& names, std::string_view name) {
    for (std::size_t i = 0; i < N; ++i)
        if (equal_ignoring_case(names[i], name)) return i;
    return std::nullopt;
}

}  // namespace

// The order is the one shown from left to right, and focus_position in resolve is an index into
// it.
std::vector<MessageBoxButton> buttons_of(MessageBoxButtons set) {
    using B = MessageBoxButton;
    switch (set) {
        case MessageBoxButtons::Ok: return {B::Ok};
        case MessageBoxButtons::OkCancel: return {B::Ok, B::Cancel};
        case MessageBoxButtons::YesNo: return {B::Yes, B::No};
        case MessageBoxButtons::YesNoCancel: return {B::Yes, B::No, B::Cancel};
        case MessageBoxButtons::RetryCancel: return {B::Retry, B::Cancel};
        case MessageBoxButtons::AbortRetryIgnore: return {B::Abort, B::Retry, B::Ignore};
    }
    return {B::Ok};
}

// The answer must be a button that buttons_of lists for the same set, or the initial focus would
// fall back to the first button.
MessageBoxButton set_default(MessageBoxButtons set) {
    switch (set) {
        case MessageBoxButtons::Ok:
        case MessageBoxButtons::OkCancel: return MessageBoxButton::Ok;
        case MessageBoxButtons::YesNo:
        case MessageBoxButtons::YesNoCancel: return MessageBoxButton::Yes;
        case MessageBoxButtons::RetryCancel:
        case MessageBoxButtons::AbortRetryIgnore: return MessageBoxButton::Retry;
    }
    return MessageBoxButton::Ok;
}

// Must agree with buttons_of, since resolve lets Escape answer Cancel on the strength of this
// alone.
bool has_cancel(MessageBoxButtons set) {
    return set == MessageBoxButtons::OkCancel || set == MessageBoxButtons::YesNoCancel ||
           set == MessageBoxButtons::RetryCancel;
}

// The modulo keeps a value outside the enum within the table: 7 reads as "ok".
std::string_view element_id(MessageBoxButton b) { return kIds[static_cast<std::size_t>(b) % kIds.size()]; }
std::string_view button_name(MessageBoxButton b) { return kNames[static_cast<std::size_t>(b) % kNames.size()]; }

std::optional<MessageBoxButton> parse_button(std::string_view name) {
    const auto i = index_of(kNames, name);
    return i ? std::optional(static_cast<MessageBoxButton>(*i)) : std::nullopt;
}

// "yesno" matches position 2 and so gives YesNo; an unknown name gives no value rather than a
// default.
std::optional<MessageBoxButtons> parse_buttons(std::string_view name) {
    const auto i = index_of(kSetNames, name);
    return i ? std::optional(static_cast<MessageBoxButtons>(*i)) : std::nullopt;
}

std::optional<MessageBoxIcon> parse_icon(std::string_view name) {
    const auto i = index_of(kIconNames, name);
    return i ? std::optional(static_cast<MessageBoxIcon>(*i)) : std::nullopt;
}

MessageBoxLabels builtin_labels() { return {"OK", "Cancel", "Yes", "No", "Retry", "Abort", "Ignore"}; }

// The exchange succeeds only while the pointer is still null, so of several racing threads one
// wins and the others change nothing.
void set_label_provider(LabelProvider p) {
    LabelProvider expected = nullptr;
    provider.compare_exchange_strong(expected, p);
}

MessageBoxLabels button_labels() {
    // Loaded once, so the pointer tested is the pointer called.
    const LabelProvider p = provider.load();
    return p ? p() : builtin_labels();
}

// Starts from the standard texts, lays the overrides over them, then works out the answers to the
// keys and the initial focus.
ResolvedMessageBox resolve(const MessageBoxOptions& options, const MessageBoxLabels& standard) {
    ResolvedMessageBox r;
    r.labels = standard;
    if (options.labels) {
        // An override that is present but empty still replaces the standard text.
        for (const auto b : kAllButtons)
            if (const auto& text = options.labels->of(b)) r.labels.of(b) = *text;
    }
    r.buttons = buttons_of(options.buttons);
    // A default the set does not show still answers Enter without a focused
    // button and Escape where the set has no Cancel: a caller can tell a
    // dismissed box from a pressed button that way.
    const MessageBoxButton d = options.default_button.value_or(set_default(options.buttons));
    r.enter_answer = d;
    // Cancel wins over a chosen default for Escape. YesNo without a chosen default answers Yes to
    // both keys.
    r.escape_answer = has_cancel(options.buttons) ? MessageBoxButton::Cancel : d;
    const auto shown = std::ranges::find(r.buttons, d);
    // YesNoCancel with Cancel as default gives position 2; a default that is not shown puts the
    // focus on the first button.
    r.focus_position = shown == r.buttons.end() ? 0 : static_cast<std::size_t>(shown - r.buttons.begin());
    return r;
}

}  // namespace message_box
