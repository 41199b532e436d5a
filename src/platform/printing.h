#pragma once
// The system's printers and print documents: CUPS here, the Windows spooler
// and GDI on Windows. Every call blocks; callers run them on a background
// task or on the render thread. An implementation keeps no state between
// calls, so calls may run on several threads at once.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

// The eight device values of a printer, in device pixels.
struct PrinterMetrics {
    std::int32_t physical_width = 0;
    std::int32_t physical_height = 0;
    std::int32_t physical_offset_x = 0;
    std::int32_t physical_offset_y = 0;
    std::int32_t printable_width = 0;
    std::int32_t printable_height = 0;
    float dpi_x = 1;  // at least 1
    float dpi_y = 1;
    bool operator==(const PrinterMetrics&) const = default;
};

// A printer's settings as its driver returns them: a DEVMODE on Windows, a
// CUPS option set here (printing_bytes.h). `result` is the driver call's
// answer (1 accepted, 2 cancelled when its dialog was shown).
struct DriverSettings {
    std::vector<std::uint8_t> bytes;
    std::int32_t result = 0;
};

// One printer's setup: settings never empty, the sizes at least 1.
struct PrinterSetup {
    std::vector<std::uint8_t> settings;
    PrinterMetrics metrics;
    bool color = true;
};

enum class PrinterListError : std::uint8_t {
    NoPrinter,  // no printer, or no printing service to ask
    Failed,     // the service answered the count but not the list
};

// One band of a page image on its way to the paper: `rows` rows of `width`
// BGRA pixels, top-down, of an image `image_height` rows high that is
// stretched onto the placement (x, y, dest_width × dest_height from the
// printable area's origin); this band covers destination rows
// [dest_top, dest_bottom) of the placement.
struct RasterBand {
    const std::uint8_t* pixels = nullptr;
    std::int32_t stride = 0;
    std::int32_t width = 0;
    std::int32_t rows = 0;
    std::int32_t first_row = 0;
    std::int32_t image_height = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t dest_width = 0;
    std::int32_t dest_height = 0;
    std::int32_t dest_top = 0;
    std::int32_t dest_bottom = 0;
};

// Where a page goes in device pixels from the printable area's origin.
struct PageArea {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// A page's image on its sheet as the printer's own bitmaps put it on
// paper: rows of the whole paper, 8-bit grey or RGB (`channels` 1 or 3),
// white where the page does not reach, compressed with Flate (zlib), to
// be drawn over `dest_width` × `dest_height` points from the sheet's
// top-left corner. For a PDF of sheets that carries some pages as images.
struct SheetImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    int channels = 1;
    float dest_width = 0;
    float dest_height = 0;
    std::vector<std::uint8_t> flate;
};

// Makes one SheetImage from a page's bands, as send_band lays them on paper.
class SheetImageMaker {
public:
    virtual ~SheetImageMaker() = default;
    // Bands come top to bottom.
    virtual bool add_band(const RasterBand& band) = 0;
    // Compressed bytes so far.
    virtual std::size_t size() const = 0;
    // The image, rows the bands did not reach left white; none on failure.
    virtual std::optional<SheetImage> finish() = 0;
};

// Pages that the engine draws straight into a print document, from a copy
// of the file that the document opened for itself. Owned by that document.
class EnginePages {
public:
    virtual ~EnginePages() = default;
    // Page `index` (0-based) between start_page and end_page, at `area`,
    // turned `rotation` quarter turns clockwise; false when the page does
    // not load.
    virtual bool draw_page(std::uint64_t index, const PageArea& area, std::uint8_t rotation) = 0;
};

// One print document on one printer, started by PrintBackend::start_document.
// Dropping it without end() aborts it; the device and anything the document
// holds are released when it is dropped. Thread of its caller only.
class PrintDocument {
public:
    virtual ~PrintDocument() = default;
    // Read from the device once the document has started.
    virtual const PrinterMetrics& metrics() const = 0;
    // Whether the printer takes a whole PDF file (direct mode here).
    virtual bool takes_pdf() const = 0;
    // The engine's own pages of the file at `path` (UTF-8), opened again
    // with `password`, drawn into this document; null when that is not to
    // be had here, and the pages go as bands. Asked at most once, before
    // the first page.
    virtual EnginePages* engine_pages(const std::string& /*path*/, const std::optional<std::string>& /*password*/) {
        return nullptr;
    }
    // Quarter turns clockwise, as the engine counts them, that every page
    // takes on the fed paper: a landscape sheet lays the pages across it.
    virtual std::uint8_t page_turn() const { return 0; }
    virtual bool start_page() = 0;
    // Bands of a page come top to bottom.
    virtual bool send_band(const RasterBand& band) = 0;
    virtual bool end_page() = 0;
    // The next part of the job's pages as one PDF file, instead of pages
    // and bands; the first part starts the file.
    virtual bool send_pdf(std::span<const std::uint8_t> part) = 0;
    // For a PDF of sheets (takes_pdf) that carries a page as an image:
    // that page's bands made into its sheet's image, on the caller's
    // thread. Null where it is not to be had.
    virtual std::unique_ptr<SheetImageMaker> sheet_image() { return nullptr; }
    // False once the printer has dropped the document (its queue deleted or
    // the job cancelled there), which the sending itself may not show
    // until the end. Asked after each page.
    virtual bool still_wanted() { return true; }
    // Ends the document; the printer gets it.
    virtual bool end() = 0;
    // Cancels the document; nothing is printed. Failures are ignored.
    virtual void abort() = 0;
};

enum class StartError : std::uint8_t {
    Printer,    // no device for the printer, or the document did not start
    NoPrintableArea,
};

class PrintBackend {
public:
    virtual ~PrintBackend() = default;
    // The printer names as the system reports them, in its order.
    virtual std::expected<std::vector<std::string>, PrinterListError> printer_names() = 0;
    // None when there is no default printer.
    virtual std::optional<std::string> default_printer() = 0;
    // The driver's settings: its defaults without input, else the input
    // merged into them; none when the driver refuses.
    virtual std::optional<DriverSettings> driver_settings(const std::string& printer,
                                                         const std::optional<std::vector<std::uint8_t>>& input) = 0;
    // The printer's metrics and colour under those settings; none when the
    // printer cannot tell or reports no paper or printable area.
    virtual std::optional<PrinterSetup> printer_setup(const std::string& printer, DriverSettings settings) = 0;
    // The settings with the number of copies and collation written in.
    virtual std::vector<std::uint8_t> with_copies(std::span<const std::uint8_t> settings, std::uint32_t copies,
                                                  bool collate) = 0;
    virtual std::expected<std::unique_ptr<PrintDocument>, StartError> start_document(
        const std::string& printer, std::span<const std::uint8_t> settings, const std::string& document_name) = 0;
};

// The system's printing: CUPS here, the spooler and GDI on Windows.
std::shared_ptr<PrintBackend> system_print_backend();

}  // namespace platform

#ifdef _WIN32
namespace platform::win32 {

// DocumentPropertiesW on a printer of its own: with prompt, the driver's
// dialog over `parent` (mode 14). The input goes in only when it is longer
// than 101 bytes and holds its own sizes. None on any failure.
std::optional<DriverSettings> document_properties(bool prompt, void* parent, const std::string& printer,
                                                  const std::optional<std::vector<std::uint8_t>>& input,
                                                  std::int32_t mode);

// The names of PRINTER_INFO_4W entries, in their order; names that are not
// valid UTF-16 or are empty are left out.
std::vector<std::string> collect_printers(const void* entries, std::uint32_t count);

}  // namespace platform::win32
#endif
