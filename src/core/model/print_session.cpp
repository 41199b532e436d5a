/*
 * Tracks the print preview and the state of one print job. For the preview it compares the pages
 * wanted now with those already asked for, returns only the difference for sending, and accepts a
 * drawn page only if it still has the wanted size and look. A job runs from begin_print to
 * end_print; progress and the cancel flag exist only in between, and the outcome then waits until
 * it is taken.
 */
#include "core/model/print_session.h"

#include <atomic>
#include <memory>
#include <utility>

namespace model {

// If pages 1 and 2 were asked for and the next call wants 2 and 3 with the same look and sizes,
// page 1 is dropped and only 3 is returned. Page 2 would be returned again if its size had
// changed.
std::vector<engine::PreviewItem> PrintSession::want_previews(const std::vector<engine::PreviewItem>& pages,
                                                             values::RenderParams params, ReleaseList& released) {
    // A new look makes earlier requests worthless, so they are forgotten and every page counts as
    // missing again.
    if (!preview_params_ || !preview_params_->matches(params)) {
        clear_preview(released);
        requested_previews_.clear();
        preview_params_ = params;
    }
    wanted_previews_.clear();
    for (const auto& p : pages)
        wanted_previews_.insert_or_assign(p.page, ImageSize{.width = p.width, .height = p.height});
    auto still_wanted = [&](std::uint64_t page, ImageSize size) {
        auto it = wanted_previews_.find(page);
        return it != wanted_previews_.end() && it->second == size;
    };
    for (auto it = preview_images_.begin(); it != preview_images_.end();) {
        if (still_wanted(it->first, {it->second.width, it->second.height})) {
            ++it;
        } else {
            released.add(std::move(it->second.image));
            it = preview_images_.erase(it);
        }
    }
    // Without this, a page that leaves and later comes back would count as asked for although its
    // image was released.
    std::erase_if(requested_previews_, [&](const auto& e) { return !still_wanted(e.first, e.second); });

    std::vector<engine::PreviewItem> missing;
    for (const auto& p : pages) {
        auto it = requested_previews_.find(p.page);
        if (it == requested_previews_.end() || it->second != ImageSize{p.width, p.height}) missing.push_back(p);
    }
    for (const auto& p : missing)
        requested_previews_.insert_or_assign(p.page, ImageSize{.width = p.width, .height = p.height});
    return missing;
}

// Drops the images only. What is wanted and requested stays, so replies still on their way are
// accepted.
void PrintSession::clear_preview(ReleaseList& released) {
    for (auto& [page, entry] : preview_images_) released.add(std::move(entry.image));
    preview_images_.clear();
}

// With nothing wanted any more, a late preview reply goes straight to the release list.
void PrintSession::release_preview(ReleaseList& released) {
    clear_preview(released);
    wanted_previews_.clear();
    requested_previews_.clear();
    preview_params_.reset();
}

// The returned flag and the kept one share a single atomic, which is how cancel reaches the
// running job. An earlier outcome not yet taken is lost here.
engine::CancelFlag PrintSession::begin_print(std::uint64_t pages) {
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    progress_ = PrintProgress{.done = 0, .total = pages};
    cancel_ = cancel;
    outcome_ = PrintOutcome{};
    return cancel;
}

void PrintSession::end_print(PrintOutcome outcome) {
    progress_.reset();
    cancel_.reset();
    outcome_ = outcome;
}

std::optional<PrintOutcome> PrintSession::take_outcome() {
    if (outcome_.state == PrintOutcome::State::None) return std::nullopt;
    return std::exchange(outcome_, PrintOutcome{});
}

// Progress stays in place until end_print, since the job still has to answer.
bool PrintSession::cancel() {
    if (!cancel_) return false;
    // A plain store: the render thread only reads it.
    cancel_->store(true);
    return true;
}

void PrintSession::apply(engine::EngineReply::PreviewPage& reply, ReleaseList& released) {
    auto it = wanted_previews_.find(reply.page);
    if (it != wanted_previews_.end() && it->second == ImageSize{reply.width, reply.height} && preview_params_ &&
        reply.params.matches(*preview_params_)) {
        auto& slot = preview_images_[reply.page];
        released.add(std::exchange(slot.image, std::move(reply.image)));
        slot.width = reply.width;
        slot.height = reply.height;
    } else {
        released.add(std::move(reply.image));
    }
}

void PrintSession::apply(engine::EngineReply::PrintProgress& reply) {
    // A progress reply after the job ended is ignored, so it can't make the job look as if it were
    // running.
    if (progress_) progress_ = PrintProgress{.done = reply.done, .total = reply.total};
}

void PrintSession::apply(engine::EngineReply::PrintFinished& reply) {
    // The error is read only when the result holds no value.
    end_print(reply.result ? PrintOutcome{.state = PrintOutcome::State::Succeeded}
                           : PrintOutcome{.state = PrintOutcome::State::Failed, .error = reply.result.error()});
}

}  // namespace model
