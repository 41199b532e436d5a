#pragma once
// The page editor's edited list of page references with its keyboard cursor,
// selection, undo history, zoom and save bookkeeping. The widgets only show
// this state and call its verbs. UI thread only.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/editor/insert_jobs.h"
#include "core/engine/records.h"

namespace editor {

using engine::EditError;
using engine::PageRef;
using PageList = std::vector<PageRef>;
// A loaded source's page sizes, or why it could not be loaded.
using SourceResult = std::variant<std::vector<engine::PageSize>, EditError>;

bool same_pages(const PageList& a, const PageList& b);

enum class EditBusy : std::uint8_t { Idle = 0, Loading = 1, SavingNew = 2, Overwriting = 3 };

enum class MoveDirection : std::uint8_t { Left, Right, Up, Down, Home, End, PageUp, PageDown };

// Bringing the cursor's row into view at the next layout.
enum class ScrollRequest : std::uint8_t { Nearest = 0, Top = 1, None = 2 };

// The one line of feedback. The UI turns the kind into words.
struct EditNotice {
    enum class Kind : std::uint8_t { Saved, Overwritten, OverwrittenWithBackup, Error, Inserted };
    Kind kind = Kind::Saved;
    std::string name;  // the saved file's or the backup's file name
    std::uint64_t count = 0;  // pages inserted, for Inserted
    EditError error = EditError::WriteFailed;  // for Error
    std::optional<std::string> saved_path;  // a new file written by Save As or Extract
    // Saved, but the system reported an error as it closed a file put in place.
    bool close_failed = false;
    bool is_error() const { return kind == Kind::Error; }
};

// The request the editor wants sent for a save; the UI sends it.
struct SavePlan {
    std::vector<engine::SaveOutput> outputs;
    std::optional<std::string> replace_path;  // an overwrite of this file
    std::optional<std::string> backup_path;
};

// What the host must do after a save answer.
struct SaveFinish {
    // Reload the document, the viewer's page lowered to at most this index.
    std::optional<std::uint64_t> reload_with_last_page;
    // The list now is the rewritten file's: the old thumbnails are stale.
    bool started_afresh = false;
};

// A job that starts: read this file and load it as this source.
struct StartedJob {
    std::uint64_t source_id = 0;
    std::string path;
};

enum class DropResult : std::uint8_t { Ignored, Rejected, Queued };

class PageEditorState {
public:
    // n pages of the tab's document; the cursor starts on the viewer's page.
    PageEditorState(std::uint64_t page_count, std::uint64_t current_page, std::string source_path);

    const PageList& pages() const { return pages_; }
    const PageList& opened_pages() const { return opened_pages_; }
    const PageList& saved_pages() const { return saved_pages_; }
    const std::set<std::uint64_t>& selection() const { return selection_; }
    std::optional<std::uint64_t> cursor() const { return cursor_; }
    std::optional<std::uint64_t> anchor() const { return anchor_; }
    bool can_undo() const { return !undo_stack_.empty(); }
    bool can_redo() const { return !redo_stack_.empty(); }
    EditBusy busy() const { return busy_; }
    bool is_busy() const { return busy_ != EditBusy::Idle; }
    const std::optional<EditNotice>& notice() const { return notice_; }
    const std::string& source_path() const { return source_path_; }
    float zoom() const { return zoom_; }
    // Source id -> page sizes of an inserted file.
    const std::map<std::uint64_t, std::vector<engine::PageSize>>& source_sizes() const { return source_sizes_; }
    bool unchanged() const { return same_pages(pages_, opened_pages_); }

    // The layout's values that keyboard moves and zoom read.
    void set_layout(std::uint64_t columns, std::uint64_t visible_rows, float max_zoom);
    std::uint64_t columns() const { return columns_; }
    std::uint64_t visible_rows() const { return visible_rows_; }
    float max_zoom() const { return max_zoom_; }

    // The position a move in that direction reaches; 0 without a cursor.
    std::uint64_t target(MoveDirection direction) const;
    void move(MoveDirection direction);
    void extend(MoveDirection direction);
    void select_all();
    void toggle_cursor();
    void click(std::uint64_t position, bool shift, bool control);

    // Each returns false when it did nothing.
    bool delete_selected();
    bool undo();
    bool redo();

