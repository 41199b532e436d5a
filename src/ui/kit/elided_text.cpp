#include "ui/kit/elided_text.h"

#include <QPainter>

namespace ui::kit {

ElidedText::ElidedText(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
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
