#include "core/engine/editor_jobs.h"

#include <algorithm>
#include <expected>
#include <string>
#include <utility>
#include <variant>

#include "core/engine/page_content.h"
#include "core/engine/page_render.h"
#include "platform/platform.h"

namespace engine {

namespace p = pdfium;

bool EditorBatch::empty() const {
    return source_loads.empty() && saves.empty() && superseded_saves.empty() && source_closes.empty() &&
           thumbnails.empty();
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
    // Loads sent before the close are for the editor that closed; loads
    // after it stay queued behind the close.
    std::erase_if(source_loads, [&](const auto& load) { return load.document == request.document; });
    thumbnails.erase(request.document);
    source_closes.push_back(request.document);
}

void EditorBatch::drop_document(DocumentId id) {
    std::erase_if(source_loads, [id](const auto& load) { return load.document == id; });
    thumbnails.erase(id);
    for (auto it = saves.begin(); it != saves.end();) {
        if (it->document == id) {
            superseded_saves.push_back(std::move(*it));
            it = saves.erase(it);
        } else {
            ++it;
        }
    }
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
    context.sources[load.document].insert_or_assign(load.source_id, std::move(*loaded));
    reply(std::move(sizes));
}

// The tab's document for id 0, else the stored source; null when unknown.
const EngineDocument* find_source(RenderContext& context, DocumentId id, const OpenDocument& doc,
                                  std::uint64_t source_id) {
    if (source_id == 0) return doc.document.get();
    const SourceMap* sources = context.sources_of(id);
    if (!sources) return nullptr;
    auto it = sources->find(source_id);
    return it == sources->end() ? nullptr : it->second.get();
}

void serve_editor_thumbnails(RenderContext& context, DocumentId id, const std::vector<EditorThumbnailItem>& items) {
    OpenDocument* doc = context.find(id);
    if (!doc) return;
    for (const auto& item : items) {
        const EngineDocument* source = find_source(context, id, *doc, item.source_id);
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

struct StringWriter : p::FPDF_FILEWRITE {
    std::string bytes;
    static int write_block(p::FPDF_FILEWRITE* self, const void* data, unsigned long size) {
        static_cast<StringWriter*>(self)->bytes.append(static_cast<const char*>(data), size);
        return 1;
    }
};

// The new document's file bytes: runs of pages of one source imported
// together, appended in order.
std::expected<std::string, EditError> build_output(RenderContext& context, DocumentId id, const OpenDocument& doc,
                                                  const std::vector<PageRef>& pages) {
    if (pages.empty()) return std::unexpected(EditError::ImportFailed);
    ScopedDocument out(p::FPDF_CreateNewDocument());
    if (!out) return std::unexpected(EditError::WriteFailed);
    for (std::size_t i = 0; i < pages.size();) {
        const std::uint64_t source_id = pages[i].source_id;
        std::vector<std::uint64_t> run;
        for (; i < pages.size() && pages[i].source_id == source_id; ++i) run.push_back(pages[i].page);
        const EngineDocument* source = find_source(context, id, doc, source_id);
        if (!source) return std::unexpected(EditError::ImportFailed);
        const std::string range = page_range_text(run);
        if (!p::FPDF_ImportPages(out.get(), source->handle(), range.c_str(), p::FPDF_GetPageCount(out.get())))
            return std::unexpected(EditError::ImportFailed);
    }
    StringWriter writer;
    writer.version = 1;
    writer.WriteBlock = &StringWriter::write_block;
    if (!p::FPDF_SaveWithVersion(out.get(), &writer, 0, 17)) return std::unexpected(EditError::WriteFailed);
    return std::move(writer.bytes);
}

SaveOutcome failed(EditError kind) { return SaveOutcome{SaveOutcome::Failed{.kind = kind}}; }

bool takes_document_pages(const EngineRequest::SaveEdited& save) {
    return std::ranges::any_of(save.outputs, [](const SaveOutput& output) {
        return std::ranges::any_of(output.pages, [](const PageRef& page) { return page.source_id == 0; });
    });
}

// Where the system cannot rename over a file held open, the document lets
// go of its file for the final rename and takes it up again when that fails
// (the file is then as it was).
void reopen_after_failed_replace(RenderContext& context, DocumentId id) {
    OpenDocument* doc = context.find(id);
    if (!doc || doc->document) return;
    auto reopened = EngineDocument::open_file(doc->path, doc->password, context.whole_file_limit);
    if (!reopened) {
        context.documents.erase(id);
        if (context.active == id) context.active.reset();
        return;
    }
    doc->document = std::move(*reopened);
    doc->stamp = doc->document->opened_stamp().value_or(FileStamp{});
}

SaveOutcome run_save(RenderContext& context, const EngineRequest::SaveEdited& save, FileOps& files) {
    OpenDocument* doc = context.find(save.document);
    if (!doc) return failed(EditError::NotOpen);
    // Nothing to put in place: the document stays open and untouched.
    if (save.overwrite && save.outputs.empty()) return failed(EditError::WriteFailed);

    // A document read lazily gives its pages from its file as the engine
    // goes: they are taken only while that file is the one opened, untouched
    // (a rewrite that put its last-write time back still shows in its
    // status). One read whole gives them from the bytes taken at the open,
    // so a new file can be made of them whatever its file has become (a
    // reload that met it broken keeps the document). An overwrite always
    // wants the file untouched: it replaces that file.
    const bool wants_file_untouched = takes_document_pages(save) && (save.overwrite || !doc->document->read_whole());
    auto document_intact = [&] {
        const auto now = doc->document->current_stamp();
        return now && now->same_state(doc->stamp);
    };
    if (wants_file_untouched && !document_intact()) return failed(EditError::DocumentChanged);
    std::optional<std::string> backup;
    bool document_missing = false;
    if (save.overwrite) {
        // The path names the file opened, or nothing (it was removed: there
        // is nothing to back up). Anything else is not the user's document.
        const auto at_path = file_stamp(save.overwrite->path);
        if (at_path && !at_path->same_state(doc->stamp)) return failed(EditError::DocumentChanged);
        if (at_path) backup = save.overwrite->backup_path;
        document_missing = !at_path;
    }
    if (context.sole_instance) {
        for (const auto& output : save.outputs) remove_leftover_temporaries(output.path, context.cleaned_folders);
        if (save.overwrite) remove_leftover_temporaries(save.overwrite->path, context.cleaned_folders);
        if (backup) remove_leftover_temporaries(*backup, context.cleaned_folders);
    }

    // Every output is written before any is put in place, so a change of
    // the document found after reading its pages puts none of them in place.
    std::vector<std::string> temporaries;
    auto give_up = [&](EditError kind) {
        for (const auto& temporary : temporaries) (void)files.remove(temporary);  // best effort
        return failed(kind);
    };
    for (std::size_t i = 0; i < save.outputs.size(); ++i) {
        const SaveOutput& output = save.outputs[i];
        auto bytes = build_output(context, save.document, *doc, output.pages);
        if (!bytes) return give_up(bytes.error());
        const std::string& target = save.overwrite && i == 0 ? save.overwrite->path : output.path;
        auto temporary = write_temporary(files, target, *bytes);
        if (!temporary) return give_up(EditError::WriteFailed);
        temporaries.push_back(std::move(*temporary));
    }
    if (wants_file_untouched && !document_intact()) return give_up(EditError::DocumentChanged);
    // A close that failed once a file was in place is told, not taken for a failure.
    bool close_failed = false;
    for (std::size_t i = save.overwrite ? 1 : 0; i < save.outputs.size(); ++i) {
        auto placed = place_new_file(files, temporaries[i], save.outputs[i].path);
        if (!placed) {
            // Files put in place before stay; what is not yet placed goes.
            std::vector<std::string> left;
            if (save.overwrite) left.push_back(temporaries.front());
            left.insert(left.end(), temporaries.begin() + static_cast<std::ptrdiff_t>(i + 1), temporaries.end());
            temporaries = std::move(left);
            return give_up(placed.error());
        }
        close_failed = close_failed || placed->close_failed;
    }
    if (!save.overwrite)
        return SaveOutcome{SaveOutcome::Written{.files = save.outputs.size()}, close_failed};
    // In the removed document's place the new file is no more open than the document was.
    if (document_missing && !doc->document->give_file_access_to(temporaries.front()))
        return give_up(EditError::WriteFailed);

    // The document keeps its file open until the new one is in place, so a
    // failed replace leaves everything as it was, the sources too.
    auto let_go = [&] {
        if (!platform::open_files_can_be_replaced()) doc->document.reset();
    };
    auto replaced =
        replace_document(files, temporaries.front(), save.overwrite->path, backup, let_go, !document_missing);
    if (!replaced) {
        reopen_after_failed_replace(context, save.document);
        return failed(replaced.error());
    }
    // The tab opens the new file.
    context.documents.erase(save.document);
    if (context.active == save.document) context.active.reset();
    close_failed = close_failed || replaced->close_failed;
    if (backup) return SaveOutcome{SaveOutcome::OverwrittenWithBackup{.backup_path = *backup}, close_failed};
    return SaveOutcome{SaveOutcome::Overwritten{}, close_failed};
}

void serve_save(RenderContext& context, const EngineRequest::SaveEdited& save, FileOps& files) {
    SaveOutcome outcome = run_save(context, save, files);
    context.send(EngineReply::Saved{.outcome = std::move(outcome), .document = save.document, .request = save.request});
}

}  // namespace

bool serve_editor(RenderContext& context, EditorBatch& batch, FileOps& files) {
    for (const DocumentId id : batch.source_closes) context.sources.erase(id);
    for (auto& load : batch.source_loads) {
        serve_load_source(context, load);
        if (context.dead) return false;
    }
    for (const auto& [id, items] : batch.thumbnails) {
        serve_editor_thumbnails(context, id, items);
        if (context.dead) return false;
    }
    for (const auto& save : batch.superseded_saves) {
        context.send(EngineReply::Saved{
            .outcome = failed(EditError::NotOpen), .document = save.document, .request = save.request});
        if (context.dead) return false;
    }
    for (const auto& save : batch.saves) {
        serve_save(context, save, files);
        if (context.dead) return false;
    }
    return true;
}

}  // namespace engine
