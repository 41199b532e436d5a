// Starts a program and prints, in milliseconds from its launch, when the
// screen stopped changing: the first moment after which two frames 50 ms
// apart (and every frame between) are identical, once the screen differs
// from how it was before the launch. Measured from outside, as a user's eye
// would, on the display DISPLAY names. With --quiet, the screen must stay
// the same that long instead, so that a late change (a label replaced
// after a pause) counts.
// usage: settled_frame [--quiet MS] COMMAND [ARG ...]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kDefaultQuiet = std::chrono::milliseconds(50);
constexpr auto kPoll = std::chrono::milliseconds(4);
constexpr auto kTimeout = std::chrono::seconds(20);

std::uint64_t image_hash(const XImage& image, int height) {
    std::uint64_t hash = 1469598103934665603ull;  // FNV-1a over whole words
    const auto* words = reinterpret_cast<const std::uint64_t*>(image.data);
    const std::size_t count = static_cast<std::size_t>(image.bytes_per_line) * static_cast<std::size_t>(height) / 8;
    for (std::size_t i = 0; i < count; ++i) hash = (hash ^ words[i]) * 1099511628211ull;
    return hash;
}

// Reads the screen through shared memory where the server offers it: a
// plain read of a whole screen takes 7-20 ms, which would blur the measure
// and hold up the server the measured program draws with.
class ScreenReader {
public:
    ScreenReader(Display* display, int screen) : display_(display), root_(RootWindow(display, screen)) {
        width_ = DisplayWidth(display, screen);
        height_ = DisplayHeight(display, screen);
        if (!XShmQueryExtension(display)) return;
        image_ = XShmCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(DefaultDepth(display, screen)),
                                 ZPixmap, nullptr, &segment_, static_cast<unsigned>(width_), static_cast<unsigned>(height_));
        if (!image_) return;
        segment_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * static_cast<std::size_t>(height_),
                                IPC_CREAT | 0600);
        if (segment_.shmid < 0) { drop(); return; }
        segment_.shmaddr = image_->data = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
        shmctl(segment_.shmid, IPC_RMID, nullptr);  // gone once both sides detach
        if (segment_.shmaddr == reinterpret_cast<char*>(-1)) { drop(); return; }
        segment_.readOnly = False;
        if (!XShmAttach(display, &segment_)) { drop(); return; }
        XSync(display, False);
        attached_ = true;
    }
    ~ScreenReader() {
        if (attached_) XShmDetach(display_, &segment_);
        drop();
    }
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;

    std::uint64_t hash() {
        if (attached_) return XShmGetImage(display_, root_, image_, 0, 0, AllPlanes) ? image_hash(*image_, height_) : 0;
        XImage* image = XGetImage(display_, root_, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_),
                                  AllPlanes, ZPixmap);
        if (!image) return 0;
        const std::uint64_t h = image_hash(*image, height_);
        XDestroyImage(image);
        return h;
    }

private:
    void drop() {
        if (segment_.shmaddr && segment_.shmaddr != reinterpret_cast<char*>(-1)) shmdt(segment_.shmaddr);
        segment_.shmaddr = nullptr;
        if (image_) {
            image_->data = nullptr;
            XDestroyImage(image_);
        }
        image_ = nullptr;
    }

    Display* display_;
    Window root_;
    int width_ = 0, height_ = 0;
    XImage* image_ = nullptr;
    XShmSegmentInfo segment_{};
    bool attached_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    std::chrono::milliseconds quiet = kDefaultQuiet;
    if (argc >= 3 && std::strcmp(argv[1], "--quiet") == 0) {
        quiet = std::chrono::milliseconds(std::atoi(argv[2]));
        argc -= 2;
        argv += 2;
    }
    if (argc < 2 || quiet.count() <= 0) {
        std::fprintf(stderr, "usage: settled_frame [--quiet MS] COMMAND [ARG ...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "settled_frame: no display\n");
        return 1;
    }
    auto screen = std::make_unique<ScreenReader>(display, DefaultScreen(display));
    const std::uint64_t before = screen->hash();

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
        // A change is dated by the read that saw it begin.
        const auto now = Clock::now();
        const std::uint64_t hash = screen->hash();
        if (frames.empty() ? hash != before : hash != frames.back().hash) frames.push_back({now, hash});
        // The last change is at least `quiet` old and this frame still shows it.
        if (!frames.empty() && now - frames.back().at >= quiet) settled = frames.back().at;
        std::this_thread::sleep_for(kPoll);
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    screen.reset();
    XCloseDisplay(display);
    if (!settled) {
        std::fprintf(stderr, "settled_frame: the screen did not settle\n");
        return 1;
    }
    std::printf("%.3f %zu\n", std::chrono::duration<double, std::milli>(*settled - launch).count(), frames.size());
    return 0;
}
