#pragma once
// The advisory lock that holds a file being written against other
// processes' cleaners (write_new_file_held, remove_unheld_file), behind an
// interface so that tests can make it fail as a file system without working
// locks does (ENOLCK where an NFS lock manager does not answer, EOPNOTSUPP).

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace platform {

class FileLocks {
public:
    virtual ~FileLocks() = default;
    // An exclusive lock on the open file, taken without waiting: 0, or the
    // errno of the failure (EWOULDBLOCK: another process holds it).
    virtual int lock_exclusive(int fd) = 0;
};

// flock.
FileLocks& system_file_locks();

// write_new_file_held and remove_unheld_file with the given locks.
std::expected<std::unique_ptr<HeldFile>, FileError> write_new_file_held(const std::string& path,
                                                                        std::string_view bytes, FileLocks& locks);
bool remove_unheld_file(const std::string& path, FileLocks& locks);
std::expected<std::unique_ptr<FileLock>, LockError> lock_file(const std::string& path, std::chrono::milliseconds wait,
                                                              FileLocks& locks);

// Makes the next `operation` ("open" or "read") of read_file on `path` fail
// with `error`, once, after the checks before it have run: how tests make a
// read break off as a failing disk does (EIO) or a process out of
// descriptors (EMFILE).
void inject_file_failure(const std::string& path, std::string operation, int error);

}  // namespace platform
