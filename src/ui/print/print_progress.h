#pragma once
// The progress dialog of a running job: a ring with "k / N", the printing
// text and Cancel, which turns into a disabled "Cancelling…" once pressed.
// Escape cancels the job as Cancel does. Only its host closes it; the
// window's close does nothing. UI thread only.

#include <QDialog>

#include <memory>

#include "core/model/main_model.h"

class QPushButton;

namespace ui::print {

class ProgressRing;

class PrintProgressDialog : public QDialog {
    Q_OBJECT
public:
    PrintProgressDialog(std::shared_ptr<model::MainModel> model, QWidget* window);
    ~PrintProgressDialog() override;

    // Reads the model's progress and cancel flag again.
    void sync();
    // Closes the dialog for good.
    void finish();

    // Escape: cancels the job, as Cancel does; the dialog stays until the job ends.
    void reject() override;
    // "k / N" as the ring shows it.
    QString progress_text() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::shared_ptr<model::MainModel> model_;
    std::uint64_t subscription_ = 0;
    ProgressRing* ring_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool finishing_ = false;
};

}  // namespace ui::print
