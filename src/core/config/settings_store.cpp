#include "core/config/settings_store.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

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

// What a change made to one value, to be made again on another that may
// have changed meanwhile; empty when it made none.
template <class T>
std::function<void(T&)> value_change(const T& before, const T& after) {
    if (before == after) return {};
    return [after](T& v) { v = after; };
}

// By printer: another instance's printers stay.
std::function<void(PrintSettings&)> value_change(const PrintSettings& before, const PrintSettings& after) {
    std::vector<std::pair<std::string, std::string>> set;
    std::vector<std::string> gone;
    for (const auto& [printer, settings] : after)
        if (const auto it = before.find(printer); it == before.end() || it->second != settings)
            set.emplace_back(printer, settings);
    for (const auto& [printer, settings] : before)
        if (!after.contains(printer)) gone.push_back(printer);
    if (set.empty() && gone.empty()) return {};
    return [set = std::move(set), gone = std::move(gone)](PrintSettings& v) {
        for (const auto& printer : gone) v.erase(printer);
        for (const auto& [printer, settings] : set) v[printer] = settings;
    };
}

// By page: another instance's bookmarks on other pages stay, in their order.
std::function<void(std::vector<Bookmark>&)> value_change(const std::vector<Bookmark>& before,
                                                         const std::vector<Bookmark>& after) {
    const auto labels = [](const std::vector<Bookmark>& list) {
        std::unordered_map<std::uint64_t, const std::string*> by_page;
        by_page.reserve(list.size());
        for (const auto& [page, label] : list) by_page.emplace(page, &label);
        return by_page;
    };
    const auto was = labels(before);
    const auto is = labels(after);
    std::vector<Bookmark> set;
    std::unordered_set<std::uint64_t> gone;
    for (const auto& b : after)
        if (const auto it = was.find(b.first); it == was.end() || *it->second != b.second) set.push_back(b);
    for (const auto& b : before)
        if (!is.contains(b.first)) gone.insert(b.first);
    if (set.empty() && gone.empty()) return {};
    return [set = std::move(set), gone = std::move(gone)](std::vector<Bookmark>& v) {
        std::erase_if(v, [&](const Bookmark& b) { return gone.contains(b.first); });
        std::unordered_map<std::uint64_t, std::size_t> at;
        for (std::size_t i = 0; i < v.size(); ++i) at.emplace(v[i].first, i);
        for (const auto& b : set) {
            if (const auto it = at.find(b.first); it != at.end()) {
                v[it->second].second = b.second;
            } else {
                at.emplace(b.first, v.size());
                v.push_back(b);
            }
        }
    };
}

// A history entry field by field; an entry the other record lacks is taken whole.
std::function<void(HistoryEntry&)> entry_change(const HistoryEntry& before, const HistoryEntry& after) {
    std::vector<std::function<void(HistoryEntry&)>> steps;
    const auto field = [&](auto member) {
        auto step = value_change(before.*member, after.*member);
        if (step) steps.push_back([member, step = std::move(step)](HistoryEntry& e) { step(e.*member); });
    };
    field(&HistoryEntry::page);
    field(&HistoryEntry::searches);
    field(&HistoryEntry::bookmarks);
    field(&HistoryEntry::last_read);
    return [steps = std::move(steps)](HistoryEntry& e) {
        for (const auto& step : steps) step(e);
    };
}

// What a change made to a record, as a change of its own that can be made
// again on another, one the file holds after other instances wrote it: the
// settings it set (a printer's settings each on its own), the history
// entries it added or changed (at their place; a bookmark by its page) and
// those it removed. What it left alone keeps whatever the other record holds.
std::function<bool(AppConfig&)> difference(const AppConfig& before, const AppConfig& after) {
    std::vector<std::function<void(AppConfig&)>> steps;
#define X(type, name, init)                                                                         \
    if constexpr (!std::is_same_v<type, History>) {                                                 \
        if (auto step = value_change(before.name, after.name))                                      \
            steps.push_back([step = std::move(step)](AppConfig& c) { step(c.name); });              \
    }
#include "core/config/app_config_fields.h"
#undef X
    struct Changed {
        std::size_t at;
        HistoryEntry entry;
        std::function<void(HistoryEntry&)> change;  // none: a new entry, taken whole
    };
    std::vector<Changed> changed;
    std::vector<std::string> removed;
    for (std::size_t i = 0; i < after.history.size(); ++i) {
        const HistoryEntry& e = after.history[i];
        const auto old = std::find_if(before.history.begin(), before.history.end(),
                                      [&](const HistoryEntry& b) { return b.path == e.path; });
        const bool moved = old != before.history.end() && old - before.history.begin() != static_cast<std::ptrdiff_t>(i);
        if (old == before.history.end()) changed.push_back({i, e, nullptr});
        else if (moved || !(*old == e)) changed.push_back({i, e, entry_change(*old, e)});
    }
    for (const auto& e : before.history)
        if (std::none_of(after.history.begin(), after.history.end(),
                         [&](const HistoryEntry& a) { return a.path == e.path; }))
            removed.push_back(e.path);
    return [steps = std::move(steps), changed = std::move(changed), removed = std::move(removed)](AppConfig& c) {
        for (const auto& step : steps) step(c);
        for (const auto& path : removed)
            std::erase_if(c.history, [&](const HistoryEntry& e) { return e.path == path; });
        for (const auto& [at, entry, change] : changed) {
            HistoryEntry placed = entry;
            if (change) {
                if (const HistoryEntry* now = entry_in(c, entry.path)) {
                    placed = *now;
                    change(placed);
                }
            }
            std::erase_if(c.history, [&](const HistoryEntry& e) { return e.path == entry.path; });
            c.history.insert(c.history.begin() + static_cast<std::ptrdiff_t>(std::min(at, c.history.size())),
                             std::move(placed));
        }
        return true;
    };
}

}  // namespace

