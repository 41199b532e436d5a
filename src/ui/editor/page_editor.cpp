/*
 * Turns clicks, key commands, drops and model events into operations on one editor state, and
 * redraws the whole editor from that state. Handlers change the state first and then call changed,
 * which gathers requests into one later render. Inserts run as a queue: a pool thread reads a
 * file, source_read passes its bytes to the model, and on_model finishes the job and starts the
 * next. Saves leave through send and are answered in on_model as well. Apart from the file
 * reading, everything runs on the UI thread.
 */
#include "ui/editor/page_editor.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <QCoreApplication>
#include <QDir>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

#include "common/message_box/busy_cursor.h"
#include "common/message_box/message_box.h"
#include "common/message_box/program_boxes.h"
#include "core/commands/keymap.h"
#include "core/commands/keymap_table.h"
#include "core/editor/insert_jobs.h"
#include "core/editor/save_paths.h"
#include "core/i18n/translations.h"
#include "ui/kit/file_dialog.h"
#include "ui/kit/app_colors.h"
#include "ui/editor/insert_position_list.h"
#include "ui/editor/page_grid.h"
#include "ui/kit/icon_source.h"
#include "ui/kit/key_dispatcher.h"
#include "ui/kit/emphasis.h"
#include "ui/kit/theme_registry.h"
#include "ui/kit/keymap_popup.h"

namespace ui::editor {

using translations::replace_arg;
using translations::t;

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Success kinds return from the first switch, while Error leaves it for the second one, which
// picks the text by error code. An Inserted notice with count 3 puts 3 in the place of count in
// its text. A value outside both enums ends in an empty string.
QString notice_text(const ::editor::EditNotice& notice) {
    using K = ::editor::EditNotice::Kind;
    // A close that failed after the rename: the file is saved, and the
    // notice says both.
    const bool warn = notice.close_failed;
    switch (notice.kind) {
        case K::Saved:
            return qs(replace_arg(t(warn ? "editor.saved_close_failed" : "editor.saved"), "name", notice.name));
        case K::Overwritten: return qs(t(warn ? "editor.overwritten_close_failed" : "editor.overwritten"));
        case K::OverwrittenWithBackup:
            return qs(replace_arg(t(warn ? "editor.overwritten_backup_close_failed" : "editor.overwritten_backup"),
                                  "name", notice.name));
        case K::Inserted: return qs(replace_arg(t("editor.inserted"), "count", std::to_string(notice.count)));
        case K::Error: break;
    }
    using E = ::editor::EditError;
    switch (notice.error) {
        case E::SourceUnreadable: return qs(t("editor.error_unreadable"));
        case E::SourceLocked: return qs(t("editor.error_password"));
        case E::ImportFailed: return qs(t("editor.error_import"));
        case E::WriteFailed: return qs(t("editor.error_write"));
        case E::ReplaceFailed: return qs(t("editor.error_replace"));
        case E::NotOpen: return qs(t("editor.error_no_document"));
        case E::DocumentChanged: return qs(t("editor.error_changed"));
    }
    return {};
}

}  // namespace

// One line cut with "…" at its end instead of wrapping.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    // A minimum width of zero lets a long notice shrink to the room that the footer buttons leave.
    // The plain label would claim the width of its whole text.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    // The label keeps the full text and the cut is worked out at each paint, so it follows the
    // current width. The text is drawn as it stands, without the label's handling of rich text.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(foregroundRole()));
        p.setFont(font());
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideRight, width()));
    }
};

// The wait cursor lasts as long as this object: render creates one when the state turns busy and
// drops it when the work ends. A null window makes both ends do nothing.
BusyCursorGuard::BusyCursorGuard(QWidget* window) : window_(window) {
    if (window_) set_window_cursor(window_, CursorKind::Wait);
}

BusyCursorGuard::~BusyCursorGuard() {
    if (window_) clear_window_cursor(window_);
}

