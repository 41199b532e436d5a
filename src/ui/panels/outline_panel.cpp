/*
 * Paints the document outline as rows of one fixed height and offers the same rows to a screen
 * reader as a tree. set_rows takes a flat list with depths, derives parents and children from it
 * and raises a generation number. Painting, hit testing and scrolling all work from row index
 * times kRowHeight less the scroll value. Accessible items hold just a row index and the
 * generation they were made in, so items from an earlier list turn invalid instead of naming a
 * wrong row. Clicks and keys leave as signals.
 */
#include "ui/panels/outline_panel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>
#include <limits>

#include "core/commands/command.h"
#include "core/commands/keymap.h"
#include "core/i18n/translations.h"
#include "core/viewer/outline_rows.h"
#include "ui/kit/accessible_items.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/key_dispatcher.h"
#include "ui/kit/theme_registry.h"

namespace ui::panels {

namespace {

// One outline entry for a screen reader: a tree item under its parent entry.
class OutlineItemAccessible : public QAccessibleInterface {
public:
    OutlineItemAccessible(OutlinePanel* panel, std::size_t row)
        : panel_(panel), row_(row), generation_(panel->rows_generation()) {}

    bool isValid() const override {
        // A client may keep an item longer than the rows or the panel last, so each answer that
        // depends on the row checks this first.
        return panel_ && panel_->rows_generation() == generation_ && row_ < panel_->rows().size();
    }
    // A row is painted and has no widget or object of its own.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return panel_ ? panel_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override { return isValid() ? static_cast<int>(panel_->children_of(row_).size()) : 0; }
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::TreeItem; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name && isValid() ? panel_->rows()[row_].title : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect r = local_rect();
        // Accessible rectangles are in screen coordinates, while local_rect() counts from the
        // viewport's corner.
        return QRect(panel_->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.focusable = true;
        // An empty highlight equals no row, so without one nothing is selected or focused.
        const bool highlighted = panel_->highlight() == row_;
        s.selected = highlighted;
        s.focused = highlighted && panel_->hasFocus();
        if (!panel_->children_of(row_).empty()) {
            // The panel has no folding: it paints the whole list, so an entry with children is
            // expanded at all times.
            s.expandable = true;
            s.expanded = true;
        }
        // This matches the mouse, which does not choose a row without a destination either.
        if (!panel_->rows()[row_].has_destination) s.disabled = true;
        if (!panel_->viewport()->rect().intersects(local_rect())) s.offscreen = true;
        return s;
    }
    std::size_t row() const { return row_; }

private:
    QRect local_rect() const {
        // Row 3 starts at 3 * kRowHeight less the scroll value, so the top is negative for rows
        // scrolled out above.
        return QRect(0, static_cast<int>(row_) * OutlinePanel::kRowHeight - panel_->verticalScrollBar()->value(),
                     panel_->viewport()->width(), OutlinePanel::kRowHeight);
    }

    // The QPointer turns null when the panel is destroyed, which isValid() relies on.
    QPointer<OutlinePanel> panel_;
    std::size_t row_;
    std::uint64_t generation_;
};

// The outline panel as a tree: its children are the top entries. Items are
// made as they are asked for and dropped when the rows change.
class OutlineAccessible : public QAccessibleWidget {
public:
    explicit OutlineAccessible(OutlinePanel* panel) : QAccessibleWidget(panel, QAccessible::Tree) {}

    int childCount() const override { return static_cast<int>(panel()->children_of(std::nullopt).size()); }
    QAccessibleInterface* child(int index) const override {
        const auto& top = panel()->children_of(std::nullopt);
        return index >= 0 && static_cast<std::size_t>(index) < top.size() ? item(top[static_cast<std::size_t>(index)])
                                                                           : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* item = dynamic_cast<const OutlineItemAccessible*>(child);
        // An entry with a parent is not a direct child of the tree, so it has no index here even
        // though it belongs to this panel.
        if (!item || !item->isValid() || panel()->parent_of(item->row())) return -1;
        const auto& top = panel()->children_of(std::nullopt);
        const auto at = std::find(top.begin(), top.end(), item->row());
        return at == top.end() ? -1 : static_cast<int>(at - top.begin());
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // The point comes in screen coordinates. The entry under it is returned at once, however
        // deep it is nested.
        const auto row = panel()->row_at(panel()->viewport()->mapFromGlobal(QPoint(x, y)));
        return row ? item(*row) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const auto at = panel()->highlight();
        // Qt's focus is on the panel as a whole, so the highlighted row stands in as its focused
        // child. The bounds check matters because set_rows leaves the highlight as it was.
        return panel()->hasFocus() && at && *at < panel()->rows().size() ? item(static_cast<std::size_t>(*at)) : nullptr;
    }
    QString text(QAccessible::Text t) const override {
        // A name set on the panel itself wins over the translated default.
        if (t == QAccessible::Name && panel()->accessibleName().isEmpty())
            return QString::fromStdString(translations::t("sidebar.outline"));
        return QAccessibleWidget::text(t);
    }

