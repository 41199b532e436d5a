/*
 * Checks the byte-level handling of printer settings in two forms: the Windows DEVMODE block, read
 * and changed at fixed offsets, and a text form with one name=value line for each option. The
 * tests build their input in memory and need no printer. Many of them sit right at a length limit,
 * because the bytes may be shorter than the sizes or fields they claim to hold. The last tests
 * cover turning a sheet and its margins.
 */
#include "platform/printing_bytes.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds a zeroed block with just the field mask and the colour value set, low byte first. Bytes
// that would fall past the end are dropped, so blocks too short for a field can be made as well.
Bytes devmode(std::size_t size, std::uint32_t fields, std::int16_t color) {
    Bytes b(size, 0);
    auto put = [&](std::size_t at, std::uint64_t v, int n) {
        for (int i = 0; i < n && at + i < b.size(); ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put(platform::kDevModeFieldsOffset, fields, 4);
    put(platform::kDevModeColorOffset, static_cast<std::uint16_t>(color), 2);
    return b;
}

TEST(PrintingBytes, ColourNeedsTheWholeField) {
    // The two-byte colour field ends at byte 94, so 93 bytes cut it in half. Only a whole,
    // selected field with the value 1 means monochrome; anything unreadable counts as colour.
    const struct {
        std::size_t size;
        std::uint32_t fields;
        std::int16_t color;
        bool expected;
    } cases[] = {
        {93, platform::kDmColor, 1, true},   // too short to hold dmColor
        {94, platform::kDmColor, 1, false},  // monochrome
        {94, platform::kDmColor, 2, true},
        {94, 0, 1, true},                    // not selected in dmFields
        {220, platform::kDmColor, 1, false},
        {50, platform::kDmColor, 1, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::devmode_is_color(devmode(c.size, c.fields, c.color)), c.expected) << c.size;
}

TEST(PrintingBytes, InputMustBeLongEnoughAndHoldItsOwnSizes) {
    // Sets the block's real length apart from the two sizes written inside it, so that they can
    // disagree.
    auto with_sizes = [](std::size_t length, std::uint16_t size, std::uint16_t extra) {
        Bytes b(length, 0);
        b[platform::kDevModeSizeOffset] = size & 0xff;
        b[platform::kDevModeSizeOffset + 1] = size >> 8;
        b[platform::kDevModeDriverExtraOffset] = extra & 0xff;
        b[platform::kDevModeDriverExtraOffset + 1] = extra >> 8;
        return b;
    };
    // The shortest usable block is 102 bytes; this one is a byte short although its own size
    // matches.
    EXPECT_FALSE(platform::devmode_input_usable(with_sizes(101, 101, 0)));
    EXPECT_TRUE(platform::devmode_input_usable(with_sizes(102, 102, 0)));
    // 220 + 80 = 300 fills the block exactly; with 81 the claim is 301 bytes and is refused.
    EXPECT_TRUE(platform::devmode_input_usable(with_sizes(300, 220, 80)));
    // Sizes beyond the bytes would let the driver read past the end.
    EXPECT_FALSE(platform::devmode_input_usable(with_sizes(300, 220, 81)));
    EXPECT_FALSE(platform::devmode_input_usable(with_sizes(102, 0xffff, 0)));
}

TEST(PrintingBytes, CopiesAreWrittenAndFlagged) {
    const Bytes out = platform::devmode_with_copies(Bytes(220, 0), 3, true);
    EXPECT_EQ(out[platform::kDevModeCopiesOffset], 3);
    EXPECT_EQ(out[platform::kDevModeCollateOffset], 1);
    // Reads the low two bytes of the field mask, which hold both flags. The block began as zeros,
    // so equality also shows that no other flag was set in them.
    const std::uint32_t fields = out[72] | (out[73] << 8);
    EXPECT_EQ(fields, platform::kDmCopies | platform::kDmCollate);
    // 90 bytes are too few for the fields, so the block comes back unchanged; the filler 7 would
    // reveal a partial write.
    EXPECT_EQ(platform::devmode_with_copies(Bytes(90, 7), 3, true), Bytes(90, 7));
}

TEST(PrintingBytes, OptionSetRoundTripsAndRejectsAnythingElse) {
    const platform::PrintOptions options{{"media", "iso_a4_210x297mm"}, {"print-color-mode", "monochrome"}};
    const Bytes bytes = platform::encode_print_options(options);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "media=iso_a4_210x297mm\nprint-color-mode=monochrome\n");
    EXPECT_EQ(platform::parse_print_options(bytes), options);
    EXPECT_EQ(platform::parse_print_options(Bytes{}), platform::PrintOptions{});
    // In order: no final newline, an empty name, an upper-case letter, no equals sign, a tab, a
    // repeated name, a NUL and a non-ASCII character. The NUL row needs its length, 7 + 1 + 1 = 9,
    // to reach the parser whole.
    for (std::string bad : std::vector<std::string>{"media=a4", "=a4\n", "Media=a4\n", "media\n", "media=a\tb\n", "media=a4\nmedia=a4\n",
                            std::string("media=a\0\n", 9), "media=\xc3\xa9\n"})
        EXPECT_FALSE(platform::parse_print_options(Bytes(bad.begin(), bad.end()))) << bad;
}

TEST(PrintingBytes, CopiesJoinTheOptionSet) {
    const Bytes in = platform::encode_print_options({{"media", "na_letter_8.5x11in"}});
    const auto out = platform::parse_print_options(platform::print_options_with_copies(in, 2, false));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->at("copies"), "2");
    // The collate argument was false; the choice is written out and not left to the printer's
    // default.
    EXPECT_EQ(out->at("multiple-document-handling"), "separate-documents-uncollated-copies");
    EXPECT_EQ(out->at("media"), "na_letter_8.5x11in");
}

}  // namespace

