#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "core/config/json_tree.h"
#include "core/config/settings_store.h"
#ifndef _WIN32
#include <chrono>
#include <filesystem>

#include "platform/posix/file_locks.h"
#include "../../fixtures/lock_holder.h"
#endif
#include "temp_dir.h"

namespace {

SettingsFile file_in(const TempDir& dir) {
    SettingsFile f = SettingsFile::in(dir.str());
    f.profile_override = Profile{std::nullopt, false};
    return f;
}

// Fails every write, as a full disk would.
struct FullDisk : FileOps {
    std::expected<void, platform::FileError> write_synced(const std::string& path, std::string_view) const override {
        return std::unexpected(platform::FileError{"write", path, 28});
    }
};

}  // namespace

TEST(SettingsStore, StartsFromTheFileOrTheDefaults) {
    TempDir dir;
    EXPECT_EQ(SettingsStore(file_in(dir)).current(), AppConfig::defaults());
    EXPECT_FALSE(dir.exists("config.json")) << "reading alone never writes";
    AppConfig saved;
    saved.theme = "dark";
    ASSERT_TRUE(saved.save(file_in(dir)));
    EXPECT_EQ(SettingsStore(file_in(dir)).current(), saved);
}

// Another instance wrote the file after the store read it: an update keeps
// that write and adds its own, and the record becomes what was saved.
TEST(SettingsStore, UpdateLoadsChangesAndSaves) {
    TempDir dir;
    SettingsStore store(file_in(dir));
    AppConfig other;
    other.locale = "de";
    other.record_document("a.pdf", 3);
    ASSERT_TRUE(other.save(file_in(dir)));

    int told = 0;
    store.subscribe([&](const AppConfig& now) {
        ++told;
        EXPECT_EQ(now.theme, "light") << "listeners hear after the change";
    });
    ASSERT_TRUE(store.update([](AppConfig& c) { c.theme = "light"; }));
    EXPECT_EQ(told, 1);
    EXPECT_EQ(store.current().locale, "de");
    EXPECT_EQ(store.current().saved_page("a.pdf"), 3u);
    EXPECT_EQ(AppConfig::load(file_in(dir)), store.current());
}

TEST(SettingsStore, FailedSaveKeepsTheChangeInMemory) {
    TempDir dir;
    FullDisk ops;
    auto file = file_in(dir);
    file.ops = &ops;
    SettingsStore store(file);
    EXPECT_FALSE(store.update([](AppConfig& c) { c.battery_saver = true; }));
    EXPECT_TRUE(store.current().battery_saver);
    EXPECT_FALSE(dir.exists("config.json"));
}

TEST(SettingsStore, HistoryOperationsTakeTheFilesHistoryAndNotify) {
    TempDir dir;
    const auto file = file_in(dir);
    SettingsStore store(file);
    std::vector<std::size_t> sizes;
    const auto id = store.subscribe([&](const AppConfig& now) { sizes.push_back(now.history.size()); });

    AppConfig other;
    other.record_document("b.pdf", 1);
    ASSERT_TRUE(other.save(file));
    store.record_document("a.pdf", 5);
    EXPECT_EQ(store.current().history, AppConfig::load(file).history);
    ASSERT_EQ(store.current().history.size(), 2u);
    EXPECT_EQ(store.current().history[0].path, "a.pdf");

    store.persist_entry("a.pdf", [](AppConfig& c) { c.add_search("a.pdf", "term"); });
    EXPECT_EQ(AppConfig::load(file).searches("a.pdf"), (std::vector<std::string>{"term"}));
    ASSERT_TRUE(store.persist_bookmarks("a.pdf", [](AppConfig& c) { (void)c.add_bookmark("a.pdf", 2, "two"); }));
    EXPECT_EQ(AppConfig::load(file).bookmarks("a.pdf"), (std::vector<Bookmark>{{2, "two"}}));

    store.forget_document("b.pdf");
    EXPECT_EQ(AppConfig::load(file).history.size(), 1u);
    // Another instance removed the document: the bookmark cannot be written.
    other = AppConfig::load(file);
    other.history.clear();
    ASSERT_TRUE(other.save(file));
    EXPECT_EQ(store.persist_bookmarks("a.pdf", [](AppConfig& c) { (void)c.add_bookmark("a.pdf", 4, "four"); }),
              std::unexpected(BookmarkError::Missing));
    EXPECT_TRUE(store.current().history.empty());

    ASSERT_TRUE(other.save(file));
    store.unsubscribe(id);
    store.record_document("c.pdf", 0);
    store.clear_history();
    EXPECT_TRUE(AppConfig::load(file).history.empty());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 2, 2, 1, 0}));
}

