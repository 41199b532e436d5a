#pragma once
// The settings record kept in config.json, and the per-document history
// operations on it. Its fields are listed once, in app_config_fields.h.

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/config/settings_file.h"
#include "core/viewer/viewer_types.h"

// A user bookmark: page index and label.
using Bookmark = std::pair<std::uint64_t, std::string>;

struct HistoryEntry {
    std::string path;
    std::uint64_t page = 0;
    std::vector<std::string> searches;
    std::vector<Bookmark> bookmarks;
    std::optional<std::uint64_t> last_read;

    bool operator==(const HistoryEntry&) const = default;
};

struct WindowState {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    bool maximized = false;
    std::optional<std::string> display;

    bool operator==(const WindowState&) const = default;
};

enum class BookmarkError { PageExists, NameExists, Missing };

struct ConfigParseError {
    std::string message;
};

using PrintSettings = std::unordered_map<std::string, std::string>;  // printer name: driver settings
using History = std::vector<HistoryEntry>;
// The documents open in a tab, by history key (document_key): the history's
// cut passes over their entries.
using OpenDocuments = std::set<std::string>;

struct AppConfig {
#define X(type, name, init) type name = init;
#include "core/config/app_config_fields.h"
#undef X

    bool operator==(const AppConfig&) const = default;

    static AppConfig defaults() { return AppConfig{}; }
    AppConfig clone() const { return *this; }

    // Never fails: a missing, unreadable or rejected file gives the defaults.
    static AppConfig load(const SettingsFile& file);
    // The same for a change that is to be saved: a file that is there but
    // cannot be read gives its read error instead, and nothing may then be
    // written over it (its content is unknown, and may be whole).
    // What killed saves left (temporaries no save holds) is removed first,
    // only under the settings lock: a save under it may have created its
    // temporary and not yet taken hold of it. Held: the caller holds the
    // lock; Take: the lock is tried for the removal, which is skipped while
    // another process holds it; Keep: nothing is removed.
    enum class Leftovers { Held, Take, Keep };
    static std::expected<AppConfig, platform::FileError> load_to_change(const SettingsFile& file,
                                                                        Leftovers leftovers = Leftovers::Take);
    std::expected<void, platform::FileError> save(const SettingsFile& file) const;

    // Reading, in memory.
    std::optional<std::uint64_t> saved_page(std::string_view path) const;
    std::optional<std::uint64_t> last_read(std::string_view path) const;
    std::vector<std::string> searches(std::string_view path) const;
    std::vector<Bookmark> bookmarks(std::string_view path) const;

    // Changing, in memory.
    void add_search(std::string_view path, std::string term);
    void trim_searches(std::string_view path);
    void set_last_read(std::string_view path, std::uint64_t page);
    void clear_last_read(std::string_view path);
    std::expected<void, BookmarkError> add_bookmark(std::string_view path, std::uint64_t page, std::string label);
    std::expected<void, BookmarkError> rename_bookmark(std::string_view path, std::uint64_t page, std::string label);
    void remove_bookmark(std::string_view path, std::uint64_t page);
    void clear_bookmarks(std::string_view path);
    // The history is then cut to its limit (cut_history), past the open
    // documents and the one just recorded.
    void record_document(std::string_view path, std::uint64_t page, const OpenDocuments& open = {});

    // Persisting: load the file afresh, change it, save it, take its history.
    // The program reaches these through its SettingsStore.
    void record_document_and_save(std::string_view path, std::uint64_t page, const SettingsFile& file,
                                  const OpenDocuments& open = {});
    void persist_entry(std::string_view path, const SettingsFile& file);
    std::expected<void, BookmarkError> persist_bookmarks(std::string_view path, const SettingsFile& file);
    void remove_search(std::string_view path, std::string_view term, const SettingsFile& file);
    void edit_entry_and_persist(std::string_view path, const SettingsFile& file);
    void forget_document(std::string_view path_text, const SettingsFile& file);
    void clear_history(const SettingsFile& file);
    void reload_history(const SettingsFile& file);

private:
    HistoryEntry* entry_for(std::string_view path);
    const HistoryEntry* entry_for(std::string_view path) const;
};

std::expected<AppConfig, ConfigParseError> parse_app_config(std::string_view text);
// The file's text: indented two spaces a level, or with no white space at
// all, the form a save falls back to where the indented one would pass the
// largest file the reader takes (FileOps::kLargestFile).
enum class SettingsLayout { Indented, Compact };
std::string serialize_app_config(const AppConfig& config, SettingsLayout layout = SettingsLayout::Indented);
// Whether a save of the record would be taken: its compact text fits.
bool fits_settings_file(const AppConfig& config);

// The key under which the settings know a document: its path as UTF-8, each
// invalid sequence replaced by U+FFFD, so the file always stays valid UTF-8.
std::string document_key(std::string_view path);

// The history limits as they are used: 0 counts as 1, above 100 as 100.
std::uint64_t clamp_limit(std::uint64_t limit);

// Drops the oldest entries until `limit` are left, but never an open
// document's entry (the first with its path): a document still shown keeps
// its bookmarks and searches, so the list stands longer while more documents
// are open than the limit holds. Only those may stand over the limit.
void cut_history(History& history, std::uint64_t limit, const OpenDocuments& open);

// "%USERPROFILE%" in place of the profile folder, and back.
std::string shorten_profile_path(const std::string& path, const Profile& profile);
std::string expand_profile_path(const std::string& path, const Profile& profile);
