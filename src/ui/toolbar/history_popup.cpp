/*
 * Builds the popup list of recent documents and keeps it in step with the settings store.
 * rebuild() turns the stored history into rows_, makes a row widget for each entry, and has
 * restyle() and sync_highlight() colour them. Clicks and list commands come back through
 * open_row(), forget_row() and clear_all(), which change the store or hand a path to the callback.
 * rows_, row_widgets_ and cursor_ share one numbering, in which the number just past the last row
 * stands for the clear button. After a change of the rows, the widgets have to be rebuilt before
 * they are styled or highlighted.
 */
#include "ui/toolbar/history_popup.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/commands/keymap.h"
#include "core/i18n/translations.h"
#include "ui/kit/icon_source.h"
#include "ui/kit/key_dispatcher.h"
#include "ui/kit/theme_registry.h"
#include "ui/toolbar/toolbar_target.h"

namespace ui::toolbar {

namespace {

QString tr_key(std::string_view key) { return QString::fromStdString(translations::t(key)); }

// One line of text, cut with an ellipsis where it does not fit.
class ElidedLabel : public QWidget {
public:
    // The ignored width policy lets the layout squeeze the label below its text's width, so a long
    // name is cut instead of asking for more room than the row has.
    ElidedLabel(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(fontMetrics().height());
    }
    const QString& text() const { return text_; }
    void set_colour(const QColor& c) {
        colour_ = c;
        update();
    }
    // The fixed height set in the constructor came from the old font, so it is worked out again
    // here.
    void set_pixel_size(int px) {
        QFont f = font();
        f.setPixelSize(px);
        setFont(f);
        setFixedHeight(fontMetrics().height());
    }

protected:
    // The text is cut at each paint from the width of that moment; text_ stays whole, so a wider
    // label shows more of it without being told.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(colour_);
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text_, Qt::ElideRight, width()));
    }

private:
    QString text_;
    QColor colour_;
};

}  // namespace

// One history entry on two lines: the name and the forget button above, the folder and the page
// below. A row keeps its place in the list for life; when the history changes it is thrown away
// and made again, which keeps index_ matching rows_.
class HistoryRowWidget : public QWidget {
public:
    HistoryRowWidget(std::size_t index, const ::toolbar::HistoryRow& row, HistoryPopup* popup, QWidget* parent)
        : QWidget(parent), index_(index), popup_(popup) {
        setObjectName(QStringLiteral("history-item%1").arg(index));
        setFixedHeight(40);
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(8, 0, 8, 0);
        v->setSpacing(0);
        // This stretch and the one at the end centre the two lines in the fixed row height.
        v->addStretch(1);
        auto* first = new QHBoxLayout;
        first->setSpacing(8);
        name_ = new ElidedLabel(QString::fromStdString(row.name), this);
        name_->setObjectName(QStringLiteral("history-name"));
        first->addWidget(name_, 1);
        forget_ = new QToolButton(this);
        forget_->setObjectName(QStringLiteral("history-forget%1").arg(index));
        forget_->setFocusPolicy(Qt::NoFocus);
        forget_->setAutoRaise(true);
        forget_->setFixedSize(20, 20);
        forget_->setIconSize(QSize(16, 16));
        // The button takes the mouse release itself, so a click on it does not also reach the
        // row's mouseReleaseEvent() and open the document.
        QObject::connect(forget_, &QToolButton::clicked, popup, [popup, index] { popup->forget_row(index); });
        first->addWidget(forget_, 0);
        v->addLayout(first);
        auto* second = new QHBoxLayout;
        second->setSpacing(8);
        folder_ = new ElidedLabel(QString::fromStdString(row.folder), this);
        folder_->setObjectName(QStringLiteral("history-folder"));
        folder_->set_pixel_size(12);
        second->addWidget(folder_, 1);
        // Pages are stored from zero and shown from one: a row.page of 4 reads as 5.
        page_ = new QLabel(QString::fromStdString(translations::replace_arg(translations::t("history.page"), "page",
                                                                             std::to_string(row.page + 1))),
                           this);
        page_->setObjectName(QStringLiteral("history-page"));
        QFont f = page_->font();
        f.setPixelSize(12);
        page_->setFont(f);
        second->addWidget(page_, 0);
        v->addLayout(second);
        v->addStretch(1);
    }

