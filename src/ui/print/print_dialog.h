#pragma once
// The print dialog over a tab's window: printer, copies and pages at the
// left, the preview at the right, preferences, Cancel and Print. Its state
// is a print::PrintDialogState; what it needs of the tab comes through the
// hooks, which hold no owning reference back to the tab. UI thread only.

#include <QDialog>
#include <QMargins>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/model/main_model.h"
#include "core/print/print_dialog_state.h"
#include "platform/printing.h"
#include "ui/print/background.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ui::print {

class PrintPreview;

struct PrintDialogHooks {
    // The stored settings text of a printer, if any.
    std::function<std::optional<std::string>(const std::string&)> stored_settings;
    std::function<void(values::PrintError)> show_error;
    // Runs after the dialog has closed for the job.
    std::function<void(::print::PrintChoices)> start_print;
    // Shows the printer's preferences over `parent`; `done` runs on the UI
    // thread with the outcome.
    std::function<void(::print::PreferencesRequest, QWidget* parent, std::function<void(::print::PreferencesOutcome)> done)>
        preferences;
};

class PrintDialog : public QDialog {
    Q_OBJECT
public:
    // `window` (not owned) is the window the dialog sits over.
    PrintDialog(::print::PrinterList list, std::uint64_t page_count, std::uint64_t current_page, std::uint8_t rotation,
                std::shared_ptr<model::MainModel> model, std::shared_ptr<platform::PrintBackend> backend,
                PrintDialogHooks hooks, QWidget* window);
    ~PrintDialog() override;

    const ::print::PrintDialogState& state() const { return state_; }
    PrintPreview* preview() const { return preview_; }
    // Print: does nothing unless the state allows it.
    void confirm();
    // Sizes and places the dialog from the window.
    void apply_frame();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void on_printer_row(int row);
    void on_preferences();
    void on_pages_changed();
    void sync();
    void set_range_border(bool error);

    ::print::PrintDialogState state_;
    std::shared_ptr<model::MainModel> model_;
    std::shared_ptr<platform::PrintBackend> backend_;
    PrintDialogHooks hooks_;
    QWidget* window_;
    QMargins frame_margins_;  // of the window manager's frame, as last applied
    AliveToken alive_ = std::make_shared<int>(0);
    std::uint64_t subscription_ = 0;

    QComboBox* printer_ = nullptr;
    QLineEdit* copies_ = nullptr;
    QComboBox* range_ = nullptr;
    QWidget* custom_block_ = nullptr;
    QFrame* range_box_ = nullptr;
    QLineEdit* range_input_ = nullptr;
    QLabel* range_message_ = nullptr;
    QPushButton* preferences_ = nullptr;
    QPushButton* ok_ = nullptr;
    PrintPreview* preview_ = nullptr;
    QWidget* panel_ = nullptr;
};

}  // namespace ui::print
