#pragma once
// The one thread that calls the PDF engine: it binds the library, reports
// once, then serves requests in batches until it is told to stop.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/engine/engine_document.h"
#include "core/engine/print_jobs.h"
#include "core/engine/protocol.h"

namespace engine {

// What start-up returns when the thread ended without reporting.
inline constexpr std::string_view kRenderThreadFailed = "レンダリングスレッドの起動に失敗しました";

struct RenderThreadOptions {
    // Where the library is looked for first; the executable's folder when unset.
    std::optional<std::string> library_dir;
    // Replaces the binding step (tests make it fail or throw).
    std::function<std::expected<void, std::string>()> bind;
    // Without one, every print job of an open document fails with PrintError::Other.
    PrintRunner print_runner;
};

struct RenderThread {
    RequestSender requests;
    ReplyReceiver replies;
    // Joined by the owner after it has sent the stop request.
    std::thread thread;
};

// Starts the thread and blocks until it has bound the library. On failure
// the thread has ended and its error text is returned.
std::expected<RenderThread, std::string> start_render_thread(RenderThreadOptions options = {});

}  // namespace engine
