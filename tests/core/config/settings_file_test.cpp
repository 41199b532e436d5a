// What the settings file's folder may hold besides a good config.json: a
// pipe or a device in its place, links and folders where a copy or a
// temporary goes, leftovers, another instance saving at the same time.

#include <gtest/gtest.h>

#ifndef _WIN32

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/config/settings_store.h"
#include "core/i18n/translations.h"
#include "platform/posix/file_locks.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

SettingsFile file_in(const TempDir& dir) {
    SettingsFile f = SettingsFile::in(dir.str());
    f.profile_override = Profile{std::nullopt, false};
    return f;
}

// What a folder holds in place of a file, made at `path`.
struct Odd {
    const char* name;
    void (*make)(const fs::path& path);
};
const Odd kOdd[] = {
    {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
};

}  // namespace

// Neither blocks the start nor is read without end; either is a file that
// cannot be read, so nothing is written in its place.
TEST(SettingsFolder, APipeOrADeviceIsNotRead) {
    for (const Odd& odd : kOdd) {
        SCOPED_TRACE(odd.name);
        TempDir dir;
        odd.make(dir.file("config.json"));
        const auto read = platform::read_file(dir.file("config.json").string());
        ASSERT_FALSE(read);
        EXPECT_FALSE(platform::is_missing_file(read.error()));

        testing::internal::CaptureStderr();
        SettingsStore store(file_in(dir));
        EXPECT_EQ(store.current(), AppConfig::defaults());
        EXPECT_FALSE(store.update([](AppConfig& c) { c.theme = "dark"; }));
        (void)testing::internal::GetCapturedStderr();
        EXPECT_FALSE(fs::is_regular_file(dir.file("config.json"))) << "left as it was";
        EXPECT_FALSE(dir.exists("config.json.broken"));
    }
}

TEST(SettingsFolder, ATranslationFileThatIsAPipeOrADeviceIsLeftOut) {
    TempDir dir;
    dir.write("en.json", R"({"probe": "kept"})");
    kOdd[0].make(dir.file("ja.json"));
    kOdd[1].make(dir.file("de.json"));
    translations::load_locales(dir.str());
    translations::set_locale("en");
    EXPECT_EQ(translations::t("probe"), "kept");
    for (const auto& choice : translations::available_locales()) EXPECT_EQ(choice.code, "en");
}

TEST(SettingsFolder, AFileLargerThanTheLimitIsNotRead) {
    TempDir dir;
    dir.write("big", std::string(1000, ' '));
    EXPECT_FALSE(platform::read_file(dir.file("big").string(), 999));
    EXPECT_EQ(platform::read_file(dir.file("big").string(), 1000).value_or("").size(), 1000u);
}

