#include "core/config/settings_store.h"

#include <algorithm>
#include <cstdio>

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
        return noted(inner_->write_synced(path, bytes), path);
    }
    std::expected<void, platform::FileError> replace(const std::string& from, const std::string& to) const override {
        return noted(inner_->replace(from, to), to);
    }
    std::expected<void, platform::FileError> remove(const std::string& path) const override {
        return inner_->remove(path);
    }

    bool failed() const { return failed_; }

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
      file_(reporting(std::move(file), ops_.get())),
      current_(AppConfig::load(file_)) {}

SettingsStore::~SettingsStore() = default;

bool SettingsStore::write_failed() const { return ops_->failed(); }

std::expected<void, platform::FileError> SettingsStore::apply(AppConfig next) {
    auto fresh = AppConfig::load_to_change(file_);
    AppConfig merged =
        apply_settings(std::move(next), current_, fresh ? std::move(fresh->history) : current_.history, open_documents());
    // A file that cannot be read is left as it is: the change holds in memory.
    auto saved = fresh ? merged.save(file_) : std::unexpected(fresh.error());
    keeping_waiting_searches([&] { current_ = std::move(merged); });
    notify();
    return saved;
}

std::expected<void, platform::FileError> SettingsStore::update(const std::function<void(AppConfig&)>& change) {
    auto loaded = AppConfig::load_to_change(file_);
    // A file that cannot be read is left as it is: the change is made on
    // the record in memory and holds there.
    AppConfig fresh = loaded ? std::move(*loaded) : current_;
    change(fresh);
    auto saved = loaded ? fresh.save(file_) : std::unexpected(loaded.error());
    keeping_waiting_searches([&] { current_ = std::move(fresh); });
    notify();
    return saved;
}

namespace {
HistoryEntry* first_entry(AppConfig& config, const std::string& key) {
    for (auto& e : config.history)
        if (e.path == key) return &e;
    return nullptr;
}
}  // namespace

// Every write takes the file's history; the searches waiting in memory for
// their own entry's write go back over it. An entry gone from the history
// takes its searches along.
void SettingsStore::keeping_waiting_searches(const std::function<void()>& write) {
    std::vector<std::pair<std::string, std::vector<std::string>>> kept;
    for (const auto& key : waiting_searches_)
        if (const HistoryEntry* e = first_entry(current_, key)) kept.emplace_back(key, e->searches);
    write();
    waiting_searches_.clear();
    for (auto& [key, searches] : kept) {
        if (HistoryEntry* e = first_entry(current_, key)) {
            e->searches = std::move(searches);
            waiting_searches_.insert(key);
        }
    }
}

void SettingsStore::record_document(std::string_view path, std::uint64_t page) {
    const OpenDocuments open = open_documents();
    keeping_waiting_searches([&] { current_.record_document_and_save(path, page, file_, open); });
    notify();
}

void SettingsStore::forget_document(std::string_view path_text) {
    keeping_waiting_searches([&] { current_.forget_document(path_text, file_); });
    notify();
}

void SettingsStore::clear_history() {
    keeping_waiting_searches([&] { current_.clear_history(file_); });
    notify();
}

void SettingsStore::reload_history() {
    keeping_waiting_searches([&] { current_.reload_history(file_); });
    notify();
}

void SettingsStore::change_searches(std::string_view path, const std::function<void(AppConfig&)>& change) {
    change(current_);
    waiting_searches_.insert(document_key(path));
    notify();
}

// The entry's own searches are the ones written: they wait no longer.
void SettingsStore::forget_search(std::string_view path, std::string_view text) {
    waiting_searches_.erase(document_key(path));
    keeping_waiting_searches([&] { current_.remove_search(path, text, file_); });
    notify();
}

void SettingsStore::clear_searches(std::string_view path) {
    waiting_searches_.erase(document_key(path));
    keeping_waiting_searches([&] { current_.edit_entry_and_persist(path, file_); });
    notify();
}

void SettingsStore::persist_entry(std::string_view path, const std::function<void(AppConfig&)>& change) {
    change(current_);
    waiting_searches_.erase(document_key(path));
    keeping_waiting_searches([&] { current_.persist_entry(path, file_); });
    notify();
}

std::expected<void, BookmarkError> SettingsStore::persist_bookmarks(std::string_view path,
                                                                    const std::function<void(AppConfig&)>& change) {
    change(current_);
    std::expected<void, BookmarkError> result;
    keeping_waiting_searches([&] { result = current_.persist_bookmarks(path, file_); });
    notify();
    return result;
}

std::expected<void, BookmarkError> SettingsStore::change_bookmarks(
    std::string_view path, const std::function<std::expected<void, BookmarkError>(AppConfig&)>& change) {
    auto result = change(current_);
    if (result) keeping_waiting_searches([&] { result = current_.persist_bookmarks(path, file_); });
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
