#pragma once
// The UI thread's end of the render thread: it starts the thread, gives each
// model its document id and request sender, and routes replies to the models
// by id through weak handles, on the UI thread, in the order they were sent.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "core/engine/protocol.h"
#include "core/engine/render_thread.h"

namespace engine {

// What the service delivers replies to; the document model implements it.
class ReplyTarget {
public:
    virtual ~ReplyTarget() = default;
    // Runs on the UI thread for every reply of the model's document id.
    virtual void receive_reply(EngineReply reply) = 0;
};

// Runs a task on the UI thread later; must be callable from any thread.
using PostFunction = std::function<void(std::function<void()>)>;

class PdfiumService {
public:
    struct Started {
        std::shared_ptr<PdfiumService> service;
        std::optional<EngineStartFailure> error;  // absent when the render thread runs
    };

    // Blocks until the render thread has bound the library (or failed). The
    // service exists either way; after a failure no request is ever served.
    static Started start(PostFunction post, RenderThreadOptions options = {});

    // Sends the stop request and waits for the render thread to end.
    ~PdfiumService();
    PdfiumService(const PdfiumService&) = delete;
    PdfiumService& operator=(const PdfiumService&) = delete;

    // The next document id and a sender of the request channel.
    std::pair<DocumentId, RequestSender> allocate_document();

    // Later replies for `id` go to the model while it lives.
    void register_model(DocumentId id, std::weak_ptr<ReplyTarget> model);

    // Makes a model with the next id, as Model(id, sender), and registers it.
    template <class Model>
    std::shared_ptr<Model> new_model() {
        auto [id, sender] = allocate_document();
        auto model = std::make_shared<Model>(id, std::move(sender));
        register_model(id, model);
        return model;
    }

    // Delivers a reply to its model; one for a gone model is dropped and
    // its registry entry removed.
    void route_reply(EngineReply reply);

    bool has_registered(DocumentId id) const { return registry_.contains(id); }

private:
    struct ReplyPump;
    PdfiumService() = default;

    RequestSender requests_;
    std::map<DocumentId, std::weak_ptr<ReplyTarget>> registry_;
    DocumentId next_id_ = 0;
    std::shared_ptr<ReplyPump> pump_;
    std::thread thread_;
};

}  // namespace engine
