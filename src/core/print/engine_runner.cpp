#include "core/print/engine_runner.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/engine_document.h"
#include "core/engine/pdfium_scopers.h"
#include "core/print/placement.h"

namespace print {

namespace {

namespace p = engine::pdfium;

inline constexpr int kFormatBgra = 4;
inline constexpr unsigned long kOpaqueWhite = 0xFFFFFFFF;
// Annotations, and the engine's printing flag.
inline constexpr int kPrintFlags = 0x801;

class EnginePage final : public SourcePage {
public:
    EnginePage(engine::ScopedPage page, p::FPDF_FORMHANDLE form) : page_(std::move(page)), form_(form) {}

    float width() const override { return p::FPDF_GetPageWidthF(page_.get()); }
    float height() const override { return p::FPDF_GetPageHeightF(page_.get()); }

    bool make_band_bitmap(std::int32_t width, std::int32_t rows) override {
        // Our own buffer, so that the pixels are read without another binding.
        stride_ = width * 4;
        pixels_.assign(static_cast<std::size_t>(stride_) * static_cast<std::size_t>(rows), 0);
        bitmap_.reset(p::FPDFBitmap_CreateEx(width, rows, kFormatBgra, pixels_.data(), stride_));
        rows_ = rows;
        return bitmap_ != nullptr;
    }

    std::optional<BandPixels> render_band(std::int32_t row, std::int32_t rows, std::int32_t width,
                                          std::int32_t height, std::uint8_t rotation) override {
        if (!bitmap_ || rows > rows_) return std::nullopt;
        p::FPDFBitmap_FillRect(bitmap_.get(), 0, -row, width, height, kOpaqueWhite);
        p::FPDF_RenderPageBitmap(bitmap_.get(), page_.get(), 0, -row, width, height, rotation, kPrintFlags);
        if (form_)
            p::FPDF_FFLDraw(form_, bitmap_.get(), page_.get(), 0, -row, width, height, rotation, kPrintFlags);
        return BandPixels{.data = pixels_.data(), .stride = stride_};
    }

private:
    engine::ScopedPage page_;
    p::FPDF_FORMHANDLE form_;
    std::vector<std::uint8_t> pixels_;
    engine::ScopedBitmap bitmap_;
    std::int32_t stride_ = 0;
    std::int32_t rows_ = 0;
};

struct MemoryWriter : p::FPDF_FILEWRITE {
    std::vector<std::uint8_t> bytes;
    static int write(p::FPDF_FILEWRITE* self, const void* data, unsigned long size) {
        auto* writer = static_cast<MemoryWriter*>(self);
        const auto* b = static_cast<const std::uint8_t*>(data);
        writer->bytes.insert(writer->bytes.end(), b, b + size);
        return 1;
    }
};

// PDF's matrix [a b c d e f]: x' = a x + c y + e, y' = b x + d y + f.
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// Maps the page, from (0, 0) to (width, height), onto the sheet's rectangle,
// turned `turn` quarter turns clockwise.
Matrix sheet_matrix(float width, float height, int turn, const SheetPage& sheet) {
    // Fractions of the rectangle across (xf) and up (yf) as sums of the
    // fractions a (across the page) and v (up the page) and a constant.
    struct Terms {
        double ca, cv, c0, da, dv, d0;
    };
    static constexpr Terms kTurns[4] = {
        {1, 0, 0, 0, 1, 0},    // upright
        {0, 1, 0, -1, 0, 1},   // the page's top to the right
        {-1, 0, 1, 0, -1, 1},  // upside down
        {0, -1, 1, 1, 0, 0},   // the page's top to the left
    };
    const Terms& t = kTurns[turn % 4];
    const double w = width;
    const double h = height;
    const double x = sheet.x;
    const double y = static_cast<double>(sheet.sheet_height) - sheet.y - sheet.height;
    const double pw = sheet.width;
    const double ph = sheet.height;
    return {.a = pw * t.ca / w,
            .b = ph * t.da / w,
            .c = pw * t.cv / h,
            .d = ph * t.dv / h,
            .e = x + pw * t.c0,
            .f = y + ph * t.d0};
}

// Draws a page as bitmap mode does (annotations and fields for printing) or
// only its content, at `width` × `height`, into `pixels`; false when it
// cannot.
bool draw_page(p::FPDF_PAGE page, p::FPDF_FORMHANDLE form, bool with_annotations, std::int32_t width,
               std::int32_t height, std::vector<std::uint8_t>& pixels) {
    pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
    engine::ScopedBitmap bitmap(p::FPDFBitmap_CreateEx(width, height, kFormatBgra, pixels.data(), width * 4));
    if (!bitmap) return false;
    p::FPDFBitmap_FillRect(bitmap.get(), 0, 0, width, height, kOpaqueWhite);
    if (with_annotations) {
        p::FPDF_RenderPageBitmap(bitmap.get(), page, 0, 0, width, height, 0, kPrintFlags);
        if (form) p::FPDF_FFLDraw(form, bitmap.get(), page, 0, 0, width, height, 0, kPrintFlags);
    } else {
        p::FPDF_RenderPageBitmap(bitmap.get(), page, 0, 0, width, height, 0, p::FPDF_PRINTING);
    }
    return true;
}

// Whether two drawings of a page differ anywhere by more than the engine's
// rounding: the same content drawn the same way comes out the same.
bool drawings_differ(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    constexpr int kRounding = 8;  // of 255, on any colour
    if (a.size() != b.size()) return true;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (i % 4 != 3 && std::abs(int{a[i]} - int{b[i]}) > kRounding) return true;
    return false;
}

// Builds the job's sheets so that they share what their pages share: the
// pages are copied out of the file in one go (fonts and images once, each
// page with what it inherits from the page tree), their printable
// annotations flattened into them there, and each sheet made in one further
// go as the page's form on the paper, then moved to its placement.
//
// A copy keeps nothing of the document's optional content (its layers, on
// or off), and the engine draws some annotations and fields from looks it
// makes as it draws them. So each copy, flattened, is drawn small beside the
// page drawn as bitmap mode draws it; when they differ, the job goes as
// bitmaps.
class EngineDirect final : public DirectDocument {
public:
    explicit EngineDirect(std::unique_ptr<engine::EngineDocument> source) : source_(std::move(source)) {}

