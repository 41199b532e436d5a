#include "core/config/settings_file.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <random>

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

namespace {

constexpr std::string_view kTempHead = "config.json.";
constexpr std::string_view kTempTail = ".tmp";
constexpr std::size_t kRandomDigits = 16;

// The process id in a temporary's name: config.json.<pid>.<16 hex>.tmp.
std::optional<std::uint64_t> temp_owner(std::string_view name) {
    if (!name.starts_with(kTempHead) || !name.ends_with(kTempTail)) return std::nullopt;
    name.remove_prefix(kTempHead.size());
    name.remove_suffix(kTempTail.size());
    const auto dot = name.find('.');
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot - 1 != kRandomDigits) return std::nullopt;
    for (const char c : name.substr(dot + 1))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    std::uint64_t pid = 0;
    const auto digits = name.substr(0, dot);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return pid;
}

}  // namespace

std::string SettingsFile::new_temp_path() const {
    static std::atomic<std::uint64_t> counter{0};
    static const std::uint64_t seed = [] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }();
    // Spread so that names of one run differ in more than their last digit.
    std::uint64_t x = seed + 0x9E3779B97F4A7C15ull * ++counter;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    char random[kRandomDigits + 1];
    std::snprintf(random, sizeof random, "%016llx", static_cast<unsigned long long>(x));
    return join_path(dir, std::string(kTempHead) + std::to_string(platform::current_process_id()) + "." + random +
                              std::string(kTempTail));
}

std::vector<std::string> SettingsFile::leftover_temp_paths() const {
    std::vector<std::string> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(util::to_fs_path(dir.empty() ? "." : dir), ec), end;
         !ec && it != end; it.increment(ec)) {
        const std::string name = util::to_utf8(it->path().filename());
        // An older version's one name, as before; of the others only a dead
        // process's: a live instance's may be about to be renamed into place.
        if (name == "config.json.tmp")
            found.push_back(join_path(dir, name));
        else if (const auto pid = temp_owner(name); pid && !platform::process_running(*pid))
            found.push_back(join_path(dir, name));
    }
    return found;
}
std::string SettingsFile::broken_path() const { return join_path(dir, "config.json.broken"); }
