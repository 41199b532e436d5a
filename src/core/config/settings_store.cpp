#include "core/config/settings_store.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>

AppConfig apply_settings(AppConfig next, const AppConfig& own, std::vector<HistoryEntry> file_history,
                         const OpenDocuments& open) {
    next.window = own.window;
    next.history = std::move(file_history);
    next.history_limit = clamp_limit(next.history_limit);
    cut_history(next.history, next.history_limit, open);
    next.print_printer = own.print_printer;
    next.print_settings = own.print_settings;
    return next;
}

// Passes every file operation on and notes a failed write; every write of
// the store, whichever operation makes it, goes through here.
class SettingsStore::ReportingOps : public FileOps {
public:
    explicit ReportingOps(const FileOps* inner) : inner_(inner) {}

    std::expected<std::string, platform::FileError> read(const std::string& path) const override {
        auto text = inner_->read(path);
        if (!text && !platform::is_missing_file(text.error()) && !told_) {
            told_ = true;
            std::fprintf(stderr,
                         "tarvok: the settings file %s cannot be read: %s; it is left as it is, and changes are "
                         "kept only while the program runs\n",
                         path.c_str(), text.error().message().c_str());
        }
        return text;
    }
    std::expected<void, platform::FileError> write_synced(const std::string& path,
                                                          std::string_view bytes) const override {
        auto written = inner_->write_synced(path, bytes);
        if (!written && !SettingsFile::is_temp_path(path)) {
            // The copy of a rejected file: until it is kept, nothing may
            // replace the file.
            copy_failure_ = written.error();
            if (!told_) {
                told_ = true;
                std::fprintf(stderr,
                             "tarvok: the settings file beside %s is damaged and could not be copied there: %s; it "
                             "is left as it is, and changes are kept only while the program runs\n",
                             path.c_str(), written.error().message().c_str());
            }
            return written;
        }
        return noted(std::move(written), path);
    }
    std::expected<void, platform::FileError> replace(const std::string& from, const std::string& to) const override {
        return noted(inner_->replace(from, to), to);
    }
    std::expected<void, platform::FileError> remove(const std::string& path) const override {
        return inner_->remove(path);
    }

    bool failed() const { return failed_; }
    // The failure of a rejected file's copy since the last call.
    std::optional<platform::FileError> take_copy_failure() const { return std::exchange(copy_failure_, std::nullopt); }

private:
    std::expected<void, platform::FileError> noted(std::expected<void, platform::FileError> result,
                                                   const std::string& path) const {
        if (!result && !failed_ && !told_) {
            told_ = true;
            // The record in memory goes on as changed; only the file lacks it.
            std::fprintf(stderr,
                         "tarvok: the settings could not be written to %s: %s; changes are kept only while the "
                         "program runs\n",
                         path.c_str(), result.error().message().c_str());
        }
        if (!result) failed_ = true;
        return result;
    }

    const FileOps* inner_;
    mutable bool failed_ = false;
    mutable std::optional<platform::FileError> copy_failure_;
    // The user hears of the first trouble only: either way the changes
    // then are kept only in memory.
    mutable bool told_ = false;
};

namespace {
SettingsFile reporting(SettingsFile file, const FileOps* ops) {
    file.ops = ops;
    return file;
}
}  // namespace

SettingsStore::SettingsStore(SettingsFile file)
    : ops_(std::make_unique<ReportingOps>(file.ops ? file.ops : &FileOps::real())),
      file_(reporting(std::move(file), ops_.get())) {
    auto loaded = AppConfig::load_to_change(file_);
    read_ok_ = loaded && !ops_->take_copy_failure();
    if (read_ok_) current_ = std::move(*loaded);
}

SettingsStore::~SettingsStore() = default;

bool SettingsStore::write_failed() const { return ops_->failed(); }

