#include "platform/platform.h"
#include "platform/unicode.h"
#include "platform/win32/wide.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace platform {

namespace {

std::unexpected<FileError> fail(const char* op, const std::string& path, DWORD code = ::GetLastError()) {
    return std::unexpected(FileError{op, path, static_cast<int>(code)});
}

// Converts a path for the W calls; a path that is not valid UTF-8 would name
// some other file once its bad bytes became U+FFFD, so it is refused.
std::optional<std::wstring> wide_path(const std::string& path) {
    if (!unicode::is_valid_utf8(path)) return std::nullopt;
    return win32::widen(path);
}

class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() {
        if (valid()) ::CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return h_; }
    // Gives the handle up without closing it.
    HANDLE release() { return std::exchange(h_, INVALID_HANDLE_VALUE); }
    // Closes now, so that a failing close can be reported.
    bool close() {
        const HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return ::CloseHandle(h) != 0;
    }

private:
    HANDLE h_;
};

constexpr DWORD kChunk = 1u << 30;

FileStat stat_of(const BY_HANDLE_FILE_INFORMATION& info, std::uint64_t status_changed) {
    return FileStat{.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
                    .modified = (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                info.ftLastWriteTime.dwLowDateTime,
                    .device = info.dwVolumeSerialNumber,
                    .inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                    .status_changed = status_changed,
                    .links = info.nNumberOfLinks};
}

std::optional<FileStat> stat_handle(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info)) return std::nullopt;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;
    if (::GetFileType(file) != FILE_TYPE_DISK) return std::nullopt;
    // The change time moves with every write, also when the last-write time
    // is set back afterwards; 0 where the file system keeps none.
    FILE_BASIC_INFO basic{};
    const std::uint64_t changed =
        ::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)
            ? static_cast<std::uint64_t>(basic.ChangeTime.QuadPart)
            : 0;
    return stat_of(info, changed);
}

class WinReadOnlyFile final : public ReadOnlyFile {
public:
    WinReadOnlyFile(HANDLE file, std::uint64_t size) : file_(file), size_(size) {}
    bool read_at(std::uint64_t position, void* buffer, std::size_t size) override {
        auto* out = static_cast<char*>(buffer);
        while (size > 0) {
            OVERLAPPED at{};
            at.Offset = static_cast<DWORD>(position);
            at.OffsetHigh = static_cast<DWORD>(position >> 32);
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, kChunk));
            DWORD n = 0;
            if (!::ReadFile(file_.get(), out, chunk, &n, &at) || n == 0) return false;
            out += n;
            size -= n;
            position += n;
        }
        return true;
    }
    std::uint64_t size() const override { return size_; }
    std::optional<FileStat> stat() const override { return stat_handle(file_.get()); }
    // A new file in the same folder inherits the folder's security, as a new file does.
    std::expected<void, FileError> give_access_to(const std::string&) const override { return {}; }

private:
    Handle file_;
    std::uint64_t size_;
};

}  // namespace

std::optional<std::string> executable_path() {
    // A path that fills the buffer may have been cut (and then has no NUL),
    // so the buffer grows until the answer is shorter than it. Most install
    // folders fit the first size.
    std::vector<wchar_t> buf(128);
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return std::nullopt;
        if (n < buf.size()) return win32::narrow(std::wstring_view(buf.data(), n));
        // No path on Windows exceeds 32767 units; beyond that something is wrong.
        if (buf.size() > 65536) return std::nullopt;
        buf.resize(buf.size() * 2);
    }
}

