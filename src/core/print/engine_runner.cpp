#include "core/print/engine_runner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/engine/engine_document.h"
#include "core/engine/pdfium_scopers.h"
#include "core/print/engine_vouch.h"
#include "core/print/job_pdf.h"
#include "core/print/placement.h"
#include "core/print/sheet_comparers.h"

namespace print {

namespace {

namespace p = engine::pdfium;

class EnginePage final : public SourcePage {
public:
    // `size` as the viewer lays the page out.
    EnginePage(engine::ScopedPage page, p::FPDF_FORMHANDLE form, engine::PageSize size)
        : page_(std::move(page)), form_(form), size_(size) {
        drawn_ = p::FPDF_GetPageWidthF(page_.get()) > 0 && p::FPDF_GetPageHeightF(page_.get()) > 0;
    }

    float width() const override { return size_.width; }
    float height() const override { return size_.height; }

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
        // A page of no size of its own shows as blank paper on screen.
        if (!drawn_) return BandPixels{.data = pixels_.data(), .stride = stride_};
        p::FPDF_RenderPageBitmap(bitmap_.get(), page_.get(), 0, -row, width, height, rotation, kPrintFlags);
        if (form_)
            p::FPDF_FFLDraw(form_, bitmap_.get(), page_.get(), 0, -row, width, height, rotation, kPrintFlags);
        return BandPixels{.data = pixels_.data(), .stride = stride_};
    }

private:
    engine::ScopedPage page_;
    p::FPDF_FORMHANDLE form_;
    engine::PageSize size_;
    bool drawn_ = false;
    std::vector<std::uint8_t> pixels_;
    engine::ScopedBitmap bitmap_;
    std::int32_t stride_ = 0;
    std::int32_t rows_ = 0;
};

// Builds the job's PDF from the file itself, read, judged and written by a
// PDF structure library on a thread of the job's own, which calls no engine:
// so neither a large file nor a page that reaches much holds the render
// thread or a cancel. A page that does not go as vectors goes as its
// bitmaps on its sheet: the job's thread asks for it and waits while the
// render thread draws it, a band a build step. The PDF is held whole in
// memory, each piece marked with the sheets whose bytes it completes, and
// the engine reads it back on the render thread, a page a build step,
// before any of it goes out: the vector sheets the engine draws otherwise
// than the page on screen are built again, once, as images. A job that
// ends early leaves the thread to finish on its own (FileReaders joins it
// later).
class EngineDirect final : public DirectDocument {
public:
    // Non-owning: the document on screen and `readers` outlive the job.
    EngineDirect(const engine::EngineDocument& shown, const engine::PrintContext& context, FileReaders* readers)
        : shown_(shown), context_(context), readers_(readers), shared_(std::make_shared<Shared>()) {}
    ~EngineDirect() override {
        // The engine's reading of the PDF closes before the PDF goes.
        vouch_.reset();
        let_thread_go();
    }
    EngineDirect(const EngineDirect&) = delete;
    EngineDirect& operator=(const EngineDirect&) = delete;

    void draw_images_with(SheetImages images) override { images_ = std::move(images); }

    bool begin(std::vector<SheetPage> sheets) override {
        if (sheets.empty() || sheets.size() > engine::kMaxPageIndex) return false;
        if (!engine_table_sound(shown_)) return false;
        Work work{.path = context_.path, .password = context_.password, .stamp = context_.stamp};
        work.page_count = static_cast<std::uint64_t>(p::FPDF_GetPageCount(shown_.handle()));
        work.images = static_cast<bool>(images_);
        // The page as the library reads it must be the page the engine
        // shows, or the sheet would not be the bitmaps' page.
        std::unordered_set<std::uint64_t> seen;
        for (const SheetPage& sheet : sheets) {
            if (!seen.insert(sheet.index).second) continue;
            p::FS_SIZEF size{};
            if (!p::FPDF_GetPageSizeByIndexF(shown_.handle(), static_cast<int>(sheet.index), &size)) return false;
            work.pages.push_back({sheet.index, size.width, size.height});
        }
        work.sheets = std::move(sheets);
        work_ = std::move(work);
        return start();
    }

