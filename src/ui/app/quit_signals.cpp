#include "ui/app/quit_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include "platform/termination_signal.h"

namespace ui::app {

void quit_on_termination_signals() {
    const int fd = platform::termination_signal_fd();
    if (fd < 0) return;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        platform::clear_termination_signal();
        // Not quit(): that first asks every window to close, and an open
        // editor with changes, a dialog or a box can refuse or wait for an
        // answer. exit() ends every event loop at once; the quit hook still
        // writes the session.
        QCoreApplication::exit(0);
    });
}

}  // namespace ui::app
