#include "core/print/stored_settings.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(StoredSettings, WritesLowerCaseHexAfterWhatIsThere) {
    std::string text = "x";
    print::push_hex_bytes(Bytes{0x00, 0x0a, 0xff}, text);
    EXPECT_EQ(text, "x000aff");
}

TEST(StoredSettings, DecodesPairsAndPlusDigit) {
    EXPECT_EQ(print::decode_hex("0a0B+f"), (Bytes{0x0a, 0x0b, 0x0f}));
    EXPECT_EQ(print::decode_hex("FF+0"), (Bytes{0xff, 0x00}));
    EXPECT_EQ(print::decode_hex(""), Bytes{});
    std::string round;
    print::push_hex_bytes(Bytes{1, 2, 254}, round);
    EXPECT_EQ(print::decode_hex(round), (Bytes{1, 2, 254}));
}

TEST(StoredSettings, AnyOtherPairFailsTheWholeText) {
    for (const char* bad : {"0a-1", "0a1", "0a 1", "0x", "0g", "+g", "a+", "++", "-f", " f", "0a\xc3\xa9"})
        EXPECT_FALSE(print::decode_hex(bad)) << bad;
}

}  // namespace