// The state is built through the member model_, because the parameter has already been moved from.
// That needs model_ to be declared before state_ in the class, since members are initialised in
// the order of declaration.
PageEditor::PageEditor(std::shared_ptr<model::MainModel> model, std::uint64_t current_page, QWidget* host_window,
                       std::function<bool()> backup_on_overwrite, QWidget* parent)
    : QWidget(parent),
      model_(std::move(model)),
      host_window_(host_window),
      backup_on_overwrite_(std::move(backup_on_overwrite)),
      state_(model_->page_count(), current_page, model_->document().path().value_or("")) {
    setObjectName("page-editor");
    ui::kit::set_key_context(this, key_context::PageEditor);
    setFocusPolicy(Qt::StrongFocus);
    build();
    register_commands();
    // The callback holds a plain pointer to the editor, so the subscription must end before the
    // editor does; the destructor sees to that.
    subscription_ = model_->subscribe([this](model::Changes changes) { on_model(changes); });
    // Answers later, through done: with the path, or with nullopt when the user cancels. Code
    // after a call to the chooser therefore runs before there is an answer.
    chooser_ = [this](const QString& title, const QString& proposed, const QString& filter,
                      std::function<void(std::optional<QString>)> done) {
        auto* dialog = new QFileDialog(window(), title, proposed, filter);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        ui::kit::fit_file_dialog(*dialog);
        // The editor is the context object of both connections, so once it has gone the dialog
        // calls nothing.
        connect(dialog, &QFileDialog::fileSelected, this, [done](const QString& path) { done(path); });
        connect(dialog, &QFileDialog::rejected, this, [done] { done(std::nullopt); });
        dialog->open();  // not exec(): the UI thread keeps running
    };
    // A cancel is reported as an empty list, which open_pick_dialog takes as no choice made.
    open_chooser_ = [this](const QString& title, bool multiple, const QString& filter,
                           std::function<void(QStringList)> done) {
        auto* dialog = new QFileDialog(window(), title, QString(), filter);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        ui::kit::fit_file_dialog(*dialog);
        connect(dialog, &QFileDialog::filesSelected, this, [done](const QStringList& paths) { done(paths); });
        connect(dialog, &QFileDialog::rejected, this, [done] { done({}); });
        dialog->open();
    };
    changed();
}

// The key handlers and the model's callback both point at this object, and the dispatcher and the
// shared model can outlive it.
PageEditor::~PageEditor() {
    ui::kit::KeyDispatcher::instance().remove_handlers(this);
    model_->unsubscribe(subscription_);
}

