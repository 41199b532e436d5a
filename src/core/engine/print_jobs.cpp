/*
 * Collects preview and print requests into a batch, then works through it and sends the answers.
 * Folding merges previews per document and queues prints in arrival order, while dropping a
 * document takes its work out again. Serving borrows the batch as const, so it empties nothing,
 * and it gives up early once replies can no longer be delivered.
 */
#include "core/engine/print_jobs.h"

#include <algorithm>
#include <utility>

#include "core/engine/page_render.h"

namespace engine {

bool PrintBatch::empty() const { return prints.empty() && previews.empty() && superseded.empty(); }

void PrintBatch::fold(EngineRequest::Preview request) {
    auto it = previews.find(request.document);
    if (it != previews.end() && it->second.params.matches(request.params)) {
        auto& list = it->second.pages;
        for (auto& item : request.pages) {
            // A page asked for again replaces its old entry and moves to the end: pages 1, 2, 3
            // followed by a new request for 2 become 1, 3, 2, with the new size for 2.
            std::erase_if(list, [&](const PreviewItem& old) { return old.page == item.page; });
            list.push_back(item);
        }
    } else {
        previews.insert_or_assign(request.document,
                                  PendingPreviews{.pages = std::move(request.pages), .params = request.params});
    }
}

void PrintBatch::fold(EngineRequest::Print request) { prints.push_back(std::move(request)); }

void PrintBatch::drop_document(DocumentId id, bool answer_prints) {
    previews.erase(id);
    if (answer_prints) {
        for (auto it = prints.begin(); it != prints.end();) {
            if (it->document == id) {
                superseded.push_back(std::move(*it));
                // The erase returns the next element, so only the other branch advances the
                // iterator.
                it = prints.erase(it);
            } else {
                ++it;
            }
        }
    } else {
        std::erase_if(prints, [id](const auto& print) { return print.document == id; });
        // An earlier open in the same batch may have moved prints of this document here, so both
        // lists must be cleared.
        std::erase_if(superseded, [id](const auto& print) { return print.document == id; });
    }
}

namespace {

void serve_previews(RenderContext& context, DocumentId id, const PendingPreviews& previews) {
    OpenDocument* doc = context.find(id);
    if (!doc) return;
    for (const auto& item : previews.pages) {
        auto image = render_fitted(*doc->document, item.page, item.width, item.height, previews.params.rotation,
                                   previews.params.grey);
        // A page that gives no image gets no reply, and the remaining pages are still tried.
        if (!image) continue;
        if (!context.send(EngineReply::PreviewPage{.document = id,
                                                   .page = item.page,
                                                   .image = std::move(*image),
                                                   .width = item.width,
                                                   .height = item.height,
                                                   .params = previews.params}))
            return;
    }
}

void serve_one_print(RenderContext& context, const EngineRequest::Print& print, const PrintRunner& runner) {
    // Starts as a failure so that a document that is not open, or an empty runner, still ends in a
    // PrintFinished reply.
    PrintResult result = std::unexpected(PrintError::Other);
    if (OpenDocument* doc = context.find(print.document); doc && runner) {
        const PrintContext job_context{.stamp = doc->stamp, .path = doc->path, .password = doc->password};
        result = runner(*doc->document, job_context, print.job, print.cancel, context.replies, print.document);
    }
    context.send(EngineReply::PrintFinished{.document = print.document, .result = result});
}

}  // namespace

bool serve_print(RenderContext& context, const PrintBatch& batch, const PrintRunner& runner) {
    for (const auto& [id, previews] : batch.previews) {
        serve_previews(context, id, previews);
        // The preview helper returns nothing, so a lost reply channel shows only in this flag.
        if (context.dead) return false;
    }
    for (const auto& print : batch.superseded) {
        if (!context.send(EngineReply::PrintFinished{.document = print.document,
                                                     .result = std::unexpected(PrintError::Other)}))
            return false;
    }
    for (const auto& print : batch.prints) {
        serve_one_print(context, print, runner);
        if (context.dead) return false;
    }
    return true;
}

}  // namespace engine
