/*
 * Plays both ends of a print job in memory: a backend that takes documents and a source that
 * supplies pages, with their steps noted as text lines in a Log. FakeBackend answers for printers
 * and their settings, then start_document hands out a FakeDocument that takes either bands or PDF
 * pieces. FakeSource supplies blank pages to render, or a direct document that is built step by
 * step and then sent through a sink. Given the backend's own Log, the source's build lines fall in
 * order among the document's lines. Steps that return the result of Log::add fail when their text
 * equals fail_at; others have flags of their own. Documents, sheet images and direct documents
 * hold a reference to the Log, and pages one to their source, so those must outlive them.
 */
#pragma once
// A printing backend and a page source that write what happens to them into
// one log, with a failure to inject at any step.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/print/print_job.h"
#include "platform/printing.h"

namespace print_test {

using Bytes = std::vector<std::uint8_t>;

// An 8.5 × 11 inch sheet at 300 dots per inch: 8.5 * 300 = 2550 and 11 * 300 = 3300. The 75 pixel
// offset is taken off both sides, so 2550 - 2 * 75 = 2400 pixels are printable across.
inline platform::PrinterMetrics metrics_300dpi() {
    return {.physical_width = 2550,
            .physical_height = 3300,
            .physical_offset_x = 75,
            .physical_offset_y = 75,
            .printable_width = 2400,
            .printable_height = 3150,
            .dpi_x = 300,
            .dpi_y = 300};
}

struct Log {
    std::vector<std::string> lines;
    std::vector<Bytes> bands;  // the pixels of every band, when kept
    // Where each kept band goes on the paper, in pixels.
    struct Place {
        std::int32_t x = 0, y = 0, width = 0, rows = 0, first_row = 0, stride = 0;
    };
    // Runs parallel to bands: entry i places the pixels in bands[i], so the two must grow
    // together.
    std::vector<Place> band_places;
    bool keep_bands = false;
    Bytes pdf;
    // Matched against the whole line, numbers included, and not cleared by a match, so a text that
    // recurs, such as "end_page", fails each time it is logged.
    std::string fail_at;  // the first line that equals this fails
    std::string bitmaps_at;  // the direct build step of this line sends the job to bitmaps
    bool pdf_fails = false;  // direct mode's PDF fails before its first byte
    int wanted_for = -1;  // still_wanted says no after this many answers (-1: never)
    std::size_t pdf_size = 0;  // of direct mode's PDF; 0: the pages' indices as text
    bool sheet_images = false;  // the printer makes sheet images of bands
    std::size_t image_size = 0;  // what a sheet image says it holds; 0: its bytes
    std::function<void(const std::string&)> on_line;
    // The line is stored before the result is worked out, so a failed step still shows in the log.
    // The callback runs before the comparison, so it can set fail_at for the very line it is
    // given.
    bool add(std::string line) {
        lines.push_back(line);
        if (on_line) on_line(line);
        return line != fail_at;
    }
};

// Logs each band it takes and makes a blank 2 × 2 grey image.
class FakeSheetImage final : public platform::SheetImageMaker {
public:
    FakeSheetImage(Log& log, const platform::PrinterMetrics& m) : log_(log), metrics_(m) {}
    bool add_band(const platform::RasterBand& b) override {
        return log_.add("image band " + std::to_string(b.first_row) + "+" + std::to_string(b.rows));
    }
    std::size_t size() const override { return log_.image_size; }
    std::optional<platform::SheetImage> finish() override {
        // Four white bytes through zlib.
        static const Bytes kWhite = {0x78, 0x9c, 0xfb, 0xff, 0xff, 0xff, 0x7f, 0x00, 0x09, 0xfa, 0x03, 0xfd};
        // The image covers the whole physical sheet in units of 1/72 inch: with metrics_300dpi,
        // 2550 * 72 / 300 = 612 by 3300 * 72 / 300 = 792. The cast to float comes first so that
        // the division keeps fractions.
        return platform::SheetImage{.width = 2,
                                    .height = 2,
                                    .channels = 1,
                                    .dest_width = float(metrics_.physical_width) * 72 / metrics_.dpi_x,
                                    .dest_height = float(metrics_.physical_height) * 72 / metrics_.dpi_y,
                                    .flate = kWhite};
    }

private:
    Log& log_;
    platform::PrinterMetrics metrics_;
};

class FakeDocument final : public platform::PrintDocument {
public:
    FakeDocument(Log& log, platform::PrinterMetrics metrics, bool pdf, std::uint8_t turn = 0)
        : log_(log), metrics_(metrics), pdf_(pdf), turn_(turn) {}
    const platform::PrinterMetrics& metrics() const override { return metrics_; }
    bool takes_pdf() const override { return pdf_; }
    std::uint8_t page_turn() const override { return turn_; }
    bool start_page() override { return log_.add("start_page"); }
    bool send_band(const platform::RasterBand& b) override {
        if (log_.keep_bands) {
            // Copies the pixels, so the caller may reuse its buffer for the next band. It reads
            // stride * rows bytes, so even the last row must be there in full, padding included.
            // This happens before the line is logged, so a band that fails is kept too.
            log_.bands.emplace_back(b.pixels, b.pixels + std::size_t(b.stride) * b.rows);
            log_.band_places.push_back(
                {.x = b.x, .y = b.y, .width = b.width, .rows = b.rows, .first_row = b.first_row, .stride = b.stride});
        }
        // For example, rows 0 to 255 sent to the same place on paper read "band 0+256 -> 0..256".
        return log_.add("band " + std::to_string(b.first_row) + "+" + std::to_string(b.rows) + " -> " +
                        std::to_string(b.dest_top) + ".." + std::to_string(b.dest_bottom));
    }
    bool end_page() override { return log_.add("end_page"); }
    // Small parts by their text, larger ones by their size.
    bool send_pdf(std::span<const std::uint8_t> part) override {
        // The bytes are added before the result is known, so a piece whose line fails is still
        // part of log.pdf.
        log_.pdf.insert(log_.pdf.end(), part.begin(), part.end());
        // A two-byte piece "01" logs "pdf 01", while one of 16 bytes logs "pdf 16".
        return log_.add("pdf " + (part.size() < 16 ? std::string(part.begin(), part.end()) : std::to_string(part.size())));
    }
    std::unique_ptr<platform::SheetImageMaker> sheet_image() override {
        if (!log_.sheet_images) return nullptr;
        return std::make_unique<FakeSheetImage>(log_, metrics_);
    }
    bool still_wanted() override { return log_.wanted_for < 0 || log_.wanted_for-- > 0; }
    bool end() override { return log_.add("end"); }
    // The result of add is dropped: fail_at has no effect here, though on_line still runs.
    void abort() override { log_.add("abort"); }

private:
    Log& log_;
    platform::PrinterMetrics metrics_;
    bool pdf_;
    std::uint8_t turn_;
};

struct FakePrinter {
    bool defaults = true;                  // the driver gives its defaults
    // Compared byte for byte; while it is unset, every stored input is turned down.
    std::optional<Bytes> accepts;          // the one stored input it merges
    bool metrics = true;                   // it reports metrics
    bool block = false;                    // it never answers (until released)
};

class FakeBackend final : public platform::PrintBackend {
public:
    std::expected<std::vector<std::string>, platform::PrinterListError> names{std::vector<std::string>{}};
    std::optional<std::string> default_name;
    std::map<std::string, FakePrinter> printers;
    Log log;
    // Given to started documents only. printer_setup reports metrics_300dpi whatever is set here,
    // so a test can make the two disagree.
    platform::PrinterMetrics job_metrics = metrics_300dpi();
    bool takes_pdf = false;
    std::uint8_t page_turn = 0;
    bool start_fails = false;

