// Printing through the Windows spooler and GDI: DEVMODEs as the driver
// returns them, and pages stretched onto the printer's device context as
// bitmaps or drawn into it by the engine (engine_printing.h).
#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/printing.h"
#include "platform/printing_bytes.h"
#include "platform/win32/engine_printing.h"
#include "platform/win32/wide.h"

namespace platform {

namespace {

// Both calls in printer_names must pass the same flags, or the size from the first would not fit
// the list fetched by the second.
inline constexpr DWORD kEnumFlags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
inline constexpr DWORD kModeDefaults = DM_OUT_BUFFER;                 // 2
inline constexpr DWORD kModeMerge = DM_IN_BUFFER | DM_OUT_BUFFER;     // 10

// A zero-filled, 8-byte-aligned copy whose length is rounded up to 8: what
// every DEVMODE handed to Windows lives in.
class AlignedBytes {
public:
    // Counts in 8-byte words, rounding up: 221 bytes become 28 words, or 224 bytes, and 0 bytes
    // become no words at all.
    explicit AlignedBytes(std::size_t size) : words_((size + 7) / 8, 0) {}
    explicit AlignedBytes(std::span<const std::uint8_t> bytes) : AlignedBytes(bytes.size()) {
        // Up to seven bytes after the copied ones stay zero from the fill above.
        if (!bytes.empty()) std::memcpy(words_.data(), bytes.data(), bytes.size());
    }
    void* data() { return words_.data(); }
    // Null for an empty buffer, which makes CreateICW and CreateDCW fall back on the driver's
    // default settings.
    DEVMODEW* devmode() { return words_.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(words_.data()); }
    const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(words_.data()); }
    // The rounded capacity, not the length asked for, so a caller that needs the exact length must
    // keep it itself.
    std::size_t size() const { return words_.size() * 8; }

private:
    std::vector<std::uint64_t> words_;
};

bool valid_dc(HDC dc) { return dc != nullptr && dc != reinterpret_cast<HDC>(static_cast<std::intptr_t>(-1)); }

PrinterMetrics read_metrics(HDC dc) {
    // Keeps the resolution at 1 or more, so dividing by it cannot divide by zero.
    const auto dpi = [](int v) { return static_cast<float>(std::max(v, 1)); };
    PrinterMetrics m;
    // The physical size is the whole sheet in device pixels; HORZRES and VERTRES below give only
    // the printable part, which begins at the physical offset.
    m.physical_width = GetDeviceCaps(dc, PHYSICALWIDTH);
    m.physical_height = GetDeviceCaps(dc, PHYSICALHEIGHT);
    m.physical_offset_x = GetDeviceCaps(dc, PHYSICALOFFSETX);
    m.physical_offset_y = GetDeviceCaps(dc, PHYSICALOFFSETY);
    m.printable_width = GetDeviceCaps(dc, HORZRES);
    m.printable_height = GetDeviceCaps(dc, VERTRES);
    m.dpi_x = dpi(GetDeviceCaps(dc, LOGPIXELSX));
    m.dpi_y = dpi(GetDeviceCaps(dc, LOGPIXELSY));
    return m;
}

class GdiDocument final : public PrintDocument {
public:
    // Takes ownership of a device context on which StartDocW has already succeeded, which is why
    // open_ starts out true.
    GdiDocument(HDC dc, PrinterMetrics metrics) : dc_(dc), metrics_(metrics) {}
    // The document ends or is aborted first, then the engine lets go of the
    // print mode and its copy of the file, and the device goes last.
    ~GdiDocument() override {
        // Does nothing after end(), which has already cleared open_.
        abort();
        engine_.reset();
        DeleteDC(dc_);
    }

    GdiDocument(const GdiDocument&) = delete;
    GdiDocument& operator=(const GdiDocument&) = delete;

    const PrinterMetrics& metrics() const override { return metrics_; }
    // The spooler takes no PDF; the engine draws into the device instead.
    bool takes_pdf() const override { return false; }

    EnginePages* engine_pages(const std::string& path, const std::optional<std::string>& password) override {
        // Opened on the first call only: once it has succeeded, later calls return the same pages
        // whatever path or password they pass. The document keeps ownership of the returned
        // pointer.
        if (!engine_) engine_ = win32::open_engine_pages(dc_, path, password);
        return engine_.get();
    }

