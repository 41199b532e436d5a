/*
 * Starts a helper program that writes files, has it killed at one step after another, and compares
 * the folder it leaves with snapshots from an undisturbed run. Each row of the case table names a
 * mode, the files to watch, how to prepare the folder and what happens afterwards. A reference run
 * first fixes the old and the new content; then the step number rises until the helper exits by
 * itself, which ends that case. Setup and run happen in a new folder for each step, so one crash
 * cannot affect the next.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

#include "core/config/app_config.h"
#include "core/config/settings_file.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Every file of a folder with its bytes.
using Snapshot = std::map<std::string, std::string>;

// Keys are bare file names, so snapshots of two different temporary folders compare equal when
// their files match. Binary mode keeps the bytes exact.
Snapshot snapshot(const fs::path& dir) {
    Snapshot files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::ifstream f(entry.path(), std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        files[entry.path().filename().string()] = ss.str();
    }
    return files;
}

std::optional<std::string> file_in(const Snapshot& s, const std::string& name) {
    auto it = s.find(name);
    if (it == s.end()) return std::nullopt;
    return it->second;
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

struct Outcome {
    bool killed = false;
    int exit_code = -1;
};

// The tests pass step -1 for a run that has to finish. If the spawn itself fails, the default
// Outcome comes back, and its exit code of -1 fails the callers' check for 0.
Outcome run_helper(const std::string& mode, const fs::path& dir, long step, const std::string& tag) {
    std::vector<std::string> args{CRASH_WRITE_PATH, mode, dir.string(), std::to_string(step), tag};
    std::vector<char*> argv;
    // argv only points into the strings of args, so args must not change or go away before the
    // spawn. The list has to end with a null pointer.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return {};
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Only SIGKILL counts as a kill point. A helper that dies of another signal gives killed =
    // false with exit code -1, which fails the test instead of passing as a planned kill.
    if (WIFSIGNALED(status)) return {WTERMSIG(status) == SIGKILL, -1};
    return {false, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

class TempFolder {
public:
    TempFolder() {
        std::random_device rd;
        path_ = fs::temp_directory_path() / ("tarvok-crash-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(path_);
    }
    ~TempFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

bool has_temporary(const Snapshot& s) {
    for (const auto& [name, bytes] : s)
        if (name.ends_with(".tmp")) return true;
    return false;
}

struct Case {
    const char* mode;
    std::vector<std::string> watched;  // each is always its old or its new whole content
    std::function<void(const fs::path&)> setup;
    // What the next start or the next save does about leftovers.
    std::function<void(const fs::path&)> next_start;
};

void setup_config(const fs::path& dir) { ASSERT_EQ(run_helper("config", dir, -1, "old").exit_code, 0); }
void setup_document(const fs::path& dir) {
    write_file(dir / "doc.pdf", "the old document");
    write_file(dir / "doc.bak.pdf", "the old backup");
}

}  // namespace

// Each write runs in a child killed at every step: before and after each file
// operation and at three points inside each write. Whatever moment it dies,
// each file is its old or its new whole content, and the next start (or the
// next save beside the same file) leaves no temporary.
TEST(CrashSafety, EveryWriteKilledAtEveryStep) {
    const std::vector<Case> cases{
        {"config", {"config.json"}, setup_config,
         [](const fs::path& dir) { (void)AppConfig::load(SettingsFile::in(dir.string())); }},
        {"save_as", {"out.pdf"}, [](const fs::path&) {},
         [](const fs::path& dir) { ASSERT_EQ(run_helper("save_as", dir, -1, "new").exit_code, 0); }},
        {"overwrite", {"doc.pdf", "doc.bak.pdf"}, setup_document,
         [](const fs::path& dir) { ASSERT_EQ(run_helper("overwrite", dir, -1, "new").exit_code, 0); }},
        {"overwrite_backup", {"doc.pdf", "doc.bak.pdf"}, setup_document,
         [](const fs::path& dir) { ASSERT_EQ(run_helper("overwrite_backup", dir, -1, "new").exit_code, 0); }},
    };
    int total = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        TempFolder reference;
        c.setup(reference.path());
        const Snapshot before = snapshot(reference.path());
        ASSERT_EQ(run_helper(c.mode, reference.path(), -1, "new").exit_code, 0);
        const Snapshot after = snapshot(reference.path());
        // If the write changed nothing, old and new would be the same and the comparisons below
        // would prove little.
        ASSERT_NE(before, after);
        ASSERT_FALSE(has_temporary(after));

        int points = 0;
        for (long step = 0;; ++step) {
            SCOPED_TRACE("kill point " + std::to_string(step));
            // Stops the loop if the helper is killed at whatever step it is given.
            ASSERT_LT(step, 1000) << "the write never finished";
            TempFolder dir;
            c.setup(dir.path());
            const Outcome outcome = run_helper(c.mode, dir.path(), step, "new");
            // The step now lies beyond the helper's last one, so it ran to its end. The whole
            // folder must then equal the reference, not just the watched files.
            if (!outcome.killed) {
                ASSERT_EQ(outcome.exit_code, 0);
                EXPECT_EQ(snapshot(dir.path()), after);
                break;
            }
            ++points;
            const Snapshot crashed = snapshot(dir.path());
            for (const auto& name : c.watched) {
                // A missing file is nullopt and compares like a content. For save_as, out.pdf does
                // not exist before, so its absence after a crash is a valid old state.
                const auto now = file_in(crashed, name);
                EXPECT_TRUE(now == file_in(before, name) || now == file_in(after, name)) << name << " is partial";
            }
            // Checks the order of the two writes: once doc.pdf is new, doc.bak.pdf must already
            // hold "the old document" and no longer "the old backup".
            if (std::string_view(c.mode) == "overwrite_backup" && file_in(crashed, "doc.pdf") == file_in(after, "doc.pdf")) {
                EXPECT_EQ(file_in(crashed, "doc.bak.pdf"), file_in(before, "doc.pdf")) << "replaced without its backup";
            }
            c.next_start(dir.path());
            const Snapshot next = snapshot(dir.path());
            EXPECT_FALSE(has_temporary(next)) << "a temporary was left";
            EXPECT_FALSE(next.contains("config.json.broken"));
            const auto now = file_in(next, c.watched.front());
            EXPECT_TRUE(now == file_in(before, c.watched.front()) || now == file_in(after, c.watched.front()));
        }
        // A helper that ignored the step would end the loop at step 0 without one crash being
        // checked. The minimum catches that.
        EXPECT_GE(points, 6);
        std::printf("%s: %d kill points\n", c.mode, points);
        total += points;
    }
    std::printf("kill points tested: %d\n", total);
}
