#include "ui/shell/app_view.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDropEvent>
#include <QEvent>
#include <QLabel>
#include <QMimeData>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>
#include <utility>

#include "common/message_box/program_boxes.h"
#include "core/commands/keymap.h"
#include "core/engine/pdfium_service.h"
#include "core/i18n/translations.h"
#include "core/model/main_model.h"
#include "ui/editor/editor_host.h"
#include "ui/kit/window_geometry.h"
#include "ui/kit/key_dispatcher.h"
#include "core/util/paths.h"
#include "ui/kit/settings_retry.h"
#include "ui/kit/viewer_settings.h"
#include "ui/settings/settings_sheet.h"
#include "ui/panels/side_panel.h"
#include "ui/shell/status_bar.h"
#include "ui/shell/tab_bar.h"
#include "ui/toolbar/toolbar.h"
#include "ui/toolbar/toolbar_target.h"
#include "ui/viewer/main_view.h"

namespace ui::shell {

namespace {

// The document view of one tab, as far as start-up needs it: it holds the
// viewer's focus and key context and shows the drop hint while empty.
QWidget* make_document_view(QWidget* parent) {
    auto* view = new QWidget(parent);
    view->setObjectName(QStringLiteral("pdf-root"));
    ui::kit::set_key_context(view, key_context::PdfViewer);
    view->setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(view);
    auto* hint = new QLabel(QString::fromStdString(translations::t("app.drop_message")), view);
    hint->setObjectName(QStringLiteral("drop-message"));
    hint->setAlignment(Qt::AlignCenter);
    layout->addWidget(hint);
    return view;
}

// What the stack shows for a tab: the document's widget around its view.
QWidget* stack_page(const AppView::Tab& tab) { return tab.document ? tab.document->widget() : tab.view; }

constexpr std::string_view kRenderThreadFailed = "レンダリングスレッドの起動に失敗しました";

}  // namespace

std::string engine_start_text(const engine::EngineStartFailure& failure) {
    using E = engine::EngineStartError;
    switch (failure.kind) {
        case E::Binding: return failure.detail;
        case E::ThreadCreation: return std::string(kRenderThreadFailed) + ": " + failure.detail;
        case E::NoReport: return std::string(kRenderThreadFailed);
    }
    return std::string(kRenderThreadFailed);
}

AppView::AppView(Options options, QWidget* window)
    : QWidget(window),
      service_(std::move(options.service)),
      engine_error_(std::move(options.engine_error)),
      engine_failed_(engine_error_.has_value()),
      settings_(std::move(options.settings)),
      end_process_(std::move(options.end_process)),
      quitting_(std::move(options.quitting)),
      window_(window) {
    setObjectName(QStringLiteral("app-root"));
    // A document shown in a tab keeps its history entry, however many open after it.
    open_source_ = settings_->add_open_documents([this] {
        std::vector<std::string> open;
        for (const auto& tab : tabs_)
            if (auto path = tab.path()) open.push_back(std::move(*path));
        return open;
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    toolbar_slot_ = new QWidget(this);
    toolbar_slot_->setObjectName(QStringLiteral("toolbar-slot"));
    auto* slot_layout = new QVBoxLayout(toolbar_slot_);
    slot_layout->setContentsMargins(0, 0, 0, 0);
    slot_layout->setSpacing(0);
    toolbar_slot_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The toolbar's height is kept from the start, so that the page laid out
    // for the first paint does not move when the toolbar comes after it.
    toolbar_slot_->setFixedHeight(ui::toolbar::Toolbar::kHeight);
    toolbar_slot_->installEventFilter(this);
    layout->addWidget(toolbar_slot_);

    // The row takes dragged tabs only; a drop off every tab moves to the end.
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("tab-row"));
    row->setFixedHeight(kTabRowHeight);
    row->setAcceptDrops(true);
    row->installEventFilter(this);
    tab_row_ = row;
    auto* row_layout = new QHBoxLayout(row);
    row_layout->setContentsMargins(0, 0, 0, 0);
    tab_bar_ = new TabBar(row);
    row_layout->addWidget(tab_bar_, 0, Qt::AlignLeft | Qt::AlignVCenter);
    row_layout->addStretch(1);
    layout->addWidget(row);

    stack_ = new QStackedWidget(this);
    stack_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    stack_->setMinimumSize(0, 0);
    layout->addWidget(stack_, 1);
    status_bar_ = new StatusBar(this);
    layout->addWidget(status_bar_);

    connect(tab_bar_, &TabBar::tab_clicked, this, &AppView::activate_tab);
    connect(tab_bar_, &TabBar::close_clicked, this, &AppView::close_tab);
    connect(tab_bar_, &TabBar::tab_dropped, this, &AppView::move_tab);
    connect(tab_bar_, &TabBar::tab_dropped_at_end, this,
            [this](std::size_t from) { move_tab(from, ::shell::drop_at_end_index(tabs_.size())); });

    tabs_.push_back(make_tab());
    list_.emplace(tabs_.front().id);
    show_active();
    if (options.file) {
        open_path(*options.file, 0);
        if (auto* document = tabs_.front().document) {
            waits_for_page_ = true;
            // Built while the engine draws page 1, after the window's first
            // paint (which the screen then shows while the toolbar is built),
            // and at the latest in the frame that first draws page 1's tiles,
            // so that it is on screen when page 1 is.
            auto* view = document->view();
            connect(view, &ui::viewer::MainView::first_tiles_requested, this, [this] {
                if (!toolbar_ && !toolbar_scheduled_) schedule_toolbar();
            });
            connect(view, &ui::viewer::MainView::frame_done, this, [this, view] {
                if (!toolbar_ && view->draws_tiles()) build_toolbar();
            });
        }
    }

    auto& keys = ui::kit::KeyDispatcher::instance();
    keys.on<pdf_viewer::NextTab>(this, [this] { next_tab(); });
    keys.on<pdf_viewer::PrevTab>(this, [this] { prev_tab(); });
    keys.on<pdf_viewer::CloseTab>(this, [this] { close_tab(list_->active()); });
    keys.on<pdf_viewer::OpenSettings>(this, [this] { open_settings_sheet(); });

    if (window_) {
        window_state_ = ui::kit::capture_window_state(*window_);
        window_->installEventFilter(this);
    }
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppView::save_session_once);
    // Changes made while another process held the settings lock.
    new ui::kit::SettingsRetry(settings_, this);
}

AppView::~AppView() {
    // Before the tabs: the sheet must not hear its view go with them, also
    // one that has closed and waits for its deletion.
    for (auto* sheet : findChildren<ui::settings::SettingsSheet*>(Qt::FindDirectChildrenOnly)) delete sheet;
    ui::kit::KeyDispatcher::instance().remove_handlers(this);
    settings_->remove_open_documents(open_source_);
}

const QTabBar& AppView::tab_bar() const {
    flush_tab_bar();
    return *tab_bar_;
}

TabBar& AppView::document_tabs() const {
    flush_tab_bar();
    return *tab_bar_;
}

QWidget* AppView::active_viewer() const {
    const std::size_t i = list_->active() < tabs_.size() ? list_->active() : 0;
    return tabs_[i].view;
}

AppView::Tab AppView::make_tab() {
    Tab tab;
    tab.id = next_id_++;
    if (service_) {
        auto* document = DocumentTab::create(service_->new_model<model::MainModel>(), settings_, stack_);
        // A drop opens in the tab it landed on, by the tab rules.
        connect(document, &DocumentTab::open_requested, this, [this, id = tab.id](const QString& path) {
            open_path(path.toStdString(), index_of(id));
        });
        connect(document, &DocumentTab::path_changed, this, [this] {
            sync_tab_bar();
            sync_status_bar();
        });
        connect(document, &DocumentTab::close_if_empty, this,
                [this, view = document->view()] { close_tab_if_empty(view); });
        // A prompt stands over its own tab's page, unless the page editor is up.
        connect(document, &DocumentTab::prompt_shown, this, [this, id = tab.id] {
            const std::size_t i = index_of(id);
            const auto held = holding_tab();
            if (i < tabs_.size() && (!held || *held == i)) activate_tab(i);
        });
        connect(document->view(), &ui::viewer::MainView::frame_done, this, [this, view = document->view()] {
            if (active_viewer() == view) sync_status_bar();
        });
        tab.view = document->view();
        tab.document = document;
        tab.toolbar_target = new ui::toolbar::MainViewTarget(document->view(), document->side_panel(), document);
    } else {
        tab.view = make_document_view(stack_);
    }
    stack_->addWidget(stack_page(tab));
    return tab;
}

std::size_t AppView::index_of(::shell::TabId id) const {
    for (std::size_t i = 0; i < tabs_.size(); ++i)
        if (tabs_[i].id == id) return i;
    return tabs_.size();
}

// The widgets follow the list: the active view shown, the bars in step.
void AppView::show_active() {
    const Tab& active = tabs_[list_->active()];
    // Every road that changes the tab shown (a switch, an open, a hand-off, a
    // close) takes the menus of the page left with it.
    if (active.id != shown_) {
        close_popups();
        shown_ = active.id;
    }
    stack_->setCurrentWidget(stack_page(active));
    if (toolbar_) toolbar_->set_target(tabs_[list_->active()].toolbar_target);
    sync_tab_bar();
    sync_status_bar();
}

// The tab left work unfinished in the background; it lays out and asks again.
void AppView::refresh_active_view() {
    if (auto* document = tabs_[list_->active()].document) {
        document->view()->state().forget_viewport_report();
        document->view()->schedule_frame();
    }
}

void AppView::focus_active_view() {
    // The sheet covers the tabs: a tab opened or closed under it (a hand-off)
    // leaves the keyboard where the user is.
    if (settings_sheet_) {
        const QWidget* now = QApplication::focusWidget();
        if (now && settings_sheet_->isAncestorOf(now)) return;
        QWidget* last = settings_sheet_->focusWidget();
        if (!last || !settings_sheet_->isAncestorOf(last)) last = settings_sheet_;
        last->setFocus(Qt::OtherFocusReason);
        return;
    }
    active_viewer()->setFocus(Qt::OtherFocusReason);
}

std::vector<::shell::TabTitle> AppView::tab_titles() const {
    std::vector<::shell::TabTitle> titles;
    titles.reserve(tabs_.size());
    for (const auto& tab : tabs_) titles.push_back(::shell::tab_title(tab.path()));
    return titles;
}

void AppView::sync_tab_bar() {
    if (tab_bar_pending_) return;
    tab_bar_pending_ = true;
    QMetaObject::invokeMethod(this, [this] { flush_tab_bar(); }, Qt::QueuedConnection);
}

void AppView::flush_tab_bar() const {
    if (!tab_bar_pending_) return;
    tab_bar_pending_ = false;
    tab_bar_->set_tabs(tab_titles(), list_->active());
}

void AppView::sync_status_bar() {
    const Tab& tab = tabs_[list_->active()];
    if (!tab.document) return status_bar_->set_texts(std::nullopt, {});
    const auto& facts = tab.document->model().document();
    // The outline's own mark: the entry gone to stays current on its page.
    status_bar_->set_texts(status_outline_text(facts, tab.document->side_panel()->current_outline_row()),
                           status_items_of(facts));
}

void AppView::open_path_from_active(const std::string& path) { open_path(path, list_->active()); }

void AppView::open_path(const std::string& given, std::size_t requester) {
    // Also when the tab shown stays the same (a tab that showed no file).
    close_popups();
    // A relative path names another file once the working folder differs;
    // absolute, every road names one file one way in the tabs and the history.
    const std::string path = util::absolute_path(given);
    // Opening a FIFO or a device would block the render thread for good.
    if (util::path_exists(path) && !util::is_regular_file(path)) {
        message_box::show_open_error(window_ ? window_.data() : window(), path, values::OpenErrorKind::Other);
        return;
    }
    std::vector<std::optional<std::string>> shown;
    shown.reserve(tabs_.size());
    for (const auto& tab : tabs_) shown.push_back(tab.path());
    const bool requester_empty = requester < tabs_.size() && !tabs_[requester].path();
    const std::optional<std::size_t> asking =
        requester < tabs_.size() ? std::optional(requester) : std::nullopt;
    const ::shell::OpenChoice choice = ::shell::choose_tab(shown, path, asking, requester_empty);
    using Kind = ::shell::OpenChoice::Kind;
    std::size_t target = choice.index;
    if (choice.kind == Kind::NewTab) {
        // Opened from a tab that shows a document: the new tab remembers it.
        const std::optional<::shell::TabId> opener = asking ? std::optional(tabs_[*asking].id) : std::nullopt;
        tabs_.push_back(make_tab());
        list_->append(tabs_.back().id, opener);
        target = tabs_.size() - 1;
    }
    if (choice.kind != Kind::Activate) {
        if (auto* document = tabs_[target].document)
            document->open_document(path);
        else
            tabs_[target].stand_in_path = path;
    }
    // A prompt or the page editor stays over its own tab's page; the file
    // waits behind it.
    if (const auto held = holding_tab(); held && *held != target) {
        list_->activate(*held);  // a new tab comes in active
        sync_tab_bar();
        return;
    }
    activate_tab(target);
}

std::optional<std::size_t> AppView::holding_tab() const {
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        const DocumentTab* document = tabs_[i].document;
        if (!document) continue;
        if (document->editor_host()->is_open()) return i;
    }
    // The editor first: a prompt that came up over it does not take its place.
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        const DocumentTab* document = tabs_[i].document;
        if (document && document->password_prompt() && document->password_prompt()->isVisible()) return i;
    }
    return std::nullopt;
}

