#include "ui/shell/document_tab.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QSplitter>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/message_box/program_boxes.h"
#include "core/commands/command.h"
#include "core/config/settings_store.h"
#include "core/engine/records.h"
#include "core/i18n/translations.h"
#include "core/model/main_model.h"
#include "core/util/paths.h"
#include "ui/editor/editor_host.h"
#include "ui/kit/file_dialog.h"
#include "ui/kit/key_dispatcher.h"
#include "ui/panels/bookmark_actions.h"
#include "ui/print/print_host.h"
#include "ui/shell/changed_file_bar.h"
#include "ui/search/hit_list.h"
#include "ui/search/search_bar.h"
#include "ui/search/tab_search.h"
#include "ui/panels/side_panel.h"
#include "ui/viewer/main_view.h"
#include "ui/viewer/password_dialog.h"

namespace ui::shell {

std::optional<::viewer::FileStamp> read_file_stamp(const std::string& path) {
    const auto stamp = engine::file_stamp(path);
    if (!stamp) return std::nullopt;
    return ::viewer::FileStamp{.size = stamp->size, .modified = stamp->modified};
}

DocumentTab* DocumentTab::create(std::shared_ptr<model::MainModel> model, std::shared_ptr<SettingsStore> settings,
                                 QWidget* parent, std::function<bool()> read_mains_power) {
    auto* widget = new QWidget(parent);
    widget->setObjectName(QStringLiteral("document-tab"));
    auto* view = new ui::viewer::MainView(model, settings, widget, std::move(read_mains_power));
    return new DocumentTab(widget, view, std::move(model), std::move(settings));
}

DocumentTab::DocumentTab(QWidget* widget, ui::viewer::MainView* view, std::shared_ptr<model::MainModel> model,
                         std::shared_ptr<SettingsStore> settings)
    : QObject(widget), widget_(widget), view_(view), model_(std::move(model)), settings_(std::move(settings)) {
    // The bars take their rows from the layout, so the pages get what is
    // really left. Neither shows at first: each is made when first needed.
    auto* column = new QVBoxLayout(widget_);
    column_ = column;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    search_ = new ui::search::TabSearch(view_, model_, settings_, widget_);
    // The search bar sits right above the pages, under the changed-file bar.
    search_->set_bar_host([this](QWidget* bar) { column_->insertWidget(column_->indexOf(panels_), bar); });
    // The side column and the pages share the rest; the column keeps the
    // width the divider was dragged to while it is closed and reopened.
    panels_ = new QSplitter(Qt::Horizontal, widget_);
    panels_->setObjectName(QStringLiteral("pdf-main-panels"));
    panels_->setChildrenCollapsible(false);
    panels_->setHandleWidth(1);
    side_ = new ui::panels::SidePanel(view_, settings_, panels_);
    // Beside the pages on screen, inside the viewer for keys: its own keys
    // first, then every viewer key.
    ui::kit::set_key_parent(side_, view_);
    panels_->addWidget(side_);
    panels_->addWidget(view_);
    panels_->setStretchFactor(0, 0);
    panels_->setStretchFactor(1, 1);
    column->addWidget(panels_, 1);
    // The hit list is the side panel's hits kind.
    side_->set_hit_list_source([search = search_]() -> QWidget* { return search->hit_list(); });
    connect(side_, &ui::panels::SidePanel::hit_list_unwanted, search_,
            [search = search_] { search->controller().set_hit_list_wanted(false); });
    search_->set_hit_list_panel({
        .is_open = [side = side_] { return side->state().is_open(::viewer::SidePanel::HitList); },
        .open = [side = side_] { side->show_kind(::viewer::SidePanel::HitList); },
        .close = [side = side_] {
            if (side->state().is_open(::viewer::SidePanel::HitList)) side->toggle(::viewer::SidePanel::HitList);
        }});
    widget_->setFocusProxy(view_);

    view_->set_frame_hook([this] { on_frame(); });
    connect(view_, &ui::viewer::MainView::files_dropped, this, &DocumentTab::on_files_dropped);
    editor_ = new ui::editor::EditorHost(widget_, model_, [settings = settings_] {
        return settings->current().backup_on_overwrite;
    }, this);
    connect(editor_, &ui::editor::EditorHost::editor_opened, this, [this] { set_page_editor_open(true); });
    connect(editor_, &ui::editor::EditorHost::editor_closed, this, [this] { set_page_editor_open(false); });
    // The editor replaced the file itself: reopen it as our own change, so no bar.
    connect(editor_, &ui::editor::EditorHost::reload_requested, this,
            [this](quint64 last_page) { reload_at_most(last_page); });
    connect(editor_, &ui::editor::EditorHost::open_requested, this, &DocumentTab::open_requested);
    print_ = new ui::print::PrintHost(
        widget_, model_, settings_,
        {.current_page = [this] { return view_->state().current_page; }, .rotation = [this] { return view_->state().rotation; }},
        platform::system_print_backend(), this);
    connect(print_, &ui::print::PrintHost::busy_changed, this, &DocumentTab::set_print_busy);
    register_commands();

    poll_timer_.setSingleShot(true);
    poll_timer_.setInterval(kPollInterval);
    connect(&poll_timer_, &QTimer::timeout, this, &DocumentTab::poll_file);
    poll_timer_.start();
}

DocumentTab::~DocumentTab() {
    // A prompt left open for a tab that is gone settles nothing.
    close_prompt();
}

void DocumentTab::register_commands() {
    auto& keys = ui::kit::KeyDispatcher::instance();
    // On the view: its handlers go with it.
    keys.on<pdf_viewer::OpenFilePrompt>(view_, [this] { open_file_prompt(); });
    keys.on<pdf_viewer::ReloadFile>(view_, [this] { reload(); });
    keys.on<pdf_viewer::OpenPageEditor>(view_, [this] { editor_->open_editor(view_->state().current_page); });
    // On the tab's widget: the panels are beside the view, not inside it,
    // and their toggles must reach from either.
    const auto toggle = [this](::viewer::SidePanel kind) { side_->toggle(kind); };
    keys.on<pdf_viewer::ToggleOutline>(widget_, [toggle] { toggle(::viewer::SidePanel::Outline); });
    keys.on<pdf_viewer::ToggleBookmarks>(widget_, [toggle] { toggle(::viewer::SidePanel::Bookmarks); });
    keys.on<pdf_viewer::ToggleThumbnails>(widget_, [toggle] { toggle(::viewer::SidePanel::Thumbnails); });
    keys.on<pdf_viewer::ToggleBookmark>(view_, [this] { side_->bookmark_actions()->toggle_bookmark(); });
    keys.on<pdf_viewer::SetLastRead>(view_, [this] { side_->bookmark_actions()->set_last_read(); });
    keys.on<pdf_viewer::JumpLastRead>(view_, [this] { side_->bookmark_actions()->jump_last_read(); });
    keys.on<pdf_viewer::PrintDocument>(view_, [this] { print_->print_document(); });
}

model::MainModel& DocumentTab::model() const { return *model_; }

void DocumentTab::retire() {
    retired_ = true;
    close_prompt();
}

const std::optional<std::string>& DocumentTab::path() const { return model_->document().path(); }

std::optional<std::pair<std::string, std::uint64_t>> DocumentTab::recorded_document() const {
    const auto& file = path();
    if (!file || model_->page_count() == 0) return std::nullopt;
    return std::pair{*file, view_->state().current_page};
}

void DocumentTab::open_document(const std::string& path) {
    // A prompt for the file before is moot now.
    close_prompt();
    changes_.accept(read_file_stamp(path));
    sync_bar();
    const float scale = view_->begin_document();
    std::optional<std::uint64_t> saved;
    if (const AppConfig& config = settings_->current(); config.restore_page) saved = config.saved_page(path);
    const std::uint64_t first_page = open_.open_document(path, saved);
    model_->open(path, std::nullopt, first_page, scale);
    search_->end_run();
    seen_path_ = this->path();
    emit path_changed();
}

void DocumentTab::reload() { reload_at_most(std::nullopt); }

void DocumentTab::reload_at_most(std::optional<std::uint64_t> last_page) {
    const auto& file = path();
    std::uint64_t current = view_->state().current_page;
    if (last_page) current = std::min(current, *last_page);
    const auto page = open_.reload(current, file.has_value());
    if (!page) return;
    close_prompt();
    const std::string reopened = *file;
    changes_.accept(read_file_stamp(reopened));
    sync_bar();
    view_->begin_reopen();
    const float scale = view_->estimate_open_scale(false);
    // The document stays until the file has opened: one caught half written
    // or missing keeps the tab as it was, and the next change brings the bar.
    model_->reopen(reopened, std::nullopt, *page, scale);
    search_->end_run();
    view_->schedule_frame();
}

void DocumentTab::open_with_password(const std::string& path, const QString& password) {
    changes_.renew(read_file_stamp(path));
    view_->begin_reopen();
    const float scale = view_->estimate_open_scale(changes_.changed());
    const bool reloading = open_.reloading();
    const std::uint64_t page = open_.open_with_password(view_->state().current_page);
    // A reload's prompt: the document kept meanwhile stays until this opens.
    if (reloading)
        model_->reopen(path, password.toStdString(), page, scale);
    else
        model_->open(path, password.toStdString(), page, scale);
    search_->end_run();
    view_->schedule_frame();
}

// What an open brings once its reply is in: the saved page, the history
// entry, or the failure.
void DocumentTab::on_frame() {
    // The failure first: a reload that failed keeps its pages, which are no
    // open's arrival.
    if (auto taken = model_->take_open_failure()) {
        const ::viewer::FailureStep step = open_.on_open_failed(taken->kind, model_->page_count() > 0);
        // After this frame, so no dialog opens inside a paint or a reply,
        // and the tab is never closed under its own frame.
        QTimer::singleShot(0, this, [this, path = std::move(taken->path), step] { on_open_failed(path, step); });
    }
    // The pages shown while a reload is under way are the file's before.
    if (model_->page_count() > 0 && !model_->awaiting_open()) {
        const ::viewer::PagesStep step = open_.on_pages(model_->page_count());
        // The back and forward pages were the file's before; a reload that
        // failed kept that file, and them with it.
        if (step.reload_finished) {
            view_->state().back_stack.clear();
            view_->state().forward_stack.clear();
        }
        if (step.go_to_page) view_->state().go_to_page(*step.go_to_page, false, ::viewer::Clock::now());
        if (step.record) settings_->record_document(step.record->path, step.record->page);
    }
    if (path() != seen_path_) {
        seen_path_ = path();
        emit path_changed();
    }
    search_->frame();
}

void DocumentTab::on_open_failed(const std::string& path, const ::viewer::FailureStep& step) {
    if (retired_) return;
    if (step.prompt_password) {
        show_password_prompt(path, step.wrong_password);
        return;
    }
    message_box::show_open_error(view_->window(), path, step.kind);
    if (step.close_if_empty) emit close_if_empty();
}

void DocumentTab::show_password_prompt(const std::string& path, bool wrong_password) {
    close_prompt();
    auto* prompt = new ui::viewer::PasswordDialog(path, wrong_password, view_->window());
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    connect(prompt, &ui::viewer::PasswordDialog::submitted, this,
            [this, path](const QString& password) { open_with_password(path, password); });
    connect(prompt, &ui::viewer::PasswordDialog::abandoned, this, &DocumentTab::cancel_pending_open);
    connect(prompt, &ui::viewer::PasswordDialog::opened, this, &DocumentTab::prompt_shown);
    prompt_ = prompt;
    prompt->open_in_turn();
}

void DocumentTab::cancel_pending_open() {
    // Only now is the file no longer the tab's: its entry may go like any closed one's.
    model_->abandon_open();
    if (open_.cancel_pending_open(model_->page_count() > 0)) emit close_if_empty();
}

void DocumentTab::close_prompt() {
    if (!prompt_) return;
    // Closed without settling: not a cancel of the open that follows.
    prompt_->disconnect(this);
    delete prompt_.data();
}

void DocumentTab::open_file_prompt() {
    auto* dialog = new QFileDialog(view_->window(), QString::fromStdString(translations::t("dialog.open_title")),
                                   QString(),
                                   QString::fromStdString(translations::t("dialog.pdf_filter")) +
                                       QStringLiteral(" (*.pdf)"));
    dialog->setObjectName(QStringLiteral("open-file-dialog"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    ui::kit::fit_file_dialog(*dialog);
    // Bound to the tab: a tab closed meanwhile drops the choice.
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& file) {
        if (!file.isEmpty()) emit open_requested(file);
    });
    dialog->open();
}

void DocumentTab::open_history_entry(const std::string& path_text) {
    std::error_code ec;
    const bool folder = std::filesystem::is_directory(util::to_fs_path(path_text), ec);
    if (util::path_exists(path_text) && !folder) {
        emit open_requested(QString::fromStdString(path_text));
        return;
    }
    settings_->forget_document(path_text);
    message_box::show_missing_file(view_->window(), path_text);
}

void DocumentTab::dismiss_file_change() {
    changes_.dismiss();
    sync_bar();
}

void DocumentTab::set_poll_interval(std::chrono::milliseconds interval) {
    poll_timer_.setInterval(interval);
    if (poll_timer_.isActive()) poll_timer_.start();
}

// One read at a time: the next wait starts only when this read's answer is in.
void DocumentTab::poll_file() {
    const auto& file = path();
    // While the page editor is open the file is its business; the bar waits.
    if (!file || page_editor_open_ || !changes_.start_read()) {
        poll_timer_.start();
        return;
    }
    QThreadPool::globalInstance()->start([tab = QPointer<DocumentTab>(this), polled = *file] {
        auto stamp = read_file_stamp(polled);
        QMetaObject::invokeMethod(qApp, [tab, polled, stamp] {
            if (tab) tab->check_file_change(polled, stamp);
        }, Qt::QueuedConnection);
    });
}

void DocumentTab::check_file_change(const std::string& polled_path, std::optional<::viewer::FileStamp> stamp) {
    if (changes_.finish_read(path(), polled_path, stamp)) sync_bar();
    poll_timer_.start();
}

ChangedFileBar* DocumentTab::changed_file_bar() {
    if (!bar_) {
        bar_ = new ChangedFileBar(widget_);
        bar_->hide();
        column_->insertWidget(0, bar_);
        connect(bar_, &ChangedFileBar::reload_clicked, this, &DocumentTab::reload);
        connect(bar_, &ChangedFileBar::dismiss_clicked, this, &DocumentTab::dismiss_file_change);
    }
    return bar_;
}

void DocumentTab::sync_bar() {
    if (changes_.changed())
        changed_file_bar()->show();
    else if (bar_)
        bar_->hide();
}

void DocumentTab::set_page_editor_open(bool open) {
    page_editor_open_ = open;
    view_->set_accepts_drops(takes_drops());
}

void DocumentTab::set_print_busy(bool busy) {
    print_busy_ = busy;
    editor_->set_print_busy(busy);
    view_->set_accepts_drops(takes_drops());
}

void DocumentTab::on_files_dropped(const QStringList& paths) {
    if (!takes_drops()) return;
    // A folder or a FIFO named like a PDF is skipped like any other non-PDF.
    QStringList files;
    for (const auto& path : paths)
        if (util::is_regular_file(path.toStdString())) files.push_back(path);
    if (const auto pdf = first_pdf(files)) emit open_requested(*pdf);
}

std::optional<QString> DocumentTab::first_pdf(const QStringList& paths) {
    for (const auto& path : paths)
        if (util::has_pdf_extension(path.toStdString())) return path;
    return std::nullopt;
}

}  // namespace ui::shell
