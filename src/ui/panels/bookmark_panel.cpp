/*
 * Shows bookmark rows as a column of widgets with a clear button below, or a notice in their place
 * when there are none. set_rows is the way in: it recreates the row widgets only when rows or
 * labels differ, then restyles them for the highlight and tells a screen reader. The highlight is
 * an index in which 0 to n-1 name the n rows and n names the clear button. Clicks and keys leave
 * as signals, and the highlight they lead to comes back through set_rows.
 */
#include "ui/panels/bookmark_panel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>

#include "core/commands/command.h"
#include "core/commands/keymap.h"
#include "core/i18n/translations.h"
#include "core/theme/color.h"
#include "ui/kit/app_colors.h"
#include "core/assets/icon_source.h"
#include "ui/kit/icon_source.h"
#include "ui/kit/key_dispatcher.h"
#include "ui/kit/theme_registry.h"
#include "ui/kit/elided_text.h"

namespace ui::panels {

namespace {

constexpr int kRowHeight = 24;
constexpr int kPageColumn = 32;
constexpr int kIconSize = 12;

QString text_of(const char* key) { return QString::fromStdString(translations::t(key)); }
QString css(const theme::Hsla& colour) { return ui::kit::to_qcolor(colour).name(QColor::HexArgb); }

// Gives the translated text, two spaces and the shortcut, or the text alone when the command has
// no key in this panel's context.
QString tooltip(const char* key, const commands::Command& command) {
    const QString keys = ui::kit::KeyDispatcher::instance().shortcut_text(command, key_context::BookmarkPanel);
    return keys.isEmpty() ? text_of(key) : text_of(key) + QStringLiteral("  ") + keys;
}

// A row reacts to a click (press and release on it); its buttons take their own.
class RowWidget : public QWidget {
public:
    RowWidget(std::function<void()> clicked, QWidget* parent) : QWidget(parent), clicked_(std::move(clicked)) {
        // A QWidget subclass does not paint a style sheet's background without this attribute, and
        // WA_Hover repaints the row as the pointer enters and leaves, which the :hover rule needs.
        setAttribute(Qt::WA_StyledBackground);
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(kRowHeight);
        // An interface made while the base was being built is the base's.
        if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(this);
            made && made->role() != QAccessible::ListItem)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }

    // Its interface reads the row: it goes before the row does.
    ~RowWidget() override {
        if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(this))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }

    // These two are copies of the panel's state, kept for RowAccessible to read. They play no part
    // in painting: the look comes from the sheet set in sync_highlight.
    bool highlighted = false;
    bool panel_focused = false;

protected:
    // A release outside the row does nothing, so a press can be called off by dragging away.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) clicked_();
    }
    // The accepted press makes this row the receiver of the matching release; an ignored one would
    // travel on to the parent.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }

private:
    std::function<void()> clicked_;
};

// Keyboard focus stays on the panel, so a row is reported as focused when it is highlighted and
// the panel has the focus. The cast in state() relies on the constructor taking nothing but a
// RowWidget.
class RowAccessible : public QAccessibleWidget {
public:
    explicit RowAccessible(RowWidget* row) : QAccessibleWidget(row, QAccessible::ListItem) {}
    QAccessible::State state() const override {
        const auto* row = static_cast<const RowWidget*>(widget());
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.focusable = true;
        s.selected = row->highlighted;
        s.focused = row->highlighted && row->panel_focused;
        return s;
    }
};

// The factory finds the list by this name and the clear button by kClearName, and panel_style
// spells both out in its selectors, so a new name has to be changed there as well.
constexpr const char* kRowsName = "bookmark-rows";

// The rows as a list named like the panel.
class RowsAccessible : public QAccessibleWidget {
public:
    explicit RowsAccessible(QWidget* rows) : QAccessibleWidget(rows, QAccessible::List) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return text_of("sidebar.bookmarks");
        return QAccessibleWidget::text(t);
    }
};

constexpr const char* kClearName = "bookmark-clear";
// The sheet matches this property in #bookmark-clear[highlighted="true"]. The one below it is read
// by ClearAccessible alone and changes nothing on screen.
constexpr const char* kOnClearProperty = "highlighted";
constexpr const char* kPanelFocusedProperty = "panelFocused";