    ~FakeBackend() override { release(); }
    // Lets blocked driver_settings calls return, and stays in force, so later calls on a blocking
    // printer return at once. The flag is set under the mutex so that a waiter between its check
    // and its sleep can't miss the wake-up.
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        cv_.notify_all();
    }

    std::expected<std::vector<std::string>, platform::PrinterListError> printer_names() override { return names; }
    std::optional<std::string> default_printer() override { return default_name; }
    std::optional<platform::DriverSettings> driver_settings(const std::string& printer,
                                                           const std::optional<Bytes>& input) override {
        // Indexing adds a default FakePrinter for an unknown name, so such a printer gives its
        // defaults and merges no input instead of failing.
        const FakePrinter p = printers[printer];
        if (p.block) {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [&] { return released_; });
            // Even once released, a blocking printer gives no settings.
            return std::nullopt;
        }
        // Stored input is judged by accepts alone, so a printer with defaults off can still merge.
        // The leading 'm' marks a merged result: input "ab" comes back as "mab", while plain
        // defaults are the single byte 'd'.
        if (input) {
            if (p.accepts != *input) return std::nullopt;
            Bytes merged = {'m'};
            merged.insert(merged.end(), input->begin(), input->end());
            return platform::DriverSettings{.bytes = merged, .result = 1};
        }
        if (!p.defaults) return std::nullopt;
        return platform::DriverSettings{.bytes = Bytes{'d'}, .result = 1};
    }
    std::optional<platform::PrinterSetup> printer_setup(const std::string& printer,
                                                       platform::DriverSettings s) override {
        if (!printers[printer].metrics) return std::nullopt;
        return platform::PrinterSetup{.settings = s.bytes, .metrics = metrics_300dpi(), .color = true};
    }
    // The settings come back unchanged, so the other two arguments leave no trace in the result.
    Bytes with_copies(std::span<const std::uint8_t> s, std::uint32_t, bool) override { return {s.begin(), s.end()}; }
    std::expected<std::unique_ptr<platform::PrintDocument>, platform::StartError> start_document(
        const std::string& printer, std::span<const std::uint8_t>, const std::string& name) override {
        // Logged before start_fails is looked at, so a refused start shows too. The result is
        // dropped, which leaves start_fails as the way to make a start fail.
        log.add("start " + printer + " " + name);
        if (start_fails) return std::unexpected(platform::StartError::Printer);
        // Each document's PDF is its own: what an aborted one was sent
        // never reaches paper.
        log.pdf.clear();
        return std::make_unique<FakeDocument>(log, job_metrics, takes_pdf, page_turn);
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool released_ = false;
};

