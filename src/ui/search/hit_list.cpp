/*
 * Shows search hits as rows of equal height in a list that may be very long. sync() gives the
 * model a row count, the view works out positions from row numbers alone, and the delegate fetches
 * a row's text from the row source when it paints that row. fit_row_text() then cuts the text so
 * that the match stays in view. The lit row is not Qt's selection but a number that sync() stores
 * in the delegate, where both painting and the screen reader interfaces read it. Presses and keys
 * leave as signals and do not move the lit row here; it moves with the next sync().
 */
#include "ui/search/hit_list.h"

#include <QAbstractItemView>
#include <QAbstractListModel>
#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStyledItemDelegate>

#include <algorithm>
#include <limits>
#include <vector>

#include "core/commands/command.h"
#include "core/commands/keymap.h"
#include "core/i18n/translations.h"
#include "ui/kit/accessible_items.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/key_dispatcher.h"
#include "ui/kit/theme_registry.h"

namespace ui::search {
namespace {

constexpr int kPadding = 4;
constexpr int kGap = 4;
constexpr int kLabelWidth = 34;
constexpr int kTextSize = 12;

// HexArgb keeps the alpha channel, which the style sheet would otherwise lose.
QString css(const theme::Hsla& colour) { return ui::kit::to_qcolor(colour).name(QColor::HexArgb); }

// Painting and shown_text() both take their font from here, so they measure alike.
QFont row_font(QFont font) {
    font.setPixelSize(kTextSize);
    return font;
}

// The text column of a row of that rectangle.
QRect text_rect(const QRect& r) {
    // In a row 200 px wide starting at 0, the text begins at 4 + 34 + 4 = 42 and is 199 - 4 - 42 +
    // 1 = 154 px wide, as right() is the last pixel inside. A row too narrow for the columns gives
    // width 0, not a negative one.
    const int left = r.left() + kPadding + kLabelWidth + kGap;
    return QRect(left, r.top(), std::max(r.right() - kPadding - left + 1, 0), r.height());
}

}  // namespace

// Tries ever later starting points until the match fits in the width, so the row keeps as much of
// the text before the match as it can.
QString fit_row_text(const HitRowText& row, const QFont& font, int width) {
    // Measured as finely as eliding measures, so that what fits is not cut.
    const QFontMetricsF fm(font);
    const QString& text = row.text;
    // A match range beyond the text is pulled inside it, and end never falls before begin, so the
    // mid() calls below stay in range.
    const qsizetype begin = std::clamp<qsizetype>(row.match_begin, 0, text.size());
    const qsizetype end = std::clamp<qsizetype>(row.match_end, begin, text.size());
    // Text that fits comes back whole, and text without a match is simply cut on the right.
    if (fm.horizontalAdvance(text) <= width || begin == end) return fm.elidedText(text, Qt::ElideRight, width);
    const QString ellipsis(QChar(0x2026));
    // Candidate starts in rising order: the text's start, each word start up to the match, and the
    // match itself. In "the quick brown fox" with "brown" matched at 10 to 15 they are 0, 4 and
    // 10; with "row" at 11 to 14, 11 is added.
    std::vector<qsizetype> starts{0};
    for (qsizetype i = 0; i < begin; ++i)
        if (text[i] == QLatin1Char(' ')) starts.push_back(i + 1);
    if (starts.back() != begin) starts.push_back(begin);
    const QString after = end < text.size() ? ellipsis : QString();
    // The first start that fits wins. The width tested includes both ellipses, so the final cut on
    // the right cannot reach into the match: where "the quick brown…" is too wide, "…quick brown…"
    // is tried next.
    for (const qsizetype s : starts) {
        const QString lead = s > 0 ? ellipsis : QString();
        if (fm.horizontalAdvance(lead + text.mid(s, end - s) + after) <= width)
            return fm.elidedText(lead + text.mid(s), Qt::ElideRight, width);
    }
    // The match alone is wider than the row: it starts the row.
    return fm.elidedText((begin > 0 ? ellipsis : QString()) + text.mid(begin), Qt::ElideRight, width);
}

// Rows only by number; their texts are asked for when a row is painted.
class HitRowModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // Beyond this many rows the list's pixel height would overflow an int.
    static constexpr std::uint64_t kMaxRows = std::numeric_limits<int>::max() / HitList::kRowHeight;

