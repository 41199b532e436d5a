#include "core/engine/render_thread.h"
#include "core/util/paths.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "core/engine/page_content.h"
#include "core/engine/page_render.h"
#include "core/engine/pdfium_api.h"
#include "core/engine/render_batch.h"
#include "core/engine/render_state.h"
#include "core/engine/text_search.h"

namespace engine {

std::optional<std::uint64_t> next_search_page(SearchState& state, std::uint64_t page_count) {
    const std::uint64_t s = state.start_page;
    const std::uint64_t f = state.forward_count;
    const std::uint64_t b = state.backward_count;
    if (f + b >= page_count) return std::nullopt;
    const std::uint64_t forward = s + f;
    const bool forward_usable = forward < page_count;
    const bool backward_usable = s >= b + 1;
    auto take_forward = [&] {
        ++state.forward_count;
        state.forward_next = false;
        return forward;
    };
    if (backward_usable) {
        if (state.forward_next && forward_usable) return take_forward();
        ++state.backward_count;
        state.forward_next = true;
        return s - b - 1;
    }
    if (forward_usable) return take_forward();
    return std::nullopt;
}

std::optional<std::uint64_t> next_pending_page(PageRange range, std::uint64_t page_count, const PageSet& done) {
    if (page_count == 0 || range.empty() || range.first >= page_count) return std::nullopt;
    return done.first_missing(range.first, std::min(range.last, page_count - 1));
}

namespace {

constexpr std::uint64_t kSearchPagesPerUnit = 2;
constexpr std::uint64_t kTextPagesPerUnit = 8;
constexpr std::uint64_t kLabelsPerUnit = 16;

PageRange clamp_range(PageRange range, std::uint64_t page_count) {
    if (page_count == 0 || range.empty() || range.first >= page_count) return PageRange::none();
    return PageRange{.first = range.first, .last = std::min(range.last, page_count - 1)};
}

class RenderLoop {
public:
    RenderLoop(RequestReceiver& requests, ReplySender& replies, PrintRunner print_runner)
        : requests_(requests), replies_(replies), print_runner_(std::move(print_runner)) {}

    void run() {
        while (!dead_) {
            RequestBatch batch;
            const bool work = has_work();
            if (work) {
                auto first = requests_.try_receive();
                if (first) {
                    batch.fold(std::move(*first));
                } else if (first.error() == util::RecvError::Closed) {
                    batch.stop = true;
                }
            } else {
                auto first = requests_.receive();
                if (first) {
                    batch.fold(std::move(*first));
                } else {
                    batch.stop = true;
                }
            }
            if (!batch.empty() || batch.stop) {
                // A closed channel found here only ends the draining; the
                // next turn's first receive notices it.
                while (auto more = requests_.try_receive()) batch.fold(std::move(*more));
            }
            if (batch.stop) return;
            if (!batch.empty()) {
                serve(batch);
            } else if (work) {
                work_unit();
            }
        }
    }

private:
    OpenDocument* find(DocumentId id) {
        auto it = documents_.find(id);
        return it == documents_.end() ? nullptr : &it->second;
    }

    // A reply that cannot be delivered means nobody listens: the thread ends.
    bool send(EngineReply reply) {
        if (dead_) return false;
        if (!replies_.send(std::move(reply))) dead_ = true;
        return !dead_;
    }

    void serve(RequestBatch& batch) {
        for (const DocumentId id : batch.closes) {
            documents_.erase(id);
            if (active_ == id) active_.reset();
        }
        for (auto& open : batch.opens) {
            serve_open(open);
            active_ = open.document;
            if (dead_) return;
        }
        for (const DocumentId id : batch.source_closes) {
            if (OpenDocument* doc = find(id)) doc->sources.clear();
        }
        for (auto& load : batch.source_loads) {
            serve_load_source(load);
            if (dead_) return;
        }
        for (auto& [id, items] : batch.editor_thumbnails) {
            serve_editor_thumbnails(id, items);
            if (dead_) return;
        }
        for (auto& save : batch.saves) {
            serve_save(save);
            if (dead_) return;
        }
        for (auto& [id, previews] : batch.previews) {
            serve_previews(id, previews);
            if (dead_) return;
        }
        for (auto& print : batch.superseded_prints) {
            if (!send(EngineReply::PrintFinished{
                    .document = print.document, .failed = 1, .kind = static_cast<std::uint8_t>(PrintError::Other)}))
                return;
        }
        for (auto& print : batch.prints) {
            serve_print(print);
            if (dead_) return;
        }
        for (auto& [id, search] : batch.searches) serve_search(search);
        for (auto& [id, extract] : batch.text_extractions) {
            if (OpenDocument* doc = find(id)) doc->all_text = TextExtraction{.generation = extract.generation};
        }
        for (auto& [id, view] : batch.views) serve_view(view);
    }