namespace {

HistoryEntry* entry_in(AppConfig& config, const std::string& key) {
    for (auto& e : config.history)
        if (e.path == key) return &e;
    return nullptr;
}

// What a change made to a record, as a change of its own that can be made
// again on another: the settings it set, the history entries it added or
// changed (at their place) and those it removed. Entries it left alone keep
// whatever the other record holds.
std::function<bool(AppConfig&)> difference(const AppConfig& before, const AppConfig& after) {
    std::vector<bool> differs;
#define X(type, name, init) differs.push_back(!(before.name == after.name));
#include "core/config/app_config_fields.h"
#undef X
    std::vector<std::pair<std::size_t, HistoryEntry>> changed;
    std::vector<std::string> removed;
    for (std::size_t i = 0; i < after.history.size(); ++i) {
        const HistoryEntry& e = after.history[i];
        const auto old = std::find_if(before.history.begin(), before.history.end(),
                                      [&](const HistoryEntry& b) { return b.path == e.path; });
        if (old == before.history.end() || !(*old == e)) changed.emplace_back(i, e);
    }
    for (const auto& e : before.history)
        if (std::none_of(after.history.begin(), after.history.end(),
                         [&](const HistoryEntry& a) { return a.path == e.path; }))
            removed.push_back(e.path);
    AppConfig values = after;
    values.history.clear();
    return [differs = std::move(differs), changed = std::move(changed), removed = std::move(removed),
            values = std::move(values)](AppConfig& c) {
        std::size_t i = 0;
#define X(type, name, init) \
    if (differs[i++] && std::string_view(#name) != "history") c.name = values.name;
#include "core/config/app_config_fields.h"
#undef X
        for (const auto& path : removed)
            std::erase_if(c.history, [&](const HistoryEntry& e) { return e.path == path; });
        for (const auto& [at, entry] : changed) {
            std::erase_if(c.history, [&](const HistoryEntry& e) { return e.path == entry.path; });
            c.history.insert(c.history.begin() + static_cast<std::ptrdiff_t>(std::min(at, c.history.size())), entry);
        }
        return true;
    };
}

}  // namespace

std::expected<bool, platform::FileError> SettingsStore::write(const Change& change, Take take, bool save,
                                                              const std::function<Change()>& kept) {
    const auto wait = [&] { waiting_changes_.push_back(kept ? kept() : change); };
    const auto lock = file_.lock();
    auto loaded = AppConfig::load_to_change(file_);
    // A rejected file whose copy could not be kept counts as unreadable.
    if (auto copy = ops_->take_copy_failure(); loaded && copy) loaded = std::unexpected(*copy);
    if (!loaded) {
        bool made = false;
        keeping_waiting_searches([&] { made = change(current_); });
        if (made) wait();
        last_unsaved_ = made;
        notify();
        return std::unexpected(loaded.error());
    }
    AppConfig fresh = std::move(*loaded);
    for (const auto& waiting : waiting_changes_) (void)waiting(fresh);
    const bool made = change(fresh);
    std::expected<void, platform::FileError> saved;
    if (made && save) saved = fresh.save(file_);
    if (!saved) {
        wait();
    } else if (made && save) {
        waiting_changes_.clear();
    }
    last_unsaved_ = !saved.has_value();
    keeping_waiting_searches([&] {
        if (take == Take::All || !read_ok_)
            current_ = std::move(fresh);
        else
            current_.history = std::move(fresh.history);
    });
    read_ok_ = true;
    notify();
    if (!saved) return std::unexpected(saved.error());
    return made;
}

std::expected<void, platform::FileError> SettingsStore::write_once(const std::function<void(AppConfig&)>& change) {
    // What the change did is what waits, should it have to.
    std::optional<Change> done;
    auto written = write(
        [&](AppConfig& c) {
            const AppConfig before = c;
            change(c);
            done = difference(before, c);
            return true;
        },
        Take::All, true, [&] { return *done; });
    if (!written) return std::unexpected(written.error());
    return {};
}

std::expected<void, platform::FileError> SettingsStore::apply(AppConfig next) {
    // The sheet shows the current record: what differs from it is what the
    // user chose there; everything else comes from the file.
    const AppConfig shown = current_;
    // The placement and the printer are this program's, as far as it read them.
    std::optional<AppConfig> own;
    if (read_ok_) own = current_;
    auto written = write(
        [next = std::move(next), shown, own, open = open_documents()](AppConfig& c) {
            AppConfig chosen = c;
#define X(type, name, init) \
    if (!(next.name == shown.name)) chosen.name = next.name;
#include "core/config/app_config_fields.h"
#undef X
            c = apply_settings(std::move(chosen), own ? *own : c, c.history, open);
            return true;
        },
        Take::All);
    if (!written) return std::unexpected(written.error());
    return {};
}

std::expected<void, platform::FileError> SettingsStore::update(const std::function<void(AppConfig&)>& change) {
    return write_once(change);
}

// Every write takes the file's history; the searches waiting in memory for
// their own entry's write go back over it. An entry gone from the history
// takes its searches along.
void SettingsStore::keeping_waiting_searches(const std::function<void()>& write) {
    std::vector<std::pair<std::string, std::vector<std::string>>> kept;
    for (const auto& key : waiting_searches_)
        if (const HistoryEntry* e = entry_in(current_, key)) kept.emplace_back(key, e->searches);
    write();
    waiting_searches_.clear();
    for (auto& [key, searches] : kept) {
        if (HistoryEntry* e = entry_in(current_, key)) {
            e->searches = std::move(searches);
            waiting_searches_.insert(key);
        }
    }
}

void SettingsStore::record_document(std::string_view path, std::uint64_t page) {
    (void)write(
        [key = document_key(path), page, open = open_documents()](AppConfig& c) {
            c.record_document(key, page, open);
            return true;
        },
        Take::History);
}

void SettingsStore::forget_document(std::string_view path_text) {
    (void)write(
        [text = std::string(path_text)](AppConfig& c) {
            std::erase_if(c.history, [&](const HistoryEntry& e) { return e.path == text; });
            return true;
        },
        Take::History);
}

// The entries the user was shown go; one that another instance added since
// stays, also when the clear is made again after the file could not be read.
void SettingsStore::clear_history() {
    std::set<std::string> shown;
    for (const auto& e : current_.history) shown.insert(e.path);
    (void)write(
        [shown = std::move(shown)](AppConfig& c) {
            std::erase_if(c.history, [&](const HistoryEntry& e) { return shown.contains(e.path); });
            return true;
        },
        Take::History);
}

void SettingsStore::reload_history() {
    (void)write([](AppConfig&) { return true; }, Take::History, false);
}

void SettingsStore::change_searches(std::string_view path, const std::function<void(AppConfig&)>& change) {
    change(current_);
    waiting_searches_.insert(document_key(path));
    notify();
}

// The entry's own searches are the ones written: they wait no longer.
void SettingsStore::forget_search(std::string_view path, std::string_view text) {
    persist_entry(path, [&](AppConfig& c) {
        if (HistoryEntry* e = entry_in(c, document_key(path))) std::erase(e->searches, text);
    });
}

void SettingsStore::clear_searches(std::string_view path) {
    persist_entry(path, [&](AppConfig& c) {
        if (HistoryEntry* e = entry_in(c, document_key(path))) e->searches.clear();
    });
}

void SettingsStore::persist_entry(std::string_view path, const std::function<void(AppConfig&)>& change) {
    change(current_);
    const std::string key = document_key(path);
    waiting_searches_.erase(key);
    const HistoryEntry* mine = entry_in(current_, key);
    // Nothing of the document's to write.
    if (!mine) {
        notify();
        return;
    }
    (void)write(
        [key, searches = mine->searches](AppConfig& c) {
            if (HistoryEntry* e = entry_in(c, key)) e->searches = searches;
            return true;
        },
        Take::History);
}

std::expected<void, BookmarkError> SettingsStore::persist_bookmarks(std::string_view path,
                                                                    const std::function<void(AppConfig&)>& change) {
    return change_bookmarks(path, [&](AppConfig& c) -> std::expected<void, BookmarkError> {
        change(c);
        return {};
    });
}

// The change is made on the file's fresh record, not copied from this one:
// another instance's bookmarks of the same document stay.
std::expected<void, BookmarkError> SettingsStore::change_bookmarks(
    std::string_view path, const std::function<std::expected<void, BookmarkError>(AppConfig&)>& change) {
    const std::string key = document_key(path);
    last_unsaved_ = false;
    if (!entry_in(current_, key)) {
        notify();
        return std::unexpected(BookmarkError::Missing);
    }
    std::expected<void, BookmarkError> result;
    std::optional<Change> done;
    // The entry may be gone from the file (another instance forgot the
    // document): nothing is saved, and the record takes the file's history.
    const auto written = write(
        [&](AppConfig& c) {
            if (!entry_in(c, key)) {
                result = std::unexpected(BookmarkError::Missing);
                return false;
            }
            const AppConfig before = c;
            result = change(c);
            if (!result) return false;
            done = difference(before, c);
            return true;
        },
        Take::History, true, [&] { return *done; });
    // Not saved: last_change_unsaved tells why.
    if (!written && result) return std::unexpected(BookmarkError::Missing);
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

SettingsStore::Subscription SettingsStore::add_open_documents(OpenSource source) {
    const Subscription id = next_id_++;
    open_sources_.emplace_back(id, std::move(source));
    return id;
}

void SettingsStore::remove_open_documents(Subscription id) {
    std::erase_if(open_sources_, [id](const auto& entry) { return entry.first == id; });
}

OpenDocuments SettingsStore::open_documents() const {
    OpenDocuments open;
    for (const auto& [id, source] : open_sources_)
        for (const auto& path : source()) open.insert(document_key(path));
    return open;
}

void SettingsStore::notify() {
    // A listener may unsubscribe while it is told: walk a copy.
    const auto listeners = listeners_;
    for (const auto& [id, listener] : listeners) listener(current_);
}
