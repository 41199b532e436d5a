/*
 * Exercises the history kept in AppConfig: searches, bookmarks, page and last read position per
 * document, and the calls that carry them to and from config.json. The first two groups, History
 * and Bookmarks, work on a record in memory, filled directly or through its own methods.
 * PersistingHistory sets two or more records against one file in a temporary folder, one standing
 * for what is on disk and another for a caller with older data. After such a call the test
 * compares the file as loaded again with the caller's own history, since both must change
 * together.
 */
#include <gtest/gtest.h>

#include "core/config/app_config.h"
#include "temp_dir.h"

namespace {

SettingsFile file_in(const TempDir& dir) {
    SettingsFile f = SettingsFile::in(dir.str());
    f.profile_override = Profile{std::nullopt, false};
    return f;
}

// Pushes the entries straight into the list, so order and duplicates stay as given and no limit is
// applied, which record_document would not allow.
AppConfig with_docs(std::initializer_list<const char*> paths) {
    AppConfig c;
    for (const char* p : paths) c.history.push_back(HistoryEntry{p});
    return c;
}

}  // namespace

TEST(History, SearchesMoveToTheFrontAndKeepTheLimit) {
    AppConfig c = with_docs({"a.pdf"});
    c.history[0].searches = {"x", "abc", "y"};
    // The term already stands second, so it moves instead of being added again: x, abc, y becomes
    // abc, x, y.
    c.add_search("a.pdf", "abc");
    EXPECT_EQ(c.searches("a.pdf"), (std::vector<std::string>{"abc", "x", "y"}));
    // Terms are compared by letter case, so this one is new and the list grows to four.
    c.add_search("a.pdf", "ABC");
    EXPECT_EQ(c.searches("a.pdf"), (std::vector<std::string>{"ABC", "abc", "x", "y"}));
    c.add_search("a.pdf", "");
    EXPECT_EQ(c.searches("a.pdf").size(), 4u);
    // A search for a document without an entry is dropped; it must not create the entry.
    c.add_search("other.pdf", "q");
    EXPECT_TRUE(c.searches("other.pdf").empty());
    EXPECT_EQ(c.history.size(), 1u);
}

// A stored limit acts as if held between 1 and 100: 0 keeps one search and 250 keeps a hundred.
// The two calls differ in what they do to the field itself: add_search leaves it alone,
// trim_searches writes the clamped value back.
TEST(History, SearchLimitsClamp) {
    const struct {
        std::uint64_t stored;
        std::size_t kept;
        std::uint64_t trimmed_to;
    } cases[] = {{0, 1, 1}, {1, 1, 1}, {3, 3, 3}, {100, 100, 100}, {250, 100, 100}};
    for (const auto& k : cases) {
        AppConfig c = with_docs({"a.pdf"});
        c.search_history_limit = k.stored;
        // 150 terms exceed the upper bound of 100, so the cut shows in each row.
        for (int i = 0; i < 150; ++i) c.add_search("a.pdf", "s" + std::to_string(i));
        EXPECT_EQ(c.searches("a.pdf").size(), k.kept);
        EXPECT_EQ(c.searches("a.pdf").front(), "s149");
        EXPECT_EQ(c.search_history_limit, k.stored) << "add_search keeps the stored limit";
        // Pads the list past its limit again, because add_search has already cut it and
        // trim_searches would have nothing to remove.
        c.history[0].searches.resize(150, "z");
        c.trim_searches("a.pdf");
        EXPECT_EQ(c.search_history_limit, k.trimmed_to);
        EXPECT_EQ(c.searches("a.pdf").size(), k.kept);
    }
}

TEST(History, RecordDocumentMovesItFirstWithItsData) {
    // The path stands twice and only its first entry gets data. Recording folds both into one at
    // the front, so four entries become three; page 9 is new, while the searches, bookmarks and
    // last read page come from that first entry.
    AppConfig c = with_docs({"a.pdf", "b.pdf", "c.pdf", "c.pdf"});
    c.history[2].searches = {"s"};
    c.history[2].bookmarks = {{1, "one"}};
    c.history[2].last_read = 4;
    c.record_document("c.pdf", 9);
    ASSERT_EQ(c.history.size(), 3u);
    EXPECT_EQ(c.history[0], (HistoryEntry{"c.pdf", 9, {"s"}, {{1, "one"}}, 4}));
    EXPECT_EQ(c.history[1].path, "a.pdf");
    EXPECT_EQ(c.history[2].path, "b.pdf");
    c.record_document("C.pdf", 0);  // letter case counts
    EXPECT_EQ(c.history.size(), 4u);
}

