#pragma once
// A tab's print flow: the print command lists the printers off the UI
// thread and opens the print dialog, or says why it cannot; Print remembers
// the printer and its settings, sends the job and shows its progress; the
// end of the job closes that progress dialog and reports a failure after it.
// The tab calls print_document for its PrintDocument command and hears
// busy_changed. UI thread only.

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/model/main_model.h"
#include "core/print/print_flow.h"
#include "platform/printing.h"
#include "ui/print/print_dialog.h"
#include "ui/print/print_progress.h"

class QWidget;
class SettingsStore;

namespace ui::print {



// The wait cursor over a window for as long as it lives.
class WaitCursor {
public:
    explicit WaitCursor(QWidget* window);
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    QPointer<QWidget> window_;
};

using PreferencesRunner = decltype(PrintDialogHooks::preferences);

struct PrintViewAccess {
    std::function<std::uint64_t()> current_page;
    std::function<std::uint8_t()> rotation;
};

class PrintHost : public QObject {
    Q_OBJECT
public:
    // `window` (not owned) is the tab's window.
    PrintHost(QWidget* window, std::shared_ptr<model::MainModel> model, std::shared_ptr<SettingsStore> settings,
              PrintViewAccess view, std::shared_ptr<platform::PrintBackend> backend, QObject* parent = nullptr);
    ~PrintHost() override;

    void print_document();

    const ::print::PrintFlow& flow() const { return flow_; }
    bool busy() const { return flow_.busy(); }
    PrintDialog* dialog() const { return dialog_; }
    PrintProgressDialog* progress_dialog() const { return progress_; }
    // The printer's preferences; the system's own by default.
    void set_preferences_runner(PreferencesRunner runner) { preferences_ = std::move(runner); }

signals:
    void busy_changed(bool busy);

private:
    void show_dialog(std::expected<::print::PrinterList, values::PrintError> listed);
    void on_dialog_finished(int result);
    void start_print(::print::PrintChoices choices);
    void check_outcome();
    void set_busy(bool busy);

    QPointer<QWidget> window_;
    std::shared_ptr<model::MainModel> model_;
    std::shared_ptr<SettingsStore> settings_;
    PrintViewAccess view_;
    std::shared_ptr<platform::PrintBackend> backend_;
    PreferencesRunner preferences_;
    ::print::PrintFlow flow_;
    AliveToken alive_ = std::make_shared<int>(0);
    QPointer<PrintDialog> dialog_;
    QPointer<PrintProgressDialog> progress_;
    std::optional<WaitCursor> cursor_;
    QTimer liveness_;
    std::uint64_t subscription_ = 0;
};

// The system's preferences dialog for a printer: our own over the CUPS
// options here.
PreferencesRunner system_preferences_runner(std::shared_ptr<platform::PrintBackend> backend);

}  // namespace ui::print
