#include "core/print/print_job.h"

#include <algorithm>
#include <utility>

#include "core/print/placement.h"

namespace print {

namespace {

inline constexpr std::uint64_t kMaxPageIndex = 2'147'483'647;

enum class Drawn : std::uint8_t { Done, Cancelled, RenderFailed, SpoolFailed };

// A page's bands as bitmap mode draws them, top to bottom.
class Bands {
public:
    Bands(SourcePage& page, const PagePlacement& placement, const platform::PrinterMetrics& metrics,
          std::uint8_t rotation)
        : page_(page), placement_(placement), plan_(raster_plan(placement, metrics)), rotation_(rotation) {
        ready_ = page_.make_band_bitmap(plan_.width, plan_.band_rows);
    }
    bool ready() const { return ready_; }
    bool done() const { return row_ >= plan_.height; }
    // Draws the next band; none when its pixels cannot be read.
    std::optional<platform::RasterBand> next() {
        const std::int32_t row = row_;
        const BandRows band = band_at(plan_, placement_, row);
        const auto pixels = page_.render_band(row, band.rows, plan_.width, plan_.height, rotation_);
        if (!pixels) return std::nullopt;
        row_ += plan_.band_rows;
        return platform::RasterBand{.pixels = pixels->data,
                                    .stride = pixels->stride,
                                    .width = plan_.width,
                                    .rows = band.rows,
                                    .first_row = row,
                                    .image_height = plan_.height,
                                    .x = placement_.x,
                                    .y = placement_.y,
                                    .dest_width = placement_.width,
                                    .dest_height = placement_.height,
                                    .dest_top = band.dest_top,
                                    .dest_bottom = band.dest_bottom};
    }

private:
    SourcePage& page_;
    PagePlacement placement_;
    RasterPlan plan_;
    std::uint8_t rotation_;
    bool ready_ = false;
    std::int32_t row_ = 0;
};

Drawn draw_bands(platform::PrintDocument& document, SourcePage& page, const PagePlacement& placement,
                 std::uint8_t rotation, const std::atomic<bool>& cancel) {
    Bands bands(page, placement, document.metrics(), rotation);
    if (!bands.ready()) return Drawn::RenderFailed;
    while (!bands.done()) {
        if (cancel.load()) return Drawn::Cancelled;
        const auto band = bands.next();
        if (!band) return Drawn::RenderFailed;
        if (!document.send_band(*band)) return Drawn::SpoolFailed;
    }
    return Drawn::Done;
}

// A page's sheet image, drawn through the bands bitmap mode sends.
class PageImageDraw final : public SheetImageDraw {
public:
    PageImageDraw(std::unique_ptr<SourcePage> page, const PagePlacement& placement,
                  const platform::PrinterMetrics& metrics, std::uint8_t rotation,
                  std::unique_ptr<platform::SheetImageMaker> maker)
        : page_(std::move(page)), bands_(*page_, placement, metrics, rotation), maker_(std::move(maker)) {}

    Step step() override {
        if (!bands_.ready()) return Step::Failed;
        if (bands_.done()) return Step::Done;
        const auto band = bands_.next();
        if (!band || !maker_->add_band(*band)) return Step::Failed;
        return bands_.done() ? Step::Done : Step::More;
    }
    std::size_t size() const override { return maker_->size(); }
    std::optional<platform::SheetImage> take() override { return maker_->finish(); }

private:
    std::unique_ptr<SourcePage> page_;
    Bands bands_;
    std::unique_ptr<platform::SheetImageMaker> maker_;
};

JobPointHook& job_point_hook() {
    static JobPointHook hook;
    return hook;
}

}  // namespace

void set_job_point_hook(JobPointHook hook) { job_point_hook() = std::move(hook); }

void pass_job_point(JobPoint point, std::uint64_t sheets) {
    if (const auto& hook = job_point_hook()) hook(point, sheets);
}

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

    // Direct mode only for the very file that was opened, and for a PDF on
    // paper the pages are not turned on (the scheduler would lay a sheet's
    // PDF across it once more); a printer that takes no PDF may have the
    // engine draw into it instead. Any reason against it falls back to
    // bitmap mode without a word.
    const std::uint8_t turn = document->page_turn() % 4;
    std::unique_ptr<DirectDocument> direct;
    platform::EnginePages* engine_pages = nullptr;
    if (spec.file_unchanged && turn == 0 && document->takes_pdf()) {
        direct = source.open_direct();
    } else if (spec.file_unchanged && !document->takes_pdf()) {
        engine_pages = document->engine_pages(spec.path, spec.password);
    }

