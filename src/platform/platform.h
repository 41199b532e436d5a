#pragma once
// The operating system behind a small interface. Paths and texts cross it as
// UTF-8; each side converts to what its system speaks.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Why a file operation failed, for error values that callers may drop.
struct FileError {
    std::string operation;  // "open", "write", "sync", "rename", ...
    std::string path;
    int code = 0;           // errno or GetLastError()
    std::string message() const;
};

// Full path of the running executable; none when the system cannot tell.
std::optional<std::string> executable_path();

// The user's profile folder (HOME here, USERPROFILE on Windows); none when
// unset, empty or not valid Unicode.
std::optional<std::string> profile_dir();

// Whether paths under the profile folder compare ignoring letter case.
bool profile_ignores_case();

// Unicode lower case of a UTF-8 text (invalid bytes pass through unchanged).
std::string to_lower(std::string_view utf8);

// The path separator the system prefers when joining.
char preferred_separator();

std::expected<std::string, FileError> read_file(const std::string& path);

// Creates or truncates the file, writes all bytes and flushes them to disk.
std::expected<void, FileError> write_file_synced(const std::string& path, std::string_view bytes);

// Renames `from` over `to`, replacing `to` atomically, and makes the rename durable.
std::expected<void, FileError> replace_file(const std::string& from, const std::string& to);

std::expected<void, FileError> remove_file(const std::string& path);

// Creates the file only when nothing is at the path, writes all bytes,
// flushes them to disk and closes it, checking each step; on any failure
// after creating it, the file is removed again.
std::expected<void, FileError> write_new_file_synced(const std::string& path, std::string_view bytes);

// A second name for an existing file (a hard link); fails when `to` exists.
std::expected<void, FileError> link_file(const std::string& from, const std::string& to);

}  // namespace platform
