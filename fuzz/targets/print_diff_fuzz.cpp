// Direct printing against the engine's own drawing. The input is opened as
// a PDF and every page the judge lets through goes into a job of one sheet
// per page, the sheet exactly the page's size; each sheet is drawn at low
// resolution by poppler and by mupdf (the libraries, as a print queue's
// filters would read the job) and the source page by the engine at the same
// size, and the three compared in colour, channel by channel. Where either
// differs from the engine beyond a small tolerance (whether or not the two
// agree with each other), the page should have gone as bitmaps: abort,
// naming the renderers that differ and where. TARVOK_PRINT_DIFF_DUMP names
// a folder for the three images of a difference; with
// TARVOK_PRINT_DIFF_VERDICTS set, each judged page's verdict is printed (how
// many seeds reach the comparison at all).
//
// Text in unembedded fonts is left out of the comparison: each renderer
// substitutes a face of its own for the standard fonts, so their glyphs
// never match the engine's, only their positions (the widths), and those
// the boxes cover.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

extern "C" {
#include <mupdf/fitz.h>
}

#include "fuzz_scratch.h"
#include "core/engine/engine_document.h"
#include "core/engine/page_render.h"
#include "core/engine/pdfium_api.h"
#include "core/print/engine_runner.h"
#include "core/print/job_pdf.h"
#include "platform/dynamic_library.h"

namespace fs = std::filesystem;
namespace p = engine::pdfium;

// Pixel loops are left out of the fuzzer's coverage and the sanitizers'
// checks: they run alike on every input, teach the fuzzer nothing and took
// most of its time.
#if defined(__clang__)
#define TARVOK_PIXEL_LOOP __attribute__((no_sanitize("coverage", "address", "undefined")))
#else
#define TARVOK_PIXEL_LOOP
#endif

