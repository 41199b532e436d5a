#pragma once
// The system objects behind the single-instance check and the file hand-off:
// a named lock held for the life of the first instance, and a local endpoint
// that carries one message per connection.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Held while the first instance runs; the system frees it when the process ends.
class InstanceLock {
public:
    virtual ~InstanceLock() = default;
};

struct InstanceCheck {
    bool first = true;
    std::unique_ptr<InstanceLock> lock;  // none when the lock could not be made
};

// Makes the lock named `name`; another holder means another instance runs.
InstanceCheck acquire_instance_lock(std::string_view name);

// The hand-off endpoint's name: the base, a full stop and the session
// number, or the bare base when the session cannot be read.
std::string hand_off_name(std::string_view base);

// Client: one connection, one write of the whole message. False when nobody
// listens, the endpoint is busy or the write fails; never waits.
bool send_hand_off(const std::string& name, std::string_view message);

// Server: one message per connection, many clients read side by side so that
// none that stalls holds up the others.
class HandOffServer {
public:
    virtual ~HandOffServer() = default;
    // Waits until something happens on the endpoint; the first `max_bytes` of
    // a message that completed, or none (a client failed, gave up, stalled
    // past its time-out or carried nothing): the caller simply asks again.
    virtual std::optional<std::string> next_message(std::size_t max_bytes) = 0;
    // True once no further endpoint can be made: the server is done.
    virtual bool ended() const = 0;
    // From any thread: every later client is refused at once, as if nobody
    // listened, and next_message ends. Clients taken before are not read.
    virtual void stop() = 0;
};

// None when the endpoint cannot be made (another instance serves it).
// `replace_stale`: the caller holds the instance lock, so an endpoint left by
// a dead instance may be taken over.
std::unique_ptr<HandOffServer> create_hand_off_server(const std::string& name, bool replace_stale);

}  // namespace platform
