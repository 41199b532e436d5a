#include "platform/platform.h"
#include "platform/posix/file_locks.h"
#include "platform/unicode.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cwctype>
#include <fcntl.h>
#include <fstream>
#include <locale.h>
#include <mutex>
#include <signal.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

namespace {

std::unexpected<FileError> fail(const char* op, const std::string& path) {
    return std::unexpected(FileError{op, path, errno});
}

FileStat stat_of(const struct stat& st) {
    return FileStat{.size = static_cast<std::uint64_t>(st.st_size),
                    .modified = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 10'000'000u +
                                static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 100u,
                    .device = static_cast<std::uint64_t>(st.st_dev),
                    .inode = static_cast<std::uint64_t>(st.st_ino),
                    .status_changed = static_cast<std::uint64_t>(st.st_ctim.tv_sec) * 10'000'000u +
                                      static_cast<std::uint64_t>(st.st_ctim.tv_nsec) / 100u,
                    .links = static_cast<std::uint64_t>(st.st_nlink)};
}

// The mode a file made with 0666 gets; the mask is read, not set, since
// setting it would race with other threads creating files.
mode_t new_file_mode() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("Umask:")) return 0666 & ~static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    return 0644;
}

// Gives `file` the mode of the file described by `like`, and its owner and
// group where the process may set them.
std::expected<void, FileError> give_access(const struct stat& like, const std::string& file) {
    struct stat ours {};
    if (::stat(file.c_str(), &ours) != 0) return fail("stat", file);
    mode_t mode = like.st_mode & 0777;
    if (ours.st_uid != like.st_uid || ours.st_gid != like.st_gid) {
        // Only a privileged process may give a file away; a group it belongs
        // to it may set. Failures leave the file ours.
        if (::chown(file.c_str(), like.st_uid, like.st_gid) != 0)
            (void)::chown(file.c_str(), static_cast<uid_t>(-1), like.st_gid);
        if (::stat(file.c_str(), &ours) != 0) return fail("stat", file);
        // The group's bits would go to another group: the file stays closed to it.
        if (ours.st_gid != like.st_gid) mode &= ~static_cast<mode_t>(0070);
    }
    if (::chmod(file.c_str(), mode) != 0) return fail("chmod", file);
    return {};
}

class PosixReadOnlyFile final : public ReadOnlyFile {
public:
    PosixReadOnlyFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    ~PosixReadOnlyFile() override { ::close(fd_); }
    bool read_at(std::uint64_t position, void* buffer, std::size_t size) override {
        auto* out = static_cast<char*>(buffer);
        while (size > 0) {
            const ssize_t n = ::pread(fd_, out, size, static_cast<off_t>(position));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            out += n;
            size -= static_cast<std::size_t>(n);
            position += static_cast<std::uint64_t>(n);
        }
        return true;
    }
    std::uint64_t size() const override { return size_; }
    std::optional<FileStat> stat() const override {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return std::nullopt;
        return stat_of(st);
    }
    std::expected<void, FileError> give_access_to(const std::string& file) const override {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return fail("stat", file);
        return give_access(st, file);
    }

private:
    int fd_;
    std::uint64_t size_;
};

std::string parent_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

std::optional<std::string> executable_path() {
    std::vector<char> buf(256);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return std::nullopt;
        if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<std::size_t>(n));
        buf.resize(buf.size() * 2);
    }
}

std::optional<std::string> profile_dir() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0' || !unicode::is_valid_utf8(home)) return std::nullopt;
    return std::string(home);
}

bool profile_ignores_case() { return false; }

char preferred_separator() { return '/'; }

std::string to_lower(std::string_view utf8) {
    // glibc's C.UTF-8 locale carries the Unicode simple case mappings.
    static const locale_t utf8_locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const std::size_t start = pos;
        char32_t cp = unicode::decode_utf8(utf8, pos);
        if (cp == 0xFFFD && pos == start + 1 && static_cast<unsigned char>(utf8[start]) >= 0x80) {
            out += utf8[start];  // an invalid byte stays as it was
            continue;
        }
        if (cp < 0x80) {
            if (cp >= 'A' && cp <= 'Z') cp += 'a' - 'A';
        } else if (utf8_locale != static_cast<locale_t>(0)) {
            cp = static_cast<char32_t>(::towlower_l(static_cast<wint_t>(cp), utf8_locale));
        }
        unicode::append_utf8(out, cp);
    }
    return out;
}

namespace {

// One failure waiting for a path (test builds make reads fail through here).
struct InjectedFailure {
    std::string path;
    std::string operation;
    int error = 0;
};
std::mutex injected_mutex;
std::vector<InjectedFailure> injected;

// The errno waiting for this operation on this path, taken once; 0 for none.
int injected_error(const std::string& path, std::string_view operation) {
    std::lock_guard lock(injected_mutex);
    for (auto it = injected.begin(); it != injected.end(); ++it) {
        if (it->path == path && it->operation == operation) {
            const int error = it->error;
            injected.erase(it);
            return error;
        }
    }
    return 0;
}

}  // namespace

