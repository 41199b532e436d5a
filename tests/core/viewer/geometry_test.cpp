/*
 * Pins the number helpers at their edges: float conversions clamp to the integer range and turn
 * NaN into 0, and snapping leaves values alone when the scale isn't positive.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/viewer/geometry.h"

using namespace viewer;

TEST(Geometry, SaturatingConversions) {
    const float inf = std::numeric_limits<float>::infinity();
    // 4294967040 is the largest float below 2^32, so it converts exactly.
    const struct {
        float value;
        std::uint32_t u32;
        std::int32_t i32;
    } cases[] = {
        {NAN, 0, 0},
        {-1.5f, 0, -1},
        {2.9f, 2, 2},
        {5e9f, UINT32_MAX, INT32_MAX},
        {-5e9f, 0, INT32_MIN},
        {inf, UINT32_MAX, INT32_MAX},
        {-inf, 0, INT32_MIN},
        {4294967040.0f, 4294967040u, INT32_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(to_u32(c.value), c.u32);
        EXPECT_EQ(to_i32(c.value), c.i32);
    }
    EXPECT_EQ(to_u64(1e30), UINT64_MAX);
    EXPECT_EQ(to_u64(NAN), 0u);
}

TEST(Geometry, SnappingRoundsHalvesAwayFromZero) {
    EXPECT_EQ(snap(2.5f, 1), 3);
    EXPECT_EQ(snap(-2.5f, 1), -3);
    // 16 * 1.1 is 17.6 device pixels, rounded to 18.
    EXPECT_FLOAT_EQ(snap(16, 1.1f), 18 / 1.1f);
    EXPECT_EQ(snap(16.3f, 0), 16.3f);
    EXPECT_EQ(snap(16.3f, -2), 16.3f);
    EXPECT_EQ(max_f(NAN, 1), 1);
    EXPECT_EQ(max_f(1, NAN), 1);
    EXPECT_EQ(min_f(NAN, 1), 1);
    EXPECT_EQ(min_f(2, NAN), 2);
}
