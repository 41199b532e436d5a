/*
 * Draws a document's pages as a scrolling grid of thumbnails and turns keys and mouse presses into
 * signals for its owner. Layout, painting and hit testing each compute the geometry afresh from
 * the viewport width, the page aspect and the page count, and share one cell formula, so what is
 * drawn and what is clicked agree. The area's hidden vertical bar holds the scroll offset, and a
 * thin overlay bar mirrors it. Each sync, resize or scroll runs a relayout, which announces the
 * column count and the wanted pages. Accessibility classes at the top present the same grid as a
 * list and read it live from the panel.
 */
#include "ui/panels/thumbnail_panel.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/commands/command.h"
#include "core/commands/keymap.h"
#include "core/i18n/translations.h"
#include "core/viewer/page_colours.h"
#include "core/viewer/page_layout.h"
#include "ui/kit/accessible_items.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/key_dispatcher.h"
#include "ui/kit/theme_registry.h"
#include "ui/panels/outline_panel.h"
#include "ui/viewer/main_view.h"

namespace ui::panels {

namespace {

// One page of the grid for a screen reader: its label.
class ThumbnailItemAccessible : public ui::kit::ListRowAccessible {
public:
    ThumbnailItemAccessible(ThumbnailPanel* panel, std::uint64_t page) : ListRowAccessible(panel, page) {}

protected:
    std::uint64_t rows() const override { return panel()->page_count(); }
    // Only the name has text; other kinds, such as a description, come back empty.
    QString row_text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? panel()->page_label(position()) : QString();
    }
    // In viewport coordinates, so a page scrolled out of view has a rectangle outside the
    // viewport.
    QRect cell() const override { return panel()->cell_in_view(position()); }
    void mark(QAccessible::State& s) const override {
        // With no cursor the optional is empty and equals no position, so nothing is selected.
        // Focus also needs the panel itself to hold it, since the cursor stays when focus goes
        // elsewhere.
        const bool at_cursor = panel()->cursor() == position();
        s.selected = at_cursor;
        s.focused = at_cursor && panel()->hasFocus();
        // The page being read.
        s.checked = panel()->current_page() == position();
    }

private:
    ThumbnailPanel* panel() const { return static_cast<ThumbnailPanel*>(view()); }
};

// The grid as a list of pages; a page's item is made when it is asked for.
class ThumbnailAccessible : public ui::kit::LongListAccessible {
public:
    explicit ThumbnailAccessible(ThumbnailPanel* panel) : LongListAccessible(panel, "sidebar.thumbnails") {}

protected:
    std::uint64_t rows() const override { return panel()->page_count(); }
    std::optional<std::uint64_t> cursor() const override { return panel()->cursor(); }
    bool has_keys() const override { return panel()->hasFocus(); }
    std::optional<std::uint64_t> row_at(QPoint at) const override { return panel()->page_at(at); }
    QAccessibleInterface* make_row(std::uint64_t page) const override {
        return new ThumbnailItemAccessible(panel(), page);
    }

private:
    ThumbnailPanel* panel() const { return static_cast<ThumbnailPanel*>(widget()); }
};

QAccessibleInterface* thumbnail_factory(const QString&, QObject* object) {
    // While the base class is still being constructed, this cast fails because the object is not a
    // ThumbnailPanel yet. Null then leaves the object to another factory, which is why the
    // constructor checks for an interface made too early.
    if (auto* panel = dynamic_cast<ThumbnailPanel*>(object)) return new ThumbnailAccessible(panel);
    return nullptr;
}

}  // namespace

