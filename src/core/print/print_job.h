#pragma once
// The print job: one print document, its pages in the job's order, each in
// direct mode (the job's own copy of the file, sent as a PDF of sheets, or
// drawn by the engine into the printer's device where the printer opens the
// file itself) or bitmap mode (bands of at most 16 MiB), with progress as the
// pages reach the printer and the cancel flag read before every page, band
// and part of the PDF, and while the PDF is built. Render thread only.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/values/error_kinds.h"
#include "platform/printing.h"

namespace print {

using values::PrintError;
using JobResult = std::expected<void, PrintError>;

struct BandPixels {
    const std::uint8_t* data = nullptr;
    std::int32_t stride = 0;
};

// One page of the document that the job prints from.
class SourcePage {
public:
    virtual ~SourcePage() = default;
    // In points, unrotated.
    virtual float width() const = 0;
    virtual float height() const = 0;
    // The one band bitmap of this page; false when it cannot be made.
    virtual bool make_band_bitmap(std::int32_t width, std::int32_t rows) = 0;
    // Image rows from `row` of the page drawn at width × height onto white;
    // none when the pixels cannot be read in full. Valid until the next call.
    virtual std::optional<BandPixels> render_band(std::int32_t row, std::int32_t rows, std::int32_t width,
                                                  std::int32_t height, std::uint8_t rotation) = 0;
};

// One page of direct mode's PDF: a sheet of the paper's size in points with
// the page drawn into the rectangle where the printer would put it (points
// from the sheet's top-left corner), turned `rotation` quarter turns
// clockwise, as bitmap mode draws it.
struct SheetPage {
    std::uint64_t index = 0;
    float sheet_width = 0;
    float sheet_height = 0;
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    std::uint8_t rotation = 0;
};

// A page drawn as bitmap mode draws it onto the image its sheet carries in
// a direct job's PDF, a band a step.
class SheetImageDraw {
public:
    virtual ~SheetImageDraw() = default;
    enum class Step : std::uint8_t { More, Done, Failed };
    // Draws the next band.
    virtual Step step() = 0;
    // Compressed bytes so far.
    virtual std::size_t size() const = 0;
    // After Done.
    virtual std::optional<platform::SheetImage> take() = 0;
};
// Starts the sheet image of page `index`; null when it is not to be had.
using SheetImages = std::function<std::unique_ptr<SheetImageDraw>(std::uint64_t index)>;

// The job's own copy of the document, from which direct mode builds the PDF
// of the job's sheets while the job waits in short steps, reading the
// cancel flag, and which then goes out in pieces as it is written.
class DirectDocument {
public:
    virtual ~DirectDocument() = default;
    // The job's sheets in print order, all of one paper; false when they
    // cannot be set up.
    virtual bool begin(std::vector<SheetPage> sheets) = 0;
    // Before begin: how pages that do not go as vectors are drawn as their
    // sheets' images. Without it, or where the document cannot, such a
    // page sends the whole job as bitmaps.
    virtual void draw_images_with(SheetImages images) { (void)images; }
    enum class Build : std::uint8_t {
        Working,
        Ready,
        // Nothing has gone out: the build failed, or a page could go
        // neither as vectors nor as its image. The job goes as bitmaps.
        Stopped,
    };
    // Waits a short while for the build.
    virtual Build build_step() = 0;
    struct Sink {
        // Sends a piece of the PDF; false stops the write.
        std::function<bool(std::span<const std::uint8_t>)> send;
        // Read while the next piece is awaited; true stops the write.
        std::function<bool()> cancelled;
        // All the bytes of the first `sheets` sheets have been sent; false
        // stops the write.
        std::function<bool(std::uint64_t sheets)> sheets_sent;
    };
    enum class Sent : std::uint8_t { Done, Stopped, Failed };
    // Writes the PDF to the sink as it is made, never held whole. Failed
    // before the first piece leaves the job to bitmaps.
    virtual Sent finish(const Sink& sink) = 0;

    // The job's PDF as it is written, while the build still goes on and
    // then awaits the engine's word on it: it may go out meanwhile, from
    // another thread, and what went is dropped if the build then differs
    // (another Ahead, or none) or stops. Ready vouches for the last one
    // given. `piece(i, stopped)` waits for piece i, reading `stopped`
    // every so often, and gives it with the count of the first sheets the
    // pieces so far complete; none after the last, when the writing
    // failed, or once `stopped`. `keep` keeps the pieces. None from a
    // document that sends nothing ahead.
    struct Piece {
        std::span<const std::uint8_t> bytes;
        std::uint64_t sheets = 0;
    };
    struct Ahead {
        std::shared_ptr<const void> keep;
        std::function<std::optional<Piece>(std::size_t, const std::function<bool()>&)> piece;
    };
    virtual std::optional<Ahead> ahead() { return std::nullopt; }
};

struct PageSize {
    float width = 0;
    float height = 0;
};

class PageSource {
public:
    virtual ~PageSource() = default;
    // Null when the page does not load.
    virtual std::unique_ptr<SourcePage> load_page(std::uint64_t index) = 0;
    // In points, unrotated; none when the page does not load. Direct mode
    // needs no more of the page than this.
    virtual std::optional<PageSize> page_size(std::uint64_t index) {
        auto page = load_page(index);
        if (!page) return std::nullopt;
        return PageSize{.width = page->width(), .height = page->height()};
    }
    // Null when the file cannot be opened again; the job then uses bitmap mode.
    virtual std::unique_ptr<DirectDocument> open_direct() = 0;
};

struct JobSpec {
    std::string printer;
    std::vector<std::uint8_t> settings;
    std::vector<std::uint64_t> pages;
    std::string document_name;
    std::uint8_t rotation = 0;  // quarter turns clockwise
    // The file still is the one that was opened; else direct mode is not tried.
    bool file_unchanged = false;
    // The file as it was opened, for a printer that opens it again itself.
    std::string path;
    std::optional<std::string> password;
};

// Called as each page reaches the printer, with the count so far and the
// page count: in direct mode as each sheet's bytes have gone, the last only
// once the whole PDF has.
using ProgressFn = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Points a direct job passes, for tests that stop it exactly there: the
// file read again, its pages judged and its sheets made, each piece of its
// PDF written (with the count of pieces), each page's sheet compared by the
// engine (with the count of pages), and each sheet's bytes sent (with the
// count of sheets). The hook is process-wide, set before any job starts,
// and called on the job's own threads.
enum class JobPoint : std::uint8_t { Read, Judged, Written, Compared, SheetSent };
using JobPointHook = std::function<void(JobPoint, std::uint64_t sheets)>;
void set_job_point_hook(JobPointHook hook);
void pass_job_point(JobPoint point, std::uint64_t sheets = 0);

// Direct mode's PDF goes out in parts of at most this many bytes.
inline constexpr std::size_t kPdfPart = 1 << 16;
// Direct mode asks whether the printer still has the job after each sheet's
// bytes, but no sooner than this many bytes after it last asked (each ask
// is a round trip to the printer), and at the end.
inline constexpr std::uint64_t kPdfAskEvery = 1 << 20;

// Success when every page went out or the job was cancelled.
JobResult run_job(platform::PrintBackend& backend, PageSource& source, const JobSpec& spec,
                  const std::atomic<bool>& cancel, const ProgressFn& progress);

}  // namespace print