    bool begin(std::vector<SheetPage> sheets) override {
        if (sheets.empty() || sheets.size() > engine::kMaxPageIndex) return false;
        sheets_ = std::move(sheets);
        sizes_.assign(sheets_.size(), {});
        for (const SheetPage& sheet : sheets_)
            if (std::ranges::find(pages_to_draw_, sheet.index) == pages_to_draw_.end())
                pages_to_draw_.push_back(sheet.index);
        const std::uint64_t n = sheets_.size();
        steps_ = pages_to_draw_.size() + 1 + n + 1 + n;
        return true;
    }

    std::expected<std::uint64_t, BuildStop> build_step() override {
        const Step result = step();
        if (result == Step::Unlike) return std::unexpected(BuildStop::UseBitmaps);
        if (result == Step::Failed) return std::unexpected(BuildStop::Failed);
        ++done_;
        const std::uint64_t n = sheets_.size();
        return done_ >= steps_ ? n : done_ * n / steps_;
    }

    std::optional<std::vector<std::uint8_t>> finish() override {
        if (!out_ || done_ < steps_) return std::nullopt;
        MemoryWriter writer;
        writer.version = 1;
        writer.WriteBlock = &MemoryWriter::write;
        if (!p::FPDF_SaveAsCopy(out_.get(), &writer, 0)) return std::nullopt;
        return std::move(writer.bytes);
    }

private:
    enum class Step : std::uint8_t { Done, Failed, Unlike };
    static Step done_if(bool ok) { return ok ? Step::Done : Step::Failed; }

    Step step() {
        std::uint64_t k = done_;
        if (k < pages_to_draw_.size()) return done_if(make_looks(pages_to_draw_[k]));
        k -= pages_to_draw_.size();
        const std::uint64_t n = sheets_.size();
        if (k == 0) return done_if(import_pages());
        k -= 1;
        if (k < n) return flatten(static_cast<int>(k));
        k -= n;
        if (k == 0) return done_if(make_sheets());
        k -= 1;
        if (k < n) return done_if(place(static_cast<int>(k)));
        return Step::Failed;
    }

    // The looks the engine makes for what has none stored go into the file's
    // objects before they are copied: fields' from the form environment as
    // the page loads, the other annotations' as it first draws them.
    bool make_looks(std::uint64_t index) {
        auto page = engine::load_page(source_->handle(), index, source_->form());
        if (!page) return false;
        if (p::FPDFPage_GetAnnotCount(page.get()) <= 0) return true;
        std::vector<std::uint8_t> pixel;
        return draw_page(page.get(), source_->form(), true, 1, 1, pixel);
    }

