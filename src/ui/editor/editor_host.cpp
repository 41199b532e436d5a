#include "ui/editor/editor_host.h"

#include <QTimer>

#include "common/message_box/busy_cursor.h"
#include "ui/editor/page_editor.h"
#include "ui/editor/page_editor_dialog.h"

namespace ui::editor {

EditorHost::EditorHost(QWidget* window, std::shared_ptr<model::MainModel> model,
                       std::function<bool()> backup_on_overwrite, QObject* parent)
    : QObject(parent), window_(window), model_(std::move(model)), backup_on_overwrite_(std::move(backup_on_overwrite)) {}

EditorHost::~EditorHost() {
    if (dialog_) {
        // The tab goes with the editor open: nothing is left to ask.
        dialog_->disconnect(this);
        delete dialog_.data();
        model_->close_sources();
    }
}

PageEditor* EditorHost::editor() const { return dialog_ ? dialog_->editor() : nullptr; }

bool EditorHost::open_editor(std::uint64_t current_page) {
    if (dialog_ || print_busy_) return false;
    const auto& document = model_->document();
    // can_edit is false both without the assembly permission and after an
    // open with a typed password.
    if (!document.has_pages() || !document.can_edit()) return false;

    // Sized and placed from the whole window, not the tab's part of it.
    auto* dialog = new PageEditorDialog(model_, current_page, window_ ? window_->window() : nullptr,
                                        backup_on_overwrite_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog_ = dialog;
    PageEditor* editor = dialog->editor();
    connect(editor, &PageEditor::reload_requested, this, &EditorHost::reload_requested);
    connect(editor, &PageEditor::open_saved_requested, this, &EditorHost::open_requested);
    // Released once the dialog object is gone, not when it starts closing.
    connect(dialog, &QObject::destroyed, this, [this] { release(); });
    dialog->show();
    QTimer::singleShot(0, editor, [editor] { editor->setFocus(Qt::OtherFocusReason); });
    emit editor_opened();
    return true;
}

void EditorHost::release() {
    dialog_ = nullptr;
    if (window_) clear_window_cursor(window_);
    model_->close_sources();
    emit editor_closed();
}

}  // namespace ui::editor