// Makes the widgets without texts or enabled states; sync_widgets fills those in at each render.
// The position list and the key list come after the grid, since a later sibling is stacked above
// an earlier one.
void PageEditor::build() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(8);

    auto button = [this](const char* id, int min_width = 0) {
        auto* b = new QPushButton(this);
        b->setObjectName(id);
        // Clicking a button must not move the focus, or the editor's key commands would stop until
        // the user clicked back into the grid.
        b->setFocusPolicy(Qt::NoFocus);  // the keyboard stays with the editor
        if (min_width) b->setMinimumWidth(min_width);
        return b;
    };
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    combine_ = button("editor-combine");
    insert_ = button("editor-insert");
    insert_position_ = button("editor-insert-position");
    // The text switches between the before and after wording, and a fixed width keeps the
    // neighbouring buttons from moving when it does.
    insert_position_->setFixedWidth(148);
    extract_ = button("editor-extract");
    delete_ = button("editor-delete");
    undo_ = button("editor-undo");
    redo_ = button("editor-redo");
    zoom_out_ = button("editor-zoom-out");
    zoom_in_ = button("editor-zoom-in");
    for (QPushButton* b : {combine_, insert_, insert_position_, extract_, delete_, undo_, redo_}) header->addWidget(b);
    header->addStretch(1);
    header->addWidget(zoom_out_);
    header->addWidget(zoom_in_);
    root->addLayout(header);

    grid_frame_ = new QWidget(this);
    grid_frame_->setObjectName("page-editor-grid-frame");
    auto* frame_layout = new QVBoxLayout(grid_frame_);
    frame_layout->setContentsMargins(1, 1, 1, 1);
    grid_ = new PageGrid(this, grid_frame_);
    // Scrolling renders at once rather than through changed, so the thumbnails of rows that come
    // into view are requested without waiting for the next pass of the event loop.
    connect(grid_, &PageGrid::scrolled, this, &PageEditor::render);
    frame_layout->addWidget(grid_);
    root->addWidget(grid_frame_, 1);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(12);
    auto* status = new QVBoxLayout;
    status->setSpacing(0);
    auto* first_row = new QHBoxLayout;
    first_row->setSpacing(12);
    count_ = new QLabel(this);
    count_->setObjectName("editor-selection-count");
    busy_text_ = new QLabel(this);
    busy_text_->setObjectName("editor-busy-text");
    first_row->addWidget(count_);
    first_row->addWidget(busy_text_);
    first_row->addStretch(1);
    notice_ = new ElidedLabel(this);
    notice_->setObjectName("editor-notice");
    status->addLayout(first_row);
    status->addWidget(notice_);
    footer->addLayout(status, 1);
    open_ = button("page-editor-open");
    footer->addWidget(open_);
    save_as_ = button("editor-save-as");
    overwrite_ = button("editor-overwrite");
    close_ = button("editor-close");
    close_->setDefault(false);
    close_->setAutoDefault(false);
    ui::kit::make_emphasised(close_);
    for (QPushButton* b : {save_as_, overwrite_, close_}) footer->addWidget(b);
    root->addLayout(footer);
    // Fixed heights keep the footer equally tall with or without a notice, so the grid above does
    // not jump when one appears.
    for (QLabel* label : {count_, busy_text_, static_cast<QLabel*>(notice_)}) {
        QFont f = label->font();
        f.setPixelSize(12);
        label->setFont(f);
        label->setFixedHeight(16);
    }

    position_list_ = new InsertPositionList(state_, this);
    connect(position_list_, &InsertPositionList::row_chosen, this, &PageEditor::choose_position);
    connect(position_list_, &InsertPositionList::stepped, this, &PageEditor::step_position_highlight);
    connect(position_list_, &InsertPositionList::confirmed, this, &PageEditor::confirm_position);
    connect(position_list_, &InsertPositionList::close_requested, this, &PageEditor::close_position_list);
    // Last, so that it lies over every other part of the editor.
    keymap_ = new ui::kit::KeymapPopup(this, true, static_cast<int>(commands::keymap_editor_list_cap(0)));
    // Button clicks skip the guards that key commands pass. They rely on the enabled states from
    // sync_widgets and on the checks in the called methods.
    connect(combine_, &QPushButton::clicked, this, [this] { pick_combine(); });
    connect(insert_, &QPushButton::clicked, this, [this] { pick_insert(); });
    // The popup's trigger: a click asks it to open, or to close when open.
    connect(insert_position_, &QPushButton::clicked, this,
            [this] { request_position_list(!state_.position_list_open()); });
    connect(grid_, &PageGrid::files_dropped, this,
            [this](const std::vector<std::string>& paths, QPointF point) { drop_files(paths, point); });
    // The frame's border colour depends on the drag, so its start and end need a render although
    // the state has not changed.
    connect(grid_, &PageGrid::drag_over_changed, this, [this] { changed(); });
    connect(extract_, &QPushButton::clicked, this, [this] { extract(); });
    connect(delete_, &QPushButton::clicked, this, [this] {
        if (state_.delete_selected()) changed();
    });
    connect(undo_, &QPushButton::clicked, this, [this] {
        if (state_.undo()) changed();
    });
    connect(redo_, &QPushButton::clicked, this, [this] {
        if (state_.redo()) changed();
    });
    connect(zoom_out_, &QPushButton::clicked, this, [this] {
        state_.zoom_out();
        changed();
    });
    connect(zoom_in_, &QPushButton::clicked, this, [this] {
        state_.zoom_in();
        changed();
    });
    connect(open_, &QPushButton::clicked, this, [this] { open_saved(); });
    connect(save_as_, &QPushButton::clicked, this, [this] { save_as(); });
    connect(overwrite_, &QPushButton::clicked, this, [this] { save(); });
    connect(close_, &QPushButton::clicked, this, [this] {
        if (request_close()) emit close_confirmed();
    });
    // Taking the focus with the mouse reason makes an open position list ask to be closed before
    // the click reaches the state. Control and Meta are passed on as one flag, Shift as another.
    connect(grid_, &PageGrid::cell_pressed, this, [this](std::uint64_t position, Qt::KeyboardModifiers mods) {
        setFocus(Qt::MouseFocusReason);
        state_.click(position, mods & Qt::ShiftModifier, mods & (Qt::ControlModifier | Qt::MetaModifier));
        changed();
    });
    connect(grid_, &PageGrid::zoom_wheel, this, [this](float delta) {
        if (delta == 0) return;
        state_.wheel_zoom(delta);
        changed();
    });
}

// Joins the editor's routes to the command registry by name and installs one handler for each
// match. A route whose name is not in the registry gets no handler and no message, so a renamed
// command must be renamed in both tables.
void PageEditor::register_commands() {
    auto& keys = ui::kit::KeyDispatcher::instance();
    for (const ::editor::EditorRoute& route : ::editor::editor_routes()) {
        for (const auto& record : commands::command_registry()) {
            if (record.name != route.command) continue;
            // The route is captured by value, so the handler does not depend on the loop's
            // reference.
            keys.on(this, record.id, [this, route](const commands::Command&) {
                // A failed guard changes nothing and renders nothing.
                if (::editor::guard_passes(route.guard, state_)) run_route(route);
            });
        }
    }
    keys.on<pdf_viewer::ShowKeymap>(this, [this] {
        keymap_->toggle();
        changed();
    });
}

