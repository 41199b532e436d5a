/*
 * Checks the window helpers of the platform layer. The first two tests are plain arithmetic on
 * pixels and rectangles and run on every platform; the rest are built on Windows alone and work on
 * real windows. Those make a hidden TestWindow on the test's own thread, hand its handle to the
 * platform call, and then ask the system itself for position, styles, owner or cursor. A test
 * whose window can't be made stops before its first platform call.
 */
#include <gtest/gtest.h>

#include "platform/window.h"

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>
#endif

TEST(PlatformWindow, UnpremultipliesBgra) {
    // Five pixels in B, G, R, A order. Colour without alpha becomes zero, as there is nothing to
    // divide by. In the third, red is 16 * 255 / 128 = 31.9, rounded to 32. In the last, blue is
    // 200 * 255 / 100 = 510, held at 255.
    const std::uint8_t bgra[] = {0, 0, 0, 0, 9, 9, 9, 0, 64, 32, 16, 128, 255, 255, 255, 255, 200, 10, 3, 100};
    const auto rgba = platform::unpremultiply_bgra(bgra, 5);
    const std::vector<std::uint8_t> expected = {0,   0,   0,   0,   0,  0,  0,   0,   32, 64, 128, 128,
                                                255, 255, 255, 255, 8, 26, 255, 100};
    EXPECT_EQ(rgba, expected);
}

TEST(PlatformWindow, OuterRectangleAddsTheFrame) {
    // Frame 8 on the left, right and bottom, title bar 31, client 400 x 200.
    const platform::Edges window{0, 0, 416, 239};
    const platform::Edges client{0, 0, 400, 200};
    // The frame is added around the wanted client area: x is 100 - 8 = 92 and y is 100 - 31 = 69,
    // while the size grows by 416 - 400 = 16 and 239 - 200 = 39.
    const auto outer = platform::outer_for_client({100, 100, 400, 200}, window, client, 8, 31);
    EXPECT_EQ(outer, (platform::IntRect{92, 69, 416, 239}));
}

#ifdef _WIN32
TEST(PlatformWindow, StockIconsAreDrawn) {
    // Valid icon numbers are 1 to 4; the values just outside give an empty result.
    EXPECT_FALSE(platform::stock_icon_rgba(0));
    EXPECT_FALSE(platform::stock_icon_rgba(5));
    for (std::uint8_t icon = 1; icon <= 4; ++icon) {
        const auto rgba = platform::stock_icon_rgba(icon);
        ASSERT_TRUE(rgba) << int(icon);
        ASSERT_EQ(rgba->size(), 64u * 64u * 4u);
        std::size_t opaque = 0;
        // Starts at byte 3 and steps by 4, so it reads just the alpha of each pixel.
        for (std::size_t i = 3; i < rgba->size(); i += 4) opaque += (*rgba)[i] != 0;
        EXPECT_GT(opaque, 100u) << "icon " << int(icon) << " came out blank";
    }
}

namespace {

// A plain top-level window of the test's thread; none without a display.
class TestWindow {
public:
    TestWindow() {
        // Registered once per process, since registering the same class name again would fail;
        // later windows reuse the result.
        static const ATOM cls = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = DefWindowProcW;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"TarvokWindowTest";
            return RegisterClassW(&wc);
        }();
        if (cls)
            hwnd = CreateWindowExW(WS_EX_APPWINDOW, L"TarvokWindowTest", L"test", WS_OVERLAPPEDWINDOW, 50, 50, 300,
                                   200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    ~TestWindow() {
        if (hwnd) DestroyWindow(hwnd);
    }
    platform::NativeWindow native() const { return reinterpret_cast<platform::NativeWindow>(hwnd); }
    // Null when creation failed. A test that destroys the window itself must set this to null, or
    // the destructor would destroy it a second time.
    HWND hwnd = nullptr;
};

// Where no window can be made there is no display; a run that checks
// everything (CI) has one, so there this is a failure.
#define REQUIRE_WINDOWS(made)                                                       \
    do {                                                                            \
        if (made) break;                                                            \
        if (std::getenv("CI")) GTEST_FAIL() << "no window could be made: no display?"; \
        GTEST_SKIP() << "no display";                                               \
    } while (0)

// Dispatches this thread's messages until `done` holds, or gives up after 500 rounds of 5 ms,
// about 2.5 s. It doesn't report which of the two ended it.
void pump_until(const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(5);
    }
}

}  // namespace

