#include "core/engine/render_batch.h"

#include <algorithm>
#include <type_traits>

namespace engine {

namespace {

template <class T>
void erase_document(std::vector<T>& list, DocumentId id) {
    std::erase_if(list, [id](const T& item) { return item.document == id; });
}

}  // namespace

bool RequestBatch::empty() const {
    return opens.empty() && closes.empty() && source_loads.empty() && saves.empty() && source_closes.empty() &&
           prints.empty() && views.empty() && searches.empty() && text_extractions.empty() &&
           editor_thumbnails.empty() && previews.empty() && superseded_prints.empty() && !stop;
}

void RequestBatch::fold(EngineRequest request) {
    // Removes what an open or close of the document makes moot.
    auto drop_document_work = [this](DocumentId id, bool answer_prints) {
        erase_document(opens, id);
        views.erase(id);
        searches.erase(id);
        text_extractions.erase(id);
        previews.erase(id);
        erase_document(source_loads, id);
        editor_thumbnails.erase(id);
        erase_document(saves, id);
        if (answer_prints) {
            for (auto it = prints.begin(); it != prints.end();) {
                if (it->document == id) {
                    superseded_prints.push_back(std::move(*it));
                    it = prints.erase(it);
                } else {
                    ++it;
                }
            }
        } else {
            erase_document(prints, id);
        }
    };

    std::visit(
        [&](auto&& r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, EngineRequest::View>) {
                views.insert_or_assign(r.document, std::move(r));
            } else if constexpr (std::is_same_v<R, EngineRequest::Search>) {
                searches.insert_or_assign(r.document, std::move(r));
            } else if constexpr (std::is_same_v<R, EngineRequest::ExtractText>) {
                text_extractions.insert_or_assign(r.document, std::move(r));
            } else if constexpr (std::is_same_v<R, EngineRequest::Open>) {
                drop_document_work(r.document, true);
                opens.push_back(std::move(r));
            } else if constexpr (std::is_same_v<R, EngineRequest::Close>) {
                // The model is gone: prints of the document need no answer.
                drop_document_work(r.document, false);
                std::erase_if(superseded_prints, [&](const auto& p) { return p.document == r.document; });
                closes.push_back(r.document);
            } else if constexpr (std::is_same_v<R, EngineRequest::LoadSource>) {
                source_loads.push_back(std::move(r));
            } else if constexpr (std::is_same_v<R, EngineRequest::EditorThumbnails>) {
                auto& list = editor_thumbnails[r.document];
                for (auto& item : r.items) {
                    std::erase_if(list, [&](const EditorThumbnailItem& old) {
                        return old.source_id == item.source_id && old.page == item.page;
                    });
                    list.push_back(item);
                }
            } else if constexpr (std::is_same_v<R, EngineRequest::SaveEdited>) {
                saves.push_back(std::move(r));
            } else if constexpr (std::is_same_v<R, EngineRequest::CloseSources>) {
                editor_thumbnails.erase(r.document);
                source_closes.push_back(r.document);
            } else if constexpr (std::is_same_v<R, EngineRequest::Preview>) {
                auto it = previews.find(r.document);
                if (it != previews.end() && it->second.params.matches(r.params)) {
                    auto& list = it->second.pages;
                    for (auto& item : r.pages) {
                        std::erase_if(list, [&](const PreviewItem& old) { return old.page == item.page; });
                        list.push_back(item);
                    }
                } else {
                    previews.insert_or_assign(r.document,
                                              PendingPreviews{.pages = std::move(r.pages), .params = r.params});
                }
            } else if constexpr (std::is_same_v<R, EngineRequest::Print>) {
                prints.push_back(std::move(r));
            } else if constexpr (std::is_same_v<R, EngineRequest::Shutdown>) {
                stop = true;
            }
        },
        std::move(request.kind));
}

}  // namespace engine
