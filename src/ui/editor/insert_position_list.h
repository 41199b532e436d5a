#pragma once
// The insert-position popup "editor-position-popover": two rows, before and
// after the selection, under the editor's trigger button. It keeps no state:
// the open flag, the highlight and the choice are the editor's, and every
// way of closing gives the keyboard focus back to the editor. UI thread only.

#include <QFrame>

#include <cstdint>

namespace ui::editor {

class PageEditor;

class InsertPositionList : public QFrame {
    Q_OBJECT
public:
    // `editor` is not owned and outlives the list (it is its parent).
    explicit InsertPositionList(PageEditor* editor);

    // Shows the editor's state: labels, highlight, placement under `trigger`.
    void sync(const QWidget* trigger);

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    PageEditor* editor_;
    QWidget* rows_[2] = {nullptr, nullptr};
};

}  // namespace ui::editor
