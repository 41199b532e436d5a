#pragma once
// The view's scroll bars: a track that pages when pressed and a thumb that
// drags. They report the presses and drags; the view moves its state.

#include <QPointF>
#include <QWidget>

#include "core/viewer/scroll_animation.h"

namespace ui::viewer {

inline constexpr int kTrackThickness = 12;

// A scroll track with its thumb; presses page, the thumb drags.
class ScrollTrack : public QWidget {
    Q_OBJECT
public:
    ScrollTrack(QWidget* view, Qt::Orientation orientation);
    void set_thumb(::viewer::ThumbGeometry thumb);
    ::viewer::ThumbGeometry thumb() const { return thumb_; }
    QWidget* thumb_widget() const { return thumb_widget_; }

signals:
    // A left press on the track, at `pointer` along it.
    void track_pressed(float pointer);
    // The thumb's left-button drag, at the pointer's global position.
    void thumb_pressed(QPointF global);
    void thumb_moved(QPointF global);
    void thumb_released();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::Orientation orientation_;
    ::viewer::ThumbGeometry thumb_;
    QWidget* thumb_widget_ = nullptr;
};

}  // namespace ui::viewer
