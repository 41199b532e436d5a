// From a key press to the first changed pixel of the page area, measured
// from outside as a user's eye would: the keys go through XTest, the
// window's pixels are read through MIT-SHM about once a millisecond. It
// starts the viewer, waits for its window to settle, then presses PageDown,
// Down and ctrl+= in turn (ctrl+- after each ctrl+=, not counted), each
// once the screen has been still for a while, and prints each key's median.
// usage: key_frame --document OUT.pdf      writes the document it reads
//        key_frame PRESSES COMMAND [ARG ...]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pdf_builder.h"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

// Sleep between two reads in measure(). A change is seen at most about this long plus one read
// late, so it sets how fine the printed times can be.
constexpr auto kPoll = std::chrono::microseconds(1000);
constexpr auto kStill = std::chrono::milliseconds(400);  // longer than a smooth scroll
// How long measure() waits for a key to show before giving up, which ends the whole run. The error
// text in run() states this as 2 s.
constexpr auto kNoChange = std::chrono::seconds(2);
// Applied twice in run(): once to the window appearing, then afresh to its first settling.
constexpr auto kStartLimit = std::chrono::seconds(30);
// The page area inside the window: below the toolbar and the tab row,
// above the status bar, clear of the window's edges.
constexpr int kTop = 80, kBottom = 36, kSide = 8;

// Text from edge to edge in two columns: any move of the page shows.
fixtures::DocSpec dense_document() {
    // Page and line numbers make the lines of the left column differ, so a scroll by exactly one
    // line or one page still changes pixels and hash.
    fixtures::DocSpec doc;
    for (int p = 1; p <= 60; ++p) {
        fixtures::PageSpec page;
        page.font_size = 10;
        for (int line = 1; line <= 60; ++line) {
            page.lines.push_back("Page " + std::to_string(p) + " line " + std::to_string(line) + " quick brown fox");
            page.column_lines.push_back("jumps over the lazy dog " + std::to_string(line));
        }
        doc.pages.push_back(std::move(page));
    }
    return doc;
}

// Reads each pixel as one 32-bit word, so the image must have 32 bits per pixel, which the
// AreaReader constructor checks. Rows are stepped by bytes_per_line and only width pixels are
// hashed, which keeps padding at a row's end out of the result.
std::uint64_t hash_of(const XImage& image) {
    std::uint64_t hash = 1469598103934665603ull;  // FNV-1a over whole words
    for (int y = 0; y < image.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(image.data + static_cast<std::ptrdiff_t>(y) * image.bytes_per_line);
        for (int x = 0; x < image.width; ++x) hash = (hash ^ row[x]) * 1099511628211ull;
    }
    return hash;
}

// One rectangle of the screen, read through shared memory.
class AreaReader {
public:
    // Any step that fails returns early with attached_ still false. The caller must check ok()
    // before hash(), and the destructor releases whatever was obtained up to that point.
    AreaReader(Display* display, int x, int y, int width, int height) : display_(display), x_(x), y_(y) {
        const int screen = DefaultScreen(display);
        image_ = XShmCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(DefaultDepth(display, screen)),
                                 ZPixmap, nullptr, &segment_, static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (!image_ || image_->bits_per_pixel != 32) return;
        segment_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * static_cast<std::size_t>(height),
                                IPC_CREAT | 0600);
        if (segment_.shmid < 0) return;
        segment_.shmaddr = image_->data = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
        // The removal mark is set before the server attaches. Linux still lets it attach by id as
        // long as this process has the segment mapped.
        shmctl(segment_.shmid, IPC_RMID, nullptr);  // gone once both sides detach
        if (segment_.shmaddr == reinterpret_cast<char*>(-1)) return;
        segment_.readOnly = False;
        if (!XShmAttach(display, &segment_)) return;
        // Waits until the server has handled the attach request before the segment counts as
        // usable.
        XSync(display, False);
        attached_ = true;
    }
    ~AreaReader() {
        if (attached_) XShmDetach(display_, &segment_);
        if (segment_.shmaddr && segment_.shmaddr != reinterpret_cast<char*>(-1)) shmdt(segment_.shmaddr);
        // The pixels belong to the segment, which is unmapped by now, so the pointer is cleared
        // before the image structure is freed.
        if (image_) {
            image_->data = nullptr;
            XDestroyImage(image_);
        }
    }
    AreaReader(const AreaReader&) = delete;
    AreaReader& operator=(const AreaReader&) = delete;

    bool ok() const { return attached_; }
    // Overwrites the shared image with the current pixels and hashes them; 0 if the read fails.
    // The coordinates are the root window's, so whatever covers the rectangle on screen is read
    // too.
    std::uint64_t hash() {
        return XShmGetImage(display_, DefaultRootWindow(display_), image_, x_, y_, AllPlanes) ? hash_of(*image_) : 0;
    }