namespace {

HistoryEntry entry(std::string path, std::uint64_t page) {
    HistoryEntry e;
    e.path = std::move(path);
    e.page = page;
    return e;
}

std::vector<HistoryEntry> entries(std::size_t count, const char* prefix) {
    std::vector<HistoryEntry> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(entry(prefix + std::to_string(i) + ".pdf", i));
    return out;
}

AppConfig holder() {
    AppConfig own;
    own.window = WindowState{10, 20, 640, 480, true, std::string("0a1b2c3d-0000-0000-0000-000000000001")};
    own.print_printer = "desk";
    own.print_settings["desk"] = "00ff";
    own.history = entries(3, "own");
    return own;
}

}  // namespace

// Apply keeps what the running program owns and takes what the sheet chose;
// a history limit out of range is clamped and the history cut to it.
TEST(SettingsMerge, ApplyKeepsPlacementPrinterAndTheFilesHistory) {
    const AppConfig own = holder();
    struct Case {
        std::uint64_t limit;
        std::size_t file_entries;
        std::uint64_t stored;
        std::size_t kept;
    } const cases[] = {{0, 5, 1, 1}, {250, 120, 100, 100}, {3, 5, 3, 3}, {20, 2, 20, 2}};
    for (const auto& c : cases) {
        AppConfig sheet;  // as the dialog built it, opened before the printer changed
        sheet.invert_strength = 40;
        sheet.history_limit = c.limit;
        sheet.window.reset();
        sheet.print_printer = "old";
        const AppConfig merged = apply_settings(sheet, own, entries(c.file_entries, "file"));
        EXPECT_EQ(merged.invert_strength, 40);
        EXPECT_EQ(merged.window, own.window);
        EXPECT_EQ(merged.print_printer, "desk");
        EXPECT_EQ(merged.print_settings, own.print_settings);
        EXPECT_EQ(merged.history_limit, c.stored) << c.limit;
        ASSERT_EQ(merged.history.size(), c.kept) << c.limit;
        EXPECT_EQ(merged.history[0].path, "file0.pdf");
    }
}

// With the limit lowered below the number of open documents, only their
// entries stand over it: a closed document goes even when it is first.
TEST(SettingsMerge, ALoweredLimitKeepsOnlyOpenDocumentsOverIt) {
    AppConfig sheet;
    sheet.history_limit = 5;
    OpenDocuments open;
    std::vector<std::string> expected;
    for (int i = 1; i <= 10; ++i) {
        expected.push_back("file" + std::to_string(i) + ".pdf");
        open.insert(expected.back());
    }
    const AppConfig merged = apply_settings(sheet, holder(), entries(12, "file"), open);
    std::vector<std::string> paths;
    for (const auto& e : merged.history) paths.push_back(e.path);
    EXPECT_EQ(paths, expected);
}

TEST(SettingsStore, ApplyWritesTheMergedRecord) {
    TempDir dir;
    const auto file = file_in(dir);
    AppConfig other;
    other.record_document("b.pdf", 4);
    ASSERT_TRUE(other.save(file));
    SettingsStore store(file);
    ASSERT_TRUE(store.update([](AppConfig& c) { c.window = WindowState{1, 2, 300, 200, false, std::nullopt}; }));
    other.record_document("c.pdf", 1);  // another instance meanwhile
    ASSERT_TRUE(other.save(file));

    AppConfig sheet;
    sheet.invert_strength = 55;
    int told = 0;
    store.subscribe([&](const AppConfig&) { ++told; });
    ASSERT_TRUE(store.apply(sheet));
    EXPECT_EQ(told, 1);
    EXPECT_EQ(store.current().invert_strength, 55);
    EXPECT_EQ(store.current().window, (WindowState{1, 2, 300, 200, false, std::nullopt}));
    ASSERT_EQ(store.current().history.size(), 2u);
    EXPECT_EQ(store.current().history[0].path, "c.pdf");
    EXPECT_EQ(AppConfig::load(file), store.current());
}

