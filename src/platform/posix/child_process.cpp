/*
 * Runs a program as a child process with a socket to it, and shares bulk data through sealed
 * memory files. A memory file is created, optionally reserved, written and then sealed; map()
 * refuses a descriptor without the full set of seals, so sealing has to come first. start() gives
 * the child its socket and the passed descriptors under fixed numbers, and makes our end
 * non-blocking, which send(), receive() and wait_readable() build on. end() sets the socket and
 * the process id to -1, the values the other methods test for.
 */
#include "platform/child_process.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

// With these seals the contents and the size are fixed for good, so a reader's mapping can neither
// change nor lose pages under it. F_SEAL_SEAL freezes the set itself.
constexpr unsigned kSeals = F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

}  // namespace

std::optional<SealedMemory> SealedMemory::create(const char* name) {
    const int fd = ::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return std::nullopt;
    return SealedMemory(fd);
}

SealedMemory::~SealedMemory() {
    if (fd_ >= 0) ::close(fd_);
}

// A write may take only part of the bytes, so the span shrinks by what went out until it is empty;
// a signal only repeats the call.
bool write_fully(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

bool read_fully(int fd, std::span<std::uint8_t> into) {
    while (!into.empty()) {
        const ssize_t n = ::read(fd, into.data(), into.size());
        if (n < 0 && errno == EINTR) continue;
        // Zero means the stream ended before the span was full, which counts as failure; what was
        // read so far stays in the span.
        if (n <= 0) return false;
        into = into.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

bool SealedMemory::write(std::span<const std::uint8_t> bytes) { return write_fully(fd_, bytes); }

void SealedMemory::reserve(std::uint64_t bytes) {
    // The file's size stays what is written.
    if (bytes > 0 && ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) == 0) reserved_ = bytes;
}

bool SealedMemory::seal() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return false;
    // The written size, not the reserved one, because reserve() keeps the file size as it is. With
    // 1 MiB reserved and 300 KiB written, the 724 KiB past the end are released. This has to
    // precede the seals, since F_SEAL_WRITE also forbids punching holes.
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // Pages reserved past the end would stay taken as long as the file.
    if (reserved_ > size)
        ::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(size),
                    static_cast<off_t>(reserved_ - size));
    reserved_ = 0;
    return ::fcntl(fd_, F_ADD_SEALS, kSeals) == 0;
}

std::optional<MappedSealed> MappedSealed::map(int fd) {
    const int seals = ::fcntl(fd, F_GET_SEALS);
    // All four seals must be present; a descriptor that is no sealable file makes fcntl return -1
    // and is refused too.
    if (seals < 0 || (static_cast<unsigned>(seals) & kSeals) != kSeals) return std::nullopt;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    // An empty file is refused as well, since mmap cannot map zero bytes.
    if (size <= 0) return std::nullopt;
    void* data = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) return std::nullopt;
    return MappedSealed(static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size));
}

MappedSealed::~MappedSealed() {
    if (data_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

std::optional<ChildProcess> ChildProcess::start(const std::string& program, const std::vector<std::string>& args,
                                                std::span<const int> passed, ChildLimits limits) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copy; everything else of ours is
    // closed, whatever another part of the program left inheritable.
    posix_spawn_file_actions_adddup2(&actions, pair[1], 3);
    // The child finds its socket at 3 and passed[i] at 4 + i. With two passed descriptors they are
    // 4 and 5, and closing starts at 6.
    for (std::size_t i = 0; i < passed.size(); ++i)
        posix_spawn_file_actions_adddup2(&actions, passed[i], 4 + static_cast<int>(i));
    posix_spawn_file_actions_addclosefrom_np(&actions, 4 + static_cast<int>(passed.size()));
    // The pointers refer to the strings of program and args, which outlive the spawn call; the
    // list must end in a null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    // Our copy of the child's end has to be closed too, or receive() would not see the stream end
    // when the child exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pair[1]);
    if (failed != 0) {
        ::close(pair[0]);
        return std::nullopt;
    }
    ChildProcess child(pid, pair[0]);
    // Set from here: the child runs only our code until it reads its work.
    const rlimit memory{limits.address_space, limits.address_space};
    const rlimit cpu{limits.cpu_seconds, limits.cpu_seconds};
    const rlimit no_core{0, 0};
    // A limit of zero means none is set, while core dumps are switched off regardless.
    if ((limits.address_space && ::prlimit(pid, RLIMIT_AS, &memory, nullptr) != 0) ||
        (limits.cpu_seconds && ::prlimit(pid, RLIMIT_CPU, &cpu, nullptr) != 0) ||
        ::prlimit(pid, RLIMIT_CORE, &no_core, nullptr) != 0)
        return std::nullopt;
    // Only our end becomes non-blocking; the child's end is a separate open file and keeps
    // blocking.
    const int flags = ::fcntl(child.socket_, F_GETFL);
    if (flags < 0 || ::fcntl(child.socket_, F_SETFL, flags | O_NONBLOCK) != 0) return std::nullopt;
    return child;
}

bool ChildProcess::send(std::span<const std::uint8_t> bytes, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!bytes.empty()) {
        if (socket_ < 0) return false;
        // MSG_NOSIGNAL turns a vanished child into an EPIPE error here instead of a SIGPIPE that
        // would end our process.
        const ssize_t n = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        // The time left is worked out anew each round, so partial sends and signals don't extend
        // the limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{socket_, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
    }
    return true;
}

// Takes whatever has arrived without waiting. An empty vector means nothing yet, nullopt that the
// stream has ended or failed. Bytes read just before the end are returned first, and the next call
// reports the end.
std::optional<std::vector<std::uint8_t>> ChildProcess::receive() {
    std::vector<std::uint8_t> got;
    std::uint8_t buf[4096];
    for (;;) {
        if (socket_ < 0) break;
        const ssize_t n = ::recv(socket_, buf, sizeof buf, 0);
        if (n > 0) {
            got.insert(got.end(), buf, buf + n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return got;
        break;
    }
    if (!got.empty()) return got;
    return std::nullopt;
}

// Doesn't reap the child, so its process id cannot be reused before end() waits for it.
void ChildProcess::kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
}

void ChildProcess::end() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    // Collects the exit status so that no zombie remains; a signal merely restarts the wait.
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

// The result runs parallel to the sockets. A timeout and a failed poll both give all false.
std::vector<bool> wait_readable(std::span<const int> sockets, std::chrono::milliseconds limit) {
    std::vector<pollfd> polled;
    for (const int s : sockets) polled.push_back({s, POLLIN, 0});
    std::vector<bool> ready(sockets.size(), false);
    if (::poll(polled.data(), polled.size(), static_cast<int>(limit.count())) <= 0) return ready;
    // Any event counts, including hang-up and error, so that receive() gets called and can report
    // the end.
    for (std::size_t i = 0; i < polled.size(); ++i) ready[i] = polled[i].revents != 0;
    return ready;
}

}  // namespace platform
