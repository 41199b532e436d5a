#pragma once
// The thumbnail panel: every page as a small picture with its label, in one
// column or two by the panel's width. Only the rows in view are painted, and
// the pages they and one row on each side hold are what the view asks the
// render thread for. Images are the view's, wrapped without copying.

#include <QAbstractScrollArea>

#include <cstdint>
#include <optional>

#include "core/viewer/thumbnail_grid.h"

class QScrollBar;
class SidePanel;

namespace viewer_ui {
class MainView;
}

class ThumbnailPanel : public QAbstractScrollArea {
    Q_OBJECT
public:
    ThumbnailPanel(SidePanel* owner, viewer_ui::MainView* view, QWidget* parent = nullptr);

    viewer::ThumbnailGeometry geometry_now() const;
    // Scrolls only as far as needed to show the row.
    void scroll_to_row(std::uint64_t row);
    // The page whose cell holds a viewport point.
    std::optional<std::uint64_t> page_at(QPoint viewport_point) const;
    // The page count, the sizes or the marks may have changed.
    void sync();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // The grid's geometry and the range for the rows now in view.
    void relayout();
    QRectF cell_rect(std::uint64_t page, const viewer::ThumbnailGeometry& g) const;

    void place_overlay();

    SidePanel* owner_;
    viewer_ui::MainView* view_;
    // Laid over the grid's right edge, so the grid has the panel's whole width.
    QScrollBar* overlay_ = nullptr;
    std::optional<std::uint64_t> hovered_;
    float aspect_ = viewer::kFallbackAspect;
};