    bool import_pages() {
        pages_.reset(p::FPDF_CreateNewDocument());
        if (!pages_) return false;
        std::vector<int> indices;
        indices.reserve(sheets_.size());
        for (const SheetPage& sheet : sheets_) indices.push_back(static_cast<int>(sheet.index));
        if (!p::FPDF_ImportPagesByIndex(pages_.get(), source_->handle(), indices.data(),
                                        static_cast<unsigned long>(indices.size()), 0))
            return false;
        return p::FPDF_GetPageCount(pages_.get()) == static_cast<int>(sheets_.size());
    }

    Step flatten(int k) {
        auto page = engine::load_page(pages_.get(), static_cast<std::uint64_t>(k));
        if (!page) return Step::Failed;
        // The form shows the page as the engine's view does, its own turn
        // and crop applied, from (0, 0) up to its width and height.
        sizes_[k] = {.width = p::FPDF_GetPageWidthF(page.get()), .height = p::FPDF_GetPageHeightF(page.get())};
        if (!(sizes_[k].width > 0) || !(sizes_[k].height > 0)) return Step::Failed;
        // A form holds the page's content only: what its annotations show
        // when printed goes into the content first.
        const int annotations = p::FPDFPage_GetAnnotCount(page.get());
        if (annotations > 0) {
            print_drawn_fields(page.get(), annotations);
            constexpr int kFlattenForPrint = 1;
            if (p::FPDFPage_Flatten(page.get(), kFlattenForPrint) == 0) return Step::Failed;
            // The loaded page still holds the content it had.
            page = engine::load_page(pages_.get(), static_cast<std::uint64_t>(k));
            if (!page) return Step::Failed;
        }
        return like_its_bitmaps(page.get(), sheets_[k].index);
    }

    // Bitmap mode draws every field that is not hidden, whatever its print
    // flag says; the flattening takes what the flag says.
    static void print_drawn_fields(p::FPDF_PAGE page, int annotations) {
        constexpr int kNotDrawn = p::FPDF_ANNOT_FLAG_INVISIBLE | p::FPDF_ANNOT_FLAG_HIDDEN | p::FPDF_ANNOT_FLAG_NOVIEW;
        for (int i = 0; i < annotations; ++i) {
            engine::ScopedAnnotation annotation(p::FPDFPage_GetAnnot(page, i));
            if (!annotation || p::FPDFAnnot_GetSubtype(annotation.get()) != p::FPDF_ANNOT_WIDGET) continue;
            const int flags = p::FPDFAnnot_GetFlags(annotation.get());
            const int wanted = flags & kNotDrawn ? flags & ~p::FPDF_ANNOT_FLAG_PRINT : flags | p::FPDF_ANNOT_FLAG_PRINT;
            if (wanted != flags) p::FPDFAnnot_SetFlags(annotation.get(), wanted);
        }
    }

    // The flattened copy drawn small against the file's page drawn as bitmap
    // mode draws it.
    Step like_its_bitmaps(p::FPDF_PAGE copy, std::uint64_t index) {
        const float w = p::FPDF_GetPageWidthF(copy);
        const float h = p::FPDF_GetPageHeightF(copy);
        const float scale = std::min(kCheckDpi / kPointsPerInch, kCheckSide / std::max(w, h));
        const auto width = static_cast<std::int32_t>(std::clamp(std::lround(w * scale), 1L, long{kCheckSide}));
        const auto height = static_cast<std::int32_t>(std::clamp(std::lround(h * scale), 1L, long{kCheckSide}));
        if (!draw_page(copy, nullptr, false, width, height, copy_pixels_)) return Step::Failed;
        auto page = engine::load_page(source_->handle(), index, source_->form());
        if (!page || !draw_page(page.get(), source_->form(), true, width, height, page_pixels_)) return Step::Failed;
        return drawings_differ(copy_pixels_, page_pixels_) ? Step::Unlike : Step::Done;
    }

    bool make_sheets() {
        // All sheets in one go, so that they share the copies. The engine
        // makes forms of pages only when it puts more than one on a sheet
        // (one alone it copies as it is), so each page gets an empty page
        // beside it, whose form is then taken off again.
        const int n = static_cast<int>(sheets_.size());
        for (int k = 0; k < n; ++k) {
            engine::ScopedPage blank(p::FPDFPage_New(pages_.get(), 2 * k + 1, 1, 1));
            if (!blank) return false;
        }
        out_.reset(p::FPDF_ImportNPagesToOne(pages_.get(), sheets_.front().sheet_width, sheets_.front().sheet_height,
                                             2, 1));
        if (!out_) return false;
        pages_.reset();
        return p::FPDF_GetPageCount(out_.get()) == n;
    }

