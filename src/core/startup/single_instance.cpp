#include "core/util/paths.h"
#include "core/startup/single_instance.h"

#include <filesystem>
#include <thread>

#include "platform/unicode.h"

#ifdef _WIN32
#include <windows.h>
// In kernel32 since Windows 10 1607; mingw-w64 10's headers do not declare it.
extern "C" WINBASEAPI HRESULT WINAPI SetThreadDescription(HANDLE thread, PCWSTR description);
#else
#include <pthread.h>
#endif

namespace {

#ifdef _WIN32
constexpr std::string_view kLockName = "Local\\TarvokPDFViewer.instance";
constexpr std::string_view kPipeBase = "\\\\.\\pipe\\TarvokPDFViewer.open";
#else
constexpr std::string_view kLockName = "TarvokPDFViewer.instance";
constexpr std::string_view kPipeBase = "TarvokPDFViewer.open";
#endif

void name_this_thread() {
#ifdef _WIN32
    ::SetThreadDescription(::GetCurrentThread(), L"single-instance");
#else
    ::pthread_setname_np(::pthread_self(), "single-instance");
#endif
}

}  // namespace

std::optional<std::string> pdf_argument(const std::vector<std::string>& args) {
    for (const auto& arg : args) {
        if (!util::has_pdf_extension(arg)) continue;
        std::error_code ec;
        if (std::filesystem::is_regular_file(util::to_fs_path(arg), ec)) return arg;
    }
    return std::nullopt;
}

namespace single_instance {

platform::InstanceCheck acquire() { return platform::acquire_instance_lock(kLockName); }

std::string pipe_name() { return platform::hand_off_name(kPipeBase); }

bool send_path(const std::optional<std::string>& path) {
    std::string message(1, '\x01');
    if (path) {
        // The running instance has its own working folder: a relative path
        // would name another file there.
        std::error_code ec;
        const auto absolute = std::filesystem::absolute(util::to_fs_path(*path), ec);
        if (ec) {
            message += *path;
        } else {
            const std::u8string text = absolute.u8string();
            message.append(text.begin(), text.end());
        }
    }
    return platform::send_hand_off(pipe_name(), message);
}

std::optional<std::string> decode_message(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    bytes.remove_prefix(1);  // always 1, never looked at
    if (!unicode::is_valid_utf8(bytes)) return std::nullopt;
    // No file name holds a NUL: the system would open the name before it
    // while the history kept the whole text.
    if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
    return std::string(bytes);
}

void ServerStop::stop() {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    if (server_) server_->stop();
}

void serve(const Deliver& deliver, bool owns_lock, const std::shared_ptr<ServerStop>& stop) {
    const std::string name = pipe_name();
    std::unique_ptr<platform::HandOffServer> server;
    {
        // Made under the lock: a stop while the endpoint is made must not
        // leave it open for a client to write into.
        std::unique_lock lock = stop ? std::unique_lock(stop->mutex_) : std::unique_lock<std::mutex>();
        if (stop && stop->stopped_) return;
        server = platform::create_hand_off_server(name, owns_lock);
        if (!server) return;
        if (stop) stop->server_ = server.get();
    }
    while (!server->ended()) {
        const auto bytes = server->next_message(kMaxMessageBytes);
        if (!bytes) continue;
        auto text = decode_message(*bytes);
        if (text && !deliver(std::move(*text))) break;
    }
    if (stop) {
        const std::lock_guard lock(stop->mutex_);
        stop->server_ = nullptr;
    }
}

std::shared_ptr<ServerStop> start_server(Deliver deliver, bool owns_lock) {
    auto stop = std::make_shared<ServerStop>();
    try {
        std::thread([deliver = std::move(deliver), owns_lock, stop] {
            name_this_thread();
            serve(deliver, owns_lock, stop);
        }).detach();
    } catch (const std::system_error&) {
        // No thread: hand-offs then fail and later starts run on their own.
    }
    return stop;
}

}  // namespace single_instance
