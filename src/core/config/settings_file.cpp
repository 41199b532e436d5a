#include "core/config/settings_file.h"

namespace {
bool is_separator(char c) { return c == '/' || (platform::preferred_separator() == '\\' && c == '\\'); }
}  // namespace

std::expected<std::string, platform::FileError> FileOps::read(const std::string& path) const {
    return platform::read_file(path);
}
std::expected<void, platform::FileError> FileOps::write_synced(const std::string& path, std::string_view bytes) const {
    return platform::write_file_synced(path, bytes);
}
std::expected<void, platform::FileError> FileOps::replace(const std::string& from, const std::string& to) const {
    return platform::replace_file(from, to);
}
std::expected<void, platform::FileError> FileOps::remove(const std::string& path) const {
    return platform::remove_file(path);
}

const FileOps& FileOps::real() {
    static const FileOps ops;
    return ops;
}

std::string join_path(std::string_view dir, std::string_view name) {
    std::string out(dir);
    if (!out.empty() && !is_separator(out.back())) out += platform::preferred_separator();
    out += name;
    return out;
}

std::string exe_dir() {
    const auto exe = platform::executable_path();
    if (!exe) return ".";
    std::size_t cut = exe->size();
    while (cut > 0 && !is_separator((*exe)[cut - 1])) --cut;
    if (cut == 0) return ".";
    std::string dir = exe->substr(0, cut);
    // Keep a root's own separator ("/", "C:\"), drop any other trailing one.
    while (dir.size() > 1 && is_separator(dir.back()) && !(dir.size() == 3 && dir[1] == ':')) dir.pop_back();
    return dir;
}

SettingsFile SettingsFile::beside_executable() { return SettingsFile{exe_dir()}; }

std::string SettingsFile::path() const { return join_path(dir, "config.json"); }
std::string SettingsFile::temp_path() const { return join_path(dir, "config.json.tmp"); }
std::string SettingsFile::broken_path() const { return join_path(dir, "config.json.broken"); }
