#include "ui/shell/document_tab.h"

#include <QTimer>

#include <algorithm>

#include "common/message_box/program_boxes.h"
#include "core/config/settings_store.h"
#include "core/model/main_model.h"
#include "core/util/paths.h"
#include "ui/viewer/main_view.h"

DocumentTab* DocumentTab::create(std::shared_ptr<model::MainModel> model, std::shared_ptr<SettingsStore> settings,
                                 QWidget* parent, std::function<bool()> read_mains_power) {
    auto* view = new viewer_ui::MainView(model, settings, parent, std::move(read_mains_power));
    return new DocumentTab(view, std::move(model), std::move(settings));
}

DocumentTab::DocumentTab(viewer_ui::MainView* view, std::shared_ptr<model::MainModel> model,
                         std::shared_ptr<SettingsStore> settings)
    : QObject(view), view_(view), model_(std::move(model)), settings_(std::move(settings)) {
    view_->set_frame_hook([this] { on_frame(); });
    connect(view_, &viewer_ui::MainView::files_dropped, this, &DocumentTab::on_files_dropped);
}

model::MainModel& DocumentTab::model() const { return *model_; }

const std::optional<std::string>& DocumentTab::path() const { return model_->document().path(); }

std::optional<std::pair<std::string, std::uint64_t>> DocumentTab::recorded_document() const {
    const auto& file = path();
    if (!file || model_->page_count() == 0) return std::nullopt;
    return std::pair{*file, view_->state().current_page};
}

void DocumentTab::open_document(const std::string& path) {
    const float scale = view_->begin_document();
    restore_target_.reset();
    if (const AppConfig& config = settings_->current(); config.restore_page) {
        if (const auto saved = config.saved_page(path); saved && *saved != 0) restore_target_ = *saved;
    }
    const std::uint64_t first_page = restore_target_.value_or(0);
    model_->open(path, std::nullopt, first_page, scale);
    history_pending_path_ = path;
    history_pending_page_ = first_page;
    seen_path_ = this->path();
    emit path_changed();
}

// What an open brings once its reply is in: the saved page, the history
// entry, or the failure box.
void DocumentTab::on_frame() {
    if (model_->page_count() > 0) {
        if (restore_target_) {
            const std::uint64_t last = model_->page_count() - 1;
            view_->state().go_to_page(std::min(*restore_target_, last), false, viewer::Clock::now());
            restore_target_.reset();
        }
        if (history_pending_path_) {
            const std::string file = std::move(*history_pending_path_);
            history_pending_path_.reset();
            settings_->record_document(file, history_pending_page_);
        }
    }
    if (auto taken = model_->take_open_failure()) {
        const model::OpenFailure failure = std::move(*taken);
        if (failure.kind != values::OpenErrorKind::Password) history_pending_path_.reset();
        // After this frame, so the box never opens inside a paint or a reply.
        QTimer::singleShot(0, view_, [view = view_, tab = this, failure] {
            message_box::show_open_error(view->window(), failure.path, failure.kind);
            emit tab->close_if_empty_requested();
        });
    }
    if (path() != seen_path_) {
        seen_path_ = path();
        emit path_changed();
    }
}

void DocumentTab::set_page_editor_open(bool open) {
    page_editor_open_ = open;
    view_->set_accepts_drops(takes_drops());
}

void DocumentTab::set_print_busy(bool busy) {
    print_busy_ = busy;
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