namespace {

// About 50 dpi; a page is drawn at most this many pixels on its long side
// and at least this many on its short one.
constexpr float kScale = 50.0f / 72.0f;
constexpr float kMaxSide = 600;
constexpr float kMinSide = 24;
// A pixel differs when no pixel of the other image within one pixel of it
// is within this many levels in every channel: edges and antialiasing
// differ by a pixel between renderers, colours do not. Each channel on its
// own, so that a wrong hue of the right lightness shows; the slack is what
// the renderers' own colour conversions (ICC curves near sRGB's, Lab, alpha
// blending) differ by on pages that print alike.
constexpr int kLevels = 40;
// A page differs when more than this many pixels lie inside patches that
// differ (see compare).
constexpr std::size_t kMinArea = 4;
// Pixels left out along each edge: renderers round a page's and a crop
// box's edges to pixels apart by one or two.
constexpr int kEdge = 2;
// Text boxes grow by this many pixels on every side.
constexpr int kTextMargin = 2;
// The engine's kind of page object for an image.
constexpr int kImageObject = 3;
constexpr std::uint64_t kMaxPages = 4;

// Three bytes a pixel, red, green, blue.
struct Rgb {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> px;
};

using fuzz_scratch::put;
using fuzz_scratch::Scratch;

[[noreturn]] void fail(const char* what) { fuzz_scratch::fail("print_diff", what); }

// The engine's exports that the program itself does not bind: which font a
// character is shown in, where a page point lands in pixels, and the images
// a page draws, in forms too.
struct TextLookups {
    using GetTextObject = p::FPDF_PAGEOBJECT (*)(p::FPDF_TEXTPAGE, int);
    using GetFont = void* (*)(p::FPDF_PAGEOBJECT);
    using IsEmbedded = int (*)(void*);
    using PageToDevice = p::FPDF_BOOL (*)(p::FPDF_PAGE, int, int, int, int, int, double, double, int*, int*);
    GetTextObject text_object = nullptr;
    GetFont font = nullptr;
    IsEmbedded embedded = nullptr;
    PageToDevice to_device = nullptr;
    using FormCount = int (*)(p::FPDF_PAGEOBJECT);
    using FormObject = p::FPDF_PAGEOBJECT (*)(p::FPDF_PAGEOBJECT, unsigned long);
    using PixelSize = p::FPDF_BOOL (*)(p::FPDF_PAGEOBJECT, unsigned int*, unsigned int*);
    FormCount form_count = nullptr;
    FormObject form_object = nullptr;
    PixelSize pixel_size = nullptr;
};

const TextLookups& lookups() {
    static const TextLookups l = [] {
        const auto& lib = p::installed_library();
        TextLookups t;
        t.text_object = reinterpret_cast<TextLookups::GetTextObject>(lib.symbol("FPDFText_GetTextObject"));
        t.font = reinterpret_cast<TextLookups::GetFont>(lib.symbol("FPDFTextObj_GetFont"));
        t.embedded = reinterpret_cast<TextLookups::IsEmbedded>(lib.symbol("FPDFFont_GetIsEmbedded"));
        t.to_device = reinterpret_cast<TextLookups::PageToDevice>(lib.symbol("FPDF_PageToDevice"));
        t.form_count = reinterpret_cast<TextLookups::FormCount>(lib.symbol("FPDFFormObj_CountObjects"));
        t.form_object = reinterpret_cast<TextLookups::FormObject>(lib.symbol("FPDFFormObj_GetObject"));
        t.pixel_size = reinterpret_cast<TextLookups::PixelSize>(lib.symbol("FPDFImageObj_GetImagePixelSize"));
        if (!t.text_object || !t.font || !t.embedded || !t.to_device || !t.form_count || !t.form_object ||
            !t.pixel_size)
            fail("the engine lacks the page lookups");
        return t;
    }();
    return l;
}

// The pixels covered by characters that the engine shows in an unembedded
// font (or in a font it cannot name), with a margin.
TARVOK_PIXEL_LOOP std::vector<std::uint8_t> substituted_text(const engine::EngineDocument& doc, std::uint64_t index, int width,
                                           int height) {
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(width) * height, 0);
    const auto& l = lookups();
    std::lock_guard lock(p::engine_mutex());
    const auto& f = p::functions();
    p::FPDF_PAGE page = f.FPDF_LoadPage(doc.handle(), static_cast<int>(index));
    if (!page) fail("the engine cannot load a page it opened");
    p::FPDF_TEXTPAGE text = f.FPDFText_LoadPage(page);
    const int count = text ? f.FPDFText_CountChars(text) : 0;
    for (int i = 0; i < count; ++i) {
        p::FPDF_PAGEOBJECT object = l.text_object(text, i);
        void* font = object ? l.font(object) : nullptr;
        if (font && l.embedded(font) == 1) continue;
        p::FS_RECTF box{};
        if (!f.FPDFText_GetLooseCharBox(text, i, &box)) continue;
        int x0 = width, y0 = height, x1 = -1, y1 = -1;
        for (const double px : {static_cast<double>(box.left), static_cast<double>(box.right)})
            for (const double py : {static_cast<double>(box.top), static_cast<double>(box.bottom)}) {
                int dx = 0, dy = 0;
                if (!l.to_device(page, 0, 0, width, height, 0, px, py, &dx, &dy)) continue;
                x0 = std::min(x0, dx), x1 = std::max(x1, dx), y0 = std::min(y0, dy), y1 = std::max(y1, dy);
            }
        if (x1 < x0) continue;
        // A glyph of another face may reach past its box by a part of its size.
        const int grow = kTextMargin + (std::max(x1 - x0, y1 - y0) + 3) / 4;
        x0 = std::max(0, x0 - grow), y0 = std::max(0, y0 - grow);
        x1 = std::min(width - 1, x1 + grow), y1 = std::min(height - 1, y1 + grow);
        for (int y = y0; y <= y1; ++y)
            std::fill_n(mask.begin() + static_cast<std::ptrdiff_t>(y) * width + x0, std::max(0, x1 - x0 + 1), 1);
    }
    if (text) f.FPDFText_ClosePage(text);
    f.FPDF_ClosePage(page);
    return mask;
}

// Whether an image drawn `across` by `down` pixels a sample at this size
// is left out of a renderer's comparison.
using LeftOut = bool (*)(double across, double down);

// Samples smaller than a pixel here along an axis, but a pixel or more at
// a printer's 300 dpi: each renderer picks which sample a pixel shows its
// own way here, where paper shows them all.
bool shrunk_here_only(double across, double down) {
    constexpr double kPrinter = 300.0 / 50.0;
    return (across < 1 && across * kPrinter >= 1) || (down < 1 && down * kPrinter >= 1);
}

