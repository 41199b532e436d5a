#pragma once
// Helper processes of our own, started from a program file beside ours and
// spoken to over a socket; and the sealed memory files they read. POSIX
// only (direct printing, their one user, exists only there).

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

// Bytes in an anonymous memory file, sealed once written so that neither
// side can change, grow or shrink them after: a child that maps it reads
// exactly what was written.
class SealedMemory {
public:
    static std::optional<SealedMemory> create(const char* name);
    SealedMemory(SealedMemory&& other) noexcept : fd_(other.fd_), reserved_(other.reserved_) { other.fd_ = -1; }
    SealedMemory& operator=(SealedMemory&&) = delete;
    SealedMemory(const SealedMemory&) = delete;
    ~SealedMemory();
    // Takes the pages of about `bytes` before anything is written, so that
    // the writes only copy (taking a page as it is written costs more than
    // the copy); best effort. Those the writes leave go at seal().
    void reserve(std::uint64_t bytes);
    bool write(std::span<const std::uint8_t> bytes);
    bool seal();
    int fd() const { return fd_; }

private:
    explicit SealedMemory(int fd) : fd_(fd) {}
    int fd_ = -1;
    std::uint64_t reserved_ = 0;
};

// A read-only view of a memory file passed to this process, only when it
// is sealed against every change.
class MappedSealed {
public:
    static std::optional<MappedSealed> map(int fd);
    MappedSealed(MappedSealed&& other) noexcept : data_(other.data_), size_(other.size_) {
        other.data_ = nullptr;
        other.size_ = 0;
    }
    MappedSealed& operator=(MappedSealed&&) = delete;
    MappedSealed(const MappedSealed&) = delete;
    ~MappedSealed();
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

private:
    MappedSealed(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

struct ChildLimits {
    std::uint64_t address_space = 0;  // bytes
    std::uint64_t cpu_seconds = 0;
};

// A child running `program` with `args`; descriptor 3 in it is its end of
// a socket to us, and `passed` follow from 4 on; of ours, only these and
// the standard descriptors are open in it. It is killed (SIGKILL) and reaped when this goes; should we
// end first, its socket reads as closed.
class ChildProcess {
public:
    static std::optional<ChildProcess> start(const std::string& program, const std::vector<std::string>& args,
                                             std::span<const int> passed, ChildLimits limits);
    ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_), socket_(other.socket_) {
        other.pid_ = -1;
        other.socket_ = -1;
    }
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ~ChildProcess() { end(); }

    // Writes all of `bytes`, waiting at most `limit` in all; false when the
    // child is gone or does not read.
    bool send(std::span<const std::uint8_t> bytes, std::chrono::milliseconds limit);
    // What the child has written so far, without waiting; none when it has
    // closed its end (or died) and nothing is left.
    std::optional<std::vector<std::uint8_t>> receive();
    // Kills it without waiting for it: so that many end at once, each then
    // reaped by end().
    void kill();
    // Kills and reaps it; nothing after this.
    void end();
    int socket() const { return socket_; }

private:
    ChildProcess(int pid, int socket) : pid_(pid), socket_(socket) {}
    int pid_ = -1;
    int socket_ = -1;
};

// All of `bytes` written to, or read from, a blocking descriptor; false
// when it fails or (reading) ends first.
bool write_fully(int fd, std::span<const std::uint8_t> bytes);
bool read_fully(int fd, std::span<std::uint8_t> into);

// Waits until one of `sockets` has something to read or is closed, at most
// `limit`; which ones, by position.
std::vector<bool> wait_readable(std::span<const int> sockets, std::chrono::milliseconds limit);

}  // namespace platform
