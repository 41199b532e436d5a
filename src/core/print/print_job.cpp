#include "core/print/print_job.h"

#include <utility>

#include "core/print/placement.h"

namespace print {

namespace {

inline constexpr std::uint64_t kMaxPageIndex = 2'147'483'647;

enum class Drawn : std::uint8_t { Done, Cancelled, RenderFailed, SpoolFailed };

Drawn draw_bands(platform::PrintDocument& document, SourcePage& page, const PagePlacement& placement,
                 std::uint8_t rotation, const std::atomic<bool>& cancel) {
    const RasterPlan plan = raster_plan(placement, document.metrics());
    if (!page.make_band_bitmap(plan.width, plan.band_rows)) return Drawn::RenderFailed;
    for (std::int32_t row = 0; row < plan.height; row += plan.band_rows) {
        if (cancel.load()) return Drawn::Cancelled;
        const BandRows band = band_at(plan, placement, row);
        const auto pixels = page.render_band(row, band.rows, plan.width, plan.height, rotation);
        if (!pixels) return Drawn::RenderFailed;
        const platform::RasterBand out{.pixels = pixels->data,
                                       .stride = pixels->stride,
                                       .width = plan.width,
                                       .rows = band.rows,
                                       .first_row = row,
                                       .image_height = plan.height,
                                       .x = placement.x,
                                       .y = placement.y,
                                       .dest_width = placement.width,
                                       .dest_height = placement.height,
                                       .dest_top = band.dest_top,
                                       .dest_bottom = band.dest_bottom};
        if (!document.send_band(out)) return Drawn::SpoolFailed;
    }
    return Drawn::Done;
}

}  // namespace

JobResult run_job(platform::PrintBackend& backend, PageSource& source, const JobSpec& spec,
                  const std::atomic<bool>& cancel, const ProgressFn& progress) {
    auto started = backend.start_document(spec.printer, spec.settings, spec.document_name);
    if (!started) return std::unexpected(PrintError::Printer);
    std::unique_ptr<platform::PrintDocument> document = std::move(*started);
    const auto fail = [&](PrintError kind) -> JobResult {
        document->abort();
        return std::unexpected(kind);
    };
    const auto& metrics = document->metrics();
    if (metrics.printable_width <= 0 || metrics.printable_height <= 0) return fail(PrintError::Printer);

    // Direct mode only for the very file that was opened, and on paper the
    // pages are not turned on (a PDF's pages keep their own way round); any
    // reason against it falls back to bitmap mode without a word.
    const std::uint8_t turn = document->page_turn() % 4;
    std::unique_ptr<DirectDocument> direct;
    if (spec.file_unchanged && turn == 0 && document->takes_pdf()) direct = source.open_direct();

    const auto rotation = static_cast<std::uint8_t>((spec.rotation + turn) % 4);
    const bool quarter = rotation == 1 || rotation == 3;
    std::uint64_t done = 0;
    for (const std::uint64_t index : spec.pages) {
        if (cancel.load()) {
            document->abort();
            return {};
        }
        if (index > kMaxPageIndex) return fail(PrintError::Other);
        auto page = source.load_page(index);
        if (!page) return fail(PrintError::Render);
        if (!direct && !document->start_page()) return fail(PrintError::Spool);
        const float w = quarter ? page->height() : page->width();
        const float h = quarter ? page->width() : page->height();
        const auto placement = fit_page(w, h, metrics);
        if (!placement) return fail(PrintError::Render);
        if (direct) {
            // The PDF goes out whole after the loop; progress counts the
            // pages taken into it.
            if (!direct->add_page(index)) return fail(PrintError::Render);
        } else {
            switch (draw_bands(*document, *page, *placement, rotation, cancel)) {
                case Drawn::Done: break;
                case Drawn::Cancelled: document->abort(); return {};
                case Drawn::RenderFailed: return fail(PrintError::Render);
                case Drawn::SpoolFailed: return fail(PrintError::Spool);
            }
            if (!document->end_page()) return fail(PrintError::Spool);
        }
        ++done;
        if (progress) progress(done, spec.pages.size());
    }
    if (direct) {
        auto pdf = direct->finish();
        if (!pdf) return fail(PrintError::Render);
        if (!document->send_pdf(*pdf)) return fail(PrintError::Spool);
    }
    // A failed end is not aborted: the document is already handed over.
    if (!document->end()) return std::unexpected(PrintError::Spool);
    return {};
}

}  // namespace print