// Those, and every image that poppler enlarges by less than four at this
// size: those it smooths, where the engine and mupdf keep each sample's
// edges. At a printer's resolution it smooths only samples of a point or
// less, and there the engine's bitmaps are smoothed too; at this target's
// 50 dpi it would smooth samples of up to six points, which paper never
// shows.
bool smoothed_by_poppler(double across, double down) {
    return shrunk_here_only(across, down) || (across < 4.5 && down < 4.5 && (across > 0.9 || down > 0.9));
}

// `mask` and the pixels of every image `left_out` names, with a margin.
TARVOK_PIXEL_LOOP std::vector<std::uint8_t> without_images(const engine::EngineDocument& doc, std::uint64_t index,
                                                           int width, int height, std::vector<std::uint8_t> mask,
                                                           LeftOut left_out) {
    const auto& l = lookups();
    std::lock_guard lock(p::engine_mutex());
    const auto& f = p::functions();
    p::FPDF_PAGE page = f.FPDF_LoadPage(doc.handle(), static_cast<int>(index));
    if (!page) fail("the engine cannot load a page it opened");
    const double page_w = f.FPDF_GetPageWidthF(page), page_h = f.FPDF_GetPageHeightF(page);
    const double scale = page_w > 0 && page_h > 0 ? std::max(width / page_w, height / page_h) : 0;
    const auto mark = [&](const p::FS_MATRIX& m) {
        int x0 = width, y0 = height, x1 = -1, y1 = -1;
        for (const auto& [u, v] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}}) {
            int dx = 0, dy = 0;
            if (!l.to_device(page, 0, 0, width, height, 0, m.a * u + m.c * v + m.e, m.b * u + m.d * v + m.f, &dx, &dy))
                continue;
            x0 = std::min(x0, dx), x1 = std::max(x1, dx), y0 = std::min(y0, dy), y1 = std::max(y1, dy);
        }
        if (x1 < x0) return;
        x0 = std::max(0, x0 - kTextMargin), y0 = std::max(0, y0 - kTextMargin);
        x1 = std::min(width - 1, x1 + kTextMargin), y1 = std::min(height - 1, y1 + kTextMargin);
        for (int y = y0; y <= y1; ++y)
            std::fill_n(mask.begin() + static_cast<std::ptrdiff_t>(y) * width + x0, std::max(0, x1 - x0 + 1), 1);
    };
    // Each object's matrix is in its form's space; forms nest a few deep.
    const auto walk = [&](auto& self, p::FPDF_PAGEOBJECT form, const p::FS_MATRIX& outer, int depth) -> void {
        const int count = form ? l.form_count(form) : f.FPDFPage_CountObjects(page);
        for (int i = 0; i < count; ++i) {
            p::FPDF_PAGEOBJECT object = form ? l.form_object(form, static_cast<unsigned long>(i))
                                             : f.FPDFPage_GetObject(page, i);
            p::FS_MATRIX m{};
            if (!object || !f.FPDFPageObj_GetMatrix(object, &m)) continue;
            const p::FS_MATRIX t{.a = m.a * outer.a + m.b * outer.c,
                                 .b = m.a * outer.b + m.b * outer.d,
                                 .c = m.c * outer.a + m.d * outer.c,
                                 .d = m.c * outer.b + m.d * outer.d,
                                 .e = m.e * outer.a + m.f * outer.c + outer.e,
                                 .f = m.e * outer.b + m.f * outer.d + outer.f};
            const int type = f.FPDFPageObj_GetType(object);
            if (type == p::FPDF_PAGEOBJ_FORM && depth < 8) self(self, object, t, depth + 1);
            if (type != kImageObject) continue;
            unsigned int columns = 0, rows = 0;
            if (!l.pixel_size(object, &columns, &rows) || columns == 0 || rows == 0) continue;
            const double across = std::hypot(t.a, t.b) * scale / columns;
            const double down = std::hypot(t.c, t.d) * scale / rows;
            if (left_out(across, down)) mark(t);
        }
    };
    walk(walk, nullptr, p::FS_MATRIX{.a = 1, .b = 0, .c = 0, .d = 1, .e = 0, .f = 0}, 0);
    f.FPDF_ClosePage(page);
    return mask;
}

TARVOK_PIXEL_LOOP std::optional<Rgb> engine_page(const engine::EngineDocument& doc, std::uint64_t index, int width, int height) {
    const auto image = engine::render_fitted(doc, index, width, height, 0, false);
    if (!image) return std::nullopt;
    Rgb out{.width = width, .height = height};
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    out.px.resize(pixels * 3);
    const std::uint8_t* bgra = (*image)->pixels.get();
    for (std::size_t i = 0; i < pixels; ++i) {
        out.px[i * 3] = bgra[i * 4 + 2];
        out.px[i * 3 + 1] = bgra[i * 4 + 1];
        out.px[i * 3 + 2] = bgra[i * 4];
    }
    return out;
}

