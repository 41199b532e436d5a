// The unshifted character of a key from a real X server's keymap: Xvfb's
// own, a US layout. Other layouts are exercised with injected keymaps in the
// key dispatcher's tests.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <memory>

#include "platform/keyboard.h"

TEST(X11Keyboard, UnshiftedCharacterOfTheServersLayout) {
    if (!std::getenv("DISPLAY")) {
        if (std::getenv("CI")) GTEST_FAIL() << "no X display in a run that checks everything";
        GTEST_SKIP() << "no X display";
    }
    const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    ASSERT_TRUE(display);
    const auto level0 = [&](unsigned code, unsigned state = 0) {
        return platform::unshifted_character(display.get(), {code, 0, state});
    };
    // Evdev key codes: 20 and 21 right of the zero, 35 right of P, 47 after L, 38 the A.
    EXPECT_EQ(level0(20), U'-');
    EXPECT_EQ(level0(21), U'=');
    EXPECT_EQ(level0(35), U']');
    EXPECT_EQ(level0(47), U';');
    EXPECT_EQ(level0(38), U'a');
    // Shift and control held (state bits 0 and 2) do not change the level asked for.
    EXPECT_EQ(level0(21, 0x5), U'=');
    // No character: shift itself, a code outside the keymap, no connection.
    EXPECT_EQ(level0(50), std::nullopt);
    EXPECT_EQ(level0(0), std::nullopt);
    EXPECT_EQ(platform::unshifted_character(nullptr, {21, 0x3d, 0}), std::nullopt);
}
