#pragma once
// The render thread's print runner: a print job over the engine's open
// document and a printing backend. Render thread only.

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "core/engine/print_jobs.h"
#include "core/print/print_job.h"
#include "platform/printing.h"

namespace print {

// The threads that read direct jobs' files and outlived their jobs (a job
// cancelled while its file was read does not wait for it): joined when this
// goes, so that none outlives the render thread's runner.
class FileReaders {
public:
    FileReaders() = default;
    FileReaders(const FileReaders&) = delete;
    FileReaders& operator=(const FileReaders&) = delete;
    ~FileReaders();
    // `done` tells whether the thread has finished, so that finished ones
    // are joined as new ones come.
    void keep(std::thread thread, std::function<bool()> done);

private:
    struct Kept {
        std::thread thread;
        std::function<bool()> done;
    };
    std::vector<Kept> kept_;
};

// The pages of an engine document; direct mode opens the file again with
// the password it was opened with.
class EnginePageSource final : public PageSource {
public:
    // Non-owning: all must outlive the source. Without `readers`, a direct
    // job waits for its file's reader when it ends.
    EnginePageSource(const engine::EngineDocument& document, const engine::PrintContext& context,
                     FileReaders* readers = nullptr)
        : document_(document), context_(context), readers_(readers) {}
    std::unique_ptr<SourcePage> load_page(std::uint64_t index) override;
    std::optional<PageSize> page_size(std::uint64_t index) override;
    std::unique_ptr<DirectDocument> open_direct() override;

private:
    const engine::EngineDocument& document_;
    const engine::PrintContext& context_;
    FileReaders* readers_;
};

// Runs each job on the backend and reports each printed page.
engine::PrintRunner make_print_runner(std::shared_ptr<platform::PrintBackend> backend);

// False when the engine found the document's cross-reference table broken
// and shows the objects it found by scanning, which the structure library
// may read apart: such a file's pages go as what is on screen.
bool engine_table_sound(const engine::EngineDocument& document);

}  // namespace print