// A rejected config.json is copied to a file of its own: whatever holds the
// name config.json.broken stays as it is (a link is not followed), the copy
// goes to the next free name, and only then is config.json written.
TEST(SettingsFolder, TheRejectedFilesCopyIsAFileOfItsOwn) {
    const std::string rejected = "{not json";
    struct Case {
        const char* name;
        void (*plant)(const TempDir& dir);
    } const cases[] = {
        {"a link", [](const TempDir& d) { fs::create_symlink(d.file("target"), d.file("config.json.broken")); }},
        {"a folder", [](const TempDir& d) { fs::create_directory(d.file("config.json.broken")); }},
        {"an older copy", [](const TempDir& d) { d.write("config.json.broken", "older"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("target", "target");
        dir.write("config.json", rejected);
        c.plant(dir);
        testing::internal::CaptureStderr();
        SettingsStore store(file_in(dir));
        ASSERT_TRUE(store.update([](AppConfig& cfg) { cfg.theme = "dark"; }));
        SettingsStore again(file_in(dir));
        (void)testing::internal::GetCapturedStderr();
        EXPECT_EQ(dir.read("target"), "target");
        EXPECT_EQ(dir.read("config.json.broken.1"), rejected);
        EXPECT_FALSE(dir.exists("config.json.broken.2")) << "the same bytes are kept once";
        EXPECT_EQ(AppConfig::load(file_in(dir)).theme, "dark");
    }
}

namespace {
// Copies of rejected files cannot be written; saves can.
struct NoCopies : FileOps {
    std::expected<void, platform::FileError> write_synced(const std::string& path,
                                                          std::string_view bytes) const override {
        if (!SettingsFile::is_temp_path(path)) return std::unexpected(platform::FileError{"open", path, EACCES});
        return FileOps::write_synced(path, bytes);
    }
};
}  // namespace

TEST(SettingsFolder, ARejectedFileStaysUntilItsCopyIsKept) {
    TempDir dir;
    dir.write("config.json", "{not json");
    NoCopies ops;
    auto file = file_in(dir);
    file.ops = &ops;
    testing::internal::CaptureStderr();
    SettingsStore store(file);
    EXPECT_FALSE(store.update([](AppConfig& c) { c.theme = "dark"; }));
    AppConfig sheet;
    sheet.theme = "light";
    EXPECT_FALSE(store.apply(sheet));
    store.record_document("a.pdf", 1);
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(dir.read("config.json"), "{not json");
    EXPECT_EQ(store.current().theme, "light") << "the changes hold in memory";
}

// A link planted where a temporary goes is not followed; its target stays.
TEST(SettingsFolder, ALinkAtTheTemporarysNameIsNotFollowed) {
    TempDir dir;
    dir.write("target", "target");
    const SettingsFile file = file_in(dir);
    const std::string tmp = file.new_temp_path();
    fs::create_symlink(dir.file("target"), tmp);
    EXPECT_FALSE(FileOps::real().write_synced(tmp, "{}"));
    EXPECT_EQ(dir.read("target"), "target");
    EXPECT_TRUE(fs::is_symlink(tmp));
}

// A temporary is a leftover when no save holds it, whatever process id its
// name has (ids are reused); one a save holds stays.
TEST(SettingsFolder, LeftoversAreToldByTheirLock) {
    TempDir dir;
    const SettingsFile file = file_in(dir);
    const std::string live_id = std::to_string(::getppid());
    const std::string unheld = "config.json." + live_id + ".0123456789abcdef.tmp";
    dir.write(unheld, "{}");
    const std::string held_name = "config.json." + live_id + ".fedcba9876543210.tmp";
    auto held = platform::write_new_file_held(dir.file(held_name).string(), "{}");
    ASSERT_TRUE(held);
    (void)AppConfig::load(file);
    EXPECT_FALSE(dir.exists(unheld));
    EXPECT_TRUE(dir.exists(held_name));
    ASSERT_TRUE((*held)->let_go());
    (void)AppConfig::load(file);
    EXPECT_FALSE(dir.exists(held_name));
}

// Run as a child of TwoInstancesLoseNothing: saves 150 times into the
// folder it is given, bookmarks and settings in turn. A change made while
// the other holds the lock waits; the last write waits for the lock.
TEST(SettingsFolder, DISABLED_OneInstanceSaving) {
    const char* folder = std::getenv("TARVOK_SAVING_FOLDER");
    const char* name = std::getenv("TARVOK_SAVING_NAME");
    ASSERT_TRUE(folder && name);
    SettingsFile file = SettingsFile::in(folder);
    file.profile_override = Profile{std::nullopt, false};
    SettingsStore store(file);
    for (int i = 0; i < 150; ++i) {
        const std::string label = std::string(name) + std::to_string(i);
        if (i % 2 == 0) {
            const std::uint64_t page = static_cast<std::uint64_t>(name[0]) * 1000 + static_cast<std::uint64_t>(i);
            ASSERT_TRUE(store.change_bookmarks("shared.pdf",
                                               [&](AppConfig& c) { return c.add_bookmark("shared.pdf", page, label); }));
        } else {
            ASSERT_TRUE(store.update([&](AppConfig& c) { c.print_settings[label] = "x"; }));
        }
        if (i % 10 == 0) store.retry_waiting();
    }
    store.finish(std::chrono::minutes(5));
    EXPECT_FALSE(store.waiting_for_lock());
}

// Two processes on one folder, each saving 150 times: every change of both
// is in the file, also where the lock file's name holds no plain file.
TEST(SettingsFolder, TwoInstancesLoseNothing) {
    const Odd kLockNames[] = {
        {"a plain lock file", [](const fs::path& p) { std::ofstream{p}; }},
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
        {"a dangling link", [](const fs::path& p) { fs::create_symlink(p.parent_path() / "nowhere", p); }},
    };
    const auto exe = platform::executable_path();
    ASSERT_TRUE(exe);
    for (const Odd& lock : kLockNames) {
        SCOPED_TRACE(lock.name);
        TempDir dir;
        const SettingsFile file = file_in(dir);
        lock.make(dir.file("config.json.lock"));
        std::error_code ec;
        const auto kind = fs::symlink_status(dir.file("config.json.lock"), ec).type();
        AppConfig start;
        start.record_document("shared.pdf", 0);
        ASSERT_TRUE(start.save(file));
        pid_t children[2];
        const char* names[2] = {"a", "b"};
        for (int i = 0; i < 2; ++i) {
            children[i] = ::fork();
            ASSERT_GE(children[i], 0);
            if (children[i] == 0) {
                ::setenv("TARVOK_SAVING_FOLDER", dir.str().c_str(), 1);
                ::setenv("TARVOK_SAVING_NAME", names[i], 1);
                ::execl(exe->c_str(), exe->c_str(), "--gtest_also_run_disabled_tests",
                        "--gtest_filter=SettingsFolder.DISABLED_OneInstanceSaving", static_cast<char*>(nullptr));
                ::_exit(127);
            }
        }
        for (const pid_t child : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        const AppConfig now = AppConfig::load(file);
        EXPECT_EQ(now.bookmarks("shared.pdf").size(), 150u);
        EXPECT_EQ(now.print_settings.size(), 150u);
        for (const char* name : names)
            for (int i = 1; i < 150; i += 2) EXPECT_TRUE(now.print_settings.contains(name + std::to_string(i)));
        for (const auto& entry : fs::directory_iterator(dir.str()))
            EXPECT_FALSE(SettingsFile::is_temp_path(entry.path().string())) << entry.path();
        EXPECT_EQ(fs::symlink_status(dir.file("config.json.lock"), ec).type(), kind)
            << "what stood at the lock's name stays";
    }
}

#endif
