#pragma once
// The page editor's view: the header buttons, the grid of page cells, the
// footer with the selection count, the busy text, the notice line and the
// save and close buttons. It keeps an editor::PageEditorState, runs the
// editor's commands on it and sends the model its thumbnail and save
// requests; every change schedules one render that syncs the widgets and the
// model's wanted thumbnails. UI thread only.

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <expected>
#include <functional>
#include <map>
#include <vector>
#include <memory>
#include <optional>
#include <string>

#include "core/editor/editor_commands.h"
#include "core/editor/editor_layout.h"
#include "core/editor/page_editor_state.h"
#include "core/model/main_model.h"
#include "ui/editor/page_grid.h"

class QLabel;
class QPushButton;

namespace ui::kit {
class KeymapPopup;
}  // namespace ui::kit

namespace ui::editor {

class ElidedLabel;
class InsertPositionList;

// Forces the wait cursor over a window while it lives.
class BusyCursorGuard {
public:
    explicit BusyCursorGuard(QWidget* window);
    ~BusyCursorGuard();
    BusyCursorGuard(const BusyCursorGuard&) = delete;
    BusyCursorGuard& operator=(const BusyCursorGuard&) = delete;

private:
    QPointer<QWidget> window_;
};

class PageEditor : public QWidget, private PageGrid::Source {
    Q_OBJECT
public:
    // Asks where to save: the title, the proposed path and the filter; the
    // answer (none when cancelled) may come later.
    using SaveChooser = std::function<void(const QString& title, const QString& proposed, const QString& filter,
                                           std::function<void(std::optional<QString>)> done)>;
    // Asks which files to open: one or several; the chosen paths (none when
    // cancelled) may come later.
    using OpenChooser = std::function<void(const QString& title, bool multiple, const QString& filter,
                                           std::function<void(QStringList)> done)>;

    // `host_window` (not owned) is the window the editor sizes itself from
    // and shows the busy cursor over; the model is the tab's.
    PageEditor(std::shared_ptr<model::MainModel> model, std::uint64_t current_page, QWidget* host_window,
               std::function<bool()> backup_on_overwrite, QWidget* parent = nullptr);
    ~PageEditor() override;

    const ::editor::PageEditorState& state() const override { return state_; }
    PageGrid* grid() const { return grid_; }
    const ::editor::GridLayout& layout() const { return layout_; }
    // What the cells draw from.
    const std::map<model::EditorKey, model::SizedImage>& model_images() const override {
        return model_->editor().images();
    }
    const std::vector<engine::PageSize>& model_page_sizes() const { return model_->document().page_sizes(); }
    // The size of a cell's page: the document's or an inserted file's.
    std::optional<values::PageSize> page_size(const engine::PageRef& ref) const override;

    // The editor's close: true when the dialog may close now; otherwise a
    // running save refuses or the discard question was asked.
    bool request_close();

    // The whole list to a file chosen in the save dialog; the selection.
    void save_as();
    void extract();
    // Over the document, only when the list changed.
    void save();
    void open_saved();
    // What the save dialog answered.
    void save_chosen_path(const QString& path, const ::editor::PageList& pages, bool whole_list);

    // Inserting: one file before or after the selection (needs one), or
    // several at the end; nothing while busy.
    void pick_insert();
    void pick_combine();
    // Files dropped at a point of the grid's viewport.
    void drop_files(const std::vector<std::string>& paths, QPointF viewport_point);

    // The insert-position list.
    void toggle_position_list();
    void request_position_list(bool open);
    void step_position_highlight();
    void confirm_position();
    void close_position_list();
    void choose_position(std::uint64_t index);

    void set_save_chooser(SaveChooser chooser) { chooser_ = std::move(chooser); }
    void set_open_chooser(OpenChooser chooser) { open_chooser_ = std::move(chooser); }
    // Renders now instead of at the next turn of the event loop.
    void render();
    // The editor's own key map (F1).
    ui::kit::KeymapPopup* keymap_popup() const { return keymap_; }

signals:
    // The editor agreed to close: the dialog goes.
    void close_confirmed();
    void open_saved_requested(const QString& path);
    // The document's file was replaced: reload it, the page at most this one.
    void reload_requested(quint64 last_page);
    void rendered();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void build();
    void register_commands();
    void changed();
    void on_model(model::Changes changes);
    void send(std::optional<::editor::SavePlan> plan);
    void open_pick_dialog(bool multiple, ::editor::InsertPosition position, const char* title_key);
    void run_next_insert_job();
    void source_read(std::uint64_t source_id, std::expected<std::vector<std::uint8_t>, engine::EditError> bytes);
    void run_route(const ::editor::EditorRoute& route);
    void position_list_closed();
    void open_save_dialog(::editor::PageList pages, const std::string& suffix_key, bool whole_list);
    void sync_widgets();
    void request_thumbnails();

    std::shared_ptr<model::MainModel> model_;
    QPointer<QWidget> host_window_;
    std::function<bool()> backup_on_overwrite_;
    ::editor::PageEditorState state_;
    ::editor::GridLayout layout_;
    SaveChooser chooser_;
    OpenChooser open_chooser_;
    std::uint64_t subscription_ = 0;
    std::unique_ptr<BusyCursorGuard> busy_cursor_;
    std::shared_ptr<bool> discard_confirmed_ = std::make_shared<bool>(false);
    bool render_pending_ = false;
    bool question_open_ = false;

    PageGrid* grid_ = nullptr;
    QWidget* grid_frame_ = nullptr;
    QPushButton* combine_ = nullptr;
    QPushButton* insert_ = nullptr;
    QPushButton* insert_position_ = nullptr;
    InsertPositionList* position_list_ = nullptr;
    ui::kit::KeymapPopup* keymap_ = nullptr;
    QPushButton* extract_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* undo_ = nullptr;
    QPushButton* redo_ = nullptr;
    QPushButton* zoom_out_ = nullptr;
    QPushButton* zoom_in_ = nullptr;
    QPushButton* open_ = nullptr;
    QPushButton* save_as_ = nullptr;
    QPushButton* overwrite_ = nullptr;
    QPushButton* close_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* busy_text_ = nullptr;
    ElidedLabel* notice_ = nullptr;
};

}  // namespace ui::editor
