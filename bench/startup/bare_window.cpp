// The reference for the start-up measure: the least a Qt Widgets program
// does to put a titled, painted window on screen. With TARVOK_FIRST_PAGE_FD
// set it writes the same line the viewer writes once its first page is drawn.
#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

long peak_rss_kib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

class Window : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0x40, 0x40, 0x48));
        p.fillRect(rect().adjusted(100, 80, -100, -40), Qt::white);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Page 1"));
        if (reported_) return;
        reported_ = true;
        // After the paint has reached the screen: queued behind the flush.
        QTimer::singleShot(0, this, [] {
            const char* fd = std::getenv("TARVOK_FIRST_PAGE_FD");
            if (!fd) return;
            char line[64];
            const int n = std::snprintf(line, sizeof line, "first-page %ld\n", peak_rss_kib());
            if (n > 0) (void)!::write(std::atoi(fd), line, static_cast<std::size_t>(n));
        });
    }

private:
    bool reported_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Window window;
    window.setWindowTitle(QStringLiteral("Bare Qt window"));
    window.resize(1000, 700);  // the viewer's first size
    window.show();
    return app.exec();
}