// The clear button takes no focus of its own: the panel's highlight on it
// reads as its focus, and a press as its click.
class ClearAccessible : public QAccessibleWidget {
public:
    explicit ClearAccessible(QPushButton* button) : QAccessibleWidget(button, QAccessible::Button) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return static_cast<const QPushButton*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        const bool on = widget()->property(kOnClearProperty).toBool();
        s.focusable = true;
        s.focused = on && widget()->property(kPanelFocusedProperty).toBool();
        // The highlight is still reported as hot tracking when the panel is without focus.
        s.hotTracked = on;
        return s;
    }
    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        // click() emits the same clicked signal as the mouse, so a press from a screen reader
        // takes the same road.
        if (name == pressAction()) static_cast<QPushButton*>(widget())->click();
        else QAccessibleWidget::doAction(name);
    }
};

// Qt offers this factory objects from the whole program, so it must answer nullptr for whatever it
// does not know. RowWidget declares no Q_OBJECT, hence dynamic_cast where the button can use
// qobject_cast.
QAccessibleInterface* bookmark_factory(const QString&, QObject* object) {
    if (auto* row = dynamic_cast<RowWidget*>(object)) return new RowAccessible(row);
    if (auto* clear = qobject_cast<QPushButton*>(object); clear && clear->objectName() == QLatin1String(kClearName))
        return new ClearAccessible(clear);
    // The name alone does not prove the type, so isWidgetType() is asked before the static_cast.
    if (object->objectName() == QLatin1String(kRowsName) && object->isWidgetType())
        return new RowsAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

// The clear button is drawn whole by the sheet, so its selected look is
// never hidden under the style's own bevel: the selected list colour inside
// the theme's focus ring, both pushed until they stand out in any theme.
QString panel_style(const ui::kit::AppColors& c) {
    const theme::Hsla panel = c.panel_background;
    const theme::Hsla on = c.list_active;
    // The ring lies between the panel outside and the selected fill inside, so it has to be
    // readable against both.
    const std::array<theme::Hsla, 2> around = {panel, on};
    const theme::Hsla ring =
        theme::readable_on(ui::kit::Theme::instance().state().color(theme::ColorKey::Ring), around, 3.0f);
    // Each text colour is worked out against the one background it will stand on: plain, selected
    // or hovered.
    const std::array<theme::Hsla, 1> plain = {panel};
    const std::array<theme::Hsla, 1> selected = {on};
    const std::array<theme::Hsla, 1> hover = {c.list_hover};
    // The highlighted border is one pixel thicker and its padding one pixel thinner, so the button
    // keeps its size: 1 + 2 = 2 + 1 vertically and 1 + 8 = 2 + 7 horizontally. The highlighted
    // rule also stands after :hover, because of two rules with equal weight the later one wins.
    return QStringLiteral("#bookmark-panel, #bookmark-rows, #bookmark-list { background: %1; }"
                          "#bookmark-empty { font-size: 12px; color: %2; }"
                          "#bookmark-footer { border-top: 1px solid %3; background: %1; }"
                          "#bookmark-clear { font-size: 11px; padding: 2px 8px; border: 1px solid %3;"
                          " border-radius: 4px; background: %1; color: %4; }"
                          "#bookmark-clear:hover { background: %5; color: %6; }"
                          "#bookmark-clear[highlighted=\"true\"] { background: %7; color: %8; border: 2px solid %9;"
                          " padding: 1px 7px; }")
        .arg(css(panel), css(c.panel_muted_text), css(c.input_border),
             css(theme::readable_on(c.panel_text, plain)), css(c.list_hover),
             css(theme::readable_on(c.panel_text, hover)), css(on),
             css(theme::readable_on(c.panel_text, selected)), css(ring));
}

QToolButton* small_button(const QString& name, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setAutoRaise(true);
    // Without focus of their own the buttons stay out of the tab order, and the list keys keep
    // going to the panel.
    b->setFocusPolicy(Qt::NoFocus);
    b->setFixedSize(18, 18);
    b->setIconSize(QSize(kIconSize, kIconSize));
    return b;
}

}  // namespace