    void zoom_in();
    void zoom_out();
    // Control held with a wheel turn; a delta of 0 zooms nothing.
    void wheel_zoom(float delta_y);
    // Consumed by the layout: centre the cursor's row after a zoom, or the
    // pending cursor request.
    bool take_zoom_changed();
    ScrollRequest take_scroll_request();

    // Closing asks first when the list differs from the last saved one.
    bool can_close_now() const { return same_pages(pages_, saved_pages_); }

    // Saving. Each returns none when it must do nothing (busy, empty, no
    // source). The state is busy from then until finish_save.
    std::optional<SavePlan> save_new(const std::string& path, const PageList& pages, bool whole_list);
    std::optional<SavePlan> overwrite(const PageList& pages, bool backup);
    // Ctrl-s and the Overwrite button: only when the list changed.
    std::optional<SavePlan> save(bool backup);
    // The pages at the selected positions, ascending.
    PageList selected_pages() const;
    // The answer of the running save; nothing when no save runs.
    std::optional<SaveFinish> finish_save(const engine::SaveOutcome& outcome);

    // Inserting files. Jobs run one at a time, in queue order; a run ends
    // when the queue is empty after a job, with one notice for the run.
    const std::deque<InsertJob>& insert_queue() const { return insert_queue_; }
    std::optional<std::uint64_t> running_source() const;
    const std::optional<EditError>& pending_error() const { return pending_error_; }
    std::uint64_t inserted_count() const { return inserted_count_; }
    // Appends to the queue whatever the busy state: a pick dialog opened
    // while idle joins a run that began meanwhile.
    void queue_jobs(const std::vector<std::string>& paths, InsertPosition position);
    // Starts the front job with an id from `next_source_id`, or ends the
    // run when the queue is empty; nothing while a job runs.
    std::optional<StartedJob> run_next_job(const std::function<std::uint64_t()>& next_source_id);
    // The running job's outcome; false (and nothing changes) when it is not
    // the running job's. The caller then runs the next job.
    bool finish_insert(std::uint64_t source_id, const SourceResult& result);
    // Files dropped before position `index`: ignored while busy; only other
    // files give the unreadable notice at once; otherwise the PDFs are
    // queued in drop order and the others make the run end unreadable.
    DropResult drop_files(const std::vector<std::string>& paths, std::uint64_t index);

    // The insert-position choice: 0 before the selection, else after it.
    std::uint64_t insert_choice() const { return insert_choice_; }
    InsertPosition chosen_position() const {
        return insert_choice_ == 0 ? InsertPosition::before() : InsertPosition::after();
    }
    std::uint64_t position_highlight() const { return position_highlight_; }
    bool position_list_open() const { return position_list_open_; }
    // Opens only while idle with a selection; closes whatever the state.
    // False when nothing changed.
    bool toggle_position_list();
    bool request_position_list(bool open);
    void step_position_highlight();
    void confirm_position();
    void close_position_list();
    void choose_position(std::uint64_t index);

private:
    void push_undo();
    void restore(PageList pages);
    std::optional<SavePlan> start_save(SavePlan plan, std::optional<PageList> remember, EditBusy state);

    std::string source_path_;
    PageList pages_;
    PageList opened_pages_;
    PageList saved_pages_;
    std::vector<PageList> undo_stack_;
    std::vector<PageList> redo_stack_;
    std::set<std::uint64_t> selection_;
    std::optional<std::uint64_t> cursor_;
    std::optional<std::uint64_t> anchor_;
    std::map<std::uint64_t, std::vector<engine::PageSize>> source_sizes_;
    std::optional<EditNotice> notice_;
    std::vector<std::string> save_targets_;
    std::optional<PageList> pending_saved_pages_;
    std::uint64_t overwrite_page_count_ = 0;
    std::uint64_t columns_ = 1;
    std::uint64_t visible_rows_ = 1;
    float zoom_ = 1.0f;
    float max_zoom_ = 1.0f;
    bool zoom_changed_ = false;
    ScrollRequest scroll_request_ = ScrollRequest::None;
    EditBusy busy_ = EditBusy::Idle;
    std::deque<InsertJob> insert_queue_;
    std::optional<std::pair<std::uint64_t, InsertJob>> running_insert_;
    std::uint64_t inserted_count_ = 0;
    std::optional<EditError> pending_error_;
    std::uint64_t insert_choice_ = 1;
    std::uint64_t position_highlight_ = 1;
    bool position_list_open_ = false;
};

}  // namespace editor