    bool start_page() override {
        if (StartPage(dc_) <= 0) return false;
        // Only bitmap pages need the smoother stretching, so engine_pages has to come before the
        // first start_page for the context to be left alone. Windows requires the brush origin to
        // be set again after HALFTONE is chosen.
        if (!engine_) {
            SetStretchBltMode(dc_, HALFTONE);
            SetBrushOrgEx(dc_, 0, 0, nullptr);
        }
        return true;
    }

    bool send_band(const RasterBand& band) override {
        // A 32-bit DIB row needs no padding, so the band's stride must be
        // exactly its width.
        if (band.stride != band.width * 4) return false;
        // Has the layout of a BITMAPINFO with one colour entry, so the cast below is given a
        // complete structure.
        struct {
            BITMAPINFOHEADER header;
            RGBQUAD colour;
        } info{};
        info.header.biSize = sizeof(BITMAPINFOHEADER);
        info.header.biWidth = band.width;
        info.header.biHeight = -band.rows;  // rows top-down
        info.header.biPlanes = 1;
        info.header.biBitCount = 32;
        info.header.biCompression = BI_RGB;
        // dest_top and dest_bottom count from band.y: with y 50, top 100 and bottom 300, the band
        // lands at 150 and is 200 high. The result is the number of rows copied, so 0 means
        // failure.
        return StretchDIBits(dc_, band.x, band.y + band.dest_top, band.dest_width, band.dest_bottom - band.dest_top,
                             0, 0, band.width, band.rows, band.pixels, reinterpret_cast<BITMAPINFO*>(&info),
                             DIB_RGB_COLORS, SRCCOPY) > 0;
    }

    bool end_page() override { return EndPage(dc_) > 0; }
    bool send_pdf(std::span<const std::uint8_t>) override { return false; }

    bool end() override {
        // The flag is cleared before EndDoc, so even when that fails the destructor does not abort
        // the job as well, and a second end() returns false.
        if (!std::exchange(open_, false)) return false;
        return EndDoc(dc_) > 0;
    }

    void abort() override {
        // A failure is of no use to anyone.
        if (std::exchange(open_, false)) AbortDoc(dc_);
    }

private:
    HDC dc_;
    PrinterMetrics metrics_;
    bool open_ = true;
    std::unique_ptr<EnginePages> engine_;
};

// Holds no state: each call opens what it needs and releases it, except that start_document hands
// its device context on to the GdiDocument.
class GdiBackend final : public PrintBackend {
public:
    std::expected<std::vector<std::string>, PrinterListError> printer_names() override {
        DWORD needed = 0;
        DWORD returned = 0;
        // Normally fails with "buffer too small"; only the size counts.
        EnumPrintersW(kEnumFlags, nullptr, 4, nullptr, 0, &needed, &returned);
        // No spooler answers like no printer.
        if (needed == 0) return std::unexpected(PrinterListError::NoPrinter);
        AlignedBytes buffer(needed);
        // The list can grow between the two calls; the buffer is then too small and the result is
        // Failed.
        if (!EnumPrintersW(kEnumFlags, nullptr, 4, static_cast<BYTE*>(buffer.data()), needed, &needed, &returned))
            return std::unexpected(PrinterListError::Failed);
        // The entries point to names stored in the same buffer, so they must be turned into
        // strings before it goes away.
        return win32::collect_printers(buffer.data(), returned);
    }

    std::optional<std::string> default_printer() override {
        DWORD size = 0;
        GetDefaultPrinterW(nullptr, &size);
        if (size == 0) return std::nullopt;
        std::wstring name(size, L'\0');
        if (!GetDefaultPrinterW(name.data(), &size)) return std::nullopt;
        // The reported size counts the terminating null: a three-letter name gives size 4 and is
        // cut back to 3 here.
        name.resize(std::wcslen(name.c_str()));
        if (name.empty()) return std::nullopt;
        return win32::narrow(name);
    }

    std::optional<DriverSettings> driver_settings(const std::string& printer,
                                                 const std::optional<std::vector<std::uint8_t>>& input) override {
        // Shorter input skips this check because document_properties does not pass it to the
        // driver.
        if (input && input->size() > kDevModeMinInput && !devmode_input_usable(*input)) {
            // Sizes that claim more than the bytes hold: not a DEVMODE at all.
            return std::nullopt;
        }
        return win32::document_properties(false, nullptr, printer, input, input ? kModeMerge : kModeDefaults);
    }