    Build build_step() override {
        if (!reading_) {
            {
                std::unique_lock lock(shared_->mutex);
                // While the PDF is built, the render thread draws the pages
                // asked for as images, and else draws ahead, one a step, the
                // pages on screen that the judge has admitted (so no more
                // than a comparison would draw); else it waits.
                const auto may_draw = [&] { return !ahead_done_ && vouch_->drawn_ahead() < shared_->admitted; };
                const auto image_wanted = [&] {
                    return !shared_->no_image && (drawing_ || drawn_ < shared_->wanted.size());
                };
                // The comparers hear of each admitted page as it comes: they
                // wait for it.
                const auto news = [&] { return vouch_->hears_admissions() && shared_->admitted > told_; };
                shared_->changed.wait_for(lock, kWaitStep, [&] {
                    return shared_->phase != Phase::Building || image_wanted() || may_draw() || news();
                });
                if (shared_->phase == Phase::Building) {
                    const std::size_t admitted = shared_->admitted;
                    const bool image = image_wanted();
                    const bool draw = !image && may_draw();
                    const std::uint64_t index = image ? shared_->wanted[drawn_] : 0;
                    lock.unlock();
                    // The comparers draw ahead their lanes' pages among
                    // these: told before this thread draws for a while.
                    vouch_->admit(admitted);
                    told_ = admitted;
                    if (image) {
                        draw_image(index);
                    } else if (draw) {
                        ahead_done_ = !vouch_->draw_ahead();
                    }
                    return Build::Working;
                }
                if (shared_->phase == Phase::Failed) return Build::Stopped;
            }
            // Held: the job's thread has let go of the PDF.
            vouch_->read(shared_->held);
            reading_ = true;
            // A step of its own: the PDF may go ahead before the engine
            // opens it.
            return Build::Working;
        }
        const std::size_t before = vouch_->compared();
        const auto step = vouch_->step();
        const std::size_t compared = vouch_->compared();
        if (compared > before) pass_job_point(JobPoint::Compared, compared);
        switch (step) {
            case EngineVouch::Step::More: return Build::Working;
            case EngineVouch::Step::Equal: break;
            case EngineVouch::Step::Differs: {
                // Not even opened, or the comparison knows no page.
                if (compared == before || compared > work_.pages.size()) return Build::Stopped;
                // An image sheet is the page's bitmaps: not compared.
                const std::uint64_t index = work_.pages[compared - 1].index;
                if (!shared_->images.contains(index)) differing_.push_back(index);
                if (compared < work_.pages.size()) return Build::Working;
                break;
            }
        }
        if (differing_.empty()) {
            vouched_ = true;
            return Build::Ready;
        }
        // Once only: a second build sends its vector sheets as they were.
        if (rebuilt_ || !work_.images) return Build::Stopped;
        rebuilt_ = true;
        work_.forced.insert(differing_.begin(), differing_.end());
        differing_.clear();
        auto images = std::move(shared_->images);
        vouch_.reset();
        let_thread_go();
        shared_ = std::make_shared<Shared>();
        shared_->images = std::move(images);
        return start() ? Build::Working : Build::Stopped;
    }

    std::optional<Ahead> ahead() override {
        // The pieces as the job's thread writes them; their bytes stay
        // where they are until the job ends.
        Shared* shared = shared_.get();
        return Ahead{.keep = shared_,
                     .piece = [shared](std::size_t i, const std::function<bool()>& stopped) -> std::optional<Piece> {
                         std::unique_lock lock(shared->mutex);
                         for (;;) {
                             if (i < shared->written.size()) return shared->written[i];
                             if (shared->phase != Phase::Building || stopped()) return std::nullopt;
                             shared->wrote.wait_for(lock, kWaitStep);
                         }
                     }};
    }