    void set_highlighted(bool on) {
        highlighted_ = on;
        update();
    }
    // Called from the popup's restyle(). A new row has neither text colours nor a close icon until
    // this has run once.
    void style(const ToolbarColors& c, const QString& forget_tip) {
        name_->set_colour(c.popover_text);
        folder_->set_colour(c.hint_text);
        page_->setStyleSheet(QStringLiteral("color: %1;").arg(c.hint_text.name(QColor::HexArgb)));
        // The icon is drawn in device pixels and then marked with the ratio, so it stays sharp at
        // 16 logical pixels: a ratio of 1.5 gives a picture of 24 by 24.
        const qreal dpr = devicePixelRatioF();
        QPixmap px = ui::kit::icon_pixmap(ui::kit::kit_asset_source(), QStringLiteral("icons/close.svg"), c.popover_text,
                                      QSize(qRound(16 * dpr), qRound(16 * dpr)));
        px.setDevicePixelRatio(dpr);
        forget_->setIcon(QIcon(px));
        forget_->setToolTip(forget_tip);
        row_colour_ = c.row_highlight;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // The keyboard highlight and the pointer each tint a row on their own, so two rows can be
        // tinted at once. WA_Hover, set in the constructor, brings the repaint when the pointer
        // enters or leaves.
        if (!highlighted_ && !underMouse()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(row_colour_);
        p.drawRoundedRect(rect(), 4, 4);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Opening waits for the release inside the row, so a press that is dragged off the row
        // does nothing.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) popup_->open_row(index_);
    }

private:
    std::size_t index_;
    // Not owned. The popup is this widget's parent and so outlives it.
    HistoryPopup* popup_;
    ElidedLabel* name_ = nullptr;
    ElidedLabel* folder_ = nullptr;
    QLabel* page_ = nullptr;
    QToolButton* forget_ = nullptr;
    QColor row_colour_;
    bool highlighted_ = false;
};

// Builds the fixed parts once: the list's holder, the empty message and the footer. The rows
// themselves come from rebuild(), here and again at each opening.
HistoryPopup::HistoryPopup(std::shared_ptr<SettingsStore> settings, std::function<void(const std::string&)> open_entry,
                           QWidget* parent)
    : QFrame(parent, Qt::Popup), settings_(std::move(settings)), open_entry_(std::move(open_entry)) {
    setObjectName(QStringLiteral("history-popover"));
    setFixedWidth(kWidth);
    setFocusPolicy(Qt::StrongFocus);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(4, 4, 4, 4);
    root->setSpacing(0);
    auto* list = new QWidget(this);
    list->setObjectName(QStringLiteral("history-list"));
    rows_layout_ = new QVBoxLayout(list);
    rows_layout_->setContentsMargins(0, 0, 0, 0);
    rows_layout_->setSpacing(0);
    root->addWidget(list);
    empty_ = new QLabel(tr_key("history.empty"), this);
    empty_->setObjectName(QStringLiteral("history-empty"));
    empty_->setFixedHeight(40);
    empty_->setContentsMargins(8, 0, 8, 0);
    root->addWidget(empty_);
    footer_ = new QWidget(this);
    footer_->setObjectName(QStringLiteral("history-footer"));
    auto* f = new QHBoxLayout(footer_);
    f->setContentsMargins(0, 8, 0, 0);
    clear_ = new QPushButton(tr_key("history.clear"), footer_);
    clear_->setObjectName(QStringLiteral("history-clear"));
    // A click must not take the focus away from the popup, which carries the key context for the
    // list commands.
    clear_->setFocusPolicy(Qt::NoFocus);
    // The checked state is used to show the keyboard highlight: sync_highlight() sets it and the
    // style sheet colours it like a row. A click flips it too, and the rebuild in clear_all() puts
    // it right again.
    clear_->setCheckable(true);
    connect(clear_, &QPushButton::clicked, this, [this] { clear_all(); });
    f->addWidget(clear_);
    f->addStretch(1);
    root->addWidget(footer_);

    // The popup is the list root: its key context and handlers.
    ui::kit::set_key_context(this, key_context::HistoryPopup);
    auto& keys = ui::kit::KeyDispatcher::instance();
    keys.on<pdf_viewer::ListPrev>(this, [this] { prev(); });
    keys.on<pdf_viewer::ListNext>(this, [this] { next(); });
    keys.on<pdf_viewer::ListConfirm>(this, [this] { confirm(); });
    keys.on<pdf_viewer::ListRemove>(this, [this] { remove_highlighted(); });
    keys.on<pdf_viewer::ListClose>(this, [this] { close(); });

    // A hidden popup skips the work because open_under() rebuilds before showing. The callback
    // holds this popup's address, so the destructor has to unsubscribe.
    subscription_ = settings_->subscribe([this](const AppConfig&) {
        if (isVisible()) rebuild();
    });
    connect(&ui::kit::Theme::instance(), &ui::kit::Theme::changed, this, [this] { restyle(); });
    rebuild();
}

// The store is shared and may live on after the popup, so the callback must not stay behind in it.
HistoryPopup::~HistoryPopup() { settings_->unsubscribe(subscription_); }

void HistoryPopup::set_forget_tooltip(const QString& text) {
    if (text == forget_tooltip_) return;
    forget_tooltip_ = text;
    restyle();
}

// Styles the popup through a sheet and then hands the colours to each row, because the rows paint
// their text and background themselves.
void HistoryPopup::restyle() {
    const ToolbarColors c = ToolbarColors::current();
    const auto rgba = [](const QColor& q) { return q.name(QColor::HexArgb); };
    setStyleSheet(QStringLiteral("QFrame#history-popover { background: %1; border: 1px solid %2; }"
                                 "QLabel#history-empty { color: %3; }"
                                 "QWidget#history-footer { border-top: 1px solid %2; }"
                                 "QPushButton#history-clear { color: %4; background: transparent; border: none;"
                                 " border-radius: 4px; padding: 2px 8px; }"
                                 "QPushButton#history-clear:hover, QPushButton#history-clear:checked"
                                 " { background: %5; }"
                                 "QToolButton { background: transparent; border: none; border-radius: 4px; }"
                                 "QToolButton:hover { background: %6; }")
                      .arg(rgba(c.popover_background), rgba(c.panel_border), rgba(c.hint_text), rgba(c.popover_text),
                           rgba(c.row_highlight), rgba(c.button_hover)));
    // Makes the plain QWidget draw its style sheet box, which the footer's top border needs.
    footer_->setAttribute(Qt::WA_StyledBackground);
    for (auto* w : row_widgets_) w->style(c, forget_tooltip_);
}

// Replaces all row widgets from the store's current history without reading the file; open_under()
// does that first.
void HistoryPopup::rebuild() {
    rows_ = ::toolbar::history_popup_rows(settings_->current().history);
    // Later: a forget click comes from a button inside the row.
    for (auto* w : row_widgets_) {
        // Until the event loop deletes it, the old row is still a child of the list, so it is
        // hidden to keep it from showing among the new ones.
        w->hide();
        rows_layout_->removeWidget(w);
        w->deleteLater();
    }
    row_widgets_.clear();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        auto* w = new HistoryRowWidget(i, rows_[i], this, this);
        rows_layout_->addWidget(w);
        row_widgets_.push_back(w);
    }
    // Texts read again each time, so a language switch shows at the next opening.
    empty_->setText(tr_key("history.empty"));
    clear_->setText(tr_key("history.clear"));
    empty_->setVisible(rows_.empty());
    footer_->setVisible(!rows_.empty());
    // Comes after the new rows exist, as they get their colours and icons here.
    restyle();
    sync_highlight();
    // A popup on screen has to take its new height now; a hidden one gets it in open_under().
    if (isVisible()) adjustSize();
}

