#pragma once
// The process-wide translation table: texts looked up by dotted key in the
// current language, then in "en", then the key itself.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/config/json_tree.h"
#include "core/message_box/message_box_types.h"

namespace translations {

using Entries = std::unordered_map<std::string, std::string>;

// Far above a real translation file (tens of KB): a larger one is left out
// unread, as an unreadable one is.
inline constexpr std::uint64_t kMaxTranslationFile = std::uint64_t{1} << 20;
// Far above a real key (the program's longest has 38 bytes). A longer key is
// left out with every key below it, so that a long name over many members
// cannot repeat itself in every entry (a 100 KB name over 20,000 members
// once asked for 2 GB).
inline constexpr std::size_t kMaxTranslationKey = 128;

struct LocaleChoice {
    std::string code;
    std::string display_name;
    bool operator==(const LocaleChoice&) const = default;
};

// Reads every `*.json` of the folder and installs the new table whole.
// Unusable files are skipped silently.
void load_locales(const std::string& dir);

std::string t(std::string_view key);

// Fills every `%{name}` of the text with the value, left to right.
std::string replace_arg(std::string_view text, std::string_view name, std::string_view value);

// (code, display name) pairs of the installed table, in code order.
std::vector<LocaleChoice> available_locales();

void set_locale(std::string code);

// Adds the string members of an object to the entries, nested objects as
// dotted keys, in the order of the file; keys longer than kMaxTranslationKey
// are left out.
void flatten(const JsonNode& object, const std::string& prefix, Entries& entries);

}  // namespace translations

// The seven button texts of the message boxes in the current language.
MessageBoxLabels translated_message_box_labels();