    QAccessibleInterface* item(std::size_t row) const {
        if (row >= panel()->rows().size()) return nullptr;
        // Old items are dropped on the first request after the rows changed, so a row index never
        // brings back an item of the former list.
        if (generation_ != panel()->rows_generation()) {
            items_.clear();
            generation_ = panel()->rows_generation();
        }
        return items_.get(row, std::nullopt, [&] { return new OutlineItemAccessible(panel(), row); });
    }

private:
    OutlinePanel* panel() const { return static_cast<OutlinePanel*>(widget()); }
    // An outline's entries are few: all its items are kept.
    mutable ui::kit::AccessibleItems<std::size_t> items_{std::numeric_limits<std::size_t>::max()};
    // The rows_generation() for which the items in items_ were made.
    mutable std::uint64_t generation_ = 0;
};

OutlineAccessible* outline_accessible_of(OutlinePanel* panel) {
    // The cast gives null when the panel still has a plain base interface, so callers have to test
    // the result.
    return dynamic_cast<OutlineAccessible*>(QAccessible::queryAccessibleInterface(panel));
}

QAccessibleInterface* OutlineItemAccessible::parent() const {
    if (!panel_) return nullptr;
    auto* tree = outline_accessible_of(panel_);
    // A stale item of a living panel still answers with the tree, which leads the client back to
    // something valid.
    if (!isValid() || !tree) return tree;
    const auto up = panel_->parent_of(row_);
    return up ? tree->item(*up) : tree;
}

QAccessibleInterface* OutlineItemAccessible::child(int index) const {
    if (!isValid()) return nullptr;
    const auto& below = panel_->children_of(row_);
    auto* tree = outline_accessible_of(panel_);
    // A negative or too large index gives null, as does a panel without its tree interface.
    return tree && index >= 0 && static_cast<std::size_t>(index) < below.size()
               ? tree->item(below[static_cast<std::size_t>(index)])
               : nullptr;
}

int OutlineItemAccessible::indexOfChild(const QAccessibleInterface* child) const {
    const auto* item = dynamic_cast<const OutlineItemAccessible*>(child);
    if (!isValid() || !item || !item->isValid()) return -1;
    const auto& below = panel_->children_of(row_);
    const auto at = std::find(below.begin(), below.end(), item->row());
    return at == below.end() ? -1 : static_cast<int>(at - below.begin());
}

QAccessibleInterface* outline_factory(const QString&, QObject* object) {
    // While the base class is being built the object is not yet an OutlinePanel, so the cast fails
    // and Qt makes a plain interface; the constructor drops that one.
    if (auto* panel = dynamic_cast<OutlinePanel*>(object)) return new OutlineAccessible(panel);
    return nullptr;
}

}  // namespace

// Moves the offset no more than needed to show the whole row. With offset 50, height 100 and rows
// of 20, a row at 40 gives 40, one at 140 gives 160 - 100 = 60, and one at 60 is in view and
// leaves 50.
int nearest_scroll(int offset, int height, int row_top, int row_height) {
    if (row_top < offset) return row_top;
    if (row_top + row_height > offset + height) return row_top + row_height - height;
    return offset;
}

OutlinePanel::OutlinePanel(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("outline-list"));
    QAccessible::installFactory(outline_factory);
    // An interface made while the base was being built is the base's.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(this); made && made->role() != QAccessible::Tree)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    ui::kit::set_key_context(this, key_context::OutlinePanel);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Move events have to arrive with no button held, or the pointing hand would not appear on
    // hovering.
    viewport()->setMouseTracking(true);
    verticalScrollBar()->setSingleStep(kRowHeight);
    auto& keys = ui::kit::KeyDispatcher::instance();
    keys.on<pdf_viewer::ListNext>(this, [this] { emit stepped(1); });
    keys.on<pdf_viewer::ListPrev>(this, [this] { emit stepped(-1); });
    keys.on<pdf_viewer::ListConfirm>(this, [this] { emit confirmed(); });
    keys.on<pdf_viewer::ListClose>(this, [this] { emit close_requested(); });
}

// The items' interfaces read the panel: they go before the panel does.
OutlinePanel::~OutlinePanel() {
    // In the base destructor the object is no longer an OutlinePanel, and the items would read
    // rows that are already gone.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(this))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void OutlinePanel::set_rows(std::vector<Row> rows) {
    rows_ = std::move(rows);
    // Items handed out earlier become invalid here. The marks are not reset, so a highlight may
    // lie past the new end and its users check it against the row count.
    ++generation_;
    // Each entry's parent is the nearest entry above it of a smaller depth.
    parents_.assign(rows_.size(), std::nullopt);
    children_.assign(rows_.size(), {});
    top_.clear();
    // Holds the chain of entries that can still take children, outermost first. With depths 0, 1,
    // 2, 1 the last row pops rows 2 and 1 and becomes a child of row 0. A jump from depth 0 to 3
    // still gives a direct child, as only smaller or not smaller counts. Each row is pushed once
    // and popped at most once.
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        while (!open.empty() && rows_[open.back()].depth >= rows_[i].depth) open.pop_back();
        if (open.empty()) {
            top_.push_back(i);
        } else {
            parents_[i] = open.back();
            children_[open.back()].push_back(i);
        }
        open.push_back(i);
    }
    // The scroll range depends on the number of rows, so it is renewed after rows_ is replaced.
    update_range();
    viewport()->update();
}

