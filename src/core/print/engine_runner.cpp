#include "core/print/engine_runner.h"

#include <algorithm>
#include <cmath>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/engine/engine_document.h"
#include "core/engine/pdfium_scopers.h"
#include "core/print/optional_content.h"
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

// The engine's writer, handing each piece on as it is written.
struct PieceWriter : p::FPDF_FILEWRITE {
    explicit PieceWriter(std::function<bool(std::span<const std::uint8_t>)> take) : take(std::move(take)) {
        version = 1;
        WriteBlock = &PieceWriter::write;
    }
    std::function<bool(std::span<const std::uint8_t>)> take;
    static int write(p::FPDF_FILEWRITE* self, const void* data, unsigned long size) {
        return static_cast<PieceWriter*>(self)->take({static_cast<const std::uint8_t*>(data), size}) ? 1 : 0;
    }
};

// PDF's matrix [a b c d e f]: x' = a x + c y + e, y' = b x + d y + f.
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// First `a`, then `b`.
Matrix times(const Matrix& a, const Matrix& b) {
    return {.a = a.a * b.a + a.b * b.c,
            .b = a.a * b.b + a.b * b.d,
            .c = a.c * b.a + a.d * b.c,
            .d = a.c * b.b + a.d * b.d,
            .e = a.e * b.a + a.f * b.c + b.e,
            .f = a.e * b.b + a.f * b.d + b.f};
}

std::optional<Matrix> inverted(const Matrix& m) {
    const double det = m.a * m.d - m.b * m.c;
    if (!(std::abs(det) > 0) || !std::isfinite(det)) return std::nullopt;
    return Matrix{.a = m.d / det,
                  .b = -m.b / det,
                  .c = -m.c / det,
                  .d = m.a / det,
                  .e = (m.c * m.f - m.d * m.e) / det,
                  .f = (m.b * m.e - m.a * m.f) / det};
}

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

// Maps the page's own space onto the view of it: its box (crop and media
// box in one) from (0, 0) up to its width and height, turned by the page's
// own quarter turns clockwise, as the engine shows it.
Matrix view_matrix(const p::FS_RECTF& box, int turn) {
    switch (turn % 4) {
        case 1: return {.a = 0, .b = -1, .c = 1, .d = 0, .e = -box.bottom, .f = box.right};
        case 2: return {.a = -1, .b = 0, .c = 0, .d = -1, .e = box.right, .f = box.top};
        case 3: return {.a = 0, .b = 1, .c = -1, .d = 0, .e = box.top, .f = -box.left};
        default: return {.e = -box.left, .f = -box.bottom};
    }
}

p::FS_MATRIX fs_matrix(const Matrix& m) {
    return {.a = static_cast<float>(m.a),
            .b = static_cast<float>(m.b),
            .c = static_cast<float>(m.c),
            .d = static_cast<float>(m.d),
            .e = static_cast<float>(m.e),
            .f = static_cast<float>(m.f)};
}

// Builds the job's sheets so that they share what their pages share: the
// pages are copied out of the file in one go (fonts and images once, each
// page with what it inherits from the page tree), their printable
// annotations flattened into them there, and each copy then made its own
// sheet: its content moved to its placement and clipped there, so that the
// file's content goes out as it is stored. Where a page's content cannot be
// moved by itself (patterns, which lie in the page's space; content that
// two pages share; a page printed twice), all sheets are made in one
// further go as the pages' forms on the paper, then moved to their
// placements.
//
// Whether the sheets put on paper what the bitmaps would is decided from the
// copies' structure before any sheet is built: a copy keeps nothing of the
// document's configuration of optional content, so other renderers would
// show what a layer hides, and a job whose pages use it in any form goes as
// bitmaps. Everything else the engine prints it draws from looks stored in
// the file, which the copies carry: the looks it makes itself are stored
// first (the pages are then copied again); the widgets print as its field
// drawing would, and markup with a look it made lies over its words.
class EngineDirect final : public DirectDocument {
public:
    explicit EngineDirect(std::unique_ptr<engine::EngineDocument> source) : source_(std::move(source)) {}