    Sent finish(const Sink& sink) override {
        if (!vouched_) return Sent::Failed;
        vouch_.reset();
        std::uint64_t counted = 0;
        for (HeldPiece& piece : shared_->held) {
            if (sink.cancelled() || !sink.send(piece.bytes)) return Sent::Stopped;
            std::vector<std::uint8_t>().swap(piece.bytes);
            if (piece.sheets > counted) {
                counted = piece.sheets;
                if (!sink.sheets_sent(counted)) return Sent::Stopped;
            }
        }
        return Sent::Done;
    }

private:
    static constexpr auto kWaitStep = std::chrono::milliseconds(20);
    // Distinct pages the judge goes ahead of the sheets added.
    static constexpr std::size_t kLookahead = 8;
    // The most of the job's PDF held for the engine's reading: the job's
    // own budget of kept content, which the PDF holds, and what it draws
    // from the file's streams. The sheets' images count too, while they
    // are drawn and as they are written.
    static constexpr std::uint64_t kHeldBytes = std::uint64_t{256} << 20;

    using Image = std::shared_ptr<const platform::SheetImage>;
    enum class Phase : std::uint8_t { Building, Held, Failed };
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::atomic<bool> stop{false};
        Phase phase = Phase::Building;
        // Written by the job's thread until Held, then only read, on the
        // render thread.
        std::vector<HeldPiece> held;
        // The distinct pages judged and found fit so far, in sheet order,
        // before the first that goes as an image.
        std::size_t admitted = 0;
        // Pages the job's thread asks for as images, in order, and the
        // images the render thread drew; `no_image` once one cannot be had.
        std::vector<std::uint64_t> wanted;
        std::unordered_map<std::uint64_t, Image> images;
        bool no_image = false;
        bool done = false;
        // The comparers' copy of the PDF, written by the job's thread.
        std::shared_ptr<PdfFeed> feed;
        // The pieces of `held` so far, for the PDF to go out as written.
        std::vector<Piece> written;
        std::condition_variable wrote;
    };
    struct PageWanted {
        std::uint64_t index = 0;
        float width = 0;
        float height = 0;
    };
    struct Work {
        std::string path;
        std::optional<std::string> password;
        engine::FileStamp stamp;
        std::uint64_t page_count = 0;
        std::vector<PageWanted> pages;  // each once, in sheet order
        std::vector<SheetPage> sheets;
        bool images = false;                     // pages may go as images
        std::unordered_set<std::uint64_t> forced;  // pages that go as images unjudged
    };

    bool start() {
        vouch_.emplace(shown_, work_.sheets);
        vouch_->split_with({.path = work_.path, .password = work_.password, .stamp = work_.stamp,
                            .page_count = work_.page_count});
        shared_->feed = vouch_->pdf_feed();
        reading_ = false;
        ahead_done_ = false;
        told_ = 0;
        drawing_.reset();
        drawn_ = 0;
        try {
            thread_ = std::thread(&EngineDirect::run, shared_, work_);
        } catch (const std::system_error&) {
            // No thread to read the file with: bitmaps need none.
            return false;
        }
        return true;
    }

    void let_thread_go() {
        {
            const std::scoped_lock lock(shared_->mutex);
            shared_->stop.store(true);
            shared_->changed.notify_all();
        }
        if (!thread_.joinable()) return;
        if (!readers_) {
            thread_.join();
            return;
        }
        readers_->keep(std::move(thread_), [shared = shared_] {
            const std::scoped_lock lock(shared->mutex);
            return shared->done;
        });
    }

    // One band of the image asked for, on the render thread; the image
    // goes to the job's thread when it is whole.
    void draw_image(std::uint64_t index) {
        const auto give = [&](Image image) {
            drawing_.reset();
            const std::scoped_lock lock(shared_->mutex);
            if (image) {
                shared_->images.emplace(index, std::move(image));
                ++drawn_;
            } else {
                shared_->no_image = true;
            }
            shared_->changed.notify_all();
        };
        if (const auto found = shared_->images.find(index); found != shared_->images.end()) {
            // Drawn for the first build.
            give(found->second);
            return;
        }
        if (!drawing_) drawing_ = images_(index);
        if (!drawing_) return give(nullptr);
        const auto step = drawing_->step();
        if (step == SheetImageDraw::Step::Failed || image_bytes_ + drawing_->size() > kHeldBytes)
            return give(nullptr);
        if (step == SheetImageDraw::Step::More) return;
        auto image = drawing_->take();
        if (!image) return give(nullptr);
        image_bytes_ += image->flate.size();
        give(std::make_shared<const platform::SheetImage>(std::move(*image)));
    }