ThumbnailPanel::ThumbnailPanel(const ::viewer::SidePanels& panels, ui::viewer::MainView* view, QWidget* parent)
    : QAbstractScrollArea(parent), panels_(panels), view_(view) {
    setObjectName(QStringLiteral("thumbnail-list"));
    // Must come before the query below, which may itself create the interface and should then get
    // the panel's own. Qt ignores a factory that is already installed, so later panels can repeat
    // the call.
    QAccessible::installFactory(thumbnail_factory);
    // An interface made while the base was being built is the base's.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(this); made && made->role() != QAccessible::List)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    ui::kit::set_key_context(this, key_context::ThumbnailPanel);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The area's own bar would take its width from the grid.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    overlay_ = new QScrollBar(Qt::Vertical, this);
    overlay_->setObjectName(QStringLiteral("thumbnail-scroll"));
    overlay_->setFocusPolicy(Qt::NoFocus);
    overlay_->hide();
    QScrollBar* bar = verticalScrollBar();
    // The overlay takes its range from the area's bar, and its visibility depends on that range,
    // so both are refreshed together.
    connect(bar, &QScrollBar::rangeChanged, this, [this](int min, int max) {
        overlay_->setRange(min, max);
        place_overlay();
    });
    // The two bars drive each other. This ends by itself, because a bar emits valueChanged only
    // when its value really changes.
    connect(bar, &QScrollBar::valueChanged, overlay_, &QScrollBar::setValue);
    connect(overlay_, &QScrollBar::valueChanged, bar, &QScrollBar::setValue);
    // Without tracking, moves arrive only while a button is held, and the hover highlight would
    // not follow the pointer.
    viewport()->setMouseTracking(true);
    auto& keys = ui::kit::KeyDispatcher::instance();
    // The flag tells the receiver how to count the step: false is by pages, true is by grid rows.
    // The panel moves no cursor itself; it reads the cursor from the shared state.
    keys.on<pdf_viewer::ListNext>(this, [this] { emit stepped(1, false); });
    keys.on<pdf_viewer::ListPrev>(this, [this] { emit stepped(-1, false); });
    keys.on<pdf_viewer::GridDown>(this, [this] { emit stepped(1, true); });
    keys.on<pdf_viewer::GridUp>(this, [this] { emit stepped(-1, true); });
    keys.on<pdf_viewer::ListConfirm>(this, [this] { emit confirmed(); });
    keys.on<pdf_viewer::ListClose>(this, [this] { emit close_requested(); });
}

::viewer::ThumbnailGeometry ThumbnailPanel::geometry_now() const {
    return ::viewer::thumbnail_geometry(static_cast<float>(viewport()->width()), aspect_, view_->state().page_count());
}

void ThumbnailPanel::sync() {
    const auto& state = view_->state();
    // The aspect goes first, because relayout computes the row height from it. Rotation matters
    // here, as a quarter turn swaps a page's width and height.
    aspect_ = ::viewer::thumbnail_aspect(state.pages(), state.rotation);
    relayout();
    viewport()->update();
}

// The pages' interfaces read the panel: they go before the panel does.
ThumbnailPanel::~ThumbnailPanel() {
    // Looking the interface up and deleting it here happens while the panel's members still exist.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(this))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

std::uint64_t ThumbnailPanel::page_count() const { return view_->state().page_count(); }

QString ThumbnailPanel::page_label(std::uint64_t page) const {
    return QString::fromStdString(view_->state().page_label(page));
}

std::uint64_t ThumbnailPanel::current_page() const { return view_->state().current_page; }

QRect ThumbnailPanel::cell_in_view(std::uint64_t page) const {
    // An empty rectangle answers a page past the end, which a screen reader may still ask for
    // after the document changes. It also keeps cell_rect's precondition.
    if (page >= page_count()) return {};
    return cell_rect(page, geometry_now()).toAlignedRect();
}

void ThumbnailPanel::cursor_moved() {
    viewport()->update();
    // The cursor moved, so the selection is announced as well as the focus.
    tell_cursor(true);
}

void ThumbnailPanel::tell_cursor(bool selection) {
    const auto at = cursor();
    // The cursor belongs to the column's state and may lie past the last page, so it is checked
    // against the count before it is used as a child index.
    if (!QAccessible::isActive() || !at || *at >= page_count()) return;
    QAccessibleInterface* self = QAccessible::queryAccessibleInterface(this);
    if (!self) return;
    if (selection) {
        QAccessibleEvent selected(this, QAccessible::Selection);
        selected.setChild(static_cast<int>(*at));
        QAccessible::updateAccessibility(&selected);
    }
    // Focus is announced only if the panel has it; otherwise a reader would be drawn away from the
    // widget in use.
    if (hasFocus()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(static_cast<int>(*at));
        QAccessible::updateAccessibility(&focus);
    }
}

void ThumbnailPanel::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // Gaining focus does not move the cursor, so only the focus is told, not a new selection.
    tell_cursor(false);
}

