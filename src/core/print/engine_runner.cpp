#include "core/print/engine_runner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <unordered_set>
#include <vector>

#include "core/engine/engine_document.h"
#include "core/engine/pdfium_scopers.h"
#include "core/print/job_pdf.h"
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

// Builds the job's PDF from the file itself, read and written by a PDF
// structure library: each job page becomes a sheet of the paper that draws
// the page's content (as a form, so that nothing it leaves set or lays in
// its own space escapes) at its placement, clipped there, with the page's
// printed annotations over it. So every object keeps its references as the
// file has them, and the file's streams go out as stored.
//
// Whether the sheets put on paper what the bitmaps would is decided from
// the file before any sheet is built: the pages and all they reach must
// read cleanly and hold nothing another renderer would draw apart from the
// engine (optional content above all: no other renderer is told what the
// document's layers show). Anything else the engine prints it draws from
// what the file stores, except the looks of annotations and fields it makes
// itself, and which of them it prints: those come from the engine, from a
// document of the job's own, flattened into pages whose own content is
// taken out, so that only the looks are taken over.
class EngineDirect final : public DirectDocument {
public:
    // Non-owning: the document on screen and `readers` outlive the job.
    EngineDirect(const engine::EngineDocument& shown, const engine::PrintContext& context, FileReaders* readers)
        : shown_(shown), context_(context), readers_(readers), read_(std::make_shared<Read>()) {}
    ~EngineDirect() override {
        if (!reader_.joinable()) return;
        if (!readers_) {
            reader_.join();
            return;
        }
        readers_->keep(std::move(reader_), [read = read_] {
            const std::scoped_lock lock(read->mutex);
            return read->done;
        });
    }
    EngineDirect(const EngineDirect&) = delete;
    EngineDirect& operator=(const EngineDirect&) = delete;

    bool begin(std::vector<SheetPage> sheets) override {
        if (sheets.empty() || sheets.size() > engine::kMaxPageIndex) return false;
        sheets_ = std::move(sheets);
        std::unordered_set<std::uint64_t> seen;
        for (const SheetPage& sheet : sheets_)
            if (seen.insert(sheet.index).second) pages_.push_back(sheet.index);
        return true;
    }

    std::optional<std::uint64_t> build_step() override {
        // Nothing has gone out yet: whatever stops the build, the bitmaps
        // can still print the job.
        if (!step()) return std::nullopt;
        // Nothing counts until the sheets are sure to go: the making of the
        // sheets is the count.
        const std::uint64_t n = sheets_.size();
        return stage_ == Stage::Done ? n : stage_ == Stage::Sheets ? placed_ : 0;
    }

    std::uint64_t expected_size() const override { return context_.stamp.size; }

    bool finish(const std::function<bool(std::span<const std::uint8_t>)>& sink) override {
        if (!job_ || stage_ != Stage::Done) return false;
        return job_->write(sink);
    }

private:
    // How bitmap mode draws an annotation, where the flattening would not
    // by itself: a field's widget (whatever its print flag says) or not,
    // text markup whose look the engine makes, drawn over its words rather
    // than across its rectangle, and an annotation that keeps upright on a
    // turned page, which the flattening would turn with it (so bitmaps).
    enum class Mark : std::uint8_t { AsFlattened, FieldDrawn, FieldNotDrawn, OverItsWords, Upright };
    enum class Stage : std::uint8_t { Read, Wait, Judge, Looks, TakeLooks, Sheets, Done };

    // The file is read on a thread of its own, which draws nothing and calls
    // no engine, so that a large page tree or dictionary holds neither the
    // render thread nor a cancel: the build waits for it in short steps, and
    // a job cancelled meanwhile leaves it to finish (with FileReaders).
    struct Read {
        std::mutex mutex;
        std::condition_variable ready;
        bool done = false;
        std::unique_ptr<JobPdf> job;
        std::optional<std::uint64_t> pages;
    };
    static constexpr auto kWaitStep = std::chrono::milliseconds(20);

    bool step() {
        switch (stage_) {
            case Stage::Read: {
                reader_ = std::thread([read = read_, path = context_.path, password = context_.password,
                                       stamp = context_.stamp] {
                    auto job = JobPdf::open(path, password);
                    const auto pages = job ? job->page_count() : std::nullopt;
                    // What was read is the file on screen, or nothing is.
                    const auto now = engine::file_stamp(path);
                    if (!now || !now->untouched_since(stamp)) job.reset();
                    const std::scoped_lock lock(read->mutex);
                    read->job = std::move(job);
                    read->pages = pages;
                    read->done = true;
                    read->ready.notify_all();
                });
                stage_ = Stage::Wait;
                return true;
            }
            case Stage::Wait: {
                std::unique_lock lock(read_->mutex);
                if (!read_->ready.wait_for(lock, kWaitStep, [&] { return read_->done; })) return true;
                job_ = std::move(read_->job);
                if (!job_ || read_->pages != static_cast<std::uint64_t>(p::FPDF_GetPageCount(shown_.handle())))
                    return false;
                stage_ = Stage::Judge;
                return true;
            }
            case Stage::Judge: {
                const std::uint64_t index = pages_[judged_];
                if (!job_->judge(index)) return false;
                // The page as the library reads it is the page the engine
                // shows, or the sheet would not be the bitmaps' page.
                const auto size = job_->view_size(index);
                p::FS_SIZEF shown{};
                if (!size || !p::FPDF_GetPageSizeByIndexF(shown_.handle(), static_cast<int>(index), &shown) ||
                    std::abs(size->width - shown.width) > 0.01f || std::abs(size->height - shown.height) > 0.01f)
                    return false;
                if (job_->has_annotations(index)) annotated_.push_back(index);
                if (++judged_ == pages_.size()) stage_ = annotated_.empty() ? Stage::Sheets : Stage::Looks;
                return true;
            }
            case Stage::Looks:
                if (!own_ && !open_own()) return false;
                if (!flatten_looks(annotated_[looked_])) return false;
                if (++looked_ == annotated_.size()) stage_ = Stage::TakeLooks;
                return true;
            case Stage::TakeLooks: {
                std::vector<std::uint8_t> looks;
                PieceWriter writer([&](std::span<const std::uint8_t> piece) {
                    looks.insert(looks.end(), piece.begin(), piece.end());
                    return true;
                });
                if (!p::FPDF_SaveAsCopy(own_->handle(), &writer, 0)) return false;
                if (!job_->take_looks(std::move(looks), annotated_)) return false;
                stage_ = Stage::Sheets;
                return true;
            }
            case Stage::Sheets:
                if (!job_->add_sheet(sheets_[placed_])) return false;
                if (++placed_ == sheets_.size()) stage_ = Stage::Done;
                return true;
            case Stage::Done: break;
        }
        return false;
    }

