/*
 * Draws the row of document tabs and reports what the user does with it, without changing the
 * order or the active tab itself. The owner passes the full list to set_tabs, which edits the
 * existing tabs to match; clicks, close presses and drops go out as signals carrying tab indexes.
 * Tab widths come from one shared, cached calculation that fits the parent's width, so whatever
 * alters a tab's natural width must mark that cache stale before Qt lays the tabs out. A drag
 * carries its tab's index as mime data, and the hover state it leaves decides which edge
 * paintEvent marks.
 */
#include "ui/shell/tab_bar.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

#include "core/commands/keymap.h"
#include "core/i18n/translations.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/icon_source.h"
#include "ui/kit/key_dispatcher.h"
#include "ui/kit/theme_registry.h"

namespace ui::shell {

namespace {

constexpr int kEdgeWidth = 2;

// A command with no key bound gives the translated label alone, without empty parentheses.
QString close_tooltip() {
    QString text = QString::fromStdString(translations::t("tab.close"));
    // Without a context: the window-wide binding.
    const QString keys = ui::kit::KeyDispatcher::instance().shortcut_text(pdf_viewer::CloseTab{}, std::string_view{});
    if (!keys.isEmpty()) text += QStringLiteral(" (") + keys + QStringLiteral(")");
    return text;
}

}  // namespace

// Narrows the widest tabs first, by one common cap, and leaves shorter ones alone. Natural widths
// 50, 100 and 200 with floors of 30 and 250 available give a cap of 100, hence 50, 100 and 100.
// Both vectors must have the same length.
std::vector<int> fair_tab_widths(const std::vector<int>& natural, const std::vector<int>& floor, int available) {
    const auto width_at = [&](int cap) {
        long long sum = 0;
        for (std::size_t i = 0; i < natural.size(); ++i) sum += std::max(floor[i], std::min(natural[i], cap));
        return sum;
    };
    int widest = 0;
    for (const int w : natural) widest = std::max(widest, w);
    std::vector<int> out(natural.size());
    // The widest cap that fits, by halving: the sum only grows with the cap.
    int low = 0, high = widest;
    while (low < high) {
        // Rounds up: with low 4 and high 5, rounding down would give 4 again and the loop would
        // not end.
        const int mid = low + (high - low + 1) / 2;
        if (width_at(mid) <= available) low = mid;
        else high = mid - 1;
    }
    // When even the floors exceed the space, the cap has dropped to 0 and each tab gets its floor.
    for (std::size_t i = 0; i < natural.size(); ++i) out[i] = std::max(floor[i], std::min(natural[i], low));
    return out;
}

// The index travels as decimal text, tab 3 as "3", which dragged_index parses back. The caller
// owns the result until it hands it to a drag.
QMimeData* TabBar::drag_payload(std::size_t index, const QString& title) {
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(kMimeType), QByteArray::number(static_cast<qulonglong>(index)));
    mime->setText(title);
    return mime;
}

// No value means the drag is not one of a tab: the format is missing or its data is not a number.
std::optional<std::size_t> TabBar::dragged_index(const QMimeData* mime) {
    if (!mime || !mime->hasFormat(QString::fromLatin1(kMimeType))) return std::nullopt;
    bool ok = false;
    const qulonglong index = mime->data(QString::fromLatin1(kMimeType)).toULongLong(&ok);
    if (!ok) return std::nullopt;
    return static_cast<std::size_t>(index);
}

TabBar::TabBar(QWidget* parent) : QTabBar(parent) {
    setObjectName(QStringLiteral("document-tabs"));
    setFocusPolicy(Qt::NoFocus);
    // Without expansion the tabs keep the widths tabSizeHint gives them instead of being stretched
    // over the row.
    setExpanding(false);
    setMovable(false);
    setUsesScrollButtons(true);
    setElideMode(Qt::ElideMiddle);
    setAcceptDrops(true);
    // The tabs share the row's width: it changes with the window.
    if (parent) parent->installEventFilter(this);
    restyle();
    ui::kit::on_theme_change(this, [this] { restyle(); });
}

