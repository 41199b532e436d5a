#pragma once
// The thumbnail panel: every page as a small picture with its label, in one
// column or two by the panel's width. Only the rows in view are painted, and
// the pages they and one row on each side hold are what the view asks the
// render thread for. Images are the view's, wrapped without copying.

#include <QAbstractScrollArea>

#include <cstdint>
#include <optional>

#include "core/viewer/side_panels.h"
#include "core/viewer/thumbnail_grid.h"

class QScrollBar;

namespace ui::viewer {
class MainView;
}

namespace ui::panels {

class ThumbnailPanel : public QAbstractScrollArea {
    Q_OBJECT
public:
    // `panels` (the column's state, for the cursor) and `view` must outlive the panel.
    ThumbnailPanel(const ::viewer::SidePanels& panels, ui::viewer::MainView* view, QWidget* parent = nullptr);
    ~ThumbnailPanel() override;

    ::viewer::ThumbnailGeometry geometry_now() const;
    // Scrolls only as far as needed to show the row.
    void scroll_to_row(std::uint64_t row);
    // The page whose cell holds a viewport point.
    std::optional<std::uint64_t> page_at(QPoint viewport_point) const;
    // The page count, the sizes or the marks may have changed.
    void sync();
    // The keys moved the cursor: a screen reader is told.
    void cursor_moved();
    std::optional<std::uint64_t> cursor() const { return panels_.thumbnail_cursor(); }
    std::uint64_t page_count() const;
    QString page_label(std::uint64_t page) const;
    std::uint64_t current_page() const;
    // The cell of a page in the viewport.
    QRect cell_in_view(std::uint64_t page) const;

signals:
    // What the user did; the side column acts on it.
    void stepped(std::int64_t step, bool by_rows);
    void confirmed();
    void page_chosen(std::uint64_t page);
    void close_requested();
    // The grid's last layout: its columns and the pages it wants.
    void grid_laid_out(std::uint64_t columns, ::viewer::PageRange range);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    // The grid's geometry and the range for the rows now in view.
    void relayout();
    QRectF cell_rect(std::uint64_t page, const ::viewer::ThumbnailGeometry& g) const;

    void place_overlay();
    void tell_cursor(bool selection);

    const ::viewer::SidePanels& panels_;
    ui::viewer::MainView* view_;
    // Laid over the grid's right edge, so the grid has the panel's whole width.
    QScrollBar* overlay_ = nullptr;
    std::optional<std::uint64_t> hovered_;
    float aspect_ = ::viewer::kFallbackAspect;
    // The geometry of the last layout, to keep the first visible page when it changes.
    std::optional<::viewer::ThumbnailGeometry> laid_out_;
};

}  // namespace ui::panels
