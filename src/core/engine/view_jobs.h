#pragma once
// The view family of render-thread work: opening and closing documents,
// what the view wants drawn, text, search and labels. Its requests fold
// into a ViewBatch; its background work runs in small units. Render thread
// only.

#include <map>
#include <vector>

#include "core/engine/protocol.h"
#include "core/engine/render_state.h"

namespace engine {

struct ViewBatch {
    std::vector<EngineRequest::Open> opens;
    std::vector<DocumentId> closes;
    // The latest view of each document is the one served; the earlier ones
    // only update what the thread counts as done, as the model's caches did.
    std::map<DocumentId, EngineRequest::View> views;
    std::map<DocumentId, std::vector<EngineRequest::View>> passed_views;
    // The documents of `views` by their latest view, the latest last: views
    // are served in this order, so the document of the latest one, the tab
    // now shown, is the one worked for.
    std::vector<DocumentId> view_order;
    std::map<DocumentId, EngineRequest::Search> searches;
    std::map<DocumentId, EngineRequest::ExtractText> text_extractions;

    bool empty() const;
    // Only the latest view, search and extraction of a document are served.
    void fold(EngineRequest::View request);
    void fold(EngineRequest::Search request);
    void fold(EngineRequest::ExtractText request);
    // The caller has dropped the document's other work first.
    void fold(EngineRequest::Open request);
    void fold(EngineRequest::Close request);
    // Removes what an open or close of the document makes moot.
    void drop_document(DocumentId id);
};

// Closes first, then opens; the opened document becomes the active one.
// False when the replies have nowhere to go.
void serve_closes(RenderContext& context, const ViewBatch& batch);
bool serve_opens(RenderContext& context, const ViewBatch& batch);
// The searches, text extractions and views, after every other family.
void serve_view_updates(RenderContext& context, const ViewBatch& batch);

// Whether the active document, or after it the document of the latest
// view, has background work left.
bool has_view_work(RenderContext& context);
// One small piece of that document's background work, in order of
// preference: tiles, thumbnails, page sizes, page texts, search, all text,
// labels.
void view_work_unit(RenderContext& context);

}  // namespace engine
