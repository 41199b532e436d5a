/*
 * Checks that the text naming a display gives a repeatable 36-character id of lower-case hex
 * digits, hyphenated at 8, 13, 18 and 23, and that empty text gives an empty id.
 */
#include <gtest/gtest.h>

#include "platform/display_uuid.h"

TEST(DisplayUuid, StableHyphenatedLowerCase) {
    const std::string a = platform::display_uuid("Maker\nModel\n123\nDP-1");
    EXPECT_EQ(a, platform::display_uuid("Maker\nModel\n123\nDP-1"));
    EXPECT_NE(a, platform::display_uuid("Maker\nModel\n124\nDP-1"));
    ASSERT_EQ(a.size(), 36u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) EXPECT_EQ(a[i], '-');
        else EXPECT_TRUE((a[i] >= '0' && a[i] <= '9') || (a[i] >= 'a' && a[i] <= 'f')) << a;
    }
    EXPECT_EQ(platform::display_uuid(""), "");
}