// Starts again from the application palette each time, so no colour of the previous theme is
// carried over.
void TabBar::restyle() {
    // The style draws the tab frames and the base line from the palette's
    // shades, which the theme leaves at their light defaults: a bright line
    // under the tabs of a dark theme. They take the theme's border.
    QPalette p = QApplication::palette();
    const QColor line = ui::kit::to_qcolor(ui::kit::AppColors::global().border);
    for (const auto role : {QPalette::Light, QPalette::Midlight, QPalette::Mid, QPalette::Dark, QPalette::Shadow})
        p.setColor(role, line);
    setPalette(p);
    // The close icons are drawn in the text colour of the theme they were made in.
    if (close_icons_)
        for (int i = 0; i < count(); ++i)
            if (auto* button = qobject_cast<QToolButton*>(tabButton(i, QTabBar::RightSide))) set_close_icon(*button);
}

// The cache holds for one available width and one tab count. Changes that keep both, such as a new
// text or font, are not noticed here and have to be announced through widths_changed.
const std::vector<int>& TabBar::shared_widths() const {
    const int available = parentWidget() ? parentWidget()->width() : width();
    if (!widths_stale_ && widths_for_ == available && widths_.size() == static_cast<std::size_t>(count()))
        return widths_;
    std::vector<int> natural(static_cast<std::size_t>(count())), floor(natural.size());
    const QFontMetrics metrics = fontMetrics();
    for (int i = 0; i < count(); ++i) {
        const auto at = static_cast<std::size_t>(i);
        // The base class is named on purpose: this class's own tabSizeHint calls back into this
        // function and would recurse.
        natural[at] = QTabBar::tabSizeHint(i).width();
        // The least the bar itself would shrink a tab to: its first and last
        // letters around the dots (its own minimum asks this function again).
        const QString text = tabText(i);
        const QString least = text.size() <= 3 ? text : text.left(1) + QStringLiteral("...") + text.right(1);
        // Swaps the full text's width for the shortened one's and keeps the rest of the tab. A tab
        // of 160 with a text of 120 and a shortened text of 30 gets a floor of 70. The outer
        // minimum covers narrow titles whose dotted form would be wider than the title itself.
        floor[at] = std::min(natural[at], natural[at] - metrics.horizontalAdvance(text) + metrics.horizontalAdvance(least));
    }
    widths_ = fair_tab_widths(natural, floor, available);
    widths_for_ = available;
    widths_stale_ = false;
    return widths_;
}

// The bar takes these as both its wish and its least: it shrinks no tab
// further, and when even the floors do not fit it scrolls.
QSize TabBar::tabSizeHint(int index) const {
    QSize size = QTabBar::tabSizeHint(index);
    const auto& widths = shared_widths();
    if (index >= 0 && static_cast<std::size_t>(index) < widths.size()) size.setWidth(widths[static_cast<std::size_t>(index)]);
    return size;
}

QSize TabBar::minimumTabSizeHint(int index) const { return tabSizeHint(index); }

void TabBar::tabInserted(int index) {
    // The count check alone would miss one tab removed and another added between two reads.
    widths_changed();
    QTabBar::tabInserted(index);
}

void TabBar::tabRemoved(int index) {
    widths_changed();
    QTabBar::tabRemoved(index);
}

void TabBar::changeEvent(QEvent* event) {
    // Both events change the measured widths, and the base handler lays out at once, so the cache
    // has to be stale before it runs.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) widths_changed();
    QTabBar::changeEvent(event);
}

bool TabBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        widths_changed();
        // Lays the tabs out again at the new width, and the row asks for the bar's new size.
        setElideMode(elideMode());
        updateGeometry();
    }
    return QTabBar::eventFilter(watched, event);
}