// Recomputes the scroll range and announces the rows in view. It can run again inside itself:
// changing the bar's value leads to scrollContentsBy, which calls it. The old offset is therefore
// read before the range is touched, as a smaller range would clamp it.
void ThumbnailPanel::relayout() {
    const ::viewer::ThumbnailGeometry g = geometry_now();
    const int row_h = std::max(static_cast<int>(std::ceil(g.row_height)), 1);
    QScrollBar* bar = verticalScrollBar();
    // A new width or column count keeps the first visible page, and its place in its row, at the top.
    std::optional<int> keep;
    // The first layout has nothing to keep, and an old row height of zero cannot be divided by. An
    // unchanged grid skips this, so plain scrolling is not adjusted.
    if (laid_out_ && (laid_out_->columns != g.columns || laid_out_->row_height != g.row_height) &&
        laid_out_->row_height > 0) {
        const float old_top = static_cast<float>(bar->value());
        const auto old_row = static_cast<std::uint64_t>(old_top / laid_out_->row_height);
        const float into = old_top / laid_out_->row_height - static_cast<float>(old_row);
        // Multiplying by the old columns gives the first page of the old top row, and dividing by
        // the new columns finds its new row. From one column with rows of 200 at offset 1100,
        // old_row is 5 and into is 0.5. In two columns with rows of 150, page 5 lies in row 2, so
        // the offset becomes 2.5 * 150 = 375.
        const std::uint64_t row = old_row * laid_out_->columns / g.columns;
        keep = static_cast<int>(std::lround((static_cast<float>(row) + into) * g.row_height));
    }
    // Stored before the bar changes, so that a nested relayout sees the new geometry as current
    // and does not convert the offset a second time.
    laid_out_ = g;
    bar->setSingleStep(row_h / 4 + 1);
    bar->setPageStep(viewport()->height());
    // The bar has no signal for its steps, so they are copied by hand, unlike the range and the
    // value.
    overlay_->setSingleStep(bar->singleStep());
    overlay_->setPageStep(bar->pageStep());
    // The furthest offset puts the last row at the bottom: 10 rows of 200 in a viewport of 500
    // give 1500. A grid shorter than the viewport gives 0, which also hides the overlay.
    bar->setRange(0, std::max(static_cast<int>(std::ceil(g.rows * g.row_height)) - viewport()->height(), 0));
    // Only after the new range is set, as the old one could cut the value short.
    if (keep) bar->setValue(*keep);
    // Visible rows first..last, last exclusive.
    const float top = static_cast<float>(bar->value());
    // Partly visible rows count at both ends. With rows of 200, an offset of 300 and a height of
    // 500, first is 1 and last is ceil(800 / 200) = 4, so rows 1 to 3 are in view.
    const auto first = static_cast<std::uint64_t>(top / g.row_height);
    const auto last = std::min<std::uint64_t>(
        g.rows, static_cast<std::uint64_t>(std::ceil((top + static_cast<float>(viewport()->height())) / g.row_height)));
    emit grid_laid_out(g.columns, ::viewer::thumbnail_range(first, last, g.columns, view_->state().page_count()));
}

