#pragma once
// The page-editor family of render-thread work: source documents loaded
// from bytes, the editor's thumbnails, saving, and closing the sources.
// Render thread only.

#include <map>
#include <vector>

#include "core/engine/protocol.h"
#include "core/engine/render_state.h"

namespace engine {

struct EditorBatch {
    std::vector<EngineRequest::LoadSource> source_loads;
    std::vector<EngineRequest::SaveEdited> saves;
    std::vector<DocumentId> source_closes;
    // A later request for the same source page replaces an earlier one.
    std::map<DocumentId, std::vector<EditorThumbnailItem>> thumbnails;

    bool empty() const;
    void fold(EngineRequest::LoadSource request);
    void fold(EngineRequest::EditorThumbnails request);
    void fold(EngineRequest::SaveEdited request);
    void fold(EngineRequest::CloseSources request);
    // Removes what an open or close of the document makes moot; closes of
    // the sources stay.
    void drop_document(DocumentId id);
};

// Source closes, loads, thumbnails, then saves. False when the replies have
// nowhere to go.
bool serve_editor(RenderContext& context, EditorBatch& batch);

}  // namespace engine
