/*
 * Draws the editor state's pages as a scrolled grid of cells and turns presses, control-wheel
 * turns and file drops into signals, leaving the state itself untouched. The owner hands over a
 * layout and a cell count with set_layout; cell_rect and position_at then convert between list
 * positions and viewport points from that layout and the scroll offset. Painting, hit testing and
 * the screen reader's items share this geometry. Pages, selection and cursor are read afresh
 * through the source, while tell_reader keeps copies of what it last announced to find what
 * changed.
 */
#include "ui/editor/page_grid.h"

#include <QAccessible>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/i18n/translations.h"
#include "ui/kit/accessible_items.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/theme_registry.h"

namespace ui::editor {

namespace {

// Longest page list for which tell_reader still sends a reorder event: 512 pages send it, 513 do
// not.
constexpr std::size_t kReorderLimit = 512;

// Counts the state's own list, not count_, so the screen reader's row count does not wait for the
// next set_layout.
std::uint64_t count_of(const PageGrid* grid) { return grid->source()->state().pages().size(); }

// One cell for a screen reader: its label, and the document's page it holds.
class CellAccessible : public ui::kit::ListRowAccessible {
public:
    CellAccessible(PageGrid* grid, std::uint64_t position) : ListRowAccessible(grid, position) {}

protected:
    std::uint64_t rows() const override { return count_of(grid()); }
    // The position must be below rows(), since the list is indexed without a check. Page numbers
    // in the state start at zero, so page 0 is read out as 1.
    QString row_text(QAccessible::Text t) const override {
        const auto& ref = grid()->source()->state().pages()[position()];
        if (t == QAccessible::Name) return QString::fromStdString(::editor::cell_label(position(), ref));
        // An inserted file's page says so by its label's "+"; the document's own page keeps its number.
        if (t == QAccessible::Description && ref.source_id == 0)
            return QString::fromStdString(
                translations::replace_arg(translations::t("history.page"), "page", std::to_string(ref.page + 1)));
        // Other kinds of text, and the description of an inserted page, stay empty.
        return {};
    }
    QRect cell() const override { return grid()->cell_rect(position()); }
    void mark(QAccessible::State& s) const override {
        const auto& state = grid()->source()->state();
        s.multiSelectable = true;
        s.selected = state.selection().contains(position());
        // The cursor's cell counts as focused only while the keyboard is with the grid or a widget
        // around it; otherwise the reader would be told of focus that is elsewhere.
        s.focused = state.cursor() == position() && grid()->has_keys();
    }

private:
    PageGrid* grid() const { return static_cast<PageGrid*>(view()); }
};

// The grid as a list of its cells; a cell's item is made when it is asked for.
class GridAccessible : public ui::kit::LongListAccessible {
public:
    explicit GridAccessible(PageGrid* grid) : LongListAccessible(grid, "print.dialog_pages") {}

protected:
    std::uint64_t rows() const override { return count_of(grid()); }
    std::optional<std::uint64_t> cursor() const override { return grid()->source()->state().cursor(); }
    bool has_keys() const override { return grid()->has_keys(); }
    std::optional<std::uint64_t> row_at(QPoint at) const override { return grid()->position_at(at); }
    QAccessibleInterface* make_row(std::uint64_t position) const override {
        return new CellAccessible(grid(), position);
    }

private:
    PageGrid* grid() const { return static_cast<PageGrid*>(widget()); }
};

// Answers null for other objects, so that Qt goes on to its other factories. The cast also fails
// while a grid's base class is still being constructed, and Qt then caches a plain interface,
// which the constructor removes.
QAccessibleInterface* grid_factory(const QString&, QObject* object) {
    if (auto* grid = dynamic_cast<PageGrid*>(object)) return new GridAccessible(grid);
    return nullptr;
}

}  // namespace

PageGrid::PageGrid(const Source* source, QWidget* parent) : QAbstractScrollArea(parent), source_(source) {
    setObjectName("page-editor-grid");
    // Each grid may install the factory, as Qt ignores one it already holds.
    QAccessible::installFactory(grid_factory);
    // An interface made while the base was being built is the base's.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(this); made && made->role() != QAccessible::List)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    // The editor around it keeps the keyboard.
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAttribute(Qt::WA_TranslucentBackground);
    // Fires for scrolling by the user and for set_scroll_top; update_range and bring_row_into_view
    // block the bar's signals and so do not raise it.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &PageGrid::scrolled);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
}

// The cells' interfaces read the grid: they go before the grid does.
PageGrid::~PageGrid() {
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(this))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void PageGrid::tell_reader() {
    // The told copies stay as they are while no reader is active, so the first call after one
    // starts compares against the older state and announces the difference.
    if (!QAccessible::isActive()) return;
    const auto& state = source_->state();
    const auto& pages = state.pages();
    const bool list_changed = !::editor::same_pages(pages, told_pages_);
    const bool selection_changed = state.selection() != told_selection_;
    const bool cursor_moved = state.cursor() != told_cursor_;
    if (list_changed) {
        told_pages_ = pages;
        // Every position after the first change reads another page now. The
        // bridge announces each child of a reordered list, so a long one is
        // left to be read afresh.
        if (pages.size() <= kReorderLimit) {
            QAccessibleEvent reorder(this, QAccessible::ObjectReorder);
            QAccessible::updateAccessibility(&reorder);
        }
    }
    // Recorded before the return below, so a change that cannot be announced is not taken for a
    // new one on the next call.
    told_selection_ = state.selection();
    told_cursor_ = state.cursor();
    const auto at = state.cursor();
    // Accessible events carry the child index as an int, so a cursor that is missing, past the end
    // or too large for an int is not announced.
    if (!at || *at >= pages.size() || *at > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return;
    // The event names the cursor's cell, whichever cells were selected. A changed list counts too,
    // because the same position may now hold another page.
    if (selection_changed || list_changed) {
        QAccessibleEvent selected(this, QAccessible::Selection);
        selected.setChild(static_cast<int>(*at));
        QAccessible::updateAccessibility(&selected);
    }
    if (cursor_moved || list_changed || selection_changed) tell_focus();
}

bool PageGrid::has_keys() const {
    const QWidget* focus = QApplication::focusWidget();
    // The grid refuses focus itself, so a focused ancestor, such as the editor, counts as having
    // the keys.
    return focus && (focus == this || focus->isAncestorOf(this));
}

void PageGrid::tell_focus() {
    const auto at = source_->state().cursor();
    // Makes its own checks of reader, cursor and range, so it does not depend on having been
    // called from tell_reader.
    if (!QAccessible::isActive() || !has_keys() || !at || *at >= source_->state().pages().size() ||
        *at > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
        return;
    QAccessibleEvent focus(this, QAccessible::Focus);
    focus.setChild(static_cast<int>(*at));
    QAccessible::updateAccessibility(&focus);
}

namespace {

// Keeps only local files: a drag that mixes files and web links yields just the files, and one
// with no files yields an empty list, which the drag handlers take as a reason to refuse.
std::vector<std::string> local_files(const QMimeData* data) {
    std::vector<std::string> paths;
    if (!data || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    return paths;
}

}  // namespace

void PageGrid::set_drag_over(bool over) {
    // Signals only real changes, so clearing the flag twice is announced once.
    if (drag_over_ == over) return;
    drag_over_ = over;
    emit drag_over_changed(over);
}

void PageGrid::dragEnterEvent(QDragEnterEvent* event) {
    if (local_files(event->mimeData()).empty()) return event->ignore();
    set_drag_over(true);
    // Without this acceptance Qt would deliver neither the later moves nor the drop.
    event->acceptProposedAction();
}

void PageGrid::dragMoveEvent(QDragMoveEvent* event) {
    if (local_files(event->mimeData()).empty()) return event->ignore();
    event->acceptProposedAction();
}

void PageGrid::dragLeaveEvent(QDragLeaveEvent* event) {
    set_drag_over(false);
    event->accept();
}

void PageGrid::dropEvent(QDropEvent* event) {
    // A drop is not followed by a leave event, so the flag is cleared here, before the paths are
    // looked at, and a refused drop clears it too.
    set_drag_over(false);
    auto paths = local_files(event->mimeData());
    if (paths.empty()) return event->ignore();
    event->acceptProposedAction();
    // The scroll area hands on its viewport's events in viewport coordinates.
    emit files_dropped(paths, event->position());
}

// The count bounds painting and hit testing and must not exceed the length of the state's list,
// which paintEvent indexes with it.
void PageGrid::set_layout(const ::editor::GridLayout& layout, std::uint64_t count) {
    layout_ = layout;
    count_ = count;
    update_range();
}

void PageGrid::update_range() {
    // Ten rows with a pitch of 200 make 2000 pixels; in a viewport 600 high the bar runs from 0 to
    // 1400. Content that fits gives a range of 0.
    const double content = static_cast<double>(layout_.rows) * layout_.row_pitch;
    const int range = static_cast<int>(std::max(0.0, std::ceil(content - viewport()->height())));
    QScrollBar* bar = verticalScrollBar();
    // Shrinking the range can make Qt clamp the value; with signals blocked that does not raise
    // scrolled.
    const QSignalBlocker quiet(bar);
    bar->setRange(0, range);
    bar->setPageStep(std::max(1, viewport()->height()));
    // One step is a quarter of a row, and at least one pixel, which also covers a layout with no
    // pitch yet.
    bar->setSingleStep(static_cast<int>(std::max(1.0f, layout_.row_pitch / 4)));
}

float PageGrid::scroll_top() const { return static_cast<float>(verticalScrollBar()->value()); }

// Values outside the range are clamped by the bar. Unlike bring_row_into_view, a change here
// raises scrolled.
void PageGrid::set_scroll_top(float top) { verticalScrollBar()->setValue(static_cast<int>(std::lround(top))); }

void PageGrid::bring_row_into_view(std::uint64_t row, Placement placement) {
    const double top = static_cast<double>(row) * layout_.row_pitch;
    const double bottom = top + layout_.row_pitch;
    const double view_top = scroll_top();
    const double view_height = viewport()->height();
    // A row that is already wholly visible leaves the scroll position alone, whatever the
    // placement.
    if (top >= view_top && bottom <= view_top + view_height) return;
    double target = top;
    // With a pitch of 200 and a viewport of 600 scrolled to 0, row 4 spans 800 to 1000: Top
    // scrolls to 800, Centre to 800 - 200 = 600, and Nearest to 1000 - 600 = 400, just enough to
    // show its bottom edge.
    switch (placement) {
        case Placement::Top: target = top; break;
        case Placement::Centre: target = top - (view_height - layout_.row_pitch) / 2; break;
        case Placement::Nearest: target = top < view_top ? top : bottom - view_height; break;
    }
    QScrollBar* bar = verticalScrollBar();
    const QSignalBlocker quiet(bar);  // the caller renders already
    // Near either end of the list the target can fall outside the range, so the first and last
    // rows may not sit exactly where the placement asks.
    bar->setValue(static_cast<int>(std::clamp<double>(std::lround(target), bar->minimum(), bar->maximum())));
}

QRect PageGrid::cell_rect(std::uint64_t position) const {
    // At least one column, so that an empty layout does not divide by zero.
    const std::uint64_t cols = std::max<std::uint64_t>(layout_.columns, 1);
    const std::uint64_t row = position / cols;
    const std::uint64_t col = position % cols;
    const double x = static_cast<double>(col) * (layout_.cell_width + ::editor::kCellGap);
    // Each row starts with its gap, while the first column starts at the left edge. The result is
    // in viewport coordinates, so a cell scrolled out above has a negative y.
    const double y = static_cast<double>(row) * layout_.row_pitch + ::editor::kCellGap - scroll_top();
    return QRect(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)),
                 static_cast<int>(std::lround(layout_.cell_width)), static_cast<int>(std::lround(layout_.cell_height)));
}

std::optional<std::uint64_t> PageGrid::position_at(QPoint point) const {
    // Without a pitch there are no rows to divide by.
    if (layout_.row_pitch <= 0) return std::nullopt;
    const double y = point.y() + scroll_top();
    // Negative values are turned away before the casts, since converting a negative floating-point
    // number to an unsigned type is undefined.
    if (y < 0) return std::nullopt;
    const auto row = static_cast<std::uint64_t>(y / layout_.row_pitch);
    const double pitch_x = layout_.cell_width + ::editor::kCellGap;
    if (point.x() < 0) return std::nullopt;
    const auto col = static_cast<std::uint64_t>(point.x() / pitch_x);
    if (col >= layout_.columns) return std::nullopt;
    // With 4 columns, row 2 and column 1 give position 9.
    const std::uint64_t position = row * layout_.columns + col;
    // The division also assigns the gaps to a cell, so the rectangle has the last word: a point in
    // a gap, or past the last page of a part-filled row, hits nothing.
    if (position >= count_ || !cell_rect(position).contains(point)) return std::nullopt;
    return position;
}

void PageGrid::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    if (layout_.rows == 0 || layout_.row_pitch <= 0) return;
    const ui::kit::AppColors colours = ui::kit::AppColors::global();
    QColor selected_fill = ui::kit::to_qcolor(colours.drag_border);
    selected_fill.setAlphaF(0.4f);
    const QColor selected_border = ui::kit::to_qcolor(colours.drag_border);
    // Darker than the selection's border, so the cursor shows on a selected cell.
    const QColor cursor_border = ui::kit::to_qcolor(colours.foreground);
    const QColor plain_fill = ui::kit::to_qcolor(colours.panel_background);
    const QColor label_colour = ui::kit::to_qcolor(colours.muted_text);
    QFont label_font = font();
    label_font.setPixelSize(11);
    p.setFont(label_font);

    const auto& state = source_->state();
    const auto& pages = state.pages();
    const auto& images = source_->model_images();
    const float top = scroll_top();
    const auto first_row = static_cast<std::uint64_t>(std::max(0.0f, top / layout_.row_pitch));
    // Only rows that may be visible are painted. Scrolled to 450 with a pitch of 200 and a
    // viewport of 600, the first row is 2 and the end is 6 + 1 = 7, unless the layout has fewer
    // rows.
    const auto end_row = std::min<std::uint64_t>(
        layout_.rows, static_cast<std::uint64_t>(std::ceil((top + viewport()->height()) / layout_.row_pitch)) + 1);
    for (std::uint64_t row = first_row; row < end_row; ++row) {
        // The last row may be part-filled, so the count ends the loop before the columns do.
        for (std::uint64_t i = row * layout_.columns; i < std::min<std::uint64_t>(count_, (row + 1) * layout_.columns);
             ++i) {
            const QRectF cell = cell_rect(i);
            const bool is_selected = state.selection().contains(i);
            const bool is_cursor = state.cursor() == i;
            QPainterPath path;
            // Inset by one pixel, so the border, two pixels wide and centred on the path, stays
            // inside the cell.
            path.addRoundedRect(cell.adjusted(1, 1, -1, -1), 6, 6);
            p.fillPath(path, is_selected ? selected_fill : plain_fill);
            // The cursor's colour wins the border on a selected cell; its fill still shows the
            // selection.
            if (is_cursor || is_selected) p.strokePath(path, QPen(is_cursor ? cursor_border : selected_border, 2));

            const auto& ref = pages[i];
            const std::optional<values::PageSize> size = source_->page_size(ref);
            const auto fitted = ::editor::fit_page(size, layout_.box_width, layout_.box_height);
            const QRectF box(cell.left() + ::editor::kCellPadding, cell.top() + ::editor::kCellPadding, layout_.box_width,
                             layout_.box_height);
            const QRectF page(box.center().x() - fitted.width / 2, box.center().y() - fitted.height / 2, fitted.width,
                              fitted.height);
            // The white sheet stands in for the page until its image is there, and lies beneath
            // the image afterwards.
            p.fillRect(page, Qt::white);
            // Whatever size the image was made at, it fills the page rectangle.
            if (auto it = images.find({ref.source_id, ref.page}); it != images.end() && it->second.image) {
                const auto& data = *it->second.image;
                // QImage wraps these pixels without copying them, so the model's buffer must
                // outlive the draw call. The stride of four bytes per pixel means that rows are
                // packed without padding.
                const QImage image(data.pixels.get(), static_cast<int>(data.width), static_cast<int>(data.height),
                                   static_cast<qsizetype>(data.width) * 4, QImage::Format_ARGB32_Premultiplied);
                p.drawImage(page, image);
            }
            const QRectF label(cell.left(), box.bottom(), cell.width(), ::editor::kLabelHeight);
            p.setPen(label_colour);
            p.drawText(label, Qt::AlignCenter, QString::fromStdString(::editor::cell_label(i, ref)));
        }
    }
}

void PageGrid::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    // A press in a gap emits nothing, but it is still accepted and so does not travel on to the
    // parent.
    if (auto position = position_at(event->position().toPoint())) emit cell_pressed(*position, event->modifiers());
    event->accept();
}

void PageGrid::wheelEvent(QWheelEvent* event) {
    if (!(event->modifiers() & Qt::ControlModifier)) return QAbstractScrollArea::wheelEvent(event);
    // With control the wheel zooms and the grid stays where it was.
    float delta = 0;
    // Pixel deltas, which touchpads give, are used as they are. Otherwise the angle counts: a
    // common wheel notch of 120 becomes 1 * 20 * 3 = 60.
    if (!event->pixelDelta().isNull()) delta = static_cast<float>(event->pixelDelta().y());
    else delta = static_cast<float>(event->angleDelta().y()) / 120.0f * 20.0f * 3.0f;
    emit zoom_wheel(delta);
    // Accepted, so that the parent does not handle the same turn again.
    event->accept();
}

void PageGrid::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The range depends on the viewport's height, so it is worked out after the base has handled
    // the resize. Columns and cell sizes stay until the next set_layout.
    update_range();
}

}  // namespace ui::editor