std::optional<std::string> profile_dir() {
    // The process's own environment block, not the C runtime's start-up copy,
    // so that a change made with SetEnvironmentVariableW is seen.
    std::vector<wchar_t> buf(MAX_PATH);
    for (;;) {
        const DWORD n = ::GetEnvironmentVariableW(L"USERPROFILE", buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return std::nullopt;  // unset or empty
        if (n < buf.size()) {
            const std::wstring_view value(buf.data(), n);
            // A value with an unpaired surrogate is not valid Unicode: no profile.
            if (!win32::is_valid_utf16(value)) return std::nullopt;
            return win32::narrow(value);
        }
        buf.resize(n);  // the size needed, with its NUL
    }
}

bool profile_ignores_case() { return true; }

char preferred_separator() { return '\\'; }

std::string to_lower(std::string_view utf8) {
    // Valid runs go through the system's invariant lower-casing; each invalid
    // byte is kept as it is.
    std::string out;
    out.reserve(utf8.size());
    auto lower_run = [&out](std::string_view run) {
        if (run.empty()) return;
        std::wstring text = win32::widen(run);
        const int size = static_cast<int>(text.size());
        const int needed = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, text.data(), size, nullptr, 0,
                                           nullptr, nullptr, 0);
        if (needed <= 0) {
            out += run;  // the system cannot map it: leave it as it was
            return;
        }
        std::wstring lower(static_cast<std::size_t>(needed), L'\0');
        const int written = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, text.data(), size, lower.data(),
                                            needed, nullptr, nullptr, 0);
        if (written <= 0) {
            out += run;
            return;
        }
        lower.resize(static_cast<std::size_t>(written));
        out += win32::narrow(lower);
    };
    std::size_t run_start = 0;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const std::size_t start = pos;
        const char32_t cp = unicode::decode_utf8(utf8, pos);
        if (cp == 0xFFFD && pos == start + 1 && static_cast<unsigned char>(utf8[start]) >= 0x80) {
            lower_run(utf8.substr(run_start, start - run_start));
            out += utf8[start];
            run_start = pos;
        }
    }
    lower_run(utf8.substr(run_start));
    return out;
}

std::expected<std::string, FileError> read_file(const std::string& path, std::uint64_t limit) {
    const auto wide = wide_path(path);
    if (!wide) return fail("open", path, ERROR_NO_UNICODE_TRANSLATION);
    Handle file(::CreateFileW(wide->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return fail("open", path);
    // Only a file on disk: a pipe or a device may wait for a writer, or
    // never end.
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) return fail("read", path, ERROR_INVALID_FUNCTION);
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size)) return fail("read", path);
    if (static_cast<std::uint64_t>(size.QuadPart) > limit) return fail("read", path, ERROR_FILE_TOO_LARGE);
    std::string data;
    if (size.QuadPart > 0) data.reserve(static_cast<std::size_t>(size.QuadPart));
    char buf[65536];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(file.get(), buf, sizeof buf, &n, nullptr)) return fail("read", path);
        if (n == 0) break;
        // A file that grows while it is read stops at the limit all the same.
        if (n > limit - data.size()) return fail("read", path, ERROR_FILE_TOO_LARGE);
        data.append(buf, n);
    }
    return data;
}

std::expected<void, FileError> write_private_file_synced(const std::string& path, std::string_view bytes) {
    return write_file_synced(path, bytes);
}

std::expected<void, FileError> write_file_synced(const std::string& path, std::string_view bytes) {
    const auto wide = wide_path(path);
    if (!wide) return fail("open", path, ERROR_NO_UNICODE_TRANSLATION);
    Handle file(::CreateFileW(wide->c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return fail("open", path);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, kChunk));
        DWORD n = 0;
        if (!::WriteFile(file.get(), bytes.data() + done, chunk, &n, nullptr)) return fail("write", path);
        if (n == 0) return fail("write", path, ERROR_WRITE_FAULT);
        done += n;
    }
    if (!::FlushFileBuffers(file.get())) return fail("sync", path);
    if (!file.close()) return fail("close", path);
    return {};
}

