#include "platform/single_instance.h"

#include <windows.h>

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

class PipeServer : public HandOffServer {
public:
    explicit PipeServer(std::wstring name) : name_(std::move(name)), event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

    bool create() {
        if (!event_) return false;
        // Overlapped, so that a read can give up on a client that stalls.
        pipe_ = ::CreateNamedPipeW(name_.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                                   PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0, 65536, 0, nullptr);
        return pipe_ != INVALID_HANDLE_VALUE;
    }

    ~PipeServer() override {
        if (pipe_ != INVALID_HANDLE_VALUE) ::CloseHandle(pipe_);
        if (event_) ::CloseHandle(event_);
    }

    std::optional<std::string> next_message(std::size_t max_bytes) override {
        if (failed_) return std::nullopt;
        std::optional<std::string> message;
        if (connect()) message = read_whole_message(max_bytes);
        ::DisconnectNamedPipe(pipe_);
        ::CloseHandle(pipe_);
        // The next client gets a fresh instance.
        pipe_ = INVALID_HANDLE_VALUE;
        if (!create()) failed_ = true;
        return message;
    }

    bool ended() const override { return failed_; }

private:
    // Waits for a client without limit.
    bool connect() {
        OVERLAPPED ov{};
        ov.hEvent = event_;
        ::ResetEvent(event_);
        if (::ConnectNamedPipe(pipe_, &ov)) return true;
        switch (::GetLastError()) {
        case ERROR_PIPE_CONNECTED: return true;
        // A client that wrote and closed before the connect: its bytes can still be read.
        case ERROR_NO_DATA: return true;
        case ERROR_IO_PENDING: {
            DWORD ignored = 0;
            return ::GetOverlappedResult(pipe_, &ov, &ignored, TRUE) != 0;
        }
        default: return false;
        }
    }

    // The client writes its message and closes: only a message that ended
    // (or filled `max_bytes`) within the time-out counts.
    std::optional<std::string> read_whole_message(std::size_t max_bytes) {
        const ULONGLONG deadline = ::GetTickCount64() + kReceiveTimeoutMs;
        std::string data;
        std::vector<char> buf(max_bytes);
        while (data.size() < max_bytes) {
            OVERLAPPED ov{};
            ov.hEvent = event_;
            ::ResetEvent(event_);
            DWORD n = 0;
            if (!::ReadFile(pipe_, buf.data(), static_cast<DWORD>(max_bytes - data.size()), nullptr, &ov)) {
                const DWORD error = ::GetLastError();
                if (error == ERROR_BROKEN_PIPE) break;  // the client closed: complete
                if (error != ERROR_IO_PENDING) return std::nullopt;
                const ULONGLONG now = ::GetTickCount64();
                const DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
                if (::WaitForSingleObject(event_, left) != WAIT_OBJECT_0) {
                    ::CancelIoEx(pipe_, &ov);
                    ::GetOverlappedResult(pipe_, &ov, &n, TRUE);  // the buffer must outlive the read
                    return std::nullopt;
                }
            }
            if (!::GetOverlappedResult(pipe_, &ov, &n, FALSE)) {
                if (::GetLastError() == ERROR_BROKEN_PIPE) break;
                return std::nullopt;
            }
            data.append(buf.data(), n);
        }
        if (data.empty()) return std::nullopt;
        return data;
    }

    std::wstring name_;
    HANDLE event_ = nullptr;
    HANDLE pipe_ = INVALID_HANDLE_VALUE;
    bool failed_ = false;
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