    void serve_open(const EngineRequest::Open& open) {
        documents_.erase(open.document);
        auto opened = EngineDocument::open_file(open.path, open.password);
        if (!opened) {
            send(EngineReply::OpenFailed{.path = open.path, .document = open.document, .kind = opened.error()});
            return;
        }
        DocumentInfo info = read_document_info(**opened, open.path, open.initial_page, open.password.has_value());
        OpenDocument doc;
        doc.document = std::move(*opened);
        doc.path = open.path;
        doc.password = open.password;
        doc.stamp = file_stamp(open.path).value_or(FileStamp{});
        doc.page_count = info.page_sizes.size();
        doc.params.scale = open.scale;
        doc.labels_pending = 0;
        documents_.insert_or_assign(open.document, std::move(doc));
        send(EngineReply::Opened{.info = std::move(info), .document = open.document});
    }

    void serve_load_source(EngineRequest::LoadSource& load) {
        auto reply = [&](std::variant<std::vector<PageSize>, EditError> result) {
            send(EngineReply::SourceLoaded{
                .result = std::move(result), .document = load.document, .source_id = load.source_id});
        };
        OpenDocument* doc = find(load.document);
        if (!doc) return reply(EditError::NotOpen);
        auto loaded = EngineDocument::open_memory(std::move(load.bytes));
        if (!loaded) {
            return reply(loaded.error() == pdfium::FPDF_ERR_PASSWORD ? EditError::SourceLocked
                                                                      : EditError::SourceUnreadable);
        }
        const auto handle = (*loaded)->handle();
        if (!permits_assembling(pdfium::FPDF_GetDocPermissions(handle), pdfium::FPDF_GetSecurityHandlerRevision(handle)))
            return reply(EditError::SourceLocked);
        std::vector<PageSize> sizes = collect_page_sizes(**loaded);
        doc->sources.insert_or_assign(load.source_id, std::move(*loaded));
        reply(std::move(sizes));
    }

    void serve_editor_thumbnails(DocumentId id, const std::vector<EditorThumbnailItem>& items) {
        OpenDocument* doc = find(id);
        if (!doc) return;
        for (const auto& item : items) {
            const EngineDocument* source = nullptr;
            if (item.source_id == 0) {
                source = doc->document.get();
            } else if (auto it = doc->sources.find(item.source_id); it != doc->sources.end()) {
                source = it->second.get();
            }
            if (!source) continue;
            auto image = render_fitted(*source, item.page, item.width, item.height, 0, 0);
            if (!image) continue;
            if (!send(EngineReply::EditorThumbnail{.image = std::move(*image),
                                                   .document = id,
                                                   .source_id = item.source_id,
                                                   .page = item.page,
                                                   .width = item.width,
                                                   .height = item.height}))
                return;
        }
    }

    void serve_save(const EngineRequest::SaveEdited& save) {
        // Building the edited files is not available yet; answer so that the
        // editor does not wait.
        const EditError kind = find(save.document) ? EditError::WriteFailed : EditError::NotOpen;
        send(EngineReply::Saved{.outcome = SaveOutcome{SaveOutcome::Failed{.kind = kind}}, .document = save.document});
    }

    void serve_previews(DocumentId id, const PendingPreviews& previews) {
        OpenDocument* doc = find(id);
        if (!doc) return;
        for (const auto& item : previews.pages) {
            auto image = render_fitted(*doc->document, item.page, item.width, item.height, previews.params.rotation,
                                       previews.params.grey);
            if (!image) continue;
            if (!send(EngineReply::PreviewPage{.document = id,
                                               .page = item.page,
                                               .image = std::move(*image),
                                               .width = item.width,
                                               .height = item.height,
                                               .params = previews.params}))
                return;
        }
    }

    void serve_print(const EngineRequest::Print& print) {
        PrintResult result{.failed = 1, .kind = static_cast<std::uint8_t>(PrintError::Other)};
        if (OpenDocument* doc = find(print.document); doc && print_runner_) {
            const PrintContext context{.stamp = doc->stamp, .path = doc->path, .password = doc->password};
            result = print_runner_(*doc->document, context, print.job, print.cancel, replies_, print.document);
        }
        send(EngineReply::PrintFinished{.document = print.document, .failed = result.failed, .kind = result.kind});
    }

