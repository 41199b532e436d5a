#include "core/config/settings_store.h"

#include <algorithm>

SettingsStore::SettingsStore(SettingsFile file) : file_(std::move(file)), current_(AppConfig::load(file_)) {}

std::expected<void, platform::FileError> SettingsStore::update(const std::function<void(AppConfig&)>& change) {
    AppConfig fresh = AppConfig::load(file_);
    change(fresh);
    auto saved = fresh.save(file_);
    current_ = std::move(fresh);
    notify();
    return saved;
}

void SettingsStore::record_document(std::string_view path, std::uint64_t page) {
    current_.record_document_and_save(path, page, file_);
    notify();
}

void SettingsStore::forget_document(std::string_view path_text) {
    current_.forget_document(path_text, file_);
    notify();
}

void SettingsStore::clear_history() {
    current_.clear_history(file_);
    notify();
}

void SettingsStore::reload_history() {
    current_.reload_history(file_);
    notify();
}

void SettingsStore::persist_entry(std::string_view path, const std::function<void(AppConfig&)>& change) {
    change(current_);
    current_.persist_entry(path, file_);
    notify();
}

std::expected<void, BookmarkError> SettingsStore::persist_bookmarks(std::string_view path,
                                                                    const std::function<void(AppConfig&)>& change) {
    change(current_);
    auto result = current_.persist_bookmarks(path, file_);
    notify();
    return result;
}

SettingsStore::Subscription SettingsStore::subscribe(Listener listener) {
    const Subscription id = next_id_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void SettingsStore::unsubscribe(Subscription id) {
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

void SettingsStore::notify() {
    // A listener may unsubscribe while it is told: walk a copy.
    const auto listeners = listeners_;
    for (const auto& [id, listener] : listeners) listener(current_);
}
