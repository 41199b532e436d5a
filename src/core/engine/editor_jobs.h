#pragma once
// The page-editor family of render-thread work: source documents loaded
// from bytes, the editor's thumbnails, saving, and closing the sources.
// Render thread only.

#include <map>
#include <vector>

#include "core/engine/protocol.h"
#include "core/engine/render_state.h"
#include "core/engine/save_files.h"

namespace engine {

struct EditorBatch {
    std::vector<EngineRequest::LoadSource> source_loads;
    std::vector<EngineRequest::SaveEdited> saves;
    // Saves that a later open or close of their document took out of the
    // batch; each is answered as not open, so no editor waits for it.
    std::vector<EngineRequest::SaveEdited> superseded_saves;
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

// Source closes, loads, thumbnails, the superseded saves' answers, then
// saves. False when the replies have nowhere to go.
bool serve_editor(RenderContext& context, EditorBatch& batch, FileOps& files = system_file_ops());

}  // namespace engine