// Cases that break have only changed the state and share the render request at the end. Cases that
// return call a method that requests its own render when one is needed. The caller has checked the
// route's guard already.
void PageEditor::run_route(const ::editor::EditorRoute& route) {
    using O = ::editor::EditorOp;
    switch (route.op) {
        case O::Delete: state_.delete_selected(); break;
        case O::Undo: state_.undo(); break;
        case O::Redo: state_.redo(); break;
        case O::SelectAll: state_.select_all(); break;
        case O::Save: return save();
        case O::SaveAs: return save_as();
        case O::Insert: return pick_insert();
        case O::Combine: return pick_combine();
        case O::Extract: return extract();
        case O::OpenSaved: return open_saved();
        case O::TogglePositionList: return toggle_position_list();
        // A Move or Extend route must carry a direction, as the optional is read here without a
        // test.
        case O::Move: state_.move(*route.direction); break;
        case O::Extend: state_.extend(*route.direction); break;
        case O::ToggleFocus: state_.toggle_cursor(); break;
        case O::ZoomIn: state_.zoom_in(); break;
        case O::ZoomOut: state_.zoom_out(); break;
        case O::Close:
            // False can mean that the discard question has just been opened. In that case
            // close_confirmed comes later, from render, once the user agrees.
            if (request_close()) emit close_confirmed();
            return;
    }
    changed();
}

// Several changes within one event lead to a single render, run when control is back in the event
// loop. Until then the widgets and the layout still show the previous state.
void PageEditor::changed() {
    if (render_pending_) return;
    render_pending_ = true;
    // The flag is tested again because a scroll may have rendered in the meantime, which leaves
    // this timer nothing to do.
    QTimer::singleShot(0, this, [this] {
        if (render_pending_) render();
    });
}

// Takes the model's answers in a fixed order: a reopened file, a loaded source, a finished save.
// Each answer is fetched only while the state is waiting for one, and every call ends by asking
// for a render.
void PageEditor::on_model(model::Changes changes) {
    // A reopen of the file (after an overwrite) dropped what the render
    // thread had been asked for: ask again.
    if (changes.contains(model::Change::Open)) model_->clear_editor_thumbnails();
    if (auto source = state_.running_source(); source && changes.contains(model::Change::Editor)) {
        // Without a result the job stays the running one, and a later Editor change asks again.
        // With one, the job is finished first, so that the state is ready to start the next.
        if (auto result = model_->forget_source(*source)) {
            state_.finish_insert(*source, *result);
            run_next_insert_job();
        }
    }
    if (changes.contains(model::Change::Editor) && state_.is_busy()) {
        if (auto outcome = model_->take_save_outcome()) {
            if (auto finish = state_.finish_save(*outcome); finish && finish->reload_with_last_page) {
                // Thumbnails are keyed by source and page number, and the same key can mean
                // another page after the file was replaced. If page 0 was deleted, key 0 now
                // stands for the former page 1.
                if (finish->started_afresh) model_->clear_editor_thumbnails();
                emit reload_requested(*finish->reload_with_last_page);
            }
        }
    }
    changed();
}

// True means the caller may close at once. False covers a running save, a question already on
// screen and one opened just now; after a yes to the question, render sends close_confirmed
// without a second call here.
bool PageEditor::request_close() {
    // A running save must answer first: its files and the document's are in flux.
    if (state_.busy() == ::editor::EditBusy::SavingNew || state_.busy() == ::editor::EditBusy::Overwriting) return false;
    if (state_.can_close_now()) return true;
    // A repeated close command must not put a second question over the first.
    if (question_open_) return false;
    question_open_ = true;
    message_box::show_discard_question(window(), [self = QPointer<PageEditor>(this)](bool discard) {
        if (!self) return;
        self->question_open_ = false;
        // Only a flag is set here; render sends the signal, so the dialog is not closed from
        // inside the question's own callback.
        if (discard) *self->discard_confirmed_ = true;
        self->changed();
    });
    return false;
}

// An empty plan means the state declined the save, and nothing is sent. A plan with replace_path
// becomes an overwrite and takes its backup path along; without it the outputs go to the model as
// new files.
void PageEditor::send(std::optional<::editor::SavePlan> plan) {
    if (!plan) return;
    std::optional<engine::Overwrite> overwrite;
    if (plan->replace_path) overwrite = engine::Overwrite{.path = *plan->replace_path, .backup_path = plan->backup_path};
    model_->save_edited(std::move(plan->outputs), std::move(overwrite));
    changed();
}

void PageEditor::save_as() { open_save_dialog(state_.pages(), "editor.suffix_edited", true); }

// An empty selection gives an empty page list, at which open_save_dialog returns without showing
// anything.
void PageEditor::extract() { open_save_dialog(state_.selected_pages(), "editor.suffix_extracted", false); }

// Without a function to read the setting, a backup is requested.
void PageEditor::save() { send(state_.save(backup_on_overwrite_ ? backup_on_overwrite_() : true)); }

// Does nothing unless the current notice carries a saved path, the same condition under which
// sync_widgets shows the button.
void PageEditor::open_saved() {
    const auto& notice = state_.notice();
    if (notice && notice->saved_path) emit open_saved_requested(qs(*notice->saved_path));
}

