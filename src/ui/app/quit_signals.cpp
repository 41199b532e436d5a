#include "ui/app/quit_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include "platform/termination_signal.h"

void quit_on_termination_signals() {
    const int fd = platform::termination_signal_fd();
    if (fd < 0) return;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        platform::clear_termination_signal();
        QCoreApplication::quit();
    });
}
