// Starts a program and prints, in milliseconds from its launch, when the
// screen stopped changing: the first moment after which two frames 50 ms
// apart (and every frame between) are identical, once the screen differs
// from how it was before the launch. Measured from outside, as a user's eye
// would, on the display DISPLAY names.
// usage: settled_frame COMMAND [ARG ...]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kSettled = std::chrono::milliseconds(50);
constexpr auto kPoll = std::chrono::milliseconds(4);
constexpr auto kTimeout = std::chrono::seconds(20);

std::uint64_t screen_hash(Display* display, Window root, int width, int height) {
    XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (!image) return 0;
    std::uint64_t hash = 1469598103934665603ull;  // FNV-1a over whole words
    const auto* words = reinterpret_cast<const std::uint64_t*>(image->data);
    const std::size_t count = static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(height) / 8;
    for (std::size_t i = 0; i < count; ++i) hash = (hash ^ words[i]) * 1099511628211ull;
    XDestroyImage(image);
    return hash;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: settled_frame COMMAND [ARG ...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "settled_frame: no display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
    const std::uint64_t before = screen_hash(display, root, width, height);

    const auto launch = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    if (child < 0) return 1;

    struct Frame {
        Clock::time_point at;
        std::uint64_t hash;
    };
    std::vector<Frame> frames;
    std::optional<Clock::time_point> settled;
    while (!settled && Clock::now() - launch < kTimeout) {
        const std::uint64_t hash = screen_hash(display, root, width, height);
        const auto now = Clock::now();
        if (frames.empty() ? hash != before : hash != frames.back().hash) frames.push_back({now, hash});
        // The last change is at least 50 ms old and this frame still shows it.
        if (!frames.empty() && now - frames.back().at >= kSettled) settled = frames.back().at;
        std::this_thread::sleep_for(kPoll);
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    XCloseDisplay(display);
    if (!settled) {
        std::fprintf(stderr, "settled_frame: the screen did not settle\n");
        return 1;
    }
    std::printf("%.3f %zu\n", std::chrono::duration<double, std::milli>(*settled - launch).count(), frames.size());
    return 0;
}