    // A flat list: a valid parent has no children. The cap applies here and not to count_, which
    // keeps the full number of hits.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(std::min(count_, kMaxRows));
    }
    // Counts the indexes made, so that indexes_made() can show whether some operation walks
    // through all the rows.
    QModelIndex index(int row, int column = 0, const QModelIndex& parent = {}) const override {
        ++indexes_made_;
        return QAbstractListModel::index(row, column, parent);
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid() || !source_) return {};
        return source_(static_cast<std::uint64_t>(index.row())).text;
    }
    // The count changes between the begin and end calls, as Qt requires: views drop their old
    // indexes and ask for the new row count afterwards.
    void reset(std::uint64_t count) {
        beginResetModel();
        count_ = count;
        endResetModel();
    }
    // Gives label and text from one call of the source, which is why the delegate comes here and
    // not to data(). Without a source the row is empty.
    HitRowText row(int r) const { return source_ ? source_(static_cast<std::uint64_t>(r)) : HitRowText{}; }

    std::function<HitRowText(std::uint64_t)> source_;
    std::uint64_t count_ = 0;
    mutable std::uint64_t indexes_made_ = 0;
};

// Paints one row: background, label, then the fitted text. It reads the colours anew for each row,
// so a theme change needs no more than a repaint.
class HitRowDelegate : public QStyledItemDelegate {
public:
    HitRowDelegate(HitRowModel* model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        ++painted_;
        const ui::kit::AppColors c = ui::kit::AppColors::global();
        const QRect r = option.rect;
        // The current row keeps its own colour even under the mouse, as hover is tested second.
        const bool current = current_ && static_cast<std::uint64_t>(index.row()) == *current_;
        if (current)
            p->fillRect(r, ui::kit::to_qcolor(c.list_active));
        else if (option.state & QStyle::State_MouseOver)
            p->fillRect(r, ui::kit::to_qcolor(c.list_hover));
        const HitRowText row = model_->row(index.row());
        const QFont f = row_font(option.font);
        p->setFont(f);
        const QFontMetrics fm(f);
        const QRect label(r.left() + kPadding, r.top(), kLabelWidth, r.height());
        p->setPen(ui::kit::to_qcolor(c.panel_muted_text));
        // Cut on the left, so that a label too long for its column keeps its end.
        p->drawText(label, Qt::AlignRight | Qt::AlignVCenter, fm.elidedText(row.label, Qt::ElideLeft, kLabelWidth));
        const QRect text = text_rect(r);
        p->setPen(ui::kit::to_qcolor(c.panel_text));
        p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, fit_row_text(row, f, text.width()));
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {1, HitList::kRowHeight}; }

    // The lit row, written by HitList::sync() and read back through the view's current_row().
    // Empty when no row is current.
    std::optional<std::uint64_t> current_;
    mutable std::uint64_t painted_ = 0;

private:
    HitRowModel* model_;
};

