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

class PipeServer : public HandOffServer {
public:
    explicit PipeServer(std::wstring name) : name_(std::move(name)) {}

    bool create() {
        pipe_ = ::CreateNamedPipeW(name_.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                                   1, 0, 65536, 0, nullptr);
        return pipe_ != INVALID_HANDLE_VALUE;
    }

    ~PipeServer() override {
        if (pipe_ != INVALID_HANDLE_VALUE) ::CloseHandle(pipe_);
    }

    std::optional<std::string> next_message(std::size_t max_bytes) override {
        if (failed_) return std::nullopt;
        std::optional<std::string> message;
        // A client that wrote and closed before the connect leaves
        // ERROR_NO_DATA, yet its bytes can still be read.
        const bool connected = ::ConnectNamedPipe(pipe_, nullptr) || ::GetLastError() == ERROR_PIPE_CONNECTED ||
                               ::GetLastError() == ERROR_NO_DATA;
        if (connected) {
            std::vector<char> buf(max_bytes, 0);
            DWORD read = 0;
            if (::ReadFile(pipe_, buf.data(), static_cast<DWORD>(buf.size()), &read, nullptr) && read > 0)
                message = std::string(buf.data(), read);
        }
        ::DisconnectNamedPipe(pipe_);
        ::CloseHandle(pipe_);
        // The next client gets a fresh instance.
        pipe_ = INVALID_HANDLE_VALUE;
        if (!create()) failed_ = true;
        return message;
    }

    bool ended() const override { return failed_; }

private:
    std::wstring name_;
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
