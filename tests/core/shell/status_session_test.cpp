/*
 * Checks the status bar and tab texts, and what saving a session leaves in the settings file. The
 * session tests prepare a file in a temporary folder, change it through a SettingsStore and load
 * it again, so they judge what is on disk as well as what the store holds. The loaded translations
 * and the numeric locale belong to the whole process: the first are set up once and kept, the
 * second has to be put back after use.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>

#include "core/i18n/translations.h"
#include "core/shell/session.h"
#include "core/shell/status_items.h"

namespace {

namespace fs = std::filesystem;

struct Folder {
    fs::path dir;
    Folder() {
        std::random_device rd;
        // Two random numbers keep tests that run side by side out of each other's folders.
        dir = fs::temp_directory_path() / ("tarvok-shell-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir);
    }
    ~Folder() {
        std::error_code ec;
        // With an error code the removal does not throw, so a folder that cannot be deleted does
        // not end the run from a destructor.
        fs::remove_all(dir, ec);
    }
    SettingsFile file() const {
        SettingsFile f = SettingsFile::in(dir.string());
        f.profile_override = Profile{std::nullopt, false};
        return f;
    }
};

// Texts of our own, so the tests do not follow the shipped wording.
void load_test_locale() {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    static Folder folder;
    // The stream is a temporary that closes at the end of this statement, so the whole file is
    // written before load_locales reads the folder.
    std::ofstream(folder.dir / "en.json")
        << R"({"locale":{"language_name":"English"},"status":{"pages":"%{count} p","version":"v%{version}"},)"
           R"("tab":{"untitled":"Nameless"}})";
    translations::load_locales(folder.dir.string());
    translations::set_locale("en");
}

}  // namespace

TEST(StatusBar, SizeTextRoundsTiesToEven) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    } const cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1 KB"},
        {1536, "2 KB"},  // 1.5: to the even 2
        {2560, "2 KB"},  // 2.5: to the even 2
        {1048575, "1024 KB"},
        {1048576, "1.0 MB"},
        {5505024, "5.2 MB"},  // 5.25: to the even 5.2
        {std::numeric_limits<std::uint64_t>::max(), "17592186044416.0 MB"},
    };
    // The unit is chosen from the byte count before rounding: 1048575 is one byte short of a
    // megabyte and so shows as 1024 KB. MB is the largest unit, and even the greatest 64-bit size
    // stays in it.
    for (const auto& c : cases) EXPECT_EQ(shell::size_text(c.bytes), c.text) << c.bytes;
}

TEST(StatusBar, SizeTextIgnoresTheProcessLocale) {
    // A locale with a decimal comma, where the system has one.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // A copy is needed because later setlocale calls may overwrite the string the pointer leads
    // to.
    const std::string saved = old ? old : "C";
    // The two names are the Unix and the Windows spelling. A failed call changes nothing, so
    // leaving the test below needs no restore.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "German")) {
        // The project's set-up generates one: a run that checks everything
        // must not pass without it.
        if (std::getenv("CI")) GTEST_FAIL() << "no decimal-comma locale here (scripts/setup.sh makes de_DE.UTF-8)";
        GTEST_SKIP() << "no decimal-comma locale here";
    }
    // This must not become an ASSERT: a failure would leave the test before the old locale is
    // back, and later tests would run with the decimal comma.
    EXPECT_EQ(shell::size_text(5505024), "5.2 MB");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(StatusBar, ItemsInOrderAndOnlyThoseWithText) {
    load_test_locale();
    shell::StatusFacts full{.page_count = 12,
                            .file_size = 2560,
                            .title = "Report",
                            .author = "Ann",
                            .creation_date = "2024-01-02",
                            .pdf_version = "1.7"};
    EXPECT_EQ(shell::status_items(full),
              (std::vector<std::string>{"Report", "Ann", "2024-01-02", "12 p", "2 KB", "v1.7"}));
    shell::StatusFacts bare{.page_count = 1};
    EXPECT_EQ(shell::status_items(bare), (std::vector<std::string>{"1 p"}));
    // The page count decides for all items: at 0 even the title and the author, still set here,
    // are not shown.
    full.page_count = 0;
    EXPECT_TRUE(shell::status_items(full).empty()) << "no document, no texts";
}

TEST(StatusBar, OutlineTextIsTheRowHoldingThePage) {
    // The row wanted is the last one whose page is not after the current page, and a row without a
    // page is passed over. Page 4 thus gives One.a: Two starts later at 5, and Nowhere has no page
    // to compare.
    const std::vector<shell::OutlineRow> rows = {{2, "One"}, {2, "One.a"}, {std::nullopt, "Nowhere"}, {5, "Two"}};
    EXPECT_EQ(shell::outline_text(rows, 0), std::nullopt) << "before the first entry";
    EXPECT_EQ(shell::outline_text(rows, 2), std::optional<std::string>("One.a"));
    EXPECT_EQ(shell::outline_text(rows, 4), std::optional<std::string>("One.a"));
    EXPECT_EQ(shell::outline_text(rows, 9), std::optional<std::string>("Two"));
    EXPECT_EQ(shell::outline_text({}, 3), std::nullopt);
}

TEST(TabTitles, FileNameOrUntitled) {
    load_test_locale();
    EXPECT_EQ(shell::tab_title(std::string("/d/a.pdf")), (shell::TabTitle{"a.pdf", std::string("/d/a.pdf")}));
    EXPECT_EQ(shell::tab_title(std::nullopt), (shell::TabTitle{"Nameless", std::nullopt}));
    EXPECT_EQ(shell::document_file_name(std::string("/")), std::nullopt);
}

// The session: each tab's search list, then all tabs last to first and the
// placement in one more save, keeping what else the file holds.
TEST(Session, TabsInOrderAndThePlacementInOneSave) {
    Folder folder;
    const auto file = folder.file();
    AppConfig before;
    before.theme = "Kept";
    before.record_document("/d/old.pdf", 3);
    before.record_document("/d/b.pdf", 8);
    before.add_search("/d/b.pdf", "saved");
    ASSERT_TRUE(before.save(file));
    SettingsStore store(file);
    // This search comes after the one already in the file. The list has the newest first, and the
    // session save must keep both.
    store.persist_entry("/d/b.pdf", [](AppConfig& c) { c.add_search("/d/b.pdf", "typed"); });
    // Recording puts a document at the front of the history, so going from the last tab to the
    // first leaves the first tab on top. The tab without a path adds nothing, and loading.pdf,
    // which had no entry before, gets none. With old.pdf behind a, b and c that makes four
    // entries, and b.pdf goes from page 8 to 1.
    const std::vector<shell::TabDocument> tabs = {
        {std::string("/d/a.pdf"), true, 4},
        {std::string("/d/b.pdf"), true, 1},
        {std::nullopt, false, 0},
        {std::string("/d/loading.pdf"), false, 0},  // keeps its saved page
        {std::string("/d/c.pdf"), true, 0},
    };
    const WindowState placement{5, 6, 700, 500, true, std::string("01234567-89ab-cdef-0123-456789abcdef")};
    ASSERT_TRUE(shell::save_session(store, tabs, placement));

    const AppConfig written = AppConfig::load(file);
    EXPECT_EQ(written.theme, "Kept");
    ASSERT_EQ(written.history.size(), 4u);
    EXPECT_EQ(written.history[0].path, "/d/a.pdf");
    EXPECT_EQ(written.history[0].page, 4u);
    EXPECT_EQ(written.history[1].path, "/d/b.pdf");
    EXPECT_EQ(written.history[1].page, 1u);
    EXPECT_EQ(written.history[2].path, "/d/c.pdf");
    EXPECT_EQ(written.history[3].path, "/d/old.pdf");
    EXPECT_EQ(written.searches("/d/b.pdf"), (std::vector<std::string>{"typed", "saved"}));
    EXPECT_EQ(written.window, placement);
    EXPECT_EQ(store.current(), written);

    // No placement: the file's stays.
    AppConfig fresh = written;
    shell::apply_session(fresh, {}, std::nullopt);
    EXPECT_EQ(fresh.window, placement);
}

// More tabs than the history holds: every tab's entry stays, one still
// opening too (its bookmarks wait for it), and only closed documents go.
TEST(Session, EveryTabKeepsItsEntryPastTheLimit) {
    Folder folder;
    const auto file = folder.file();
    AppConfig before;
    // The two documents recorded here already fill the limit, and four tabs with files follow.
    before.history_limit = 2;
    before.record_document("/d/loading.pdf", 5);
    ASSERT_TRUE(before.add_bookmark("/d/loading.pdf", 1, "Kept"));
    before.record_document("/d/closed.pdf", 0);
    ASSERT_TRUE(before.save(file));
    SettingsStore store(file);
    const std::vector<shell::TabDocument> tabs = {
        {std::string("/d/a.pdf"), true, 0},
        {std::string("/d/b.pdf"), true, 0},
        {std::string("/d/loading.pdf"), false, 0},
        {std::string("/d/c.pdf"), true, 0},
    };
    ASSERT_TRUE(shell::save_session(store, tabs, std::nullopt));
    const AppConfig written = AppConfig::load(file);
    std::vector<std::string> paths;
    for (const auto& e : written.history) paths.push_back(e.path);
    // loading.pdf is the third tab but stands last, since a tab still opening keeps its old entry
    // and is not recorded anew. Four entries stay in spite of the limit of 2, and only closed.pdf
    // is gone.
    EXPECT_EQ(paths, (std::vector<std::string>{"/d/a.pdf", "/d/b.pdf", "/d/c.pdf", "/d/loading.pdf"}));
    EXPECT_EQ(written.bookmarks("/d/loading.pdf"), (std::vector<Bookmark>{{1, "Kept"}}));
}

TEST(Session, RememberPageOnlyForADocumentWithPages) {
    Folder folder;
    SettingsStore store(folder.file());
    shell::remember_page(store, {std::string("/d/a.pdf"), false, 3});
    shell::remember_page(store, {std::nullopt, true, 3});
    // The first call has no loaded document and the second no path. A missing file shows that
    // neither of them, nor making the store, wrote anything.
    EXPECT_FALSE(fs::exists(folder.dir / "config.json")) << "nothing to write";
    shell::remember_page(store, {std::string("/d/a.pdf"), true, 12});
    EXPECT_EQ(AppConfig::load(folder.file()).saved_page("/d/a.pdf"), 12u);
}

TEST(StatusBar, CurrentOutlineRowTakesTheLastOfEqualPages) {
    // Page 6 lies between the rows at 4 and 8. Two rows start at 4, and the later one, index 2, is
    // taken.
    const std::vector<shell::OutlineRow> rows = {{1, "a"}, {4, "b"}, {4, "c"}, {8, "d"}};
    EXPECT_EQ(shell::current_outline_row(rows, 6), std::optional<std::size_t>(2));
    EXPECT_EQ(shell::current_outline_row(rows, 0), std::nullopt);
    EXPECT_EQ(shell::current_outline_row(rows, 8), std::optional<std::size_t>(3));
}
