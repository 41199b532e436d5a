/*
 * Checks the numbers behind the print preview, from the window size to the bitmaps asked for. The
 * dialog size gives the paper width, the paper width and printer metrics give a scale and item
 * height, the scroll position gives an order of pages, and that order with the scale gives the
 * requests.
 */
#include "core/print/preview_layout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using print::DialogGeometry;

// The unprintable edge is 100 pixels on each side: 100 + 4760 + 100 is 4960, and 100 + 6816 + 100
// is 7016.
const platform::PrinterMetrics kA4At600{.physical_width = 4960,
                                        .physical_height = 7016,
                                        .physical_offset_x = 100,
                                        .physical_offset_y = 100,
                                        .printable_width = 4760,
                                        .printable_height = 6816,
                                        .dpi_x = 600,
                                        .dpi_y = 600};

TEST(PreviewLayout, DialogGeometry) {
    // The dialog takes four fifths of the window, 800 of 1000. At 600 wide that would be 480, but
    // 568 is expected, the window less 32.
    EXPECT_EQ(print::dialog_geometry(1000, 800), (DialogGeometry{800, 640, 608, 472, 580, 440}));
    const auto wide = print::dialog_geometry(1600, 1000);
    EXPECT_EQ(wide.dialog_width, 1280);
    EXPECT_EQ(wide.content_height, 768);
    EXPECT_EQ(wide.paper_width, 920);
    const auto narrow = print::dialog_geometry(600, 800);
    EXPECT_EQ(narrow.dialog_width, 568);
    EXPECT_EQ(narrow.panel_width, 240);
    EXPECT_EQ(narrow.paper_width, 208);
    EXPECT_EQ(print::dialog_geometry(300, 100).paper_width, 100) << "the paper never shrinks below 100";
    // A window smaller than the fixed margins gives a height of 0, not a negative one.
    EXPECT_EQ(print::dialog_geometry(10, 10).content_height, 0);
}

TEST(PreviewLayout, SheetAndRequestOrder) {
    // The scale is paper width over physical width, 440 / 4960, and 7016 times that is 622.4. An
    // item is 12 taller than its paper.
    const auto sheet = print::sheet_geometry(440, kA4At600);
    EXPECT_NEAR(sheet.scale, 0.0887, 1e-4);
    EXPECT_NEAR(sheet.paper_height, 622.4, 0.05);
    EXPECT_NEAR(sheet.item_height, 634.4, 0.05);

    const auto top = print::preview_window(0, sheet.item_height, 580, 10);
    EXPECT_EQ(top.first, 0u);
    EXPECT_EQ(top.last, 1u);
    EXPECT_EQ(top.order, (std::vector<std::uint64_t>{0, 1, 2, 3}));
    // Page 3 starts at 1903 and page 4 at 2538, so both show between 2000 and 2580. They come
    // first with page 5, then 2 and 1 with the nearer first, then 6 and 7.
    const auto middle = print::preview_window(2000, sheet.item_height, 580, 10);
    EXPECT_EQ(middle.first, 3u);
    EXPECT_EQ(middle.order, (std::vector<std::uint64_t>{3, 4, 5, 2, 1, 6, 7}));
    // Scrolled to the last of five pages, the order stops at page 4 instead of running past the
    // end.
    const auto end = print::preview_window(4 * sheet.item_height, sheet.item_height, 580, 5);
    EXPECT_EQ(end.order, (std::vector<std::uint64_t>{4, 3, 2}));
    EXPECT_TRUE(print::preview_window(0, sheet.item_height, 580, 0).order.empty());
    // Converting NaN to an integer is undefined in C++, so a scroll position that is not a number
    // has to be caught first and gives page 0.
    EXPECT_EQ(print::preview_window(NAN, sheet.item_height, 580, 3).first, 0u);
}

TEST(PreviewLayout, RequestsAtTheDrawnDeviceSize) {
    const auto sheet = print::sheet_geometry(440, kA4At600);
    const std::vector<values::PageSize> sizes = {{612, 792}, {792, 612}, {0, 0}};
    const std::vector<std::uint64_t> pages = {0, 1, 2, 7};
    // The order holds positions in pages, not page numbers: position 3 leads to page 7, which lies
    // past the end of the three sizes.
    const auto upright = print::preview_requests({0, 1, 2, 3}, pages, sizes, 0, kA4At600, sheet.scale, 1);
    // Page 2 has no placement and page 7 no size: neither is asked for.
    ASSERT_EQ(upright.size(), 2u);
    EXPECT_EQ(upright[0].page, 0u);
    EXPECT_EQ(upright[0].width, 422);  // 4760 device pixels wide at s
    EXPECT_EQ(upright[1].page, 1u);
    EXPECT_GT(upright[1].width, upright[1].height);
    // A quarter turn swaps the page; twice the pixels on a scale-2 screen.
    const auto turned = print::preview_requests({1}, pages, sizes, 1, kA4At600, sheet.scale, 2);
    ASSERT_EQ(turned.size(), 1u);
    // The size is doubled before it is rounded: 4760 × 0.08871 × 2 is 844.5, while twice the
    // rounded 422 is 844, hence the tolerance of 1.
    EXPECT_NEAR(turned[0].width, 2 * upright[0].width, 1);
    EXPECT_LT(turned[0].width, turned[0].height);
}

}  // namespace
