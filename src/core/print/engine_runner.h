#pragma once
// The render thread's print runner: a print job over the engine's open
// document and a printing backend. Render thread only.

#include <memory>

#include "core/engine/print_jobs.h"
#include "core/print/print_job.h"
#include "platform/printing.h"

namespace print {

// The pages of an engine document; direct mode opens the file again with
// the password it was opened with.
class EnginePageSource final : public PageSource {
public:
    // Non-owning: both must outlive the source.
    EnginePageSource(const engine::EngineDocument& document, const engine::PrintContext& context)
        : document_(document), context_(context) {}
    std::unique_ptr<SourcePage> load_page(std::uint64_t index) override;
    std::optional<PageSize> page_size(std::uint64_t index) override;
    std::unique_ptr<DirectDocument> open_direct() override;

private:
    const engine::EngineDocument& document_;
    const engine::PrintContext& context_;
};

// Runs each job on the backend and reports each printed page.
engine::PrintRunner make_print_runner(std::shared_ptr<platform::PrintBackend> backend);

}  // namespace print