void ThumbnailPanel::scroll_to_row(std::uint64_t row) {
    const ::viewer::ThumbnailGeometry g = geometry_now();
    if (row >= g.rows) return;
    QScrollBar* bar = verticalScrollBar();
    const int top = static_cast<int>(std::floor(static_cast<float>(row) * g.row_height));
    // When this changes the value, the bar's signal brings the relayout and the repaint; nothing
    // more is needed here.
    bar->setValue(nearest_scroll(bar->value(), viewport()->height(), top, static_cast<int>(std::ceil(g.row_height))));
}

// The page must be below the page count, or the unsigned subtraction for in_row wraps; the callers
// check this first. The result is in viewport coordinates and spans the full row height, label and
// padding included.
QRectF ThumbnailPanel::cell_rect(std::uint64_t page, const ::viewer::ThumbnailGeometry& g) const {
    const std::uint64_t row = page / g.columns;
    const std::uint64_t col = page % g.columns;
    // Five pages in two columns leave min(2, 5 - 4) = 1 cell in row 2. With a viewport of 300 and
    // a cell of 120, its left edge is then (300 - 120) / 2 = 90.
    const std::uint64_t in_row = std::min<std::uint64_t>(g.columns, view_->state().page_count() - row * g.columns);
    // The cells of a row are centred; the last row of an odd count has one.
    const float used = static_cast<float>(in_row) * g.cell_width + static_cast<float>(in_row - 1) * ::viewer::kThumbnailGap;
    const float left = (static_cast<float>(viewport()->width()) - used) / 2 +
                       static_cast<float>(col) * (g.cell_width + ::viewer::kThumbnailGap);
    const float top = static_cast<float>(row) * g.row_height - static_cast<float>(verticalScrollBar()->value());
    return QRectF(left, top, g.cell_width, g.row_height);
}

std::optional<std::uint64_t> ThumbnailPanel::page_at(QPoint p) const {
    const ::viewer::ThumbnailGeometry g = geometry_now();
    const std::uint64_t n = view_->state().page_count();
    if (n == 0) return std::nullopt;
    const float y = static_cast<float>(p.y() + verticalScrollBar()->value());
    // Tested before the cast, since converting a negative float to an unsigned integer is
    // undefined.
    if (y < 0) return std::nullopt;
    const auto row = static_cast<std::uint64_t>(y / g.row_height);
    // The row follows from y alone, but the columns are tested by rectangle because a short row is
    // centred differently. A point in the gap or the side margins matches no cell and gives no
    // page.
    for (std::uint64_t j = 0; j < g.columns; ++j) {
        const std::uint64_t page = row * g.columns + j;
        if (page >= n) break;
        if (cell_rect(page, g).contains(QPointF(p))) return page;
    }
    return std::nullopt;
}

