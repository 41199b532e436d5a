// focus_return WINDOW [SECONDS]: prints "ready" once it watches the X
// window WINDOW (decimal or 0x hex), then ends with 0 as soon as that window
// has lost the keyboard focus and got it back, or with 1 when that has not
// happened within SECONDS (60 by default). For the window tests: what the
// window system does after a click has settled once the focus is back, so
// keys typed then come after every focus change the click caused.
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s WINDOW [SECONDS]\n", argv[0]);
        return 2;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    const int seconds = argc == 3 ? std::atoi(argv[2]) : 60;
    Display* display = XOpenDisplay(nullptr);
    if (!display || window == 0) return 2;
    XSelectInput(display, window, FocusChangeMask);
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    bool lost = false;
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != FocusIn && event.type != FocusOut) continue;
            // Focus that only follows the pointer is not the window's own.
            if (event.xfocus.detail == NotifyPointer) continue;
            if (event.type == FocusOut) lost = true;
            else if (lost) return 0;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return 1;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left.count()));
    }
}
