#include "platform/single_instance.h"

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/unicode.h"

namespace platform {

namespace {

std::wstring wide(std::string_view utf8) {
    const std::u16string w = unicode::utf8_to_utf16(utf8);
    return std::wstring(w.begin(), w.end());
}

class MutexLock : public InstanceLock {
public:
    explicit MutexLock(HANDLE h) : h_(h) {}
    ~MutexLock() override { ::CloseHandle(h_); }

private:
    HANDLE h_;
};

constexpr DWORD kReceiveTimeoutMs = 1000;
// Pipe instances served side by side: a client that stalls holds one of them
// and nobody else. When all are taken the oldest client is dropped, so one
// instance always listens for a newcomer (most likely a real start).
constexpr DWORD kInstances = 32;

class PipeServer : public HandOffServer {
public:
    explicit PipeServer(std::wstring name) : name_(std::move(name)) {}

    bool create() {
        wake_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!wake_) return false;
        slots_.reserve(kInstances);  // pending requests point into the slots: they never move
        for (DWORD i = 0; i < kInstances; ++i) {
            Slot slot;
            slot.event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
            // The first instance fails while another server holds the name.
            const DWORD first = i == 0 ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0;
            if (slot.event)
                slot.pipe = ::CreateNamedPipeW(name_.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | first,
                                               PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, kInstances, 0, 65536,
                                               0, nullptr);
            if (slot.pipe == INVALID_HANDLE_VALUE) {
                if (slot.event) ::CloseHandle(slot.event);
                if (i == 0) return false;
                break;  // fewer instances still serve
            }
            slots_.push_back(std::move(slot));
        }
        for (auto& slot : slots_) listen(slot);
        return true;
    }

    ~PipeServer() override {
        for (auto& slot : slots_) {
            close_pipe(slot);
            ::CloseHandle(slot.event);
        }
        if (wake_) ::CloseHandle(wake_);
    }

    std::optional<std::string> next_message(std::size_t max_bytes) override {
        // Held except while waiting, so that stop() finds the slots at rest.
        std::unique_lock lock(mutex_);
        for (;;) {
            if (stopped_ || all_broken()) return std::nullopt;
            const ULONGLONG now = ::GetTickCount64();
            bool dropped = false;
            ULONGLONG wake = ~0ULL;
            std::vector<HANDLE> events;
            std::vector<Slot*> waiting;
            for (auto& slot : slots_) {
                if (slot.state == State::reading && slot.deadline <= now) {
                    recycle(slot);  // stalled past its time-out
                    dropped = true;
                }
                if (slot.state == State::reading) wake = std::min(wake, slot.deadline);
                if (slot.state != State::broken) {
                    events.push_back(slot.event);
                    waiting.push_back(&slot);
                }
            }
            if (dropped) return std::nullopt;
            events.push_back(wake_);
            const DWORD timeout = wake == ~0ULL ? INFINITE : static_cast<DWORD>(wake - now);
            lock.unlock();
            const DWORD r = ::WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE, timeout);
            lock.lock();
            if (stopped_) return std::nullopt;
            if (r == WAIT_TIMEOUT) continue;
            if (r >= WAIT_OBJECT_0 + waiting.size()) {
                lock.unlock();
                ::Sleep(100);  // must not spin
                return std::nullopt;
            }
            Slot& slot = *waiting[r - WAIT_OBJECT_0];
            if (slot.state == State::listening || slot.state == State::connected) {
                DWORD ignored = 0;
                const bool ok = slot.state == State::connected ||
                                ::GetOverlappedResult(slot.pipe, &slot.ov, &ignored, FALSE) ||
                                ::GetLastError() == ERROR_PIPE_CONNECTED || ::GetLastError() == ERROR_NO_DATA;
                // A connect that failed had no client to speak of (a client
                // dropped earlier hanging up can end it): listen again.
                if (!ok) {
                    recycle(slot);
                    continue;
                }
                start_reading(slot, max_bytes);
                keep_one_listening(slot);
                continue;
            }
            // A read finished, or the client closed.
            DWORD n = 0;
            bool whole = false;
            if (slot.state == State::done) {
                whole = slot.closed;
            } else if (::GetOverlappedResult(slot.pipe, &slot.ov, &n, FALSE)) {
                slot.filled += n;
                whole = slot.filled >= slot.buf.size();
                if (!whole) {
                    read_next(slot);
                    continue;
                }
            } else {
                whole = ::GetLastError() == ERROR_BROKEN_PIPE;  // the client closed: complete
            }
            std::optional<std::string> message;
            if (whole && slot.filled > 0) message.emplace(slot.buf.data(), slot.filled);
            recycle(slot);
            return message;
        }
    }

    bool ended() const override {
        const std::lock_guard lock(mutex_);
        return stopped_ || all_broken();
    }

