// Thumbnails of very tall pages stay small and keep the page's shape.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "core/engine/engine_document.h"
#include "core/engine/page_render.h"
#include "core/engine/pdfium_api.h"
#include "pdf_builder.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

class ThumbnailTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(pdfium::bind(TARVOK_BIN_DIR)); }

    void SetUp() override {
        // The process id keeps two test processes running at once out of each other's folder.
        // Tests of one process share the name, which works because TearDown removes the folder
        // before the next SetUp.
        dir_ = fs::temp_directory_path() / ("tarvok-thumbnail-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
};

// A pixel is four bytes with blue first and red third, and rows follow each other without padding,
// so pixel (x, y) starts at (y * width + x) * 4. The fourth byte is not looked at.
bool is_red(const PageImage& image, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* px = image->pixels.get() + (std::size_t{y} * image->width + x) * 4;
    return px[0] == 0 && px[1] == 0 && px[2] == 255;
}

TEST_F(ThumbnailTest, TallPagesAreCappedInHeightKeepingTheirShape) {
    struct Case {
        double width, height;
        std::uint8_t rotation;
        std::uint32_t thumb_w, thumb_h;
    };
    // A thumbnail is 300 pixels wide unless that makes it higher than 4096. 50 x 5000 would be
    // 30000 high, so the height becomes 4096 and the width 4096 * 50 / 5000 = 40.96, rounded to
    // 41. Rotation 1 swaps the sides before this is worked out.
    const Case cases[] = {
        {100, 1365, 0, 300, 4095},  // just under the cap: still 300 wide
        {50, 5000, 0, 41, 4096},
        {5000, 50, 1, 41, 4096},  // a wide page turned upright
        {50, 5000, 1, 300, 3},
        {1, 14400, 0, 1, 4096},  // never narrower than a pixel
    };
    fixtures::DocSpec spec;
    for (const Case& c : cases) {
        // The lower half red, so the drawing must fill the capped bitmap.
        spec.pages.push_back(fixtures::PageSpec{
            .width = c.width,
            .height = c.height,
            .rects = {{.left = 0, .bottom = 0, .right = c.width, .top = c.height / 2, .rgb = 0xFF0000}}});
    }
    const std::string path = (dir_ / "tall.pdf").string();
    ASSERT_TRUE(fixtures::write_pdf(path, spec));
    auto doc = EngineDocument::open_file(path, std::nullopt);
    ASSERT_TRUE(doc);
    for (std::uint64_t page = 0; page < std::size(cases); ++page) {
        const Case& c = cases[page];
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " rotation " << int(c.rotation));
        auto image = render_thumbnail(**doc, page, c.rotation, 0);
        ASSERT_TRUE(image);
        EXPECT_EQ((*image)->width, c.thumb_w);
        EXPECT_EQ((*image)->height, c.thumb_h);
        // PDF heights run upward and image rows downward, so the red lower half must reach the
        // last row and leave row 0 alone. A quarter turn moves the red to one side, so these two
        // corners only tell something for unturned pages.
        if (c.rotation == 0) {
            EXPECT_FALSE(is_red(*image, 0, 0));
            EXPECT_TRUE(is_red(*image, 0, (*image)->height - 1));
        }
    }
}

// Found by the fuzzer: a page 0.06 points wide and 791 high once asked for
// about 4.7 GB.
TEST_F(ThumbnailTest, TheFuzzersTallPageGetsASmallThumbnail) {
    std::ifstream in(TARVOK_FUZZ_REGRESSIONS "/engine/very_tall_page.pdf", std::ios::binary);
    ASSERT_TRUE(in);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto doc = EngineDocument::open_memory(std::move(bytes));
    ASSERT_TRUE(doc);
    // 300 pixels across 0.06 points is a scale of 5000, which would need 3,955,000 rows of 1,200
    // bytes. With the height held at the cap the width comes to about 0.31 and is raised to one
    // pixel.
    auto image = render_thumbnail(**doc, 0, 0, 0);
    ASSERT_TRUE(image);
    EXPECT_EQ((*image)->width, 1u);
    EXPECT_EQ((*image)->height, kThumbnailMaxHeight);
}

}  // namespace
