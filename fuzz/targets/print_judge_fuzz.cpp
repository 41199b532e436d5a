// A document's bytes through direct mode's judge and writer, with the real
// structure library and FreeType: open, judge the first pages, add a sheet
// for each page that passes and write the job. The input's last two bytes
// (after the file's end, where readers do not look) steer the run: the last
// where the stop flag is set, the one before it how many chunks the sink
// takes before it refuses, and an odd byte before that has images' data
// read through beside the judge (a page its checks refuse makes no sheet).
// A job that is written whole must open again as a clean file of one page
// to a sheet.
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fuzz_scratch.h"
#include "core/print/job_pdf.h"

namespace fs = std::filesystem;

namespace {

// Where the stop flag goes up, from the last byte: before opening, before
// judging page 0..3, before adding the sheets, before writing, or in the
// sink once it has taken (byte - 8) chunks; from 32 on, never.
enum Point : int { BeforeOpen = 0, BeforeJudge = 1, BeforeSheets = 5, BeforeWrite = 6, InSink = 8, Never = 32 };

using fuzz_scratch::put;
using fuzz_scratch::Scratch;

[[noreturn]] void fail(const char* what) { fuzz_scratch::fail("print_judge", what); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Scratch scratch("print_judge");
    if (size < 2) return 0;
    const int point = data[size - 1];
    const int refuse_after = data[size - 2] == 0xFF ? -1 : data[size - 2] % 64;
    // Odd third-last bytes have images' data read through beside the judge.
    const bool beside = size >= 3 && (data[size - 3] & 1) != 0;

    const fs::path file = scratch.dir / "input.pdf";
    if (!put(file, data, size)) fail("cannot write the input");

    std::atomic<bool> stop{false};
    const auto at = [&](int here) {
        if (point == here) stop = true;
    };

    at(BeforeOpen);
    auto job = print::JobPdf::open(file.string(), std::nullopt, stop);
    if (!job) return 0;
    const auto count = job->page_count();
    if (!count) return 0;
    if (beside) job->check_beside();

    std::vector<print::SheetPage> sheets;
    for (std::uint64_t i = 0; i < *count && i < 4; ++i) {
        at(BeforeJudge + static_cast<int>(i));
        if (!job->judge(i, stop)) {
            (void)job->refusal();
            continue;
        }
        const auto checked = job->settled(i, true);
        if (!checked) fail("a page waited for did not settle");
        if (!*checked) {
            if (job->add_sheet({.index = i, .sheet_width = 10, .sheet_height = 10, .width = 10, .height = 10}))
                fail("a page its checks refused made a sheet");
            continue;
        }
        const auto view = job->view_size(i);
        if (!view) fail("a judged page has no size");
        // Sheets of differing paper and turns, the page placed inside.
        const auto turns = static_cast<std::uint8_t>(i % 4);
        const float w = turns % 2 ? view->height : view->width;
        const float h = turns % 2 ? view->width : view->height;
        sheets.push_back({.index = i, .sheet_width = w + 20, .sheet_height = h + 30, .x = 10, .y = 15,
                          .width = w, .height = h, .rotation = turns});
    }
    at(BeforeSheets);
    std::size_t added = 0;
    for (const auto& sheet : sheets)
        if (job->add_sheet(sheet)) ++added;

    at(BeforeWrite);
    std::vector<std::uint8_t> written;
    int sent = 0;
    std::uint64_t whole = 0;
    const auto result = job->write(
        [&](std::span<const std::uint8_t> chunk, std::uint64_t sheets) {
            at(InSink + sent);
            if (sheets < whole || sheets > added) fail("the sheets counted whole went back or past the job");
            whole = sheets;
            if (refuse_after >= 0 && sent >= refuse_after) return false;
            ++sent;
            written.insert(written.end(), chunk.begin(), chunk.end());
            return true;
        },
        stop);
    if (result != print::JobPdf::Written::Done || added == 0) return 0;

    // What went out whole is a file the structure library reads cleanly.
    const fs::path out = scratch.dir / "job.pdf";
    if (!put(out, written.data(), written.size())) fail("cannot write the job");
    const std::atomic<bool> go{false};
    auto again = print::JobPdf::open(out.string(), std::nullopt, go);
    if (!again) fail("the written job does not open cleanly");
    const auto sheets_read = again->page_count();
    if (!sheets_read || *sheets_read != added) fail("the written job has not one page to a sheet");
    return 0;
}
