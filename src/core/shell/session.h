#pragma once
// What a tab's document leaves in the settings file: its page when the tab
// closes, its search list and the whole session when the window closes or
// the program quits. UI thread, like the store.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/config/app_config.h"
#include "core/config/settings_store.h"

namespace shell {

// One tab's document as the settings see it.
struct TabDocument {
    std::optional<std::string> path;  // none for an empty tab or a failed open
    bool has_pages = false;
    std::uint64_t page = 0;  // the page shown
};

// A closing tab: its search list, then its document with the page shown
// (two writes); nothing for a tab without pages or path.
void remember_page(SettingsStore& store, const TabDocument& tab);
// The tab's search list into the file; nothing without a path.
void persist_input_entry(SettingsStore& store, const TabDocument& tab);

// The tabs' documents applied last to first, so that the first tab ends up
// the most recent, and the window placement when there is one. A tab still
// opening gives no record: its saved page would be lost. No tab's entry is
// cut by the history limit, however many tabs there are.
void apply_session(AppConfig& fresh, const std::vector<TabDocument>& tabs, const std::optional<WindowState>& window);
// Every tab's search list, then the session in one more load and save.
std::expected<void, platform::FileError> save_session(SettingsStore& store, const std::vector<TabDocument>& tabs,
                                                      const std::optional<WindowState>& window);

// A tab's label and tooltip: the file name, or "tab.untitled" without one,
// and the full path when there is one.
struct TabTitle {
    std::string title;
    std::optional<std::string> path;
    bool operator==(const TabTitle&) const = default;
};
TabTitle tab_title(const std::optional<std::string>& path);

// The last component of the document's path; none without a path or name.
std::optional<std::string> document_file_name(const std::optional<std::string>& path);

}  // namespace shell
