#include "platform/single_instance.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::chrono::seconds kReceiveTimeout{1};

bool is_private_dir(const std::string& dir) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

// A folder only this user can enter: $XDG_RUNTIME_DIR, else one of our own
// under the temp folder. None when the temp one belongs to someone else.
std::optional<std::string> runtime_dir() {
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg == '/' && is_private_dir(xdg)) return xdg;
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/tarvok-" + std::to_string(::getuid());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    if (!is_private_dir(dir)) return std::nullopt;
    return dir;
}

class FlockLock : public InstanceLock {
public:
    explicit FlockLock(int fd) : fd_(fd) {}
    ~FlockLock() override { ::close(fd_); }

private:
    int fd_;
};

std::optional<sockaddr_un> socket_address(const std::string& name) {
    const auto dir = runtime_dir();
    if (!dir) return std::nullopt;
    const std::string path = *dir + "/" + name;
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) return std::nullopt;
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, path.size());
    return addr;
}

// The client writes its message and closes: only a message that ended (or
// filled `max_bytes`) within the time-out counts. A client that stalls
// part-way, or never writes, gives nothing and holds the server no longer.
std::optional<std::string> read_whole_message(int conn, std::size_t max_bytes) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + kReceiveTimeout;
    std::string data;
    char buf[65536];
    while (data.size() < max_bytes) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0) return std::nullopt;
        pollfd ready{conn, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return std::nullopt;
        const ssize_t n = ::read(conn, buf, std::min(sizeof buf, max_bytes - data.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;  // the client closed: the message is complete
        data.append(buf, static_cast<std::size_t>(n));
    }
    if (data.empty()) return std::nullopt;
    return data;
}

class SocketServer : public HandOffServer {
public:
    explicit SocketServer(int fd) : fd_(fd) {}
    ~SocketServer() override { ::close(fd_); }

    std::optional<std::string> next_message(std::size_t max_bytes) override {
        const int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) {
            if (errno == EBADF || errno == EINVAL || errno == ENOTSOCK) ended_ = true;
            // Running out of descriptors must not spin; a brief pause costs nothing here.
            else if (errno != EINTR && errno != ECONNABORTED) ::usleep(100000);
            return std::nullopt;
        }
        std::optional<std::string> message;
        ucred peer{};
        socklen_t len = sizeof peer;
        // Only the same user may hand us files.
        if (::getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == ::getuid()) {
            message = read_whole_message(conn, max_bytes);
        }
        ::close(conn);
        return message;
    }

    bool ended() const override { return ended_; }

private:
    int fd_;
    bool ended_ = false;
};

}  // namespace

InstanceCheck acquire_instance_lock(std::string_view name) {
    const auto dir = runtime_dir();
    if (!dir) return {true, nullptr};
    const std::string path = *dir + "/" + std::string(name);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return {true, nullptr};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return {!held, nullptr};
    }
    return {true, std::make_unique<FlockLock>(fd)};
}

std::string hand_off_name(std::string_view base) {
    std::string name(base);
    std::ifstream f("/proc/self/sessionid");
    unsigned long long session = 0;
    if (f >> session) name += "." + std::to_string(session);
    return name;
}

bool send_hand_off(const std::string& name, std::string_view message) {
    const auto addr = socket_address(name);
    if (!addr) return false;
    // Non-blocking: a full accept queue (a first instance that hangs) answers
    // at once, and this start runs on its own instead of waiting.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0;
    // A message of at most 64 KiB fits the socket's send buffer in one go.
    std::size_t done = 0;
    while (ok && done < message.size()) {
        const ssize_t n = ::send(fd, message.data() + done, message.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return ok;
}

std::unique_ptr<HandOffServer> create_hand_off_server(const std::string& name, bool replace_stale) {
    const auto addr = socket_address(name);
    if (!addr) return nullptr;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    auto bind_it = [&] { return ::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0; };
    bool bound = bind_it();
    if (!bound && errno == EADDRINUSE && replace_stale) {
        ::unlink(addr->sun_path);
        bound = bind_it();
    }
    if (!bound || ::listen(fd, 8) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<SocketServer>(fd);
}

}  // namespace platform
