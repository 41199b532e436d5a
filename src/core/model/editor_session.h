#pragma once
// The page-editor part of the model: the results of loading sources, the
// thumbnails the editor wants and has, and the last save's outcome. UI
// thread only.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "core/engine/protocol.h"
#include "core/model/model_values.h"

namespace model {

class EditorSession {
public:
    const std::map<EditorKey, SizedImage>& images() const { return images_; }
    const std::map<EditorKey, ImageSize>& wanted_thumbnails() const { return wanted_thumbnails_; }
    const std::map<EditorKey, ImageSize>& requested_thumbnails() const { return requested_thumbnails_; }
    const std::map<std::uint64_t, SourceResult>& source_results() const { return source_results_; }
    const std::optional<engine::SaveOutcome>& save_outcome() const { return save_outcome_; }
    // The number of the save whose answer is awaited; none when none is.
    std::optional<std::uint64_t> pending_save() const { return pending_save_; }

    // The model's operations.

    // Source ids are never reused in a model: an editor's ids are above those
    // of every editor closed before it, whose late answers are dropped.
    std::uint64_t new_source_id() { return next_source_++; }
    // A load of this id is under way (an id the caller chose counts as given).
    void loading(std::uint64_t source_id);
    void forget_result(std::uint64_t source_id) { source_results_.erase(source_id); }
    // A new save's number; the outcome of any earlier one is dropped and
    // its late answer ignored.
    std::uint64_t begin_save();
    std::optional<engine::SaveOutcome> take_save_outcome();
    std::optional<SourceResult> take_result(std::uint64_t source_id);
    // Wants exactly these thumbnails; drops the images of pages no longer
    // wanted and returns the ones not asked for yet at their size.
    std::vector<engine::EditorThumbnailItem> want_thumbnails(const std::vector<engine::EditorThumbnailItem>& items,
                                                             ReleaseList& released);
    void clear_thumbnails(ReleaseList& released);
    // The sources are closed: nothing of them stays.
    void close(ReleaseList& released);

    void apply(engine::EngineReply::SourceLoaded& reply);
    void apply(engine::EngineReply::EditorThumbnail& reply, ReleaseList& released);
    void apply(engine::EngineReply::Saved& reply);

private:
    std::map<EditorKey, SizedImage> images_;
    std::map<EditorKey, ImageSize> wanted_thumbnails_;
    std::map<EditorKey, ImageSize> requested_thumbnails_;
    std::map<std::uint64_t, SourceResult> source_results_;
    std::optional<engine::SaveOutcome> save_outcome_;
    std::optional<std::uint64_t> pending_save_;
    std::uint64_t next_save_ = 1;
    std::uint64_t next_source_ = 1;  // 0 is the tab's own document
    std::uint64_t closed_below_ = 1;  // ids below this one belong to closed sources
};

}  // namespace model