TARVOK_PIXEL_LOOP std::optional<Rgb> poppler_sheet(const std::vector<std::uint8_t>& job, int sheet, float w, float h, int width,
                                  int height) {
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(reinterpret_cast<const char*>(job.data()), static_cast<int>(job.size())));
    if (!doc) return std::nullopt;
    std::unique_ptr<poppler::page> page(doc->create_page(sheet));
    if (!page) return std::nullopt;
    poppler::page_renderer renderer;
    renderer.set_image_format(poppler::image::format_argb32);
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    const poppler::image image = renderer.render_page(page.get(), 72.0 * width / w, 72.0 * height / h);
    if (!image.is_valid()) return std::nullopt;
    Rgb out{.width = image.width(), .height = image.height()};
    out.px.resize(static_cast<std::size_t>(out.width) * out.height * 3);
    for (int y = 0; y < out.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint8_t*>(image.const_data()) +
                          static_cast<std::ptrdiff_t>(y) * image.bytes_per_row();
        std::uint8_t* to = out.px.data() + static_cast<std::size_t>(y) * out.width * 3;
        for (int x = 0; x < out.width; ++x) {
            to[x * 3] = row[x * 4 + 2];
            to[x * 3 + 1] = row[x * 4 + 1];
            to[x * 3 + 2] = row[x * 4];
        }
    }
    return out;
}

fz_context* mupdf() {
    static fz_context* ctx = [] {
        fz_context* c = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
        if (!c) fail("no mupdf context");
        fz_set_warning_callback(c, [](void*, const char*) {}, nullptr);
        fz_set_error_callback(c, [](void*, const char*) {}, nullptr);
        fz_register_document_handlers(c);
        return c;
    }();
    return ctx;
}

TARVOK_PIXEL_LOOP std::optional<Rgb> mupdf_sheet(const std::vector<std::uint8_t>& job, int sheet, float w, float h, int width,
                                int height) {
    fz_context* ctx = mupdf();
    fz_stream* stream = nullptr;
    fz_document* doc = nullptr;
    fz_pixmap* pix = nullptr;
    std::optional<Rgb> out;
    fz_var(stream);
    fz_var(doc);
    fz_var(pix);
    fz_try(ctx) {
        stream = fz_open_memory(ctx, job.data(), job.size());
        doc = fz_open_document_with_stream(ctx, "application/pdf", stream);
        pix = fz_new_pixmap_from_page_number(ctx, doc, sheet, fz_scale(width / w, height / h), fz_device_rgb(ctx), 0);
        Rgb g{.width = fz_pixmap_width(ctx, pix), .height = fz_pixmap_height(ctx, pix)};
        g.px.resize(static_cast<std::size_t>(g.width) * g.height * 3);
        const unsigned char* samples = fz_pixmap_samples(ctx, pix);
        const auto stride = static_cast<std::ptrdiff_t>(fz_pixmap_stride(ctx, pix));
        for (int y = 0; y < g.height; ++y)
            std::copy_n(samples + y * stride, static_cast<std::size_t>(g.width) * 3,
                        g.px.begin() + static_cast<std::ptrdiff_t>(y) * g.width * 3);
        out = std::move(g);
    }
    fz_always(ctx) {
        fz_drop_pixmap(ctx, pix);
        fz_drop_document(ctx, doc);
        fz_drop_stream(ctx, stream);
    }
    fz_catch(ctx) {
        out.reset();
    }
    return out;
}

struct Difference {
    std::size_t pixels = 0;
    std::size_t area = 0;  // pixels inside a patch that differs
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // where
    int worst = 0;                         // levels
};