// A read-only install: every write fails, the record goes on in memory and
// stderr says so once, not at every change.
TEST(SettingsStore, FailedWritesAreReportedOnce) {
    TempDir dir;
    FullDisk ops;
    auto file = file_in(dir);
    file.ops = &ops;
    SettingsStore store(file);
    EXPECT_FALSE(store.write_failed());
    testing::internal::CaptureStderr();
    store.record_document("a.pdf", 2);
    EXPECT_FALSE(store.update([](AppConfig& c) { c.theme = "x"; }));
    AppConfig sheet;
    sheet.invert_strength = 9;
    EXPECT_FALSE(store.apply(sheet));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(store.write_failed());
    EXPECT_EQ(store.current().invert_strength, 9);
    EXPECT_NE(said.find("config.json"), std::string::npos) << said;
    EXPECT_EQ(said.find("settings"), said.rfind("settings")) << "reported once: " << said;
}

namespace {
// The settings file is there but reading it fails, as for another user's
// private file (EACCES) or a read that breaks off (EIO, EMFILE).
struct UnreadableFile : FileOps {
    int error = 0;
    std::expected<std::string, platform::FileError> read(const std::string& path) const override {
        if (error) return std::unexpected(platform::FileError{"read", path, error});
        return FileOps::read(path);
    }
};
}  // namespace

// Nothing is written over a file that cannot be read: every change holds in
// memory, stderr says so once, and once the file reads again the next change
// starts from what it holds.
TEST(SettingsStore, AFileThatCannotBeReadIsNeverWrittenOver) {
    for (const int error : {13 /* EACCES */, 5 /* EIO */, 24 /* EMFILE */}) {
        TempDir dir;
        AppConfig kept;
        for (const char* name : {"f.pdf", "e.pdf", "d.pdf", "c.pdf", "b.pdf", "a.pdf"}) kept.record_document(name, 1);
        ASSERT_TRUE(kept.add_bookmark("a.pdf", 3, "three"));
        kept.add_search("a.pdf", "term");
        ASSERT_TRUE(kept.save(file_in(dir)));
        const std::string text = dir.read("config.json");

        UnreadableFile ops;
        ops.error = error;
        auto file = file_in(dir);
        file.ops = &ops;
        testing::internal::CaptureStderr();
        SettingsStore store(file);
        EXPECT_EQ(store.current(), AppConfig::defaults());
        store.record_document("new.pdf", 4);
        store.persist_entry("new.pdf", [](AppConfig& c) { c.add_search("new.pdf", "word"); });
        EXPECT_EQ(store.persist_bookmarks("new.pdf", [](AppConfig& c) { (void)c.add_bookmark("new.pdf", 1, "one"); }),
                  std::unexpected(BookmarkError::Missing));
        EXPECT_FALSE(store.update([](AppConfig& c) { c.theme = "night"; }));
        AppConfig sheet;
        sheet.invert_strength = 70;
        EXPECT_FALSE(store.apply(sheet));
        store.reload_history();
        const std::string said = testing::internal::GetCapturedStderr();

        EXPECT_EQ(dir.read("config.json"), text) << error;
        EXPECT_FALSE(dir.exists("config.json.broken"));
        EXPECT_EQ(store.current().saved_page("new.pdf"), 4u) << "the changes hold in memory";
        EXPECT_EQ(store.current().searches("new.pdf"), (std::vector<std::string>{"word"}));
        EXPECT_EQ(store.current().invert_strength, 70);
        EXPECT_NE(said.find("cannot be read"), std::string::npos) << said;
        EXPECT_EQ(said.find("tarvok:"), said.rfind("tarvok:")) << "told once: " << said;

        store.forget_document("new.pdf");
        store.clear_history();
        EXPECT_EQ(dir.read("config.json"), text);

        ops.error = 0;
        store.record_document("new.pdf", 4);
        const AppConfig now = AppConfig::load(file_in(dir));
        ASSERT_EQ(now.history.size(), 7u);
        EXPECT_EQ(now.bookmarks("a.pdf"), (std::vector<Bookmark>{{3, "three"}}));
        EXPECT_EQ(now.searches("a.pdf"), (std::vector<std::string>{"term"}));
    }
}

