#pragma once
// The manual UI-thread stand-in, and a model that keeps every reply it is
// handed.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

#include "core/engine/pdfium_service.h"
#include "../../fixtures/manual_executor.h"

namespace engine_test {

using namespace std::chrono_literals;

using ManualExecutor = fixtures::ManualExecutor;

class RecordingModel : public engine::ReplyTarget {
public:
    RecordingModel(engine::DocumentId id, engine::RequestSender sender) : id(id), sender(std::move(sender)) {}
    void receive_reply(engine::EngineReply reply) override { replies.push_back(std::move(reply)); }

    bool send(engine::EngineRequest request) { return sender.send(std::move(request)); }

    template <class T>
    std::vector<const T*> of() const {
        std::vector<const T*> out;
        for (const auto& r : replies)
            if (const T* p = std::get_if<T>(&r.kind)) out.push_back(p);
        return out;
    }

    engine::DocumentId id;
    engine::RequestSender sender;
    std::vector<engine::EngineReply> replies;
};

// Whether another thread of this process sleeps in the futex of `lock`,
// which this thread holds (each task's syscall file gives the call's number
// and first argument), checked until `limit` has passed; the limit only
// turns a thread that never comes into a failure instead of a hang.
inline bool a_thread_waits_for(std::unique_lock<std::recursive_mutex>& lock, std::chrono::seconds limit) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "%d %p ", SYS_futex, static_cast<void*>(lock.mutex()->native_handle()));
    const std::string self = std::to_string(::gettid());
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < give_up) {
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            if (task.path().filename() == self) continue;
            std::ifstream call(task.path() / "syscall");
            std::string line;
            std::getline(call, line);
            if (line.starts_with(expected)) return true;
        }
        std::this_thread::yield();
    }
    return false;
}

}  // namespace engine_test