// Unlike add_search, record_document stores the clamped limit: 0 becomes 1 and 500 becomes 100.
// With 120 documents recorded, the newest, f119, must be in front.
TEST(History, HistoryLimitClamps) {
    const struct {
        std::uint64_t stored;
        std::uint64_t used;
    } cases[] = {{0, 1}, {2, 2}, {100, 100}, {500, 100}};
    for (const auto& k : cases) {
        AppConfig c;
        c.history_limit = k.stored;
        for (int i = 0; i < 120; ++i) c.record_document("f" + std::to_string(i), 0);
        EXPECT_EQ(c.history.size(), k.used);
        EXPECT_EQ(c.history_limit, k.used);
        EXPECT_EQ(c.history.front().path, "f119");
    }
}

// The cut drops the oldest entries but passes over an open document's (the
// first with its path): while more documents are open than the limit holds,
// the list stands longer; a closed first entry is no exception.
TEST(History, CutPassesOverOpenDocuments) {
    // In the first row the cut goes from the back: a is open and passed over, o2 and o1 go, and n
    // fits the limit of 2. In the third both open entries stay although the limit is 1. In the
    // fourth the second a goes despite its open path, since only the first entry with a path is
    // protected.
    const struct {
        std::vector<const char*> before;
        std::uint64_t limit;
        OpenDocuments open;
        std::vector<std::string> after;
    } cases[] = {
        {{"n", "o1", "o2", "a"}, 2, {"a"}, {"n", "a"}},
        {{"n", "a", "b", "o1"}, 2, {"a", "b"}, {"a", "b"}},
        {{"n", "a", "b"}, 1, {"a", "b"}, {"a", "b"}},
        {{"n", "o1", "a", "a"}, 2, {"a"}, {"n", "a"}},
        {{"n", "o1", "o2"}, 2, {"elsewhere"}, {"n", "o1"}},
        {{"n", "o1"}, 5, {}, {"n", "o1"}},
    };
    for (const auto& c : cases) {
        History history;
        for (const char* p : c.before) history.push_back(HistoryEntry{p});
        cut_history(history, c.limit, c.open);
        std::vector<std::string> paths;
        for (const auto& e : history) paths.push_back(e.path);
        EXPECT_EQ(paths, c.after) << c.before.size() << " entries, limit " << c.limit;
    }
}

// A bookmarked document kept open while 25 others are recorded keeps its
// entry; once closed, it leaves in the usual order.
TEST(History, RecordingKeepsAnOpenDocumentsEntry) {
    AppConfig c;
    c.record_document("manual.pdf", 3);
    ASSERT_TRUE(c.add_bookmark("manual.pdf", 7, "Kept"));
    c.add_search("manual.pdf", "needle");
    OpenDocuments open{"manual.pdf"};
    for (int i = 0; i < 25; ++i) {
        const std::string other = "f" + std::to_string(i) + ".pdf";
        open.insert(other);
        // Only manual.pdf is named as open here, so the other documents are free to drop out. The
        // default limit leaves 20 entries: f24 down to f6, then manual.pdf.
        c.record_document(other, 0, {"manual.pdf"});
    }
    ASSERT_EQ(c.history.size(), 20u);
    EXPECT_EQ(c.history.back(), (HistoryEntry{"manual.pdf", 3, {"needle"}, {{7, "Kept"}}, std::nullopt}));
    EXPECT_EQ(c.history.front().path, "f24.pdf");
    // The set names the 20 entries already listed but not f25.pdf, and the newly recorded one
    // stays too, which makes 21.
    c.record_document("f25.pdf", 0, open);  // every document open
    EXPECT_EQ(c.history.size(), 21u);
    // With no open set the list of 22 is cut by two from the back: manual.pdf and f6.pdf leave, so
    // f7.pdf is last.
    c.record_document("f26.pdf", 0);  // all closed
    ASSERT_EQ(c.history.size(), 20u);
    EXPECT_EQ(c.history.back().path, "f7.pdf");
}

TEST(History, InvalidPathBytesBecomeReplacementCharacters) {
    AppConfig c;
    // The byte 0xFF cannot occur in UTF-8. It is replaced by U+FFFD, written EF BF BD, and lookups
    // replace it the same way, so a path with 0xFE finds this entry.
    c.record_document("bad\xff.pdf", 0);
    EXPECT_EQ(c.history[0].path, "bad\xEF\xBF\xBD.pdf");
    EXPECT_EQ(c.saved_page("bad\xfe.pdf"), 0u) << "two paths that differ only there share one entry";
}