namespace {

TEST(PrintingBytes, OrientationTurnsTheSheet) {
    // Names and their numbers are both accepted, matched exactly, so "Landscape" turns nothing.
    // Reverse portrait gives None too, as its sides do not swap.
    const std::pair<std::string, platform::SheetTurn> rows[] = {
        {"landscape", platform::SheetTurn::Landscape},
        {"4", platform::SheetTurn::Landscape},
        {"reverse-landscape", platform::SheetTurn::ReverseLandscape},
        {"5", platform::SheetTurn::ReverseLandscape},
        {"portrait", platform::SheetTurn::None},
        {"reverse-portrait", platform::SheetTurn::None},
        {"3", platform::SheetTurn::None},
        {"Landscape", platform::SheetTurn::None},
        {"", platform::SheetTurn::None},
    };
    for (const auto& [value, turn] : rows)
        EXPECT_EQ(platform::sheet_turn({{"media", "iso_a4_210x297mm"}, {"orientation-requested", value}}), turn)
            << value;
    EXPECT_EQ(platform::sheet_turn({{"media", "iso_a4_210x297mm"}}), platform::SheetTurn::None);
}

TEST(PrintingBytes, ATurnedSheetSwapsItsSidesAndMovesTheMargins) {
    // A4 at 300 dpi with margins left 10, top 20, right 30, bottom 40.
    const platform::PrinterMetrics upright{.physical_width = 2480,
                                           .physical_height = 3508,
                                           .physical_offset_x = 10,
                                           .physical_offset_y = 20,
                                           .printable_width = 2440,
                                           .printable_height = 3448,
                                           .dpi_x = 300,
                                           .dpi_y = 600};
    EXPECT_EQ(platform::turned_metrics(upright, platform::SheetTurn::None), upright);
    // The paper's left edge is at the page's top, its bottom edge at the page's left.
    EXPECT_EQ(platform::turned_metrics(upright, platform::SheetTurn::Landscape),
              (platform::PrinterMetrics{.physical_width = 3508,
                                        .physical_height = 2480,
                                        .physical_offset_x = 40,
                                        .physical_offset_y = 10,
                                        .printable_width = 3448,
                                        .printable_height = 2440,
                                        .dpi_x = 600,
                                        .dpi_y = 300}));
    // The paper's right edge is at the page's top, its top edge at the page's left.
    EXPECT_EQ(platform::turned_metrics(upright, platform::SheetTurn::ReverseLandscape),
              (platform::PrinterMetrics{.physical_width = 3508,
                                        .physical_height = 2480,
                                        .physical_offset_x = 20,
                                        .physical_offset_y = 30,
                                        .printable_width = 3448,
                                        .printable_height = 2440,
                                        .dpi_x = 600,
                                        .dpi_y = 300}));
}

}  // namespace
