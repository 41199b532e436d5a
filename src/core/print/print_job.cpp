#include "core/print/print_job.h"

#include <algorithm>
#include <system_error>
#include <thread>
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

// Direct mode's PDF on its way to the printer: in parts of kPdfPart, the
// cancel flag (and `halt`, when given) read before every part, and the
// printer asked whether it still has the job after a sheet's bytes, at
// least kPdfAskEvery apart.
struct PdfOut {
    enum class Stop : std::uint8_t { None, Cancelled, Spool };
    platform::PrintDocument& document;
    const std::atomic<bool>& cancel;
    const std::atomic<bool>* halt = nullptr;
    Stop stop = Stop::None;
    std::uint64_t sent = 0;
    std::uint64_t asked = 0;

    bool stopped() {
        if (!cancel.load() && !(halt && halt->load())) return false;
        stop = Stop::Cancelled;
        return true;
    }
    bool send(std::span<const std::uint8_t> bytes) {
        while (!bytes.empty()) {
            if (stopped()) return false;
            const std::size_t n = std::min(bytes.size(), kPdfPart);
            if (!document.send_pdf(bytes.first(n))) {
                stop = Stop::Spool;
                return false;
            }
            sent += n;
            bytes = bytes.subspan(n);
        }
        return true;
    }
    bool ask() {
        asked = sent;
        return document.still_wanted();
    }
    bool sheets_sent(std::uint64_t sheets) {
        pass_job_point(JobPoint::SheetSent, sheets);
        if (sent - asked >= kPdfAskEvery && !ask()) {
            stop = Stop::Spool;
            return false;
        }
        return true;
    }
};

// Sends a job's PDF as it is written and while the engine compares its
// sheets, on a thread of its own: the bytes are on their way by the time
// the engine vouches for them. Nothing is printed before the caller
// ends the document, and what went of a PDF the engine then finds apart
// goes with the printer's document.
class AheadSender {
public:
    enum class State : std::uint8_t { Sending, Done, Cancelled, Spool };

    // Null when no thread can be had.
    // `sheets_sent` is told, on the sender's thread, of each sheet whose
    // bytes have all gone.
    static std::unique_ptr<AheadSender> start(platform::PrintDocument& document, DirectDocument::Ahead ahead,
                                              const std::atomic<bool>& cancel,
                                              std::function<void(std::uint64_t)> sheets_sent) {
        std::unique_ptr<AheadSender> self(new AheadSender(document, std::move(ahead), cancel, std::move(sheets_sent)));
        try {
            self->thread_ = std::thread(&AheadSender::run, self.get());
        } catch (const std::system_error&) {
            return nullptr;
        }
        return self;
    }
    ~AheadSender() { stop(); }
    AheadSender(const AheadSender&) = delete;
    AheadSender& operator=(const AheadSender&) = delete;

    // Stops before the next part and waits for the thread.
    void stop() {
        halt_.store(true);
        if (thread_.joinable()) thread_.join();
    }
    // Waits until the PDF has gone or the sending stopped.
    State wait() {
        if (thread_.joinable()) thread_.join();
        return state_.load();
    }
    State state() const { return state_.load(); }
    bool sent_any() const { return sent_any_.load(); }
    const void* keeps() const { return ahead_.keep.get(); }

private:
    AheadSender(platform::PrintDocument& document, DirectDocument::Ahead ahead, const std::atomic<bool>& cancel,
                std::function<void(std::uint64_t)> sheets_sent)
        : ahead_(std::move(ahead)),
          out_{.document = document, .cancel = cancel, .halt = &halt_},
          sheets_sent_(std::move(sheets_sent)) {}

    void run() {
        std::uint64_t counted = 0;
        const std::function<bool()> stopped = [&] { return out_.stopped(); };
        for (std::size_t i = 0;; ++i) {
            const auto piece = ahead_.piece(i, stopped);
            if (!piece) break;
            const auto [bytes, sheets] = *piece;
            const bool sent = out_.send(bytes);
            if (out_.sent > 0) sent_any_.store(true);
            if (!sent) break;
            if (sheets > counted) {
                // No sheet counts once the job is cancelled.
                if (out_.stopped()) break;
                counted = sheets;
                sheets_sent_(sheets);
                if (!out_.sheets_sent(sheets)) break;
            }
        }
        switch (out_.stop) {
            case PdfOut::Stop::None: state_.store(State::Done); break;
            case PdfOut::Stop::Cancelled: state_.store(State::Cancelled); break;
            case PdfOut::Stop::Spool: state_.store(State::Spool); break;
        }
    }

