#include <gtest/gtest.h>

#include "platform/window.h"

TEST(PlatformWindow, UnpremultipliesBgra) {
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
    const auto outer = platform::outer_for_client({100, 100, 400, 200}, window, client, 8, 31);
    EXPECT_EQ(outer, (platform::IntRect{92, 69, 416, 239}));
}

#ifdef _WIN32
TEST(PlatformWindow, StockIconsAreDrawn) {
    EXPECT_FALSE(platform::stock_icon_rgba(0));
    EXPECT_FALSE(platform::stock_icon_rgba(5));
    for (std::uint8_t icon = 1; icon <= 4; ++icon) {
        const auto rgba = platform::stock_icon_rgba(icon);
        ASSERT_TRUE(rgba) << int(icon);
        ASSERT_EQ(rgba->size(), 64u * 64u * 4u);
        std::size_t opaque = 0;
        for (std::size_t i = 3; i < rgba->size(); i += 4) opaque += (*rgba)[i] != 0;
        EXPECT_GT(opaque, 100u) << "icon " << int(icon) << " came out blank";
    }
}
#endif
