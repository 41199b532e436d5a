#pragma once
// The one thread that calls the PDF engine: it binds the library, reports
// once, then serves requests in batches until it is told to stop.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/engine/engine_document.h"
#include "core/engine/print_jobs.h"
#include "core/engine/protocol.h"
#include "core/engine/save_files.h"

namespace engine {

// The ways the render thread fails to start; the user interface words them.
enum class EngineStartError : std::uint8_t {
    Binding,         // the library did not bind; the detail is the loader's text
    ThreadCreation,  // the system made no thread; the detail is its text
    NoReport,        // the thread ended without reporting; no detail
};

struct EngineStartFailure {
    EngineStartError kind = EngineStartError::NoReport;
    std::string detail;
};

struct RenderThreadOptions {
    // Where the library is looked for first; the executable's folder when unset.
    std::optional<std::string> library_dir;
    // Replaces the binding step (tests make it fail or throw).
    std::function<std::expected<void, std::string>()> bind;
    // Without one, every print job of an open document fails with PrintError::Other.
    PrintRunner print_runner;
    // The process holds the single-instance lock: temporaries left by a
    // killed save are removed when a document of their folder opens.
    bool sole_instance = false;
    // Documents up to this size are read whole at the open (tests lower it
    // to have small files read lazily).
    std::uint64_t whole_file_limit = kWholeFileLimit;
    // The file operations of saves; the system's when none (tests make
    // steps fail).
    std::shared_ptr<FileOps> file_ops;
};

struct RenderThread {
    RequestSender requests;
    ReplyReceiver replies;
    // Joined by the owner after it has sent the stop request.
    std::thread thread;
};

// Starts the thread and blocks until it has bound the library. On failure
// the thread has ended.
std::expected<RenderThread, EngineStartFailure> start_render_thread(RenderThreadOptions options = {});

}  // namespace engine