// Rows of one height, so every position is a product: a reset of any number
// of rows costs nothing, where a list view lays every row out first.
class HitRowView : public QAbstractItemView {
public:
    explicit HitRowView(QWidget* parent) : QAbstractItemView(parent) {
        // An interface made while the base was being built is the base's: the list's comes from its factory.
        if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(this); made && made->role() != QAccessible::List)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
    // Its rows' interfaces read the view: they go before the view does.
    ~HitRowView() override {
        if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(this))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }

    // Viewport coordinates: with rows of height h and an offset of 3h, row 10 starts at 7h. The
    // result may lie outside the viewport; an invalid or outdated index gives an empty rectangle.
    QRect visualRect(const QModelIndex& index) const override {
        if (!index.isValid() || index.row() >= rows()) return {};
        return QRect(0, index.row() * HitList::kRowHeight - verticalOffset(), viewport()->width(),
                     HitList::kRowHeight);
    }

    void scrollTo(const QModelIndex& index, ScrollHint hint) override {
        if (!index.isValid() || index.row() >= rows()) return;
        // A reset lays out later; the range must hold the row now.
        fit_range();
        const int top = index.row() * HitList::kRowHeight;
        const int height = viewport()->height();
        QScrollBar* bar = verticalScrollBar();
        const int offset = bar->value();
        switch (hint) {
        case PositionAtTop:
            bar->setValue(top);
            break;
        case PositionAtBottom:
            bar->setValue(top + HitList::kRowHeight - height);
            break;
        case PositionAtCenter:
            // Puts half of the free height above the row. Near either end of the list the scroll
            // bar clamps the value to its range.
            bar->setValue(top - (height - HitList::kRowHeight) / 2);
            break;
        case EnsureVisible:
            // Moves as little as possible: a row above the view goes to its top edge, one below to
            // its bottom edge, and one wholly in view stays put.
            if (top < offset)
                bar->setValue(top);
            else if (top + HitList::kRowHeight > offset + height)
                bar->setValue(top + HitList::kRowHeight - height);
            break;
        }
    }

    // A negative y must be turned away before the division, which rounds towards zero: -1 at
    // offset 0 would otherwise hit row 0. A point below the last row gives an invalid index.
    QModelIndex indexAt(const QPoint& point) const override {
        if (!model() || point.x() < 0 || point.x() >= viewport()->width() || point.y() < 0) return {};
        const int row = (point.y() + verticalOffset()) / HitList::kRowHeight;
        return row < rows() ? model()->index(row, 0, rootIndex()) : QModelIndex();
    }

    // Typing in the list finds nothing: a type-ahead match reads every row's text.
    void keyboardSearch(const QString&) override {}

protected:
    // Gives the target row for Qt's cursor keys, clamped to the list. Without a current index it
    // counts from row 0, so MoveDown leads to row 1. A page is the number of whole rows in view,
    // but at least one, so that the page keys still move in a very low view.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers) override {
        const int count = rows();
        if (count == 0) return {};
        const int page = std::max(viewport()->height() / HitList::kRowHeight, 1);
        const int at = currentIndex().isValid() ? currentIndex().row() : 0;
        int row = at;
        switch (action) {
        case MoveUp:
        case MovePrevious:
            row = at - 1;
            break;
        case MoveDown:
        case MoveNext:
            row = at + 1;
            break;
        case MovePageUp:
            row = at - page;
            break;
        case MovePageDown:
            row = at + page;
            break;
        case MoveHome:
            row = 0;
            break;
        case MoveEnd:
            row = count - 1;
            break;
        case MoveLeft:
        case MoveRight:
            break;
        }
        return model()->index(std::clamp(row, 0, count - 1), 0, rootIndex());
    }
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override { return verticalScrollBar()->value(); }
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    // The base class requires these two, but the list has no selection of its own; the lit row is
    // the delegate's.
    void setSelection(const QRect&, QItemSelectionModel::SelectionFlags) override {}
    QRegion visualRegionForSelection(const QItemSelection&) const override { return {}; }

    void updateGeometries() override {
        fit_range();
        QAbstractItemView::updateGeometries();
    }

    // The rows already painted move with the blit; only the strip that
    // comes into view is painted. The base would repaint the whole view.
    void scrollContentsBy(int dx, int dy) override { viewport()->scroll(dx, dy); }

    void focusInEvent(QFocusEvent* event) override {
        QAbstractItemView::focusInEvent(event);
        // A screen reader is told which row the keys are on, not only the list.
        tell_current(QAccessible::Focus);
    }

    void paintEvent(QPaintEvent* event) override {
        QPainter painter(viewport());
        // The viewport paints its own background: it is opaque, so a scroll is a blit.
        const QColor background = ui::kit::to_qcolor(ui::kit::AppColors::global().panel_background);
        for (const QRect& r : event->region()) painter.fillRect(r, background);
        if (!model() || !itemDelegate()) return;
        // Only the rows of the parts to paint: after a scroll, the strip that
        // came into view, not all that lies between it and a lit row.
        const int offset = verticalOffset();
        // One span of first and last row per rectangle of the region, limited to rows that exist.
        // Below the last row a span may come out empty, with first above last.
        std::vector<std::pair<int, int>> spans;
        for (const QRect& r : event->region())
            spans.emplace_back(std::max((r.top() + offset) / HitList::kRowHeight, 0),
                               std::min((r.bottom() + offset) / HitList::kRowHeight, rows() - 1));
        // Sorted, so that next can skip rows already painted: spans 2 to 5 and 4 to 7 paint 2 to
        // 5, then 6 and 7. A row touched by several rectangles is painted once.
        std::sort(spans.begin(), spans.end());
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        int next = 0;
        for (const auto& [first, last] : spans) {
            for (int row = std::max(first, next); row <= last; ++row) {
                const QModelIndex index = model()->index(row, 0, rootIndex());
                option.rect = visualRect(index);
                // One option object serves all the rows, so the hover flag of the row before has
                // to be cleared.
                option.state &= ~QStyle::State_MouseOver;
                if (row == hover_) option.state |= QStyle::State_MouseOver;
                itemDelegate()->paint(&painter, option, index);
            }
            next = std::max(next, last + 1);
        }
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        // Kept so that a later scroll can find the row under a mouse that has not moved.
        mouse_ = event->position().toPoint();
        hover(indexAt(*mouse_));
        QAbstractItemView::mouseMoveEvent(event);
    }

    bool viewportEvent(QEvent* event) override {
        // Forgetting the position matters as much as clearing the hover: with it kept, scrolling
        // by keys would light rows under a mouse that has left.
        if (event->type() == QEvent::Leave) {
            mouse_.reset();
            hover({});
        }
        return QAbstractItemView::viewportEvent(event);
    }

    void verticalScrollbarValueChanged(int value) override {
        QAbstractItemView::verticalScrollbarValueChanged(value);
        // The rows move under a still mouse: the one now under it is lit.
        if (mouse_) hover(indexAt(*mouse_));
    }