// The pages are a copy taken now, and the save uses that copy whatever happens to the state before
// the dialog answers.
void PageEditor::open_save_dialog(::editor::PageList pages, const std::string& suffix_key, bool whole_list) {
    if (state_.is_busy() || pages.empty()) return;
    const std::string& source = state_.source_path();
    const std::string name = ::editor::proposed_file_name(source, t(suffix_key));
    const auto folder = ::editor::start_folder(source);
    // With a start folder the proposal is a full path: folder C:/docs and name x.pdf give
    // C:/docs/x.pdf. Without one the bare name is proposed and the dialog picks the folder.
    const QString proposed = folder ? QDir(qs(*folder)).filePath(qs(name)) : qs(name);
    const QString filter = qs(t("dialog.pdf_filter")) + " (*.pdf)";
    chooser_(qs(t("editor.save_title")), proposed, filter,
             [self = QPointer<PageEditor>(this), pages = std::move(pages), whole_list](std::optional<QString> path) {
                 if (!self) return;
                 // Back from the file dialog: the keys go to the editor again.
                 self->window()->activateWindow();
                 self->setFocus(Qt::OtherFocusReason);
                 // Tested after the focus has been restored, so a cancel gives the keyboard back
                 // too.
                 if (!path || path->isEmpty()) return;
                 // The extension is settled before save_chosen_path compares the path with the
                 // open document, so the name compared is the name written.
                 self->save_chosen_path(qs(::editor::with_pdf_extension(path->toStdString())), pages, whole_list);
             });
}

void PageEditor::save_chosen_path(const QString& path, const ::editor::PageList& pages, bool whole_list) {
    const std::string chosen = path.toStdString();
    // The document under another name (a link, another spelling) is
    // overwritten, never written over while it is open.
    if (::editor::is_same_file(chosen, state_.source_path())) {
        // The given pages are what replaces the document, so an extract aimed at the document's
        // own file passes just the selected pages. The whole_list flag plays no part on this path.
        send(state_.overwrite(pages, backup_on_overwrite_ ? backup_on_overwrite_() : true));
        return;
    }
    send(state_.save_new(chosen, pages, whole_list));
}

// The place is taken from the chosen position beside the selection, so there is nowhere to insert
// without one. It is read before the dialog opens and stays fixed while the user picks a file.
void PageEditor::pick_insert() {
    if (state_.selection().empty()) return;
    open_pick_dialog(false, state_.chosen_position(), "editor.pick_insert");
}

// Adding at the end needs no selection and accepts several files at once.
void PageEditor::pick_combine() { open_pick_dialog(true, ::editor::InsertPosition::end(), "editor.pick_combine"); }

// A busy editor opens no dialog. The position is captured by value and is applied to all the
// chosen files when the answer comes.
void PageEditor::open_pick_dialog(bool multiple, ::editor::InsertPosition position, const char* title_key) {
    if (state_.is_busy()) return;
    const QString filter = qs(t("dialog.pdf_filter")) + " (*.pdf)";
    open_chooser_(qs(t(title_key)), multiple, filter,
                  [self = QPointer<PageEditor>(this), position](QStringList chosen) {
                      if (!self) return;
                      self->window()->activateWindow();
                      self->setFocus(Qt::OtherFocusReason);
                      std::vector<std::string> paths;
                      for (const QString& path : chosen)
                          if (!path.isEmpty()) paths.push_back(path.toStdString());
                      // A cancelled dialog arrives as an empty list and ends here, after the focus
                      // has been returned.
                      if (paths.empty()) return;
                      // Whatever the busy state now: jobs join a run under way.
                      self->state_.queue_jobs(paths, position);
                      self->run_next_insert_job();
                  });
}

// Starts at most one job per call. The queue moves on because queueing files, finishing a load and
// failing to read a file each lead back here; when the state has nothing to start, this just asks
// for a render.
void PageEditor::run_next_insert_job() {
    auto started = state_.run_next_job([this] { return model_->new_source_id(); });
    if (started) {
        // Read off the UI thread; the answer comes back through the
        // application object, which outlives any editor.
        QThreadPool::globalInstance()->start(
            [self = QPointer<PageEditor>(this), id = started->source_id, path = started->path]() mutable {
                // The worker uses its own copies of the path and the id and does not touch the
                // editor.
                auto bytes = ::editor::read_source_file(path);
                QMetaObject::invokeMethod(
                    qApp,
                    [self = std::move(self), id, bytes = std::move(bytes)]() mutable {
                        // The pointer is tested on the UI thread, where the editor is also
                        // destroyed, so the editor cannot go between the test and the call.
                        if (self) self->source_read(id, std::move(bytes));
                    },
                    Qt::QueuedConnection);
            });
    }
    changed();
}

