#pragma once
// Where the settings file lives and how it is reached, so that tests can point
// it at a folder of their own and make file operations fail.

#include <chrono>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/paths.h"
#include "platform/platform.h"

// Every file the settings write is a new one of their own, never a file
// that was there (a link planted at its name is not followed): a save's
// temporary, held from its creation until it is renamed or removed, so that
// no other instance's cleaner takes it for a leftover; or the copy of a
// rejected settings file, under the first free name.
class FileOps {
public:
    virtual ~FileOps() = default;
    virtual std::expected<std::string, platform::FileError> read(const std::string& path) const;
    virtual std::expected<void, platform::FileError> write_synced(const std::string& path, std::string_view bytes) const;
    virtual std::expected<void, platform::FileError> replace(const std::string& from, const std::string& to) const;
    virtual std::expected<void, platform::FileError> remove(const std::string& path) const;

    static const FileOps& real();

    // The most a settings file may hold; a larger one cannot be read.
    static constexpr std::uint64_t kLargestFile = 16u << 20;

private:
    // The temporaries this process holds, by path.
    mutable std::mutex held_mutex_;
    mutable std::map<std::string, std::unique_ptr<platform::HeldFile>> held_;
    std::unique_ptr<platform::HeldFile> take_held(const std::string& path) const;
};

// The error of a save refused because its text would pass
// FileOps::kLargestFile even without white space: nothing was written, and
// the change that made it so cannot be written later either.
platform::FileError too_large_error(const std::string& path);
bool is_too_large(const platform::FileError& error);

// The user's profile folder, as the settings shorten and expand history paths.
struct Profile {
    std::optional<std::string> dir;
    bool ignores_case = false;

    static Profile current() { return {platform::profile_dir(), platform::profile_ignores_case()}; }
};

struct SettingsFile {
    std::string dir;
    const FileOps* ops = &FileOps::real();
    // Read when the file is loaded or saved, as the environment is.
    std::optional<Profile> profile_override;

    static SettingsFile in(std::string dir) { return SettingsFile{std::move(dir)}; }

    std::string path() const;         // config.json
    // Where a rejected config.json is copied before anything replaces it;
    // when that name is taken, the copy goes to config.json.broken.1, .2, ...
    std::string broken_path() const;  // config.json.broken
    // Whether a path is one of new_temp_path's names (or an older
    // version's config.json.tmp), as opposed to a copy of a rejected file.
    static bool is_temp_path(std::string_view path);
    // A save's own temporary, another name each call: config.json, this
    // process's id and a random part, ".tmp". Two instances on one folder
    // never write one temporary.
    std::string new_temp_path() const;
    // The temporaries in the folder (and an older version's
    // config.json.tmp). Only those no save holds any more are removed
    // (FileOps::remove): a live one's may be about to be renamed into place.
    std::vector<std::string> leftover_temp_paths() const;
    // Loading, changing and saving the file go under this lock, on
    // config.json.lock beside it, so that two instances' changes do not
    // undo each other. Waits up to `wait` (none: one try) while another
    // process holds it. Where that name holds no plain file (a folder, a
    // FIFO, a link), config.json.lock.1, .2, ... stand in, the first that
    // does, so that every instance takes the same one. An empty lock where
    // the folder keeps no locks at all (nothing may be created there, or the
    // file system has none): the change goes ahead, as no one can lock it.
    std::expected<std::unique_ptr<platform::FileLock>, platform::LockFailure> lock(
        std::chrono::milliseconds wait = {}) const;
    std::string lock_path(int stand_in = 0) const;
    static constexpr int kLockNames = 8;
    Profile profile() const { return profile_override ? *profile_override : Profile::current(); }
};