BookmarkPanel::BookmarkPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("bookmark-panel"));
    // The factory has to be in place before an interface is asked for, because Qt keeps the first
    // one it makes for an object. Installing the same function again has no effect, so each panel
    // may do it.
    QAccessible::installFactory(bookmark_factory);
    // The tooltips look their shortcuts up in this same context; the two must stay alike for the
    // shown keys to work here.
    ui::kit::set_key_context(this, key_context::BookmarkPanel);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    empty_ = new QLabel(text_of("bookmark.empty"), this);
    empty_->setObjectName(QStringLiteral("bookmark-empty"));
    empty_->setTextFormat(Qt::PlainText);
    empty_->setAlignment(Qt::AlignCenter);
    // The notice and the scroll area both have stretch 1, but rebuild shows just one of them,
    // which then takes all the height above the footer.
    column->addWidget(empty_, 1);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("bookmark-list"));
    scroll_->setFrameShape(QFrame::NoFrame);
    // The list follows the width of the scroll area, so long labels are cut instead of widening
    // the content.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFocusPolicy(Qt::NoFocus);
    // It is made without a parent because setWidget below hands it to the scroll area, which then
    // owns it.
    list_ = new QWidget;
    list_->setObjectName(QLatin1String(kRowsName));
    list_layout_ = new QVBoxLayout(list_);
    list_layout_->setContentsMargins(0, 0, 0, 0);
    list_layout_->setSpacing(0);
    // The stretch pushes the rows to the top. It must remain the last item: rebuild inserts the
    // rows in front of it by index.
    list_layout_->addStretch(1);
    scroll_->setWidget(list_);
    column->addWidget(scroll_, 1);

    footer_ = new QWidget(this);
    footer_->setObjectName(QStringLiteral("bookmark-footer"));
    footer_->setAttribute(Qt::WA_StyledBackground);
    auto* footer_row = new QHBoxLayout(footer_);
    footer_row->setContentsMargins(4, 4, 4, 4);
    clear_ = new QPushButton(text_of("bookmark.clear"), footer_);
    clear_->setObjectName(QLatin1String(kClearName));
    // An interface made while the button was being built is the plain one.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(clear_);
        made && !dynamic_cast<ClearAccessible*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    clear_->setFocusPolicy(Qt::NoFocus);
    footer_row->addWidget(clear_);
    footer_row->addStretch(1);
    column->addWidget(footer_);
    connect(clear_, &QPushButton::clicked, this, [this] {
        // The button's look is brought in line with the stored highlight before the signal goes
        // out. With no highlight the comparison is false, so a mouse click does not make the
        // button look selected.
        set_clear_highlighted(highlight_ == rows_.size());
        emit clear_clicked();
    });

    auto& keys = ui::kit::KeyDispatcher::instance();
    // The key handlers only emit. Which row a step leads to, and what happens at the ends, is for
    // the receiver to decide.
    keys.on<pdf_viewer::ListNext>(this, [this] { emit stepped(1); });
    keys.on<pdf_viewer::ListPrev>(this, [this] { emit stepped(-1); });
    keys.on<pdf_viewer::ListConfirm>(this, [this] { emit confirmed(); });
    keys.on<pdf_viewer::ListRename>(this, [this] { emit rename_requested(); });
    keys.on<pdf_viewer::ListRemove>(this, [this] { emit remove_requested(); });
    keys.on<pdf_viewer::ListClose>(this, [this] { emit close_requested(); });
    // With no rows yet this sets the sheet, shows the notice and hides the list and footer, so the
    // panel is presentable before the first set_rows.
    rebuild({});
    // Colours are written into the sheets and icon pixmaps, so a new theme needs new rows. The
    // fresh widgets carry neither style nor highlight until sync_highlight has run.
    ui::kit::on_theme_change(this, [this] {
        rebuild(labels_);
        sync_highlight();
    });
}

void BookmarkPanel::set_rows(const std::vector<::viewer::BookmarkRow>& rows, const std::vector<QString>& page_labels,
                             std::optional<std::uint64_t> highlight) {
    // A moved highlight alone keeps the widgets and merely restyles them; different rows or labels
    // have them made anew.
    const bool changed = !built_ || rows != rows_ || page_labels != labels_;
    // Styles are set only on a change: this runs in every frame.
    if (!changed && highlight == highlight_) return;
    // Rows and highlight are stored first, because rebuild and sync_highlight read the members and
    // not the arguments.
    rows_ = rows;
    highlight_ = highlight;
    if (changed) rebuild(page_labels);
    sync_highlight();
}

