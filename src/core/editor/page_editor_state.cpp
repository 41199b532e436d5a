/*
 * Holds the edited list of page references and applies selection, deletion, insertion, undo and
 * saving to it. Longer work is split in two: save_new, overwrite and run_next_job hand out a plan
 * or a job and set busy_, and finish_save or finish_insert later takes in the result. While busy,
 * deletion, undo, redo, new saves and drops are refused, but moving and selecting go on. Cursor,
 * anchor and selection are positions in the list, so whatever changes the list also resets or
 * recomputes them.
 */
#include "core/editor/page_editor_state.h"
#include "core/editor/save_paths.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>

#include "core/util/paths.h"

namespace editor {

// With both ends given, std::equal also compares the lengths, so a list that merely begins like
// the other is not equal.
bool same_pages(const PageList& a, const PageList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const PageRef& x, const PageRef& y) {
        return x.source_id == y.source_id && x.page == y.page;
    });
}

namespace {

// Source 0 is the opened document, so the ids that run_next_job obtains for inserted files must
// not be 0.
PageList own_pages(std::uint64_t count) {
    PageList pages;
    pages.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) pages.push_back(PageRef{.source_id = 0, .page = i});
    return pages;
}

std::string name_of(const std::string& path) { return util::file_name(path).value_or(""); }

constexpr float kZoomStep = 1.15f;

// Joins lambdas into one callable for std::visit; an alternative without a handler then fails to
// compile.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

// The other two lists are copied from pages_, so the class has to declare pages_ before them:
// members are initialised in declaration order.
PageEditorState::PageEditorState(std::uint64_t page_count, std::uint64_t current_page, std::string source_path)
    : source_path_(std::move(source_path)), pages_(own_pages(page_count)), opened_pages_(pages_), saved_pages_(pages_) {
    // An empty document has no cursor, anchor or selection; a current page past the end becomes
    // the last one.
    if (page_count > 0) {
        cursor_ = std::min(current_page, page_count - 1);
        anchor_ = cursor_;
        selection_ = {*cursor_};
        scroll_request_ = ScrollRequest::Top;
    }
}

// Takes over the results of the last layout. The stored zoom is not cut to the new maximum here;
// the zoom steps clamp it when they use it.
void PageEditorState::set_layout(std::uint64_t columns, std::uint64_t visible_rows, float max_zoom) {
    columns_ = std::max<std::uint64_t>(columns, 1);
    visible_rows_ = std::max<std::uint64_t>(visible_rows, 1);
    max_zoom_ = std::max(max_zoom, 1.0f);
}

// Gives the position a step leads to without changing anything; move and extend share it. The
// cursor is first held within the list, and no cursor gives 0.
std::uint64_t PageEditorState::target(MoveDirection direction) const {
    if (pages_.empty() || !cursor_) return 0;
    const std::uint64_t last = pages_.size() - 1;
    const std::uint64_t cols = std::max<std::uint64_t>(columns_, 1);
    const std::uint64_t page = cols * std::max<std::uint64_t>(visible_rows_, 1);
    const std::uint64_t p = std::min(*cursor_, last);
    switch (direction) {
        case MoveDirection::Left: return p == 0 ? 0 : p - 1;
        case MoveDirection::Right: return std::min(p + 1, last);
        case MoveDirection::Up: return p >= cols ? p - cols : p;
        // Compares rows, so the last row keeps the cursor, while a shorter last row is entered at
        // its end: with 5 columns and 12 pages, 8 goes to 11 and 10 stays.
        case MoveDirection::Down: return p / cols < last / cols ? std::min(p + cols, last) : p;
        case MoveDirection::Home: return 0;
        case MoveDirection::End: return last;
        // Less than a screen from the start goes to the first page, whereas Up in the first row
        // stays put.
        case MoveDirection::PageUp: return p >= page ? p - page : 0;
        case MoveDirection::PageDown: return std::min(p + page, last);
    }
    return p;
}

// Leaves selection and anchor alone, so a later extend still starts from the old anchor.
void PageEditorState::move(MoveDirection direction) {
    if (pages_.empty()) return;
    cursor_ = target(direction);
    scroll_request_ = ScrollRequest::Nearest;
}

