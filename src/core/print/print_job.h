#pragma once
// The print job: one print document, its pages in the job's order, each in
// direct mode (the job's own copy of the file, sent as a PDF of sheets, or
// drawn by the engine into the printer's device where the printer opens the
// file itself) or bitmap mode (bands of at most 16 MiB), with progress as the pages reach the
// printer (or their sheets are built) and the cancel flag read before every
// page, band, build step and part of the PDF. Render thread only.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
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

// The job's own copy of the document, from which direct mode builds the PDF
// of the job's sheets, one step at a time, so that the job can count the
// sheets as they are built and stop between steps.
class DirectDocument {
public:
    virtual ~DirectDocument() = default;
    // The job's sheets in print order, all of one paper; false when they
    // cannot be set up.
    virtual bool begin(std::vector<SheetPage> sheets) = 0;
    // Does the next step: how many of the sheets are built so far, all of
    // them once the last step is done. The count stays 0 while a later step
    // may still give way to bitmaps, so that the bitmaps count every page.
    // Nothing when the build stopped: it failed, or a sheet would not put on
    // paper what the page's bitmaps put there. Either way nothing has gone
    // out yet, and the job goes as bitmaps.
    virtual std::optional<std::uint64_t> build_step() = 0;
    // About how many bytes the PDF will have, known before it is written.
    virtual std::uint64_t expected_size() const = 0;
    // Writes the PDF to `sink` as it is made, in pieces, so that it is
    // never held whole; false when it could not be written or the sink
    // stopped it (before the first piece, the job goes as bitmaps).
    virtual bool finish(const std::function<bool(std::span<const std::uint8_t>)>& sink) = 0;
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
// page count. Direct mode counts its sheets as they are built, before the
// one PDF goes out.
using ProgressFn = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Direct mode's PDF goes out in parts of at most this many bytes.
inline constexpr std::size_t kPdfPart = 1 << 16;
// Direct mode asks whether the printer still has the job after each page's
// share of the PDF, but no sooner than this many bytes after it last asked:
// each ask is a round trip to the printer.
inline constexpr std::uint64_t kPdfAskEvery = 1 << 20;

// Success when every page went out or the job was cancelled.
JobResult run_job(platform::PrintBackend& backend, PageSource& source, const JobSpec& spec,
                  const std::atomic<bool>& cancel, const ProgressFn& progress);

}  // namespace print
