#include "ui/viewer/scroll_track.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

#include "ui/kit/app_colors.h"
#include "ui/kit/theme_registry.h"
#include "ui/viewer/main_view.h"

namespace ui::viewer {

using ui::kit::to_qcolor;

class ThumbWidget : public QWidget {
public:
    ThumbWidget(ScrollTrack* track, MainView* view) : QWidget(track), track_(track), view_(view) {}

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        const QPointF p = view_->mapFromGlobal(event->globalPosition());
        if (track_->orientation_ == Qt::Vertical)
            view_->state().begin_vertical_thumb_drag(static_cast<float>(p.y()));
        else
            view_->state().begin_horizontal_thumb_drag(static_cast<float>(p.x()));
        view_->schedule_frame();
    }
    // The press grabs the mouse, so moves and the release anywhere in the
    // window reach the drag while it lasts.
    void mouseMoveEvent(QMouseEvent* event) override {
        auto& state = view_->state();
        if (!state.vertical_thumb_drag && !state.horizontal_thumb_drag) return;
        const QPointF p = view_->mapFromGlobal(event->globalPosition());
        state.drag_scroll_thumb({static_cast<float>(p.x()), static_cast<float>(p.y())});
        view_->run_frame();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        if (view_->state().end_thumb_drags()) view_->schedule_frame();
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
    MainView* view_;
};

ScrollTrack::ScrollTrack(MainView* view, Qt::Orientation orientation)
    : QWidget(view), view_(view), orientation_(orientation) {
    const bool vertical = orientation == Qt::Vertical;
    setObjectName(vertical ? QStringLiteral("vscroll-track") : QStringLiteral("hscroll-track"));
    thumb_widget_ = new ThumbWidget(this, view);
    thumb_widget_->setObjectName(vertical ? QStringLiteral("vscroll-thumb") : QStringLiteral("hscroll-thumb"));
}

void ScrollTrack::set_thumb(::viewer::ThumbGeometry thumb) {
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
    const float pointer = static_cast<float>(orientation_ == Qt::Vertical ? event->position().y() : event->position().x());
    if (orientation_ == Qt::Vertical)
        view_->state().on_vertical_track_click(pointer, thumb_, ::viewer::Clock::now());
    else
        view_->state().on_horizontal_track_click(pointer, thumb_, ::viewer::Clock::now());
    view_->schedule_frame();
}

void ScrollTrack::paintEvent(QPaintEvent*) {}

}  // namespace ui::viewer