    // The looks are made in a document of the job's own, opened from the
    // file a second time, as it changes what it flattens.
    bool open_own() {
        auto own = engine::EngineDocument::open_file(context_.path, context_.password);
        if (!own) return false;
        const auto opened = (*own)->opened_stamp();
        if (!opened || !opened->untouched_since(context_.stamp)) return false;
        own_ = std::move(*own);
        return true;
    }

    // In the job's own document the page's content is taken out and its
    // annotations flattened in as bitmap mode prints them, with the looks
    // the engine makes for what has none stored: fields' from the form
    // environment as the page loads, the other annotations' as it first
    // draws them (clipped to nothing, so no content is decoded).
    bool flatten_looks(std::uint64_t index) {
        auto page = engine::load_page(own_->handle(), index, own_->form());
        if (!page) return false;
        const int annotations = p::FPDFPage_GetAnnotCount(page.get());
        if (annotations <= 0) return true;
        const std::vector<Mark> marks = marks_of(page.get(), annotations);
        if (std::ranges::find(marks, Mark::Upright) != marks.end()) return false;
        std::uint8_t pixel[4] = {};
        engine::ScopedBitmap bitmap(p::FPDFBitmap_CreateEx(1, 1, kFormatBgra, pixel, 4));
        if (!bitmap) return false;
        const p::FS_MATRIX identity{.a = 1, .b = 0, .c = 0, .d = 1, .e = 0, .f = 0};
        const p::FS_RECTF nothing{.left = 0, .top = 0, .right = 0, .bottom = 0};
        p::FPDF_RenderPageBitmapWithMatrix(bitmap.get(), page.get(), &identity, &nothing, kPrintFlags);
        as_bitmap_mode_draws(page.get(), marks);
        // From the last, so that each removal is cheap.
        for (int i = p::FPDFPage_CountObjects(page.get()) - 1; i >= 0; --i) {
            p::FPDF_PAGEOBJECT object = p::FPDFPage_GetObject(page.get(), i);
            if (!object || !p::FPDFPage_RemoveObject(page.get(), object)) return false;
            p::FPDFPageObj_Destroy(object);
        }
        if (!p::FPDFPage_GenerateContent(page.get())) return false;
        constexpr int kFlattenForPrint = 1;
        constexpr int kFlattenFailed = 0;
        return p::FPDFPage_Flatten(page.get(), kFlattenForPrint) != kFlattenFailed;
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
                        own_->form() && p::FPDFAnnot_GetFormFieldType(own_->form(), annotation.get()) >= 0;
                    const bool drawn = field && !(flags & kNotDrawn);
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

    const engine::EngineDocument& shown_;
    engine::PrintContext context_;
    FileReaders* readers_;
    std::shared_ptr<Read> read_;
    std::thread reader_;
    std::unique_ptr<engine::EngineDocument> own_;  // only for the looks
    std::vector<SheetPage> sheets_;
    std::vector<std::uint64_t> pages_;      // the job's pages, each once
    std::vector<std::uint64_t> annotated_;  // those whose annotations print
    std::unique_ptr<JobPdf> job_;
    Stage stage_ = Stage::Read;
    std::size_t judged_ = 0;
    std::size_t looked_ = 0;
    std::size_t placed_ = 0;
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
    return std::make_unique<EngineDirect>(document_, context_, readers_);
}

FileReaders::~FileReaders() {
    for (Kept& k : kept_) k.thread.join();
}

void FileReaders::keep(std::thread thread, std::function<bool()> done) {
    std::erase_if(kept_, [](Kept& k) {
        if (!k.done()) return false;
        k.thread.join();
        return true;
    });
    kept_.push_back({std::move(thread), std::move(done)});
}

engine::PrintRunner make_print_runner(std::shared_ptr<platform::PrintBackend> backend) {
    auto readers = std::make_shared<FileReaders>();
    return [backend = std::move(backend), readers](const engine::EngineDocument& document,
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
        EnginePageSource source(document, context, readers.get());
        // A progress reply that cannot be sent does not stop the job.
        auto progress = [&](std::uint64_t done, std::uint64_t total) {
            (void)replies.send(engine::EngineReply::PrintProgress{.document = id, .done = done, .total = total});
        };
        return run_job(*backend, source, spec, cancel ? *cancel : never, progress);
    };
}

}  // namespace print
