// The comparer: one engine beside the render thread's, for a share of a
// direct job's pages (see core/print/sheet_comparers.h). Descriptor 3 is
// the socket to the viewer (it reads as closed once the viewer is gone,
// and this ends), 4 the job's PDF in a memory file sealed before the
// viewer says it is ready. It opens the file on screen by its path and
// goes on only when what it opened has the stamp the viewer opened, then
// answers each page asked with EngineVouch's own comparison. Any failure
// ends it: the viewer then compares its pages itself.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "core/engine/engine_document.h"
#include "core/engine/pdfium_api.h"
#include "core/print/engine_vouch.h"
#include "core/print/sheet_comparers.h"
#include "core/util/paths.h"
#include "platform/child_process.h"

namespace {

constexpr int kSocket = 3;
constexpr int kPdf = 4;

bool read_all(std::span<std::uint8_t> into) { return platform::read_fully(kSocket, into); }

bool write_all(std::span<const std::uint8_t> bytes) { return platform::write_fully(kSocket, bytes); }

int run() {
    namespace wire = print::comparer_wire;
    const auto job = wire::decode_job(read_all);
    if (!job) return 3;
    if (!engine::pdfium::bind(util::exe_dir())) return 4;
    auto shown = engine::EngineDocument::open_file(job->source.path, job->source.password);
    if (!shown) return 5;
    const auto opened = (*shown)->opened_stamp();
    if (!opened || !opened->untouched_since(job->source.stamp)) return 6;
    if (static_cast<std::uint64_t>(engine::pdfium::FPDF_GetPageCount((*shown)->handle())) != job->source.page_count)
        return 6;
    print::EngineVouch vouch(**shown, job->sheets);
    // While the PDF is built, this lane's pages on screen that the judge
    // has found fit are drawn ahead.
    std::size_t admitted = 0;
    std::size_t next = job->lane;
    for (;;) {
        // The lane's first page is drawn before the judge has a word on
        // it: that warms this engine while the job's thread reads the file,
        // at the cost of one page at most.
        const bool can_draw = next < vouch.distinct_pages() && (next < admitted || next == job->lane);
        const int kSockets[] = {kSocket};
        if (!platform::wait_readable(kSockets, std::chrono::milliseconds(can_draw ? 0 : -1))[0]) {
            if (!can_draw) return 7;
            if (!vouch.draw_ahead_of(next)) next = vouch.distinct_pages();  // the budget is spent
            next += job->lanes;
            continue;
        }
        std::uint8_t what = 0;
        if (!read_all({&what, 1})) return 7;
        if (what == wire::kPdfReady) break;
        std::uint8_t count[4];
        if (what != wire::kAdmitted || !read_all(count)) return 7;
        std::uint32_t pages = 0;
        std::memcpy(&pages, count, 4);
        admitted = std::max<std::size_t>(admitted, pages);
    }
    const auto pdf = platform::MappedSealed::map(kPdf);
    if (!pdf) return 8;
    vouch.read_pieces({pdf->bytes()});
    // The render thread opened it: one that does not here has nothing to say.
    if (!vouch.open_pdf()) return 8;
    for (;;) {
        std::uint8_t asked[5];
        if (!read_all(asked)) return 0;  // no more pages
        std::uint32_t page = 0;
        std::memcpy(&page, asked + 1, 4);
        if (asked[0] != wire::kPage || page >= vouch.distinct_pages()) return 9;
        const bool same = vouch.compare(page);
        if (!write_all(wire::encode_answer(page, same, same ? std::string() : vouch.refusal()))) return 10;
    }
}

}  // namespace

int main() { return run(); }