    bool begin(std::vector<SheetPage> sheets) override {
        if (sheets.empty() || sheets.size() > engine::kMaxPageIndex) return false;
        sheets_ = std::move(sheets);
        sizes_.assign(sheets_.size(), {});
        std::unordered_set<std::uint64_t> seen;
        for (const SheetPage& sheet : sheets_)
            if (seen.insert(sheet.index).second) pages_to_draw_.push_back(sheet.index);
        return true;
    }

    std::expected<std::uint64_t, BuildStop> build_step() override {
        const Step result = step();
        if (result == Step::Unlike) return std::unexpected(BuildStop::UseBitmaps);
        if (result == Step::Failed) return std::unexpected(BuildStop::Failed);
        // Nothing counts until the sheets are sure to go: the placing of
        // the sheets is the count.
        const std::uint64_t n = sheets_.size();
        return stage_ == Stage::Done ? n : stage_ == Stage::Place ? placed_ : 0;
    }

    std::uint64_t expected_size() const override {
        const auto opened = source_->opened_stamp();
        return opened ? opened->size : 0;
    }

    bool finish(const std::function<bool(std::span<const std::uint8_t>)>& sink) override {
        p::FPDF_DOCUMENT job = in_place_ ? pages_.get() : out_.get();
        if (!job || stage_ != Stage::Done) return false;
        PieceWriter writer(sink);
        return p::FPDF_SaveAsCopy(job, &writer, 0) != 0;
    }

private:
    enum class Step : std::uint8_t { Done, Failed, Unlike };
    // How bitmap mode draws an annotation, where the flattening would not
    // by itself: a field's widget (whatever its print flag says) or not,
    // text markup whose look the engine makes, drawn over its words rather
    // than across its rectangle, and an annotation that keeps upright on a
    // turned page, which the flattening would turn with it (so bitmaps).
    enum class Mark : std::uint8_t { AsFlattened, FieldDrawn, FieldNotDrawn, OverItsWords, Upright };
    enum class Stage : std::uint8_t { Import, Structure, Looks, Reimport, Flatten, Sheets, Place, Done };
    static Step done_if(bool ok) { return ok ? Step::Done : Step::Failed; }

    Step step() {
        switch (stage_) {
            case Stage::Import:
                if (!import_pages()) return Step::Failed;
                stage_ = Stage::Structure;
                return Step::Done;
            case Stage::Structure: {
                // The copies, written out, hold every group and membership
                // that their content, images, forms and annotations name,
                // each as an object of its own. They are read as they are
                // written, and the writing stops once the answer is sure.
                NameScanner scanner;
                PieceWriter writer([&](std::span<const std::uint8_t> piece) {
                    scanner.feed(piece);
                    return !scanner.decided();
                });
                if (!p::FPDF_SaveAsCopy(pages_.get(), &writer, 0) && !scanner.decided()) return Step::Failed;
                const PdfNames names = scanner.finish();
                if (names.optional_content != OptionalContent::None) return Step::Unlike;
                in_place_ = names.pages_movable && pages_to_draw_.size() == sheets_.size();
                stage_ = names.annotations ? Stage::Looks : Stage::Flatten;
                return Step::Done;
            }
            case Stage::Looks:
                if (!make_looks(pages_to_draw_[looked_])) return Step::Failed;
                if (++looked_ == pages_to_draw_.size()) stage_ = Stage::Reimport;
                return Step::Done;
            case Stage::Reimport:
                // Copied again, now with the looks.
                if (!import_pages()) return Step::Failed;
                stage_ = Stage::Flatten;
                return Step::Done;
            case Stage::Flatten: {
                const Step flat = flatten(static_cast<int>(flattened_));
                if (flat == Step::Done && ++flattened_ == sheets_.size())
                    stage_ = in_place_ ? Stage::Place : Stage::Sheets;
                return flat;
            }
            case Stage::Sheets:
                if (!make_sheets()) return Step::Failed;
                stage_ = Stage::Place;
                return Step::Done;
            case Stage::Place:
                if (!(in_place_ ? move_in_place(static_cast<int>(placed_)) : place(static_cast<int>(placed_))))
                    return Step::Failed;
                if (++placed_ == sheets_.size()) stage_ = Stage::Done;
                return Step::Done;
            case Stage::Done: break;
        }
        return Step::Failed;
    }