TEST(PlatformWindow, PlacesAnOwnedToolWindowFromAnotherThread) {
    // The box is declared last and so destroyed first; destroying an owner also destroys the
    // windows it owns, which would leave the box's handle stale.
    TestWindow owner, box;
    // A macro, because GTEST_SKIP and GTEST_FAIL return from the function they stand in.
    REQUIRE_WINDOWS(owner.hwnd && box.hwnd);
    std::atomic<bool> done = false;
    std::thread placement([&] {
        platform::place_owned_window(box.native(), owner.native(), {120, 140, 400, 200});
        done = true;
    });
    // The window's thread keeps handling messages while the placement runs.
    pump_until([&] { return done.load(); });
    placement.join();

    // The requested rectangle is the client area in screen coordinates, so the client's corner is
    // converted rather than the frame measured.
    POINT origin{0, 0};
    ClientToScreen(box.hwnd, &origin);
    RECT client{};
    GetClientRect(box.hwnd, &client);
    EXPECT_EQ(origin.x, 120);
    EXPECT_EQ(origin.y, 140);
    EXPECT_EQ(client.right - client.left, 400);
    EXPECT_EQ(client.bottom - client.top, 200);
    EXPECT_EQ(reinterpret_cast<HWND>(GetWindowLongPtrW(box.hwnd, GWLP_HWNDPARENT)), owner.hwnd);
    // The window was created with WS_EX_APPWINDOW, so its absence shows that the placement cleared
    // it.
    const LONG_PTR ex = GetWindowLongPtrW(box.hwnd, GWL_EXSTYLE);
    EXPECT_TRUE(ex & WS_EX_TOOLWINDOW);
    EXPECT_FALSE(ex & WS_EX_APPWINDOW);

    // Placing must not show the window; that is left to show_window.
    EXPECT_FALSE(IsWindowVisible(box.hwnd));
    platform::show_window(box.native());
    EXPECT_TRUE(IsWindowVisible(box.hwnd));
}

TEST(PlatformWindow, WithoutOwnerOnlyMoves) {
    TestWindow box;
    REQUIRE_WINDOWS(box.hwnd);
    const LONG_PTR before = GetWindowLongPtrW(box.hwnd, GWL_EXSTYLE);
    // A negative x is a valid screen position, left of the primary monitor.
    platform::place_owned_window(box.native(), std::nullopt, {-300, 10, 200, 100});
    POINT origin{0, 0};
    ClientToScreen(box.hwnd, &origin);
    EXPECT_EQ(origin.x, -300);
    EXPECT_EQ(GetWindowLongPtrW(box.hwnd, GWL_EXSTYLE), before);
    EXPECT_EQ(GetWindowLongPtrW(box.hwnd, GWLP_HWNDPARENT), 0);
}

TEST(PlatformWindow, EnablesAndDisablesTheOwner) {
    TestWindow owner;
    REQUIRE_WINDOWS(owner.hwnd);
    platform::enable_window(owner.native(), false);
    EXPECT_FALSE(IsWindowEnabled(owner.hwnd));
    platform::enable_window(owner.native(), true);
    EXPECT_TRUE(IsWindowEnabled(owner.hwnd));
}

TEST(PlatformWindow, CursorSubclassAnswersSetCursor) {
    TestWindow window;
    REQUIRE_WINDOWS(window.hwnd);
    const auto set_cursor = [&] {
        return SendMessageW(window.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(window.hwnd),
                            MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    };
    EXPECT_FALSE(platform::has_cursor_subclass(window.native()));
    platform::remove_cursor_subclass(window.native());  // nothing to remove

    platform::install_cursor_subclass(window.native(), platform::CursorKind::Wait);
    // The second call must not stack: a single removal further down has to undo all the installs.
    platform::install_cursor_subclass(window.native(), platform::CursorKind::Wait);
    ASSERT_TRUE(platform::has_cursor_subclass(window.native()));
    // Starts from the arrow, so that a wait cursor afterwards can come from the message alone.
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    EXPECT_EQ(set_cursor(), TRUE);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_WAIT));

    // Over the frame, or on a disabled window, the window's own handling applies.
    EXPECT_EQ(SendMessageW(window.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(window.hwnd),
                           MAKELPARAM(HTCAPTION, WM_MOUSEMOVE)),
              DefWindowProcW(window.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(window.hwnd),
                             MAKELPARAM(HTCAPTION, WM_MOUSEMOVE)));
    EnableWindow(window.hwnd, FALSE);
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    set_cursor();
    EXPECT_NE(GetCursor(), LoadCursorW(nullptr, IDC_WAIT));
    EnableWindow(window.hwnd, TRUE);

    // A different kind replaces the one in place without a removal first.
    platform::install_cursor_subclass(window.native(), platform::CursorKind::Cross);
    set_cursor();
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_CROSS));

    platform::remove_cursor_subclass(window.native());
    EXPECT_FALSE(platform::has_cursor_subclass(window.native()));
    // The window class has no cursor of its own, so with the override gone the arrow stays.
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    set_cursor();
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));

    // Destroying a window with an override frees it with the window.
    platform::install_cursor_subclass(window.native(), platform::CursorKind::Wait);
    DestroyWindow(window.hwnd);
    window.hwnd = nullptr;
}
#endif