void ThumbnailPanel::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const ui::kit::AppColors c = ui::kit::AppColors::global();
    p.fillRect(viewport()->rect(), ui::kit::to_qcolor(c.panel_background));
    const auto& state = view_->state();
    const std::uint64_t n = state.page_count();
    // The background is already filled, so an empty document shows a plain panel.
    if (n == 0) return;
    const ::viewer::ThumbnailGeometry g = geometry_now();
    QFont font = p.font();
    font.setPixelSize(12);
    p.setFont(font);
    ::viewer::PaintColours paint;
    const QColor paper = ui::kit::to_qcolor(::viewer::inverted_page_colour(paint, state.effective_invert_strength()));
    const auto cursor = panels_.thumbnail_cursor();
    const float top = static_cast<float>(verticalScrollBar()->value());
    const auto first = static_cast<std::uint64_t>(top / g.row_height);
    for (std::uint64_t row = first; row < g.rows; ++row) {
        // Rows go downwards, so the first one starting below the viewport ends the painting.
        if (static_cast<float>(row) * g.row_height - top > static_cast<float>(viewport()->height())) break;
        for (std::uint64_t j = 0; j < g.columns; ++j) {
            const std::uint64_t page = row * g.columns + j;
            if (page >= n) break;
            const bool current = page == state.current_page;
            const QRectF cell = cell_rect(page, g);
            // The cursor's highlight shows on the current page too, while the hover's does not.
            if (cursor == page || (hovered_ == page && !current))
                p.fillRect(cell.adjusted(0, ::viewer::kThumbnailTopPadding / 2, 0, 0), ui::kit::to_qcolor(c.list_hover));
            // Each picture uses its own page's aspect, height over width, while the row height is
            // shared by the grid. The label below follows the picture's bottom edge, not the
            // row's.
            const float aspect = ::viewer::page_aspect(state.pages()[page], state.rotation);
            const QRectF box(cell.left(), cell.top() + ::viewer::kThumbnailTopPadding, g.cell_width, aspect * g.cell_width);
            p.fillRect(box, paper);
            // Until the view has an image for the page, the paper colour drawn above stands in for
            // it.
            if (const QImage* image = view_->thumbnail_image(page)) {
                p.setRenderHint(QPainter::SmoothPixmapTransform, true);
                p.drawImage(box, *image);
            }
            QPen border(ui::kit::to_qcolor(current ? c.primary : c.thumbnail_border), 2);
            border.setJoinStyle(Qt::MiterJoin);
            p.setPen(border);
            p.setBrush(Qt::NoBrush);
            // A pen 2 wide straddles its path by 1 on each side, so insetting by 1 keeps the
            // border inside the picture's box.
            p.drawRect(box.adjusted(1, 1, -1, -1));
            const QRectF label(cell.left(), box.bottom(), g.cell_width, ::viewer::kThumbnailLabelHeight);
            p.setPen(ui::kit::to_qcolor(current ? c.panel_text : c.panel_muted_text));
            p.drawText(label, Qt::AlignCenter | Qt::TextSingleLine,
                       p.fontMetrics().elidedText(QString::fromStdString(state.page_label(page)), Qt::ElideRight,
                                                  static_cast<int>(g.cell_width)));
        }
    }
}

void ThumbnailPanel::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    relayout();
    // The overlay is placed by the panel's size, and a resize that leaves the scroll range
    // unchanged sends no rangeChanged to do it.
    place_overlay();
}

void ThumbnailPanel::place_overlay() {
    // As thin as the grid's outer gap, so that it never covers a cell.
    const int w = std::min(overlay_->sizeHint().width(), static_cast<int>(::viewer::kThumbnailGap));
    // The overlay is a sibling of the viewport, so it is placed in the panel's coordinates and
    // raised to stay above it.
    overlay_->setGeometry(width() - w, 0, w, height());
    overlay_->setVisible(overlay_->maximum() > overlay_->minimum());
    overlay_->raise();
}

void ThumbnailPanel::scrollContentsBy(int, int) {
    // Scrolling changes which rows are in view, so the wanted pages are announced again before the
    // repaint.
    relayout();
    viewport()->update();
}

void ThumbnailPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    // A left press takes the focus even where it hits no cell, so the keys work after a click on
    // the margin.
    setFocus(Qt::MouseFocusReason);
    if (const auto page = page_at(event->position().toPoint())) emit page_chosen(*page);
    event->accept();
}

void ThumbnailPanel::mouseMoveEvent(QMouseEvent* event) {
    const auto page = page_at(event->position().toPoint());
    viewport()->setCursor(page ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Repaints only when the pointer enters another cell or leaves one, not on each move.
    if (page != hovered_) {
        hovered_ = page;
        viewport()->update();
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

void ThumbnailPanel::leaveEvent(QEvent* event) {
    hovered_.reset();
    viewport()->update();
    QAbstractScrollArea::leaveEvent(event);
}

}  // namespace ui::panels