void AppView::activate_tab(std::size_t index) {
    if (!list_->activate(index)) return;
    show_switched();
}

void AppView::next_tab() {
    if (!list_->next()) return;
    show_switched();
}

void AppView::prev_tab() {
    if (!list_->prev()) return;
    show_switched();
}

void AppView::show_switched() {
    show_active();
    refresh_active_view();
    focus_active_view();
}

void AppView::close_popups() {
    // A menu keeps the keyboard while it is open: one left over the page of
    // the tab gone behind, or under a file or sheet that opens, would take
    // every key meant for what came.
    ui::kit::close_popups(window());
}

::shell::TabDocument AppView::tab_document(const Tab& tab) const {
    ::shell::TabDocument out;
    out.path = tab.path();
    if (tab.document) {
        out.has_pages = tab.document->model().page_count() > 0;
        out.page = tab.document->view()->state().current_page;
    } else {
        // A stand-in holds no pages; what it was handed is kept as it is.
        out.has_pages = tab.stand_in_path.has_value();
    }
    return out;
}

void AppView::close_tab(std::size_t index) {
    if (index >= tabs_.size()) return;
    if (!engine_failed_) ::shell::remember_page(*settings_, tab_document(tabs_[index]));
    if (auto* document = tabs_[index].document) document->retire();
    QWidget* page = stack_page(tabs_[index]);
    std::optional<Tab> fresh;
    list_->close(index, [&] {
        fresh = make_tab();
        return fresh->id;
    });
    tabs_.erase(tabs_.begin() + static_cast<std::ptrdiff_t>(index));
    if (fresh) tabs_.push_back(*fresh);
    stack_->removeWidget(page);
    // The close may come from the view's own signal: it goes once that returns.
    page->deleteLater();
    show_active();
    refresh_active_view();
    focus_active_view();
}

