#include "core/engine/pdfium_service.h"

namespace engine {

// Drains the reply channel on the UI thread whenever the render thread has
// queued something; holds the service only weakly.
struct PdfiumService::ReplyPump : std::enable_shared_from_this<ReplyPump> {
    ReplyReceiver replies;
    std::weak_ptr<PdfiumService> service;
    PostFunction post;
    std::atomic<bool> wake_pending{false};

    // Any thread: asks for one drain unless one is already on its way.
    void wake() {
        if (wake_pending.exchange(true)) return;
        post([self = shared_from_this()] { self->drain(); });
    }

    // UI thread.
    void drain() {
        wake_pending.store(false);
        while (replies) {
            auto reply = replies.try_receive();
            if (!reply) {
                if (reply.error() == util::RecvError::Closed) replies.reset();
                return;
            }
            auto owner = service.lock();
            if (!owner) {
                replies.reset();
                return;
            }
            owner->route_reply(std::move(*reply));
        }
    }
};

PdfiumService::Started PdfiumService::start(PostFunction post, RenderThreadOptions options) {
    std::shared_ptr<PdfiumService> service(new PdfiumService());
    auto pump = std::make_shared<ReplyPump>();
    pump->post = std::move(post);
    pump->service = service;

    std::optional<EngineStartFailure> error;
    auto started = start_render_thread(std::move(options));
    if (started) {
        service->requests_ = std::move(started->requests);
        pump->replies = std::move(started->replies);
        service->thread_ = std::move(started->thread);
    } else {
        error = std::move(started.error());
        // Channels that nobody serves: sends fail, the pump ends at once.
        auto [request_tx, request_rx] = util::make_channel<EngineRequest>();
        auto [reply_tx, reply_rx] = util::make_channel<EngineReply>();
        service->requests_ = std::move(request_tx);
        pump->replies = std::move(reply_rx);
    }
    std::weak_ptr<ReplyPump> weak_pump = pump;
    pump->replies.set_on_activity([weak_pump] {
        if (auto p = weak_pump.lock()) p->wake();
    });
    service->pump_ = pump;
    // Picks up anything queued before the wake-up was in place.
    pump->wake();
    return Started{.service = std::move(service), .error = std::move(error)};
}

PdfiumService::~PdfiumService() {
    requests_.send(EngineRequest::Shutdown{});  // a failed send means the thread is gone already
    requests_.reset();
    registry_.clear();
    if (thread_.joinable()) thread_.join();
}

std::pair<DocumentId, RequestSender> PdfiumService::allocate_document() {
    const DocumentId id = next_id_++;
    return {id, requests_};
}

void PdfiumService::register_model(DocumentId id, std::weak_ptr<ReplyTarget> model) {
    registry_.insert_or_assign(id, std::move(model));
}

void PdfiumService::route_reply(EngineReply reply) {
    const auto it = registry_.find(reply.document());
    if (it == registry_.end()) return;
    auto model = it->second.lock();
    if (!model) {
        registry_.erase(it);
        return;
    }
    model->receive_reply(std::move(reply));
}

}  // namespace engine
