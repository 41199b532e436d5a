#include "core/i18n/translations.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <system_error>

#include "platform/platform.h"
#include "platform/unicode.h"

namespace translations {

namespace {

using Table = std::map<std::string, Entries>;

std::shared_mutex table_lock;
std::shared_ptr<const Table> installed_table;  // absent until the first load
std::shared_mutex locale_lock;
std::string current_locale;

std::string to_utf8(const std::filesystem::path& p) {
    const auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}

// The file name as the system spells it; on Windows names that are not
// valid UTF-16 cannot be converted and are left out.
bool file_name_utf8(const std::filesystem::path& p, std::string& out) {
#ifdef _WIN32
    try {
        out = to_utf8(p.filename());
    } catch (...) {
        return false;
    }
#else
    out = p.filename().string();
#endif
    return unicode::is_valid_utf8(out);
}

bool has_json_extension(const std::string& name) {
    // A name that is only ".json" has no extension.
    return name.size() > 5 && name.ends_with(".json");
}

void load_file(const std::filesystem::path& path, const std::string& name, Table& table) {
    const std::string code = name.substr(0, name.size() - 5);
    if (code.empty()) return;
    const auto bytes = platform::read_file(to_utf8(path), kMaxTranslationFile);
    if (!bytes || !unicode::is_valid_utf8(*bytes)) return;
    // The JSON reader would skip a byte-order mark; such a file is not taken.
    if (bytes->starts_with("\xEF\xBB\xBF")) return;
    const auto tree = parse_json_tree(*bytes);
    if (!tree || tree->kind != JsonNode::Kind::Object) return;
    Entries entries;
    flatten(*tree, "", entries);
    table[code] = std::move(entries);
}

}  // namespace

namespace {

// One key buffer for the whole walk: each member costs the length of its key,
// at most kMaxTranslationKey, so flattening is linear in the file.
void flatten_into(const JsonNode& object, std::string& key, Entries& entries) {
    const std::size_t prefix = key.size();
    for (const auto& [name, value] : object.members) {
        if (value.kind != JsonNode::Kind::String && value.kind != JsonNode::Kind::Object) continue;
        // Too long: left out, and so is every key below it, which is longer still.
        if ((prefix ? prefix + 1 : 0) + name.size() > kMaxTranslationKey) continue;
        if (prefix) key.push_back('.');
        key.append(name.view());
        if (value.kind == JsonNode::Kind::String) entries[key] = value.text;
        else flatten_into(value, key, entries);
        key.resize(prefix);
    }
}

}  // namespace

void flatten(const JsonNode& object, const std::string& prefix, Entries& entries) {
    if (prefix.size() > kMaxTranslationKey) return;
    std::string key = prefix;
    key.reserve(kMaxTranslationKey);
    flatten_into(object, key, entries);
}

void load_locales(const std::string& dir) {
    auto table = std::make_shared<Table>();
    std::error_code ec;
    std::filesystem::directory_iterator it(std::filesystem::u8path(dir), ec);
    if (!ec) {
        for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
            if (ec) break;
            std::string name;
            if (!file_name_utf8(it->path(), name) || !has_json_extension(name)) continue;
            load_file(it->path(), name, *table);
        }
    }
    try {
        std::unique_lock lock(table_lock);
        installed_table = std::move(table);
    } catch (const std::system_error&) {
        // The lock cannot be taken: keep the table that is installed.
    }
}

std::string t(std::string_view key) {
    std::shared_lock lock(table_lock, std::defer_lock);
    try {
        lock.lock();
    } catch (const std::system_error&) {
        return std::string(key);
    }
    if (!installed_table || installed_table->empty()) return std::string(key);
    std::string code;
    try {
        std::shared_lock language(locale_lock);
        code = current_locale;
    } catch (const std::system_error&) {
        code.clear();
    }
    const std::string k(key);
    const auto lookup = [&](const std::string& c) -> const std::string* {
        const auto lang = installed_table->find(c);
        if (lang == installed_table->end()) return nullptr;
        const auto e = lang->second.find(k);
        return e == lang->second.end() ? nullptr : &e->second;
    };
    if (const auto* s = lookup(code)) return *s;
    if (const auto* s = lookup("en")) return *s;
    return k;
}

std::string replace_arg(std::string_view text, std::string_view name, std::string_view value) {
    std::string placeholder = "%{";
    placeholder.append(name);
    placeholder.push_back('}');
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (;;) {
        const auto hit = text.find(placeholder, pos);
        if (hit == std::string_view::npos) break;
        out.append(text.substr(pos, hit - pos));
        out.append(value);
        pos = hit + placeholder.size();
    }
    out.append(text.substr(pos));
    return out;
}

std::vector<LocaleChoice> available_locales() {
    std::shared_lock lock(table_lock, std::defer_lock);
    try {
        lock.lock();
    } catch (const std::system_error&) {
        return {};
    }
    std::vector<LocaleChoice> out;
    if (!installed_table) return out;
    for (const auto& [code, entries] : *installed_table) {
        const auto name = entries.find("locale.language_name");
        out.push_back({code, name != entries.end() ? name->second : code});
    }
    // std::map already orders by bytes (std::string compares as unsigned char).
    return out;
}

void set_locale(std::string code) {
    try {
        std::unique_lock lock(locale_lock);
        current_locale = std::move(code);
    } catch (const std::system_error&) {
        // Unusable lock: the current language stays.
    }
}

}  // namespace translations

MessageBoxLabels translated_message_box_labels() {
    using translations::t;
    return MessageBoxLabels{t("message_box.ok"),  t("message_box.cancel"), t("message_box.yes"),
                            t("message_box.no"),  t("message_box.retry"),  t("message_box.abort"),
                            t("message_box.ignore")};
}