// Pixels of `a` with no pixel of `b` near them in place and level, and the
// other way round, outside the mask and the outermost kEdge pixels of each
// edge (where page sizes and crop boxes round differently).
// How far the pixel of `from` at x, y is from the closest of the nine
// around it in `to`, in levels of the channel where they differ most.
TARVOK_PIXEL_LOOP int nearest(const std::uint8_t* from, int from_width, const std::uint8_t* to, int to_width, int x,
                              int y) {
    const std::uint8_t* v = from + (static_cast<std::ptrdiff_t>(y) * from_width + x) * 3;
    int best = 255;
    for (int dy = -1; dy <= 1; ++dy) {
        const std::uint8_t* row = to + (static_cast<std::ptrdiff_t>(y + dy) * to_width + x) * 3;
        for (int dx = -1; dx <= 1; ++dx) {
            const std::uint8_t* o = row + dx * 3;
            int diff = 0;
            for (int c = 0; c < 3; ++c) diff = std::max(diff, std::abs(int{v[c]} - int{o[c]}));
            best = diff < best ? diff : best;
        }
    }
    return best;
}

// `mask` is the engine's image's size.
TARVOK_PIXEL_LOOP Difference compare(const Rgb& a, const Rgb& b, const std::vector<std::uint8_t>& mask, int mask_width,
                   int mask_height) {
    Difference d;
    const int w = std::min({a.width, b.width, mask_width}), h = std::min({a.height, b.height, mask_height});
    if (w < 2 * kEdge + 1 || h < 2 * kEdge + 1) return d;
    const std::uint8_t* pa = a.px.data();
    const std::uint8_t* pb = b.px.data();
    const std::uint8_t* pm = mask.data();
    std::vector<std::uint8_t> off_map(static_cast<std::size_t>(w) * h, 0);
    std::uint8_t* off = off_map.data();
    for (int y = kEdge; y + kEdge < h; ++y)
        for (int x = kEdge; x + kEdge < w; ++x) {
            if (pm[static_cast<std::size_t>(y) * mask_width + x]) continue;
            const int level = std::max(nearest(pa, a.width, pb, b.width, x, y), nearest(pb, b.width, pa, a.width, x, y));
            if (level <= kLevels) continue;
            off[static_cast<std::size_t>(y) * w + x] = 1;
            ++d.pixels;
            d.worst = std::max(d.worst, level);
        }
    // Only a pixel whose whole neighbourhood differs counts: lines thinner
    // than a pixel or two are drawn at differing weights by every
    // renderer, areas are not.
    for (int y = 1; y + 1 < h; ++y)
        for (int x = 1; x + 1 < w; ++x) {
            bool all = true;
            for (int dy = -1; dy <= 1 && all; ++dy)
                for (int dx = -1; dx <= 1 && all; ++dx) all = off[static_cast<std::size_t>(y + dy) * w + x + dx] != 0;
            if (!all) continue;
            ++d.area;
            if (d.x1 < 0) d.x0 = x, d.y0 = y, d.x1 = x, d.y1 = y;
            d.x0 = std::min(d.x0, x), d.y0 = std::min(d.y0, y), d.x1 = std::max(d.x1, x), d.y1 = std::max(d.y1, y);
        }
    return d;
}

bool significant(const Difference& d) {
    return d.area > kMinArea;
}

void dump(const char* name, const Rgb& g) {
    // A PPM beside the crash, to look at (only when asked for).
    const char* dir = std::getenv("TARVOK_PRINT_DIFF_DUMP");
    if (!dir || !*dir) return;
    std::ofstream out(fs::path(dir) / (std::string(name) + ".ppm"), std::ios::binary);
    out << "P6\n" << g.width << ' ' << g.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(g.px.data()), static_cast<std::streamsize>(g.px.size()));
}

}  // namespace

