#pragma once
// The requests the render thread takes in one turn, folded so that
// superseded work is never served.

#include <map>
#include <vector>

#include "core/engine/protocol.h"

namespace engine {

struct PendingPreviews {
    std::vector<PreviewItem> pages;
    RenderParams params;
};

struct RequestBatch {
    std::vector<EngineRequest::Open> opens;
    std::vector<DocumentId> closes;
    std::vector<EngineRequest::LoadSource> source_loads;
    std::vector<EngineRequest::SaveEdited> saves;
    std::vector<DocumentId> source_closes;
    std::vector<EngineRequest::Print> prints;
    std::map<DocumentId, EngineRequest::View> views;
    std::map<DocumentId, EngineRequest::Search> searches;
    std::map<DocumentId, EngineRequest::ExtractText> text_extractions;
    std::map<DocumentId, std::vector<EditorThumbnailItem>> editor_thumbnails;
    std::map<DocumentId, PendingPreviews> previews;
    // Prints that a later open of their document took out of the batch; each
    // is answered as failed so that nobody waits for it.
    std::vector<EngineRequest::Print> superseded_prints;
    bool stop = false;

    bool empty() const;
    void fold(EngineRequest request);
};

}  // namespace engine
