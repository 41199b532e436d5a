#include "platform/platform.h"
#include "platform/unicode.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cwctype>
#include <fcntl.h>
#include <locale.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

std::unexpected<FileError> fail(const char* op, const std::string& path) {
    return std::unexpected(FileError{op, path, errno});
}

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

std::expected<std::string, FileError> read_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail("open", path);
    std::string data;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            auto err = fail("read", path);
            ::close(fd);
            return err;
        }
        if (n == 0) break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return data;
}

std::expected<void, FileError> write_file_synced(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail("open", path);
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

std::expected<void, FileError> write_new_file_synced(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return fail("open", path);
    auto give_up = [&](const char* op) {
        auto err = fail(op, path);
        ::close(fd);
        ::unlink(path.c_str());  // best effort: the write already failed
        return err;
    };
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
    if (::close(fd) != 0) {
        auto err = fail("close", path);
        ::unlink(path.c_str());
        return err;
    }
    return {};
}

std::expected<void, FileError> link_file(const std::string& from, const std::string& to) {
    if (::link(from.c_str(), to.c_str()) != 0) return fail("link", to);
    return {};
}

}  // namespace platform