void OutlinePanel::set_marks(std::optional<std::size_t> current, std::optional<std::uint64_t> highlight) {
    if (current == current_ && highlight == highlight_) return;
    // This has to be worked out before highlight_ is overwritten. A change of the current row
    // alone repaints but announces nothing.
    const bool moved = highlight != highlight_;
    current_ = current;
    highlight_ = highlight;
    viewport()->update();
    if (moved) tell_highlight(true);
}

void OutlinePanel::tell_highlight(bool selection) {
    // Nothing is made or sent when no accessibility client is active, or when the highlight names
    // no existing row.
    if (!QAccessible::isActive() || !highlight_ || *highlight_ >= rows_.size()) return;
    auto* tree = outline_accessible_of(this);
    QAccessibleInterface* item = tree ? tree->item(static_cast<std::size_t>(*highlight_)) : nullptr;
    if (!item) return;
    if (selection) {
        QAccessibleEvent selected(item, QAccessible::Selection);
        QAccessible::updateAccessibility(&selected);
    }
    // Selection is told wherever the focus is, but a focus event goes out only while the panel
    // really has it.
    if (hasFocus()) {
        QAccessibleEvent focus(item, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

void OutlinePanel::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // The highlight has not moved, so only the focus is announced.
    tell_highlight(false);
}

void OutlinePanel::scroll_to(std::size_t row) {
    if (row >= rows_.size()) return;
    QScrollBar* bar = verticalScrollBar();
    // The scroll bar clamps the value to its range, so update_range must already have run for the
    // present rows.
    bar->setValue(nearest_scroll(bar->value(), viewport()->height(), static_cast<int>(row) * kRowHeight, kRowHeight));
}

std::optional<std::size_t> OutlinePanel::row_at(QPoint p) const {
    const int y = p.y() + verticalScrollBar()->value();
    // Integer division rounds toward zero, so a point just above the first row would otherwise
    // count as row 0. The x position is not looked at.
    if (y < 0) return std::nullopt;
    const auto row = static_cast<std::size_t>(y / kRowHeight);
    if (row >= rows_.size()) return std::nullopt;
    return row;
}

void OutlinePanel::update_range() {
    const int content = static_cast<int>(rows_.size()) * kRowHeight;
    verticalScrollBar()->setPageStep(viewport()->height());
    // Content shorter than the viewport gives a range of 0 to 0. With 200 pixels of rows in a
    // viewport of 150 the range is 0 to 50.
    verticalScrollBar()->setRange(0, std::max(content - viewport()->height(), 0));
}

void OutlinePanel::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Page step and range both follow the viewport's height.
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
    // The division gives the first row that is at least partly visible. Scrolled by two and a half
    // rows, it starts with row 2, half of it above the edge.
    const std::size_t first = static_cast<std::size_t>(offset / kRowHeight);
    for (std::size_t i = first; i < rows_.size(); ++i) {
        const int top = static_cast<int>(i) * kRowHeight - offset;
        // Rows further down lie below the viewport too, so the work depends on the visible height
        // and not on the length of the outline.
        if (top >= viewport()->height()) break;
        const Row& row = rows_[i];
        const QRect r(0, top, w, kRowHeight);
        // The fill goes first and the highlight's outline over it, so a row that is both current
        // and highlighted shows both.
        if (current_ == i) p.fillRect(r, ui::kit::to_qcolor(c.list_active));
        if (highlight_ == i) {
            p.setPen(ui::kit::to_qcolor(c.primary));
            p.setBrush(Qt::NoBrush);
            // drawRect with a one-pixel pen reaches one pixel beyond the width and height given,
            // so both are cut by one to stay inside the row.
            p.drawRect(r.adjusted(0, 0, -1, -1));
        }
        const int left = static_cast<int>(::viewer::outline_indent(row.depth));
        // A deep indent in a narrow panel could make the width negative; it is held at 0, with 4
        // pixels kept free on the right.
        const QRect text(left, top, std::max(w - left - 4, 0), kRowHeight);
        p.setPen(ui::kit::to_qcolor(row.has_destination ? c.panel_text : c.panel_muted_text));
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   p.fontMetrics().elidedText(row.title, Qt::ElideRight, text.width()));
    }
}

void OutlinePanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    // The focus is taken before the row is looked at, so a click on empty space or on a row
    // without a destination also brings the keys here.
    setFocus(Qt::MouseFocusReason);
    if (const auto row = row_at(event->position().toPoint()); row && rows_[*row].has_destination)
        emit row_chosen(*row);
    event->accept();
}

void OutlinePanel::mouseMoveEvent(QMouseEvent* event) {
    const auto row = row_at(event->position().toPoint());
    // The hand appears on just those rows that a click would choose.
    viewport()->setCursor(row && rows_[*row].has_destination ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QAbstractScrollArea::mouseMoveEvent(event);
}

}  // namespace ui::panels