    bool place(int k) {
        auto page = engine::load_page(out_.get(), static_cast<std::uint64_t>(k));
        // The page's form, then the empty page's.
        if (!page || p::FPDFPage_CountObjects(page.get()) != 2) return false;
        p::FPDF_PAGEOBJECT form = p::FPDFPage_GetObject(page.get(), 0);
        p::FPDF_PAGEOBJECT blank = p::FPDFPage_GetObject(page.get(), 1);
        if (!form || !blank || p::FPDFPageObj_GetType(form) != p::FPDF_PAGEOBJ_FORM) return false;
        if (!p::FPDFPage_RemoveObject(page.get(), blank)) return false;
        p::FPDFPageObj_Destroy(blank);
        const Matrix m = sheet_matrix(sizes_[k].width, sizes_[k].height, sheets_[k].rotation, sheets_[k]);
        const p::FS_MATRIX matrix{.a = static_cast<float>(m.a),
                                  .b = static_cast<float>(m.b),
                                  .c = static_cast<float>(m.c),
                                  .d = static_cast<float>(m.d),
                                  .e = static_cast<float>(m.e),
                                  .f = static_cast<float>(m.f)};
        if (!p::FPDFPageObj_SetMatrix(form, &matrix)) return false;
        return p::FPDFPage_GenerateContent(page.get()) != 0;
    }

    // The check draws a page at this resolution, its longer side at most
    // this many pixels.
    static constexpr float kCheckDpi = 50;
    static constexpr std::int32_t kCheckSide = 600;

    std::unique_ptr<engine::EngineDocument> source_;
    std::vector<SheetPage> sheets_;
    std::vector<PageSize> sizes_;
    std::vector<std::uint64_t> pages_to_draw_;  // the job's pages, each once
    std::uint64_t steps_ = 0;
    std::uint64_t done_ = 0;
    engine::ScopedDocument pages_;  // the job's pages, copied out of the file
    engine::ScopedDocument out_;
    std::vector<std::uint8_t> copy_pixels_;
    std::vector<std::uint8_t> page_pixels_;
};

// As a save judges it: a rewrite whose write time was put back counts as a
// change too.
bool file_unchanged(const engine::PrintContext& context) {
    const auto now = engine::file_stamp(context.path);
    return now && now->same_state(context.stamp);
}

}  // namespace

std::unique_ptr<SourcePage> EnginePageSource::load_page(std::uint64_t index) {
    auto page = engine::load_page(document_.handle(), index, document_.form());
    if (!page) return nullptr;
    return std::make_unique<EnginePage>(std::move(page), document_.form());
}

std::optional<PageSize> EnginePageSource::page_size(std::uint64_t index) {
    if (index > engine::kMaxPageIndex) return std::nullopt;
    p::FS_SIZEF size{};
    if (!p::FPDF_GetPageSizeByIndexF(document_.handle(), static_cast<int>(index), &size)) return std::nullopt;
    return PageSize{.width = size.width, .height = size.height};
}

std::unique_ptr<DirectDocument> EnginePageSource::open_direct() {
    // The path and password go to the engine as NUL-terminated texts.
    if (context_.path.empty() || context_.path.find('\0') != std::string::npos) return nullptr;
    if (context_.password && context_.password->find('\0') != std::string::npos) return nullptr;
    auto source = engine::EngineDocument::open_file(context_.path, context_.password);
    if (!source) return nullptr;
    // The file read now is the file on screen, or the job goes as bitmaps.
    const auto opened = (*source)->opened_stamp();
    if (!opened || !opened->same_state(context_.stamp)) return nullptr;
    return std::make_unique<EngineDirect>(std::move(*source));
}

engine::PrintRunner make_print_runner(std::shared_ptr<platform::PrintBackend> backend) {
    return [backend = std::move(backend)](const engine::EngineDocument& document,
                                          const engine::PrintContext& context, const engine::PrintJob& job,
                                          const engine::CancelFlag& cancel, const engine::ReplySender& replies,
                                          engine::DocumentId id) -> engine::PrintResult {
        static const std::atomic<bool> never{false};
        const JobSpec spec{.printer = job.printer_name,
                           .settings = job.driver_settings,
                           .pages = job.pages,
                           .document_name = job.document_name,
                           .rotation = job.rotation,
                           .file_unchanged = file_unchanged(context)};
        EnginePageSource source(document, context);
        // A progress reply that cannot be sent does not stop the job.
        auto progress = [&](std::uint64_t done, std::uint64_t total) {
            (void)replies.send(engine::EngineReply::PrintProgress{.document = id, .done = done, .total = total});
        };
        return run_job(*backend, source, spec, cancel ? *cancel : never, progress);
    };
}

}  // namespace print