void HistoryPopup::sync_highlight() {
    // With three rows, highlights 0 to 2 mark a row and 3 checks the clear button. In an empty
    // list a highlight of 0 would equal the size, so that case is ruled out for the button.
    for (std::size_t i = 0; i < row_widgets_.size(); ++i) row_widgets_[i]->set_highlighted(cursor_.highlight == i);
    clear_->setChecked(!rows_.empty() && cursor_.highlight == rows_.size());
}

void HistoryPopup::open_under(QWidget* anchor) {
    settings_->reload_history();
    rebuild();
    // The size must be settled before the position, which depends on the width.
    adjustSize();
    QPoint at = anchor->mapToGlobal(QPoint(0, anchor->height()));
    if (const QScreen* screen = anchor->screen()) {
        const QRect area = screen->availableGeometry();
        // Keeps the popup within the screen's sides. On a screen from 0 to 1919, an anchor at 1800
        // gives min(1800, 1919 - 420) = 1499. Should the screen be narrower than the popup, the
        // left edge wins.
        at.setX(std::max(area.left(), std::min(at.x(), area.right() - width())));
    }
    move(at);
    show();
    // Focus once, on opening; later renders leave it where it is.
    setFocus(Qt::PopupFocusReason);
}

void HistoryPopup::prev() {
    cursor_.prev(rows_.size());
    sync_highlight();
}

void HistoryPopup::next() {
    cursor_.next(rows_.size());
    sync_highlight();
}

// Enter takes the same paths as the mouse: a row opens, the clear button clears.
void HistoryPopup::confirm() {
    const auto c = cursor_.confirm(rows_.size());
    switch (c.target) {
    case ::toolbar::ListCursor::Target::None: return;
    case ::toolbar::ListCursor::Target::Entry: open_row(c.entry); return;
    case ::toolbar::ListCursor::Target::Action: clear_all(); return;
    }
}

void HistoryPopup::remove_highlighted() {
    if (const auto row = cursor_.removable(rows_.size())) forget_row(*row);
}

void HistoryPopup::open_row(std::size_t row) {
    if (row >= rows_.size()) return;
    // A copy, since a reference into rows_ would dangle if the list were rebuilt while the
    // document opens.
    const std::string path = rows_[row].path;
    // Closed before the callback runs, so the popup is not left over whatever the opening shows.
    close();
    if (open_entry_) open_entry_(path);
}

void HistoryPopup::forget_row(std::size_t row) {
    if (row >= rows_.size()) return;
    // Copied for the same reason: a store notification during the call could refill rows_.
    const std::string path = rows_[row].path;
    settings_->forget_document(path);
    // Read again before the clamp, which needs the count after the removal.
    rows_ = ::toolbar::history_popup_rows(settings_->current().history);
    // Clamped as after the remove key, so a click never leaves "clear all" highlighted.
    cursor_.clamp_after_remove(rows_.size());
    rebuild();
}

// The popup stays open. With zero rows rebuild() hides the footer and shows the empty message.
void HistoryPopup::clear_all() {
    settings_->clear_history();
    cursor_.clamp_after_remove(0);
    rebuild();
}

}  // namespace ui::toolbar
