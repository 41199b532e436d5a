// The per-document part of the settings: recent files, searches, bookmarks
// and the last-read page.

#include <algorithm>

#include "core/config/app_config.h"
#include "platform/unicode.h"

// Keeps the history as a list, newest first, in which a document is found by a linear search for
// its key. Only record_document creates an entry, so it has to run before searches, bookmarks or a
// last-read page can be stored for a document. The in-memory methods change this record alone. The
// persisting ones load a fresh record, apply the change to it, save it and then take over its
// history, so entries the file gained meanwhile are kept.
std::string document_key(std::string_view path) {
    if (unicode::is_valid_utf8(path)) return std::string(path);
    std::string key;
    // decode_utf8 moves pos past what it read, which is what ends the loop.
    std::size_t pos = 0;
    while (pos < path.size()) unicode::append_utf8(key, unicode::decode_utf8(path, pos));
    return key;
}

std::uint64_t clamp_limit(std::uint64_t limit) { return std::clamp<std::uint64_t>(limit, 1, 100); }

// Marks the entries to keep, then erases from the old end. With A, B, C, D, limit 2 and D open,
// the excess is 2: D is passed over, C and B go, and A and D remain.
void cut_history(History& history, std::uint64_t limit, const OpenDocuments& open) {
    if (history.size() <= limit) return;
    std::vector<bool> kept(history.size(), false);
    // Views into the entries' own paths, so good only until the erasing below starts to move
    // entries.
    std::set<std::string_view> seen;
    for (std::size_t i = 0; i < history.size(); ++i)
        if (open.contains(history[i].path) && seen.insert(history[i].path).second) kept[i] = true;
    std::size_t excess = history.size() - limit;
    // Going backwards, an erase shifts only entries already visited, so kept[i] still belongs to
    // history[i].
    for (std::size_t i = history.size(); i-- > 0 && excess > 0;) {
        if (kept[i]) continue;
        history.erase(history.begin() + static_cast<std::ptrdiff_t>(i));
        --excess;
    }
}

// The pointer leads into the history vector: inserting or erasing entries makes it invalid.
HistoryEntry* AppConfig::entry_for(std::string_view path) {
    const std::string key = document_key(path);
    for (auto& e : history)
        if (e.path == key) return &e;
    return nullptr;
}

const HistoryEntry* AppConfig::entry_for(std::string_view path) const {
    return const_cast<AppConfig*>(this)->entry_for(path);
}

std::optional<std::uint64_t> AppConfig::saved_page(std::string_view path) const {
    const auto* e = entry_for(path);
    return e ? std::optional(e->page) : std::nullopt;
}

// Nothing comes back both for an unknown document and for one without a last-read page.
std::optional<std::uint64_t> AppConfig::last_read(std::string_view path) const {
    const auto* e = entry_for(path);
    return e ? e->last_read : std::nullopt;
}

std::vector<std::string> AppConfig::searches(std::string_view path) const {
    const auto* e = entry_for(path);
    return e ? e->searches : std::vector<std::string>{};
}

std::vector<Bookmark> AppConfig::bookmarks(std::string_view path) const {
    const auto* e = entry_for(path);
    return e ? e->bookmarks : std::vector<Bookmark>{};
}

// A repeated term moves to the front instead of standing twice: adding c to a, b, c gives c, a, b.
// With limit 3, adding d then drops b.
void AppConfig::add_search(std::string_view path, std::string term) {
    if (term.empty()) return;
    const auto limit = clamp_limit(search_history_limit);
    auto* e = entry_for(path);
    if (!e) return;
    std::erase(e->searches, term);
    e->searches.insert(e->searches.begin(), std::move(term));
    if (e->searches.size() > limit) e->searches.resize(limit);
}

void AppConfig::trim_searches(std::string_view path) {
    // The clamped limit is written back to the setting, even where the document has no entry: 0
    // becomes 1, 250 becomes 100.
    search_history_limit = clamp_limit(search_history_limit);
    if (auto* e = entry_for(path); e && e->searches.size() > search_history_limit)
        e->searches.resize(search_history_limit);
}

void AppConfig::set_last_read(std::string_view path, std::uint64_t page) {
    if (auto* e = entry_for(path)) e->last_read = page;
}

void AppConfig::clear_last_read(std::string_view path) {
    if (auto* e = entry_for(path)) e->last_read.reset();
}

std::expected<void, BookmarkError> AppConfig::add_bookmark(std::string_view path, std::uint64_t page,
                                                           std::string label) {
    auto* e = entry_for(path);
    if (!e) return std::unexpected(BookmarkError::Missing);
    for (const auto& b : e->bookmarks)
        if (b.first == page) return std::unexpected(BookmarkError::PageExists);
    // Empty labels may repeat; only a given name must be unique within the document.
    if (!label.empty())
        for (const auto& b : e->bookmarks)
            if (b.second == label) return std::unexpected(BookmarkError::NameExists);
    e->bookmarks.emplace_back(page, std::move(label));
    return {};
}