private:
    Display* display_;
    int x_, y_;
    XImage* image_ = nullptr;
    XShmSegmentInfo segment_{};
    bool attached_ = false;
};

std::optional<long> window_pid(Display* display, Window window) {
    static const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) !=
            Success ||
        !data)
        return std::nullopt;
    std::optional<long> pid;
    // Xlib hands back format 32 items as longs, even where a long has 64 bits, hence the cast. A
    // property of another type or size counts as no pid.
    if (type == XA_CARDINAL && format == 32 && count == 1) pid = *reinterpret_cast<long*>(data);
    XFree(data);
    return pid;
}

// The child's largest shown top-level window.
std::optional<Window> find_window(Display* display, pid_t pid) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return std::nullopt;
    std::optional<Window> best;
    long best_area = 0;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable) continue;
        // A window without a pid gives an empty optional, which never equals a number, so it is
        // skipped as well.
        if (window_pid(display, children[i]) != pid) continue;
        const long area = static_cast<long>(a.width) * a.height;
        if (area > best_area) {
            best = children[i];
            best_area = area;
        }
    }
    if (children) XFree(children);
    // Small windows, such as a splash or a tooltip, do not count: the area must reach 120000
    // pixels. 800 by 100 is 80000 and is refused, and run() then keeps polling.
    return best_area >= 400L * 300L ? best : std::nullopt;
}

// Polls until the area has not changed for `still`; false past `limit`.
bool wait_still(AreaReader& area, Clock::duration still, Clock::duration limit) {
    const auto begin = Clock::now();
    std::uint64_t last = area.hash();
    auto changed = Clock::now();
    while (Clock::now() - begin < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
        const std::uint64_t now = area.hash();
        if (now != last) {
            last = now;
            changed = Clock::now();
        } else if (Clock::now() - changed >= still) {
            return true;
        }
    }
    return false;
}

struct Key {
    const char* name;
    KeySym sym;
    bool control;
};

