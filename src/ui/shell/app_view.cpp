#include "ui/shell/app_view.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>

#include "common/message_box/program_boxes.h"
#include "core/commands/keymap.h"
#include "core/engine/pdfium_service.h"
#include "core/i18n/translations.h"
#include "core/model/main_model.h"
#include "ui/app/window_geometry.h"
#include "ui/kit/key_dispatcher.h"
#include "core/util/paths.h"
#include "ui/viewer/main_view.h"

namespace {

// The document view of one tab, as far as start-up needs it: it holds the
// viewer's focus and key context and shows the drop hint while empty.
QWidget* make_document_view(QWidget* parent) {
    auto* view = new QWidget(parent);
    view->setObjectName(QStringLiteral("pdf-root"));
    kit::set_key_context(view, key_context::PdfViewer);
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

// The document and page a tab records: a viewer's only once its document has pages.
std::optional<std::pair<std::string, std::uint64_t>> recorded_document(const AppView::Tab& tab) {
    if (tab.document) return tab.document->recorded_document();
    if (!tab.stand_in_path) return std::nullopt;
    return std::pair{*tab.stand_in_path, std::uint64_t{0}};
}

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
      window_(window) {
    setObjectName(QStringLiteral("app-root"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    tab_bar_ = new QTabBar(this);
    tab_bar_->setObjectName(QStringLiteral("tab-bar"));
    tab_bar_->setFocusPolicy(Qt::NoFocus);
    tab_bar_->setExpanding(false);
    layout->addWidget(tab_bar_);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_);
    connect(tab_bar_, &QTabBar::tabBarClicked, this, [this](int index) {
        if (index >= 0) activate(static_cast<std::size_t>(index));
    });

    activate(add_tab());
    if (options.file) open_path(*options.file, 0);

    auto& keys = kit::KeyDispatcher::instance();
    keys.on<pdf_viewer::NextTab>(this, [this] { next_tab(); });
    keys.on<pdf_viewer::PrevTab>(this, [this] { prev_tab(); });
    keys.on<pdf_viewer::CloseTab>(this, [this] { close_tab(active_); });

    if (window_) {
        window_state_ = capture_window_state(*window_);
        window_->installEventFilter(this);
    }
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppView::record_session);
}

AppView::~AppView() { kit::KeyDispatcher::instance().remove_handlers(this); }

QWidget* AppView::active_viewer() const {
    const std::size_t i = active_ < tabs_.size() ? active_ : 0;
    return tabs_[i].view;
}

std::size_t AppView::add_tab() {
    Tab tab;
    if (service_) {
        auto* document = DocumentTab::create(service_->new_model<model::MainModel>(), settings_, stack_);
        // A drop opens in the tab it landed on, by the tab rules.
        connect(document, &DocumentTab::open_requested, this, [this, document](const QString& path) {
            for (std::size_t i = 0; i < tabs_.size(); ++i)
                if (tabs_[i].document == document) open_path(path.toStdString(), i);
        });
        connect(document, &DocumentTab::path_changed, this, &AppView::sync_tab_bar);
        connect(document, &DocumentTab::close_if_empty, this, [this, document] { close_tab_if_empty(document); });
        tab.view = document->view();
        tab.document = document;
    } else {
        tab.view = make_document_view(stack_);
    }
    stack_->addWidget(stack_page(tab));
    tabs_.push_back(tab);
    return tabs_.size() - 1;
}

void AppView::activate(std::size_t index) {
    active_ = index;
    stack_->setCurrentWidget(stack_page(tabs_[index]));
    // Work the tab left unfinished in the background is asked for again.
    if (auto* document = tabs_[index].document) {
        document->view()->state().forget_viewport_report();
        document->view()->schedule_frame();
    }
    sync_tab_bar();
}

// The bar follows the tab list: one tab each, titled by its file's name.
void AppView::sync_tab_bar() {
    while (tab_bar_->count() > static_cast<int>(tabs_.size())) tab_bar_->removeTab(tab_bar_->count() - 1);
    while (tab_bar_->count() < static_cast<int>(tabs_.size())) tab_bar_->addTab(QString());
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        QString title;
        if (const auto path = tabs_[i].path()) {
            title = QString::fromStdString(util::file_name(*path).value_or(*path));
        } else {
            title = QString::fromStdString(translations::t("tab.untitled"));
        }
        tab_bar_->setTabText(static_cast<int>(i), title);
    }
    tab_bar_->setCurrentIndex(static_cast<int>(active_));
}

void AppView::open_path_from_active(const std::string& path) {
    open_path(path, active_ < tabs_.size() ? active_ : 0);
}

void AppView::open_path(const std::string& given, std::size_t requester) {
    // A relative path names another file once the working folder differs;
    // absolute, every road names one file one way in the tabs and the history.
    const std::string path = util::absolute_path(given);
    // Opening a FIFO or a device would block the render thread for good.
    if (util::path_exists(path) && !util::is_regular_file(path)) {
        message_box::show_open_error(window_ ? window_.data() : window(), path, values::OpenErrorKind::Other);
        return;
    }
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        const auto shown = tabs_[i].path();
        if (shown && util::same_path(*shown, path)) {
            activate(i);
            return;
        }
    }
    std::size_t target = requester < tabs_.size() ? requester : 0;
    if (tabs_[target].path()) {
        QWidget* opener = tabs_[target].view;
        target = add_tab();
        tabs_[target].opener = opener;
    } else {
        tabs_[target].opener = nullptr;
    }
    if (auto* document = tabs_[target].document)
        document->open_document(path);
    else
        tabs_[target].stand_in_path = path;
    activate(target);
}

void AppView::next_tab() { activate((active_ + 1) % tabs_.size()); }

void AppView::prev_tab() { activate((active_ + tabs_.size() - 1) % tabs_.size()); }

void AppView::close_tab(std::size_t index) {
    if (index >= tabs_.size()) return;
    if (const auto doc = recorded_document(tabs_[index])) settings_->record_document(doc->first, doc->second);
    QWidget* page = stack_page(tabs_[index]);
    tabs_.erase(tabs_.begin() + static_cast<std::ptrdiff_t>(index));
    stack_->removeWidget(page);
    page->deleteLater();
    // The window stays open with one empty tab.
    if (tabs_.empty()) add_tab();
    activate(std::min(index, tabs_.size() - 1));
    if (window_ && window_->isActiveWindow()) active_viewer()->setFocus();
}

// A tab made for a file that did not open goes, and the tab that asked for
// it is active again; a tab that took the file itself stays, empty.
void AppView::close_tab_if_empty(const DocumentTab* document) {
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        if (tabs_[i].document != document) continue;
        if (!tabs_[i].opener || tabs_[i].path() || document->model().page_count() > 0) return;
        const QPointer<QWidget> opener = tabs_[i].opener;
        close_tab(i);
        for (std::size_t j = 0; j < tabs_.size(); ++j)
            if (opener && tabs_[j].view == opener) activate(j);
        return;
    }
}

void AppView::record_session() {
    // A start that could not bind the engine touches no settings.
    if (engine_failed_) return;
    // A failed save loses only this session's placement and history.
    (void)settings_->update([this](AppConfig& fresh) {
        // Last tab first, so that the first tab ends up the most recent.
        for (auto it = tabs_.rbegin(); it != tabs_.rend(); ++it)
            if (const auto doc = recorded_document(*it)) fresh.record_document(doc->first, doc->second);
        fresh.window = window_state_;
    });
}

bool AppView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::WindowStateChange:
                window_state_ = capture_window_state(*window_);
                break;
            case QEvent::Close:
                record_session();
                break;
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
