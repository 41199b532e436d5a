/*
 * Folds requests into a batch, applies the batch to the open documents and then works off what
 * they still need in small units. Folding keeps the latest view, search and text extraction of
 * each document, while opens and closes queue up. Serving a batch mostly records state in each
 * OpenDocument: wanted tiles, page ranges, a search cursor and sets of finished work.
 * view_work_unit then picks one document, does one bounded piece of its most urgent work, records
 * the progress and sends the reply, so new requests can be served between two units.
 */
#include "core/engine/view_jobs.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <utility>

#include "core/engine/page_content.h"
#include "core/engine/page_render.h"
#include "core/engine/save_files.h"
#include "core/engine/text_search.h"

namespace engine {

// Alternates forward and backward from the start page until every page has been given once, then
// goes on in the one direction left. With 5 pages, start page 2 and `forward_next` set, the order
// is 2, 1, 3, 0, 4. The counts in `state` are the whole cursor, so a search can pause after any
// page. The start page must lie within the document, which serve_search sees to.
std::optional<std::uint64_t> next_search_page(SearchState& state, std::uint64_t page_count) {
    const std::uint64_t s = state.start_page;
    const std::uint64_t f = state.forward_count;
    const std::uint64_t b = state.backward_count;
    if (f + b >= page_count) return std::nullopt;
    const std::uint64_t forward = s + f;
    const bool forward_usable = forward < page_count;
    // The next backward page is s - b - 1, so this test also keeps the unsigned subtraction from
    // wrapping below page 0.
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

// Ranges include their last page, hence the clamp to page_count - 1; the empty-document test comes
// first because that subtraction would wrap at zero.
std::optional<std::uint64_t> next_pending_page(PageRange range, std::uint64_t page_count, const PageSet& done) {
    if (page_count == 0 || range.empty() || range.first >= page_count) return std::nullopt;
    return done.first_missing(range.first, std::min(range.last, page_count - 1));
}

// `passed_views` and `view_order` need no test: folding a view fills them together with `views`,
// and drop_document clears all three.
bool ViewBatch::empty() const {
    return opens.empty() && closes.empty() && views.empty() && searches.empty() && text_extractions.empty();
}

// A newer view replaces the document's current one, which moves to `passed_views` in order of
// arrival. The id also moves to the end of `view_order`: views of A, B, then A again are served as
// B, A, which leaves A the active document.
void ViewBatch::fold(EngineRequest::View request) {
    const DocumentId id = request.document;
    if (auto it = views.find(id); it != views.end()) passed_views[id].push_back(std::move(it->second));
    views.insert_or_assign(id, std::move(request));
    std::erase(view_order, id);
    view_order.push_back(id);
}

void ViewBatch::fold(EngineRequest::Search request) {
    const DocumentId id = request.document;
    searches.insert_or_assign(id, std::move(request));
}

void ViewBatch::fold(EngineRequest::ExtractText request) {
    const DocumentId id = request.document;
    text_extractions.insert_or_assign(id, std::move(request));
}

void ViewBatch::fold(EngineRequest::Open request) { opens.push_back(std::move(request)); }

void ViewBatch::fold(EngineRequest::Close request) { closes.push_back(request.document); }

// Forgets the document's folded requests but leaves `closes` alone, so a close already in the
// batch is still served.
void ViewBatch::drop_document(DocumentId id) {
    std::erase_if(opens, [id](const EngineRequest::Open& open) { return open.document == id; });
    views.erase(id);
    passed_views.erase(id);
    std::erase(view_order, id);
    searches.erase(id);
    text_extractions.erase(id);
}

namespace {

// Upper limits on what one call of view_work_unit handles; larger values mean fewer replies but a
// longer wait before anything else can run.
constexpr std::uint64_t kSearchPagesPerUnit = 2;
constexpr std::uint64_t kTextPagesPerUnit = 8;
constexpr std::uint64_t kLabelsPerUnit = 16;
// Sizes a background unit reads (about 5 ms).
constexpr std::uint64_t kSizesPerUnit = 1000;

// The first page from `page` on whose size the open did not read (page 0
// always was).
std::optional<std::uint64_t> next_size_to_read(std::uint64_t page, PageRange read, std::uint64_t page_count) {
    if (page == 0) page = 1;
    // Jumps over the window the open has read: with pages 10 to 20 read, page 10 gives 21, while
    // page 5 stays 5.
    if (read.contains(page)) page = read.last + 1;
    if (page >= page_count) return std::nullopt;
    return page;
}

// In a document of 10 pages, 3 to 20 becomes 3 to 9, and a range starting at page 10 becomes none.
PageRange clamp_range(PageRange range, std::uint64_t page_count) {
    if (page_count == 0 || range.empty() || range.first >= page_count) return PageRange::none();
    return PageRange{.first = range.first, .last = std::min(range.last, page_count - 1)};
}

// A reopen that failed keeps the document; the work the open's request
// dropped from the batch is forgotten here too, so the model's next view is
// served whole.
void forget_served_work(OpenDocument& doc) {
    doc.tiles_done.clear();
    doc.thumbnails_done.clear();
    doc.text_done.clear();
    doc.search.reset();
    doc.all_text.reset();
}

// Success replaces the document's whole entry, so progress, search and view state start afresh.
// Failure sends OpenFailed, whose `kept` tells whether the earlier document is still there.
void serve_open(RenderContext& context, const EngineRequest::Open& open) {
    // A reopen opens the file first: one caught half written, or gone for a
    // moment, leaves the document as it was.
    if (!open.keep_on_failure) context.documents.erase(open.document);
    if (context.sole_instance) remove_leftover_temporaries(open.path, context.cleaned_folders);
    auto opened = EngineDocument::open_file(open.path, open.password, context.whole_file_limit);
    if (!opened) {
        OpenDocument* kept = open.keep_on_failure ? context.find(open.document) : nullptr;
        // An entry without a loaded document has nothing worth keeping, so it is dropped and the
        // failure is reported as not kept.
        if (kept && !kept->document) {
            context.documents.erase(open.document);
            kept = nullptr;
        }
        if (kept) forget_served_work(*kept);
        context.send(EngineReply::OpenFailed{.path = open.path,
                                             .document = open.document,
                                             .kind = opened.error(),
                                             .request = open.request,
                                             .kept = kept != nullptr});
        return;
    }
    // The open replies with the sizes around the initial page (and the
    // first page's); the rest follow as background work, after the tiles.
    const auto count = static_cast<std::uint64_t>(std::max(pdfium::FPDF_GetPageCount((*opened)->handle()), 0));
    const PageRange window = open_size_window(open.initial_page, count);
    DocumentInfo info = read_document_info(**opened, open.path, open.initial_page, open.password.has_value(), window);
    OpenDocument doc;
    // Takes the document out of `opened`, so the window and the info above must be read before
    // this.
    doc.document = std::move(*opened);
    doc.path = open.path;
    doc.password = open.password;
    doc.stamp = doc.document->opened_stamp().value_or(FileStamp{});
    doc.page_count = info.page_sizes.size();
    doc.params.scale = open.scale;
    // Page 0 is the first label to read, not a sign that none are pending; the optional is empty
    // once all are done.
    doc.labels_pending = 0;
    doc.sizes_read = window;
    doc.sizes_pending = next_size_to_read(0, window, doc.page_count);
    doc.size_stand_in = size_stand_in(*doc.document);
    context.documents.insert_or_assign(open.document, std::move(doc));
    context.send(EngineReply::Opened{.info = std::move(info), .document = open.document, .request = open.request});
}

// Replaces any search running on the document with a fresh cursor, or ends it when the request has
// no query. No page is read here; view_work_unit does that.
void serve_search(RenderContext& context, const EngineRequest::Search& search) {
    OpenDocument* doc = context.find(search.document);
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
        if (auto compiled = build_search_regex(state.query.text, state.query.match_case))
            state.regex = std::move(*compiled);
    }
    // A start past the end would end the search without searching a page.
    state.start_page = doc->page_count > 0 ? std::min(search.start_page, doc->page_count - 1) : 0;
    doc->search = std::move(state);
}

// Compares the view with what the document last had and forgets finished work that no longer
// counts, so that it is done again. The document becomes active and viewed even if it is not open.
void serve_view(RenderContext& context, const EngineRequest::View& view) {
    context.active = view.document;
    context.viewed = view.document;
    OpenDocument* doc = context.find(view.document);
    if (!doc) return;
    // A new generation number makes all finished tiles count as undone, even when the parameters
    // are the same; thumbnails have a number of their own.
    if (view.generations.tiles != doc->generations.tiles) doc->tiles_done.clear();
    if (view.generations.thumbnails != doc->generations.thumbnails) doc->thumbnails_done.clear();
    doc->generations = view.generations;
    if (!view.params.matches(doc->params)) {
        // Thumbnails keep their own width, so only a turn or another
        // inversion makes them stale.
        const bool thumbnails_stale = view.params.rotation != doc->params.rotation ||
                                      view.params.invert_strength != doc->params.invert_strength;
        doc->tiles_done.clear();
        if (thumbnails_stale) doc->thumbnails_done.clear();
        doc->params = view.params;
    } else {
        // Tiles no longer wanted lose their finished mark, so scrolling back to one renders and
        // sends it again.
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

// The order of `wanted_tiles` is the order of rendering, since the first unfinished key wins.
std::optional<TileKey> next_tile(const OpenDocument& doc) {
    for (const TileKey& key : doc.wanted_tiles) {
        if (!doc.tiles_done.contains(key)) return key;
    }
    return std::nullopt;
}

// Visible pages get their thumbnails before the rest of the thumbnail range.
std::optional<std::uint64_t> next_thumbnail(const OpenDocument& doc) {
    if (auto page = next_pending_page(doc.visible, doc.page_count, doc.thumbnails_done)) return page;
    return next_pending_page(doc.thumbnails, doc.page_count, doc.thumbnails_done);
}

// Each condition here needs a matching branch in view_work_unit. Without one, has_view_work would
// stay true while units did nothing.
bool has_work(const OpenDocument& doc) {
    return doc.search || doc.all_text || doc.labels_pending || doc.sizes_pending || next_tile(doc) ||
           next_thumbnail(doc) || next_pending_page(doc.visible, doc.page_count, doc.text_done);
}

// The active document while it has work, else the document of the latest
// view: an open of a tab behind the one shown makes its document active,
// and no view of the shown one comes to take that back.
std::optional<std::pair<DocumentId, OpenDocument*>> work_document(RenderContext& context) {
    if (OpenDocument* doc = context.active_document(); doc && has_work(*doc)) return std::pair{*context.active, doc};
    if (OpenDocument* doc = context.viewed_document(); doc && has_work(*doc)) return std::pair{*context.viewed, doc};
    return std::nullopt;
}

}  // namespace

void serve_closes(RenderContext& context, const ViewBatch& batch) {
    for (const DocumentId id : batch.closes) {
        context.documents.erase(id);
        context.sources.erase(id);
        if (context.active == id) context.active.reset();
        if (context.viewed == id) context.viewed.reset();
    }
}

// Each open makes its document active, even one that failed. Once the context is dead the
// remaining opens are skipped and false is returned.
bool serve_opens(RenderContext& context, const ViewBatch& batch) {
    for (const auto& open : batch.opens) {
        serve_open(context, open);
        context.active = open.document;
        if (context.dead) return false;
    }
    return true;
}

// Views are served last and in `view_order`, so the document viewed most recently ends up active.
void serve_view_updates(RenderContext& context, const ViewBatch& batch) {
    for (const auto& [id, search] : batch.searches) serve_search(context, search);
    for (const auto& [id, extract] : batch.text_extractions) {
        if (OpenDocument* doc = context.find(id)) doc->all_text = TextExtraction{.generation = extract.generation};
    }
    for (const DocumentId id : batch.view_order) {
        // What the model dropped for a passed view must be forgotten here too.
        if (auto passed = batch.passed_views.find(id); passed != batch.passed_views.end())
            for (const auto& earlier : passed->second) serve_view(context, earlier);
        // `at` relies on every id in `view_order` having an entry in `views`, which fold and
        // drop_document maintain.
        serve_view(context, batch.views.at(id));
    }
}

bool has_view_work(RenderContext& context) { return work_document(context).has_value(); }

// Does one kind of work per call, the first that is due: tiles, thumbnails, page sizes, text of
// visible pages, search, extraction of all text, then labels. A new view can therefore overtake a
// long search between two units.
void view_work_unit(RenderContext& context) {
    const auto chosen = work_document(context);
    if (!chosen) return;
    const auto [id, doc] = *chosen;
    const EngineDocument& engine_doc = *doc->document;

    if (auto key = next_tile(*doc)) {
        // Marked before rendering, so a tile that fails is not tried again on every unit and
        // cannot hold up the work behind it.
        doc->tiles_done.insert(*key);
        const RenderParams& params = doc->params;
        if (auto image = render_tile(engine_doc, *key, params.scale, params.rotation, params.invert_strength)) {
            context.send(EngineReply::Tile{.key = *key, .document = id, .image = std::move(*image), .params = params});
        }
        return;
    }
    if (auto page = next_thumbnail(*doc)) {
        doc->thumbnails_done.insert(*page);
        const RenderParams& params = doc->params;
        if (auto image = render_thumbnail(engine_doc, *page, params.rotation, params.invert_strength)) {
            context.send(EngineReply::Thumbnail{
                .document = id, .page = *page, .image = std::move(*image), .params = params});
        }
        return;
    }
    if (doc->sizes_pending) {
        // A run that stops where the open's window begins.
        const std::uint64_t first = *doc->sizes_pending;
        std::uint64_t end = std::min(first + kSizesPerUnit, doc->page_count);
        // With 5000 pages and pages 400 to 420 read by the open, the first run covers 1 to 399.
        // The next starts at 421 and covers 1000 pages, up to 1420.
        if (!doc->sizes_read.empty() && first < doc->sizes_read.first) end = std::min(end, doc->sizes_read.first);
        std::vector<PageSize> sizes;
        sizes.reserve(end - first);
        for (std::uint64_t page = first; page < end; ++page)
            sizes.push_back(page_size(engine_doc, page, doc->size_stand_in));
        doc->sizes_pending = next_size_to_read(end, doc->sizes_read, doc->page_count);
        context.send(EngineReply::PageSizes{
            .first = first, .sizes = std::move(sizes), .document = id, .done = !doc->sizes_pending});
        return;
    }
    if (auto page = next_pending_page(doc->visible, doc->page_count, doc->text_done)) {
        // Counts as done even when the text cannot be extracted; such a page gets no reply, and
        // its links are not read either.
        doc->text_done.insert(*page);
        if (auto text = extract_page_text(engine_doc, *page)) {
            auto links = std::make_shared<const std::vector<PageLink>>(extract_page_links(engine_doc, *page));
            context.send(EngineReply::PageText{.text = std::make_shared<const PageText>(std::move(*text)),
                                       .links = std::move(links),
                                       .document = id,
                                       .page = *page});
        }
        return;
    }
    if (doc->search) {
        // The search is taken out of the document while it runs and put back below if pages
        // remain, so a finished one no longer counts as work.
        SearchState state = std::move(*doc->search);
        doc->search.reset();
        std::vector<SearchHit> hits;
        for (std::uint64_t i = 0; i < kSearchPagesPerUnit; ++i) {
            const auto page = next_search_page(state, doc->page_count);
            if (!page) break;
            auto page_hits = search_page(engine_doc, *page, state);
            std::move(page_hits.begin(), page_hits.end(), std::back_inserter(hits));
        }
        // Five pages take three units of 2, 2 and 1 pages; the third finds none left and reports
        // done.
        const bool remaining = state.forward_count + state.backward_count < doc->page_count;
        const std::uint64_t generation = state.generation;
        if (remaining) doc->search = std::move(state);
        // Sent even without hits, because the reply also carries the generation and whether the
        // search is done.
        context.send(EngineReply::SearchHits{
            .hits = std::move(hits), .document = id, .generation = generation, .done = !remaining});
        return;
    }
    if (doc->all_text) {
        TextExtraction extraction = *doc->all_text;
        doc->all_text.reset();
        std::vector<std::pair<std::uint64_t, SharedPageText>> pages;
        for (std::uint64_t i = 0; i < kTextPagesPerUnit && extraction.next_page < doc->page_count; ++i) {
            // The cursor moves on before the extraction, so a page whose text fails is left out of
            // the batch rather than read again.
            const std::uint64_t page = extraction.next_page++;
            if (auto text = extract_page_text(engine_doc, page))
                pages.emplace_back(page, std::make_shared<const PageText>(std::move(*text)));
        }
        const bool done = extraction.next_page >= doc->page_count;
        if (!done) doc->all_text = extraction;
        context.send(EngineReply::TextBatch{.pages = std::move(pages),
                                    .document = id,
                                    .generation = extraction.generation,
                                    .done = done});
        return;
    }
    if (doc->labels_pending) {
        std::uint64_t next = *doc->labels_pending;
        doc->labels_pending.reset();
        std::vector<std::pair<std::uint64_t, std::string>> labels;
        for (std::uint64_t i = 0; i < kLabelsPerUnit && next < doc->page_count; ++i, ++next) {
            // Pages without a label are left out, which is why each label travels with its page
            // number.
            if (auto label = read_page_label(engine_doc, next)) labels.emplace_back(next, std::move(*label));
        }
        // A document without pages is done at once and still gets a reply, with no labels in it.
        const bool done = next >= doc->page_count;
        if (!done) doc->labels_pending = next;
        context.send(EngineReply::PageLabels{
            .labels = std::move(labels), .document = id, .done = done});
    }
}

}  // namespace engine