std::expected<void, BookmarkError> AppConfig::rename_bookmark(std::string_view path, std::uint64_t page,
                                                              std::string label) {
    auto* e = entry_for(path);
    if (!e) return std::unexpected(BookmarkError::Missing);
    // The bookmark's own page is left out, so renaming it to its present label succeeds. A taken
    // label is reported before a missing page.
    if (!label.empty())
        for (const auto& b : e->bookmarks)
            if (b.first != page && b.second == label) return std::unexpected(BookmarkError::NameExists);
    for (auto& b : e->bookmarks) {
        if (b.first == page) {
            b.second = std::move(label);
            return {};
        }
    }
    return std::unexpected(BookmarkError::Missing);
}

void AppConfig::remove_bookmark(std::string_view path, std::uint64_t page) {
    if (auto* e = entry_for(path)) std::erase_if(e->bookmarks, [&](const Bookmark& b) { return b.first == page; });
}

void AppConfig::clear_bookmarks(std::string_view path) {
    if (auto* e = entry_for(path)) e->bookmarks.clear();
}

void AppConfig::record_document(std::string_view path, std::uint64_t page, const OpenDocuments& open) {
    HistoryEntry entry;
    entry.path = document_key(path);
    entry.page = page;
    // The old entry's data is copied because the erase below ends the life of what `old` points
    // to.
    if (const auto* old = entry_for(path)) {
        entry.searches = old->searches;
        entry.bookmarks = old->bookmarks;
        entry.last_read = old->last_read;
    }
    std::erase_if(history, [&](const HistoryEntry& e) { return e.path == entry.path; });
    history.insert(history.begin(), std::move(entry));
    history_limit = clamp_limit(history_limit);
    // The document recorded stands first whatever the others are.
    OpenDocuments kept = open;
    // With limit 1 and only B open, recording A would otherwise pass over B and erase A, the entry
    // just added.
    kept.insert(history.front().path);
    cut_history(history, history_limit, kept);
}

// A failed save is not reported: the change then holds in memory only. So
// does every change while the file is there but cannot be read: nothing is
// written over it, and the record keeps its own history.
void AppConfig::record_document_and_save(std::string_view path, std::uint64_t page, const SettingsFile& file,
                                         const OpenDocuments& open) {
    auto fresh = load_to_change(file);
    if (!fresh) {
        record_document(path, page, open);
        return;
    }
    // The cut follows the file's history_limit, not this record's, and only the history is taken
    // over below.
    fresh->record_document(path, page, open);
    (void)fresh->save(file);
    history = std::move(fresh->history);
}

// Carries only the search list to the file; bookmarks and last-read page come back from the file
// and replace those held here.
void AppConfig::persist_entry(std::string_view path, const SettingsFile& file) {
    const auto* mine = entry_for(path);
    if (!mine) return;
    auto searches_copy = mine->searches;
    auto fresh = load_to_change(file);
    if (!fresh) return;
    // A document the file has no entry for is not added again, and it then drops out of this
    // history too.
    if (auto* e = fresh->entry_for(path)) e->searches = std::move(searches_copy);
    (void)fresh->save(file);
    history = std::move(fresh->history);
}

// Carries bookmarks and last-read page, while the searches come from the file. Unlike the other
// persisting methods it reports failure, as Missing whatever the cause.
std::expected<void, BookmarkError> AppConfig::persist_bookmarks(std::string_view path, const SettingsFile& file) {
    const auto* mine = entry_for(path);
    if (!mine) return std::unexpected(BookmarkError::Missing);
    auto bookmarks_copy = mine->bookmarks;
    auto last_read_copy = mine->last_read;
    auto fresh = load_to_change(file);
    // The change did not reach the file, which cannot be read: it stays
    // here, and the caller hears that the file lacks it.
    if (!fresh) return std::unexpected(BookmarkError::Missing);
    if (auto* e = fresh->entry_for(path)) {
        e->bookmarks = std::move(bookmarks_copy);
        e->last_read = last_read_copy;
        if (fresh->save(file)) {
            history = std::move(fresh->history);
            return {};
        }
    }
    // The change did not reach the file: show the caller what the file holds.
    history = load(file).history;
    return std::unexpected(BookmarkError::Missing);
}

void AppConfig::remove_search(std::string_view path, std::string_view term, const SettingsFile& file) {
    // Removed here first, because persist_entry writes this record's list over the file's.
    if (auto* e = entry_for(path)) std::erase(e->searches, term);
    persist_entry(path, file);
}

// The edit is emptying the document's search list.
void AppConfig::edit_entry_and_persist(std::string_view path, const SettingsFile& file) {
    if (auto* e = entry_for(path)) e->searches.clear();
    persist_entry(path, file);
}

void AppConfig::forget_document(std::string_view path_text, const SettingsFile& file) {
    auto fresh = load_to_change(file);
    History& changed = fresh ? fresh->history : history;
    // Compared as given, without document_key, so path_text must be the key as stored.
    std::erase_if(changed, [&](const HistoryEntry& e) { return e.path == path_text; });
    if (!fresh) return;
    (void)fresh->save(file);
    history = std::move(fresh->history);
}

// The file's other settings are saved back as loaded. After a failed save the history here is
// empty all the same.
void AppConfig::clear_history(const SettingsFile& file) {
    auto fresh = load_to_change(file);
    if (!fresh) {
        history.clear();
        return;
    }
    fresh->history.clear();
    (void)fresh->save(file);
    history = std::move(fresh->history);
}

void AppConfig::reload_history(const SettingsFile& file) {
    // On a read error the present history stays.
    if (auto fresh = load_to_change(file)) history = std::move(fresh->history);
}