void AppView::close_tab_if_empty(const QWidget* view) {
    std::size_t index = tabs_.size();
    for (std::size_t i = 0; i < tabs_.size(); ++i)
        if (tabs_[i].view == view) index = i;
    if (index >= tabs_.size()) return;
    const Tab& tab = tabs_[index];
    const bool has_document = tab.document && tab.document->model().page_count() > 0;
    const auto opener = list_->opener(index);
    if (!opener || has_document) return;
    close_tab(index);
    const std::size_t back = index_of(*opener);
    if (back < tabs_.size()) activate_tab(back);
}

void AppView::move_tab(std::size_t from, std::size_t to) {
    if (!list_->move(from, to)) return;
    Tab moved = tabs_[from];
    tabs_.erase(tabs_.begin() + static_cast<std::ptrdiff_t>(from));
    tabs_.insert(tabs_.begin() + static_cast<std::ptrdiff_t>(to), moved);
    sync_tab_bar();
}

void AppView::apply_settings(AppConfig next, std::size_t sender) {
    // A failed save keeps the record in memory; the store reports it.
    (void)settings_->apply(std::move(next));
    const ::viewer::ViewerSettings taken = ui::kit::viewer_settings_from(settings_->current());
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        auto* document = tabs_[i].document;
        if (!document) continue;
        auto& state = document->view()->state();
        state.set_settings(taken);
        // The sheet's previewed strength ends with its Apply.
        if (i == sender) state.end_invert_preview();
        state.forget_viewport_report();
        document->view()->schedule_frame();
    }
}