void PageEditor::source_read(std::uint64_t source_id,
                             std::expected<std::vector<std::uint8_t>, engine::EditError> bytes) {
    // A late answer is dropped: bytes read for source 7 are of no use once 8 is the running source
    // or none is.
    if (state_.running_source() != source_id) return;
    if (!bytes) {
        // A file that cannot be read ends its own job with the error, and the rest of the queue
        // still runs.
        state_.finish_insert(source_id, bytes.error());
        run_next_insert_job();
        return;
    }
    // The job is still running after this; its result comes back to on_model as an Editor change.
    model_->load_source(source_id, std::move(*bytes));
}

// Turns the pointer's place into an index in the page list, using the layout of the last render,
// so the index matches the cells the user saw. The scroll offset is negative: a grid scrolled down
// by 300 passes -300.
void PageEditor::drop_files(const std::vector<std::string>& paths, QPointF point) {
    if (state_.is_busy()) return;
    const ::editor::DropGeometry geometry{.pointer_x = static_cast<float>(point.x()),
                                        .pointer_y = static_cast<float>(point.y()),
                                        .scroll_offset = -grid_->scroll_top(),
                                        .columns = layout_.columns,
                                        .row_pitch = layout_.row_pitch,
                                        .cell_width = layout_.cell_width};
    const auto index = ::editor::drop_index(geometry, state_.pages().size());
    switch (state_.drop_files(paths, index)) {
        case ::editor::DropResult::Ignored: return;
        case ::editor::DropResult::Rejected: changed(); return;
        // No separate render request is needed, as run_next_insert_job ends with one.
        case ::editor::DropResult::Queued: run_next_insert_job(); return;
    }
}

void PageEditor::toggle_position_list() {
    // Read before the toggle, which flips it. The focus has to be fetched back only when the list
    // was open and has now closed.
    const bool was_open = state_.position_list_open();
    if (!state_.toggle_position_list()) return;
    if (was_open) position_list_closed();
    changed();
}

void PageEditor::request_position_list(bool open) {
    // A refused request leaves list, focus and screen as they are.
    if (!state_.request_position_list(open)) return;
    if (!open) position_list_closed();
    changed();
}

void PageEditor::step_position_highlight() {
    state_.step_position_highlight();
    changed();
}

void PageEditor::confirm_position() {
    state_.confirm_position();
    position_list_closed();
    changed();
}

void PageEditor::close_position_list() {
    state_.close_position_list();
    position_list_closed();
    changed();
}

void PageEditor::choose_position(std::uint64_t index) {
    state_.choose_position(index);
    position_list_closed();
    changed();
}

// Hides the list at once instead of waiting for the next render, so the next key already reaches
// the editor. Call it after the state has closed the list: while the state says open, the list can
// answer its loss of focus with another close request.
void PageEditor::position_list_closed() {
    position_list_->hide();
    setFocus(Qt::PopupFocusReason);
}

// Source id 0 is the open document, any other id an inserted file, so an inserted file must not be
// given id 0. A page outside its source or an unknown source gives nullopt: page 5 of a three-page
// document has no size.
std::optional<values::PageSize> PageEditor::page_size(const engine::PageRef& ref) const {
    if (ref.source_id == 0) {
        const auto& sizes = model_->document().page_sizes();
        if (ref.page < sizes.size()) return sizes[ref.page];
        return std::nullopt;
    }
    const auto& sources = state_.source_sizes();
    if (auto it = sources.find(ref.source_id); it != sources.end() && ref.page < it->second.size())
        return it->second[ref.page];
    return std::nullopt;
}

// Keeps a wheel turn that no child has used from passing to the parent widget.
void PageEditor::wheelEvent(QWheelEvent* event) { event->accept(); }

void PageEditor::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The keys are the grid's: a reader hears the cell under the cursor.
    grid_->tell_focus();
}

