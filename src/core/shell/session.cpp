/*
 * Carries the state of open tabs into the settings store and derives tab labels from paths.
 * persist_input_entry is the step shared by closing one tab and saving them all, and runs before
 * pages are recorded in both. apply_session only changes the record it is handed; save_session
 * passes it to the store's update.
 */
#include "core/shell/session.h"

#include "core/i18n/translations.h"
#include "core/util/paths.h"

namespace shell {

void remember_page(SettingsStore& store, const TabDocument& tab) {
    if (!tab.has_pages || !tab.path) return;
    persist_input_entry(store, tab);
    store.record_document(*tab.path, tab.page);
}

void persist_input_entry(SettingsStore& store, const TabDocument& tab) {
    if (!tab.path) return;
    // The store's record already holds the search list; it only needs writing.
    store.persist_entry(*tab.path, [](AppConfig&) {});
}

void apply_session(AppConfig& fresh, const std::vector<TabDocument>& tabs, const std::optional<WindowState>& window) {
    // Without a window state, the placement already in the record stays.
    if (window) fresh.window = window;
    // Every tab's document is still open: none of them pushes another out.
    OpenDocuments open;
    // The set must be complete before the first document is recorded, so that each call below
    // knows all the open ones.
    for (const auto& tab : tabs)
        if (tab.path) open.insert(document_key(*tab.path));
    for (auto it = tabs.rbegin(); it != tabs.rend(); ++it)
        if (it->path && it->has_pages) fresh.record_document(*it->path, it->page, open);
}

std::expected<void, platform::FileError> save_session(SettingsStore& store, const std::vector<TabDocument>& tabs,
                                                      const std::optional<WindowState>& window) {
    for (const auto& tab : tabs) persist_input_entry(store, tab);
    // Only this update's outcome is returned to the caller.
    return store.update([&](AppConfig& fresh) { apply_session(fresh, tabs, window); });
}

std::optional<std::string> document_file_name(const std::optional<std::string>& path) {
    if (!path) return std::nullopt;
    return util::file_name(*path);
}

TabTitle tab_title(const std::optional<std::string>& path) {
    TabTitle out;
    out.title = document_file_name(path).value_or(translations::t("tab.untitled"));
    out.path = path;
    return out;
}

}  // namespace shell