public:
    // The model's capped count, and the bound for every row test in this view.
    int rows() const { return model() ? model()->rowCount(rootIndex()) : 0; }
    std::optional<std::uint64_t> current_row() const {
        // The cast holds only for the delegate HitList installs, as the one in row_text() does for
        // its model.
        const auto* d = static_cast<const HitRowDelegate*>(itemDelegate());
        return d ? d->current_ : std::nullopt;
    }
    HitRowText row_text(int row) const { return static_cast<const HitRowModel*>(model())->row(row); }

    // The current row for a screen reader: as focus while the list has the
    // keys, and as the selection.
    void tell_current(QAccessible::Event type) {
        // Does nothing without an active screen reader, without a current row, or when that row is
        // not in the list, as while a search keeps the list empty. The event's child number is the
        // zero-based row.
        const auto row = current_row();
        if (!QAccessible::isActive() || !row || *row >= static_cast<std::uint64_t>(rows())) return;
        if (type == QAccessible::Focus && !hasFocus()) return;
        QAccessibleEvent event(this, type);
        event.setChild(static_cast<int>(*row));
        QAccessible::updateAccessibility(&event);
    }

private:
    // The offset ends where the last row touches the bottom edge: 100 rows of height h in a view
    // 10h high give 0 to 90h. A list shorter than the view gets the range 0 to 0. The product fits
    // an int because rows() is capped by kMaxRows.
    void fit_range() {
        const int height = viewport()->height();
        verticalScrollBar()->setSingleStep(HitList::kRowHeight);
        verticalScrollBar()->setPageStep(std::max(height, 1));
        verticalScrollBar()->setRange(0, std::max(rows() * HitList::kRowHeight - height, 0));
    }

    // Redraws just the row that loses the hover and the one that gains it; an invalid index means
    // no row. The old number may lie past the end after a reset to fewer rows, so redraw checks it
    // against rows().
    void hover(const QModelIndex& index) {
        const int row = index.isValid() ? index.row() : -1;
        if (row == hover_) return;
        const auto redraw = [this](int r) {
            if (r >= 0 && r < rows()) viewport()->update(visualRect(model()->index(r, 0, rootIndex())));
        };
        redraw(hover_);
        hover_ = row;
        redraw(hover_);
    }

    // Empty while the mouse is outside the viewport.
    std::optional<QPoint> mouse_;
    int hover_ = -1;
};

