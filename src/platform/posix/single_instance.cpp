#include "platform/single_instance.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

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

// Each client writes its message and closes: only a message that ended (or
// filled `max_bytes`) within the time-out counts. Clients are read side by
// side, so one that stalls part-way, or never writes, holds up nobody else;
// past the cap the oldest is dropped, which keeps the descriptors bounded
// and a newcomer (most likely a real start) is always taken.
constexpr std::size_t kMaxClients = 32;
constexpr std::chrono::milliseconds kAcceptPause{100};

class SocketServer : public HandOffServer {
public:
    explicit SocketServer(int fd) : fd_(fd) {}
    ~SocketServer() override {
        for (const auto& c : clients_) ::close(c.fd);
        ::close(fd_);
    }

    std::optional<std::string> next_message(std::size_t max_bytes) override {
        while (ready_.empty() && !ended_)
            if (wait_once(max_bytes)) break;
        if (ready_.empty()) return std::nullopt;
        std::string message = std::move(ready_.front());
        ready_.pop_front();
        return message;
    }

    bool ended() const override { return ended_ && ready_.empty(); }

    // A listener shut down refuses connects and wakes the poll; the socket
    // file stays for the next first instance to take over.
    void stop() override { ::shutdown(fd_, SHUT_RDWR); }

private:
    using clock = std::chrono::steady_clock;
    struct Client {
        int fd;
        clock::time_point deadline;
        std::string data;
    };
    enum class Read { more, done, failed };

    // One poll over the endpoint and every client; what completes goes to
    // `ready_`. True when a client was given up or the poll failed.
    bool wait_once(std::size_t max_bytes) {
        auto now = clock::now();
        std::vector<pollfd> fds;
        fds.reserve(clients_.size() + 1);
        const bool accepting = now >= accept_paused_until_;
        fds.push_back({accepting ? fd_ : -1, POLLIN, 0});
        auto wake = accepting ? clock::time_point::max() : accept_paused_until_;
        for (const auto& c : clients_) {
            fds.push_back({c.fd, POLLIN, 0});
            wake = std::min(wake, c.deadline);
        }
        const int timeout = wake == clock::time_point::max()
                                ? -1
                                : static_cast<int>(std::max<long long>(
                                      0, std::chrono::ceil<std::chrono::milliseconds>(wake - now).count()));
        if (::poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno != EINTR) ::usleep(100000);  // out of memory: must not spin
            return true;
        }
        now = clock::now();
        // Clients first, so that a message already here is not pushed out by newcomers.
        std::vector<Client> kept;
        kept.reserve(clients_.size());
        bool dropped = false;
        for (std::size_t i = 0; i < clients_.size(); ++i) {
            Client& c = clients_[i];
            const Read r = fds[i + 1].revents ? read_some(c, max_bytes) : Read::more;
            if (r == Read::more && now < c.deadline) {
                kept.push_back(std::move(c));
                continue;
            }
            if (r == Read::done && !c.data.empty()) ready_.push_back(std::move(c.data));
            else dropped = true;
            ::close(c.fd);
        }
        clients_ = std::move(kept);
        if (fds[0].revents & POLLHUP) {
            // Stopped: nothing more is handed on.
            ended_ = true;
            ready_.clear();
        } else if (fds[0].revents & (POLLERR | POLLNVAL)) {
            ended_ = true;
        } else if (fds[0].revents & POLLIN) {
            accept_all(max_bytes, now);
        }
        return dropped;
    }

    void accept_all(std::size_t max_bytes, clock::time_point now) {
        for (std::size_t n = 0; n < kMaxClients; ++n) {
            const int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (conn < 0) {
                if (errno == EBADF || errno == EINVAL || errno == ENOTSOCK) ended_ = true;
                // Out of descriptors: wait a little rather than spin on the endpoint.
                else if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                    accept_paused_until_ = now + kAcceptPause;
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;
            }
            ucred peer{};
            socklen_t len = sizeof peer;
            // Only the same user may hand us files.
            if (::getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::getuid()) {
                ::close(conn);
                continue;
            }
            Client c{conn, now + kReceiveTimeout, {}};
            // A real start has written and closed by now: most are done at once.
            const Read r = read_some(c, max_bytes);
            if (r != Read::more) {
                if (r == Read::done && !c.data.empty()) ready_.push_back(std::move(c.data));
                ::close(conn);
                continue;
            }
            if (clients_.size() >= kMaxClients) {
                ::close(clients_.front().fd);
                clients_.erase(clients_.begin());
            }
            clients_.push_back(std::move(c));
        }
    }

    // Reads what is there without waiting.
    Read read_some(Client& c, std::size_t max_bytes) {
        scratch_.resize(65536);
        while (c.data.size() < max_bytes) {
            const ssize_t n = ::read(c.fd, scratch_.data(), std::min(scratch_.size(), max_bytes - c.data.size()));
            if (n > 0) {
                c.data.append(scratch_.data(), static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0) return Read::done;  // the client closed: the message is complete
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK ? Read::more : Read::failed;
        }
        return Read::done;
    }

    int fd_;
    std::vector<Client> clients_;  // oldest first
    std::deque<std::string> ready_;
    std::vector<char> scratch_;
    clock::time_point accept_paused_until_{};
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
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return nullptr;
    auto bind_it = [&] { return ::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0; };
    bool bound = bind_it();
    if (!bound && errno == EADDRINUSE && replace_stale) {
        ::unlink(addr->sun_path);
        bound = bind_it();
    }
    // Room for a burst of starts (or of stalled clients) between two passes of the server.
    if (!bound || ::listen(fd, static_cast<int>(kMaxClients)) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<SocketServer>(fd);
}

}  // namespace platform
