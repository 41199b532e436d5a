/*
 * Shows past searches in a popup and reports what the user does with them. entries_ and highlight_
 * are the whole state, and rebuild() makes the rows anew from them after each change. The
 * highlight runs from 0 to entries_.size(), where the last value stands for the clear button below
 * the rows. Key commands and mouse clicks end in the same signals. The popup does not edit its
 * entries itself: the owner answers a forget or clear request by passing a new list to
 * set_entries().
 */
#include "ui/search/search_history_popup.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/commands/command.h"
#include "core/commands/keymap.h"
#include "core/i18n/translations.h"
#include "core/viewer/search_controller.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/icon_source.h"
#include "ui/kit/key_dispatcher.h"
#include "ui/kit/theme_registry.h"

namespace ui::search {
namespace {

constexpr int kRowHeight = 26;
// Also part of the sum for the label's width in rebuild(), so the two change together.
constexpr int kRowPadding = 8;
constexpr int kForgetIcon = 12;

QString tr_text(const char* key) { return QString::fromStdString(translations::t(key)); }
QString css(const theme::Hsla& colour) { return ui::kit::to_qcolor(colour).name(QColor::HexArgb); }

}  // namespace

SearchHistoryPopup::SearchHistoryPopup(QWidget* owner) : QFrame(owner, Qt::Popup) {
    setObjectName(QStringLiteral("search-history-popover"));
    ui::kit::set_key_context(this, key_context::SearchHistoryPopup);
    setFocusPolicy(Qt::StrongFocus);
    setFixedWidth(kWidth);
    setFrameShape(QFrame::StyledPanel);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(4, 4, 4, 4);
    column_->setSpacing(0);
    register_commands();
}

// The handlers capture this, so they must leave the shared dispatcher before the object is gone.
SearchHistoryPopup::~SearchHistoryPopup() { ui::kit::KeyDispatcher::instance().remove_handlers(this); }

void SearchHistoryPopup::register_commands() {
    using namespace pdf_viewer;
    auto& keys = ui::kit::KeyDispatcher::instance();
    // Stepping changes just the highlight, but the lit row gets its colour when it is made, so the
    // rows are rebuilt. The popup's size stays the same and needs no adjustment.
    keys.on<ListPrev>(this, [this] {
        highlight_ = ::viewer::step_list_highlight(highlight_, entries_.size(), false);
        rebuild();
    });
    keys.on<ListNext>(this, [this] {
        highlight_ = ::viewer::step_list_highlight(highlight_, entries_.size(), true);
        rebuild();
    });
    keys.on<ListConfirm>(this, [this] { confirm(); });
    keys.on<ListRemove>(this, [this] { remove_highlighted(); });
    keys.on<ListClose>(this, [this] { hide(); });
}

void SearchHistoryPopup::open_under(QWidget* anchor, std::vector<std::string> entries,
                                    std::optional<std::optional<std::size_t>> highlight) {
    entries_ = std::move(entries);
    // The outer optional says whether to change the highlight and the inner one is its value: an
    // empty outer keeps the old highlight, an outer holding an empty inner lights no row. A kept
    // index may lie past a shorter list, which confirm() and remove_highlighted() check for.
    if (highlight) highlight_ = *highlight;
    rebuild();
    // Sized after the rows exist and before show(), so the popup does not appear at its old
    // height; its top left corner goes to the anchor's bottom left.
    adjustSize();
    move(anchor->mapToGlobal(QPoint(0, anchor->height())));
    show();
    setFocus(Qt::PopupFocusReason);
}

void SearchHistoryPopup::set_entries(std::vector<std::string> entries) {
    entries_ = std::move(entries);
    rebuild();
    adjustSize();
}

void SearchHistoryPopup::confirm() {
    // An index equal to the size is valid here, as it means the clear button: with 3 entries, 0 to
    // 2 choose a text, 3 clears and 4 is ignored.
    if (!highlight_ || *highlight_ > entries_.size()) return;
    if (*highlight_ == entries_.size()) {
        emit clear_requested();
        return;
    }
    // Copied before hide(), which emits closed() at once; a slot on that signal may replace
    // entries_. Listeners so get closed() before chosen().
    const QString text = QString::fromStdString(entries_[*highlight_]);
    hide();
    emit chosen(text);
}

void SearchHistoryPopup::remove_highlighted() {
    // Nothing is removed while the clear button is lit or the list is empty, and the check keeps
    // size() - 1 below from wrapping round at zero.
    if (!highlight_ || *highlight_ >= entries_.size()) return;
    // Kept apart because highlight_ moves before the entry is read. It has to move before the
    // signal, since a slot may call set_entries() and rebuild with it.
    const std::size_t at = *highlight_;
    // Clamped before the list comes back shorter.
    highlight_ = ::viewer::highlight_after_remove(highlight_, entries_.size() - 1);
    emit forget_requested(QString::fromStdString(entries_[at]));
}

void SearchHistoryPopup::rebuild() {
    // Later: a click on one of them may be what asked for the rebuild.
    const auto drop = [this](QWidget* w) {
        if (!w) return;
        column_->removeWidget(w);
        w->hide();
        w->setObjectName({});
        for (QObject* child : w->findChildren<QObject*>()) child->setObjectName({});
        w->deleteLater();
    };
    for (QWidget* row : rows_) drop(row);
    rows_.clear();
    drop(empty_);
    empty_ = nullptr;
    drop(footer_);
    footer_ = nullptr;
    // The clear button is a child of the footer and goes with it, so just the pointer is reset.
    clear_ = nullptr;

    const ui::kit::AppColors c = ui::kit::AppColors::global();
    setStyleSheet(QStringLiteral("#search-history-popover { background: %1; color: %2; border: 1px solid %3; }"
                                 "QToolButton { border: none; border-radius: 4px; padding: 2px 6px; }"
                                 "QToolButton:hover { background: %4; }")
                      .arg(css(c.popover_background), css(c.popover_text), css(c.border), css(c.button_hover)));
    const QString row_hover = css(c.list_hover);

    if (entries_.empty()) {
        auto* empty = new QLabel(tr_text("search.history_empty"), this);
        empty->setObjectName(QStringLiteral("search-history-empty"));
        empty->setFixedHeight(kRowHeight);
        empty->setContentsMargins(kRowPadding, 0, kRowPadding, 0);
        empty->setStyleSheet(QStringLiteral("color: %1;").arg(css(c.muted_text)));
        column_->addWidget(empty);
        empty_ = empty;
        // An empty list gets no footer, so clear_ stays null.
        return;
    }
    const QString forget_tip = [] {
        const QString text = tr_text("search.history_forget");
        const QString keys =
            ui::kit::KeyDispatcher::instance().shortcut_text(pdf_viewer::ListRemove{}, key_context::SearchHistoryPopup);
        return keys.isEmpty() ? text : text + QStringLiteral("  ") + keys;
    }();
    const qreal dpr = devicePixelRatioF();
    QPixmap close_icon = ui::kit::icon_pixmap(ui::kit::kit_asset_source(), QStringLiteral("icons/close.svg"),
                                          ui::kit::to_qcolor(c.popover_text), QSize(kForgetIcon, kForgetIcon) * dpr);
    close_icon.setDevicePixelRatio(dpr);

    for (std::size_t i = 0; i < entries_.size(); ++i) {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("search-history-item%1").arg(i));
        row->setAttribute(Qt::WA_StyledBackground);
        row->setAttribute(Qt::WA_Hover);
        row->setFixedHeight(kRowHeight);
        // An empty highlight_ equals no index, so no row is lit then.
        const bool lit = highlight_ == i;
        // The rule names the row's id so that the background does not spread to the label and
        // button inside it.
        row->setStyleSheet(QStringLiteral("#%1 { border-radius: 4px; background: %2; } #%1:hover { background: %3; }")
                               .arg(row->objectName(), lit ? row_hover : QStringLiteral("transparent"), row_hover));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(kRowPadding, 0, kRowPadding, 0);
        line->setSpacing(8);
        const QString text = QString::fromStdString(entries_[i]);
        auto* label = new QLabel(row);
        // Keeps a search that contains markup from being shown as rich text.
        label->setTextFormat(Qt::PlainText);
        label->setMinimumWidth(0);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // What is left beside the fixed parts: 8 for the column's two margins, 16 for the row's
        // padding, 8 for the spacing and 24 kept for the forget button, so kWidth - 56.
        const int room = kWidth - 8 - 2 * kRowPadding - 8 - 24;
        label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, room));
        line->addWidget(label, 1);
        auto* forget = new QToolButton(row);
        forget->setObjectName(QStringLiteral("search-history-forget%1").arg(i));
        forget->setAutoRaise(true);
        forget->setFocusPolicy(Qt::NoFocus);
        forget->setIcon(close_icon);
        forget->setToolTip(forget_tip);
        line->addWidget(forget);
        // Forgetting keeps the popup open; the highlight stays, clamped to the shorter list.
        connect(forget, &QToolButton::clicked, this, [this, text] {
            highlight_ = ::viewer::highlight_after_remove(highlight_, entries_.empty() ? 0 : entries_.size() - 1);
            emit forget_requested(text);
        });
        row->installEventFilter(this);
        // The full text, not the elided one on the label; eventFilter() reads it back and knows a
        // row by this property.
        row->setProperty("entry", text);
        column_->insertWidget(static_cast<int>(i), row);
        rows_.push_back(row);
    }
    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("search-history-footer"));
    footer->setAttribute(Qt::WA_StyledBackground);
    footer->setStyleSheet(QStringLiteral("#search-history-footer { border-top: 1px solid %1; margin-top: 4px; }")
                              .arg(css(c.input_border)));
    auto* footer_row = new QHBoxLayout(footer);
    footer_row->setContentsMargins(0, 4, 0, 0);
    clear_ = new QToolButton(footer);
    clear_->setObjectName(QStringLiteral("search-history-clear"));
    clear_->setAutoRaise(true);
    clear_->setFocusPolicy(Qt::NoFocus);
    clear_->setText(tr_text("search.history_clear"));
    // The position after the last entry lights the clear button, matching confirm().
    if (highlight_ == entries_.size()) clear_->setStyleSheet(QStringLiteral("background: %1;").arg(row_hover));
    connect(clear_, &QToolButton::clicked, this, &SearchHistoryPopup::clear_requested);
    footer_row->addWidget(clear_);
    footer_row->addStretch(1);
    column_->addWidget(footer);
    footer_ = footer;
}

bool SearchHistoryPopup::eventFilter(QObject* watched, QEvent* event) {
    // A release on the label passes up to the row, while the forget button takes its own left
    // clicks, so forgetting an entry does not choose it too.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        const QVariant entry = watched->property("entry");
        if (entry.isValid()) {
            // The text is already held in entry, so hiding first, with closed() sent from it,
            // cannot change what is chosen.
            hide();
            emit chosen(entry.toString());
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void SearchHistoryPopup::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    // Sent however the popup was hidden: by a choice, the close command or a click outside.
    emit closed();
}

}  // namespace ui::search
