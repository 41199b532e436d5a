#pragma once
// The insert-position popup "editor-position-popover": two rows, before and
// after the selection, under the editor's trigger button. It keeps no state:
// the open flag, the highlight and the choice are the editor's, which it
// reads and tells what the user did; every way of closing gives the keyboard
// focus back to the editor. UI thread only.

#include <QFrame>

#include <cstdint>

#include "core/editor/page_editor_state.h"

namespace ui::editor {

class InsertPositionList : public QFrame {
    Q_OBJECT
public:
    // `state` is the editor's, `editor` its widget (the list's parent); both
    // outlive the list.
    InsertPositionList(const ::editor::PageEditorState& state, QWidget* editor);

    // Shows the editor's state: labels, highlight, placement under `trigger`.
    void sync(const QWidget* trigger);

signals:
    // A row was pressed.
    void row_chosen(std::uint64_t index);
    // The highlight moves to the other row.
    void stepped();
    void confirmed();
    void close_requested();

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    const ::editor::PageEditorState& state_;
    QWidget* rows_[2] = {nullptr, nullptr};
};

}  // namespace ui::editor
