#include "core/print/engine_runner.h"

#include <string>
#include <utility>
#include <vector>

#include "core/engine/engine_document.h"
#include "core/engine/pdfium_scopers.h"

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

class EngineDirect final : public DirectDocument {
public:
    EngineDirect(std::unique_ptr<engine::EngineDocument> source, engine::ScopedDocument out)
        : source_(std::move(source)), out_(std::move(out)) {}

    bool add_page(const SheetPage& sheet) override {
        // The page as a form on a sheet of its own, so that the printer gets
        // the sheet the preview shows: a scheduler fits and turns a bare page
        // to its paper as it likes.
        auto page = engine::load_page(source_->handle(), sheet.index);
        if (!page) return false;
        // The form shows the page as the engine's view does, its own turn
        // and crop applied, from (0, 0) up to its width and height.
        const float width = p::FPDF_GetPageWidthF(page.get());
        const float height = p::FPDF_GetPageHeightF(page.get());
        if (!(width > 0) || !(height > 0)) return false;
        // A form holds the page's content only: what its annotations show
        // when printed (filled fields, stamps) goes into the content first.
        // The job's own open of the file is the one changed.
        constexpr int kFlattenForPrint = 1;
        if (p::FPDFPage_Flatten(page.get(), kFlattenForPrint) == 0) return false;
        engine::ScopedXObject xobject(
            p::FPDF_NewXObjectFromPage(out_.get(), source_->handle(), static_cast<int>(sheet.index)));
        if (!xobject) return false;
        engine::ScopedPage out(p::FPDFPage_New(out_.get(), count_, sheet.sheet_width, sheet.sheet_height));
        if (!out) return false;
        p::FPDF_PAGEOBJECT form = p::FPDF_NewFormObjectFromXObject(xobject.get());
        if (!form) return false;
        const Matrix m = sheet_matrix(width, height, sheet.rotation, sheet);
        p::FPDFPageObj_Transform(form, m.a, m.b, m.c, m.d, m.e, m.f);
        p::FPDFPage_InsertObject(out.get(), form);  // the page owns it now
        if (!p::FPDFPage_GenerateContent(out.get())) return false;
        ++count_;
        return true;
    }

    std::optional<std::vector<std::uint8_t>> finish() override {
        MemoryWriter writer;
        writer.version = 1;
        writer.WriteBlock = &MemoryWriter::write;
        if (!p::FPDF_SaveAsCopy(out_.get(), &writer, 0)) return std::nullopt;
        return std::move(writer.bytes);
    }

private:
    std::unique_ptr<engine::EngineDocument> source_;
    engine::ScopedDocument out_;
    int count_ = 0;
};

}  // namespace

std::unique_ptr<SourcePage> EnginePageSource::load_page(std::uint64_t index) {
    auto page = engine::load_page(document_.handle(), index, document_.form());
    if (!page) return nullptr;
    return std::make_unique<EnginePage>(std::move(page), document_.form());
}

std::unique_ptr<DirectDocument> EnginePageSource::open_direct() {
    // The path and password go to the engine as NUL-terminated texts.
    if (context_.path.empty() || context_.path.find('\0') != std::string::npos) return nullptr;
    if (context_.password && context_.password->find('\0') != std::string::npos) return nullptr;
    auto source = engine::EngineDocument::open_file(context_.path, context_.password);
    if (!source) return nullptr;
    engine::ScopedDocument out(p::FPDF_CreateNewDocument());
    if (!out) return nullptr;
    return std::make_unique<EngineDirect>(std::move(*source), std::move(out));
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
                           .file_unchanged = engine::file_stamp(context.path) == context.stamp};
        EnginePageSource source(document, context);
        // A progress reply that cannot be sent does not stop the job.
        auto progress = [&](std::uint64_t done, std::uint64_t total) {
            (void)replies.send(engine::EngineReply::PrintProgress{.document = id, .done = done, .total = total});
        };
        return run_job(*backend, source, spec, cancel ? *cancel : never, progress);
    };
}

}  // namespace print