// Tabs are treated as slots: surplus ones go from the end, missing ones are appended, then each
// slot is rewritten. Going from A, B, C to A, C removes the third tab and renames the second.
void TabBar::set_tabs(const std::vector<::shell::TabTitle>& titles, std::size_t active) {
    // Removing tabs or setting the current one would otherwise emit currentChanged for changes the
    // owner itself asked for.
    const QSignalBlocker quiet(this);
    while (count() > static_cast<int>(titles.size())) {
        // The bar deletes the button later; its id is free at once.
        if (QWidget* button = tabButton(count() - 1, QTabBar::RightSide)) button->setObjectName(QString());
        removeTab(count() - 1);
    }
    while (count() < static_cast<int>(titles.size())) addTab(QString());
    const QString tip = close_tooltip();
    // Each text set lays out every tab again: only the ones that changed.
    for (int i = 0; i < count(); ++i) {
        const auto& entry = titles[static_cast<std::size_t>(i)];
        const QString text = QString::fromStdString(entry.title);
        if (tabText(i) != text) {
            widths_changed();
            setTabText(i, text);
        }
        // A tab without a path gets an empty tooltip, which also clears the one left by the slot's
        // former document.
        const QString path = entry.path ? QString::fromStdString(*entry.path) : QString();
        if (tabToolTip(i) != path) setTabToolTip(i, path);
        auto* button = qobject_cast<QToolButton*>(tabButton(i, QTabBar::RightSide));
        if (!button) {
            button = new QToolButton(this);
            button->setAutoRaise(true);
            button->setFocusPolicy(Qt::NoFocus);
            if (close_icons_) set_close_icon(*button);
            button->setIconSize(QSize(12, 12));
            button->setFixedSize(16, 16);
            // The button's tab at click time, not at creation: tabs move.
            connect(button, &QToolButton::clicked, this, [this, button] {
                for (int j = 0; j < count(); ++j)
                    if (tabButton(j, QTabBar::RightSide) == button) emit close_clicked(static_cast<std::size_t>(j));
            });
            // The button makes the tab wider, and setTabButton lays out right away, so the old
            // widths must be dropped first.
            widths_changed();
            setTabButton(i, QTabBar::RightSide, button);
        }
        const QString name = QStringLiteral("close-tab%1").arg(i);
        if (button->objectName() != name) button->setObjectName(name);
        if (button->toolTip() != tip) button->setToolTip(tip);
    }
    // With no tabs the current index is -1, and QTabBar ignores the request for an index it does
    // not have.
    if (currentIndex() != static_cast<int>(active)) setCurrentIndex(static_cast<int>(active));
}

// Until this is called the buttons exist without icons; afterwards set_tabs gives each new button
// its icon as it is made.
void TabBar::show_close_icons() {
    if (close_icons_) return;
    close_icons_ = true;
    for (int i = 0; i < count(); ++i)
        if (auto* button = qobject_cast<QToolButton*>(tabButton(i, QTabBar::RightSide))) set_close_icon(*button);
}

ui::kit::IconOrder TabBar::close_icon_order() {
    // The kit's close icon, in the bar's text colour.
    return {.source = &ui::kit::kit_asset_source(),
            .path = QStringLiteral("icons/close.svg"),
            .color = QApplication::palette().color(QPalette::ButtonText),
            .size = QSize(12, 12)};
}

void TabBar::set_close_icon(QToolButton& button) {
    // The order's colour comes from the application palette; the bar's own palette replaces it
    // here so the icon follows restyle. If the pixmap cannot be made, the style's standard close
    // icon stands in.
    ui::kit::IconOrder order = close_icon_order();
    order.color = palette().color(QPalette::ButtonText);
    const QPixmap icon = ui::kit::icon_pixmap(*order.source, order.path, order.color, order.size);
    button.setIcon(icon.isNull() ? style()->standardIcon(QStyle::SP_TitleBarCloseButton) : QIcon(icon));
}

::shell::DropEdge TabBar::drop_edge_of(int index) const {
    // hover_ is -1 while the drag is over the empty part of the bar, so no edge is marked there.
    if (!dragged_ || index != hover_ || index < 0) return ::shell::DropEdge::None;
    return ::shell::drop_edge(*dragged_, static_cast<std::size_t>(index));
}

// A press only arms a click or a drag; the tab becomes active on release,
// so dragging a tab does not activate it.
void TabBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QTabBar::mousePressEvent(event);
    // A press beside the tabs stores -1, which neither starts a drag nor counts as a click.
    press_index_ = tabAt(event->position().toPoint());
    press_pos_ = event->position().toPoint();
    event->accept();
}

void TabBar::mouseMoveEvent(QMouseEvent* event) {
    if (press_pos_ && press_index_ >= 0 && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - *press_pos_).manhattanLength() >= QApplication::startDragDistance()) {
        const int index = press_index_;
        // Disarmed before the drag starts, because exec runs its own event loop and a later
        // release must not count as a click.
        press_pos_.reset();
        press_index_ = -1;
        start_drag(index);
        return;
    }
    QTabBar::mouseMoveEvent(event);
}

void TabBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !press_pos_) return QTabBar::mouseReleaseEvent(event);
    const int index = tabAt(event->position().toPoint());
    // Pressing tab 2 and releasing over tab 3 emits nothing; both ends must be on the same tab.
    const bool same = index >= 0 && index == press_index_;
    press_pos_.reset();
    press_index_ = -1;
    if (same) emit tab_clicked(static_cast<std::size_t>(index));
    event->accept();
}

