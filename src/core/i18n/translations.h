#pragma once
// The process-wide translation table: texts looked up by dotted key in the
// current language, then in "en", then the key itself.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/config/json_tree.h"
#include "core/message_box/message_box_types.h"

namespace translations {

using Entries = std::unordered_map<std::string, std::string>;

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
// dotted keys, in the order of the file.
void flatten(const JsonNode& object, const std::string& prefix, Entries& entries);

}  // namespace translations

// The seven button texts of the message boxes in the current language.
MessageBoxLabels translated_message_box_labels();