// For a screen reader: the list and its rows. A row's interface is made
// when it is asked for, never all of them: a search may keep millions.
class HitRowAccessible : public ui::kit::ListRowAccessible {
public:
    HitRowAccessible(HitRowView* view, std::uint64_t row) : ListRowAccessible(view, row) {}

protected:
    std::uint64_t rows() const override { return static_cast<std::uint64_t>(list()->rows()); }
    QString row_text(QAccessible::Text t) const override {
        // The row has a name and no other text: its label, a space and the full hit text, not the
        // version cut to the row's width.
        if (t != QAccessible::Name) return {};
        const HitRowText row = list()->row_text(static_cast<int>(position()));
        return row.label + QLatin1Char(' ') + row.text;
    }
    QRect cell() const override { return list()->visualRect(list()->model()->index(static_cast<int>(position()), 0)); }
    void mark(QAccessible::State& s) const override {
        // An unset current row equals no position, so then no row is marked. Focus also needs the
        // list to have the keys.
        const bool current = list()->current_row() == position();
        s.selected = current;
        s.focused = current && list()->hasFocus();
    }

private:
    HitRowView* list() const { return static_cast<HitRowView*>(view()); }
};

class HitListAccessible : public ui::kit::LongListAccessible {
public:
    explicit HitListAccessible(HitRowView* view) : LongListAccessible(view, "sidebar.search_hits") {}

protected:
    std::uint64_t rows() const override { return static_cast<std::uint64_t>(list()->rows()); }
    std::optional<std::uint64_t> cursor() const override { return list()->current_row(); }
    bool has_keys() const override { return list()->hasFocus(); }
    std::optional<std::uint64_t> row_at(QPoint at) const override {
        const QModelIndex index = list()->indexAt(at);
        return index.isValid() ? std::optional<std::uint64_t>(index.row()) : std::nullopt;
    }
    QAccessibleInterface* make_row(std::uint64_t row) const override { return new HitRowAccessible(list(), row); }

private:
    HitRowView* list() const { return static_cast<HitRowView*>(widget()); }
};

// Qt asks the factory about objects of other kinds too; null leaves those to Qt. The dynamic_cast
// also fails while the view's base is still being built, which is why the view's constructor
// discards an interface made that early.
QAccessibleInterface* hit_list_accessible(const QString&, QObject* object) {
    if (auto* view = dynamic_cast<HitRowView*>(object)) return new HitListAccessible(view);
    return nullptr;
}

HitList::HitList(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("search-hit-list"));
    setAttribute(Qt::WA_StyledBackground);
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);

    searching_ = new QLabel(this);
    searching_->setObjectName(QStringLiteral("search-list-searching"));
    searching_->setAlignment(Qt::AlignCenter);
    stack_->addWidget(searching_);

    // Installed before the view is made, so that a query for the view can already find it.
    QAccessible::installFactory(hit_list_accessible);
    list_ = new HitRowView(this);
    list_->setObjectName(QStringLiteral("search-list"));
    ui::kit::set_key_context(list_, key_context::HitList);
    // Qt must not select rows itself; the lit row comes from sync() alone.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without tracking, mouse moves arrive only while a button is held, and hovering would light
    // nothing.
    list_->setMouseTracking(true);
    list_->viewport()->setCursor(Qt::PointingHandCursor);
    // A styled scroll area leaves its viewport transparent, and a transparent
    // widget's scroll repaints it whole.
    list_->viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    list_->setFrameShape(QFrame::NoFrame);
    model_ = new HitRowModel(this);
    delegate_ = new HitRowDelegate(model_, this);
    list_->setModel(model_);
    list_->setItemDelegate(delegate_);
    stack_->addWidget(list_);
    stack_->setCurrentWidget(list_);

    // Reports the press and leaves the lit row alone; whoever handles the signal decides whether
    // it becomes current.
    connect(list_, &QAbstractItemView::pressed, this, [this](const QModelIndex& index) {
        if (index.isValid()) emit row_pressed(static_cast<std::uint64_t>(index.row()));
    });
    using namespace pdf_viewer;
    auto& keys = ui::kit::KeyDispatcher::instance();
    // On the list itself: while "searching" shows, the keys find no handler here.
    keys.on<ListNext>(list_, [this] { emit next_requested(); });
    keys.on<ListPrev>(list_, [this] { emit previous_requested(); });
    keys.on<ListClose>(list_, [this] { emit close_requested(); });
    retheme();
    ui::kit::on_theme_change(this, [this] {
        retheme();
        list_->viewport()->update();
    });
}

// The key handlers hold a bare this and are registered for list_. They go here while list_ still
// exists, as child widgets are deleted later, in the base destructor.
HitList::~HitList() { ui::kit::KeyDispatcher::instance().remove_handlers(list_); }