void BookmarkPanel::rebuild(const std::vector<QString>& page_labels) {
    built_ = true;
    labels_ = page_labels;
    // A deleted widget also leaves its parent and layout, so afterwards the stretch is the only
    // item in list_layout_.
    for (QWidget* w : row_widgets_) delete w;
    row_widgets_.clear();
    const ui::kit::AppColors c = ui::kit::AppColors::global();
    setStyleSheet(panel_style(c));
    const bool none = rows_.empty();
    empty_->setVisible(none);
    scroll_->setVisible(!none);
    footer_->setVisible(!none);
    // Icons are drawn in device pixels and then marked with the ratio. At a ratio of 2 the
    // 12-pixel icon is rendered at 24 by 24 and still takes 12 by 12 in the layout.
    const qreal dpr = devicePixelRatioF();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const ::viewer::BookmarkRow row = rows_[i];
        // The page is captured by value, so the click does not depend on what rows_ holds by then.
        auto* w = new RowWidget([this, page = row.page] { emit page_chosen(page); }, list_);
        w->setObjectName(QStringLiteral("bookmark-row-%1").arg(i));
        // A screen reader says the bookmark's name, then its page.
        w->setAccessibleName(QString::fromStdString(row.label));
        // A row without a label text falls back to its page number counted from one: page 0 reads
        // "1".
        w->setAccessibleDescription(i < page_labels.size() ? page_labels[i] : QString::number(row.page + 1));
        auto* line = new QHBoxLayout(w);
        line->setContentsMargins(4, 0, 4, 0);
        line->setSpacing(4);
        auto* page = new QLabel(i < page_labels.size() ? page_labels[i] : QString::number(row.page + 1), w);
        page->setObjectName(QStringLiteral("bookmark-page"));
        page->setTextFormat(Qt::PlainText);
        page->setFixedWidth(kPageColumn);
        page->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        page->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(css(c.panel_muted_text)));
        line->addWidget(page);
        auto* label = new ui::kit::ElidedText(QString::fromStdString(row.label), w);
        label->setObjectName(QStringLiteral("bookmark-label"));
        label->setMinimumWidth(0);
        // The Ignored policy lets the layout make the label narrower than its text, which keeps
        // the buttons inside the row.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        QFont font = label->font();
        font.setPixelSize(12);
        label->setFont(font);
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, ui::kit::to_qcolor(c.panel_text));
        label->setPalette(pal);
        line->addWidget(label, 1);
        // The last-read row gets no rename button, only the one for removal.
        if (!row.is_last_read) {
            auto* rename = small_button(QStringLiteral("bookmark-rename-%1").arg(i), w);
            QPixmap pencil = ui::kit::icon_pixmap(ui::kit::program_icon_source(), QStringLiteral("icons/pencil.svg"),
                                              ui::kit::to_qcolor(c.panel_text), QSize(kIconSize, kIconSize) * dpr);
            pencil.setDevicePixelRatio(dpr);
            rename->setIcon(pencil);
            rename->setToolTip(tooltip("bookmark.rename", pdf_viewer::ListRename{}));
            rename->setAccessibleName(text_of("bookmark.rename"));
            connect(rename, &QToolButton::clicked, this, [this, p = row.page] { emit rename_clicked(p); });
            line->addWidget(rename);
        }
        auto* remove = small_button(QStringLiteral("bookmark-remove-%1").arg(i), w);
        QPixmap close = ui::kit::icon_pixmap(ui::kit::kit_asset_source(), QStringLiteral("icons/close.svg"),
                                         ui::kit::to_qcolor(c.panel_text), QSize(kIconSize, kIconSize) * dpr);
        close.setDevicePixelRatio(dpr);
        remove->setIcon(close);
        remove->setToolTip(tooltip("bookmark.remove", pdf_viewer::ListRemove{}));
        remove->setAccessibleName(text_of("bookmark.remove"));
        // The whole row is sent, not just its page, so the receiver can tell the last-read mark
        // from a bookmark by is_last_read.
        connect(remove, &QToolButton::clicked, this, [this, row] { emit remove_clicked(row); });
        line->addWidget(remove);
        list_layout_->insertWidget(static_cast<int>(i), w);
        row_widgets_.push_back(w);
    }
}

