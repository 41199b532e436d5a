#include "core/config/settings_file.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <random>

using util::join_path;

std::expected<std::string, platform::FileError> FileOps::read(const std::string& path) const {
    return platform::read_file(path, kLargestFile);
}

namespace {

// Whether anything at all, a dangling link included, is at the path.
bool taken(const std::string& path) {
    std::error_code ec;
    return std::filesystem::symlink_status(util::to_fs_path(path), ec).type() != std::filesystem::file_type::not_found &&
           !ec;
}

// Whether a regular file (not a link) at the path holds these bytes.
bool holds(const std::string& path, std::string_view bytes) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(util::to_fs_path(path), ec))) return false;
    const auto text = platform::read_file(path, bytes.size());
    return text && *text == bytes;
}

constexpr int kCopyNames = 100;

}  // namespace

std::expected<void, platform::FileError> FileOps::write_synced(const std::string& path, std::string_view bytes) const {
    // Settings hold history, bookmarks and searches: private from the start.
    if (SettingsFile::is_temp_path(path)) {
        auto held = platform::write_new_file_held(path, bytes);
        if (!held) return std::unexpected(held.error());
        std::lock_guard lock(held_mutex_);
        held_[path] = std::move(*held);
        return {};
    }
    // A copy of a rejected file: whatever holds its name stays as it is. The
    // same bytes kept once already are not kept again.
    std::expected<void, platform::FileError> written;
    for (int n = 0; n < kCopyNames; ++n) {
        const std::string name = n == 0 ? path : path + "." + std::to_string(n);
        written = platform::write_new_file_synced(name, bytes);
        if (written || holds(name, bytes)) return {};
        if (!taken(name)) return written;
    }
    return written;
}

std::unique_ptr<platform::HeldFile> FileOps::take_held(const std::string& path) const {
    std::lock_guard lock(held_mutex_);
    const auto it = held_.find(path);
    if (it == held_.end()) return nullptr;
    auto held = std::move(it->second);
    held_.erase(it);
    return held;
}

std::expected<void, platform::FileError> FileOps::replace(const std::string& from, const std::string& to) const {
    auto held = take_held(from);
    if (held && !platform::held_files_can_be_renamed()) (void)held->let_go();
    // The settings file keeps the access its owner gave it; a first one
    // stays private.
    return platform::replace_file_keeping_access(from, to, platform::NewFileAccess::Private);
}

std::expected<void, platform::FileError> FileOps::remove(const std::string& path) const {
    // Ours goes whatever its close said; another's only when no one holds it.
    if (auto held = take_held(path)) {
        (void)held->let_go();
        return platform::remove_file(path);
    }
    if (!platform::remove_unheld_file(path)) return std::unexpected(platform::FileError{"remove", path, 0});
    return {};
}

platform::FileError too_large_error(const std::string& path) { return {"size", path, 0}; }

bool is_too_large(const platform::FileError& error) { return error.operation == "size" && error.code == 0; }

const FileOps& FileOps::real() {
    static const FileOps ops;
    return ops;
}

std::string SettingsFile::path() const { return join_path(dir, "config.json"); }

namespace {

constexpr std::string_view kTempHead = "config.json.";
constexpr std::string_view kTempTail = ".tmp";
constexpr std::size_t kRandomDigits = 16;

// Whether a file name is config.json.<pid>.<16 hex>.tmp.
bool temp_name(std::string_view name) {
    if (!name.starts_with(kTempHead) || !name.ends_with(kTempTail)) return false;
    name.remove_prefix(kTempHead.size());
    name.remove_suffix(kTempTail.size());
    const auto dot = name.find('.');
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot - 1 != kRandomDigits) return false;
    for (const char c : name.substr(dot + 1))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    std::uint64_t pid = 0;
    const auto digits = name.substr(0, dot);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    return ec == std::errc{} && end == digits.data() + digits.size();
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

bool SettingsFile::is_temp_path(std::string_view path) {
    const auto slash = path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return name == "config.json.tmp" || temp_name(name);
}

std::vector<std::string> SettingsFile::leftover_temp_paths() const {
    std::vector<std::string> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(util::to_fs_path(dir.empty() ? "." : dir), ec), end;
         !ec && it != end; it.increment(ec)) {
        const std::string name = util::to_utf8(it->path().filename());
        if (is_temp_path(name)) found.push_back(join_path(dir, name));
    }
    return found;
}

std::string SettingsFile::broken_path() const { return join_path(dir, "config.json.broken"); }

std::string SettingsFile::lock_path(int stand_in) const {
    const std::string name = "config.json.lock";
    return join_path(dir, stand_in == 0 ? name : name + "." + std::to_string(stand_in));
}

std::expected<std::unique_ptr<platform::FileLock>, platform::LockFailure> SettingsFile::lock(
    std::chrono::milliseconds wait) const {
    // A name once a plain file stays one (none is ever removed), so every
    // instance stops at the same name.
    for (int n = 0; n < kLockNames; ++n) {
        auto held = platform::lock_file(lock_path(n), wait);
        if (held) return std::move(*held);
        if (held.error().why == platform::LockFailure::None) return nullptr;
        if (held.error().why == platform::LockFailure::Held) return std::unexpected(platform::LockFailure::Held);
    }
    return std::unexpected(platform::LockFailure::NotOurs);
}
