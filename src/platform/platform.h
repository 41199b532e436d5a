#pragma once
// The operating system behind a small interface. Paths and texts cross it as
// UTF-8; each side converts to what its system speaks.

#include <chrono>
#include <cstdint>
#include <cstddef>
#include <expected>
#include <limits>
#include <memory>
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

// Reads a regular file (links followed) of at most `limit` bytes. Anything
// else there (a folder, a pipe, a device) or a larger file cannot be read:
// nothing waits for a writer or reads without end.
std::expected<std::string, FileError> read_file(const std::string& path,
                                                std::uint64_t limit = std::numeric_limits<std::uint64_t>::max());

// Creates or truncates the file, writes all bytes and flushes them to disk.
std::expected<void, FileError> write_file_synced(const std::string& path, std::string_view bytes);

// The same for private data: the file is readable and writable by its owner
// alone from its creation on, also when it was there before (Windows: as
// write_file_synced, the folder's security applies).
std::expected<void, FileError> write_private_file_synced(const std::string& path, std::string_view bytes);

// What a file replacing nothing gets: the mode a new file gets, or, for
// private data, only its owner's access (the mode it was written with).
enum class NewFileAccess { Usual, Private };

// Renames `from` over `to`, replacing `to` atomically, and makes the rename durable.
std::expected<void, FileError> replace_file(const std::string& from, const std::string& to);

// The same for a new file taking an existing one's place: it gets the
// replaced file's access first (take_access_of below; on Windows the
// replaced file's attributes and security go with the rename).
std::expected<void, FileError> replace_file_keeping_access(const std::string& from, const std::string& to,
                                                           NewFileAccess when_new = NewFileAccess::Usual);

std::expected<void, FileError> remove_file(const std::string& path);

// Creates the file only when nothing is at the path, readable and writable
// by its owner alone, writes all bytes, flushes them to disk and closes it,
// checking each step; on any failure after creating it, the file is removed
// again.
std::expected<void, FileError> write_new_file_synced(const std::string& path, std::string_view bytes);

// A second name for an existing file (a hard link); fails when `to` exists.
std::expected<void, FileError> link_file(const std::string& from, const std::string& to);

// A new file that this process is still writing. While it is held, no other
// process's remove_unheld_file removes it (POSIX: an advisory lock on it;
// Windows: the open handle shares no deletion). Destroying it lets go.
class HeldFile {
public:
    virtual ~HeldFile() = default;
    // Lets go now, closing the file; a failed close is reported (the file
    // stays where it is). Once let go, it reports nothing more.
    virtual std::expected<void, FileError> let_go() = 0;
};

// write_new_file_synced's file, kept open and held until it is let go. Where
// the file system refuses the lock for another reason than another process
// holding it (POSIX: no working locks there), the file is written all the
// same, unheld: a cleaner there cannot take the lock either.
std::expected<std::unique_ptr<HeldFile>, FileError> write_new_file_held(const std::string& path,
                                                                        std::string_view bytes);

// Removes the file unless a process holds it; whether it was removed. Where
// the lock cannot be had, the file stays.
bool remove_unheld_file(const std::string& path);

// Whether this process may rename a file it holds (write_new_file_held)
// without letting go of it first (POSIX: yes; Windows: no).
bool held_files_can_be_renamed();

// An advisory lock on a file of its own (created when missing, never
// removed), held against other processes until destroyed.
class FileLock {
public:
    virtual ~FileLock() = default;
};

// Why a lock was not had.
enum class LockFailure {
    Held,     // another process holds it
    NotOurs,  // the name holds no plain file this process may lock: a
              // folder, a FIFO or a device, a link (never followed)
    None,     // no lock can be had there at all: the file system keeps
              // none, or nothing may be created in the folder
};
struct LockError {
    LockFailure why;
    FileError error;
};

// Waits up to `wait` (none: one try) while another process holds the lock.
std::expected<std::unique_ptr<FileLock>, LockError> lock_file(const std::string& path, std::chrono::milliseconds wait);

// This process's id, and whether a process of that id runs on this machine
// (one of another user counts too): what tells a live process's leftovers
// from a dead one's.
std::uint64_t current_process_id();
bool process_running(std::uint64_t id);

// Whether a failed open means that nothing is at the path (as opposed to a
// file that is there and cannot be read).
bool is_missing_file(const FileError& error);

// The longest file name, and the longest path, that the file system of
// `folder` takes, both counted as name_length counts them.
struct NameLimits {
    std::size_t name = 255;
    std::size_t path = 4095;
};
NameLimits name_limits(const std::string& folder);

// The length of a UTF-8 text in the units the system counts names in (bytes
// here, UTF-16 code units on Windows).
std::size_t name_length(std::string_view utf8);

}  // namespace platform

namespace platform {

// What tells a file's content apart over time: its size, its last-write time
// (100-nanosecond units, only compared) and which file it is (device and
// inode here, volume and file index on Windows). These are what == compares.
// `status_changed` is the status-change time (st_ctime here, the change time
// on Windows, also only compared): it moves with every write, even one whose
// last-write time was put back afterwards, but also with a rename, a new
// link or a change of mode, so it is compared only where any touch of the
// file must count. `links` is its number of names.
struct FileStat {
    std::uint64_t size = 0;
    std::uint64_t modified = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t status_changed = 0;
    std::uint64_t links = 0;
    bool operator==(const FileStat& other) const {
        return size == other.size && modified == other.modified && device == other.device && inode == other.inode;
    }
};

// Of the regular file a path names (links followed); none for anything else
// or when it cannot be read.
std::optional<FileStat> stat_file(const std::string& path);

// A regular file open for reading at any offset. It goes on reading the file
// it opened when its path is removed or renamed (where the system lets
// others do that).
class ReadOnlyFile {
public:
    virtual ~ReadOnlyFile() = default;
    // False unless all `size` bytes were read.
    virtual bool read_at(std::uint64_t position, void* buffer, std::size_t size) = 0;
    virtual std::uint64_t size() const = 0;
    // Of the open file, now.
    virtual std::optional<FileStat> stat() const = 0;
    // Gives `file` this file's access, as take_access_of below does.
    virtual std::expected<void, FileError> give_access_to(const std::string& file) const = 0;
};

// None for a missing file, a folder, a device or a pipe.
std::unique_ptr<ReadOnlyFile> open_read_only(const std::string& path);

// Whether a file this process holds open can be renamed over (POSIX: yes;
// Windows: not without closing it first).
bool open_files_can_be_replaced();

// Gives `file`, a private new file of ours, the access of the file at `like`
// before it is renamed over it: its mode, and its owner and group where the
// process may set them (group bits are dropped when the group stays another);
// with nothing at `like`, as `when_new` says. Windows: nothing to do here, the
// rename keeps the replaced file's attributes.
std::expected<void, FileError> take_access_of(const std::string& like, const std::string& file,
                                              NewFileAccess when_new = NewFileAccess::Usual);

}  // namespace platform
