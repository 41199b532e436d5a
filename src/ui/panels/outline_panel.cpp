#include "ui/panels/outline_panel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "core/commands/command.h"
#include "core/commands/keymap.h"
#include "core/viewer/outline_rows.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/key_dispatcher.h"
#include "ui/kit/theme_registry.h"

namespace ui::panels {

int nearest_scroll(int offset, int height, int row_top, int row_height) {
    if (row_top < offset) return row_top;
    if (row_top + row_height > offset + height) return row_top + row_height - height;
    return offset;
}

OutlinePanel::OutlinePanel(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("outline-list"));
    ui::kit::set_key_context(this, key_context::OutlinePanel);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setMouseTracking(true);
    verticalScrollBar()->setSingleStep(kRowHeight);
    auto& keys = ui::kit::KeyDispatcher::instance();
    keys.on<pdf_viewer::ListNext>(this, [this] { emit stepped(1); });
    keys.on<pdf_viewer::ListPrev>(this, [this] { emit stepped(-1); });
    keys.on<pdf_viewer::ListConfirm>(this, [this] { emit confirmed(); });
    keys.on<pdf_viewer::ListClose>(this, [this] { emit close_requested(); });
}

void OutlinePanel::set_rows(std::vector<Row> rows) {
    rows_ = std::move(rows);
    update_range();
    viewport()->update();
}

void OutlinePanel::set_marks(std::optional<std::size_t> current, std::optional<std::uint64_t> highlight) {
    if (current == current_ && highlight == highlight_) return;
    current_ = current;
    highlight_ = highlight;
    viewport()->update();
}

void OutlinePanel::scroll_to(std::size_t row) {
    if (row >= rows_.size()) return;
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(nearest_scroll(bar->value(), viewport()->height(), static_cast<int>(row) * kRowHeight, kRowHeight));
}

std::optional<std::size_t> OutlinePanel::row_at(QPoint p) const {
    const int y = p.y() + verticalScrollBar()->value();
    if (y < 0) return std::nullopt;
    const auto row = static_cast<std::size_t>(y / kRowHeight);
    if (row >= rows_.size()) return std::nullopt;
    return row;
}

void OutlinePanel::update_range() {
    const int content = static_cast<int>(rows_.size()) * kRowHeight;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(content - viewport()->height(), 0));
}

void OutlinePanel::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    update_range();
}

void OutlinePanel::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const ui::kit::AppColors c = ui::kit::AppColors::global();
    p.fillRect(viewport()->rect(), ui::kit::to_qcolor(c.panel_background));
    QFont font = p.font();
    font.setPixelSize(12);
    p.setFont(font);
    const int offset = verticalScrollBar()->value();
    const int w = viewport()->width();
    const std::size_t first = static_cast<std::size_t>(offset / kRowHeight);
    for (std::size_t i = first; i < rows_.size(); ++i) {
        const int top = static_cast<int>(i) * kRowHeight - offset;
        if (top >= viewport()->height()) break;
        const Row& row = rows_[i];
        const QRect r(0, top, w, kRowHeight);
        if (current_ == i) p.fillRect(r, ui::kit::to_qcolor(c.list_active));
        if (highlight_ == i) {
            p.setPen(ui::kit::to_qcolor(c.primary));
            p.setBrush(Qt::NoBrush);
            p.drawRect(r.adjusted(0, 0, -1, -1));
        }
        const int left = static_cast<int>(::viewer::outline_indent(row.depth));
        const QRect text(left, top, std::max(w - left - 4, 0), kRowHeight);
        p.setPen(ui::kit::to_qcolor(row.has_destination ? c.panel_text : c.panel_muted_text));
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   p.fontMetrics().elidedText(row.title, Qt::ElideRight, text.width()));
    }
}

void OutlinePanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    if (const auto row = row_at(event->position().toPoint()); row && rows_[*row].has_destination)
        emit row_chosen(*row);
    event->accept();
}

void OutlinePanel::mouseMoveEvent(QMouseEvent* event) {
    const auto row = row_at(event->position().toPoint());
    viewport()->setCursor(row && rows_[*row].has_destination ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QAbstractScrollArea::mouseMoveEvent(event);
}

}  // namespace ui::panels
