#include "core/config/settings_file.h"

using util::join_path;

std::expected<std::string, platform::FileError> FileOps::read(const std::string& path) const {
    return platform::read_file(path);
}
std::expected<void, platform::FileError> FileOps::write_synced(const std::string& path, std::string_view bytes) const {
    // Settings hold history, bookmarks and searches: private from the start.
    return platform::write_private_file_synced(path, bytes);
}
std::expected<void, platform::FileError> FileOps::replace(const std::string& from, const std::string& to) const {
    // The settings file keeps the access its owner gave it; a first one
    // stays private.
    return platform::replace_file_keeping_access(from, to, platform::NewFileAccess::Private);
}
std::expected<void, platform::FileError> FileOps::remove(const std::string& path) const {
    return platform::remove_file(path);
}

const FileOps& FileOps::real() {
    static const FileOps ops;
    return ops;
}

std::string SettingsFile::path() const { return join_path(dir, "config.json"); }
std::string SettingsFile::temp_path() const { return join_path(dir, "config.json.tmp"); }
std::string SettingsFile::broken_path() const { return join_path(dir, "config.json.broken"); }
