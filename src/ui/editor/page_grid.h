#pragma once
// The page editor's grid: one cell per position of the edited list, rows
// laid out from the editor's geometry, only the rows in view painted. It
// reports presses on cells, control+wheel turns and scrolling; everything it
// shows comes from the editor, through Source. UI thread only.

#include <QAbstractScrollArea>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/editor/editor_layout.h"
#include "core/editor/page_editor_state.h"
#include "core/model/model_values.h"

class QWheelEvent;

namespace ui::editor {

class PageGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    // What the cells draw: the edited list with its selection and cursor,
    // the model's images and each page's size.
    class Source {
    public:
        virtual const ::editor::PageEditorState& state() const = 0;
        virtual const std::map<model::EditorKey, model::SizedImage>& model_images() const = 0;
        virtual std::optional<values::PageSize> page_size(const engine::PageRef& ref) const = 0;

    protected:
        ~Source() = default;
    };

    // `source` is not owned and outlives the grid (the editor, which holds it).
    PageGrid(const Source* source, QWidget* parent);
    ~PageGrid() override;

    void set_layout(const ::editor::GridLayout& layout, std::uint64_t count);
    float scroll_top() const;
    void set_scroll_top(float top);
    enum class Placement { Top, Centre, Nearest };
    // Scrolls only when the row is not wholly in view.
    void bring_row_into_view(std::uint64_t row, Placement placement);
    // The cell of a position in viewport coordinates.
    QRect cell_rect(std::uint64_t position) const;
    std::optional<std::uint64_t> position_at(QPoint viewport_point) const;
    bool drag_over() const { return drag_over_; }
    // Tells a screen reader what changed since the last call: the list, the
    // selection, the cursor. The editor calls it after each render.
    void tell_reader();
    // The keyboard is the grid's: the focus is on the editor around it.
    bool has_keys() const;
    // The focus came to the editor: the cell under the cursor is told.
    void tell_focus();
    const Source* source() const { return source_; }

signals:
    void cell_pressed(std::uint64_t position, Qt::KeyboardModifiers modifiers);
    // A control+wheel turn, in pixels (a line counts 20).
    void zoom_wheel(float delta_y);
    // Local files from the system dropped at a point of the viewport.
    void files_dropped(const std::vector<std::string>& paths, QPointF viewport_point);
    void drag_over_changed(bool over);
    // The rows in view changed: the editor renders (and asks for their thumbnails).
    void scrolled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void update_range();
    void set_drag_over(bool over);

    const Source* source_;
    ::editor::GridLayout layout_;
    std::uint64_t count_ = 0;
    bool drag_over_ = false;
    // What a reader was last told.
    ::editor::PageList told_pages_;
    std::set<std::uint64_t> told_selection_;
    std::optional<std::uint64_t> told_cursor_;
};

}  // namespace ui::editor