// The reset with the same count makes the view drop what it shows and ask the new source.
void HitList::set_row_source(std::function<HitRowText(std::uint64_t row)> source) {
    model_->source_ = std::move(source);
    model_->reset(model_->count_);
}

void HitList::sync(std::uint64_t generation, std::uint64_t count, bool searching,
                   std::optional<std::uint64_t> current) {
    // While "searching" shows, the rows stay empty: the count changes with
    // every batch of a long search, and the rows come once, when it ends.
    const std::uint64_t rows = searching ? 0 : count;
    // The count is compared as well as the generation: when a search with 1200 hits ends, the
    // generation may be unchanged, but the model goes from 0 rows to 1200.
    const bool rebuilt = generation_ != generation || model_->count_ != rows;
    if (rebuilt) {
        generation_ = generation;
        model_->reset(rows);
        ++rebuilds_;
        // Rows known to a screen reader belong to the old hits, so the list's interface drops
        // them.
        if (QAccessible::isActive())
            if (auto* told = dynamic_cast<ui::kit::LongListAccessible*>(QAccessible::queryAccessibleInterface(list_)))
                told->forget_rows();
    }
    QWidget* shown = searching ? static_cast<QWidget*>(searching_) : list_;
    if (stack_->currentWidget() != shown) {
        // Asked before the switch, since hiding the page with the focus moves the focus away. When
        // the list comes back it gets the keys again, but only if the focus was somewhere in this
        // widget.
        const bool had_focus = hasFocus() || isAncestorOf(QApplication::focusWidget());
        stack_->setCurrentWidget(shown);
        if (had_focus && !searching) list_->setFocus();
    }
    // A rebuild enters here even with the same current row, because the new rows must be scrolled
    // to it. Screen readers hear of it only when the row has really changed.
    if (current != current_ || rebuilt) {
        // Compared before current_ is overwritten in the next step.
        const bool moved = current != current_;
        current_ = current;
        delegate_->current_ = current;
        list_->viewport()->update();
        follow_current();
        if (moved) {
            auto* view = static_cast<HitRowView*>(list_);
            view->tell_current(QAccessible::Selection);
            view->tell_current(QAccessible::Focus);
        }
    }
}

// While a search runs the model has no rows although a current hit may be set, so the row is
// checked against the count before scrolling.
void HitList::follow_current() {
    if (!current_ || *current_ >= model_->count_) return;
    list_->scrollTo(model_->index(static_cast<int>(*current_)), QAbstractItemView::EnsureVisible);
}

// While "searching" shows, the focus rests on this widget itself, and sync() passes it on to the
// list when the rows arrive.
void HitList::focus_list() {
    if (stack_->currentWidget() == list_)
        list_->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

// The number of hits given to the model, not capped as rowCount() is; 0 while "searching" shows.
std::uint64_t HitList::row_count() const { return model_->count_; }

// Uses the same font, text column and fitting as the delegate's painting, so it returns what a row
// at the present width displays, even for a row out of view.
QString HitList::shown_text(std::uint64_t row) const {
    const QRect r(0, 0, list_->viewport()->width(), kRowHeight);
    return fit_row_text(model_->row(static_cast<int>(row)), row_font(list_->font()), text_rect(r).width());
}

std::uint64_t HitList::painted_rows() const { return delegate_->painted_; }

std::uint64_t HitList::indexes_made() const { return model_->indexes_made_; }

void HitList::showEvent(QShowEvent* event) {
    retheme();
    QWidget::showEvent(event);
    // Shown again: the current row comes into view.
    follow_current();
}

// The label's text is translated once and stored, so a change of language has to fetch it again.
void HitList::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) retheme();
    QWidget::changeEvent(event);
}

// The selectors match the object names set in the constructor; renaming a widget there would
// silently drop its style here.
void HitList::retheme() {
    const ui::kit::AppColors c = ui::kit::AppColors::global();
    setStyleSheet(QStringLiteral("#search-hit-list, #search-list { background: %1; }"
                                 "#search-list-searching { color: %2; background: %1; }")
                      .arg(css(c.panel_background), css(c.panel_muted_text)));
    searching_->setText(QString::fromStdString(translations::t("search.searching")));
}

}  // namespace ui::search