// Replaces the selection with the range between the anchor and the new cursor. With anchor 3 and
// cursor 5, Right selects 3 to 6 and Left selects 3 to 4.
void PageEditorState::extend(MoveDirection direction) {
    if (pages_.empty()) return;
    const std::uint64_t last = pages_.size() - 1;
    const std::uint64_t to = target(direction);
    const std::uint64_t p = cursor_ ? std::min(*cursor_, last) : 0;
    // Without an anchor, as after a deletion, the range starts at the cursor's old position.
    const std::uint64_t base = std::min(anchor_.value_or(p), last);
    selection_.clear();
    for (std::uint64_t i = std::min(to, base); i <= std::max(to, base); ++i) selection_.insert(i);
    anchor_ = base;
    cursor_ = to;
    scroll_request_ = ScrollRequest::Nearest;
}

// The cursor stays where it is, but the anchor goes to the first page, so the next extend selects
// from there.
void PageEditorState::select_all() {
    selection_.clear();
    for (std::uint64_t i = 0; i < pages_.size(); ++i) selection_.insert(i);
    anchor_ = pages_.empty() ? std::nullopt : std::optional<std::uint64_t>(0);
}

void PageEditorState::toggle_cursor() {
    if (!cursor_ || *cursor_ >= pages_.size()) return;
    // erase returns how many entries it removed, so 0 means the page was not selected.
    if (!selection_.erase(*cursor_)) selection_.insert(*cursor_);
    anchor_ = cursor_;
}

void PageEditorState::click(std::uint64_t p, bool shift, bool control) {
    if (p >= pages_.size()) return;
    // Shift leaves the anchor alone, so repeated clicks grow or shrink the range from the same
    // page.
    if (shift) {
        const std::uint64_t base = anchor_.value_or(p);
        selection_.clear();
        for (std::uint64_t i = std::min(p, base); i <= std::max(p, base); ++i) selection_.insert(i);
    } else if (control) {
        if (!selection_.erase(p)) selection_.insert(p);
        anchor_ = p;
    } else {
        selection_ = {p};
        anchor_ = p;
    }
    cursor_ = p;
}

// Must run before pages_ changes, as it stores the list as it is now. A new edit also drops the
// redo lists, which no longer follow from it.
void PageEditorState::push_undo() {
    undo_stack_.push_back(pages_);
    redo_stack_.clear();
}

bool PageEditorState::delete_selected() {
    if (selection_.empty() || is_busy()) return false;
    const std::uint64_t first = *selection_.begin();
    push_undo();
    // Goes from the highest position down, because each erase shifts the pages behind it: of {1,
    // 3}, erasing 1 first would move the page at 3 to 2.
    for (auto it = selection_.rbegin(); it != selection_.rend(); ++it)
        if (*it < pages_.size()) pages_.erase(pages_.begin() + static_cast<std::ptrdiff_t>(*it));
    selection_.clear();
    anchor_.reset();
    // The cursor lands on the page that followed the first deleted one, or on the new last page:
    // deleting 8 and 9 of ten pages gives 7.
    cursor_ = pages_.empty() ? std::nullopt : std::optional<std::uint64_t>(std::min<std::uint64_t>(first, pages_.size() - 1));
    scroll_request_ = ScrollRequest::Nearest;
    notice_.reset();
    return true;
}

// Shared by undo and redo once they have moved the lists between the stacks. The selection is
// dropped because its positions referred to the other list; the cursor keeps its position, capped
// at the last page.
void PageEditorState::restore(PageList pages) {
    pages_ = std::move(pages);
    selection_.clear();
    anchor_.reset();
    cursor_ = pages_.empty() ? std::nullopt
                             : std::optional<std::uint64_t>(std::min<std::uint64_t>(cursor_.value_or(0), pages_.size() - 1));
    notice_.reset();
}

bool PageEditorState::undo() {
    if (is_busy() || undo_stack_.empty()) return false;
    // Moved straight to the other stack, since push_undo would clear the redo lists; restore then
    // refills pages_.
    redo_stack_.push_back(std::move(pages_));
    PageList previous = std::move(undo_stack_.back());
    undo_stack_.pop_back();
    restore(std::move(previous));
    return true;
}

