#include "core/engine/editor_jobs.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "core/engine/page_content.h"
#include "core/engine/page_render.h"

namespace engine {

namespace p = pdfium;

bool EditorBatch::empty() const {
    return source_loads.empty() && saves.empty() && source_closes.empty() && thumbnails.empty();
}

void EditorBatch::fold(EngineRequest::LoadSource request) { source_loads.push_back(std::move(request)); }

void EditorBatch::fold(EngineRequest::EditorThumbnails request) {
    auto& list = thumbnails[request.document];
    for (auto& item : request.items) {
        std::erase_if(list, [&](const EditorThumbnailItem& old) {
            return old.source_id == item.source_id && old.page == item.page;
        });
        list.push_back(item);
    }
}

void EditorBatch::fold(EngineRequest::SaveEdited request) { saves.push_back(std::move(request)); }

void EditorBatch::fold(EngineRequest::CloseSources request) {
    thumbnails.erase(request.document);
    source_closes.push_back(request.document);
}

void EditorBatch::drop_document(DocumentId id) {
    std::erase_if(source_loads, [id](const auto& load) { return load.document == id; });
    thumbnails.erase(id);
    std::erase_if(saves, [id](const auto& save) { return save.document == id; });
}

namespace {

void serve_load_source(RenderContext& context, EngineRequest::LoadSource& load) {
    auto reply = [&](std::variant<std::vector<PageSize>, EditError> result) {
        context.send(EngineReply::SourceLoaded{
            .result = std::move(result), .document = load.document, .source_id = load.source_id});
    };
    OpenDocument* doc = context.find(load.document);
    if (!doc) return reply(EditError::NotOpen);
    auto loaded = EngineDocument::open_memory(std::move(load.bytes));
    if (!loaded) {
        return reply(loaded.error() == p::FPDF_ERR_PASSWORD ? EditError::SourceLocked : EditError::SourceUnreadable);
    }
    const auto handle = (*loaded)->handle();
    if (!permits_assembling(p::FPDF_GetDocPermissions(handle), p::FPDF_GetSecurityHandlerRevision(handle)))
        return reply(EditError::SourceLocked);
    std::vector<PageSize> sizes = collect_page_sizes(**loaded);
    doc->sources.insert_or_assign(load.source_id, std::move(*loaded));
    reply(std::move(sizes));
}

void serve_editor_thumbnails(RenderContext& context, DocumentId id, const std::vector<EditorThumbnailItem>& items) {
    OpenDocument* doc = context.find(id);
    if (!doc) return;
    for (const auto& item : items) {
        const EngineDocument* source = nullptr;
        if (item.source_id == 0) {
            source = doc->document.get();
        } else if (auto it = doc->sources.find(item.source_id); it != doc->sources.end()) {
            source = it->second.get();
        }
        if (!source) continue;
        auto image = render_fitted(*source, item.page, item.width, item.height, 0, false);
        if (!image) continue;
        if (!context.send(EngineReply::EditorThumbnail{.image = std::move(*image),
                                                       .document = id,
                                                       .source_id = item.source_id,
                                                       .page = item.page,
                                                       .width = item.width,
                                                       .height = item.height}))
            return;
    }
}

void serve_save(RenderContext& context, const EngineRequest::SaveEdited& save) {
    // Building the edited files is not available yet; answer so that the
    // editor does not wait.
    const EditError kind = context.find(save.document) ? EditError::WriteFailed : EditError::NotOpen;
    context.send(
        EngineReply::Saved{.outcome = SaveOutcome{SaveOutcome::Failed{.kind = kind}}, .document = save.document});
}

}  // namespace

bool serve_editor(RenderContext& context, EditorBatch& batch) {
    for (const DocumentId id : batch.source_closes) {
        if (OpenDocument* doc = context.find(id)) doc->sources.clear();
    }
    for (auto& load : batch.source_loads) {
        serve_load_source(context, load);
        if (context.dead) return false;
    }
    for (const auto& [id, items] : batch.thumbnails) {
        serve_editor_thumbnails(context, id, items);
        if (context.dead) return false;
    }
    for (const auto& save : batch.saves) {
        serve_save(context, save);
        if (context.dead) return false;
    }
    return true;
}

}  // namespace engine