// rows_ and row_widgets_ are walked with one index, so this may run only when rebuild has made the
// widgets for the present rows.
void BookmarkPanel::sync_highlight() {
    const ui::kit::AppColors c = ui::kit::AppColors::global();
    for (std::size_t i = 0; i < row_widgets_.size(); ++i) {
        const bool on = highlight_ == i;
        const bool last_read = rows_[i].is_last_read;
        // Each sheet selects its row by object name, so the background and the line under the
        // last-read row do not spread to the labels and buttons inside. The highlight uses the
        // same colour as hovering.
        row_widgets_[i]->setStyleSheet(
            QStringLiteral("#%1 { background: %2; %3 } #%1:hover { background: %4; }")
                .arg(row_widgets_[i]->objectName(), on ? css(c.list_hover) : QStringLiteral("transparent"),
                     last_read ? QStringLiteral("border-bottom: 1px solid %1;").arg(css(c.input_border)) : QString(),
                     css(c.list_hover)));
    }
    // An index equal to the row count is the clear button. With three rows, 0 to 2 are rows and 3
    // is the button.
    set_clear_highlighted(highlight_ && *highlight_ == rows_.size());
    if (highlight_ && *highlight_ < row_widgets_.size()) scroll_->ensureWidgetVisible(row_widgets_[*highlight_], 0, 0);
    for (std::size_t i = 0; i < row_widgets_.size(); ++i) {
        auto* row = static_cast<RowWidget*>(row_widgets_[i]);
        // These fields are set before tell_highlight, because a screen reader may ask for the
        // row's state as soon as it hears the event.
        row->highlighted = highlight_ == i;
        row->panel_focused = hasFocus();
    }
    tell_highlight(true);
}

// The highlight is drawn by a property: a checkable button would be read
// as a check box.
void BookmarkPanel::set_clear_highlighted(bool on) {
    // This is written ahead of the early return, since the focus may have changed while the
    // highlight has not.
    clear_->setProperty(kPanelFocusedProperty, hasFocus());
    if (clear_->property(kOnClearProperty).toBool() == on) return;
    clear_->setProperty(kOnClearProperty, on);
    // Property selectors are evaluated when a widget is polished, so a changed property shows only
    // after polishing again.
    clear_->style()->unpolish(clear_);
    clear_->style()->polish(clear_);
    clear_->update();
}

void BookmarkPanel::tell_highlight(bool selection) {
    if (!QAccessible::isActive() || !highlight_) return;
    // The clear position is the footer's button.
    QWidget* at = *highlight_ < row_widgets_.size() ? row_widgets_[*highlight_]
                                                    : (*highlight_ == rows_.size() ? clear_ : nullptr);
    // An index beyond the clear position stands for nothing, and nothing is announced.
    if (!at) return;
    // The clear button is no list item, so it gets no selection event, only the focus event below.
    if (selection && at != clear_) {
        QAccessibleEvent selected(at, QAccessible::Selection);
        QAccessible::updateAccessibility(&selected);
    }
    // Without the panel's focus a focus event would draw the reader away from the widget that
    // really has it.
    if (hasFocus()) {
        QAccessibleEvent focus(at, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

void BookmarkPanel::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The rows and the button learn of the focus before the event is sent. The highlight itself
    // has not moved, so only focus is announced.
    for (QWidget* w : row_widgets_) static_cast<RowWidget*>(w)->panel_focused = true;
    clear_->setProperty(kPanelFocusedProperty, true);
    tell_highlight(false);
}

void BookmarkPanel::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // Nothing is announced here; the fields just stop the highlighted row from being reported as
    // focused.
    for (QWidget* w : row_widgets_) static_cast<RowWidget*>(w)->panel_focused = false;
    clear_->setProperty(kPanelFocusedProperty, false);
}

}  // namespace ui::panels
