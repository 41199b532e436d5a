/*
 * Checks that printer settings kept as hex text survive the trip from bytes to text and back. The
 * encoder's output is fed to the decoder, and a CUPS option set is taken through the whole chain:
 * options to bytes, bytes to hex, then back to options.
 */
#include "core/print/stored_settings.h"

#include <gtest/gtest.h>

#include "platform/printing_bytes.h"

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
    // A + counts as zero only in front of a hex digit, so a+ fails while +f reads as 0x0f. 0a1
    // leaves half a pair over. In the last text the pair 0a is good but the two UTF-8 bytes after
    // it are not, and the good byte is not returned either.
    for (const char* bad : {"0a-1", "0a1", "0a 1", "0x", "0g", "+g", "a+", "++", "-f", " f", "0a\xc3\xa9"})
        EXPECT_FALSE(print::decode_hex(bad)) << bad;
}

// The stored text of a CUPS option set: the orientation goes out and comes
// back with the rest, and a text stored before it existed still reads, upright.
TEST(StoredSettings, OrientationRoundTripsAndOldTextsStayUpright) {
    const platform::PrintOptions options{{"media", "iso_a4_210x297mm"},
                                         {"orientation-requested", "landscape"},
                                         {"print-color-mode", "color"}};
    std::string text;
    print::push_hex_bytes(platform::encode_print_options(options), text);
    const auto bytes = print::decode_hex(text);
    ASSERT_TRUE(bytes);
    const auto back = platform::parse_print_options(*bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, options);
    EXPECT_EQ(platform::sheet_turn(*back), platform::SheetTurn::Landscape);

    // media=iso_a4_210x297mm, print-color-mode=monochrome
    const auto old = print::decode_hex(
        "6d656469613d69736f5f61345f323130783239376d6d0a7072696e742d636f6c6f722d6d6f64653d6d6f6e6f6368726f6d650a");
    ASSERT_TRUE(old);
    const auto old_options = platform::parse_print_options(*old);
    ASSERT_TRUE(old_options);
    EXPECT_EQ(old_options->at("print-color-mode"), "monochrome");
    // The old text has no orientation-requested entry, and its absence reads as no turn.
    EXPECT_EQ(platform::sheet_turn(*old_options), platform::SheetTurn::None);
}

}  // namespace