TEST(Bookmarks, AddRules) {
    AppConfig c = with_docs({"a.pdf"});
    EXPECT_TRUE(c.add_bookmark("a.pdf", 1, "Intro"));
    EXPECT_EQ(c.add_bookmark("a.pdf", 1, "Other"), std::unexpected(BookmarkError::PageExists));
    // Page and name both clash here, and the page is the one reported.
    EXPECT_EQ(c.add_bookmark("a.pdf", 1, "Intro"), std::unexpected(BookmarkError::PageExists));
    EXPECT_EQ(c.add_bookmark("a.pdf", 2, "Intro"), std::unexpected(BookmarkError::NameExists));
    // Empty names are exempt from the uniqueness rule, so two bookmarks may have none.
    EXPECT_TRUE(c.add_bookmark("a.pdf", 5, ""));
    EXPECT_TRUE(c.add_bookmark("a.pdf", 3, ""));
    EXPECT_EQ(c.add_bookmark("b.pdf", 3, "x"), std::unexpected(BookmarkError::Missing));
    // Bookmarks stay in the order they were added, not in page order: 1, 5, 3.
    EXPECT_EQ(c.bookmarks("a.pdf"), (std::vector<Bookmark>{{1, "Intro"}, {5, ""}, {3, ""}}));
}

TEST(Bookmarks, RenameRules) {
    AppConfig c = with_docs({"a.pdf"});
    ASSERT_TRUE(c.add_bookmark("a.pdf", 1, "One"));
    ASSERT_TRUE(c.add_bookmark("a.pdf", 2, "Two"));
    // A bookmark may keep its own name; only another bookmark's name counts as taken.
    EXPECT_TRUE(c.rename_bookmark("a.pdf", 1, "One"));
    EXPECT_EQ(c.rename_bookmark("a.pdf", 1, "Two"), std::unexpected(BookmarkError::NameExists));
    EXPECT_EQ(c.rename_bookmark("a.pdf", 7, "New"), std::unexpected(BookmarkError::Missing));
    // No bookmark is on page 7, yet the taken name is reported: the name is checked before the
    // page.
    EXPECT_EQ(c.rename_bookmark("a.pdf", 7, "Two"), std::unexpected(BookmarkError::NameExists));
    EXPECT_EQ(c.rename_bookmark("b.pdf", 1, "x"), std::unexpected(BookmarkError::Missing));
    EXPECT_TRUE(c.rename_bookmark("a.pdf", 2, ""));
    EXPECT_EQ(c.bookmarks("a.pdf"), (std::vector<Bookmark>{{1, "One"}, {2, ""}}));
}

TEST(Bookmarks, RemoveAndClearKeepLastRead) {
    AppConfig c = with_docs({"a.pdf"});
    // Set directly, because add_bookmark would refuse a second one on page 1. Removing page 1 must
    // take both.
    c.history[0].bookmarks = {{1, "a"}, {2, "b"}, {1, "c"}, {3, "d"}};
    c.set_last_read("a.pdf", 6);
    c.remove_bookmark("a.pdf", 1);
    EXPECT_EQ(c.bookmarks("a.pdf"), (std::vector<Bookmark>{{2, "b"}, {3, "d"}}));
    c.clear_bookmarks("a.pdf");
    EXPECT_TRUE(c.bookmarks("a.pdf").empty());
    EXPECT_EQ(c.last_read("a.pdf"), 6u);
    c.clear_last_read("a.pdf");
    EXPECT_EQ(c.last_read("a.pdf"), std::nullopt);
    // Like add_search, this creates no entry for an unknown document.
    c.set_last_read("none.pdf", 1);
    EXPECT_EQ(c.last_read("none.pdf"), std::nullopt);
}

TEST(PersistingHistory, RecordAndSaveKeepsTheFilesData) {
    TempDir dir;
    const auto file = file_in(dir);
    AppConfig on_disk = with_docs({"x.pdf", "a.pdf"});
    on_disk.history[1].searches = {"disk"};
    on_disk.history[1].last_read = 2;
    on_disk.history_limit = 0;
    ASSERT_TRUE(on_disk.save(file));

    AppConfig mine = with_docs({"a.pdf"});
    mine.history[0].searches = {"mine"};
    mine.theme = "kept in memory only";
    // The call works on the file's history, not the caller's: the search "disk" wins over "mine",
    // and the stored limit of 0 becomes 1, which pushes out x.pdf. The caller takes over the
    // resulting history but keeps its other settings, and its theme is not written.
    mine.record_document_and_save("a.pdf", 5, file);
    const AppConfig after = AppConfig::load(file);
    EXPECT_EQ(after.history, (std::vector<HistoryEntry>{{"a.pdf", 5, {"disk"}, {}, 2}}));
    EXPECT_EQ(after.history_limit, 1u);
    EXPECT_EQ(after.theme, "");
    EXPECT_EQ(mine.history, after.history);
    EXPECT_EQ(mine.theme, "kept in memory only");
}

