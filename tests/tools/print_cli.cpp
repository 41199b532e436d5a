// Prints pages of a PDF file to a printer through the real render thread,
// for tests and for checking a printer by hand:
//   print_cli FILE PRINTER PAGES [--copies N] [--rotation R] [--cancel-after K]
//             [--cancel-after-ms MS] [--run-after K COMMAND] [--password P]
//             [--cancel-at read|judged|written:K|compared:K|sheet:K] [--touch] [--show]
// PAGES are 1-based, comma-separated ("1,3,5"). --touch saves the file anew
// after it is opened, so that the job prints in bitmap mode. Writes one
// line per printed page ("progress 1/3") and the outcome ("success",
// "failed <kind>"); exits 0 on success. --run-after runs a shell command once
// the K-th page is reported. --cancel-after-ms cancels the job MS
// milliseconds after it was asked for, wherever it is by then. --cancel-at
// cancels a direct job on its own thread at a point it passes: "read" (the
// file read again), "judged" (its pages judged, its sheets made),
// "written:K" (the first K pieces of its PDF written), "compared:K" (the
// engine's drawing of the first K sheets compared with the screen's) or
// "sheet:K" (the first K sheets' bytes sent), and writes "stopped at ..."
// before the outcome when it was passed. --show writes the printer's
// settings and metrics first.
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/engine/render_thread.h"
#include "core/print/engine_runner.h"
#include "core/print/printer_list.h"
#include "core/util/paths.h"
#include "platform/printing.h"

