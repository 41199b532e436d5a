/*
 * Keeps a frameless dialog fitted over its host window and closes it once the page editor agrees.
 * An event filter on the window reruns apply_frame on every resize and move. Closing arrives
 * through reject, closeEvent or the editor's close_confirmed signal, and each path sets closing_
 * so that the editor is not asked a second time.
 */
#include "ui/editor/page_editor_dialog.h"

#include <QCloseEvent>
#include <QEvent>
#include <QVBoxLayout>

#include <cmath>

#include "core/editor/editor_layout.h"
#include "core/i18n/translations.h"
#include "ui/editor/page_editor.h"

namespace ui::editor {

PageEditorDialog::PageEditorDialog(std::shared_ptr<model::MainModel> model, std::uint64_t current_page,
                                   QWidget* window, std::function<bool()> backup_on_overwrite)
    : QDialog(window, Qt::Dialog | Qt::FramelessWindowHint), window_(window) {
    setObjectName("page-editor-dialog");
    setWindowTitle(QString::fromStdString(translations::t("editor.title")));
    setWindowModality(Qt::WindowModal);
    setSizeGripEnabled(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    editor_ = new PageEditor(std::move(model), current_page, window, std::move(backup_on_overwrite), this);
    layout->addWidget(editor_);
    setFocusProxy(editor_);  // whatever focuses the dialog reaches the editor's keys
    connect(editor_, &PageEditor::close_confirmed, this, &PageEditorDialog::finish);
    // Installed only now because eventFilter calls editor_->render(), so the editor has to exist
    // first.
    window_->installEventFilter(this);
    apply_frame();
}

void PageEditorDialog::apply_frame() {
    const float w = static_cast<float>(window_->width());
    const float h = static_cast<float>(window_->height());
    const ::editor::DialogFrame frame = ::editor::dialog_frame(w, h);
    const int width = static_cast<int>(std::lround(frame.width));
    const int height = static_cast<int>(std::lround(frame.reference_height));
    setFixedSize(width, height);
    const QPoint origin = window_->mapToGlobal(QPoint(0, 0));
    // A top-level dialog is moved in screen coordinates, hence the mapped origin. A window 1200
    // wide with a frame 1000 wide puts the left edge 100 pixels in.
    move(origin.x() + static_cast<int>(std::lround((w - frame.width) / 2)),
         origin.y() + static_cast<int>(std::lround(frame.top_margin)));
}

bool PageEditorDialog::eventFilter(QObject* watched, QEvent* event) {
    // The frame follows the window while the dialog is open.
    if (watched == window_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        apply_frame();
        editor_->render();
    }
    return QDialog::eventFilter(watched, event);
}

void PageEditorDialog::reject() {
    // On false the dialog stays open; a later yes comes back through close_confirmed, which calls
    // finish.
    if (closing_ || editor_->request_close()) finish();
}

void PageEditorDialog::closeEvent(QCloseEvent* event) {
    if (closing_ || editor_->request_close()) {
        // Set before the base handler, which calls reject() on a visible dialog; reject then goes
        // straight to finish.
        closing_ = true;
        event->accept();
        QDialog::closeEvent(event);
        return;
    }
    event->ignore();
}

void PageEditorDialog::finish() {
    closing_ = true;
    done(QDialog::Rejected);
}

}  // namespace ui::editor
