#pragma once
// One running instance per user session: a later start hands its PDF file to
// the running one and ends.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/single_instance.h"

// The first argument that names an existing file, not a folder, whose
// extension is "pdf" in any letter case; as it was given.
std::optional<std::string> pdf_argument(const std::vector<std::string>& args_after_program);

namespace single_instance {

inline constexpr std::size_t kMaxMessageBytes = 65536;

platform::InstanceCheck acquire();
std::string pipe_name();

// One message: the byte 1 and the path as UTF-8 (nothing more without a path).
bool send_path(const std::optional<std::string>& path);

// Receives a handed-off path; false when nobody takes paths any more.
using Deliver = std::function<bool(std::string)>;

// Stops a server from any thread, also one whose endpoint is still being
// made: from then on a later start finds nobody listening.
class ServerStop {
public:
    void stop();

private:
    friend void serve(const Deliver&, bool, const std::shared_ptr<ServerStop>&);
    std::mutex mutex_;
    bool stopped_ = false;
    platform::HandOffServer* server_ = nullptr;
};

// The server loop: one message per connection, first byte dropped, text that
// is not UTF-8 or holds a NUL dropped. Ends when the endpoint cannot be made, after a
// delivery that nobody took, or once stopped.
void serve(const Deliver& deliver, bool owns_lock, const std::shared_ptr<ServerStop>& stop = nullptr);

// Runs `serve` on a detached thread named "single-instance". The program
// stops it when it starts to quit, so that no later start hands a file to
// an instance that will never open it.
std::shared_ptr<ServerStop> start_server(Deliver deliver, bool owns_lock);

// What the server makes of one message's bytes.
std::optional<std::string> decode_message(std::string_view bytes);

}  // namespace single_instance