    void serve_search(const EngineRequest::Search& search) {
        OpenDocument* doc = find(search.document);
        if (!doc) return;
        if (!search.query) {
            doc->search.reset();
            return;
        }
        SearchState state;
        state.query = *search.query;
        state.generation = search.generation;
        if (state.query.regex) {
            // A pattern that does not compile leaves every page without hits.
            if (auto compiled = build_search_regex(state.query.text, state.query.match_case != 0))
                state.regex = std::move(*compiled);
        }
        // A start past the end would end the search without searching a page.
        state.start_page = doc->page_count > 0 ? std::min(search.start_page, doc->page_count - 1) : 0;
        doc->search = std::move(state);
    }

    void serve_view(const EngineRequest::View& view) {
        active_ = view.document;
        OpenDocument* doc = find(view.document);
        if (!doc) return;
        if (!view.params.matches(doc->params)) {
            // Thumbnails keep their own width, so only a turn or another
            // inversion makes them stale.
            const bool thumbnails_stale = view.params.rotation != doc->params.rotation ||
                                          view.params.invert_strength != doc->params.invert_strength;
            doc->tiles_done.clear();
            if (thumbnails_stale) doc->thumbnails_done.clear();
            doc->params = view.params;
        } else {
            const std::set<TileKey, TileKeyLess> wanted(view.tiles.begin(), view.tiles.end());
            std::erase_if(doc->tiles_done, [&](const TileKey& key) { return !wanted.contains(key); });
        }
        // A range beyond the document would leave pages that never get done.
        doc->visible = clamp_range(view.visible, doc->page_count);
        doc->thumbnails = clamp_range(view.thumbnails, doc->page_count);
        doc->thumbnails_done.keep_within(doc->visible, doc->thumbnails);
        doc->text_done.keep_within(doc->visible);
        doc->wanted_tiles = view.tiles;
    }

    OpenDocument* active_document() { return active_ ? find(*active_) : nullptr; }

    std::optional<TileKey> next_tile(const OpenDocument& doc) const {
        for (const TileKey& key : doc.wanted_tiles) {
            if (!doc.tiles_done.contains(key)) return key;
        }
        return std::nullopt;
    }

    std::optional<std::uint64_t> next_thumbnail(const OpenDocument& doc) const {
        if (auto page = next_pending_page(doc.visible, doc.page_count, doc.thumbnails_done)) return page;
        return next_pending_page(doc.thumbnails, doc.page_count, doc.thumbnails_done);
    }

    bool has_work() {
        const OpenDocument* doc = active_document();
        if (!doc) return false;
        return doc->search || doc->all_text || doc->labels_pending || next_tile(*doc) || next_thumbnail(*doc) ||
               next_pending_page(doc->visible, doc->page_count, doc->text_done);
    }

