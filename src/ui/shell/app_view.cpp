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

// Paths name the same document when their components are equal.
bool same_path(const std::string& a, const std::string& b) { return util::to_fs_path(a) == util::to_fs_path(b); }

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

// The document and page a tab records: a viewer's only once its document has pages.
std::optional<std::pair<std::string, std::uint64_t>> recorded_document(const AppView::Tab& tab) {
    if (!tab.path) return std::nullopt;
    if (auto* view = qobject_cast<viewer_ui::MainView*>(tab.view)) {
        if (view->model().page_count() == 0) return std::nullopt;
        return std::pair{*tab.path, view->state().current_page};
    }
    return std::pair{*tab.path, tab.page};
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
        auto* view = new viewer_ui::MainView(service_->new_model<model::MainModel>(), settings_, stack_);
        // A drop opens in the tab it landed on, by the tab rules.
        connect(view, &viewer_ui::MainView::open_requested, this, [this, view](const QString& path) {
            for (std::size_t i = 0; i < tabs_.size(); ++i)
                if (tabs_[i].view == view) open_path(path.toStdString(), i);
        });
        tab.view = view;
    } else {
        tab.view = make_document_view(stack_);
    }
    stack_->addWidget(tab.view);
    tabs_.push_back(tab);
    return tabs_.size() - 1;
}

void AppView::activate(std::size_t index) {
    active_ = index;
    stack_->setCurrentWidget(tabs_[index].view);
    sync_tab_bar();
}

// The bar follows the tab list: one tab each, titled by its file's name.
void AppView::sync_tab_bar() {
    while (tab_bar_->count() > static_cast<int>(tabs_.size())) tab_bar_->removeTab(tab_bar_->count() - 1);
    while (tab_bar_->count() < static_cast<int>(tabs_.size())) tab_bar_->addTab(QString());
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        QString title;
        if (tabs_[i].path) {
            const std::u8string name = util::to_fs_path(*tabs_[i].path).filename().u8string();
            title = QString::fromUtf8(reinterpret_cast<const char*>(name.data()), static_cast<qsizetype>(name.size()));
            if (title.isEmpty()) title = QString::fromStdString(*tabs_[i].path);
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

void AppView::open_path(const std::string& path, std::size_t requester) {
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        if (tabs_[i].path && same_path(*tabs_[i].path, path)) {
            activate(i);
            return;
        }
    }
    std::size_t target = requester < tabs_.size() ? requester : 0;
    if (tabs_[target].path) target = add_tab();
    tabs_[target].path = path;
    tabs_[target].page = 0;
    if (auto* view = qobject_cast<viewer_ui::MainView*>(tabs_[target].view)) view->open_path(QString::fromStdString(path));
    activate(target);
}

void AppView::next_tab() { activate((active_ + 1) % tabs_.size()); }

void AppView::prev_tab() { activate((active_ + tabs_.size() - 1) % tabs_.size()); }

void AppView::close_tab(std::size_t index) {
    if (index >= tabs_.size()) return;
    if (const auto doc = recorded_document(tabs_[index])) settings_->record_document(doc->first, doc->second);
    QWidget* view = tabs_[index].view;
    tabs_.erase(tabs_.begin() + static_cast<std::ptrdiff_t>(index));
    stack_->removeWidget(view);
    view->deleteLater();
    // The window stays open with one empty tab.
    if (tabs_.empty()) add_tab();
    activate(std::min(index, tabs_.size() - 1));
    if (window_ && window_->isActiveWindow()) active_viewer()->setFocus();
}

void AppView::record_session() {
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
