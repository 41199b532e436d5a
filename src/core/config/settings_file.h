#pragma once
// Where the settings file lives and how it is reached, so that tests can point
// it at a folder of their own and make file operations fail.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/paths.h"
#include "platform/platform.h"

class FileOps {
public:
    virtual ~FileOps() = default;
    virtual std::expected<std::string, platform::FileError> read(const std::string& path) const;
    virtual std::expected<void, platform::FileError> write_synced(const std::string& path, std::string_view bytes) const;
    virtual std::expected<void, platform::FileError> replace(const std::string& from, const std::string& to) const;
    virtual std::expected<void, platform::FileError> remove(const std::string& path) const;

    static const FileOps& real();
};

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
    std::string broken_path() const;  // config.json.broken
    // A save's own temporary, another name each call: config.json, this
    // process's id and a random part, ".tmp". Two instances on one folder
    // never write one temporary.
    std::string new_temp_path() const;
    // The temporaries in the folder that saves of processes no longer
    // running left behind (and an older version's config.json.tmp).
    std::vector<std::string> leftover_temp_paths() const;
    Profile profile() const { return profile_override ? *profile_override : Profile::current(); }
};

