#include <gtest/gtest.h>

#include "core/config/settings_store.h"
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