// The order of the steps matters: the layout gives the columns from which scrolling computes rows,
// the scroll position decides which thumbnails are requested, and the widgets need the layout's
// zoom limits.
void PageEditor::render() {
    // Cleared first, so that a change made during this render schedules another one instead of
    // being lost.
    render_pending_ = false;
    // Busy cursor on the transitions only.
    const bool busy = state_.is_busy();
    if (busy && !busy_cursor_) busy_cursor_ = std::make_unique<BusyCursorGuard>(window());
    if (!busy && busy_cursor_) busy_cursor_.reset();

    // The exchange clears the flag as it reads it, so one confirmed question sends one close
    // signal.
    if (std::exchange(*discard_confirmed_, false)) {
        // After this render, as a deferred action of the window.
        QTimer::singleShot(0, this, [self = QPointer<PageEditor>(this)] {
            if (self) emit self->close_confirmed();
        });
    }

    // The size comes from the host window because the editor's own size is a result of this
    // layout. Once the host has gone, the editor's own window stands in.
    QWidget* host = host_window_ ? host_window_.data() : window();
    const std::uint64_t n = state_.pages().size();
    layout_ = ::editor::grid_layout(static_cast<float>(host->width()), static_cast<float>(host->height()), state_.zoom(), n);
    // The state cannot see the window, so it is told how many columns and rows fit and how far
    // zooming may go.
    state_.set_layout(layout_.columns, layout_.visible_rows, layout_.max_zoom);
    grid_->set_layout(layout_, n);
    setFixedSize(static_cast<int>(layout_.editor_width), static_cast<int>(layout_.editor_height));

    // With 3 columns, position 7 lies in row 2, counted from 0. The lower bound of 1 prevents a
    // division by zero when the layout has no columns.
    const auto row_of = [&](std::uint64_t position) { return position / std::max<std::uint64_t>(layout_.columns, 1); };
    // A new zoom moves the cells to other rows, so the cursor's row is centred again, or that of
    // the first selected page when there is no cursor. With neither, the scroll position is left
    // alone.
    if (state_.take_zoom_changed()) {
        std::optional<std::uint64_t> target = state_.cursor();
        if (!target && !state_.selection().empty()) target = *state_.selection().begin();
        if (target) grid_->bring_row_into_view(row_of(*target), PageGrid::Placement::Centre);
        // Taken and thrown away, or the next render would act on it and undo the centring.
        state_.take_scroll_request();
    } else {
        // Taking the request also clears it, so one that finds no cursor is dropped rather than
        // kept for later.
        const auto request = state_.take_scroll_request();
        if (request != ::editor::ScrollRequest::None && state_.cursor())
            grid_->bring_row_into_view(row_of(*state_.cursor()), request == ::editor::ScrollRequest::Top
                                                                     ? PageGrid::Placement::Top
                                                                     : PageGrid::Placement::Nearest);
    }
    // Must follow the scrolling above, as the range is computed from the grid's scroll position.
    request_thumbnails();
    sync_widgets();
    grid_->viewport()->update();
    grid_->tell_reader();
    keymap_->set_list_max_height(static_cast<int>(commands::keymap_editor_list_cap(layout_.editor_height)));
    keymap_->host_rendered();
    emit rendered();
}

void PageEditor::request_thumbnails() {
    const std::uint64_t n = state_.pages().size();
    std::vector<engine::EditorThumbnailItem> items;
    if (n > 0) {
        // The end is exclusive: a range from 4 to 10 asks for positions 4 to 9.
        const auto range = ::editor::prefetch_range(layout_, n, grid_->scroll_top());
        // Read at each render, so after a move to a screen with another pixel ratio the next
        // render uses the new one.
        const float scale = static_cast<float>(devicePixelRatioF());
        for (std::uint64_t i = range.first; i < range.end; ++i) {
            const auto& ref = state_.pages()[i];
            const std::optional<values::PageSize> size = page_size(ref);
            const auto key = ::editor::thumbnail_key(
                ref, ::editor::fit_page(size, layout_.box_width, layout_.box_height), scale);
            // Capped at the largest signed 32-bit value before the cast; 0x80000000 would
            // otherwise turn negative.
            auto clamp = [](std::uint32_t v) { return static_cast<std::int32_t>(std::min<std::uint32_t>(v, 0x7FFFFFFF)); };
            items.push_back({.source_id = key.source_id, .page = key.page, .width = clamp(key.width), .height = clamp(key.height)});
        }
    }
    model_->request_editor_thumbnails(items);
}