    DirectDocument::Ahead ahead_;
    std::atomic<bool> halt_{false};
    PdfOut out_;
    std::atomic<State> state_{State::Sending};
    std::function<void(std::uint64_t)> sheets_sent_;
    std::atomic<bool> sent_any_{false};
    std::thread thread_;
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
    // A copy: a direct job that sent its PDF ahead in vain starts the
    // printer's document again.
    const platform::PrinterMetrics metrics = document->metrics();
    if (metrics.printable_width <= 0 || metrics.printable_height <= 0) return fail(PrintError::Printer);

    // Direct mode only for the very file that was opened, and for a PDF on
    // paper the pages are not turned on (the scheduler would lay a sheet's
    // PDF across it once more); a printer that takes no PDF may have the
    // engine draw into it instead. Any reason against it falls back to
    // bitmap mode without a word.
    const std::uint8_t turn = document->page_turn() % 4;
    std::unique_ptr<DirectDocument> direct;
    std::unique_ptr<AheadSender> ahead;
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
        // The build reads the cancel flag between its short waits; its PDF
        // goes out ahead as it is written and while the engine compares it.
        // Whatever stops the build, bitmaps take over, on a new document
        // where some of the PDF went.
        const auto drop_ahead = [&]() -> bool {
            if (!ahead) return true;
            ahead->stop();
            const bool sent = ahead->sent_any();
            ahead.reset();
            if (!sent) return true;
            document->abort();
            auto again = backend.start_document(spec.printer, spec.settings, spec.document_name);
            if (!again) return false;
            document = std::move(*again);
            return document->metrics() == metrics && document->page_turn() % 4 == turn && document->takes_pdf();
        };
        if (total > 0 && direct->begin(std::move(sheets))) {
            for (;;) {
                if (cancel.load()) {
                    ahead.reset();
                    document->abort();
                    return {};
                }
                const auto step = direct->build_step();
                if (ahead) {
                    switch (ahead->state()) {
                        case AheadSender::State::Sending:
                        case AheadSender::State::Done: break;
                        case AheadSender::State::Cancelled: continue;  // the flag is read above
                        case AheadSender::State::Spool: ahead.reset(); return fail(PrintError::Spool);
                    }
                }
                auto held = step == DirectDocument::Build::Stopped ? std::nullopt : direct->ahead();
                if (ahead && (!held || held->keep.get() != ahead->keeps()) && !drop_ahead())
                    return fail(PrintError::Printer);
                if (step == DirectDocument::Build::Working) {
                    // Progress is told from the sender's thread while this
                    // one waits on the build; the last sheet counts once the
                    // whole PDF has gone and the engine has vouched for it.
                    if (!ahead && held)
                        ahead = AheadSender::start(*document, std::move(*held), cancel, [&](std::uint64_t sheets) {
                            report(std::min(sheets, total - 1));
                        });
                    continue;
                }
                if (step == DirectDocument::Build::Stopped) direct.reset();
                break;
            }
        } else {
            direct.reset();
        }
    }
    if (direct && ahead) {
        // Vouched for: what is still on its way goes, and the printer is
        // asked once more whether it has the job.
        switch (ahead->wait()) {
            case AheadSender::State::Sending:
            case AheadSender::State::Done: break;
            case AheadSender::State::Cancelled: document->abort(); return {};
            case AheadSender::State::Spool: return fail(PrintError::Spool);
        }
        const bool sent = ahead->sent_any();
        ahead.reset();
        if (!sent) return fail(PrintError::Render);
        if (!document->still_wanted()) return fail(PrintError::Spool);
        report(total);
    } else if (direct) {
        // The PDF goes out as it is written, in parts, the cancel flag read
        // before every part and while the next is awaited; after each
        // sheet's bytes (at least kPdfAskEvery apart) and at the end, the
        // printer is asked whether it still has the job.
        PdfOut out{.document = *document, .cancel = cancel};
        const DirectDocument::Sink sink{
            .send = [&](std::span<const std::uint8_t> bytes) { return out.send(bytes); },
            .cancelled = [&] { return out.stopped(); },
            .sheets_sent =
                [&](std::uint64_t sheets) {
                    // The last sheet counts once the whole PDF has gone.
                    report(std::min(sheets, total - 1));
                    return out.sheets_sent(sheets);
                },
        };
        const auto result = direct->finish(sink);
        if (out.stop == PdfOut::Stop::Cancelled) {
            document->abort();
            return {};
        }
        if (out.stop == PdfOut::Stop::Spool) return fail(PrintError::Spool);
        if (result == DirectDocument::Sent::Done) {
            if (out.sent == 0) return fail(PrintError::Render);
            if (!out.ask()) return fail(PrintError::Spool);
            report(total);
        } else if (out.sent > 0) {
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
