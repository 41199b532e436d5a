/*
 * Turns a document's facts into short texts and shows them in a fixed-height strip. The two free
 * functions build the texts, and set_texts compares them with the ones already shown and rebuilds
 * the whole row of child widgets when they differ. Colours go on the bar's own palette, which the
 * child texts inherit, so a theme change needs no rebuild.
 */
#include "ui/shell/status_bar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>

#include "core/model/document_facts.h"
#include "core/shell/status_items.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/elided_text.h"
#include "ui/kit/theme_registry.h"

namespace ui::shell {

std::vector<std::string> status_items_of(const model::DocumentFacts& facts) {
    return ::shell::status_items({.page_count = facts.page_count(),
                                .file_size = facts.file_size(),
                                .title = facts.title(),
                                .author = facts.author(),
                                .creation_date = facts.creation_date(),
                                .pdf_version = facts.pdf_version()});
}

std::optional<std::string> status_outline_text(const model::DocumentFacts& facts, std::optional<std::size_t> row) {
    // A row at or past the end of the outline counts as no row, so an index kept from a longer
    // outline gives no text.
    if (!row || *row >= facts.outline().size()) return std::nullopt;
    return facts.outline()[*row].title;
}

namespace {

// Null for other objects lets Qt go on to its remaining factories.
QAccessibleInterface* status_bar_factory(const QString&, QObject* object) {
    if (auto* bar = qobject_cast<StatusBar*>(object)) return new QAccessibleWidget(bar, QAccessible::StatusBar);
    return nullptr;
}

}  // namespace

StatusBar::StatusBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("status-bar"));
    QAccessible::installFactory(status_bar_factory);
    // An interface made while the base was being built is the base's.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(this);
        made && made->role() != QAccessible::StatusBar)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    setFixedHeight(kHeight);
    setAutoFillBackground(true);
    QFont small = font();
    small.setPixelSize(12);
    setFont(small);
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(8, 0, 8, 0);
    layout_->setSpacing(16);
    apply_colors();
    set_texts(std::nullopt, {});
    ui::kit::on_theme_change(this, [this] { apply_colors(); });
}

void StatusBar::apply_colors() {
    const ui::kit::AppColors colors = ui::kit::AppColors::global();
    QPalette p = palette();
    p.setColor(QPalette::Window, ui::kit::to_qcolor(colors.status_bar_background));
    p.setColor(QPalette::WindowText, ui::kit::to_qcolor(colors.toolbar_text));
    setPalette(p);
}

void StatusBar::set_texts(const std::optional<std::string>& left, const std::vector<std::string>& items) {
    // The count test lets the constructor's first call through: its empty texts equal the empty
    // members, yet the layout still has to be filled.
    if (left == left_ && items == items_ && layout_->count() > 0) return;
    left_ = left;
    items_ = items;
    apply_colors();
    // takeAt hands the item over, so both it and its widget are deleted here. Stretch and spacing
    // have a null widget, which delete accepts.
    while (QLayoutItem* item = layout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (left_) {
        auto* text = new ui::kit::ElidedText(QString::fromStdString(*left_), this);
        text->setObjectName(QStringLiteral("status-outline"));
        layout_->addWidget(text, 0);
    }
    layout_->addStretch(1);
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const QString text = QString::fromStdString(items_[i]);
        QWidget* item = nullptr;
        // Only the first fact may be elided; the fixed policy on the others keeps them at their
        // full text width.
        if (i == 0) {
            item = new ui::kit::ElidedText(text, this);
        } else {
            auto* label = new QLabel(text, this);
            label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
            item = label;
        }
        item->setObjectName(QStringLiteral("status-item%1").arg(i));
        layout_->addWidget(item, 0);
    }
    layout_->addSpacing(10);
}

}  // namespace ui::shell