void inject_file_failure(const std::string& path, std::string operation, int error) {
    std::lock_guard lock(injected_mutex);
    injected.push_back({path, std::move(operation), error});
}

std::expected<std::string, FileError> read_file(const std::string& path, std::uint64_t limit) {
    if (const int error = injected_error(path, "open")) return std::unexpected(FileError{"open", path, error});
    // Only a regular file is opened: opening a device may act on it. Non-
    // blocking, so that a FIFO put in its place meanwhile does not wait for
    // a writer; the type is checked again on what was opened.
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0) return fail("open", path);
    if (!S_ISREG(named.st_mode)) return std::unexpected(FileError{"open", path, S_ISDIR(named.st_mode) ? EISDIR : EINVAL});
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return fail("open", path);
    auto refuse = [&](int error) {
        ::close(fd);
        return std::unexpected(FileError{"read", path, error});
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return refuse(errno);
    if (!S_ISREG(st.st_mode)) return refuse(EINVAL);
    if (static_cast<std::uint64_t>(st.st_size) > limit) return refuse(EFBIG);
    if (const int error = injected_error(path, "read")) return refuse(error);
    std::string data;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return refuse(errno);
        }
        if (n == 0) break;
        // A file that grows while it is read stops at the limit all the same.
        if (static_cast<std::uint64_t>(n) > limit - data.size()) return refuse(EFBIG);
        data.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return data;
}

namespace {

std::expected<void, FileError> write_whole(const std::string& path, std::string_view bytes, bool owner_only) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, owner_only ? 0600 : 0644);
    if (fd < 0) return fail("open", path);
    // A file that was there keeps its mode through O_TRUNC; private data
    // must not stay readable by others in it.
    if (owner_only && ::fchmod(fd, 0600) != 0) {
        auto err = fail("chmod", path);
        ::close(fd);
        return err;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            auto err = fail("write", path);
            ::close(fd);
            return err;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        auto err = fail("sync", path);
        ::close(fd);
        return err;
    }
    if (::close(fd) != 0) return fail("close", path);
    return {};
}

}  // namespace

std::expected<void, FileError> write_file_synced(const std::string& path, std::string_view bytes) {
    return write_whole(path, bytes, false);
}

std::expected<void, FileError> write_private_file_synced(const std::string& path, std::string_view bytes) {
    return write_whole(path, bytes, true);
}