bool PageEditorState::redo() {
    if (is_busy() || redo_stack_.empty()) return false;
    undo_stack_.push_back(std::move(pages_));
    PageList next = std::move(redo_stack_.back());
    redo_stack_.pop_back();
    restore(std::move(next));
    return true;
}

void PageEditorState::zoom_in() {
    const float m = std::max(max_zoom_, 1.0f);
    // Starts from the zoom as shown, which may be below the stored one after the window shrank.
    const float z = std::clamp(zoom_, 1.0f, m);
    const float next = std::min(z * kZoomStep, m);
    // At the limit the stored zoom is left as it is: with 3 stored and a maximum of 2, zooming in
    // keeps 3, while zooming out goes to about 1.74.
    if (std::fabs(next - z) >= 0.0001f) zoom_ = next;
    zoom_changed_ = true;
}

void PageEditorState::zoom_out() {
    const float m = std::max(max_zoom_, 1.0f);
    const float z = std::clamp(zoom_, 1.0f, m);
    const float next = std::max(z / kZoomStep, 1.0f);
    if (std::fabs(next - z) >= 0.0001f) zoom_ = next;
    zoom_changed_ = true;
}

void PageEditorState::wheel_zoom(float delta_y) {
    if (delta_y > 0) zoom_in();
    else if (delta_y < 0) zoom_out();
}

// Reading clears the flag, so each change is reported once; take_scroll_request works alike.
bool PageEditorState::take_zoom_changed() { return std::exchange(zoom_changed_, false); }

ScrollRequest PageEditorState::take_scroll_request() { return std::exchange(scroll_request_, ScrollRequest::None); }

// The pages come in list order, whatever order they were selected in.
PageList PageEditorState::selected_pages() const {
    PageList out;
    for (const std::uint64_t p : selection_)
        if (p < pages_.size()) out.push_back(pages_[p]);
    return out;
}

// Records what finish_save will need, as the plan itself leaves with the caller. Without a list to
// remember, saved_pages_ stays unchanged by a new file.
std::optional<SavePlan> PageEditorState::start_save(SavePlan plan, std::optional<PageList> remember, EditBusy state) {
    busy_ = state;
    notice_.reset();
    pending_saved_pages_ = std::move(remember);
    save_targets_.clear();
    for (const auto& output : plan.outputs) save_targets_.push_back(output.path);
    return plan;
}

std::optional<SavePlan> PageEditorState::save_new(const std::string& path, const PageList& pages, bool whole_list) {
    if (is_busy() || pages.empty()) return std::nullopt;
    SavePlan plan;
    plan.outputs.push_back(engine::SaveOutput{.path = path, .pages = pages});
    // Only a save of the whole list may count as the saved state; a file of some extracted pages
    // must not.
    return start_save(std::move(plan), whole_list ? std::optional<PageList>(pages) : std::nullopt, EditBusy::SavingNew);
}

std::optional<SavePlan> PageEditorState::overwrite(const PageList& pages, bool backup) {
    if (is_busy() || pages.empty() || source_path_.empty()) return std::nullopt;
    SavePlan plan;
    // The render thread writes a fresh temporary beside the document and
    // renames it over the document's path.
    const std::string document = resolved_file(source_path_);
    plan.outputs.push_back(engine::SaveOutput{.path = document, .pages = pages});
    plan.replace_path = document;
    if (backup) plan.backup_path = backup_path_for(document);
    // Kept because the overwrite outcomes are handled without a page count, and the list is
    // rebuilt from this number.
    overwrite_page_count_ = pages.size();
    return start_save(std::move(plan), std::nullopt, EditBusy::Overwriting);
}

std::optional<SavePlan> PageEditorState::save(bool backup) {
    if (unchanged()) return std::nullopt;
    return overwrite(pages_, backup);
}