TEST(PersistingHistory, PersistEntryWritesOnlySearches) {
    TempDir dir;
    const auto file = file_in(dir);
    AppConfig on_disk = with_docs({"a.pdf", "b.pdf"});
    on_disk.history[0].bookmarks = {{1, "disk"}};
    ASSERT_TRUE(on_disk.save(file));

    AppConfig mine = with_docs({"a.pdf"});
    mine.history[0].searches = {"q"};
    mine.history[0].bookmarks = {{9, "mine"}};
    // Only the searches travel to the file. The caller's bookmark on page 9 is lost, as its
    // history is replaced by the file's, b.pdf included.
    mine.persist_entry("a.pdf", file);
    const AppConfig after = AppConfig::load(file);
    EXPECT_EQ(after.history[0], (HistoryEntry{"a.pdf", 0, {"q"}, {{1, "disk"}}, std::nullopt}));
    EXPECT_EQ(mine.history, after.history);

    // A document the file does not hold: the file is written as loaded.
    AppConfig other = with_docs({"c.pdf"});
    other.history[0].searches = {"z"};
    std::filesystem::remove(dir.file("config.json"));
    // The first call changed the file, so the starting state is written afresh.
    ASSERT_TRUE(on_disk.save(file));
    other.persist_entry("c.pdf", file);
    EXPECT_EQ(AppConfig::load(file), on_disk);
    EXPECT_EQ(other.history, on_disk.history);

    // No entry in the caller's record: nothing is loaded or written.
    TempDir empty;
    AppConfig none;
    none.persist_entry("a.pdf", file_in(empty));
    EXPECT_FALSE(empty.exists("config.json"));
}

TEST(PersistingHistory, RemoveSearchAndEditEntry) {
    TempDir dir;
    const auto file = file_in(dir);
    AppConfig c = with_docs({"a.pdf"});
    c.history[0].searches = {"a", "b", "a"};
    ASSERT_TRUE(c.save(file));
    // Every occurrence of the term goes, not just the first.
    c.remove_search("a.pdf", "a", file);
    EXPECT_EQ(AppConfig::load(file).searches("a.pdf"), (std::vector<std::string>{"b"}));
    // Called without an edit, it leaves the entry with no searches: the remaining "b" is gone from
    // the file.
    c.edit_entry_and_persist("a.pdf", file);
    EXPECT_TRUE(AppConfig::load(file).searches("a.pdf").empty());
}

TEST(PersistingHistory, PersistBookmarks) {
    TempDir dir;
    const auto file = file_in(dir);
    AppConfig mine = with_docs({"a.pdf"});
    ASSERT_TRUE(mine.save(file));
    ASSERT_TRUE(mine.add_bookmark("a.pdf", 2, "two"));
    mine.set_last_read("a.pdf", 3);
    // Bookmarks and the last read page are written together.
    ASSERT_TRUE(mine.persist_bookmarks("a.pdf", file));
    EXPECT_EQ(AppConfig::load(file).history[0], (HistoryEntry{"a.pdf", 0, {}, {{2, "two"}}, 3}));

    // Another tab removed the document: the caller takes the file's history.
    AppConfig other = AppConfig::load(file);
    other.forget_document("a.pdf", file);
    ASSERT_TRUE(mine.add_bookmark("a.pdf", 4, "four"));
    EXPECT_EQ(mine.persist_bookmarks("a.pdf", file), std::unexpected(BookmarkError::Missing));
    EXPECT_TRUE(mine.history.empty());

    AppConfig none;
    EXPECT_EQ(none.persist_bookmarks("a.pdf", file), std::unexpected(BookmarkError::Missing));
}

TEST(PersistingHistory, ForgetClearAndReload) {
    TempDir dir;
    const auto file = file_in(dir);
    AppConfig c;
    c.clear_history(file);
    ASSERT_TRUE(dir.exists("config.json")) << "clearing without a file creates one";
    EXPECT_EQ(AppConfig::load(file), AppConfig::defaults());

    // The path stands twice, and forgetting it must remove both entries. The caller, empty until
    // then, ends up with the file's remaining b.pdf.
    AppConfig disk = with_docs({"a.pdf", "b.pdf", "a.pdf"});
    ASSERT_TRUE(disk.save(file));
    c.forget_document("a.pdf", file);
    EXPECT_EQ(c.history, (std::vector<HistoryEntry>{{"b.pdf"}}));
    EXPECT_EQ(AppConfig::load(file).history, c.history);

    std::filesystem::remove(dir.file("config.json"));
    c.forget_document("nothing.pdf", file);
    EXPECT_TRUE(dir.exists("config.json")) << "forgetting a text no entry has still rewrites the file";

    ASSERT_TRUE(disk.save(file));
    // The bytes are kept so that the same file can be put back after the reload without one.
    const std::string before = dir.read("config.json");
    std::filesystem::remove(dir.file("config.json"));
    AppConfig r;
    r.reload_history(file);
    EXPECT_FALSE(dir.exists("config.json")) << "reloading never writes";
    dir.write("config.json", before);
    r.reload_history(file);
    EXPECT_EQ(r.history, disk.history);
}