std::expected<void, FileError> replace_file(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return fail("rename", to);
    // Make the new directory entry durable too; a failure here cannot undo the rename.
    const int dir = ::open(parent_of(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

std::expected<void, FileError> remove_file(const std::string& path) {
    if (::unlink(path.c_str()) != 0) return fail("remove", path);
    return {};
}

namespace {

class PosixHeldFile final : public HeldFile {
public:
    PosixHeldFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~PosixHeldFile() override { (void)let_go(); }
    std::expected<void, FileError> let_go() override {
        if (fd_ < 0) return {};
        // Its lock goes with it. A close is not repeated after EINTR: the
        // descriptor is gone either way.
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0) return fail("close", path_);
        return {};
    }

private:
    int fd_;
    std::string path_;
};

class SystemFileLocks final : public FileLocks {
public:
    int lock_exclusive(int fd) override {
        for (;;) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
            if (errno != EINTR) return errno;
        }
    }
};

}  // namespace

FileLocks& system_file_locks() {
    static SystemFileLocks locks;
    return locks;
}

std::expected<std::unique_ptr<HeldFile>, FileError> write_new_file_held(const std::string& path,
                                                                        std::string_view bytes, FileLocks& locks) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail("open", path);
    auto give_up = [&](const char* op) {
        auto err = fail(op, path);
        ::unlink(path.c_str());  // best effort: the write already failed
        ::close(fd);
        return err;
    };
    // Between the creation and the lock another process's cleaner may take
    // the new file for a leftover: then the name counts as taken (the
    // cleaner removes it). Any other refusal means the file system keeps no
    // locks: no cleaner there gets one either, so the file is written unheld.
    const int locked = locks.lock_exclusive(fd);
    if (locked == EWOULDBLOCK || locked == EAGAIN) {
        ::close(fd);
        return std::unexpected(FileError{"open", path, EEXIST});
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) return give_up("stat");
    if (st.st_nlink == 0) {
        ::close(fd);
        return std::unexpected(FileError{"open", path, EEXIST});
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return give_up("write");
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return give_up("sync");
    return std::make_unique<PosixHeldFile>(fd, path);
}

std::expected<std::unique_ptr<HeldFile>, FileError> write_new_file_held(const std::string& path,
                                                                        std::string_view bytes) {
    return write_new_file_held(path, bytes, system_file_locks());
}

std::expected<void, FileError> write_new_file_synced(const std::string& path, std::string_view bytes) {
    auto held = write_new_file_held(path, bytes);
    if (!held) return std::unexpected(held.error());
    if (auto closed = (*held)->let_go(); !closed) {
        ::unlink(path.c_str());  // best effort: what the close lost is not known
        return closed;
    }
    return {};
}

bool remove_unheld_file(const std::string& path, FileLocks& locks) {
    // Open for writing: where locks are byte-range locks underneath (NFS),
    // an exclusive one needs a descriptor that may write. Nothing is written
    // and nothing truncated. A temporary that took a read-only mode from the
    // file it was to replace is opened for reading, which a local file
    // system's lock takes.
    int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    bool removed = false;
    struct stat held {};
    struct stat named {};
    // The lock is taken only when no one holds it, and kept until the name
    // is gone, so a writer cannot take the file up in between.
    if (locks.lock_exclusive(fd) == 0 && ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino)
        removed = ::unlink(path.c_str()) == 0;
    ::close(fd);
    return removed;
}

bool remove_unheld_file(const std::string& path) { return remove_unheld_file(path, system_file_locks()); }

namespace {

class PosixFileLock final : public FileLock {
public:
    explicit PosixFileLock(int fd) : fd_(fd) {}
    ~PosixFileLock() override { ::close(fd_); }  // the lock goes with it

private:
    int fd_;
};

}  // namespace

std::expected<std::unique_ptr<FileLock>, LockError> lock_file(const std::string& path, std::chrono::milliseconds wait,
                                                              FileLocks& locks) {
    const auto refused = [&](LockFailure why, const char* op, int error) {
        return std::unexpected(LockError{why, FileError{op, path, error}});
    };
    // Read and write: where locks are byte-range locks underneath (NFS), an
    // exclusive one needs a descriptor that may write; read-only where the
    // file's mode or the file system refuses that, as a local lock takes
    // it. A link there is not followed, and nothing but a regular file is
    // taken.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // Something is there that cannot be opened as a plain file (a link,
        // a folder, another's file); where nothing is, the folder refuses it.
        struct stat there {};
        const bool taken = ::lstat(path.c_str(), &there) == 0;
        return refused(taken ? LockFailure::NotOurs : LockFailure::None, "open", error);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refused(LockFailure::NotOurs, "lock", EINVAL);
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        const int error = locks.lock_exclusive(fd);
        if (error == 0) return std::make_unique<PosixFileLock>(fd);
        const bool held = error == EWOULDBLOCK || error == EAGAIN;
        if (!held || std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            return refused(held ? LockFailure::Held : LockFailure::None, "lock", error);
        }
        // Another process's save takes milliseconds: look again soon.
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

std::expected<std::unique_ptr<FileLock>, LockError> lock_file(const std::string& path,
                                                              std::chrono::milliseconds wait) {
    return lock_file(path, wait, system_file_locks());
}

bool held_files_can_be_renamed() { return true; }

std::uint64_t current_process_id() { return static_cast<std::uint64_t>(::getpid()); }

bool process_running(std::uint64_t id) {
    const auto pid = static_cast<pid_t>(id);
    if (pid <= 0 || static_cast<std::uint64_t>(pid) != id) return false;
    // EPERM: there, but another user's.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

bool is_missing_file(const FileError& error) { return error.code == ENOENT || error.code == ENOTDIR; }

NameLimits name_limits(const std::string& folder) {
    NameLimits limits;
    const long name = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (name > 0) limits.name = static_cast<std::size_t>(name);
    // PATH_MAX counts the terminating NUL.
    const long path = ::pathconf(folder.c_str(), _PC_PATH_MAX);
    if (path > 1) limits.path = static_cast<std::size_t>(path) - 1;
    return limits;
}

std::size_t name_length(std::string_view utf8) { return utf8.size(); }

std::expected<void, FileError> link_file(const std::string& from, const std::string& to) {
    if (::link(from.c_str(), to.c_str()) != 0) return fail("link", to);
    return {};
}

std::optional<FileStat> stat_file(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return stat_of(st);
}

std::unique_ptr<ReadOnlyFile> open_read_only(const std::string& path) {
    // Non-blocking, so that a FIFO put at the path does not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<PosixReadOnlyFile>(fd, static_cast<std::uint64_t>(st.st_size));
}

bool open_files_can_be_replaced() { return true; }

std::expected<void, FileError> take_access_of(const std::string& like, const std::string& file,
                                              NewFileAccess when_new) {
    struct stat replaced {};
    if (::stat(like.c_str(), &replaced) != 0) {
        if (errno != ENOENT) return fail("stat", like);
        if (when_new == NewFileAccess::Private) return {};
        if (::chmod(file.c_str(), new_file_mode()) != 0) return fail("chmod", file);
        return {};
    }
    return give_access(replaced, file);
}

std::expected<void, FileError> replace_file_keeping_access(const std::string& from, const std::string& to,
                                                           NewFileAccess when_new) {
    if (auto taken = take_access_of(to, from, when_new); !taken) return taken;
    return replace_file(from, to);
}

}  // namespace platform
