#pragma once
// Opens the page editor over a tab's window and ends it: refuses a document
// without pages, one that forbids assembling or was opened with a password,
// a second editor and an editor while a print runs; after the dialog has
// gone it drops the editor, the busy cursor and, once, the editor's sources
// on the render thread. The tab calls open_editor for its OpenPageEditor
// command and hears what the editor asks of it. UI thread only.

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>

#include "core/model/main_model.h"
#include "ui/editor/page_editor_dialog.h"

class QWidget;

namespace ui::editor {

class PageEditor;

class EditorHost : public QObject {
    Q_OBJECT
public:
    // `window` (not owned) is the tab's area; the editor is sized from the
    // whole window it lies in. `backup_on_overwrite` reads
    // the setting at the moment of an overwrite.
    EditorHost(QWidget* window, std::shared_ptr<model::MainModel> model, std::function<bool()> backup_on_overwrite,
               QObject* parent = nullptr);
    ~EditorHost() override;

    // False, silently, when the editor may not open; otherwise shows it
    // with the cursor on `current_page`.
    bool open_editor(std::uint64_t current_page);
    bool is_open() const { return dialog_ != nullptr; }
    PageEditorDialog* dialog() const { return dialog_; }
    PageEditor* editor() const;

    void set_print_busy(bool busy) { print_busy_ = busy; }

signals:
    void editor_opened();
    // The dialog has gone and the sources were dropped.
    void editor_closed();
    // The document's file was replaced by the editor: open it again with
    // the page at most `last_page`, as the tab's own change, so without the
    // changed-file bar.
    void reload_requested(quint64 last_page);
    // "page-editor-open": the saved file, for a new tab.
    void open_requested(const QString& path);

private:
    void release();

    QPointer<QWidget> window_;
    std::shared_ptr<model::MainModel> model_;
    std::function<bool()> backup_on_overwrite_;
    QPointer<PageEditorDialog> dialog_;
    bool print_busy_ = false;
};

}  // namespace ui::editor