    static void run(std::shared_ptr<Shared> shared, Work work) {
        std::vector<HeldPiece> held;
        bool whole = false;
        auto built = build(*shared, work);
        if (built) whole = hold(*shared, *built, work.sheets.size(), held);
        {
            const std::scoped_lock lock(shared->mutex);
            shared->held = std::move(held);
            shared->phase = whole ? Phase::Held : Phase::Failed;
            shared->changed.notify_all();
            shared->wrote.notify_all();
        }
        // The file's structures take a while to free (a scan's some 10 ms):
        // the engine compares meanwhile. The job is done once they are gone.
        built.reset();
        const std::scoped_lock lock(shared->mutex);
        shared->done = true;
    }

    // Asks the render thread for the page as its image and waits for it;
    // null when it cannot be had or the job stops.
    static Image image_of(Shared& shared, std::uint64_t index) {
        std::unique_lock lock(shared.mutex);
        shared.wanted.push_back(index);
        shared.changed.notify_all();
        shared.changed.wait(lock, [&] { return shared.stop.load() || shared.no_image || shared.images.contains(index); });
        const auto found = shared.images.find(index);
        return shared.stop.load() || found == shared.images.end() ? nullptr : found->second;
    }

    static std::unique_ptr<JobPdf> build(Shared& shared, const Work& work) {
        const std::atomic<bool>& stop = shared.stop;
        auto job = JobPdf::open(work.path, work.password, stop);
        if (!job || job->page_count() != work.page_count) return nullptr;
        // What was read is the file on screen, or nothing is.
        const auto now = engine::file_stamp(work.path);
        if (!now || !now->untouched_since(work.stamp)) return nullptr;
        pass_job_point(JobPoint::Read);
        // Images' data is read through beside the judge: each sheet is
        // added once its page's checks are in, at most kLookahead distinct
        // pages behind the judge, so that the file holds the sheets' bytes
        // in sheet order, near their pages'.
        job->check_beside();
        std::unordered_map<std::uint64_t, bool> judged;  // by the judge alone, until settled
        std::unordered_set<std::uint64_t> settled;
        std::size_t judged_pages = 0;
        std::size_t settled_pages = 0;
        bool all_vectors = true;
        std::unordered_map<std::uint64_t, Image> as_images;
        std::size_t next_sheet = 0;  // the first sheet not yet added
        // Adds the sheets whose pages are settled, waiting for them while
        // the judge is too far ahead, or for all with `all`; false when the
        // job cannot go on.
        const auto add_settled = [&](bool all) -> bool {
            while (next_sheet < work.sheets.size()) {
                const bool wait = all || judged_pages - settled_pages > kLookahead;
                const SheetPage& sheet = work.sheets[next_sheet];
                const auto verdict = judged.find(sheet.index);
                if (verdict == judged.end()) return true;  // not judged yet
                if (!settled.contains(sheet.index)) {
                    bool vectors = verdict->second;
                    if (vectors) {
                        const auto checked = job->settled(sheet.index, wait);
                        if (!checked) return true;
                        vectors = *checked;
                    }
                    if (stop.load()) return false;
                    settled.insert(sheet.index);
                    ++settled_pages;
                    if (!vectors) {
                        // Bitmaps draw a file of no vector pages sooner.
                        if (!work.images || job->refuses_every_page()) return false;
                        all_vectors = false;
                        auto image = image_of(shared, sheet.index);
                        if (!image) return false;
                        as_images.emplace(sheet.index, std::move(image));
                    } else if (all_vectors) {
                        const std::scoped_lock lock(shared.mutex);
                        shared.admitted = settled_pages;
                        shared.changed.notify_all();
                    }
                }
                if (stop.load()) return false;
                const auto image = as_images.find(sheet.index);
                if (!(image != as_images.end() ? job->add_image_sheet(sheet, image->second) : job->add_sheet(sheet)))
                    return false;
                ++next_sheet;
            }
            return true;
        };
        for (const SheetPage& sheet : work.sheets) {
            if (judged_pages < work.pages.size() && work.pages[judged_pages].index == sheet.index) {
                const PageWanted& page = work.pages[judged_pages++];
                if (stop.load()) return nullptr;
                bool vectors = !work.forced.contains(page.index) && job->judge(page.index, stop);
                if (vectors) {
                    const auto size = job->view_size(page.index);
                    vectors = size && std::abs(size->width - page.width) <= 0.01f &&
                              std::abs(size->height - page.height) <= 0.01f;
                }
                judged.emplace(page.index, vectors);
            }
            if (!add_settled(false)) return nullptr;
        }
        if (!add_settled(true) || next_sheet < work.sheets.size()) return nullptr;
        pass_job_point(JobPoint::Judged);
        return job;
    }

