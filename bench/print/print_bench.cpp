// Pages per second of a 100-page document to a cups-pdf queue of a private
// scheduler, in direct and bitmap mode, from the job's start until the
// queue has written its file; the reference is `lp` of the same file, timed
// the same way in the same run. The peak resident memory of each mode is
// reported too: bitmap mode should stay near one band (16 MiB) above direct.
// Needs root (the cups-pdf backend); run by hand.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/engine/engine_document.h"
#include "core/engine/pdfium_api.h"
#include "core/print/engine_runner.h"
#include "core/print/printer_list.h"
#include "cupsd.h"
#include "pdf_builder.h"
#include "platform/printing.h"

namespace {

constexpr int kPages = 100;

struct Setup {
    std::unique_ptr<fixtures::PrivateCupsd> cupsd;
    std::string document;
    std::string error;
};

Setup& setup() {
    static Setup s = [] {
        Setup out;
        auto started = fixtures::PrivateCupsd::start();
        if (!started) {
            out.error = started.error();
            return out;
        }
        out.cupsd = std::move(*started);
        if (!out.cupsd->add_pdf_queue("pdf", "iso_a4_210x297mm") || !out.cupsd->run("lpadmin -d pdf")) {
            out.error = "lpadmin could not add the queue";
            return out;
        }
        fixtures::DocSpec doc;
        for (int i = 0; i < kPages; ++i)
            doc.pages.push_back({.width = 595,
                                 .height = 842,
                                 .lines = {"Page " + std::to_string(i + 1), "The quick brown fox jumps over the dog."},
                                 .rects = {{72, 72, 300, 200, 0x3366CC}}});
        out.document = out.cupsd->dir() + "/hundred.pdf";
        fixtures::write_pdf(out.document, doc);
        return out;
    }();
    return s;
}

bool queue_busy() {
    FILE* pipe = ::popen("lpstat -o pdf 2>/dev/null", "r");
    if (!pipe) return false;
    char c;
    const bool any = std::fread(&c, 1, 1, pipe) == 1;
    ::pclose(pipe);
    return any;
}

void wait_idle() {
    while (queue_busy()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void clear_outputs() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(setup().cupsd->output_dir("pdf"), ec))
        std::filesystem::remove(e.path(), ec);
}

// Resets the process's peak resident size, so that each mode reports its own.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double peak_mib() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

void PrintToCupsPdf(benchmark::State& state, bool bitmap) {
    auto& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    if (!engine::pdfium::bind(TARVOK_BIN_DIR)) {
        state.SkipWithError("no engine library");
        return;
    }
    auto backend = platform::system_print_backend();
    auto settings = print::load_printer_settings(*backend, "pdf", std::nullopt);
    if (!settings) {
        state.SkipWithError("the queue gave no settings");
        return;
    }
    auto doc = engine::EngineDocument::open_file(s.document, std::nullopt);
    // A stamp that cannot match makes the job take bitmap mode.
    const engine::PrintContext context{
        .stamp = bitmap ? engine::FileStamp{} : *engine::file_stamp(s.document), .path = s.document};
    engine::PrintJob job{.printer_name = "pdf", .driver_settings = settings->settings, .document_name = "hundred"};
    for (int i = 0; i < kPages; ++i) job.pages.push_back(i);
    auto runner = print::make_print_runner(backend);
    auto [sender, receiver] = util::make_channel<engine::EngineReply>();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    double peak = 0;
    for (auto _ : state) {
        clear_outputs();
        reset_peak();
        const auto result = runner(**doc, context, job, cancel, sender, 1);
        peak = std::max(peak, peak_mib());
        if (!result) {
            state.SkipWithError("the job failed");
            return;
        }
        wait_idle();
        while (receiver.try_receive()) {
        }
    }
    state.counters["pages_per_s"] = benchmark::Counter(double(kPages) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["peak_MiB"] = peak;
}

void LpReference(benchmark::State& state) {
    auto& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    const std::string command = "lp -d pdf '" + s.document + "' >/dev/null";
    for (auto _ : state) {
        clear_outputs();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("lp failed");
            return;
        }
        wait_idle();
    }
    state.counters["pages_per_s"] = benchmark::Counter(double(kPages) * state.iterations(), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(LpReference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(PrintToCupsPdf, direct, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(PrintToCupsPdf, bitmap, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
