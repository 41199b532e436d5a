#include "core/print/engine_runner.h"

#include <algorithm>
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

// Builds the job's sheets so that they share what their pages share: the
// pages are copied out of the file in one go (fonts and images once, each
// page with what it inherits from the page tree), their printable
// annotations flattened into them there, and each sheet made in one further
// go as the page's form on the paper, then moved to its placement.
class EngineDirect final : public DirectDocument {
public:
    explicit EngineDirect(std::unique_ptr<engine::EngineDocument> source) : source_(std::move(source)) {}

    bool begin(std::vector<SheetPage> sheets) override {
        if (sheets.empty() || sheets.size() > engine::kMaxPageIndex) return false;
        sheets_ = std::move(sheets);
        sizes_.assign(sheets_.size(), {});
        // Field values without a look of their own get one from the form
        // environment as the page loads, as in the view; only then can the
        // flattening carry them.
        if (source_->form()) {
            for (const SheetPage& sheet : sheets_)
                if (std::ranges::find(filled_, sheet.index) == filled_.end()) filled_.push_back(sheet.index);
        }
        const std::uint64_t n = sheets_.size();
        steps_ = filled_.size() + 1 + n + 1 + n;
        return true;
    }

    std::optional<std::uint64_t> build_step() override {
        if (!step()) return std::nullopt;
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
    bool step() {
        std::uint64_t k = done_;
        if (k < filled_.size()) return static_cast<bool>(engine::load_page(source_->handle(), filled_[k], source_->form()));
        k -= filled_.size();
        const std::uint64_t n = sheets_.size();
        if (k == 0) return import_pages();
        k -= 1;
        if (k < n) return flatten(static_cast<int>(k));
        k -= n;
        if (k == 0) return make_sheets();
        k -= 1;
        if (k < n) return place(static_cast<int>(k));
        return false;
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

    bool flatten(int k) {
        auto page = engine::load_page(pages_.get(), static_cast<std::uint64_t>(k));
        if (!page) return false;
        // The form shows the page as the engine's view does, its own turn
        // and crop applied, from (0, 0) up to its width and height.
        sizes_[k] = {.width = p::FPDF_GetPageWidthF(page.get()), .height = p::FPDF_GetPageHeightF(page.get())};
        if (!(sizes_[k].width > 0) || !(sizes_[k].height > 0)) return false;
        // A form holds the page's content only: what its annotations show
        // when printed goes into the content first.
        constexpr int kFlattenForPrint = 1;
        return p::FPDFPage_GetAnnotCount(page.get()) <= 0 || p::FPDFPage_Flatten(page.get(), kFlattenForPrint) != 0;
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

    std::unique_ptr<engine::EngineDocument> source_;
    std::vector<SheetPage> sheets_;
    std::vector<PageSize> sizes_;
    std::vector<std::uint64_t> filled_;  // pages whose fields get their looks
    std::uint64_t steps_ = 0;
    std::uint64_t done_ = 0;
    engine::ScopedDocument pages_;  // the job's pages, copied out of the file
    engine::ScopedDocument out_;
};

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
