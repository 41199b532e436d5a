#include "core/engine/render_thread.h"
#include "core/util/paths.h"

#include <system_error>
#include <utility>

#include "core/engine/pdfium_api.h"
#include "core/engine/render_batch.h"
#include "core/engine/render_state.h"

namespace engine {

namespace {

class RenderLoop {
public:
    RenderLoop(RequestReceiver& requests, ReplySender& replies, const RenderThreadOptions& options)
        : requests_(requests), context_(replies), print_runner_(options.print_runner), file_ops_(options.file_ops) {
        context_.sole_instance = options.sole_instance;
        context_.whole_file_limit = options.whole_file_limit;
    }

    void run() {
        while (!context_.dead) {
            RequestBatch batch;
            const bool work = has_view_work(context_);
            if (work) {
                auto first = requests_.try_receive();
                if (first) {
                    batch.fold(std::move(*first));
                } else if (first.error() == util::RecvError::Closed) {
                    batch.stop = true;
                }
            } else {
                auto first = requests_.receive();
                if (first) {
                    batch.fold(std::move(*first));
                } else {
                    batch.stop = true;
                }
            }
            if (!batch.empty() || batch.stop) {
                // A closed channel found here only ends the draining; the
                // next turn's first receive notices it.
                while (auto more = requests_.try_receive()) batch.fold(std::move(*more));
            }
            if (batch.stop) return;
            if (!batch.empty()) {
                serve(batch);
            } else if (work) {
                view_work_unit(context_);
            }
        }
    }

private:
    // Closes and opens first, the editor's and the printer's work next, and
    // what the views want last, so that it applies to the documents as they
    // now are.
    void serve(RequestBatch& batch) {
        serve_closes(context_, batch.view);
        if (!serve_opens(context_, batch.view)) return;
        if (!serve_editor(context_, batch.editor, file_ops_ ? *file_ops_ : system_file_ops())) return;
        if (!serve_print(context_, batch.print, print_runner_)) return;
        serve_view_updates(context_, batch.view);
    }

    RequestReceiver& requests_;
    RenderContext context_;
    PrintRunner print_runner_;
    std::shared_ptr<FileOps> file_ops_;
};

// Empty on success, else the failure's text.
using StartReport = std::optional<std::string>;

struct RenderThreadArgs {
    RequestReceiver requests;
    util::Sender<StartReport> startup;
    ReplySender replies;
};

void run_render_thread(RequestReceiver requests, ReplySender replies, util::Sender<StartReport> startup,
                       const RenderThreadOptions& options) {
    const auto bound = options.bind ? options.bind() : pdfium::bind(options.library_dir.value_or(util::exe_dir()));
    if (!bound) {
        startup.send(bound.error());
        return;
    }
    startup.send(StartReport{});
    RenderLoop loop(requests, replies, options);
    loop.run();
    // Documents close as the loop goes; the channel ends close on return.
}

void run_render_thread_entry(RenderThreadArgs args, RenderThreadOptions options) noexcept {
    try {
        run_render_thread(std::move(args.requests), std::move(args.replies), std::move(args.startup), options);
    } catch (...) {
        // Nothing leaves the thread: its channel ends are already dropped by
        // the unwinding, which both sides notice as closed channels.
    }
}

}  // namespace

std::expected<RenderThread, EngineStartFailure> start_render_thread(RenderThreadOptions options) {
    auto [request_tx, request_rx] = util::make_channel<EngineRequest>();
    auto [reply_tx, reply_rx] = util::make_channel<EngineReply>();
    auto [startup_tx, startup_rx] = util::make_channel<StartReport>();
    std::thread thread;
    try {
        thread = std::thread(run_render_thread_entry,
                             RenderThreadArgs{.requests = std::move(request_rx),
                                              .startup = std::move(startup_tx),
                                              .replies = std::move(reply_tx)},
                             std::move(options));
    } catch (const std::system_error& error) {
        return std::unexpected(EngineStartFailure{.kind = EngineStartError::ThreadCreation, .detail = error.what()});
    }
    auto report = startup_rx.receive();
    if (!report || *report) {
        thread.join();  // it has ended or is ending
        if (!report) return std::unexpected(EngineStartFailure{.kind = EngineStartError::NoReport});
        return std::unexpected(EngineStartFailure{.kind = EngineStartError::Binding, .detail = std::move(**report)});
    }
    return RenderThread{.requests = std::move(request_tx), .replies = std::move(reply_rx), .thread = std::move(thread)};
}

}  // namespace engine
