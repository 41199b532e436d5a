#pragma once
// The manual UI-thread stand-in, and a model that keeps every reply it is
// handed.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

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

}  // namespace engine_test
