#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/theme/color.h"

using namespace theme;

TEST(Color, HexToHslaByTheStandardFormula) {
    struct Case {
        std::uint32_t rgb;
        float h, s, l;
    };
    const Case cases[] = {
        {0xFF0000, 0.0f, 1.0f, 0.5f},       {0x00FF00, 1.0f / 3, 1.0f, 0.5f}, {0x0000FF, 2.0f / 3, 1.0f, 0.5f},
        {0xFFFFFF, 0.0f, 0.0f, 1.0f},       {0x000000, 0.0f, 0.0f, 0.0f},     {0x808080, 0.0f, 0.0f, 128.0f / 255},
        {0xFF00FF, 5.0f / 6, 1.0f, 0.5f},   // red is max and g < b: wraps modulo 6
        {0xFE4E4E, 0.0f, 0.9887f, 0.6510f},
    };
    for (const auto& c : cases) {
        const Hsla v = from_rgb_hex(c.rgb);
        EXPECT_NEAR(v.h, c.h, 1e-4) << std::hex << c.rgb;
        EXPECT_NEAR(v.s, c.s, 1e-4) << std::hex << c.rgb;
        EXPECT_NEAR(v.l, c.l, 1e-4) << std::hex << c.rgb;
        EXPECT_EQ(v.a, 1.0f);
    }
}

TEST(Color, RoundTripsThroughHex) {
    for (std::uint32_t rgb : {0x5AC1FEu, 0xFE4E4Eu, 0xFFE066u, 0xFF9D3Cu, 0xF5F5F5u, 0x123456u, 0x0D1117u, 0u, 0xFFFFFFu}) {
        EXPECT_EQ(to_rgb_hex(from_rgb_hex(rgb)), rgb) << std::hex << rgb;
    }
    // Out-of-range channels clamp.
    EXPECT_EQ(to_rgb_hex(Hsla{0, 0, 1.5f, 1}), 0xFFFFFFu);
}

TEST(Color, ParsesHexTexts) {
    EXPECT_EQ(to_rgb_hex(*parse_hex_color("#fff")), 0xFFFFFFu);
    EXPECT_EQ(to_rgb_hex(*parse_hex_color("#5AC1fe")), 0x5AC1FEu);
    const auto half = parse_hex_color("#00000080");
    ASSERT_TRUE(half);
    EXPECT_NEAR(half->a, 128.0f / 255, 1e-6);
    for (const char* bad : {"", "fff", "#ff", "#fffff", "#ggg", "#123456789", "red"}) EXPECT_FALSE(parse_hex_color(bad)) << bad;
}

TEST(Color, ContrastRatioIsWcag) {
    const Hsla white = from_rgb_hex(0xFFFFFF), black = from_rgb_hex(0x000000);
    EXPECT_NEAR(contrast_ratio(black, std::span(&white, 1)), 21.0f, 1e-3);
    EXPECT_NEAR(contrast_ratio(white, std::span(&white, 1)), 1.0f, 1e-6);
    // #767676 on white is the well-known 4.54.
    EXPECT_NEAR(contrast_ratio(from_rgb_hex(0x767676), std::span(&white, 1)), 4.54f, 0.01f);
    // The least over all backgrounds counts.
    const Hsla grey = from_rgb_hex(0x767676);
    const Hsla both[] = {black, white};
    EXPECT_EQ(contrast_ratio(grey, both), std::min(contrast_ratio(grey, std::span(&white, 1)), contrast_ratio(grey, std::span(&black, 1))));
    EXPECT_NEAR(contrast_ratio(grey, std::span(&black, 1)), 4.63f, 0.01f);
    // A transparent colour is laid over the background first: it disappears.
    EXPECT_NEAR(contrast_ratio(Hsla{0, 0, 0, 0}, std::span(&white, 1)), 1.0f, 1e-6);
}

TEST(Color, RaiseContrastStepsTowardsTarget) {
    const Hsla white = from_rgb_hex(0xFFFFFF);
    const Hsla bgs[] = {white};
    const Hsla target = from_rgb_hex(0x000000);
    // Already enough: unchanged, bit for bit.
    const Hsla dark = from_rgb_hex(0x333333);
    EXPECT_EQ(raise_contrast(dark, bgs, target, 3.0f), dark);
    // Nearly white: the first of the 50 mixes that reaches 3.0, and not the one before it.
    const Hsla faint = from_rgb_hex(0xF0F0F0);
    const Hsla raised = raise_contrast(faint, bgs, target, 3.0f);
    EXPECT_GE(contrast_ratio(raised, bgs), 3.0f);
    const Rgba f = to_rgba(faint), r = to_rgba(raised);
    const float step = (f.r - r.r) / f.r * 50;  // i of the mix
    EXPECT_NEAR(step, std::round(step), 1e-3);
    const float prev = f.r * (1 - (std::round(step) - 1) / 50);
    EXPECT_LT(contrast_ratio(to_hsla({prev, prev, prev, 1}), bgs), 3.0f);
    // Unreachable minimum: the target's colour with the colour's own alpha.
    const Hsla translucent{0, 0, 0.9f, 0.5f};
    const Hsla t = raise_contrast(translucent, bgs, from_rgb_hex(0xCCCCCC), 10.0f);
    EXPECT_EQ(to_rgb_hex(t), 0xCCCCCCu);
    EXPECT_EQ(t.a, 0.5f);
}