// poppler's font lookup keeps fontconfig's patterns for its own lifetime,
// which the leak check reports at exit; they are not the job's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Scratch scratch("print_diff");
    static const bool bound = [] {
        const char* dir = std::getenv("TARVOK_PDFIUM_DIR");
        auto result = p::bind(dir && *dir ? dir : TARVOK_BIN_DIR);
        if (!result) std::fprintf(stderr, "cannot bind the engine: %s\n", result.error().c_str());
        poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
        return result.has_value();
    }();
    if (!bound) std::abort();
    if (size == 0) return 0;

    const fs::path file = scratch.dir / "input.pdf";
    if (!put(file, data, size)) fail("cannot write the input");
    const std::atomic<bool> go{false};
    auto job = print::JobPdf::open(file.string(), std::nullopt, go);
    if (!job) return 0;
    const auto count = job->page_count();
    if (!count) return 0;

    struct Direct {
        std::uint64_t index;
        print::ViewSize view;
    };
    std::vector<Direct> direct;
    static const bool verdicts = std::getenv("TARVOK_PRINT_DIFF_VERDICTS") != nullptr;
    for (std::uint64_t i = 0; i < *count && i < kMaxPages; ++i) {
        const bool admitted = job->judge(i, go);
        if (verdicts)
            std::fprintf(stderr, "print_diff: page %llu %s%s\n", static_cast<unsigned long long>(i),
                         admitted ? "direct" : "bitmaps: ", admitted ? "" : job->refusal().c_str());
        if (!admitted) continue;
        const auto view = job->view_size(i);
        if (!view) fail("a judged page has no size");
        if (!job->add_sheet({.index = i, .sheet_width = view->width, .sheet_height = view->height, .x = 0, .y = 0,
                             .width = view->width, .height = view->height, .rotation = 0}))
            continue;
        direct.push_back({i, *view});
    }
    if (direct.empty()) return 0;
    std::vector<std::uint8_t> written;
    const auto result = job->write(
        [&](std::span<const std::uint8_t> chunk, std::uint64_t) {
            written.insert(written.end(), chunk.begin(), chunk.end());
            return true;
        },
        go);
    if (result != print::JobPdf::Written::Done) return 0;

    auto document = engine::EngineDocument::open_memory(std::vector<std::uint8_t>(data, data + size));
    // Only a file the engine has open is ever printed.
    if (!document) return 0;
    const engine::EngineDocument& doc = **document;
    // As the runner does: a file the engine rebuilt goes as bitmaps.
    if (!print::engine_table_sound(doc)) return 0;

    for (std::size_t k = 0; k < direct.size(); ++k) {
        const float w = direct[k].view.width, h = direct[k].view.height;
        if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) continue;
        float s = kScale;
        s = std::min(s, kMaxSide / std::max(w, h));
        s = std::max(s, kMinSide / std::min(w, h));
        s = std::min(s, kMaxSide / std::max(w, h));  // a thin page keeps its long side bound
        const int width = std::max(1, static_cast<int>(std::lround(w * s)));
        const int height = std::max(1, static_cast<int>(std::lround(h * s)));
        if (width < 4 || height < 4) continue;

        const auto e = engine_page(doc, direct[k].index, width, height);
        if (!e) continue;  // nothing to compare against
        const auto mask = substituted_text(doc, direct[k].index, width, height);
        const auto pop = poppler_sheet(written, static_cast<int>(k), w, h, width, height);
        const auto mu = mupdf_sheet(written, static_cast<int>(k), w, h, width, height);
        if (!pop && !mu) fail("neither poppler nor mupdf draws the job's sheet");

        const auto pop_mask = pop ? without_images(doc, direct[k].index, width, height, mask, smoothed_by_poppler) : mask;
        const auto mu_mask = mu ? without_images(doc, direct[k].index, width, height, mask, shrunk_here_only) : mask;
        const auto ep = pop ? compare(*e, *pop, pop_mask, width, height) : Difference{};
        const auto em = mu ? compare(*e, *mu, mu_mask, width, height) : Difference{};
        const bool off_p = !pop || significant(ep);
        const bool off_m = !mu || significant(em);
        if (!off_p && !off_m) continue;

        dump("engine", *e);
        if (pop) dump("poppler", *pop);
        if (mu) dump("mupdf", *mu);
        std::fprintf(stderr, "print_diff: page %llu (%gx%g pt) drawn %dx%d px\n",
                     static_cast<unsigned long long>(direct[k].index), w, h, width, height);
        const auto say = [&](const char* who, bool drawn, const Difference& d) {
            if (!drawn) std::fprintf(stderr, "  %s: cannot draw the sheet\n", who);
            else
                std::fprintf(stderr, "  %s: %zu pixels off (worst %d levels), %zu in patches in x %d..%d, y %d..%d\n",
                             who, d.pixels, d.worst, d.area, d.x0, d.x1, d.y0, d.y1);
        };
        say("poppler", pop.has_value(), ep);
        say("mupdf", mu.has_value(), em);
        if (pop && mu && off_p && off_m) {
            const auto pm = compare(*pop, *mu, pop_mask, width, height);
            std::fprintf(stderr, "  poppler against mupdf: %zu pixels off, %zu in patches\n", pm.pixels, pm.area);
        }
        fail(off_p && off_m ? "poppler and mupdf both draw the sheet unlike the engine"
             : off_p        ? "poppler draws the sheet unlike the engine"
                            : "mupdf draws the sheet unlike the engine");
    }
    return 0;
}