void AppView::open_settings_sheet() {
    if (settings_sheet_) return;
    close_popups();
    auto* document = tabs_[list_->active()].document;
    QPointer<ui::viewer::MainView> view = document ? document->view() : nullptr;
    focus_before_sheet_ = QApplication::focusWidget();
    // A fresh read first: after a start whose read failed, the sheet shows
    // the file's settings, not the defaults that stood in for them.
    settings_->reload_history();
    auto* sheet = new ui::settings::SettingsSheet(this, config(), [this, view](AppConfig next) {
        std::size_t sender = tabs_.size();
        for (std::size_t i = 0; i < tabs_.size(); ++i)
            if (view && tabs_[i].document && tabs_[i].document->view() == view) sender = i;
        apply_settings(std::move(next), sender);
    });
    settings_sheet_ = sheet;
    if (view) {
        // The strength row follows the document and the inversion as they change.
        const auto follow = [sheet, view] {
            if (view) sheet->set_strength_enabled(view->state().invert && view->state().page_count() > 0);
        };
        follow();
        connect(view, &ui::viewer::MainView::frame_done, sheet, follow);
        connect(sheet, &ui::settings::SettingsSheet::strength_previewed, view,
                [view](std::uint8_t strength) { view->preview_invert_strength(strength); });
        const auto ended = connect(sheet, &ui::settings::SettingsSheet::preview_ended, this, [view] {
            if (view) view->end_invert_preview();
        });
        // A tab closed under the sheet takes the sheet with it, unapplied. The
        // view is half gone by then (its pointer still set while `destroyed`
        // is emitted), so nothing may reach it any more.
        connect(view, &QObject::destroyed, sheet, [this, sheet, ended] {
            QObject::disconnect(ended);
            focus_before_sheet_ = nullptr;
            sheet->close_sheet();
        });
    }
    connect(sheet, &ui::settings::SettingsSheet::closed, this, [this] {
        // The hidden sheet lives until its deletion; the keyboard must not stay with it.
        settings_sheet_ = nullptr;
        QWidget* before = focus_before_sheet_;
        focus_before_sheet_ = nullptr;
        if (before && before->isVisible() && before->isEnabled() && before->window() == window())
            before->setFocus(Qt::OtherFocusReason);
        else
            focus_active_view();
    });
}

