#pragma once
// One running instance per user session: a later start hands its PDF file to
// the running one and ends.

#include <functional>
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

// The server loop: one message per connection, first byte dropped, text that
// is not UTF-8 dropped. Ends when the endpoint cannot be made, or after a
// delivery that nobody took.
void serve(const Deliver& deliver, bool owns_lock);

// Runs `serve` on a detached thread named "single-instance".
void start_server(Deliver deliver, bool owns_lock);

// What the server makes of one message's bytes.
std::optional<std::string> decode_message(std::string_view bytes);

}  // namespace single_instance