// Control goes down before the key and up after it, so the key arrives modified and no modifier
// stays held for the next press. CurrentTime is 0, which XTest takes as no delay. The flush is
// needed because Xlib would otherwise keep the events in its buffer while measure() is already
// timing.
void tap(Display* display, const Key& key) {
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode code = XKeysymToKeycode(display, key.sym);
    if (key.control) XTestFakeKeyEvent(display, control, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (key.control) XTestFakeKeyEvent(display, control, False, CurrentTime);
    XFlush(display);
}

// Milliseconds from the key to the read that first saw the area changed.
std::optional<double> measure(Display* display, AreaReader& area, const Key& key) {
    // The reference is read before the key is sent and must show a settled screen, or a leftover
    // movement would pass for the key's effect. run() ensures this with wait_still() before each
    // call.
    const std::uint64_t before = area.hash();
    const auto sent = Clock::now();
    tap(display, key);
    while (Clock::now() - sent < kNoChange) {
        // Taken before the read, so the time of the read that finds the change is not counted. If
        // reads begin 1.5, 3.0 and 4.5 ms after the key and the third differs, the result is 4.5.
        const auto at = Clock::now();
        if (area.hash() != before) return Ms(at - sent).count();
        std::this_thread::sleep_for(kPoll);
    }
    return std::nullopt;
}

// Needs at least one value, which main() ensures by raising PRESSES to 1 or more. For 3, 5, 8 and
// 20 it gives (5 + 8) / 2 = 6.5; for 3, 5 and 8 it gives 5.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int run(Display* display, int presses, pid_t child) {
    std::optional<Window> window;
    const auto launch = Clock::now();
    while (!window && Clock::now() - launch < kStartLimit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        window = find_window(display, child);
    }
    if (!window) {
        std::fprintf(stderr, "key_frame: no window\n");
        return 1;
    }
    XWindowAttributes a;
    XGetWindowAttributes(display, *window, &a);
    int x = 0, y = 0;
    Window unused = 0;
    // The reader works in root coordinates, so the window's inner origin is translated first. A
    // 1000 by 700 window at (100, 50) gives an area at (108, 130) of 984 by 584.
    XTranslateCoordinates(display, *window, DefaultRootWindow(display), 0, 0, &x, &y, &unused);
    AreaReader area(display, x + kSide, y + kTop, a.width - 2 * kSide, a.height - kTop - kBottom);
    if (!area.ok()) {
        std::fprintf(stderr, "key_frame: no shared-memory read of the screen\n");
        return 1;
    }
    // The keyboard to the window; the pointer away from it, so no hover changes the page.
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 0, 0);
    XSetInputFocus(display, *window, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    if (!wait_still(area, std::chrono::milliseconds(800), kStartLimit)) {
        std::fprintf(stderr, "key_frame: the window did not settle\n");
        return 1;
    }
    const Key keys[] = {{"PageDown", XK_Next, false}, {"Down", XK_Down, false}, {"ctrl+=", XK_equal, true}};
    const Key back{"ctrl+-", XK_minus, true};
    std::vector<double> times[std::size(keys)];
    for (int round = 0; round < presses; ++round) {
        for (std::size_t k = 0; k < std::size(keys); ++k) {
            const auto ms = measure(display, area, keys[k]);
            if (!ms) {
                std::fprintf(stderr, "key_frame: %s changed nothing within 2 s\n", keys[k].name);
                return 1;
            }
            times[k].push_back(*ms);
            if (!wait_still(area, kStill, std::chrono::seconds(10))) return 1;
        }
        // Takes back the zoom of ctrl+=, so that it does not build up from round to round. It must
        // settle too, since the next round's PageDown is measured right after it.
        tap(display, back);
        if (!wait_still(area, kStill, std::chrono::seconds(10))) return 1;
    }
    for (std::size_t k = 0; k < std::size(keys); ++k) {
        const auto [low, high] = std::minmax_element(times[k].begin(), times[k].end());
        std::printf("%s: median %.2f ms, from %.2f to %.2f ms over %d presses\n", keys[k].name, median(times[k]), *low,
                    *high, presses);
    }
    for (std::size_t k = 0; k < std::size(keys); ++k) {
        // Turns the key's name into one fit for a goal line: "ctrl+=" becomes "ctrl_=" and then
        // "ctrl_equal", while "PageDown" and "Down" stay as they are.
        std::string goal = keys[k].name;
        std::replace(goal.begin(), goal.end(), '+', '_');
        if (goal == "ctrl_=") goal = "ctrl_equal";
        std::printf("goal key_frame_%s_ms %.3f\n", goal.c_str(), median(times[k]));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Handled before the display is opened, so the document can be written without an X server.
    if (argc == 3 && std::string_view(argv[1]) == "--document")
        return fixtures::write_pdf(argv[2], dense_document()) ? 0 : 1;
    if (argc < 3) {
        std::fprintf(stderr, "usage: key_frame --document OUT.pdf | key_frame PRESSES COMMAND [ARG ...]\n");
        return 2;
    }
    // Text that is not a number reads as 0 and so becomes one press.
    const int presses = std::max(1, std::atoi(argv[1]));
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "key_frame: no display\n");
        return 1;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    // Checked before the fork, so that this failure leaves no child to stop.
    if (!XTestQueryExtension(display, &event, &error, &major, &minor) || !XShmQueryExtension(display)) {
        std::fprintf(stderr, "key_frame: the display lacks XTest or MIT-SHM\n");
        return 1;
    }
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[2], argv + 2);
        // Reached only if the command could not be started. _exit skips the exit handlers and
        // stdio buffers copied from the parent, which then finds no window and reports that.
        _exit(127);
    }
    if (child < 0) return 1;
    const int status = run(display, presses, child);
    // run() returns its failures instead of exiting, so the viewer is stopped and reaped on those
    // paths too. Its AreaReader is gone by then, having detached while the display was still open.
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    XCloseDisplay(display);
    return status;
}