namespace {
// The lock was not had: another process holds it, or no name offers a plain file.
std::unexpected<platform::FileError> lock_error(const SettingsFile& file) {
    return std::unexpected(platform::FileError{"lock", file.lock_path(), 0});
}
}  // namespace

std::expected<bool, platform::FileError> SettingsStore::write(const Change& change, Take take, Write how,
                                                              const std::function<Change()>& kept) {
    // A retry and the last write make no change of their own to keep.
    const bool keeps = how == Write::Save;
    const auto wait = [&] {
        if (keeps) waiting_changes_.push_back(kept ? kept() : change);
    };
    // Never waited for here: while another process holds the lock the
    // change is made on the file's record in memory and waits, in order,
    // for retry_waiting. Only the last write waits, a while.
    std::unique_ptr<platform::FileLock> lock;
    std::optional<platform::LockFailure> locked_out;
    if (how != Write::Read) {
        auto taken = file_.lock(how == Write::Last ? last_wait_ : std::chrono::milliseconds(0));
        if (taken) lock = std::move(*taken);
        else locked_out = taken.error();
    }
    if (locked_out == platform::LockFailure::Held && how == Write::Last) {
        // The program is going: a process that held the lock so long is
        // stuck, not saving, and what waits would be lost.
        std::fprintf(stderr, "tarvok: %s is held by another process; the settings are written without it\n",
                     file_.lock_path().c_str());
        locked_out.reset();
    }
    if (locked_out && how != Write::Save) return lock_error(file_);
    const auto leftovers = lock ? AppConfig::Leftovers::Held : AppConfig::Leftovers::Keep;
    auto loaded = AppConfig::load_to_change(file_, leftovers);
    // A rejected file whose copy could not be kept counts as unreadable.
    if (auto copy = ops_->take_copy_failure(); loaded && copy) loaded = std::unexpected(*copy);
    if (!loaded) {
        if (how == Write::Retry || how == Write::Last) return std::unexpected(loaded.error());
        bool made = false;
        keeping_waiting_searches([&] { made = change(current_); });
        if (made) wait();
        last_unsaved_ = made;
        waiting_for_lock_ = false;
        notify();
        return std::unexpected(loaded.error());
    }
    AppConfig fresh = std::move(*loaded);
    for (const auto& waiting : waiting_changes_) (void)waiting(fresh);
    bool made = change(fresh);
    const bool saving = made && how != Write::Read;
    std::expected<void, platform::FileError> saved;
    if (saving && locked_out) {
        saved = lock_error(file_);
        // Refused now rather than when the lock is free.
        if (!fits_settings_file(fresh)) saved = std::unexpected(too_large_error(file_.path()));
    } else if (saving) {
        saved = fresh.save(file_);
    }
    const bool refused = !saved && is_too_large(saved.error());
    if (refused) {
        // Too large to be read back even compact: this change, and what
        // waited with it, never reach the file; the record is the file's.
        waiting_changes_.clear();
        auto again = AppConfig::load_to_change(file_, leftovers);
        fresh = again ? std::move(*again) : AppConfig{};
        made = false;
        std::fprintf(stderr, "tarvok: the settings would pass %llu bytes and were not written to %s\n",
                     static_cast<unsigned long long>(FileOps::kLargestFile), file_.path().c_str());
    } else if (!saved) {
        wait();
    } else if (saving) {
        waiting_changes_.clear();
    }
    // A write that was not tried leaves the retries as they were.
    if (refused || (saving && !locked_out)) waiting_for_lock_ = false;
    else if (saving) waiting_for_lock_ = true;
    last_unsaved_ = !saved && !refused && !locked_out;
    keeping_waiting_searches([&] {
        if (take == Take::All || !read_ok_ || refused)
            current_ = std::move(fresh);
        else
            current_.history = std::move(fresh.history);
    });
    read_ok_ = true;
    notify();
    if (refused) return std::unexpected(saved.error());
    // Written once the lock is free: not a failure.
    if (!saved && !locked_out) return std::unexpected(saved.error());
    return made;
}

void SettingsStore::retry_waiting() {
    if (!waiting_for_lock_) return;
    (void)write([](AppConfig&) { return true; }, Take::History, Write::Retry);
}

void SettingsStore::finish(std::chrono::milliseconds wait) {
    if (!waiting_for_lock_) return;
    last_wait_ = wait;
    const auto written = write([](AppConfig&) { return true; }, Take::History, Write::Last);
    if (!written && written.error().operation == "lock")
        std::fprintf(stderr, "tarvok: no plain lock file could be had beside %s; the latest settings changes were "
                     "not written\n", file_.path().c_str());
}

std::expected<void, platform::FileError> SettingsStore::write_once(const std::function<void(AppConfig&)>& change) {
    // What the change did is what waits, should it have to.
    std::optional<AppConfig> before;
    const AppConfig* after = nullptr;
    auto written = write(
        [&](AppConfig& c) {
            before = c;
            change(c);
            after = &c;
            return true;
        },
        Take::All, Write::Save, [&] { return difference(*before, *after); });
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
    (void)write([](AppConfig&) { return true; }, Take::History, Write::Read);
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
    std::optional<AppConfig> before;
    const AppConfig* after = nullptr;
    // The entry may be gone from the file (another instance forgot the
    // document): nothing is saved, and the record takes the file's history.
    const auto written = write(
        [&](AppConfig& c) {
            if (!entry_in(c, key)) {
                result = std::unexpected(BookmarkError::Missing);
                return false;
            }
            before = c;
            result = change(c);
            if (!result) return false;
            after = &c;
            return true;
        },
        Take::History, Write::Save, [&] { return difference(*before, *after); });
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