    // One small piece of work for the active document, in order of preference.
    void work_unit() {
        OpenDocument* doc = active_document();
        if (!doc) return;
        const DocumentId id = *active_;
        const EngineDocument& engine_doc = *doc->document;

        if (auto key = next_tile(*doc)) {
            doc->tiles_done.insert(*key);
            const RenderParams& params = doc->params;
            if (auto image = render_tile(engine_doc, *key, params.scale, params.rotation, params.invert_strength)) {
                send(EngineReply::Tile{.key = *key, .document = id, .image = std::move(*image), .params = params});
            }
            return;
        }
        if (auto page = next_thumbnail(*doc)) {
            doc->thumbnails_done.insert(*page);
            const RenderParams& params = doc->params;
            if (auto image = render_thumbnail(engine_doc, *page, params.rotation, params.invert_strength)) {
                send(EngineReply::Thumbnail{
                    .document = id, .page = *page, .image = std::move(*image), .params = params});
            }
            return;
        }
        if (auto page = next_pending_page(doc->visible, doc->page_count, doc->text_done)) {
            doc->text_done.insert(*page);
            if (auto text = extract_page_text(engine_doc, *page)) {
                auto links = std::make_shared<const std::vector<PageLink>>(extract_page_links(engine_doc, *page));
                send(EngineReply::PageText{.text = std::make_shared<const PageText>(std::move(*text)),
                                           .links = std::move(links),
                                           .document = id,
                                           .page = *page});
            }
            return;
        }
        if (doc->search) {
            SearchState state = std::move(*doc->search);
            doc->search.reset();
            std::vector<SearchHit> hits;
            for (std::uint64_t i = 0; i < kSearchPagesPerUnit; ++i) {
                const auto page = next_search_page(state, doc->page_count);
                if (!page) break;
                auto page_hits = search_page(engine_doc, *page, state);
                std::move(page_hits.begin(), page_hits.end(), std::back_inserter(hits));
            }
            const bool remaining = state.forward_count + state.backward_count < doc->page_count;
            const std::uint64_t generation = state.generation;
            if (remaining) doc->search = std::move(state);
            send(EngineReply::SearchHits{
                .hits = std::move(hits), .document = id, .generation = generation, .done = remaining ? std::uint8_t{0} : std::uint8_t{1}});
            return;
        }
        if (doc->all_text) {
            TextExtraction extraction = *doc->all_text;
            doc->all_text.reset();
            std::vector<std::pair<std::uint64_t, SharedPageText>> pages;
            for (std::uint64_t i = 0; i < kTextPagesPerUnit && extraction.next_page < doc->page_count; ++i) {
                const std::uint64_t page = extraction.next_page++;
                if (auto text = extract_page_text(engine_doc, page))
                    pages.emplace_back(page, std::make_shared<const PageText>(std::move(*text)));
            }
            const bool done = extraction.next_page >= doc->page_count;
            if (!done) doc->all_text = extraction;
            send(EngineReply::TextBatch{.pages = std::move(pages),
                                        .document = id,
                                        .generation = extraction.generation,
                                        .done = done ? std::uint8_t{1} : std::uint8_t{0}});
            return;
        }
        if (doc->labels_pending) {
            std::uint64_t next = *doc->labels_pending;
            doc->labels_pending.reset();
            std::vector<std::pair<std::uint64_t, std::string>> labels;
            for (std::uint64_t i = 0; i < kLabelsPerUnit && next < doc->page_count; ++i, ++next) {
                if (auto label = read_page_label(engine_doc, next)) labels.emplace_back(next, std::move(*label));
            }
            const bool done = next >= doc->page_count;
            if (!done) doc->labels_pending = next;
            send(EngineReply::PageLabels{
                .labels = std::move(labels), .document = id, .done = done ? std::uint8_t{1} : std::uint8_t{0}});
        }
    }

    RequestReceiver& requests_;
    ReplySender& replies_;
    PrintRunner print_runner_;
    std::map<DocumentId, OpenDocument> documents_;
    std::optional<DocumentId> active_;
    bool dead_ = false;
};

// Empty on success, else the failure's text.
using StartReport = std::optional<std::string>;

struct RenderThreadArgs {
    RequestReceiver requests;
    util::Sender<StartReport> startup;
    ReplySender replies;
};

void run_render_thread(RequestReceiver requests, ReplySender replies, util::Sender<StartReport> startup,
                       const RenderThreadOptions& options) {
    const auto bound = options.bind ? options.bind() : pdfium::bind(options.library_dir.value_or(util::exe_dir()));
    if (!bound) {
        startup.send(bound.error());
        return;
    }
    startup.send(StartReport{});
    RenderLoop loop(requests, replies, options.print_runner);
    loop.run();
    // Documents close as the loop goes; the channel ends close on return.
}

void run_render_thread_entry(RenderThreadArgs args, RenderThreadOptions options) noexcept {
    try {
        run_render_thread(std::move(args.requests), std::move(args.replies), std::move(args.startup), options);
    } catch (...) {
        // Nothing leaves the thread: its channel ends are already dropped by
        // the unwinding, which both sides notice as closed channels.
    }
}

}  // namespace

std::expected<RenderThread, std::string> start_render_thread(RenderThreadOptions options) {
    auto [request_tx, request_rx] = util::make_channel<EngineRequest>();
    auto [reply_tx, reply_rx] = util::make_channel<EngineReply>();
    auto [startup_tx, startup_rx] = util::make_channel<StartReport>();
    std::thread thread;
    try {
        thread = std::thread(run_render_thread_entry,
                             RenderThreadArgs{.requests = std::move(request_rx),
                                              .startup = std::move(startup_tx),
                                              .replies = std::move(reply_tx)},
                             std::move(options));
    } catch (const std::system_error& error) {
        return std::unexpected(std::string(kRenderThreadFailed) + ": " + error.what());
    }
    auto report = startup_rx.receive();
    if (!report || *report) {
        thread.join();  // it has ended or is ending
        return std::unexpected(report ? std::move(**report) : std::string(kRenderThreadFailed));
    }
    return RenderThread{.requests = std::move(request_tx), .replies = std::move(reply_rx), .thread = std::move(thread)};
}

}  // namespace engine