    // The looks the engine makes for what has none stored go into the file's
    // objects before they are copied again: fields' from the form
    // environment as the page loads, the other annotations' as it first
    // draws them. The drawing is clipped to nothing, so no content of the
    // page is decoded.
    bool make_looks(std::uint64_t index) {
        auto page = engine::load_page(source_->handle(), index, source_->form());
        if (!page) return false;
        const int annotations = p::FPDFPage_GetAnnotCount(page.get());
        if (annotations <= 0) return true;
        annotated_.emplace(index, marks_of(page.get(), annotations));
        std::uint8_t pixel[4] = {};
        engine::ScopedBitmap bitmap(p::FPDFBitmap_CreateEx(1, 1, kFormatBgra, pixel, 4));
        if (!bitmap) return false;
        const p::FS_MATRIX identity{.a = 1, .b = 0, .c = 0, .d = 1, .e = 0, .f = 0};
        const p::FS_RECTF nothing{.left = 0, .top = 0, .right = 0, .bottom = 0};
        p::FPDF_RenderPageBitmapWithMatrix(bitmap.get(), page.get(), &identity, &nothing, kPrintFlags);
        return true;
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

    // Bitmap mode draws the widgets of the fields the form knows, unless
    // they are hidden, and no other widget. Read before the engine makes
    // the missing looks.
    std::vector<Mark> marks_of(p::FPDF_PAGE page, int annotations) const {
        constexpr int kNotDrawn = p::FPDF_ANNOT_FLAG_INVISIBLE | p::FPDF_ANNOT_FLAG_HIDDEN | p::FPDF_ANNOT_FLAG_NOVIEW;
        std::vector<Mark> marks(static_cast<std::size_t>(annotations), Mark::AsFlattened);
        const bool turned = p::FPDFPage_GetRotation(page) % 4 != 0;
        for (int i = 0; i < annotations; ++i) {
            engine::ScopedAnnotation annotation(p::FPDFPage_GetAnnot(page, i));
            if (!annotation) continue;
            const int flags = p::FPDFAnnot_GetFlags(annotation.get());
            if (turned && flags & p::FPDF_ANNOT_FLAG_NOROTATE && flags & p::FPDF_ANNOT_FLAG_PRINT &&
                !(flags & (p::FPDF_ANNOT_FLAG_HIDDEN | p::FPDF_ANNOT_FLAG_INVISIBLE))) {
                marks[i] = Mark::Upright;
                continue;
            }
            switch (p::FPDFAnnot_GetSubtype(annotation.get())) {
                case p::FPDF_ANNOT_WIDGET: {
                    const bool field =
                        source_->form() && p::FPDFAnnot_GetFormFieldType(source_->form(), annotation.get()) >= 0;
                    const bool drawn = field && !(p::FPDFAnnot_GetFlags(annotation.get()) & kNotDrawn);
                    marks[i] = drawn ? Mark::FieldDrawn : Mark::FieldNotDrawn;
                    break;
                }
                case p::FPDF_ANNOT_HIGHLIGHT:
                case p::FPDF_ANNOT_UNDERLINE:
                case p::FPDF_ANNOT_SQUIGGLY:
                case p::FPDF_ANNOT_STRIKEOUT:
                    if (!p::FPDFAnnot_HasKey(annotation.get(), "AP")) marks[i] = Mark::OverItsWords;
                    break;
                default: break;
            }
        }
        return marks;
    }

    Step flatten(int k) {
        // The form shows the page as the engine's view does, its own turn
        // and crop applied, from (0, 0) up to its width and height.
        const auto annotated = annotated_.find(sheets_[k].index);
        // A page moved in place reads its size as it moves.
        if (annotated == annotated_.end() && in_place_) return Step::Done;
        if (annotated == annotated_.end()) {
            p::FS_SIZEF size{};
            if (!p::FPDF_GetPageSizeByIndexF(pages_.get(), k, &size)) return Step::Failed;
            sizes_[k] = {.width = size.width, .height = size.height};
            return done_if(size.width > 0 && size.height > 0);
        }
        auto page = engine::load_page(pages_.get(), static_cast<std::uint64_t>(k));
        if (!page) return Step::Failed;
        sizes_[k] = {.width = p::FPDF_GetPageWidthF(page.get()), .height = p::FPDF_GetPageHeightF(page.get())};
        if (!(sizes_[k].width > 0) || !(sizes_[k].height > 0)) return Step::Failed;
        // A form holds the page's content only: what its annotations show
        // when printed goes into the content first. The copy's annotations
        // are the file's, in its order; a copy that differs is not judged.
        const int annotations = p::FPDFPage_GetAnnotCount(page.get());
        if (annotations != static_cast<int>(annotated->second.size()) ||
            std::ranges::find(annotated->second, Mark::Upright) != annotated->second.end())
            return Step::Unlike;
        if (annotations <= 0) return Step::Done;
        as_bitmap_mode_draws(page.get(), annotated->second);
        constexpr int kFlattenForPrint = 1;
        return done_if(p::FPDFPage_Flatten(page.get(), kFlattenForPrint) != 0);
    }

    // The flattening takes what the print flag says, and puts a look across
    // the annotation's rectangle.
    static void as_bitmap_mode_draws(p::FPDF_PAGE page, const std::vector<Mark>& marks) {
        for (std::size_t i = 0; i < marks.size(); ++i) {
            if (marks[i] == Mark::AsFlattened || marks[i] == Mark::Upright) continue;
            engine::ScopedAnnotation annotation(p::FPDFPage_GetAnnot(page, static_cast<int>(i)));
            if (!annotation) continue;
            if (marks[i] == Mark::OverItsWords) {
                if (const auto words = words_box(annotation.get())) p::FPDFAnnot_SetRect(annotation.get(), &*words);
                continue;
            }
            const int flags = p::FPDFAnnot_GetFlags(annotation.get());
            const int wanted =
                marks[i] == Mark::FieldDrawn ? flags | p::FPDF_ANNOT_FLAG_PRINT : flags & ~p::FPDF_ANNOT_FLAG_PRINT;
            if (wanted != flags) p::FPDFAnnot_SetFlags(annotation.get(), wanted);
        }
    }

    // The box around all of the markup's quadrilaterals.
    static std::optional<p::FS_RECTF> words_box(p::FPDF_ANNOTATION annotation) {
        const std::size_t quads = p::FPDFAnnot_CountAttachmentPoints(annotation);
        std::optional<p::FS_RECTF> box;
        for (std::size_t q = 0; q < quads; ++q) {
            p::FS_QUADPOINTSF quad{};
            if (!p::FPDFAnnot_GetAttachmentPoints(annotation, q, &quad)) return std::nullopt;
            for (const auto& [x, y] : {std::pair{quad.x1, quad.y1}, {quad.x2, quad.y2}, {quad.x3, quad.y3},
                                      {quad.x4, quad.y4}}) {
                if (!box) box = p::FS_RECTF{.left = x, .top = y, .right = x, .bottom = y};
                box->left = std::min(box->left, x);
                box->right = std::max(box->right, x);
                box->bottom = std::min(box->bottom, y);
                box->top = std::max(box->top, y);
            }
        }
        return box;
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

    // The sheet's content is put in one further transformation, so that
    // the page's form lands on its placement: writing the content anew
    // would walk the whole document for each sheet. The empty page's form
    // draws nothing wherever it lands.
    bool place(int k) {
        auto page = engine::load_page(out_.get(), static_cast<std::uint64_t>(k));
        if (!page || p::FPDFPage_CountObjects(page.get()) != 2) return false;
        p::FPDF_PAGEOBJECT form = p::FPDFPage_GetObject(page.get(), 0);
        p::FS_MATRIX fitted{};
        if (!form || p::FPDFPageObj_GetType(form) != p::FPDF_PAGEOBJ_FORM || !p::FPDFPageObj_GetMatrix(form, &fitted))
            return false;
        const Matrix from{.a = fitted.a, .b = fitted.b, .c = fitted.c, .d = fitted.d, .e = fitted.e, .f = fitted.f};
        const auto inverse = inverted(from);
        if (!inverse) return false;
        const Matrix m =
            times(*inverse, sheet_matrix(sizes_[k].width, sizes_[k].height, sheets_[k].rotation, sheets_[k]));
        const p::FS_MATRIX matrix = fs_matrix(m);
        return p::FPDFPage_TransFormWithClip(page.get(), &matrix, nullptr) != 0;
    }

    // The copy becomes its sheet: its content moved onto its placement and
    // clipped there, on an unturned page of the paper's size, without the
    // annotations that did not print (the printable ones are in its content
    // now). The move saves the state twice, so that content that restores
    // once more than it saves does not undo the move.
    bool move_in_place(int k) {
        const SheetPage& sheet = sheets_[k];
        auto page = engine::load_page(pages_.get(), static_cast<std::uint64_t>(k));
        p::FS_RECTF box{};
        if (!page || !p::FPDF_GetPageBoundingBox(page.get(), &box)) return false;
        sizes_[k] = {.width = p::FPDF_GetPageWidthF(page.get()), .height = p::FPDF_GetPageHeightF(page.get())};
        if (!(sizes_[k].width > 0) || !(sizes_[k].height > 0)) return false;
        const Matrix m = times(view_matrix(box, p::FPDFPage_GetRotation(page.get())),
                               sheet_matrix(sizes_[k].width, sizes_[k].height, sheet.rotation, sheet));
        for (int i = p::FPDFPage_GetAnnotCount(page.get()) - 1; i >= 0; --i)
            if (!p::FPDFPage_RemoveAnnot(page.get(), i)) return false;
        const float bottom = sheet.sheet_height - sheet.y - sheet.height;
        const p::FS_RECTF clip{.left = sheet.x, .top = bottom + sheet.height, .right = sheet.x + sheet.width,
                               .bottom = bottom};
        const p::FS_MATRIX identity{.a = 1, .b = 0, .c = 0, .d = 1, .e = 0, .f = 0};
        const p::FS_MATRIX matrix = fs_matrix(m);
        // A page without content has nothing to move.
        const bool moved = p::FPDFPage_TransFormWithClip(page.get(), &identity, nullptr) &&
                           p::FPDFPage_TransFormWithClip(page.get(), &matrix, &clip);
        if (!moved && p::FPDFPage_CountObjects(page.get()) > 0) return false;
        p::FPDFPage_SetRotation(page.get(), 0);
        const float w = sheet.sheet_width;
        const float h = sheet.sheet_height;
        p::FPDFPage_SetMediaBox(page.get(), 0, 0, w, h);
        p::FPDFPage_SetCropBox(page.get(), 0, 0, w, h);
        float l = 0, b = 0, r = 0, t = 0;
        if (p::FPDFPage_GetBleedBox(page.get(), &l, &b, &r, &t)) p::FPDFPage_SetBleedBox(page.get(), 0, 0, w, h);
        if (p::FPDFPage_GetTrimBox(page.get(), &l, &b, &r, &t)) p::FPDFPage_SetTrimBox(page.get(), 0, 0, w, h);
        if (p::FPDFPage_GetArtBox(page.get(), &l, &b, &r, &t)) p::FPDFPage_SetArtBox(page.get(), 0, 0, w, h);
        return true;
    }

    std::unique_ptr<engine::EngineDocument> source_;
    std::vector<SheetPage> sheets_;
    std::vector<PageSize> sizes_;
    std::vector<std::uint64_t> pages_to_draw_;      // the job's pages, each once
    // Those with annotations, with how bitmap mode draws them.
    std::unordered_map<std::uint64_t, std::vector<Mark>> annotated_;
    Stage stage_ = Stage::Import;
    std::size_t looked_ = 0;
    std::size_t flattened_ = 0;
    std::size_t placed_ = 0;
    bool in_place_ = false;         // each copy becomes its own sheet
    engine::ScopedDocument pages_;  // the job's pages, copied out of the file
    engine::ScopedDocument out_;
};

// A rewrite whose write time was put back counts as a change, also when the
// file got or lost a name meanwhile: bitmaps of the open document are
// always right.
bool file_unchanged(const engine::PrintContext& context) {
    const auto now = engine::file_stamp(context.path);
    return now && now->untouched_since(context.stamp);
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
    if (!opened || !opened->untouched_since(context_.stamp)) return nullptr;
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
                           .file_unchanged = file_unchanged(context),
                           .path = context.path,
                           .password = context.password};
        EnginePageSource source(document, context);
        // A progress reply that cannot be sent does not stop the job.
        auto progress = [&](std::uint64_t done, std::uint64_t total) {
            (void)replies.send(engine::EngineReply::PrintProgress{.document = id, .done = done, .total = total});
        };
        return run_job(*backend, source, spec, cancel ? *cancel : never, progress);
    };
}

}  // namespace print