void TabBar::start_drag(int index) {
    auto* drag = new QDrag(this);
    const QString title = tabText(index);
    drag->setMimeData(drag_payload(static_cast<std::size_t>(index), title));
    const QPixmap ghost = tab_ghost(title, font());
    drag->setPixmap(ghost);
    // The pixmap's size is in device pixels but the hot spot is in logical ones: 200 pixels at
    // ratio 2 are 100 logical, so the centre is at 50.
    drag->setHotSpot(QPoint(ghost.width() / (2 * ghost.devicePixelRatio()), ghost.height() / (2 * ghost.devicePixelRatio())));
    // Blocks until the drop or the cancel. Qt disposes of the drag object afterwards, so it is not
    // deleted here.
    drag->exec(Qt::MoveAction);
    set_hover(std::nullopt, -1);
}

void TabBar::set_hover(std::optional<std::size_t> dragged, int over) {
    // Move events arrive in quick succession; repainting is limited to a change of the dragged tab
    // or the hovered one.
    if (dragged == dragged_ && over == hover_) return;
    dragged_ = dragged;
    hover_ = over;
    update();
}

void TabBar::dragEnterEvent(QDragEnterEvent* event) {
    const auto dragged = dragged_index(event->mimeData());
    // Ignoring a foreign drag, such as one of files, leaves it to a parent widget that accepts
    // drops.
    if (!dragged) return event->ignore();
    event->acceptProposedAction();
    set_hover(dragged, tabAt(event->position().toPoint()));
}

void TabBar::dragMoveEvent(QDragMoveEvent* event) {
    const auto dragged = dragged_index(event->mimeData());
    if (!dragged) return event->ignore();
    event->acceptProposedAction();
    set_hover(dragged, tabAt(event->position().toPoint()));
}

void TabBar::dragLeaveEvent(QDragLeaveEvent*) { set_hover(std::nullopt, -1); }

void TabBar::dropEvent(QDropEvent* event) {
    const auto dragged = dragged_index(event->mimeData());
    // Cleared before the signals go out, so the marker is gone even if a receiver rebuilds the
    // tabs.
    set_hover(std::nullopt, -1);
    if (!dragged) return event->ignore();
    event->acceptProposedAction();
    const int over = tabAt(event->position().toPoint());
    if (over >= 0)
        emit tab_dropped(*dragged, static_cast<std::size_t>(over));
    else
        emit tab_dropped_at_end(*dragged);
}

void TabBar::paintEvent(QPaintEvent* event) {
    QTabBar::paintEvent(event);
    const ::shell::DropEdge edge = drop_edge_of(hover_);
    if (edge == ::shell::DropEdge::None) return;
    const QRect rect = tabRect(hover_);
    QPainter painter(this);
    const QColor accent = ui::kit::to_qcolor(ui::kit::AppColors::global().drag_border);
    // QRect::right() is the last pixel inside the rectangle, hence the + 1 on the right edge: a
    // tab at 100 with width 80 ends at 179, and the strip covers 178 and 179.
    if (edge == ::shell::DropEdge::Left)
        painter.fillRect(QRect(rect.left(), rect.top(), kEdgeWidth, rect.height()), accent);
    else
        painter.fillRect(QRect(rect.right() - kEdgeWidth + 1, rect.top(), kEdgeWidth, rect.height()), accent);
}

QPixmap tab_ghost(const QString& title, const QFont& base) {
    const ui::kit::AppColors colors = ui::kit::AppColors::global();
    QFont font = base;
    font.setPixelSize(12);
    const QFontMetrics metrics(font);
    const QSize size(metrics.horizontalAdvance(title) + 24, metrics.height() + 8);
    const qreal ratio = qApp->devicePixelRatio();
    // Allocated in device pixels but painted in logical ones: a title 60 wide gives a box of 84,
    // stored as 168 pixels at ratio 2.
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ui::kit::to_qcolor(colors.border), 1));
    painter.setBrush(ui::kit::to_qcolor(colors.bar_background));
    // The half-pixel inset puts the one-pixel outline on pixel centres and keeps it inside the
    // pixmap.
    painter.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 4, 4);
    painter.setFont(font);
    painter.setPen(ui::kit::to_qcolor(colors.toolbar_text));
    painter.drawText(QRect(12, 4, size.width() - 24, size.height() - 8), Qt::AlignVCenter | Qt::AlignLeft, title);
    return pixmap;
}

}  // namespace ui::shell