    const auto rotation = static_cast<std::uint8_t>((spec.rotation + turn) % 4);
    const bool quarter = rotation == 1 || rotation == 3;
    const std::uint64_t total = spec.pages.size();
    // Progress grows with each page sent.
    std::uint64_t reported = 0;
    const auto report = [&](std::uint64_t done) {
        if (done <= reported) return;
        reported = done;
        if (progress) progress(done, total);
    };
    if (direct) {
        std::vector<SheetPage> sheets;
        sheets.reserve(spec.pages.size());
        for (const std::uint64_t index : spec.pages) {
            if (cancel.load()) {
                document->abort();
                return {};
            }
            if (index > kMaxPageIndex) return fail(PrintError::Other);
            const auto size = source.page_size(index);
            if (!size) return fail(PrintError::Render);
            const float w = quarter ? size->height : size->width;
            const float h = quarter ? size->width : size->height;
            const auto placement = fit_page(w, h, metrics);
            if (!placement) return fail(PrintError::Render);
            // The sheet as the printer would draw it: the page at its
            // placement on the paper, turned as the view shows it.
            const float px = kPointsPerInch / metrics.dpi_x;
            const float py = kPointsPerInch / metrics.dpi_y;
            sheets.push_back({.index = index,
                              .sheet_width = static_cast<float>(metrics.physical_width) * px,
                              .sheet_height = static_cast<float>(metrics.physical_height) * py,
                              .x = static_cast<float>(std::int64_t{metrics.physical_offset_x} + placement->x) * px,
                              .y = static_cast<float>(std::int64_t{metrics.physical_offset_y} + placement->y) * py,
                              .width = static_cast<float>(placement->width) * px,
                              .height = static_cast<float>(placement->height) * py,
                              .rotation = rotation});
        }
        // A page that does not go as vectors goes as its bitmaps on its
        // sheet: drawn on this thread, a band each build step.
        direct->draw_images_with([&, rotation, quarter](std::uint64_t index) -> std::unique_ptr<SheetImageDraw> {
            auto page = source.load_page(index);
            if (!page) return nullptr;
            const float w = quarter ? page->height() : page->width();
            const float h = quarter ? page->width() : page->height();
            const auto placement = fit_page(w, h, metrics);
            auto maker = document->sheet_image();
            if (!placement || !maker) return nullptr;
            return std::make_unique<PageImageDraw>(std::move(page), *placement, metrics, rotation, std::move(maker));
        });
        // The build reads the cancel flag between its short waits; whatever
        // stops it, nothing has gone out yet and bitmaps take over.
        if (total > 0 && direct->begin(std::move(sheets))) {
            for (;;) {
                if (cancel.load()) {
                    document->abort();
                    return {};
                }
                const auto step = direct->build_step();
                if (step == DirectDocument::Build::Working) continue;
                if (step == DirectDocument::Build::Stopped) direct.reset();
                break;
            }
        } else {
            direct.reset();
        }
    }
    if (direct) {
        // The PDF goes out as it is written, in parts, the cancel flag read
        // before every part and while the next is awaited; after each
        // sheet's bytes (at least kPdfAskEvery apart) and at the end, the
        // printer is asked whether it still has the job.
        enum class Stop : std::uint8_t { None, Cancelled, Spool } stop = Stop::None;
        std::uint64_t sent = 0;
        std::uint64_t asked = 0;
        const auto ask = [&] {
            asked = sent;
            return document->still_wanted();
        };
        const DirectDocument::Sink sink{
            .send =
                [&](std::span<const std::uint8_t> bytes) {
                    while (!bytes.empty()) {
                        if (cancel.load()) {
                            stop = Stop::Cancelled;
                            return false;
                        }
                        const std::size_t n = std::min(bytes.size(), kPdfPart);
                        if (!document->send_pdf(bytes.first(n))) {
                            stop = Stop::Spool;
                            return false;
                        }
                        sent += n;
                        bytes = bytes.subspan(n);
                    }
                    return true;
                },
            .cancelled =
                [&] {
                    if (!cancel.load()) return false;
                    stop = Stop::Cancelled;
                    return true;
                },
            .sheets_sent =
                [&](std::uint64_t sheets) {
                    // The last sheet counts once the whole PDF has gone.
                    report(std::min(sheets, total - 1));
                    pass_job_point(JobPoint::SheetSent, sheets);
                    if (sent - asked >= kPdfAskEvery && !ask()) {
                        stop = Stop::Spool;
                        return false;
                    }
                    return true;
                },
        };
        const auto result = direct->finish(sink);
        if (stop == Stop::Cancelled) {
            document->abort();
            return {};
        }
        if (stop == Stop::Spool) return fail(PrintError::Spool);
        if (result == DirectDocument::Sent::Done) {
            if (sent == 0) return fail(PrintError::Render);
            if (!ask()) return fail(PrintError::Spool);
            report(total);
        } else if (sent > 0) {
            return fail(PrintError::Render);
        } else {
            // A PDF that failed before its first byte leaves the job to
            // bitmaps.
            direct.reset();
        }
    }
    if (!direct) {
        std::uint64_t done = 0;
        for (const std::uint64_t index : spec.pages) {
            if (cancel.load()) {
                document->abort();
                return {};
            }
            if (index > kMaxPageIndex) return fail(PrintError::Other);
            auto page = source.load_page(index);
            if (!page) return fail(PrintError::Render);
            if (!document->start_page()) return fail(PrintError::Spool);
            const float w = quarter ? page->height() : page->width();
            const float h = quarter ? page->width() : page->height();
            const auto placement = fit_page(w, h, metrics);
            if (!placement) return fail(PrintError::Render);
            if (engine_pages) {
                const platform::PageArea area{.x = placement->x, .y = placement->y, .width = placement->width,
                                              .height = placement->height};
                if (!engine_pages->draw_page(index, area, rotation)) return fail(PrintError::Render);
            } else {
                switch (draw_bands(*document, *page, *placement, rotation, cancel)) {
                    case Drawn::Done: break;
                    case Drawn::Cancelled: document->abort(); return {};
                    case Drawn::RenderFailed: return fail(PrintError::Render);
                    case Drawn::SpoolFailed: return fail(PrintError::Spool);
                }
            }
            if (!document->end_page() || !document->still_wanted()) return fail(PrintError::Spool);
            ++done;
            report(done);
        }
    }
    // A failed end is not aborted: the document is already handed over.
    if (!document->end()) return std::unexpected(PrintError::Spool);
    return {};
}

}  // namespace print