void AppView::record_session() {
    // A start that could not bind the engine touches no settings.
    if (engine_failed_) return;
    std::vector<::shell::TabDocument> documents;
    documents.reserve(tabs_.size());
    for (const auto& tab : tabs_) documents.push_back(tab_document(tab));
    // A failed save loses only this session's placement and history; the store reports it.
    (void)::shell::save_session(*settings_, documents, window_state_);
}

void AppView::save_session_once() {
    if (session_saved_) return;
    session_saved_ = true;
    // First: writing the session can take a while, and a later start in
    // that time must not hand its file to a window that is going.
    if (quitting_) std::exchange(quitting_, nullptr)();
    record_session();
    // What waits for another process's lock is written now or never: the
    // last write waits a while for it, with the window already gone.
    if (settings_->waiting_for_lock()) {
        if (window_) window_->hide();
        settings_->finish(kLastSettingsWait);
    }
}

void AppView::schedule_toolbar() {
    toolbar_scheduled_ = true;
    // Queued behind the paint and its flush to the screen.
    QTimer::singleShot(0, this, &AppView::build_toolbar);
}

void AppView::build_toolbar() {
    if (toolbar_) return;
    // One toolbar for the window; it follows the active tab.
    toolbar_ = new ui::toolbar::Toolbar(settings_, [this](const std::string& path) {
        if (auto* document = tabs_[list_->active()].document) document->open_history_entry(path);
    }, toolbar_slot_);
    toolbar_slot_->layout()->addWidget(toolbar_);
    toolbar_->register_commands(this);
    toolbar_->set_target(tabs_[list_->active()].toolbar_target);
    toolbar_->show();
    tab_bar_->show_close_icons();
    emit toolbar_built();
}