// A search typed in the bar changes the record only; closing the bar writes it.
TEST(SettingsStore, InMemoryChangesWaitForTheNextWrite) {
    TempDir dir;
    const auto file = file_in(dir);
    SettingsStore store(file);
    store.record_document("a.pdf", 0);
    int told = 0;
    store.subscribe([&](const AppConfig&) { ++told; });
    store.change_searches("a.pdf", [](AppConfig& c) { c.add_search("a.pdf", "typed"); });
    EXPECT_EQ(told, 1);
    EXPECT_EQ(store.current().searches("a.pdf"), (std::vector<std::string>{"typed"}));
    EXPECT_TRUE(AppConfig::load(file).searches("a.pdf").empty());
    store.persist_entry("a.pdf", [](AppConfig&) {});
    EXPECT_EQ(AppConfig::load(file).searches("a.pdf"), (std::vector<std::string>{"typed"}));
}

// Every other write of the file, whichever entry or setting it is about,
// keeps the searches that wait in memory; writing their own entry ends the wait.
TEST(SettingsStore, WaitingSearchesOutliveOtherWrites) {
    struct Case {
        const char* name;
        std::function<void(SettingsStore&)> write;
    };
    const Case cases[] = {
        {"another entry's searches", [](SettingsStore& s) { s.persist_entry("a.pdf", [](AppConfig&) {}); }},
        {"a search forgotten", [](SettingsStore& s) { s.forget_search("a.pdf", "old"); }},
        {"searches cleared", [](SettingsStore& s) { s.clear_searches("a.pdf"); }},
        {"another entry's bookmark",
         [](SettingsStore& s) { (void)s.persist_bookmarks("a.pdf", [](AppConfig& c) { c.set_last_read("a.pdf", 1); }); }},
        {"its own bookmark",
         [](SettingsStore& s) { (void)s.persist_bookmarks("b.pdf", [](AppConfig& c) { c.set_last_read("b.pdf", 1); }); }},
        {"another entry's bookmark added",
         [](SettingsStore& s) { (void)s.change_bookmarks("a.pdf", [](AppConfig& c) { return c.add_bookmark("a.pdf", 4, "y"); }); }},
        {"another page remembered", [](SettingsStore& s) { s.record_document("a.pdf", 2); }},
        {"its own page remembered", [](SettingsStore& s) { s.record_document("b.pdf", 2); }},
        {"another entry forgotten", [](SettingsStore& s) { s.forget_document("c.pdf"); }},
        {"the history read again", [](SettingsStore& s) { s.reload_history(); }},
        {"a setting", [](SettingsStore& s) { (void)s.update([](AppConfig& c) { c.theme = "dark"; }); }},
        {"the settings sheet", [](SettingsStore& s) { (void)s.apply(AppConfig::defaults()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = file_in(dir);
        SettingsStore store(file);
        for (const char* path : {"c.pdf", "b.pdf", "a.pdf"}) store.record_document(path, 0);
        ASSERT_TRUE(store.change_bookmarks("a.pdf", [](AppConfig& cfg) { return cfg.add_bookmark("a.pdf", 3, "x"); }));
        store.persist_entry("a.pdf", [](AppConfig& cfg) { cfg.add_search("a.pdf", "old"); });
        store.change_searches("b.pdf", [](AppConfig& cfg) { cfg.add_search("b.pdf", "typed"); });
        store.change_searches("a.pdf", [](AppConfig& cfg) { cfg.add_search("a.pdf", "new"); });

        c.write(store);
        EXPECT_EQ(store.current().searches("b.pdf"), (std::vector<std::string>{"typed"}));
        EXPECT_TRUE(AppConfig::load(file).searches("b.pdf").empty()) << "still waiting";
        store.persist_entry("b.pdf", [](AppConfig&) {});
        EXPECT_EQ(AppConfig::load(file).searches("b.pdf"), (std::vector<std::string>{"typed"}));
        // Written once, the entry follows the file again.
        AppConfig other = AppConfig::load(file);
        for (auto& e : other.history)
            if (e.path == "b.pdf") e.searches = {"elsewhere"};
        ASSERT_TRUE(other.save(file));
        store.reload_history();
        EXPECT_EQ(store.current().searches("b.pdf"), (std::vector<std::string>{"elsewhere"}));
    }

    // A document forgotten takes its waiting searches along.
    TempDir dir;
    const auto file = file_in(dir);
    SettingsStore store(file);
    store.record_document("b.pdf", 0);
    store.change_searches("b.pdf", [](AppConfig& cfg) { cfg.add_search("b.pdf", "typed"); });
    store.forget_document("b.pdf");
    store.record_document("b.pdf", 0);
    EXPECT_TRUE(store.current().searches("b.pdf").empty());
}

// A refused bookmark change leaves the file alone; an accepted one writes it.
TEST(SettingsStore, RefusedBookmarkChangeWritesNothing) {
    TempDir dir;
    const auto file = file_in(dir);
    SettingsStore store(file);
    store.record_document("a.pdf", 0);
    ASSERT_TRUE(store.change_bookmarks("a.pdf", [](AppConfig& c) { return c.add_bookmark("a.pdf", 3, "Intro"); }));
    EXPECT_EQ(AppConfig::load(file).bookmarks("a.pdf"), (std::vector<Bookmark>{{3, "Intro"}}));

    // Another instance adds a bookmark meanwhile; a refused change must not
    // write this store's older record over it.
    AppConfig other = AppConfig::load(file);
    ASSERT_TRUE(other.add_bookmark("a.pdf", 5, "Five"));
    ASSERT_TRUE(other.save(file));
    EXPECT_EQ(store.change_bookmarks("a.pdf", [](AppConfig& c) { return c.add_bookmark("a.pdf", 7, "Intro"); }),
              std::unexpected(BookmarkError::NameExists));
    EXPECT_EQ(AppConfig::load(file).bookmarks("a.pdf"), (std::vector<Bookmark>{{3, "Intro"}, {5, "Five"}}));
    EXPECT_EQ(store.change_bookmarks("b.pdf", [](AppConfig& c) { return c.add_bookmark("b.pdf", 0, ""); }),
              std::unexpected(BookmarkError::Missing));
}

// The documents the tabs show keep their entries, searches waiting in memory
// included, through every cut: 25 other documents recorded, the sheet's Apply
// with a smaller limit. Once no source names a document, it leaves as usual.
TEST(SettingsStore, OpenDocumentsKeepTheirEntries) {
    TempDir dir;
    const auto file = file_in(dir);
    SettingsStore store(file);
    std::vector<std::string> shown{"manual.pdf"};
    const auto source = store.add_open_documents([&] { return shown; });
    const auto none = store.add_open_documents([] { return std::vector<std::string>{}; });
    store.record_document("manual.pdf", 3);
    ASSERT_TRUE(store.change_bookmarks("manual.pdf", [](AppConfig& c) { return c.add_bookmark("manual.pdf", 7, "Kept"); }));
    store.change_searches("manual.pdf", [](AppConfig& c) { c.add_search("manual.pdf", "needle"); });
    for (int i = 0; i < 25; ++i) store.record_document("f" + std::to_string(i) + ".pdf", 0);

    ASSERT_EQ(store.current().history.size(), 20u);
    EXPECT_EQ(store.current().searches("manual.pdf"), (std::vector<std::string>{"needle"}));
    EXPECT_EQ(AppConfig::load(file).bookmarks("manual.pdf"), (std::vector<Bookmark>{{7, "Kept"}}));
    EXPECT_TRUE(store.change_bookmarks("manual.pdf", [](AppConfig& c) { return c.add_bookmark("manual.pdf", 9, ""); }));

    AppConfig sheet;
    sheet.history_limit = 2;
    ASSERT_TRUE(store.apply(sheet));
    ASSERT_EQ(store.current().history.size(), 2u);
    EXPECT_EQ(store.current().history[0].path, "f24.pdf");
    EXPECT_EQ(store.current().history[1].path, "manual.pdf");
    EXPECT_EQ(store.current().searches("manual.pdf"), (std::vector<std::string>{"needle"}));

    store.remove_open_documents(source);
    store.remove_open_documents(none);
    store.record_document("f25.pdf", 0);
    EXPECT_EQ(AppConfig::load(file).history.size(), 2u);
    EXPECT_FALSE(AppConfig::load(file).saved_page("manual.pdf"));
}

#ifndef _WIN32
namespace {

// A record with something other than the default in every setting.
AppConfig everything_set() {
    AppConfig c;
    c.locale = "ja";
    c.theme = "dark";
    c.view_mode = ViewMode::Single;
    c.page_layout = PageLayout::Spread;
    c.spread_cover = false;
    c.binding = BindingSide::Right;
    c.zoom_mode = ZoomMode::FitPage;
    c.history_limit = 7;
    c.search_history_limit = 9;
    c.restore_page = false;
    c.scroll_speed = 2;
    c.scroll_easing = 1;
    c.invert_strength = 60;
    c.print_printer = "desk";
    c.print_settings["desk"] = "00ff";
    c.backup_on_overwrite = false;
    c.battery_saver = true;
    c.window = WindowState{5, 6, 700, 500, true, std::nullopt};
    c.record_document("a.pdf", 3);
    (void)c.add_bookmark("a.pdf", 2, "two");
    return c;
}

}  // namespace

// The first read of config.json breaks off (EIO while reading, EMFILE at its
// open) and the store starts from the defaults; the sheet shown then and
// applied unchanged keeps every setting, and a setting changed there goes
// over what the file holds.
TEST(SettingsStore, AFailedFirstReadIsNeverWritten) {
    for (const auto& [operation, error] : {std::pair{"read", EIO}, std::pair{"open", EMFILE}}) {
        SCOPED_TRACE(operation);
        TempDir dir;
        const auto file = file_in(dir);
        const AppConfig saved = everything_set();
        ASSERT_TRUE(saved.save(file));

        platform::inject_file_failure(file.path(), operation, error);
        testing::internal::CaptureStderr();
        SettingsStore store(file);
        (void)testing::internal::GetCapturedStderr();
        ASSERT_EQ(store.current(), AppConfig::defaults()) << "the injected failure was not met";
        ASSERT_TRUE(store.apply(store.current()));
        EXPECT_EQ(AppConfig::load(file), saved);
        EXPECT_EQ(store.current(), saved);

        AppConfig sheet = store.current();
        sheet.scroll_speed = 8;
        ASSERT_TRUE(store.apply(sheet));
        AppConfig expected = saved;
        expected.scroll_speed = 8;
        EXPECT_EQ(AppConfig::load(file), expected);
    }
}

// Changes made while the file could not be read, or written, reach it with
// the next change that can: none is dropped by it.
TEST(SettingsStore, ChangesThatMissedTheFileReachItLater) {
    TempDir dir;
    const auto file = file_in(dir);
    const AppConfig saved = everything_set();
    ASSERT_TRUE(saved.save(file));
    SettingsStore store(file);

    testing::internal::CaptureStderr();
    platform::inject_file_failure(file.path(), "read", EIO);
    EXPECT_FALSE(store.update([](AppConfig& c) { c.theme = "night"; }));
    platform::inject_file_failure(file.path(), "read", EIO);
    AppConfig sheet = store.current();
    sheet.invert_strength = 33;
    EXPECT_FALSE(store.apply(sheet));
    platform::inject_file_failure(file.path(), "read", EIO);
    store.record_document("b.pdf", 4);
    platform::inject_file_failure(file.path(), "read", EIO);
    EXPECT_EQ(store.change_bookmarks("a.pdf", [](AppConfig& c) { return c.add_bookmark("a.pdf", 5, "five"); }),
              std::unexpected(BookmarkError::Missing));
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(AppConfig::load(file), saved) << "nothing written while the file could not be read";

    // Another instance writes meanwhile; its change stays too.
    AppConfig other = AppConfig::load(file);
    other.scroll_easing = 4;
    other.record_document("c.pdf", 1);
    ASSERT_TRUE(other.save(file));

    ASSERT_TRUE(store.update([](AppConfig& c) { c.battery_saver = false; }));
    const AppConfig now = AppConfig::load(file);
    EXPECT_EQ(now.theme, "night");
    EXPECT_EQ(now.invert_strength, 33);
    EXPECT_EQ(now.scroll_easing, 4);
    EXPECT_FALSE(now.battery_saver);
    EXPECT_EQ(now.locale, "ja");
    EXPECT_EQ(now.saved_page("b.pdf"), 4u);
    EXPECT_EQ(now.saved_page("c.pdf"), 1u);
    EXPECT_EQ(now.bookmarks("a.pdf"), (std::vector<Bookmark>{{2, "two"}, {5, "five"}}));
    EXPECT_EQ(store.current(), now);
}

namespace {
// Fails the next writes of the file only.
struct FailingWrites : FileOps {
    mutable int left = 0;
    std::expected<void, platform::FileError> write_synced(const std::string& path,
                                                          std::string_view bytes) const override {
        if (left > 0 && left--) return std::unexpected(platform::FileError{"write", path, ENOSPC});
        return FileOps::write_synced(path, bytes);
    }
};
}  // namespace

// A bookmark change that could not reach the file is told apart from one
// refused by the record: ctrl+b then names the settings file.
TEST(SettingsStore, ABookmarkThatMissedTheFileSaysSo) {
    TempDir dir;
    FailingWrites ops;
    auto file = file_in(dir);
    file.ops = &ops;
    SettingsStore store(file);
    store.record_document("a.pdf", 0);
    testing::internal::CaptureStderr();

    ops.left = 1;
    EXPECT_FALSE(store.change_bookmarks("a.pdf", [](AppConfig& c) { return c.add_bookmark("a.pdf", 1, "one"); }));
    EXPECT_TRUE(store.last_change_unsaved()) << "a failed write";
    platform::inject_file_failure(file.path(), "read", EIO);
    EXPECT_FALSE(store.change_bookmarks("a.pdf", [](AppConfig& c) { return c.add_bookmark("a.pdf", 2, "two"); }));
    EXPECT_TRUE(store.last_change_unsaved()) << "an unreadable file";

    EXPECT_EQ(store.change_bookmarks("a.pdf", [](AppConfig& c) { return c.add_bookmark("a.pdf", 1, "again"); }),
              std::unexpected(BookmarkError::PageExists));
    EXPECT_FALSE(store.last_change_unsaved()) << "refused by the record";
    EXPECT_EQ(store.change_bookmarks("b.pdf", [](AppConfig& c) { return c.add_bookmark("b.pdf", 1, ""); }),
              std::unexpected(BookmarkError::Missing));
    EXPECT_FALSE(store.last_change_unsaved()) << "no entry";
    ASSERT_TRUE(store.change_bookmarks("a.pdf", [](AppConfig& c) { return c.add_bookmark("a.pdf", 3, "three"); }));
    EXPECT_FALSE(store.last_change_unsaved());
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(AppConfig::load(file_in(dir)).bookmarks("a.pdf"),
              (std::vector<Bookmark>{{1, "one"}, {2, "two"}, {3, "three"}}));

    // The text the box shows, in both languages.
    for (const char* name : {"en.json", "ja.json"}) {
        const auto text = platform::read_file(std::string(TARVOK_SOURCE_DIR) + "/locales/" + name);
        ASSERT_TRUE(text) << name;
        const auto tree = parse_json_tree(*text);
        ASSERT_TRUE(tree) << name;
        const JsonNode* bookmark = nullptr;
        for (const auto& [key, value] : tree->members)
            if (key == "bookmark") bookmark = &value;
        ASSERT_TRUE(bookmark) << name;
        std::string message;
        for (const auto& [key, value] : bookmark->members)
            if (key == "error_settings_file") message = value.text;
        EXPECT_FALSE(message.empty()) << name;
    }
}

// No change waits for another process's lock: it returns at once with the
// change made in memory, nothing is written while the lock is held, and the
// changes reach the file in order once it is free.
TEST(SettingsStore, ALockHeldElsewhereIsNeverWaitedFor) {
    TempDir dir;
    const auto file = file_in(dir);
    SettingsStore store(file);
    store.record_document("a.pdf", 0);
    const std::string before = dir.read("config.json");
    LockHolder other(file.lock_path());
    ASSERT_TRUE(other.held());
    int told = 0;
    store.subscribe([&](const AppConfig&) { ++told; });

    // Each returns while the other process still holds the lock.
    ASSERT_TRUE(store.update([](AppConfig& c) { c.theme = "dark"; }));
    ASSERT_TRUE(store.change_bookmarks("a.pdf", [](AppConfig& c) { return c.add_bookmark("a.pdf", 4, "four"); }));
    EXPECT_EQ(store.change_bookmarks("a.pdf", [](AppConfig& c) { return c.add_bookmark("a.pdf", 4, "again"); }),
              std::unexpected(BookmarkError::PageExists))
        << "checked against the waiting change";
    ASSERT_TRUE(store.update([](AppConfig& c) { c.theme = "light"; }));
    store.reload_history();
    EXPECT_EQ(told, 5);
    EXPECT_TRUE(store.waiting_for_lock()) << "a read writes nothing and leaves the changes waiting";
    EXPECT_FALSE(store.last_change_unsaved()) << "it is written once the lock is free, not lost";
    EXPECT_EQ(store.current().theme, "light");
    EXPECT_EQ(store.current().bookmarks("a.pdf"), (std::vector<Bookmark>{{4, "four"}}));
    store.retry_waiting();
    EXPECT_EQ(dir.read("config.json"), before) << "nothing is written under another's lock";

    other.release();
    store.retry_waiting();
    EXPECT_FALSE(store.waiting_for_lock());
    const AppConfig now = AppConfig::load(file);
    EXPECT_EQ(now.theme, "light") << "the later change last";
    EXPECT_EQ(now.bookmarks("a.pdf"), (std::vector<Bookmark>{{4, "four"}}));
}

// Where no plain lock file can be had at all the changes wait as well, and
// the program's last write does not go ahead without one.
TEST(SettingsStore, NoPlainLockFileMeansNoWrite) {
    TempDir dir;
    const auto file = file_in(dir);
    for (int n = 0; n < SettingsFile::kLockNames; ++n) std::filesystem::create_directory(file.lock_path(n));
    SettingsStore store(file);
    ASSERT_TRUE(store.update([](AppConfig& c) { c.theme = "dark"; }));
    EXPECT_TRUE(store.waiting_for_lock());
    testing::internal::CaptureStderr();
    store.finish(std::chrono::milliseconds(0));
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(dir.exists("config.json"));
    std::filesystem::remove(file.lock_path(3));
    store.retry_waiting();
    EXPECT_FALSE(store.waiting_for_lock());
    EXPECT_EQ(AppConfig::load(file).theme, "dark");
}

#endif

namespace {

std::vector<Bookmark> numbered_bookmarks(std::uint64_t count) {
    std::vector<Bookmark> out;
    out.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) out.emplace_back(i, "b" + std::to_string(i));
    return out;
}

}  // namespace

// A record whose indented text would pass the reader's bound is written
// compact and read back; one too large even so is refused with the file
// left as it was, and later changes are written again.
TEST(SettingsStore, WhatIsWrittenCanBeReadBack) {
    TempDir dir;
    const auto file = file_in(dir);
    AppConfig big;
    big.record_document("big.pdf", 0);
    big.history[0].bookmarks = numbered_bookmarks(500'000);
    dir.write("config.json", serialize_app_config(big, SettingsLayout::Compact));
    ASSERT_LT(dir.read("config.json").size(), FileOps::kLargestFile);

    SettingsStore store(file);
    ASSERT_EQ(store.current().bookmarks("big.pdf").size(), 500'000u);
    ASSERT_TRUE(store.change_bookmarks("big.pdf",
                                       [](AppConfig& c) { return c.add_bookmark("big.pdf", 500'000, "last"); }));
    const std::string written = dir.read("config.json");
    EXPECT_LE(written.size(), FileOps::kLargestFile);
    const AppConfig back = AppConfig::load(file);
    ASSERT_EQ(back.bookmarks("big.pdf").size(), 500'001u);
    EXPECT_EQ(back.bookmarks("big.pdf").back(), (Bookmark{500'000, "last"}));

    testing::internal::CaptureStderr();
    const std::string huge(FileOps::kLargestFile, 'x');
    EXPECT_EQ(store.change_bookmarks("big.pdf", [&](AppConfig& c) { return c.add_bookmark("big.pdf", 1'000'000, huge); }),
              std::unexpected(BookmarkError::Missing));
    EXPECT_FALSE(store.last_change_unsaved()) << "refused, not kept to be written later";
    EXPECT_EQ(dir.read("config.json"), written) << "the file stays as it was";
    EXPECT_EQ(store.current().bookmarks("big.pdf").size(), 500'001u);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");

    ASSERT_TRUE(store.update([](AppConfig& c) { c.theme = "dark"; }));
    const AppConfig later = AppConfig::load(file);
    EXPECT_EQ(later.theme, "dark");
    EXPECT_EQ(later.bookmarks("big.pdf").size(), 500'001u);
}
