#pragma once
// The window-modal dialog that hosts the page editor over a tab. It has no
// title bar or buttons of its own, but carries the editor's title for the
// window manager and screen readers; every way of closing it (Escape, the
// close button, the window's close) goes through the editor's close. UI
// thread only.

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>

#include "core/model/main_model.h"

namespace ui::editor {

class PageEditor;

class PageEditorDialog : public QDialog {
    Q_OBJECT
public:
    // `window` (not owned) is the main window the dialog sits over: centred
    // on it, bars and tab row included, as the frame gives.
    PageEditorDialog(std::shared_ptr<model::MainModel> model, std::uint64_t current_page, QWidget* window,
                     std::function<bool()> backup_on_overwrite);

    PageEditor* editor() const { return editor_; }
    // Sizes and places the dialog from the window's content area.
    void apply_frame();

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Closes without asking: the editor agreed.
    void finish();

    QWidget* window_;
    PageEditor* editor_ = nullptr;
    bool closing_ = false;
};

}  // namespace ui::editor