// The defaults match the sheet of metrics_300dpi at 72 units per inch: 2550 / 300 * 72 = 612 and
// 3300 / 300 * 72 = 792.
struct FakePageSpec {
    float width = 612;
    float height = 792;
};

class FakeSource final : public print::PageSource {
public:
    explicit FakeSource(Log& log) : log_(log) {}
    // Keyed by page index, and gaps are allowed: load_page returns null for an index that isn't
    // here.
    std::map<std::uint64_t, FakePageSpec> pages;
    bool bitmap_fails = false;
    bool pixels_fail = false;
    bool direct_opens = true;
    std::vector<std::uint8_t> rotations;  // of every band rendered

    std::unique_ptr<print::SourcePage> load_page(std::uint64_t index) override {
        auto it = pages.find(index);
        if (it == pages.end()) return nullptr;
        // The page gets a copy of its spec, so later changes to pages don't reach it, but it reads
        // the failure flags from the source at each call.
        return std::make_unique<Page>(*this, it->second);
    }
    std::unique_ptr<print::DirectDocument> open_direct() override {
        if (!direct_opens) return nullptr;
        return std::make_unique<Direct>(log_);
    }

private:
    struct Page final : print::SourcePage {
        Page(FakeSource& s, FakePageSpec spec) : source(s), spec(spec) {}
        float width() const override { return spec.width; }
        float height() const override { return spec.height; }
        bool make_band_bitmap(std::int32_t w, std::int32_t rows) override {
            // Four bytes a pixel, all 0xff, with no padding: 2400 wide by 10 rows gives a stride
            // of 9600 and 96000 bytes. The cast widens the product before it can overflow 32 bits.
            pixels.assign(static_cast<std::size_t>(w) * rows * 4, 0xff);
            stride = w * 4;
            return !source.bitmap_fails;
        }
        std::optional<print::BandPixels> render_band(std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                                     std::uint8_t rotation) override {
            // Noted before the failure check, so failed renders count too.
            source.rotations.push_back(rotation);
            if (source.pixels_fail) return std::nullopt;
            // Points into the page's own buffer, so it holds only until the next make_band_bitmap
            // or the end of the page. That call must also come first, or there are no pixels and
            // the stride is 0. The requested position is ignored, as every band is blank.
            return print::BandPixels{.data = pixels.data(), .stride = stride};
        }
        FakeSource& source;
        FakePageSpec spec;
        std::vector<std::uint8_t> pixels;
        std::int32_t stride = 0;
    };
    // One build step per sheet, logged as it is built; the PDF goes out in
    // one piece per sheet, each completing its sheet.
    struct Direct final : print::DirectDocument {
        explicit Direct(Log& log) : log(log) {}
        bool begin(std::vector<print::SheetPage> all) override {
            sheets = std::move(all);
            return true;
        }
        Build build_step() override {
            // With no sheets the first step is already Ready.
            if (built == sheets.size()) return Build::Ready;
            const print::SheetPage& sheet = sheets.at(built);
            // Sheets with indices 0, 1 and 10 leave "0110", which pdf() returns as the document's
            // bytes unless pdf_size is set. The index is added before the step can stop, so a
            // stopped step has left its digits here.
            pages += std::to_string(sheet.index);
            const std::string line = "add " + std::to_string(sheet.index) + " r" + std::to_string(sheet.rotation);
            if (line == log.bitmaps_at) {
                // Returns Stopped just as a failure does; the longer line is what tells the two
                // apart in the log.
                log.add(line + " gives way to bitmaps");
                return Build::Stopped;
            }
            if (!log.add(line)) return Build::Stopped;
            ++built;
            return Build::Working;
        }
        Bytes pdf() const { return log.pdf_size ? Bytes(log.pdf_size, 'x') : Bytes(pages.begin(), pages.end()); }
        Sent finish(const Sink& sink) override {
            if (log.pdf_fails) return Sent::Failed;
            // Kept in a local because the sink is handed spans into it.
            const Bytes bytes = pdf();
            const std::size_t n = sheets.size();
            for (std::size_t k = 1; k <= n; ++k) {
                // Splits the bytes into n adjoining pieces, the last ending exactly at the end: 10
                // bytes over 3 sheets go out as 0..3, 3..6 and 6..10. With fewer bytes than sheets
                // some pieces are empty but are still sent. With no sheets the loop is skipped, so
                // nothing divides by zero.
                const std::size_t from = bytes.size() * (k - 1) / n;
                const std::size_t to = bytes.size() * k / n;
                // Asked before each piece, so a cancelled job sends nothing further. sheets_sent
                // gets a count starting at 1, and only after that sheet's piece was taken.
                if (sink.cancelled()) return Sent::Stopped;
                if (!sink.send(std::span(bytes).subspan(from, to - from))) return Sent::Stopped;
                if (!sink.sheets_sent(k)) return Sent::Stopped;
            }
            return Sent::Done;
        }
        Log& log;
        std::vector<print::SheetPage> sheets;
        std::size_t built = 0;
        std::string pages;
    };
    Log& log_;
};

}  // namespace print_test
