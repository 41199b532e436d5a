#pragma once
// A UI-thread stand-in that runs posted tasks when the test asks, and a
// model that keeps every reply it is handed.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "core/engine/pdfium_service.h"

namespace engine_test {

using namespace std::chrono_literals;

class ManualExecutor {
public:
    engine::PostFunction poster() {
        return [this](std::function<void()> task) {
            {
                std::lock_guard lock(mutex_);
                tasks_.push_back(std::move(task));
            }
            ready_.notify_all();
        };
    }

    // Runs tasks until `done` holds; false on timeout.
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                if (!ready_.wait_until(lock, deadline, [&] { return !tasks_.empty(); })) return done();
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
        return true;
    }

    // Runs whatever arrives for a while.
    void run_for(std::chrono::milliseconds span) {
        run_until([] { return false; }, span);
    }

    ~ManualExecutor() {
        // Tasks left behind only hold the pump; dropping them is harmless.
        std::lock_guard lock(mutex_);
        tasks_.clear();
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
};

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

}  // namespace engine_test
