#pragma once
// The print part of the model: the preview pages wanted and drawn, and the
// job under way with its progress and outcome. UI thread only.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "core/engine/protocol.h"
#include "core/model/model_values.h"

namespace model {

class PrintSession {
public:
    const std::map<std::uint64_t, SizedImage>& preview_images() const { return preview_images_; }
    const std::map<std::uint64_t, ImageSize>& wanted_previews() const { return wanted_previews_; }
    const std::map<std::uint64_t, ImageSize>& requested_previews() const { return requested_previews_; }
    // Rotation and grey of the preview; none when no preview was asked for
    // since the last release.
    const std::optional<values::RenderParams>& preview_params() const { return preview_params_; }
    // While a job runs.
    const std::optional<PrintProgress>& progress() const { return progress_; }
    const engine::CancelFlag& cancel_flag() const { return cancel_; }
    const PrintOutcome& outcome() const { return outcome_; }

    // The model's operations.

    // Wants exactly these pages with that look; returns the ones not asked
    // for yet at their size.
    std::vector<engine::PreviewItem> want_previews(const std::vector<engine::PreviewItem>& pages,
                                                   values::RenderParams params, ReleaseList& released);
    void clear_preview(ReleaseList& released);
    void release_preview(ReleaseList& released);
    // A job starts; its cancel flag is the one to send.
    engine::CancelFlag begin_print(std::uint64_t pages);
    void end_print(PrintOutcome outcome);
    // The outcome once; none while a job runs or after it was taken.
    std::optional<PrintOutcome> take_outcome();
    // Sets the job's cancel flag; nothing without a job.
    bool cancel();

    void apply(engine::EngineReply::PreviewPage& reply, ReleaseList& released);
    void apply(engine::EngineReply::PrintProgress& reply);
    void apply(engine::EngineReply::PrintFinished& reply);

private:
    std::map<std::uint64_t, SizedImage> preview_images_;
    std::map<std::uint64_t, ImageSize> wanted_previews_;
    std::map<std::uint64_t, ImageSize> requested_previews_;
    std::optional<values::RenderParams> preview_params_;
    std::optional<PrintProgress> progress_;
    engine::CancelFlag cancel_;
    PrintOutcome outcome_;
};

}  // namespace model