    // Writes the job's PDF into memory, within the job's budget.
    static bool hold(Shared& shared, JobPdf& job, std::size_t total, std::vector<HeldPiece>& held) {
        std::uint64_t bytes_held = 0;
        {
            const std::scoped_lock lock(shared.mutex);
            for (const auto& [index, image] : shared.images) bytes_held += image->flate.size();
        }
        const JobPdf::Sink sink = [&](std::span<const std::uint8_t> bytes, std::uint64_t whole) {
            bytes_held += bytes.size();
            if (bytes_held > kHeldBytes || shared.stop.load()) return false;
            // The last sheet is complete only with the whole file.
            const std::uint64_t sheets = std::min<std::uint64_t>(whole, total == 0 ? 0 : total - 1);
            held.push_back({std::vector<std::uint8_t>(bytes.begin(), bytes.end()), sheets});
            if (shared.feed) shared.feed->put(held.back().bytes);
            {
                const std::scoped_lock lock(shared.mutex);
                shared.written.push_back({held.back().bytes, sheets});
                shared.wrote.notify_all();
            }
            pass_job_point(JobPoint::Written, held.size());
            return true;
        };
        const bool written = job.write(sink, shared.stop) == JobPdf::Written::Done;
        // What the feed copies must stay until it is done.
        if (shared.feed) shared.feed->close();
        return written;
    }

    const engine::EngineDocument& shown_;
    engine::PrintContext context_;
    FileReaders* readers_;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    Work work_;
    SheetImages images_;
    std::optional<EngineVouch> vouch_;
    std::unique_ptr<SheetImageDraw> drawing_;
    std::size_t drawn_ = 0;  // of shared_->wanted
    std::size_t told_ = 0;   // admitted pages passed on to the comparers
    std::uint64_t image_bytes_ = 0;
    std::vector<std::uint64_t> differing_;
    bool ahead_done_ = false;
    bool reading_ = false;
    bool vouched_ = false;
    bool rebuilt_ = false;
};

// A rewrite whose write time was put back counts as a change, also when the
// file got or lost a name meanwhile: bitmaps of the open document are
// always right.
bool file_unchanged(const engine::PrintContext& context) {
    const auto now = engine::file_stamp(context.path);
    return now && now->untouched_since(context.stamp);
}

}  // namespace

bool engine_table_sound(const engine::EngineDocument& document) {
    using ValidTable = p::FPDF_BOOL (*)(p::FPDF_DOCUMENT);
    static const auto valid_table = reinterpret_cast<ValidTable>(
        engine::pdfium::installed_library().symbol("FPDF_DocumentHasValidCrossReferenceTable"));
    return !valid_table || valid_table(document.handle());
}

std::unique_ptr<SourcePage> EnginePageSource::load_page(std::uint64_t index) {
    auto page = engine::load_page(document_.handle(), index, document_.form());
    if (!page) return nullptr;
    return std::make_unique<EnginePage>(std::move(page), document_.form(),
                                        engine::page_size(document_, index, engine::size_stand_in(document_)));
}

// The size the viewer lays the page out at, stand-in included: every page
// it shows prints.
std::optional<PageSize> EnginePageSource::page_size(std::uint64_t index) {
    if (index > engine::kMaxPageIndex) return std::nullopt;
    p::FS_SIZEF size{};
    if (!p::FPDF_GetPageSizeByIndexF(document_.handle(), static_cast<int>(index), &size)) return std::nullopt;
    const auto shown = engine::page_size(document_, index, engine::size_stand_in(document_));
    return PageSize{.width = shown.width, .height = shown.height};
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
