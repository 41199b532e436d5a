#pragma once
// The print family of render-thread work: preview pages and print jobs.
// Render thread only.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/engine_document.h"
#include "core/engine/protocol.h"
#include "core/engine/render_state.h"

namespace engine {

// What a print job needs besides its document: the file as it was opened.
struct PrintContext {
    FileStamp stamp;
    std::string path;
    std::optional<std::string> password;
};

using PrintResult = std::expected<void, PrintError>;

// Prints a job on the render thread and returns when it has ended; sends
// progress replies itself.
using PrintRunner = std::function<PrintResult(const EngineDocument&, const PrintContext&, const PrintJob&,
                                              const CancelFlag&, const ReplySender&, DocumentId)>;

struct PendingPreviews {
    std::vector<PreviewItem> pages;
    RenderParams params;
};

struct PrintBatch {
    std::vector<EngineRequest::Print> prints;
    // Pages of one look add up; another rotation or grey replaces the list.
    std::map<DocumentId, PendingPreviews> previews;
    // Prints that a later open of their document took out of the batch; each
    // is answered as failed so that nobody waits for it.
    std::vector<EngineRequest::Print> superseded;

    bool empty() const;
    void fold(EngineRequest::Preview request);
    void fold(EngineRequest::Print request);
    // An open answers the document's prints; after a close nobody listens.
    void drop_document(DocumentId id, bool answer_prints);
};

// Previews, the superseded prints' answers, then the prints. False when the
// replies have nowhere to go.
bool serve_print(RenderContext& context, const PrintBatch& batch, const PrintRunner& runner);

}  // namespace engine