    std::optional<PrinterSetup> printer_setup(const std::string& printer, DriverSettings settings) override {
        AlignedBytes devmode(settings.bytes);
        const std::wstring name = win32::widen(printer);
        // An information context is enough to query the metrics and starts no print job.
        HDC ic = CreateICW(L"WINSPOOL", name.c_str(), nullptr, devmode.devmode());
        if (!valid_dc(ic)) return std::nullopt;
        const PrinterMetrics m = read_metrics(ic);
        DeleteDC(ic);
        // The offsets are not tested, since a printer without margins may report 0.
        if (m.physical_width <= 0 || m.physical_height <= 0 || m.printable_width <= 0 || m.printable_height <= 0)
            return std::nullopt;
        // Must be read before the next line moves the bytes away.
        const bool color = devmode_is_color(settings.bytes);
        return PrinterSetup{.settings = std::move(settings.bytes), .metrics = m, .color = color};
    }

    std::vector<std::uint8_t> with_copies(std::span<const std::uint8_t> settings, std::uint32_t copies,
                                          bool collate) override {
        return devmode_with_copies(settings, copies, collate);
    }

    std::expected<std::unique_ptr<PrintDocument>, StartError> start_document(
        const std::string& printer, std::span<const std::uint8_t> settings,
        const std::string& document_name) override {
        AlignedBytes devmode(settings);
        const std::wstring name = win32::widen(printer);
        HDC dc = CreateDCW(L"WINSPOOL", name.c_str(), nullptr, devmode.devmode());
        if (!valid_dc(dc)) return std::unexpected(StartError::Printer);
        // DOCINFOW only points at the title, so the string has to live until StartDocW returns.
        const std::wstring title = win32::widen(document_name);
        DOCINFOW info{};
        info.cbSize = sizeof(DOCINFOW);
        info.lpszDocName = title.c_str();
        // Until a GdiDocument exists nobody else owns the context, so it is deleted here.
        if (StartDocW(dc, &info) <= 0) {
            DeleteDC(dc);
            return std::unexpected(StartError::Printer);
        }
        return std::make_unique<GdiDocument>(dc, read_metrics(dc));
    }
};

}  // namespace

namespace win32 {

// Expects count PRINTER_INFO_4W entries. Those with a null, empty or malformed name are left out,
// so the result can be shorter than count; the order is kept.
std::vector<std::string> collect_printers(const void* entries, std::uint32_t count) {
    std::vector<std::string> names;
    const auto* info = static_cast<const PRINTER_INFO_4W*>(entries);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!info[i].pPrinterName) continue;
        const std::wstring_view name(info[i].pPrinterName);
        if (name.empty() || !is_valid_utf16(name)) continue;
        names.push_back(narrow(name));
    }
    return names;
}

// Asks the driver for the size, then for the settings. The prompt flag only decides whether parent
// is used; a dialog appears only if mode asks for one. A cancelled dialog is not a failure here:
// callers see it in result.
std::optional<DriverSettings> document_properties(bool prompt, void* parent, const std::string& printer,
                                                  const std::optional<std::vector<std::uint8_t>>& input,
                                                  std::int32_t mode) {
    std::wstring name = widen(printer);
    HANDLE handle = nullptr;
    if (!OpenPrinterW(name.data(), &handle, nullptr)) return std::nullopt;
    // Closes the printer on every return from here on.
    struct Closer {
        HANDLE h;
        ~Closer() { ClosePrinter(h); }
    } closer{handle};
    HWND window = prompt ? static_cast<HWND>(parent) : nullptr;
    // Mode 0 returns the bytes needed, including the driver's private data after the public
    // DEVMODE.
    const LONG size = DocumentPropertiesW(window, handle, name.data(), nullptr, nullptr, 0);
    if (size <= 0) return std::nullopt;
    AlignedBytes out(static_cast<std::size_t>(size));
    std::optional<AlignedBytes> in;
    if (input && input->size() > kDevModeMinInput) in.emplace(*input);
    const LONG result = DocumentPropertiesW(window, handle, name.data(), out.devmode(), in ? in->devmode() : nullptr,
                                            static_cast<DWORD>(mode));
    if (result < 0) return std::nullopt;
    // Copies the size the driver reported, without the padding AlignedBytes added.
    return DriverSettings{.bytes = std::vector<std::uint8_t>(out.bytes(), out.bytes() + size), .result = result};
}

}  // namespace win32

std::shared_ptr<PrintBackend> system_print_backend() { return std::make_shared<GdiBackend>(); }

}  // namespace platform
