/*
 * Reports the peak memory once the view has first painted page tiles, if the environment names a
 * descriptor. The view's signal posts an event to a LineWriter, which writes the line and deletes
 * itself. On Windows nothing is written.
 */
#include "ui/app/first_page_signal.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>

#include <cstdio>
#include <cstdlib>

#include "ui/viewer/main_view.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace ui::app {

namespace {

long peak_rss_kib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    // A line such as "VmHWM:   5120 kB" loses its six-character label and gives 5120; -1 stands
    // for a failure.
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

// Writes the line from a posted event of high priority: behind the paint and
// its flush to the screen, ahead of the work queued for after page 1.
class LineWriter : public QObject {
public:
    LineWriter(QObject* parent, int fd) : QObject(parent), fd_(fd) {}

    bool event(QEvent* event) override {
        // Deferred deletion also arrives through event(), so other types must go on to QObject.
        if (event->type() != QEvent::User) return QObject::event(event);
        write_line(fd_);
        deleteLater();
        return true;
    }

private:
    int fd_;
};

}  // namespace

void signal_first_page_drawn(ui::viewer::MainView& view) {
    bool ok = false;
    const int fd = qEnvironmentVariableIntValue("TARVOK_FIRST_PAGE_FD", &ok);
    if (!ok || fd < 0) return;
    auto* writer = new LineWriter(&view, fd);
    // The writer is a child of the view and the connection's context, so it goes with the view if
    // nothing is ever painted.
    QObject::connect(&view, &ui::viewer::MainView::first_tiles_painted, writer, [writer] {
        QCoreApplication::postEvent(writer, new QEvent(QEvent::User), Qt::HighEventPriority);
    }, Qt::SingleShotConnection);
}

}  // namespace ui::app
