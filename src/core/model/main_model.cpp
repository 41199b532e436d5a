/*
 * Joins the tab's document, image, text, editor and print state to the render thread: requests
 * update the state first and are then sent, and receive_reply applies each answer, prunes the
 * caches and notifies the observers. opens_sent_ numbers the opens so that an overtaken answer can
 * be recognised. awaiting_open_ says that an answer is due, and keeping_ that the old document
 * stays shown until then. Images the editor and print parts drop gather in images_.released() too,
 * to be collected through take_released_images.
 */
#include "core/model/main_model.h"

#include <cmath>
#include <type_traits>
#include <utility>

#include "core/util/paths.h"

namespace model {

namespace {

// Width and height must exceed 0.01, which leaves out characters with an empty box; the absolute
// values accept edges given in either order.
bool usable(const engine::CharBox& box) {
    return std::fabs(box.right - box.left) > 0.01f && std::fabs(box.top - box.bottom) > 0.01f;
}

}  // namespace

// Tries three passes and stops at the first that finds a character: the box containing the point,
// then the nearest box to the side at the same height, then the box with the nearest vertical
// centre. The result is empty only when no box is usable.
std::optional<std::size_t> char_at(const engine::PageText& text, float x, float y) {
    const auto& boxes = text.chars;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const auto& b = boxes[i];
        if (usable(b) && b.left <= x && x <= b.right && b.bottom <= y && y <= b.top) return i;
    }
    std::optional<std::size_t> best;
    float best_distance = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const auto& b = boxes[i];
        if (!usable(b) || !(b.bottom <= y && y <= b.top)) continue;
        // Gap to the nearer edge: for x = 50, a box from 10 to 20 gives 30 and one from 58 to 66
        // gives 8, so the second wins. An equal gap keeps the earlier character.
        const float d = x < b.left ? b.left - x : (x > b.right ? x - b.right : 0.0f);
        if (!best || d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    if (best) return best;
    // best is still empty here, so the first usable box sets best_distance anew.
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const auto& b = boxes[i];
        if (!usable(b)) continue;
        const float d = std::fabs((b.top + b.bottom) / 2 - y);
        if (!best || d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

MainModel::MainModel(engine::DocumentId id, engine::RequestSender sender) : id_(id), sender_(std::move(sender)) {}

MainModel::~MainModel() {
    sender_.send(engine::EngineRequest::Close{.document = id_});  // the thread may be gone: nothing to end then
}

std::uint64_t MainModel::subscribe(Observer observer) {
    const std::uint64_t token = next_token_++;
    observers_.emplace_back(token, std::make_shared<Observer>(std::move(observer)));
    return token;
}

void MainModel::unsubscribe(std::uint64_t token) {
    std::erase_if(observers_, [&](const auto& o) { return o.first == token; });
}

void MainModel::notify(Changes changes) {
    // A copy, so that an observer may subscribe or unsubscribe while notified.
    auto observers = observers_;
    // The shared pointers keep the observers alive through the round. One unsubscribed before its
    // turn is still called with these changes, and one added meanwhile waits for the next round.
    for (const auto& [token, observer] : observers) (*observer)(changes);
}

void MainModel::open(std::string new_path, std::optional<std::string> password, std::uint64_t initial_page,
                     float new_scale) {
    // Copies the path, so it has to run before new_path is moved into the request.
    document_.reset_for_open(new_path);
    images_.reset_for_open(new_scale);
    text_.reset_for_open();
    clear_search();
    // From now until the answer, page labels and sizes are taken as the previous file's and
    // dropped.
    awaiting_open_ = true;
    keeping_ = false;
    sender_.send(engine::EngineRequest::Open{.path = std::move(new_path),
                                             .password = std::move(password),
                                             .document = id_,
                                             .initial_page = initial_page,
                                             .scale = new_scale,
                                             .request = ++opens_sent_});
}

void MainModel::open_path(const std::string& p, std::optional<std::string> password, std::uint64_t initial_page,
                          float new_scale) {
    // The copy matters when p refers to the stored path, which open overwrites.
    open(std::string(p), std::move(password), initial_page, new_scale);
}

void MainModel::reopen(const std::string& p, std::optional<std::string> password, std::uint64_t initial_page,
                       float new_scale) {
    const auto& shown = document_.path();
    // Only the file already shown, with its pages, can be kept; anything else goes through a plain
    // open.
    if (!document_.has_pages() || !shown || !util::same_path(*shown, p)) {
        open_path(p, std::move(password), initial_page, new_scale);
        return;
    }
    // The pages and their images stay on screen until the answer; the text
    // goes now, as the render thread forgets it for a reopen that fails.
    text_.reset_for_open();
    clear_search();
    (void)document_.take_open_failure();
    awaiting_open_ = true;
    keeping_ = true;
    // Images are not reset yet, so the scale waits here for forget_document_shown.
    reopen_scale_ = new_scale;
    sender_.send(engine::EngineRequest::Open{.path = p,
                                             .password = std::move(password),
                                             .document = id_,
                                             .initial_page = initial_page,
                                             .scale = new_scale,
                                             .request = ++opens_sent_,
                                             .keep_on_failure = true});
}

std::optional<OpenFailure> MainModel::take_open_failure() { return document_.take_open_failure(); }

void MainModel::abandon_open() {
    // Pages mean there is still a document to show, as after a kept reopen; without a path nothing
    // is left to forget, and observers are not notified.
    if (document_.has_pages() || !document_.path()) return;
    document_.forget_file();
    notify(Change::Document);
}

// Keeps the path but clears the info, the labels flag and the failure. The text was already reset
// when the reopen was sent; doing it again drops what arrived since and makes an extraction begun
// meanwhile stale.
void MainModel::forget_document_shown() {
    document_.reset_for_open(document_.path().value_or(std::string()));
    images_.reset_for_open(reopen_scale_);
    text_.reset_for_open();
}

void MainModel::request_view(std::vector<engine::TileKey> tiles, engine::PageRange visible,
                             engine::PageRange thumbnails, values::RenderParams params) {
    // Has to come before the request, which reads tiles, params and generations back from images_.
    images_.set_view(std::move(tiles), visible, thumbnails, params);
    text_.prune(visible);
    // The kept scale, not the given one: the thread stamps its tiles with
    // it, and a scale within the tolerance would otherwise never match.
    sender_.send(engine::EngineRequest::View{.tiles = images_.wanted_tiles(),
                                             .visible = visible,
                                             .thumbnails = thumbnails,
                                             .document = id_,
                                             .params = images_.params(),
                                             .generations = images_.generations()});
}

void MainModel::prune_caches() {
    images_.prune();
    text_.prune(images_.visible_pages());
}

void MainModel::clear_tiles() { images_.clear_tiles(); }

void MainModel::clear_thumbnails() { images_.clear_thumbnails(); }

std::vector<engine::PageImage> MainModel::release_page_images() {
    images_.clear_tiles();
    images_.clear_thumbnails();
    // The list may also hold images dropped by the editor and print parts, so the result is not
    // limited to page images.
    return take_released_images();
}

std::vector<engine::PageImage> MainModel::take_released_images() { return images_.released().take(); }

void MainModel::search(engine::SearchQuery query, std::uint64_t start_page) {
    // Raising the generation first means that hits still arriving for the previous query no longer
    // match.
    const std::uint64_t generation = text_.begin_search(page_count());
    sender_.send(engine::EngineRequest::Search{
        .query = std::move(query), .start_page = start_page, .document = id_, .generation = generation});
}

void MainModel::clear_search() {
    const std::uint64_t generation = text_.end_search();
    sender_.send(engine::EngineRequest::Search{.query = std::nullopt, .document = id_, .generation = generation});
}

void MainModel::extract_all_text() {
    if (!document_.has_pages()) return;
    // Empty on a repeated call, so one request goes out per reset of the text.
    if (const auto generation = text_.begin_all_text())
        sender_.send(engine::EngineRequest::ExtractText{.document = id_, .generation = *generation});
}

void MainModel::load_source(std::uint64_t source_id, std::vector<std::uint8_t> bytes) {
    editor_.loading(source_id);
    sender_.send(engine::EngineRequest::LoadSource{.bytes = std::move(bytes), .document = id_, .source_id = source_id});
}

std::optional<SourceResult> MainModel::forget_source(std::uint64_t source_id) { return editor_.take_result(source_id); }

void MainModel::request_editor_thumbnails(const std::vector<engine::EditorThumbnailItem>& items) {
    // The wanted set changes even when nothing is missing and no request is sent.
    auto missing = editor_.want_thumbnails(items, images_.released());
    if (missing.empty()) return;
    sender_.send(engine::EngineRequest::EditorThumbnails{.items = std::move(missing), .document = id_});
}

void MainModel::clear_editor_thumbnails() { editor_.clear_thumbnails(images_.released()); }

void MainModel::close_sources() {
    editor_.close(images_.released());
    sender_.send(engine::EngineRequest::CloseSources{.document = id_});
}

void MainModel::save_edited(std::vector<engine::SaveOutput> outputs, std::optional<engine::Overwrite> overwrite) {
    const std::uint64_t request = editor_.begin_save();
    const bool sent = sender_.send(engine::EngineRequest::SaveEdited{
        .outputs = std::move(outputs), .overwrite = std::move(overwrite), .document = id_, .request = request});
    // With the render thread gone no answer comes: the save fails now.
    if (!sent) {
        // Fed through the same path as a real answer, with the number begin_save just made
        // pending, so that apply accepts it. Observers are not notified from here.
        engine::EngineReply::Saved reply{.outcome = {engine::SaveOutcome::Failed{.kind = engine::EditError::NotOpen}},
                                         .document = id_,
                                         .request = request};
        editor_.apply(reply);
    }
}

void MainModel::request_preview(const std::vector<engine::PreviewItem>& pages, std::uint8_t rotation, bool grey) {
    const values::RenderParams params{.rotation = rotation, .grey = grey};
    auto missing = print_.want_previews(pages, params, images_.released());
    if (missing.empty()) return;
    sender_.send(engine::EngineRequest::Preview{.pages = std::move(missing), .document = id_, .params = params});
}

void MainModel::clear_preview() { print_.clear_preview(images_.released()); }

void MainModel::release_print_preview() { print_.release_preview(images_.released()); }

void MainModel::print(engine::PrintJob job) {
    // Reads the page count before job is moved into the request.
    auto cancel = print_.begin_print(job.pages.size());
    const bool sent =
        sender_.send(engine::EngineRequest::Print{.job = std::move(job), .cancel = std::move(cancel), .document = id_});
    // With the render thread gone no reply will ever end the job.
    if (!sent) print_.end_print(PrintOutcome{.state = PrintOutcome::State::Failed, .error = engine::PrintError::Other});
}

void MainModel::cancel_print() {
    if (print_.cancel()) notify(Change::Print);
}

bool MainModel::fail_print_if_unanswered() {
    // Nothing to do without a print in progress, or while the render thread can still answer. True
    // is returned only when this call ended the print.
    if (!print_.progress() || sender_.is_connected()) return false;
    print_.end_print(PrintOutcome{.state = PrintOutcome::State::Failed, .error = engine::PrintError::Other});
    notify(Change::Print);
    return true;
}

void MainModel::receive_reply(engine::EngineReply reply) { notify(apply_reply(std::move(reply))); }

Changes MainModel::apply_reply(engine::EngineReply reply) {
    using R = engine::EngineReply;
    const bool has_pages = document_.has_pages();
    ReleaseList& released = images_.released();
    const Changes changes = std::visit(
        engine::Overloaded{
            // A reply to an open that a later one has overtaken is dropped,
            // and so is what the render thread still sent of the file
            // before (a reload keeps the view's pages until its own reply);
            // unless every open since is a reopen keeping the document: the
            // thread holds the overtaken answer's document from then on.
            [&](R::Opened& r) -> Changes {
                // With reopens 4 and 5 sent, answer 4 is shown and both flags stay set, so answer
                // 5 replaces it in turn. Had 5 been a plain open, keeping_ would be false and 4
                // dropped. The old state is cleared before apply, since clearing afterwards would
                // wipe the new info.
                const bool last = r.request == opens_sent_;
                if (!last && !keeping_) return {};
                if (keeping_) forget_document_shown();
                if (last) awaiting_open_ = keeping_ = false;
                document_.apply(r);
                images_.reset_view();
                return Change::Document | Change::Images | Change::Open;
            },
            [&](R::OpenFailed& r) -> Changes {
                if (r.request != opens_sent_) return {};
                awaiting_open_ = false;
                Changes failed = Change::Document | Change::Open;
                // A reopen whose document the render thread no longer held
                // ends as any failed open: without a document.
                if (std::exchange(keeping_, false) && !r.kept) {
                    // Has to precede document_.apply(r): the reset clears the stored failure, and
                    // it keeps the path that apply then compares with the reply's.
                    forget_document_shown();
                    failed |= Change::Images;
                }
                document_.apply(r);
                return failed;
            },
            [&](R::PageLabels& r) -> Changes {
                // A plain open is still unanswered, so these labels are of the file before. During
                // a reopen the pages shown are the ones meant, and the labels are applied.
                if (awaiting_open_ && !keeping_) return {};
                document_.apply(r);
                return Change::Document;
            },
            [&](R::PageSizes& r) -> Changes {
                if (awaiting_open_ && !keeping_) return {};
                document_.apply(r);
                return Change::Document;
            },
            [&](R::Tile& r) -> Changes {
                images_.apply(r, has_pages);
                return Change::Images;
            },
            [&](R::Thumbnail& r) -> Changes {
                images_.apply(r, has_pages);
                return Change::Images;
            },
            [&](R::PageText& r) -> Changes {
                text_.apply(r, images_.visible_pages(), has_pages);
                return Change::Text;
            },
            [&](R::TextBatch& r) -> Changes {
                text_.apply(r);
                return Change::Text;
            },
            [&](R::SearchHits& r) -> Changes {
                text_.apply(r);
                return Change::Search;
            },
            [&](R::SourceLoaded& r) -> Changes {
                editor_.apply(r);
                return Change::Editor;
            },
            [&](R::EditorThumbnail& r) -> Changes {
                editor_.apply(r, released);
                return Change::Editor;
            },
            [&](R::Saved& r) -> Changes {
                editor_.apply(r);
                return Change::Editor;
            },
            [&](R::PreviewPage& r) -> Changes {
                print_.apply(r, released);
                return Change::Print;
            },
            [&](R::PrintProgress& r) -> Changes {
                print_.apply(r);
                return Change::Print;
            },
            [&](R::PrintFinished& r) -> Changes {
                print_.apply(r);
                return Change::Print;
            },
        },
        reply.kind);
    // Runs for dropped replies too, and before receive_reply notifies, so observers see the pruned
    // caches.
    prune_caches();
    return changes;
}

}  // namespace model
