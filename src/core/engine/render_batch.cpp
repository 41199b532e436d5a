/*
 * Sorts incoming requests by kind into the view, editor and print parts of one batch, where an
 * open or close first clears the work folded earlier for its document, so requests must be folded
 * in the order they arrived.
 */
#include "core/engine/render_batch.h"

#include <utility>
#include <variant>

namespace engine {

// A lone stop counts as content, so true means the turn is free for background work.
bool RequestBatch::empty() const { return view.empty() && editor.empty() && print.empty() && !stop; }

// A stop only sets the flag and leaves folded work in place; the render loop then returns without
// serving it.
void RequestBatch::fold(EngineRequest request) {
    // An open or close of a document makes its other work moot.
    auto drop_document_work = [this](DocumentId id, bool answer_prints) {
        view.drop_document(id);
        editor.drop_document(id);
        print.drop_document(id, answer_prints);
    };
    using R = EngineRequest;
    // The handlers move out of the by-value request; std::visit does not compile if a kind lacks
    // one.
    std::visit(Overloaded{
                   [&](R::View& r) { view.fold(std::move(r)); },
                   [&](R::Search& r) { view.fold(std::move(r)); },
                   [&](R::ExtractText& r) { view.fold(std::move(r)); },
                   [&](R::Open& r) {
                       // Dropping comes before folding, so it reaches only earlier requests and
                       // not this open.
                       drop_document_work(r.document, true);
                       view.fold(std::move(r));
                   },
                   [&](R::Close& r) {
                       // The model is gone: prints of the document need no answer.
                       drop_document_work(r.document, false);
                       view.fold(r);
                   },
                   [&](R::LoadSource& r) { editor.fold(std::move(r)); },
                   [&](R::EditorThumbnails& r) { editor.fold(std::move(r)); },
                   [&](R::SaveEdited& r) { editor.fold(std::move(r)); },
                   [&](R::CloseSources& r) { editor.fold(r); },
                   [&](R::Preview& r) { print.fold(std::move(r)); },
                   [&](R::Print& r) { print.fold(std::move(r)); },
                   [&](R::Shutdown&) { stop = true; },
               },
               request.kind);
}

}  // namespace engine
