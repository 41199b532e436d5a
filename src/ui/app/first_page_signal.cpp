#include "ui/app/first_page_signal.h"

#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "ui/viewer/main_view.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

long peak_rss_kib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

void write_line(int fd) {
#ifndef _WIN32
    char line[64];
    const int n = std::snprintf(line, sizeof line, "first-page %ld\n", peak_rss_kib());
    if (n > 0) (void)!::write(fd, line, static_cast<std::size_t>(n));
#else
    (void)fd;
#endif
}

// Watches the page area's paints; the frame's display list is the one painted.
class PaintWatch : public QObject {
public:
    PaintWatch(viewer_ui::MainView& view, int fd) : QObject(&view), view_(&view), fd_(fd) {}

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Paint || done_ || !drawn_image()) return false;
        done_ = true;
        // Queued behind the paint and its flush to the screen.
        QTimer::singleShot(0, this, [this] {
            write_line(fd_);
            deleteLater();
        });
        return false;
    }

private:
    bool drawn_image() const {
        if (view_->state().page_count() == 0) return false;
        for (const auto& item : view_->display_list())
            if (item.kind == viewer::PaintItem::Kind::Image && view_->image(item.image)) return true;
        return false;
    }

    viewer_ui::MainView* view_;
    int fd_;
    bool done_ = false;
};

}  // namespace

void signal_first_page_drawn(viewer_ui::MainView& view) {
    bool ok = false;
    const int fd = qEnvironmentVariableIntValue("TARVOK_FIRST_PAGE_FD", &ok);
    if (!ok || fd < 0) return;
    view.page_area()->installEventFilter(new PaintWatch(view, fd));
}