    // Every pipe instance closed: the name is gone, so a later start finds
    // nobody listening. The server thread is woken and ends.
    void stop() override {
        const std::lock_guard lock(mutex_);
        if (stopped_) return;
        stopped_ = true;
        for (auto& slot : slots_) close_pipe(slot);
        if (wake_) ::SetEvent(wake_);
    }

private:
    // listening: a connect is pending; connected: a client came before the
    // connect was asked for; reading: a read is pending; done: the client
    // closed during the last read; broken: the instance can serve no more.
    enum class State { listening, connected, reading, done, broken };
    struct Slot {
        HANDLE pipe = INVALID_HANDLE_VALUE;
        HANDLE event = nullptr;
        OVERLAPPED ov{};
        State state = State::broken;
        ULONGLONG deadline = 0;
        std::vector<char> buf;
        std::size_t filled = 0;
        bool closed = false;  // in `done`: the client hung up, rather than failed
    };

    void listen(Slot& slot) {
        slot.ov = {};
        slot.ov.hEvent = slot.event;
        ::ResetEvent(slot.event);
        slot.buf = {};
        slot.filled = 0;
        slot.closed = false;
        const bool connected = ::ConnectNamedPipe(slot.pipe, &slot.ov);
        switch (connected ? ERROR_PIPE_CONNECTED : ::GetLastError()) {
        case ERROR_IO_PENDING: slot.state = State::listening; break;
        // A client between the disconnect and the connect; one that wrote
        // and closed before it (no data) can still be read.
        case ERROR_PIPE_CONNECTED:
        case ERROR_NO_DATA:
            slot.state = State::connected;
            ::SetEvent(slot.event);
            break;
        default: slot.state = State::broken;
        }
    }

    void start_reading(Slot& slot, std::size_t max_bytes) {
        slot.deadline = ::GetTickCount64() + kReceiveTimeoutMs;
        slot.buf.assign(max_bytes, 0);
        slot.filled = 0;
        read_next(slot);
    }

    // Asks for the rest; when nothing could be asked for, the slot is `done`
    // and its event set.
    void read_next(Slot& slot) {
        slot.ov = {};
        slot.ov.hEvent = slot.event;
        ::ResetEvent(slot.event);
        slot.state = State::reading;
        const DWORD want = static_cast<DWORD>(slot.buf.size() - slot.filled);
        if (::ReadFile(slot.pipe, slot.buf.data() + slot.filled, want, nullptr, &slot.ov)) return;
        const DWORD error = ::GetLastError();
        if (error == ERROR_IO_PENDING) return;  // either way the event tells when it is done
        slot.state = State::done;
        slot.closed = error == ERROR_BROKEN_PIPE;
        ::SetEvent(slot.event);
    }

    bool all_broken() const {
        return std::all_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.state == State::broken; });
    }

    void close_pipe(Slot& slot) {
        if (slot.pipe == INVALID_HANDLE_VALUE) return;
        cancel(slot);
        ::CloseHandle(slot.pipe);
        slot.pipe = INVALID_HANDLE_VALUE;
        slot.state = State::broken;
    }

    void cancel(Slot& slot) {
        if (slot.state != State::listening && slot.state != State::reading) return;
        DWORD ignored = 0;
        ::CancelIoEx(slot.pipe, &slot.ov);
        ::GetOverlappedResult(slot.pipe, &slot.ov, &ignored, TRUE);  // the buffer must outlive the read
    }

    // Drops the client, if any, and listens for the next one.
    void recycle(Slot& slot) {
        cancel(slot);
        ::DisconnectNamedPipe(slot.pipe);
        listen(slot);
    }

    void keep_one_listening(const Slot& newest) {
        Slot* oldest = nullptr;
        for (auto& slot : slots_) {
            if (slot.state == State::listening) return;
            if (&slot != &newest && slot.state == State::reading && (!oldest || slot.deadline < oldest->deadline))
                oldest = &slot;
        }
        if (oldest) recycle(*oldest);
    }

    std::wstring name_;
    std::vector<Slot> slots_;
    HANDLE wake_ = nullptr;
    mutable std::mutex mutex_;
    bool stopped_ = false;
};

}  // namespace

InstanceCheck acquire_instance_lock(std::string_view name) {
    const std::wstring w = wide(name);
    HANDLE h = ::CreateMutexW(nullptr, TRUE, w.c_str());
    if (h == nullptr) return {true, nullptr};
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(h);
        return {false, nullptr};
    }
    return {true, std::make_unique<MutexLock>(h)};
}

std::string hand_off_name(std::string_view base) {
    std::string name(base);
    DWORD session = 0;
    if (::ProcessIdToSessionId(::GetCurrentProcessId(), &session)) name += "." + std::to_string(session);
    return name;
}

bool send_hand_off(const std::string& name, std::string_view message) {
    const std::wstring w = wide(name);
    HANDLE h = ::CreateFileW(w.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = ::WriteFile(h, message.data(), static_cast<DWORD>(message.size()), &written, nullptr) != 0;
    ::CloseHandle(h);
    return ok;
}

std::unique_ptr<HandOffServer> create_hand_off_server(const std::string& name, bool) {
    auto server = std::make_unique<PipeServer>(wide(name));
    if (!server->create()) return nullptr;
    return server;
}

}  // namespace platform
