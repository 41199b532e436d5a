#include "ui/kit/elided_text.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

namespace ui::kit {

namespace {

QAccessibleInterface* elided_text_factory(const QString&, QObject* object) {
    if (auto* text = qobject_cast<ElidedText*>(object)) return new QAccessibleWidget(text, QAccessible::StaticText);
    return nullptr;
}

}  // namespace

ElidedText::ElidedText(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // A screen reader reads the whole text, not what fits.
    setAccessibleName(text);
    QAccessible::installFactory(elided_text_factory);
    // An interface made while the base was being built is the base's.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(this);
        made && made->role() != QAccessible::StaticText)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

QString ElidedText::shown_text() const { return fontMetrics().elidedText(text_, Qt::ElideRight, width()); }

// Advances round down; a pixel or two more keeps a text that fits uncut.
QSize ElidedText::sizeHint() const { return {fontMetrics().horizontalAdvance(text_) + 2, fontMetrics().height()}; }

QSize ElidedText::minimumSizeHint() const { return {0, fontMetrics().height()}; }

void ElidedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, shown_text());
}

}  // namespace ui::kit
