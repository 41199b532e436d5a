/*
 * Runs a tab's print job from the command to the final message, with flow_ deciding at each step
 * whether to go on. The printers are listed on the thread pool, then the dialog opens with hooks
 * that lead back here. Accepting it stores the printer's settings, sends the job to the model and
 * opens the progress dialog; closing it otherwise ends the flow. The result is picked up through
 * the model's change notice, with a timer to fail a job that gets no answer. The busy signal and
 * the wait cursor follow these steps.
 */
#include "ui/print/print_host.h"

#include <QTimer>

#include "common/message_box/busy_cursor.h"
#include "common/message_box/program_boxes.h"
#include "core/config/settings_store.h"
#include "core/print/stored_settings.h"
#include "platform/printing_bytes.h"
#include "ui/print/print_progress.h"

namespace ui::print {

// A null window is accepted and leaves the cursor alone. The guarded pointer also lets the
// destructor skip a window that has gone first.
WaitCursor::WaitCursor(QWidget* window) : window_(window) {
    if (window_) set_window_cursor(window_, CursorKind::Wait);
}

WaitCursor::~WaitCursor() {
    if (window_) clear_window_cursor(window_);
}

PrintHost::PrintHost(QWidget* window, std::shared_ptr<model::MainModel> model, std::shared_ptr<SettingsStore> settings,
                     PrintViewAccess view, std::shared_ptr<platform::PrintBackend> backend, QObject* parent)
    : QObject(parent),
      window_(window),
      model_(std::move(model)),
      settings_(std::move(settings)),
      view_(std::move(view)),
      backend_(std::move(backend)) {
    // A default that set_preferences_runner() can replace; show_dialog() copies it, so a new
    // runner takes effect from the next dialog.
    preferences_ = system_preferences_runner(backend_);
    subscription_ = model_->subscribe([this](model::Changes changes) {
        if (changes.contains(model::Change::Print)) check_outcome();
    });
    // A render thread that has gone never answers the job.
    liveness_.setInterval(500);
    // Checks twice a second, but runs only between start_print() and the job's outcome.
    connect(&liveness_, &QTimer::timeout, this, [this] { model_->fail_print_if_unanswered(); });
}

// Unsubscribes first, so that nothing done while the dialogs are deleted can call check_outcome().
// Both pointers are guarded and may be null, which delete accepts.
PrintHost::~PrintHost() {
    model_->unsubscribe(subscription_);
    // The tab goes: its dialogs go with it, and the cursor guard lets go.
    delete dialog_.data();
    delete progress_.data();
}

void PrintHost::set_busy(bool busy) { emit busy_changed(busy); }

// Listing printers can take a while, so it runs off the UI thread. Busy and the wait cursor are
// set before it starts, and show_dialog() takes over from there.
void PrintHost::print_document() {
    const auto& document = model_->document();
    switch (flow_.start(document.has_pages(), document.can_print())) {
    case ::print::PrintStart::Ignored:
        return;
    case ::print::PrintStart::NotAllowed:
        message_box::show_print_not_allowed(window_);
        return;
    case ::print::PrintStart::List:
        break;
    }
    set_busy(true);
    cursor_.emplace(window_);
    // The worker receives copies of the preferred printer and the stored settings, so later
    // changes to the config cannot reach it.
    const AppConfig& config = settings_->current();
    ::print::StoredSettings stored(config.print_settings.begin(), config.print_settings.end());
    run_in_background(
        alive_,
        [backend = backend_, preferred = config.print_printer, stored = std::move(stored)] {
            return ::print::list_printers(backend, preferred, stored);
        },
        [this](std::expected<::print::PrinterList, values::PrintError> listed) { show_dialog(std::move(listed)); });
}

void PrintHost::show_dialog(std::expected<::print::PrinterList, values::PrintError> listed) {
    cursor_.reset();
    // The flow is told of success or failure alike and may refuse to go on, in which case no
    // dialog and no message appears.
    if (!flow_.listed(listed.has_value())) return;
    if (!listed) {
        set_busy(false);
        message_box::show_print_error(window_, listed.error());
        return;
    }
    const std::uint64_t count = model_->page_count();
    // Keeps the page within the document: page index 7 with 5 pages becomes 4. A count of zero is
    // handled apart, as 0 - 1 would wrap to the largest unsigned value.
    const std::uint64_t current = std::min(view_.current_page(), count == 0 ? 0 : count - 1);
    PrintDialogHooks hooks;
    // The hooks are stored in the dialog, so they hold a guarded pointer and do nothing once this
    // host has gone.
    QPointer<PrintHost> self(this);
    hooks.stored_settings = [self](const std::string& name) -> std::optional<std::string> {
        if (!self) return std::nullopt;
        const auto& stored = self->settings_->current().print_settings;
        if (auto it = stored.find(name); it != stored.end()) return it->second;
        return std::nullopt;
    };
    hooks.show_error = [self](values::PrintError error) {
        if (self) message_box::show_print_error(self->window_, error);
    };
    hooks.start_print = [self](::print::PrintChoices choices) {
        if (self) self->start_print(std::move(choices));
    };
    hooks.preferences = preferences_;
    // Sized and placed from the whole window, not the tab's part of it.
    auto* dialog = new PrintDialog(std::move(*listed), count, current, view_.rotation(), model_, backend_,
                                   std::move(hooks), window_ ? window_->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog_ = dialog;
    connect(dialog, &QDialog::finished, this, &PrintHost::on_dialog_finished);
    dialog->show();
}

// An accepted dialog is left to start_print(), which the dialog calls right after accept(). Ending
// the flow here would make that call fail, since this signal arrives first.
void PrintHost::on_dialog_finished(int result) {
    if (result == QDialog::Accepted) return;
    dialog_ = nullptr;
    // Closed without printing: nothing is stored.
    if (!flow_.dialog_closed()) return;
    model_->release_print_preview();
    set_busy(false);
}

void PrintHost::start_print(::print::PrintChoices choices) {
    dialog_ = nullptr;
    if (!flow_.start_printing()) return;
#ifndef _WIN32
    // A queue's own copies option would come back as the next job's copies.
    if (auto options = platform::parse_print_options(choices.remembered_settings)) {
        // Only the remembered settings lose these options; job_settings, which goes with the job,
        // is left as it is.
        options->erase("copies");
        options->erase("multiple-document-handling");
        choices.remembered_settings = platform::encode_print_options(*options);
    }
#endif
    // The settings are raw bytes while the config stores text, hence the hex form.
    std::string text;
    ::print::push_hex_bytes(choices.remembered_settings, text);
    // Loaded afresh, so entries other tabs saved meanwhile stay; a failed
    // save still leaves the values in memory, and the job goes all the same.
    (void)settings_->update([&](AppConfig& config) {
        // The printer name is copied here, because the job below moves it away. An older entry for
        // the same printer is replaced.
        config.print_printer = choices.printer;
        config.print_settings.insert_or_assign(choices.printer, std::move(text));
    });
    model_->release_print_preview();
    const auto& name = model_->document().file_name();
    // The document name falls back to "PDF" when the file name is missing or empty.
    engine::PrintJob job{.printer_name = std::move(choices.printer),
                         .driver_settings = std::move(choices.job_settings),
                         .pages = std::move(choices.pages),
                         .document_name = name && !name->empty() ? *name : std::string("PDF"),
                         .rotation = view_.rotation()};
    model_->print(std::move(job));
    auto* progress = new PrintProgressDialog(model_, window_);
    progress->setAttribute(Qt::WA_DeleteOnClose);
    progress_ = progress;
    progress->show();
    cursor_.emplace(window_);
    liveness_.start();
    // A job that could not be sent has ended already.
    check_outcome();
}

// Called on print changes and once by start_print(). The state check lets a single call handle the
// end of a job, because finished() moves the flow on before the rest is cleaned up.
void PrintHost::check_outcome() {
    if (flow_.state() != ::print::FlowState::Printing) return;
    const auto outcome = model_->take_print_result();
    if (!outcome) return;
    flow_.finished();
    liveness_.stop();
    cursor_.reset();
    set_busy(false);
    // After the current update: this job's own progress dialog, then the box.
    QPointer<PrintProgressDialog> progress = progress_;
    // The timer's callback keeps its own pointer to this job's dialog, so clearing the member
    // leaves it free for a next job.
    progress_ = nullptr;
    // With `this` as context, Qt drops the call if the host is destroyed before it runs.
    QTimer::singleShot(0, this, [this, progress, outcome = *outcome] {
        if (progress) progress->finish();
        if (outcome.state == model::PrintOutcome::State::Failed) message_box::show_print_error(window_, outcome.error);
    });
}

}  // namespace ui::print