// Sets texts, colours and enabled states afresh from the state at each render, so a change of
// language, theme or key binding shows at the next one. It must run after the layout is set, which
// supplies the zoom limits.
void PageEditor::sync_widgets() {
    const ui::kit::AppColors colours = ui::kit::AppColors::global();
    const bool busy = state_.is_busy();
    const auto states = ::editor::button_states(busy, !state_.selection().empty(), state_.pages().empty(),
                                              state_.unchanged(), state_.can_undo(), state_.can_redo(), layout_.zoom,
                                              layout_.max_zoom);
    auto& keys = ui::kit::KeyDispatcher::instance();
    auto set = [&](QPushButton* b, const char* key, const commands::Command& command, bool enabled) {
        if (key) b->setText(qs(t(key)));
        QString tip = qs(t(key ? key : ""));
        // Looked up in the editor's own key context. A button reading Undo with the shortcut
        // Ctrl+Z gets the tip Undo, two spaces, Ctrl+Z; a command without a shortcut gets the text
        // alone.
        const QString shortcut = keys.shortcut_text(command, key_context::PageEditor);
        if (!shortcut.isEmpty()) tip += "  " + shortcut;
        b->setToolTip(tip);
        b->setEnabled(enabled);
    };
    using namespace pdf_viewer;
    set(combine_, "editor.combine", EditCombine{}, states.combine);
    set(insert_, "editor.insert", EditInsert{}, states.insert);
    set(insert_position_, state_.insert_choice() != 0 ? "editor.insert_after" : "editor.insert_before",
        EditInsertPosition{}, states.insert);
    // Replaces the tip set just above: the button's text names the chosen position, while the tip
    // names the command.
    insert_position_->setToolTip(qs(t("editor.key_insert_position")) + "  " +
                                 keys.shortcut_text(EditInsertPosition{}, key_context::PageEditor));
    // Runs at every render, so an open list follows its trigger and the current highlight.
    position_list_->sync(insert_position_);
    set(extract_, "editor.extract", EditExtract{}, states.extract);
    set(delete_, "editor.delete", EditDelete{}, states.delete_pages);
    set(undo_, "editor.undo", EditUndo{}, states.undo);
    set(redo_, "editor.redo", EditRedo{}, states.redo);
    set(save_as_, "editor.save_as", EditSaveAs{}, states.save_as);
    set(overwrite_, "editor.overwrite", EditSave{}, states.overwrite);
    set(close_, "editor.close", EditClose{}, true);
    set(open_, "editor.open", EditOpenSaved{}, true);
    zoom_out_->setEnabled(states.zoom_out);
    zoom_in_->setEnabled(states.zoom_in);
    // The icons are drawn again in the current button text colour, which keeps them readable after
    // a theme change.
    const QColor fg = palette().color(QPalette::ButtonText);
    zoom_out_->setIcon(QIcon(ui::kit::icon_pixmap(ui::kit::program_icon_source(), "icons/zoom_out.svg", fg, {16, 16})));
    zoom_in_->setIcon(QIcon(ui::kit::icon_pixmap(ui::kit::program_icon_source(), "icons/zoom_in.svg", fg, {16, 16})));
    // Icons only: a reader needs their words.
    zoom_out_->setAccessibleName(qs(t("editor.key_zoom_out")));
    zoom_in_->setAccessibleName(qs(t("editor.key_zoom_in")));
    zoom_out_->setToolTip(qs(t("editor.key_zoom_out")) + "  " + keys.shortcut_text(EditZoomOut{}, key_context::PageEditor));
    zoom_in_->setToolTip(qs(t("editor.key_zoom_in")) + "  " + keys.shortcut_text(EditZoomIn{}, key_context::PageEditor));

    // One width computed from both texts keeps the two save buttons equal. It is rounded up
    // because a plain cast would cut 101.2 to 101 and could clip the text.
    const int save_width = static_cast<int>(std::ceil(::editor::save_button_width(t("editor.save_as"), t("editor.overwrite"))));
    save_as_->setFixedWidth(save_width);
    overwrite_->setFixedWidth(save_width);
    close_->setFixedWidth(static_cast<int>(std::ceil(::editor::close_button_width(t("editor.close")))));

    // The total is the length of the edited list, not of the file: after deleting 2 of 10 pages it
    // says 8.
    std::string count = replace_arg(t("editor.selection_count"), "selected", std::to_string(state_.selection().size()));
    count = replace_arg(count, "total", std::to_string(state_.pages().size()));
    count_->setText(qs(count));
    // This format keeps the alpha channel, which a plain colour name would drop.
    const QString muted = ui::kit::to_qcolor(colours.muted_text).name(QColor::HexArgb);
    count_->setStyleSheet("color: " + muted);
    busy_text_->setStyleSheet("color: " + muted);
    switch (state_.busy()) {
        case ::editor::EditBusy::Idle: busy_text_->clear(); break;
        case ::editor::EditBusy::Loading: busy_text_->setText(qs(t("editor.working_loading"))); break;
        case ::editor::EditBusy::SavingNew:
        case ::editor::EditBusy::Overwriting: busy_text_->setText(qs(t("editor.working_saving"))); break;
    }
    busy_text_->setVisible(busy);
    const auto& notice = state_.notice();
    notice_->setText(notice ? notice_text(*notice) : QString());
    // The colour goes through the palette because the notice label paints itself with the
    // palette's foreground colour. A save whose close failed is shown in the danger colour
    // although it is not an error.
    QPalette p = notice_->palette();
    p.setColor(QPalette::WindowText,
               ui::kit::to_qcolor(notice && (notice->is_error() || notice->close_failed) ? colours.danger
                                                                                           : colours.muted_text));
    notice_->setPalette(p);
    notice_->update();
    open_->setVisible(notice && notice->saved_path);

    // The selector names this one frame, so the border is not passed on to the widgets inside it.
    // The accent colour marks the grid as the target while files are dragged over it.
    grid_frame_->setStyleSheet(
        QString("#page-editor-grid-frame { background: %1; border: 1px solid %2; border-radius: 6px; }")
            .arg(ui::kit::to_qcolor(colours.background).name(QColor::HexArgb),
                 ui::kit::to_qcolor(grid_->drag_over() ? colours.accent : colours.border).name(QColor::HexArgb)));
}

}  // namespace ui::editor