std::optional<SaveFinish> PageEditorState::finish_save(const engine::SaveOutcome& outcome) {
    // An outcome that arrives when no save is running is ignored.
    if (busy_ != EditBusy::SavingNew && busy_ != EditBusy::Overwriting) return std::nullopt;
    const bool was_overwrite = busy_ == EditBusy::Overwriting;
    busy_ = EditBusy::Idle;
    // Taken out and cleared whatever the outcome, so a failed save leaves nothing behind for the
    // next one.
    auto remembered = std::exchange(pending_saved_pages_, std::nullopt);
    auto targets = std::exchange(save_targets_, {});
    const std::uint64_t written = std::exchange(overwrite_page_count_, 0);

    SaveFinish finish;
    auto start_afresh = [&](EditNotice notice) {
        // The document now holds exactly the written pages, so they are numbered anew from source
        // 0: ten pages less two become 0 to 7. The undo and redo lists refer to the old numbering
        // and have to go with it.
        pages_ = own_pages(written);
        opened_pages_ = pages_;
        saved_pages_ = pages_;
        selection_.clear();
        anchor_.reset();
        cursor_ = written == 0 ? std::nullopt : std::optional<std::uint64_t>(std::min(cursor_.value_or(0), written - 1));
        undo_stack_.clear();
        redo_stack_.clear();
        source_sizes_.clear();
        finish.reload_with_last_page = written == 0 ? 0 : written - 1;
        finish.started_afresh = true;
        notice_ = std::move(notice);
    };
    using O = engine::SaveOutcome;
    std::visit(Overloaded{
                   [&](const O::Failed& failed) {
                       // The render thread let the document go before the replace steps.
                       if (failed.kind == EditError::ReplaceFailed && was_overwrite)
                           finish.reload_with_last_page = pages_.empty() ? 0 : pages_.size() - 1;
                       // The edited list and its undo history survive a failure, so the save can
                       // be tried again.
                       notice_ = EditNotice{.kind = EditNotice::Kind::Error, .error = failed.kind};
                   },
                   [&](const O::Written&) {
                       if (remembered) saved_pages_ = std::move(*remembered);
                       std::optional<std::string> first;
                       if (!targets.empty()) first = targets.front();
                       notice_ = EditNotice{.kind = EditNotice::Kind::Saved,
                                            .name = first ? name_of(*first) : std::string(),
                                            .saved_path = first,
                                            .close_failed = outcome.close_failed};
                   },
                   [&](const O::Overwritten&) {
                       start_afresh(
                           EditNotice{.kind = EditNotice::Kind::Overwritten, .close_failed = outcome.close_failed});
                   },
                   [&](const O::OverwrittenWithBackup& done) {
                       start_afresh(EditNotice{.kind = EditNotice::Kind::OverwrittenWithBackup,
                                               .name = name_of(done.backup_path),
                                               .close_failed = outcome.close_failed});
                   },
               },
               outcome.outcome);
    return finish;
}

std::optional<std::uint64_t> PageEditorState::running_source() const {
    if (!running_insert_) return std::nullopt;
    return running_insert_->first;
}

void PageEditorState::queue_jobs(const std::vector<std::string>& paths, InsertPosition position) {
    for (const auto& path : paths) insert_queue_.push_back(InsertJob{.position = position, .path = path});
}

// Starts one job at a time, so the caller calls it again after each finish_insert. The call that
// finds the queue empty reports the whole batch and ends the Loading state; without it the editor
// would stay busy.
std::optional<StartedJob> PageEditorState::run_next_job(const std::function<std::uint64_t()>& next_source_id) {
    if (running_insert_) return std::nullopt;
    if (!insert_queue_.empty()) {
        InsertJob job = std::move(insert_queue_.front());
        insert_queue_.pop_front();
        const std::uint64_t id = next_source_id();
        // The path is copied here because the job itself is moved away on the next line.
        StartedJob started{.source_id = id, .path = job.path};
        running_insert_.emplace(id, std::move(job));
        busy_ = EditBusy::Loading;
        notice_.reset();
        return started;
    }
    const std::uint64_t count = std::exchange(inserted_count_, 0);
    // An error takes precedence over the number of inserted pages, which is cleared either way.
    if (auto error = std::exchange(pending_error_, std::nullopt)) {
        notice_ = EditNotice{.kind = EditNotice::Kind::Error, .error = *error};
    } else if (count > 0) {
        notice_ = EditNotice{.kind = EditNotice::Kind::Inserted, .count = count};
    }
    if (busy_ == EditBusy::Loading) busy_ = EditBusy::Idle;
    return std::nullopt;
}