bool AppView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == toolbar_slot_) {
        // The toolbar's icons and popups cost more than the rest of the
        // window: it comes after the first paint, and while page 1 is drawn
        // when a file opens at start (at most kToolbarWaitMs later: it may show none).
        if (event->type() == QEvent::Paint && !toolbar_ && !toolbar_scheduled_) {
            if (!waits_for_page_) {
                schedule_toolbar();
            } else if (!toolbar_deadline_set_) {
                toolbar_deadline_set_ = true;
                QTimer::singleShot(kToolbarWaitMs, this, &AppView::build_toolbar);
            }
        }
        return QWidget::eventFilter(watched, event);
    }
    if (watched == window_) {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::WindowStateChange:
                window_state_ = ui::kit::capture_window_state(*window_);
                break;
            case QEvent::Close:
                save_session_once();
                break;
            case QEvent::WindowActivate:
            case QEvent::WindowUnblocked:
            case QEvent::EnabledChange:
                // Back from a box during which the focused tab went away.
                if (window_->isEnabled() && !window_->focusWidget()) focus_active_view();
                break;
            default:
                break;
        }
    } else if (watched == tab_row_) {
        switch (event->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                auto* drag = static_cast<QDragMoveEvent*>(event);
                if (TabBar::dragged_index(drag->mimeData())) drag->acceptProposedAction();
                else drag->ignore();
                return true;
            }
            case QEvent::Drop: {
                auto* drop = static_cast<QDropEvent*>(event);
                if (const auto from = TabBar::dragged_index(drop->mimeData())) {
                    drop->acceptProposedAction();
                    move_tab(*from, ::shell::drop_at_end_index(tabs_.size()));
                }
                return true;
            }
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AppView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (rendered_) return;
    rendered_ = true;
    // After the window is on screen, so the box can be placed over it.
    QTimer::singleShot(0, this, [this] { report_engine_error(); });
}

void AppView::report_engine_error() {
    if (!engine_error_) return;
    const std::string detail = engine_start_text(*engine_error_);
    engine_error_.reset();  // shown once
    message_box::show_pdfium_error(window_ ? window_.data() : window(), detail, end_process_);
}

}  // namespace ui::shell
