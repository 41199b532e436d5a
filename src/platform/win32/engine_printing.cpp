#include "platform/win32/engine_printing.h"

#include <cstdint>
#include <limits>
#include <utility>

#include "platform/unicode.h"

namespace platform::win32 {

namespace {

// The engine's entry points as it declares them, in types of our own: the
// Windows side carries no header or import library of the engine's, and
// finds the library the render thread loaded by its name.
using Document = void*;
using Page = void*;
using LoadDocumentFn = Document (*)(const char* path, const char* password);
using LoadPageFn = Page (*)(Document document, int index);
using ClosePageFn = void (*)(Page page);
using CloseDocumentFn = void (*)(Document document);
using RenderPageFn = void (*)(HDC dc, Page page, int x, int y, int width, int height, int rotate, int flags);
using SetPrintModeFn = int (*)(int mode);

constexpr wchar_t kEngineModule[] = L"pdfium.dll";
constexpr DWORD kPostScriptPassThrough = 4115;  // POSTSCRIPT_PASSTHROUGH
constexpr int kPrintModeEmf = 0;
constexpr int kPrintModePostScript = 8;  // level 3, Type 42 fonts, passed through
constexpr int kRenderFlags = 0x01 | 0x800;  // annotations, for printing

struct Entries {
    LoadDocumentFn load_document = nullptr;
    LoadPageFn load_page = nullptr;
    ClosePageFn close_page = nullptr;
    CloseDocumentFn close_document = nullptr;
    RenderPageFn render_page = nullptr;
    SetPrintModeFn set_print_mode = nullptr;  // may be missing
};

template <typename Fn>
bool resolve(HMODULE module, const char* name, Fn& out) {
    const FARPROC address = GetProcAddress(module, name);
    if (!address) return false;
    out = reinterpret_cast<Fn>(reinterpret_cast<void*>(address));
    return true;
}

std::optional<Entries> resolve_entries(HMODULE module) {
    Entries e;
    // In this order, and no further than the first that is missing.
    if (!resolve(module, "FPDF_LoadDocument", e.load_document) || !resolve(module, "FPDF_LoadPage", e.load_page) ||
        !resolve(module, "FPDF_ClosePage", e.close_page) ||
        !resolve(module, "FPDF_CloseDocument", e.close_document) ||
        !resolve(module, "FPDF_RenderPage", e.render_page))
        return std::nullopt;
    resolve(module, "FPDF_SetPrintMode", e.set_print_mode);
    return e;
}

bool nul_free(const std::string& text) { return text.find('\0') == std::string::npos; }

class GdiEnginePages final : public EnginePages {
public:
    GdiEnginePages(HDC dc, const Entries& entries, Document document)
        : dc_(dc), entries_(entries), document_(document) {
        DWORD escape = kPostScriptPassThrough;
        const int passes_through =
            ExtEscape(dc_, QUERYESCSUPPORT, sizeof escape, reinterpret_cast<LPCSTR>(&escape), 0, nullptr);
        if (passes_through > 0 && entries_.set_print_mode) {
            // The print mode is the engine's, for the whole process: it stays
            // 8 for this job only.
            mode_set_ = entries_.set_print_mode(kPrintModePostScript) != 0;
            if (!mode_set_) entries_.set_print_mode(kPrintModeEmf);
        }
    }

    ~GdiEnginePages() override {
        if (mode_set_) entries_.set_print_mode(kPrintModeEmf);
        entries_.close_document(document_);
    }

    GdiEnginePages(const GdiEnginePages&) = delete;
    GdiEnginePages& operator=(const GdiEnginePages&) = delete;

    bool draw_page(std::uint64_t index, const PageArea& area, std::uint8_t rotation) override {
        if (index > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return false;
        const Page page = entries_.load_page(document_, static_cast<int>(index));
        if (!page) return false;
        entries_.render_page(dc_, page, area.x, area.y, area.width, area.height, rotation, kRenderFlags);
        entries_.close_page(page);
        return true;
    }

private:
    HDC dc_;
    Entries entries_;
    Document document_;
    bool mode_set_ = false;
};

}  // namespace

std::unique_ptr<EnginePages> open_engine_pages(HDC dc, const std::string& path,
                                               const std::optional<std::string>& password) {
    const HMODULE module = GetModuleHandleW(kEngineModule);
    if (!module) return nullptr;
    const auto entries = resolve_entries(module);
    if (!entries) return nullptr;
    // Both go to the engine as NUL-terminated UTF-8.
    if (!unicode::is_valid_utf8(path) || !nul_free(path) || (password && !nul_free(*password))) return nullptr;
    const Document document = entries->load_document(path.c_str(), password ? password->c_str() : nullptr);
    if (!document) return nullptr;
    return std::make_unique<GdiEnginePages>(dc, *entries, document);
}

}  // namespace platform::win32
