/*
 * Lays out a fixed-height row with a message and a reload button on the left and a dismiss button
 * at the far right. The constructor builds the widgets once and passes their clicks on as the
 * bar's own signals, changing nothing itself. Everything that depends on language, theme, key
 * bindings or screen scale is set in one refresh step, run at construction, on a theme change and
 * at each show.
 */
#include "ui/shell/changed_file_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include "core/commands/command.h"
#include "core/commands/keymap.h"
#include "core/i18n/translations.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/icon_source.h"
#include "ui/kit/key_dispatcher.h"
#include "ui/kit/theme_registry.h"

namespace ui::shell {

namespace {

constexpr int kPadding = 8;
constexpr int kGap = 8;
constexpr int kIconSize = 14;

QString tr_text(const char* key) { return QString::fromStdString(translations::t(key)); }

// HexArgb writes #AARRGGBB, which Qt style sheets read, so a translucent theme colour keeps its
// alpha.
QString css(const theme::Hsla& colour) { return ui::kit::to_qcolor(colour).name(QColor::HexArgb); }

}  // namespace

ChangedFileBar::ChangedFileBar(QWidget* parent) : QWidget(parent) {
    // The style sheet built in sync() selects by this name and the message's; renaming either here
    // alone drops its styling.
    setObjectName(QStringLiteral("update-bar"));
    // A QWidget subclass paints no style sheet background or border without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kPadding, 0, kPadding, 0);
    row->setSpacing(kGap);

    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("update-message"));
    message_->setTextFormat(Qt::PlainText);
    message_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(message_, 0, Qt::AlignVCenter);

    // Flat and without focus: a click must not take the keys from the pages.
    reload_ = new QToolButton(this);
    reload_->setObjectName(QStringLiteral("update-reload"));
    reload_->setAutoRaise(true);
    reload_->setFocusPolicy(Qt::NoFocus);
    row->addWidget(reload_, 0, Qt::AlignVCenter);
    row->addStretch(1);

    dismiss_ = new QToolButton(this);
    dismiss_->setObjectName(QStringLiteral("update-dismiss"));
    dismiss_->setAutoRaise(true);
    dismiss_->setFocusPolicy(Qt::NoFocus);
    dismiss_->setIconSize(QSize(kIconSize, kIconSize));
    row->addWidget(dismiss_, 0, Qt::AlignVCenter);

    connect(reload_, &QToolButton::clicked, this, &ChangedFileBar::reload_clicked);
    connect(dismiss_, &QToolButton::clicked, this, &ChangedFileBar::dismiss_clicked);
    // Needs all three child widgets, so it comes after they are made.
    sync();
    ui::kit::on_theme_change(this, [this] { sync(); });
}

void ChangedFileBar::showEvent(QShowEvent* event) {
    sync();
    QWidget::showEvent(event);
}

void ChangedFileBar::sync() {
    const ui::kit::AppColors c = ui::kit::AppColors::global();
    setStyleSheet(QStringLiteral("#update-bar { background: %1; border-bottom: 1px solid %2; }"
                                 "#update-message { font-size: 12px; color: %3; }")
                      .arg(css(c.bar_background), css(c.border), css(c.bar_muted_text)));
    message_->setText(tr_text("update.message"));
    reload_->setText(tr_text("update.reload"));
    // Looked up on each refresh; with no shortcut text the tooltip is just the button's label.
    const QString keys =
        ui::kit::KeyDispatcher::instance().shortcut_text(pdf_viewer::ReloadFile{}, key_context::PdfViewer);
    reload_->setToolTip(keys.isEmpty() ? reload_->text() : reload_->text() + QStringLiteral("  ") + keys);
    dismiss_->setToolTip(tr_text("update.dismiss"));
    // A hidden bar draws no icon; showing it calls this again.
    if (!isVisible()) return;
    // Drawn in device pixels, then tagged with the ratio: at 1.5 the pixmap is 21 pixels wide and
    // still takes 14 in the layout.
    const qreal dpr = devicePixelRatioF();
    QPixmap icon = ui::kit::icon_pixmap(ui::kit::kit_asset_source(), QStringLiteral("icons/close.svg"),
                                    ui::kit::to_qcolor(c.foreground), QSize(kIconSize, kIconSize) * dpr);
    icon.setDevicePixelRatio(dpr);
    dismiss_->setIcon(icon);
}

}  // namespace ui::shell
