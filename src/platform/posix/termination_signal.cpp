/*
 * Turns SIGTERM and SIGINT into readable bytes on a pipe, so ordinary code can poll for them. The
 * first use creates the pipe and installs the handlers; the result, even -1, is kept for good.
 */
#include "platform/termination_signal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace platform {

namespace {

int write_end = -1;

extern "C" void on_termination(int) {
    const char byte = 1;
    // Only async-signal-safe calls here; a full pipe already says enough.
    [[maybe_unused]] const auto written = ::write(write_end, &byte, 1);
}

int make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    // Must be set before the handlers are installed, since a signal may arrive at once.
    write_end = fds[1];
    struct sigaction action {};
    action.sa_handler = on_termination;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &action, nullptr) != 0 || ::sigaction(SIGINT, &action, nullptr) != 0) return -1;
    return fds[0];
}

}  // namespace

int termination_signal_fd() {
    static const int fd = make_pipe();
    return fd;
}

void clear_termination_signal() {
    const int fd = termination_signal_fd();
    if (fd < 0) return;
    char bytes[16];
    // The pipe is non-blocking, so this ends when it is empty.
    while (::read(fd, bytes, sizeof bytes) > 0) {
    }
}

}  // namespace platform