namespace {

std::optional<std::uint64_t> number(const std::string& text) {
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

std::optional<std::vector<std::uint64_t>> page_list(const std::string& text) {
    std::vector<std::uint64_t> pages;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        auto n = number(text.substr(start, comma - start));
        if (!n || *n == 0) return std::nullopt;
        pages.push_back(*n - 1);
        start = comma + 1;
    }
    return pages;
}

const char* kind_name(values::PrintError e) {
    switch (e) {
        case values::PrintError::NoPrinter: return "no-printer";
        case values::PrintError::Printer: return "printer";
        case values::PrintError::Render: return "render";
        case values::PrintError::Spool: return "spool";
        case values::PrintError::Other: return "other";
    }
    return "other";
}

int usage() {
    std::fprintf(stderr,
                 "usage: print_cli FILE PRINTER PAGES [--copies N] [--rotation R] [--cancel-after K] "
                 "[--cancel-after-ms MS] [--cancel-at read|judged|written:K|compared:K|sheet:K] [--run-after K COMMAND] "
                 "[--password P] "
                 "[--touch] [--show]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return usage();
    const std::string file = argv[1];
    const std::string printer = argv[2];
    auto pages = page_list(argv[3]);
    if (!pages) return usage();
    std::uint64_t copies = 1;
    std::uint64_t rotation = 0;
    std::optional<std::uint64_t> cancel_after;
    std::optional<std::uint64_t> cancel_after_ms;
    std::optional<std::uint64_t> run_after;
    std::string run_command;
    std::optional<std::string> password;
    bool touch = false;
    bool show = false;
    std::optional<print::JobPoint> cancel_at;
    std::uint64_t cancel_at_sheets = 0;
    for (int i = 4; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--touch") {
            touch = true;
        } else if (arg == "--show") {
            show = true;
        } else if (arg == "--run-after" && i + 2 < argc) {
            run_after = number(argv[++i]);
            if (!run_after) return usage();
            run_command = argv[++i];
        } else if (arg == "--cancel-at" && has_value) {
            const std::string at = argv[++i];
            if (at == "read") {
                cancel_at = print::JobPoint::Read;
            } else if (at == "judged") {
                cancel_at = print::JobPoint::Judged;
            } else if (at.starts_with("compared:") && number(at.substr(9))) {
                cancel_at = print::JobPoint::Compared;
                cancel_at_sheets = *number(at.substr(9));
            } else if (at.starts_with("written:") && number(at.substr(8))) {
                cancel_at = print::JobPoint::Written;
                cancel_at_sheets = *number(at.substr(8));
            } else if (at.starts_with("sheet:") && number(at.substr(6))) {
                cancel_at = print::JobPoint::SheetSent;
                cancel_at_sheets = *number(at.substr(6));
            } else {
                return usage();
            }
        } else if (arg == "--password" && has_value) {
            password = argv[++i];
        } else if (has_value && (arg == "--copies" || arg == "--rotation" || arg == "--cancel-after" ||
                                 arg == "--cancel-after-ms")) {
            auto n = number(argv[++i]);
            if (!n) return usage();
            if (arg == "--copies") copies = *n;
            if (arg == "--rotation") rotation = *n % 4;
            if (arg == "--cancel-after") cancel_after = *n;
            if (arg == "--cancel-after-ms") cancel_after_ms = *n;
        } else {
            return usage();
        }
    }

    auto backend = platform::system_print_backend();
    auto settings = print::load_printer_settings(*backend, printer, std::nullopt);
    if (!settings) {
        std::printf("failed printer\n");
        return 1;
    }
    if (show) {
        const auto& m = settings->metrics;
        std::printf("%s", std::string(settings->settings.begin(), settings->settings.end()).c_str());
        std::printf("metrics %d %d %d %d %d %d %g %g color %d\n", m.physical_width, m.physical_height,
                    m.physical_offset_x, m.physical_offset_y, m.printable_width, m.printable_height, m.dpi_x,
                    m.dpi_y, settings->color ? 1 : 0);
    }
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    // Where the job was stopped, written by the job's thread before it ends.
    std::mutex stopped_mutex;
    std::string stopped_at;
    if (cancel_at) {
        print::set_job_point_hook([&, cancel](print::JobPoint point, std::uint64_t sheets) {
            if (point != *cancel_at || cancel->load()) return;
            if ((point == print::JobPoint::SheetSent || point == print::JobPoint::Compared ||
                 point == print::JobPoint::Written) &&
                sheets < cancel_at_sheets)
                return;
            {
                const std::lock_guard lock(stopped_mutex);
                stopped_at = point == print::JobPoint::Read     ? "read"
                             : point == print::JobPoint::Judged   ? "judged"
                             : point == print::JobPoint::Compared ? "compared:" + std::to_string(sheets)
                             : point == print::JobPoint::Written  ? "written:" + std::to_string(sheets)
                                                                  : "sheet:" + std::to_string(sheets);
            }
            cancel->store(true);
        });
    }
    auto thread = engine::start_render_thread({.library_dir = util::exe_dir(),
                                               .print_runner = print::make_print_runner(backend)});
    if (!thread) {
        std::fprintf(stderr, "print_cli: the engine did not start: %s\n", thread.error().detail.c_str());
        return 1;
    }
    constexpr engine::DocumentId kDocument = 1;
    auto& requests = thread->requests;
    auto& replies = thread->replies;
    int status = 1;
    // Sets the cancel flag once the time has passed since the request, unless
    // the job ended first.
    std::mutex timer_mutex;
    std::condition_variable timer_wake;
    bool job_over = false;
    std::thread timer;
    requests.send(engine::EngineRequest::Open{.path = file, .password = password, .document = kDocument});
    // No view: the render thread draws nothing of its own before the job
    // (a page that takes long to draw would hold the job behind it).
    requests.send(engine::EngineRequest::View{.visible = engine::PageRange::none(), .document = kDocument});
    while (auto reply = replies.receive()) {
        if (auto* failed = std::get_if<engine::EngineReply::OpenFailed>(&reply->kind)) {
            std::printf("failed open %d\n", static_cast<int>(failed->kind));
            break;
        }
        if (std::get_if<engine::EngineReply::Opened>(&reply->kind)) {
            if (touch) {
                // Saved anew, as another program does: a copy renamed over it.
                // The open document goes on reading the file it opened.
                std::error_code ec;
                const auto path = util::to_fs_path(file);
                auto copy = path;
                copy += ".new";
                std::filesystem::copy_file(path, copy, ec);
                if (!ec) std::filesystem::rename(copy, path, ec);
            }
            engine::PrintJob job{.printer_name = printer,
                                 .driver_settings = backend->with_copies(settings->settings,
                                                                         static_cast<std::uint32_t>(copies), true),
                                 .pages = *pages,
                                 .document_name = std::filesystem::path(file).filename().string(),
                                 .rotation = static_cast<std::uint8_t>(rotation)};
            requests.send(engine::EngineRequest::Print{.job = std::move(job), .cancel = cancel, .document = kDocument});
            if (cancel_after_ms) {
                timer = std::thread([&, at = std::chrono::steady_clock::now() +
                                             std::chrono::milliseconds(*cancel_after_ms)] {
                    std::unique_lock lock(timer_mutex);
                    if (!timer_wake.wait_until(lock, at, [&] { return job_over; })) cancel->store(true);
                });
            }
        } else if (auto* progress = std::get_if<engine::EngineReply::PrintProgress>(&reply->kind)) {
            std::printf("progress %llu/%llu\n", static_cast<unsigned long long>(progress->done),
                        static_cast<unsigned long long>(progress->total));
            std::fflush(stdout);
            if (cancel_after && progress->done >= *cancel_after) cancel->store(true);
            if (run_after && progress->done == *run_after) (void)std::system(run_command.c_str());
        } else if (auto* finished = std::get_if<engine::EngineReply::PrintFinished>(&reply->kind)) {
            {
                std::lock_guard lock(timer_mutex);
                job_over = true;
            }
            timer_wake.notify_all();
            if (timer.joinable()) timer.join();
            {
                const std::lock_guard lock(stopped_mutex);
                if (!stopped_at.empty()) std::printf("stopped at %s\n", stopped_at.c_str());
            }
            if (finished->result) {
                std::printf(cancel->load() ? "cancelled\n" : "success\n");
                status = 0;
            } else {
                std::printf("failed %s\n", kind_name(finished->result.error()));
            }
            break;
        }
    }
    {
        std::lock_guard lock(timer_mutex);
        job_over = true;
    }
    timer_wake.notify_all();
    if (timer.joinable()) timer.join();
    requests.send(engine::EngineRequest::Shutdown{});
    thread->thread.join();
    return status;
}