// Returns whether the result belonged to the running job, so a failed file also gives true.
bool PageEditorState::finish_insert(std::uint64_t source_id, const SourceResult& result) {
    if (!running_insert_ || running_insert_->first != source_id) return false;
    const InsertJob job = std::move(running_insert_->second);
    running_insert_.reset();
    // The files of one drop follow each other in drop order; after a failed
    // one the next takes its place.
    auto chain = [&](std::uint64_t next_index) {
        // Each job passes the position to the next one only: files of 3 and 2 pages dropped at 4
        // go to 4 and 7. After needs no chaining, since the inserted pages become the selection
        // that the next job follows.
        if (job.position.kind == InsertPosition::Kind::At && !insert_queue_.empty() &&
            insert_queue_.front().position.kind == InsertPosition::Kind::At)
            insert_queue_.front().position.index = next_index;
    };
    const auto* sizes = std::get_if<std::vector<engine::PageSize>>(&result);
    if (!sizes || sizes->empty()) {
        // The first error of a batch is kept, and a file without pages counts as unreadable.
        if (!pending_error_) pending_error_ = sizes ? EditError::SourceUnreadable : std::get<EditError>(result);
        chain(std::min<std::uint64_t>(job.position.index, pages_.size()));
        return true;
    }
    const std::uint64_t n = sizes->size();
    source_sizes_.insert_or_assign(source_id, *sizes);
    // Has to come before the selection is replaced below, because Before and After read it.
    const std::uint64_t index = insert_index(job.position, selection_, pages_.size());
    // Each file becomes an undo step of its own.
    push_undo();
    PageList inserted;
    inserted.reserve(n);
    for (std::uint64_t page = 0; page < n; ++page) inserted.push_back(PageRef{.source_id = source_id, .page = page});
    pages_.insert(pages_.begin() + static_cast<std::ptrdiff_t>(index), inserted.begin(), inserted.end());
    selection_.clear();
    for (std::uint64_t i = index; i < index + n; ++i) selection_.insert(i);
    cursor_ = index;
    anchor_ = index;
    scroll_request_ = ScrollRequest::Nearest;
    inserted_count_ += n;
    chain(index + n);
    return true;
}

// Only queues the files; loading begins with the next run_next_job. In a mixed drop the PDFs are
// still taken, and the error for the others waits until the queue is empty.
DropResult PageEditorState::drop_files(const std::vector<std::string>& paths, std::uint64_t index) {
    if (is_busy()) return DropResult::Ignored;
    DropSplit split = split_dropped(paths);
    if (split.pdfs.empty()) {
        if (split.others.empty()) return DropResult::Ignored;
        notice_ = EditNotice{.kind = EditNotice::Kind::Error, .error = EditError::SourceUnreadable};
        return DropResult::Rejected;
    }
    if (!split.others.empty() && !pending_error_) pending_error_ = EditError::SourceUnreadable;
    // All files get the same position here; finish_insert moves each later one along.
    queue_jobs(split.pdfs, InsertPosition::at(std::min<std::uint64_t>(index, pages_.size())));
    return DropResult::Queued;
}

bool PageEditorState::toggle_position_list() {
    if (position_list_open_) {
        position_list_open_ = false;
        return true;
    }
    return request_position_list(true);
}

// Closing always succeeds, while opening needs a selection and an idle editor.
bool PageEditorState::request_position_list(bool open) {
    if (!open) {
        position_list_open_ = false;
        return true;
    }
    if (is_busy() || selection_.empty()) return false;
    position_list_open_ = true;
    // The highlight starts at the confirmed choice, and a highlight left by an earlier closed list
    // is discarded.
    position_highlight_ = insert_choice_;
    return true;
}

// Switches between choices 0 and 1.
void PageEditorState::step_position_highlight() { position_highlight_ = position_highlight_ == 0 ? 1 : 0; }

// Only this makes the highlight the choice; close_position_list leaves the choice as it was.
void PageEditorState::confirm_position() {
    insert_choice_ = position_highlight_;
    position_list_open_ = false;
}

void PageEditorState::close_position_list() { position_list_open_ = false; }

void PageEditorState::choose_position(std::uint64_t index) {
    insert_choice_ = index;
    position_list_open_ = false;
}

}  // namespace editor
