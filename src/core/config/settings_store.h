#pragma once
// The one owner of the current settings record. Every change loads the file
// afresh, changes it, saves it and tells the subscribers, so that other
// instances' writes are kept; the three steps go under the settings file's
// lock, which is never waited for. A change that does not reach the file
// (it cannot be read, the write fails, another process holds the lock)
// holds in memory and is made again on the next change's fresh read, until
// one is saved. UI thread only.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/config/app_config.h"
#include "core/config/settings_file.h"

// The record the settings sheet's Apply stores: the placement and the
// printer are the running program's (`own`), not the sheet's, the history
// is the file's; the history limit is clamped to 1..100 and the history cut
// past the open documents.
AppConfig apply_settings(AppConfig next, const AppConfig& own, std::vector<HistoryEntry> file_history,
                         const OpenDocuments& open = {});

class SettingsStore {
public:
    using Listener = std::function<void(const AppConfig&)>;
    using Subscription = std::uint64_t;

    // Loads the record from `file`; a missing or rejected file gives the
    // defaults, and so does one that cannot be read: such a record is never
    // written, the next change that reads the file takes the file's.
    explicit SettingsStore(SettingsFile file);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    const AppConfig& current() const { return current_; }
    const SettingsFile& file() const { return file_; }

    // Load, change, save; the record then is the one changed, saved or not
    // (a failed save keeps the change in memory only).
    std::expected<void, platform::FileError> update(const std::function<void(AppConfig&)>& change);

    // The settings sheet's Apply, of a sheet filled from current(): what it
    // changed there goes over a fresh read of the file (see apply_settings
    // above for what the record keeps), which is saved and becomes the
    // current one, saved or not.
    std::expected<void, platform::FileError> apply(AppConfig next);

    // Whether changes wait for the settings file's lock, which another
    // process held when they were made (SettingsFile::lock): they hold in
    // memory, are made again on the file's fresh record in order and are
    // written by the first change or retry_waiting that gets the lock. No
    // change waits for the lock itself.
    bool waiting_for_lock() const { return waiting_for_lock_; }
    // Tries the lock, without waiting, and writes what waits for it.
    void retry_waiting();
    // The program's last write: waits up to `wait` for the lock and writes
    // what waits; past that, where another process still holds it, goes
    // ahead without it. Never without a plain lock file of ours.
    void finish(std::chrono::milliseconds wait);

    // Whether a write of the file has failed in this run; the first failure
    // is also reported on stderr, once, so a read-only install can be told.
    bool write_failed() const;
    // Whether the latest change did not reach the file, which could not be
    // read or written: it holds in memory only, for now.
    bool last_change_unsaved() const { return last_unsaved_; }

    // The history operations: each takes the file's history afterwards.
    void record_document(std::string_view path, std::uint64_t page);
    void forget_document(std::string_view path_text);
    void clear_history();
    void reload_history();
    // Changes a document's searches in memory only (typed, cut to the
    // limit); they wait for their entry's write (the search bar closing,
    // the session), and every other write of the file keeps them.
    void change_searches(std::string_view path, const std::function<void(AppConfig&)>& change);
    // A document's searches: one text removed, or all, and the entry written.
    void forget_search(std::string_view path, std::string_view text);
    void clear_searches(std::string_view path);
    // Changes the record's entry in memory, then writes it (see AppConfig).
    void persist_entry(std::string_view path, const std::function<void(AppConfig&)>& change);
    std::expected<void, BookmarkError> persist_bookmarks(std::string_view path,
                                                         const std::function<void(AppConfig&)>& change);
    // A bookmark change that may be refused (add, rename): the file is
    // written only when the record took it.
    std::expected<void, BookmarkError> change_bookmarks(
        std::string_view path, const std::function<std::expected<void, BookmarkError>(AppConfig&)>& change);

    // Called after every change, in the order subscribed.
    Subscription subscribe(Listener listener);
    void unsubscribe(Subscription id);

    // Whoever holds tabs names the documents they show (paths); no cut of
    // the history drops their entries while they stay open.
    using OpenSource = std::function<std::vector<std::string>()>;
    Subscription add_open_documents(OpenSource source);
    void remove_open_documents(Subscription id);
    // The documents every source names now, by history key.
    OpenDocuments open_documents() const;

private:
    class ReportingOps;
    // A change of the record; made again on later fresh reads until saved,
    // so it owns what it needs. False: it could not be made (its entry is
    // gone), and nothing is saved.
    using Change = std::function<bool(AppConfig&)>;
    enum class Take { All, History };
    // Save: load, change, save, and the change waits when it could not be
    // written; Read: load and change, no save, no lock; Retry: only with the
    // lock had at once, and nothing kept; Last: the same, waiting for the
    // lock up to last_wait_.
    enum class Write { Save, Read, Retry, Last };
    // Loads under the lock, makes the changes that wait and this one, saves
    // (unless `save` is false), and takes the result as `take` says; none
    // when the change could not be made. A file that cannot be read gets
    // nothing written: the change is made in memory and waits (`kept`, when
    // given, names what waits in its place).
    std::expected<bool, platform::FileError> write(const Change& change, Take take, Write how = Write::Save,
                                                   const std::function<Change()>& kept = nullptr);
    // The same for a change the caller owns, which may not be kept: the
    // difference it made waits instead.
    std::expected<void, platform::FileError> write_once(const std::function<void(AppConfig&)>& change);
    void notify();
    void keeping_waiting_searches(const std::function<void()>& write);

    // Before file_, which points at it.
    std::unique_ptr<ReportingOps> ops_;
    SettingsFile file_;
    AppConfig current_;
    // Documents (by history key) whose searches changed in memory and wait
    // for their entry's write; no other write may drop them meanwhile.
    std::set<std::string> waiting_searches_;
    // Whether current_ holds a record read from the file (not the defaults
    // of a failed read).
    bool read_ok_ = false;
    // Changes made in memory that the file lacks, in order.
    std::vector<Change> waiting_changes_;
    bool last_unsaved_ = false;
    bool waiting_for_lock_ = false;
    std::chrono::milliseconds last_wait_{0};
    std::vector<std::pair<Subscription, Listener>> listeners_;
    std::vector<std::pair<Subscription, OpenSource>> open_sources_;
    Subscription next_id_ = 1;
};
