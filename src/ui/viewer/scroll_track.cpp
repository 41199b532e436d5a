/*
 * Shows a scroll bar's thumb and turns left-button presses and drags into ScrollTrack's signals.
 * The thumb is a child of the track, so a press on it starts a drag and a press beside it reaches
 * the track. Neither handler moves the thumb: it follows a drag once set_thumb brings the new
 * geometry.
 */
#include "ui/viewer/scroll_track.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

#include "ui/kit/app_colors.h"
#include "ui/kit/theme_registry.h"

namespace ui::viewer {

using ui::kit::to_qcolor;

// Emits the signals of the track, which is its parent and so outlives it.
class ThumbWidget : public QWidget {
public:
    explicit ThumbWidget(ScrollTrack* track) : QWidget(track), track_(track) {}

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        emit track_->thumb_pressed(event->globalPosition());
    }
    // The press grabs the mouse, so moves and the release anywhere in the
    // window reach the drag while it lasts.
    void mouseMoveEvent(QMouseEvent* event) override { emit track_->thumb_moved(event->globalPosition()); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        emit track_->thumb_released();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(to_qcolor(ui::kit::AppColors::global().scrollbar_thumb));
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }

private:
    ScrollTrack* track_;
};

ScrollTrack::ScrollTrack(QWidget* view, Qt::Orientation orientation) : QWidget(view), orientation_(orientation) {
    const bool vertical = orientation == Qt::Vertical;
    setObjectName(vertical ? QStringLiteral("vscroll-track") : QStringLiteral("hscroll-track"));
    thumb_widget_ = new ThumbWidget(this);
    thumb_widget_->setObjectName(vertical ? QStringLiteral("vscroll-thumb") : QStringLiteral("hscroll-thumb"));
}

void ScrollTrack::set_thumb(::viewer::ThumbGeometry thumb) {
    // The exact geometry is kept for thumb(), while the widget takes whole pixels: offset 10.5 and
    // length 40.4 become 11 and 40.
    thumb_ = thumb;
    const int offset = static_cast<int>(std::lround(thumb.offset));
    const int length = static_cast<int>(std::lround(thumb.length));
    if (orientation_ == Qt::Vertical)
        thumb_widget_->setGeometry(0, offset, kTrackThickness, length);
    else
        thumb_widget_->setGeometry(offset, 0, length, kTrackThickness);
}

void ScrollTrack::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // The position is local to the track, so 0 is its top or left end.
    emit track_pressed(static_cast<float>(orientation_ == Qt::Vertical ? event->position().y() : event->position().x()));
}

// Left empty on purpose of the look: the track draws no ground, just the thumb shows.
void ScrollTrack::paintEvent(QPaintEvent*) {}

}  // namespace ui::viewer
