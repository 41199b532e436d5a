/*
 * Checks how window_bounds_from_state turns a saved window state and a list of displays into a
 * window kind, bounds and display id. The helpers build the inputs, a table covers the main rules,
 * and two separate tests cover a display without a uuid and the choice of display for the default
 * placement.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/config/window_placement.h"

namespace {

// Without a usable area the whole bounds count as usable, so only cases about reserved screen
// edges need to pass one.
DisplayInfo display(std::uint64_t id, RectF bounds, std::optional<RectF> usable = std::nullopt,
                    std::optional<std::string> uuid = std::nullopt) {
    return DisplayInfo{id, std::move(uuid), bounds, usable.value_or(bounds)};
}

WindowState state(float x, float y, float w, float h, bool maximized = false,
                  std::optional<std::string> uuid = std::nullopt) {
    return WindowState{x, y, w, h, maximized, std::move(uuid)};
}

const char* const kUuidB = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";

}  // namespace

TEST(WindowPlacement, Cases) {
    // The displays share the edge x = 1920. A window 800 wide at x = 1520 covers 400 of each, and
    // the tie goes to the first; at 1720 it covers 200 of a and 600 of b, so b wins and x moves to
    // 1920.
    const auto a = display(1, {0, 0, 1920, 1080});
    const auto b = display(2, {1920, 0, 1920, 1080}, std::nullopt, kUuidB);
    const struct {
        const char* name;
        std::optional<WindowState> saved;
        std::vector<DisplayInfo> displays;
        // The display id is empty when the default placement is expected: 1000 x 700 centred in
        // the usable area, so 1920 x 1040 gives x = (1920 - 1000) / 2 = 460 and y = (1040 - 700) /
        // 2 = 170. A saved maximized flag is dropped in that case too.
        WindowPlacement want;
    } cases[] = {
        {"no state", std::nullopt, {display(1, {0, 0, 1920, 1080}, RectF{0, 0, 1920, 1040})},
         {WindowKind::Windowed, {460, 170, 1000, 700}, std::nullopt}},
        {"no state, short area", std::nullopt, {display(1, {0, 0, 1280, 720}, RectF{0, 0, 1280, 680})},
         {WindowKind::Windowed, {140, 0, 1000, 680}, std::nullopt}},
        {"no state, no display", std::nullopt, {}, {WindowKind::Windowed, {0, 0, 1000, 700}, std::nullopt}},
        {"raised to the minimum", state(100, 100, 500, 400), {a}, {WindowKind::Windowed, {100, 100, 800, 600}, 1}},
        {"moved inside", state(1800, 100, 500, 400), {a}, {WindowKind::Windowed, {1120, 100, 800, 600}, 1}},
        {"equal overlap: first display", state(1520, 100, 800, 600), {a, b},
         {WindowKind::Windowed, {1120, 100, 800, 600}, 1}},
        {"larger overlap wins", state(1720, 100, 800, 600), {a, b},
         {WindowKind::Windowed, {1920, 100, 800, 600}, 2}},
        {"uuid beats overlap", state(100, 100, 800, 600, false, kUuidB), {a, b},
         {WindowKind::Windowed, {1920, 100, 800, 600}, 2}},
        {"unknown uuid falls back to overlap", state(100, 100, 800, 600, false, "x"), {a, b},
         {WindowKind::Windowed, {100, 100, 800, 600}, 1}},
        {"outside every display", state(5000, 5000, 800, 600, true), {a, b},
         {WindowKind::Windowed, {460, 190, 1000, 700}, std::nullopt}},
        {"too wide", state(300, 10, 3000, 700), {a}, {WindowKind::Windowed, {0, 10, 1920, 700}, 1}},
        {"small display", state(10, 10, 900, 700), {display(1, {0, 0, 1024, 600}, RectF{0, 0, 1024, 560})},
         {WindowKind::Windowed, {10, 0, 900, 600}, 1}},
        {"maximized", state(-50, 30, 1000, 700, true), {a}, {WindowKind::Maximized, {0, 30, 1000, 700}, 1}},
        {"usable area offset", state(0, 0, 800, 600), {display(1, {0, 0, 1920, 1080}, RectF{60, 40, 1860, 1040})},
         {WindowKind::Windowed, {60, 40, 800, 600}, 1}},
        // 1e39 in the file reads as an infinity.
        {"huge x with uuid", state(INFINITY, 0, 800, 600, false, kUuidB),
         {display(2, {0, 0, 1920, 1080}, RectF{0, 0, 1920, 1040}, kUuidB)},
         {WindowKind::Windowed, {1120, 0, 800, 600}, 2}},
        {"huge x without uuid", state(INFINITY, 0, 800, 600), {display(2, {0, 0, 1920, 1080}, RectF{0, 0, 1920, 1040})},
         {WindowKind::Windowed, {460, 170, 1000, 700}, std::nullopt}},
        {"infinite size is capped", state(0, 0, INFINITY, INFINITY), {a},
         {WindowKind::Windowed, {0, 0, 1920, 1080}, 1}},
        {"NaN size counts as the minimum", state(0, 0, NAN, NAN), {a}, {WindowKind::Windowed, {0, 0, 800, 600}, 1}},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports each failing row by its
    // name.
    for (const auto& c : cases) EXPECT_EQ(window_bounds_from_state(c.saved, c.displays), c.want) << c.name;
}

TEST(WindowPlacement, UnreadableUuidStillTakesPartInOverlap) {
    const auto a = display(1, {0, 0, 1920, 1080});
    // This display has no uuid, so the saved one matches nothing; the window spans x 2000 to 2800,
    // wholly inside it, and overlap decides.
    const auto b = display(2, {1920, 0, 1920, 1080});
    const auto p = window_bounds_from_state(state(2000, 0, 800, 600, false, kUuidB), {a, b});
    EXPECT_EQ(p.display, 2u);
}

TEST(WindowPlacement, DefaultUsesThePrimaryDisplay) {
    const auto a = display(1, {0, 0, 1920, 1080});
    const auto b = display(2, {1920, 0, 1280, 1024});
    // The last argument is a position in the list, not a display id: 1 selects b, whose id is 2.
    // Centring there gives x = 1920 + (1280 - 1000) / 2 = 2060 and y = (1024 - 700) / 2 = 162.
    const auto p = window_bounds_from_state(std::nullopt, {a, b}, 1);
    EXPECT_EQ(p.bounds, (RectF{2060, 162, 1000, 700}));
}
