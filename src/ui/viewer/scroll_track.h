#pragma once
// The view's scroll bars: a track that pages when pressed and a thumb that
// drags. Both only drive the view's state and ask it for frames.

#include <QWidget>

#include "core/viewer/scroll_animation.h"

namespace ui::viewer {

class MainView;

inline constexpr int kTrackThickness = 12;

// A scroll track with its thumb; presses page, the thumb drags.
class ScrollTrack : public QWidget {
    Q_OBJECT
public:
    ScrollTrack(MainView* view, Qt::Orientation orientation);
    void set_thumb(::viewer::ThumbGeometry thumb);
    ::viewer::ThumbGeometry thumb() const { return thumb_; }
    QWidget* thumb_widget() const { return thumb_widget_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend class ThumbWidget;
    MainView* view_;
    Qt::Orientation orientation_;
    ::viewer::ThumbGeometry thumb_;
    QWidget* thumb_widget_ = nullptr;
};

}  // namespace ui::viewer