std::expected<void, FileError> replace_file(const std::string& from, const std::string& to) {
    const auto wide_from = wide_path(from);
    const auto wide_to = wide_path(to);
    if (!wide_from || !wide_to) return fail("rename", to, ERROR_NO_UNICODE_TRANSLATION);
    // Write-through: the call returns once the rename is on disk.
    if (!::MoveFileExW(wide_from->c_str(), wide_to->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return fail("rename", to);
    return {};
}

std::expected<void, FileError> remove_file(const std::string& path) {
    const auto wide = wide_path(path);
    if (!wide) return fail("remove", path, ERROR_NO_UNICODE_TRANSLATION);
    if (!::DeleteFileW(wide->c_str())) return fail("remove", path);
    return {};
}

namespace {

class WinHeldFile final : public HeldFile {
public:
    WinHeldFile(HANDLE file, std::string path) : file_(file), path_(std::move(path)) {}
    std::expected<void, FileError> let_go() override {
        if (!file_.valid()) return {};
        if (!file_.close()) return fail("close", path_);
        return {};
    }

private:
    Handle file_;
    std::string path_;
};

}  // namespace

std::expected<std::unique_ptr<HeldFile>, FileError> write_new_file_held(const std::string& path,
                                                                        std::string_view bytes) {
    const auto wide = wide_path(path);
    if (!wide) return fail("open", path, ERROR_NO_UNICODE_TRANSLATION);
    // Shared for reading only: while the handle is open, no one deletes or
    // renames the file.
    HANDLE raw = ::CreateFileW(wide->c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (raw == INVALID_HANDLE_VALUE) return fail("open", path);
    auto file = std::make_unique<WinHeldFile>(raw, path);
    auto give_up = [&](const char* op, DWORD code) {
        file.reset();
        ::DeleteFileW(wide->c_str());  // best effort: the write already failed
        return fail(op, path, code);
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, kChunk));
        DWORD n = 0;
        if (!::WriteFile(raw, bytes.data() + done, chunk, &n, nullptr)) return give_up("write", ::GetLastError());
        if (n == 0) return give_up("write", ERROR_WRITE_FAULT);
        done += n;
    }
    if (!::FlushFileBuffers(raw)) return give_up("sync", ::GetLastError());
    return std::unique_ptr<HeldFile>(std::move(file));
}

std::expected<void, FileError> write_new_file_synced(const std::string& path, std::string_view bytes) {
    auto held = write_new_file_held(path, bytes);
    if (!held) return std::unexpected(held.error());
    if (auto closed = (*held)->let_go(); !closed) {
        if (const auto wide = wide_path(path)) ::DeleteFileW(wide->c_str());  // best effort
        return closed;
    }
    return {};
}

bool remove_unheld_file(const std::string& path) {
    // A held file refuses the deletion (a sharing violation).
    const auto wide = wide_path(path);
    return wide && ::DeleteFileW(wide->c_str());
}

bool held_files_can_be_renamed() { return false; }

std::uint64_t current_process_id() { return ::GetCurrentProcessId(); }

bool process_running(std::uint64_t id) {
    if (id == 0 || id > 0xFFFFFFFFu) return false;
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
    // Refused: there, but out of reach (another user's, elevated).
    if (!process) return ::GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    const bool running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    ::CloseHandle(process);
    return running;
}

bool is_missing_file(const FileError& error) {
    return error.code == ERROR_FILE_NOT_FOUND || error.code == ERROR_PATH_NOT_FOUND;
}

NameLimits name_limits(const std::string&) {
    // Without long-path support a whole path stays below MAX_PATH.
    return NameLimits{.name = 255, .path = MAX_PATH - 1};
}

std::size_t name_length(std::string_view utf8) { return unicode::utf8_to_utf16(utf8).size(); }

std::expected<void, FileError> link_file(const std::string& from, const std::string& to) {
    const auto wide_from = wide_path(from);
    const auto wide_to = wide_path(to);
    if (!wide_from || !wide_to) return fail("link", to, ERROR_NO_UNICODE_TRANSLATION);
    if (!::CreateHardLinkW(wide_to->c_str(), wide_from->c_str(), nullptr)) return fail("link", to);
    return {};
}

namespace {

class WinFileLock final : public FileLock {
public:
    explicit WinFileLock(HANDLE file) : file_(file) {}
    ~WinFileLock() override {
        OVERLAPPED at{};
        ::UnlockFileEx(file_.get(), 0, 1, 0, &at);
    }

private:
    Handle file_;
};

}  // namespace

std::expected<std::unique_ptr<FileLock>, LockError> lock_file(const std::string& path, std::chrono::milliseconds wait) {
    const auto refused = [&](LockFailure why, const char* op, DWORD code = ::GetLastError()) {
        return std::unexpected(LockError{why, FileError{op, path, static_cast<int>(code)}});
    };
    const auto wide = wide_path(path);
    if (!wide) return refused(LockFailure::None, "open", ERROR_NO_UNICODE_TRANSLATION);
    // Shared for everything: the byte-range lock is what excludes. A link
    // or junction there is opened itself, not followed, and refused below.
    Handle file(::CreateFileW(wide->c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) {
        const DWORD code = ::GetLastError();
        // Something is there that cannot be opened as a plain file (a
        // folder, another's file); where nothing is, the folder refuses it.
        const bool taken = ::GetFileAttributesW(wide->c_str()) != INVALID_FILE_ATTRIBUTES;
        return refused(taken ? LockFailure::NotOurs : LockFailure::None, "open", code);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(file.get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
        return refused(LockFailure::NotOurs, "lock", ERROR_INVALID_FUNCTION);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    DWORD pause = 1;
    for (;;) {
        OVERLAPPED at{};
        if (::LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            HANDLE h = file.get();
            (void)file.release();
            return std::unique_ptr<FileLock>(std::make_unique<WinFileLock>(h));
        }
        const DWORD error = ::GetLastError();
        const bool held = error == ERROR_LOCK_VIOLATION;
        if (!held || std::chrono::steady_clock::now() >= deadline)
            return refused(held ? LockFailure::Held : LockFailure::None, "lock", error);
        ::Sleep(pause);
        pause = std::min<DWORD>(pause * 2, 20);
    }
}

std::optional<FileStat> stat_file(const std::string& path) {
    const auto wide = wide_path(path);
    if (!wide) return std::nullopt;
    // Attributes only: others reading, writing or deleting it are not in the way.
    Handle file(::CreateFileW(wide->c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) return std::nullopt;
    return stat_handle(file.get());
}

std::unique_ptr<ReadOnlyFile> open_read_only(const std::string& path) {
    const auto wide = wide_path(path);
    if (!wide) return nullptr;
    HANDLE file = ::CreateFileW(wide->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    const auto stat = stat_handle(file);
    if (!stat) {
        ::CloseHandle(file);
        return nullptr;
    }
    return std::make_unique<WinReadOnlyFile>(file, stat->size);
}

bool open_files_can_be_replaced() { return false; }

std::expected<void, FileError> take_access_of(const std::string&, const std::string&, NewFileAccess) { return {}; }

std::expected<void, FileError> replace_file_keeping_access(const std::string& from, const std::string& to,
                                                           NewFileAccess) {
    const auto wide_from = wide_path(from);
    const auto wide_to = wide_path(to);
    if (!wide_from || !wide_to) return fail("rename", to, ERROR_NO_UNICODE_TRANSLATION);
    const DWORD attributes = ::GetFileAttributesW(wide_to->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return replace_file(from, to);
    // The replaced file's security descriptor passes to the new one.
    if (!::ReplaceFileW(wide_to->c_str(), wide_from->c_str(), nullptr,
                        REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr))
        return fail("rename", to);
    // And its attributes, which not every implementation carries over; the
    // file is in place already, so a failure here is not the save's.
    constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_READONLY;
    const DWORD now = ::GetFileAttributesW(wide_to->c_str());
    if (now != INVALID_FILE_ATTRIBUTES && (now & kKept) != (attributes & kKept))
        (void)::SetFileAttributesW(wide_to->c_str(), (now & ~kKept) | (attributes & kKept));
    return {};
}

}  // namespace platform
