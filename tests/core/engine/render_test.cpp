// Tiles, thumbnails and fitted pages drawn with the real library from
// generated pages with known colours.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>
#include <unistd.h>

#include "core/engine/engine_document.h"
#include "core/engine/page_content.h"
#include "core/engine/page_render.h"
#include "core/engine/pdfium_api.h"
#include "core/engine/pdfium_scopers.h"
#include "pdf_builder.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// Channels are listed in the order the image bytes lie in memory, so pixel() can fill one from
// four consecutive bytes. They are ints rather than bytes so that a failed comparison prints
// numbers instead of characters.
struct Bgra {
    int b, g, r, a;
    bool operator==(const Bgra&) const = default;
};

// Found by gtest when a comparison of two colours fails, so the message names each channel instead
// of dumping the bytes of the struct.
std::ostream& operator<<(std::ostream& os, const Bgra& c) {
    return os << "(b" << c.b << " g" << c.g << " r" << c.r << " a" << c.a << ")";
}

// Rows are packed without padding at 4 bytes a pixel: in an image 400 wide, pixel (50, 150) starts
// at byte (150 * 400 + 50) * 4 = 240200. The row is widened to size_t before it is multiplied.
// Neither x nor y is checked against the image, so a caller must stay inside it.
Bgra pixel(const PageImage& image, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* px = image->pixels.get() + (std::size_t{y} * image->width + x) * 4;
    return {px[0], px[1], px[2], px[3]};
}

// Written blue first, like the struct: red therefore has its 255 in the third place and blue in
// the first.
constexpr Bgra kWhite{255, 255, 255, 255};
constexpr Bgra kRed{0, 0, 255, 255};
constexpr Bgra kBlue{255, 0, 0, 255};
constexpr Bgra kGreen{0, 255, 0, 255};

class RenderTest : public ::testing::Test {
protected:
    // The library is bound once for all tests of the suite, because every test here calls into it
    // through the engine.
    static void SetUpTestSuite() { ASSERT_TRUE(pdfium::bind(TARVOK_BIN_DIR)); }

    void SetUp() override {
        // The process id keeps two runs at the same time out of each other's folder. Tests within
        // one process share the name one after the other, which works because TearDown removes the
        // folder.
        dir_ = fs::temp_directory_path() / ("tarvok-render-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Writes the described file and opens it as the engine would. A failure is recorded with
    // EXPECT, since ASSERT cannot be used in a function that returns a value, and gives a null
    // pointer. Each caller therefore asserts the result before it uses it.
    std::unique_ptr<EngineDocument> open(const std::string& name, const fixtures::DocSpec& doc) {
        const std::string path = (dir_ / name).string();
        EXPECT_TRUE(fixtures::write_pdf(path, doc));
        auto opened = EngineDocument::open_file(path, std::nullopt);
        EXPECT_TRUE(opened.has_value());
        return opened ? std::move(*opened) : nullptr;
    }

    // A 200 x 100 point page: red lower left quarter, blue upper right.
    std::unique_ptr<EngineDocument> quarters() {
        // Page coordinates start at the lower left while image rows start at the top. At scale 1
        // the red rectangle, bottom 0 to top 50, therefore fills rows 50 to 99 on the left, and
        // the blue one rows 0 to 49 on the right. The other two quarters stay white, and no two
        // neighbouring quarters look alike, so a wrong turn or a flip shows in the probes.
        fixtures::PageSpec page{.width = 200, .height = 100};
        page.rects = {{.left = 0, .bottom = 0, .right = 100, .top = 50, .rgb = 0xFF0000},
                      {.left = 100, .bottom = 50, .right = 200, .top = 100, .rgb = 0x0000FF}};
        fixtures::DocSpec doc;
        doc.pages = {page};
        return open("quarters.pdf", doc);
    }

    fs::path dir_;
};

TEST_F(RenderTest, TileSizesFollowTheScaledRotatedPage) {
    fixtures::DocSpec spec;
    spec.pages = {fixtures::PageSpec{.width = 595, .height = 842}};
    auto doc = open("a4.pdf", spec);
    ASSERT_TRUE(doc);
    // An empty size means that the tile lies outside the page and no image may come back.
    struct Case {
        std::uint32_t column, row;
        float scale;
        std::uint8_t rotation;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    };
    // Tiles are 512 pixels square and the last one is cut to the page: 595 - 512 leaves 83 columns
    // and 842 - 512 leaves 330 rows. Rotations 1 and 3 swap the sides, so column 1 is then 330
    // wide. At scale 4 the page is 2380 x 3368, and tile (4,6) keeps 2380 - 2048 = 332 by 3368 -
    // 3072 = 296. At scale 1e-6 both sides fall below one pixel and are raised to 1. Column
    // 8388608 times 512 is exactly 2 to the power 32.
    const Case cases[] = {
        {0, 0, 1.0f, 0, {{512, 512}}}, {1, 0, 1.0f, 0, {{83, 512}}},  {0, 1, 1.0f, 0, {{512, 330}}},
        {1, 1, 1.0f, 0, {{83, 330}}},  {2, 0, 1.0f, 0, std::nullopt}, {0, 2, 1.0f, 0, std::nullopt},
        {1, 0, 1.0f, 1, {{330, 512}}}, {0, 1, 1.0f, 3, {{512, 83}}},  {1, 1, 1.0f, 2, {{83, 330}}},
        {0, 0, 1e-6f, 0, {{1, 1}}},    {1, 0, 1e-6f, 0, std::nullopt}, {4, 6, 4.0f, 0, {{332, 296}}},
        // The origin would wrap to 0 in 32 bits.
        {8'388'608, 0, 1.0f, 0, std::nullopt}, {0, 8'388'608, 1.0f, 0, std::nullopt},
        {UINT32_MAX, UINT32_MAX, 1.0f, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tile " << c.column << "," << c.row << " scale " << c.scale << " rot "
                                        << int(c.rotation));
        auto image = render_tile(*doc, TileKey{.page = 0, .column = c.column, .row = c.row}, c.scale, c.rotation, 0);
        // Fatal on purpose: with a mismatch, the lines below would read an image or an expected
        // size that is not there.
        ASSERT_EQ(image.has_value(), c.size.has_value());
        if (!image) continue;
        EXPECT_EQ((*image)->width, c.size->first);
        EXPECT_EQ((*image)->height, c.size->second);
    }
}

TEST_F(RenderTest, UnrenderableTilesGiveNoImage) {
    auto doc = quarters();
    ASSERT_TRUE(doc);
    // Infinite and undefined scales have no pixel size at all. The two finite ones have one that
    // is too large: at 3e7 the page would be 6e9 by 3e9 pixels, and both sides are beyond what an
    // int holds.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const float scale : {inf, -inf, nan, 1e9f, 3e7f}) {
        SCOPED_TRACE(scale);
        EXPECT_FALSE(render_tile(*doc, TileKey{}, scale, 0, 0));
    }
    // The document has one page, so page 1 is the first that does not exist. The next key has a
    // page number whose low 32 bits are zero: narrowed without a check it would silently draw page
    // 0.
    EXPECT_FALSE(render_tile(*doc, TileKey{.page = 1}, 1.0f, 0, 0));
    EXPECT_FALSE(render_tile(*doc, TileKey{.page = 1ull << 32}, 1.0f, 0, 0));
    EXPECT_FALSE(render_thumbnail(*doc, 5, 0, 0));
    // A fitted page needs a positive width and height; zero on either side and a negative width
    // are refused rather than raised to one pixel as a tile's size is.
    EXPECT_FALSE(render_fitted(*doc, 0, 0, 100, 0, 0));
    EXPECT_FALSE(render_fitted(*doc, 0, 100, 0, 0, 0));
    EXPECT_FALSE(render_fitted(*doc, 0, -5, 100, 0, 0));
    // The largest tile the engine's int sizes still hold renders.
    EXPECT_TRUE(render_tile(*doc, TileKey{.column = 3, .row = 2}, 10'000.0f, 0, 0));
}

TEST_F(RenderTest, TilePixelsAtScalesAndRotations) {
    auto doc = quarters();
    ASSERT_TRUE(doc);
    // Coordinates count from the tile's own corner, not the page's, so a probe in tile (1,1) at
    // (10,10) looks at page pixel (522,522).
    struct Probe {
        float scale;
        std::uint8_t rotation;
        TileKey key;
        std::uint32_t x, y;  // in the tile
        Bgra colour;
    };
    // At scale 8 the page splits at x 800 and y 400. Tile (1,1) at (10,10) is page pixel
    // (522,522), left and below, hence red; tile (2,1) at (10,10) is (1034,522), right and below,
    // hence white. The probes lie well inside their quarters, where no smoothing of an edge can
    // change a colour, so they are compared exactly.
    const Probe probes[] = {
        // 400 x 200 pixels, one tile.
        {2.0f, 0, {}, 50, 150, kRed},    {2.0f, 0, {}, 350, 50, kBlue},  {2.0f, 0, {}, 350, 150, kWhite},
        {2.0f, 0, {}, 50, 50, kWhite},
        // A quarter turn clockwise: 200 x 400, red top left, blue bottom right.
        {2.0f, 1, {}, 50, 50, kRed},     {2.0f, 1, {}, 150, 350, kBlue}, {2.0f, 1, {}, 150, 50, kWhite},
        {2.0f, 2, {}, 350, 50, kRed},    {2.0f, 2, {}, 50, 150, kBlue},
        {2.0f, 3, {}, 150, 350, kRed},   {2.0f, 3, {}, 50, 50, kBlue},
        // 1600 x 800 pixels: tile (3,0) holds x 1536..1599 of the blue quarter.
        {8.0f, 0, {.column = 3}, 10, 10, kBlue}, {8.0f, 0, {.column = 1, .row = 1}, 10, 10, kRed},
        {8.0f, 0, {.column = 2, .row = 1}, 10, 10, kWhite},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(testing::Message() << "scale " << p.scale << " rot " << int(p.rotation) << " tile "
                                        << p.key.column << "," << p.key.row << " at " << p.x << "," << p.y);
        auto image = render_tile(*doc, p.key, p.scale, p.rotation, 0);
        ASSERT_TRUE(image);
        EXPECT_EQ(pixel(*image, p.x, p.y), p.colour);
    }
}

TEST_F(RenderTest, TilesMatchADirectRenderOfTheWholePage) {
    // Text and rectangles with fractional edges give smoothed pixels, which change as soon as a
    // tile is placed or scaled a fraction off. Plain blocks on whole pixels would hide such a
    // shift.
    fixtures::PageSpec page{.width = 300, .height = 200, .lines = {"Tiles line up", "with the whole page"}};
    page.rects = {{.left = 37.3, .bottom = 21.7, .right = 211.1, .top = 133.9, .rgb = 0x00FF00},
                  {.left = 180.45, .bottom = 90.2, .right = 290.9, .top = 190.6, .rgb = 0x123456}};
    fixtures::DocSpec spec;
    spec.pages = {page};
    auto doc = open("whole.pdf", spec);
    ASSERT_TRUE(doc);
    const float scale = 2.5f;
    for (const std::uint8_t rotation : {0, 1, 2, 3}) {
        // A quarter turn swaps the sides: 300 x 200 points at scale 2.5 are 750 x 500 pixels
        // upright and 500 x 750 turned.
        const bool turned = rotation % 2 == 1;
        const int w = turned ? 500 : 750, h = turned ? 750 : 500;
        // Declared outside the block below because the bitmap only borrows this memory. The pixels
        // are still compared after the bitmap and the page have been released.
        std::vector<std::uint8_t> whole(std::size_t(w) * h * 4);
        {
            const ScopedPage p = load_page(doc->handle(), 0);
            ASSERT_TRUE(p);
            const ScopedBitmap bitmap(pdfium::FPDFBitmap_CreateEx(w, h, 4, whole.data(), w * 4));
            // The buffer starts as zeros, and the page paints no background of its own. Without
            // the white fill the reference would differ from the tiles wherever nothing is drawn.
            pdfium::FPDFBitmap_FillRect(bitmap.get(), 0, 0, w, h, 0xFFFFFFFF);
            pdfium::FPDF_RenderPageBitmap(bitmap.get(), p.get(), 0, 0, w, h, rotation, 1);
        }
        // The loops run over every tile that begins inside the page. Here that is two columns and
        // one row upright, and one column and two rows when turned, so there is always a seam to
        // check.
        for (std::uint32_t row = 0; row * 512 < std::uint32_t(h); ++row) {
            for (std::uint32_t column = 0; column * 512 < std::uint32_t(w); ++column) {
                auto tile = render_tile(*doc, TileKey{.column = column, .row = row}, scale, rotation, 0);
                ASSERT_TRUE(tile);
                // The engine smooths a glyph that a tile edge cuts a little
                // differently; everything else is the same to the byte.
                std::size_t inside = 0, at_edges = 0;
                for (std::uint32_t y = 0; y < (*tile)->height; ++y) {
                    for (std::uint32_t x = 0; x < (*tile)->width; ++x) {
                        const std::uint8_t* mine = (*tile)->pixels.get() + (std::size_t(y) * (*tile)->width + x) * 4;
                        // The tile's pixel is looked up at its place on the whole page. In column
                        // 1, pixel (5,3) of a page 750 wide is at (3 * 750 + 517) * 4 = byte
                        // 11068.
                        const std::uint8_t* theirs =
                            whole.data() + (std::size_t(row * 512 + y) * w + column * 512 + x) * 4;
                        if (std::memcmp(mine, theirs, 4) == 0) continue;
                        // Near means within 16 pixels of any side. In a tile 238 wide that is x
                        // below 16 or from 222 on.
                        const bool near_edge = x < 16 || y < 16 || x + 16 >= (*tile)->width || y + 16 >= (*tile)->height;
                        ++(near_edge ? at_edges : inside);
                    }
                }
                // Away from the edges not one pixel may differ, and near them fewer than 200 may.
                // The second limit keeps the allowance for cut glyphs from covering up an edge
                // that is wrong along its whole length.
                EXPECT_EQ(inside, 0u) << "rotation " << int(rotation) << " tile " << column << "," << row;
                EXPECT_LT(at_edges, 200u) << "rotation " << int(rotation) << " tile " << column << "," << row;
            }
        }
    }
}

TEST_F(RenderTest, InversionOfRenderedColours) {
    auto doc = quarters();
    ASSERT_TRUE(doc);
    struct Case {
        std::uint8_t strength;
        Bgra white, red;
    };
    // The strength is a percentage that blends a channel v with 255 - v. At 40, white becomes 60%
    // of 255 = 153, while red's empty channels become 40% of 255 = 102 and its full one 153. At 50
    // every value lands on 127.5, rounded to 128, so all colours meet in one grey. A strength of
    // 150 acts as 100, and the opacity is never touched.
    const Case cases[] = {
        {0, kWhite, kRed},
        {100, {0, 0, 0, 255}, {255, 255, 0, 255}},
        {150, {0, 0, 0, 255}, {255, 255, 0, 255}},
        {50, {128, 128, 128, 255}, {128, 128, 128, 255}},
        {40, {153, 153, 153, 255}, {102, 102, 153, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.strength));
        auto tile = render_tile(*doc, TileKey{}, 1.0f, 0, c.strength);
        ASSERT_TRUE(tile);
        // The tile is 200 x 100 and the thumbnail 300 x 150, so the same two quarters, lower right
        // and lower left, are probed at different coordinates. Both ways of drawing must invert
        // alike.
        EXPECT_EQ(pixel(*tile, 150, 75), c.white);
        EXPECT_EQ(pixel(*tile, 25, 75), c.red);
        auto thumb = render_thumbnail(*doc, 0, 0, c.strength);
        ASSERT_TRUE(thumb);
        EXPECT_EQ(pixel(*thumb, 225, 110), c.white);
        EXPECT_EQ(pixel(*thumb, 30, 110), c.red);
    }
}

TEST(ColourSteps, TableAndGreyFormula) {
    struct Case {
        Bgra in;
        std::uint8_t strength;
        bool grey;
        Bgra out;
    };
    // The grey rows weigh the channels unequally: full red gives 76, green 150 and blue 29. Cyan
    // has green and blue full and so comes to 179. If grey were taken before the inversion, red at
    // full strength would give 255 - 76 = 179 as well, so that row mainly fixes the rounding of
    // both steps together. Alpha comes through unchanged in each row, even when it is 0, and a
    // strength of 200 is held at 100.
    const Case cases[] = {
        {{10, 20, 30, 7}, 0, false, {10, 20, 30, 7}},
        {{0, 0, 0, 255}, 100, false, {255, 255, 255, 255}},
        {{255, 255, 255, 0}, 100, false, {0, 0, 0, 0}},
        {{0, 100, 255, 9}, 50, false, {128, 128, 128, 9}},
        {{0, 100, 255, 9}, 200, false, {255, 155, 0, 9}},
        {{1, 2, 3, 4}, 1, false, {4, 5, 5, 4}},  // (99 n + (255 - n) + 50) / 100
        {{255, 255, 255, 255}, 0, true, {255, 255, 255, 255}},
        {{0, 0, 255, 200}, 0, true, {76, 76, 76, 200}},
        {{0, 255, 0, 1}, 0, true, {150, 150, 150, 1}},
        {{255, 0, 0, 1}, 0, true, {29, 29, 29, 1}},
        // Inverted first (red becomes cyan), then grey.
        {{0, 0, 255, 255}, 100, true, {179, 179, 179, 255}},
    };
    for (const Case& c : cases) {
        // Two equal pixels go in, so a step that stops after the first one or moves on by the
        // wrong number of bytes is caught. The count passed below is in pixels, not bytes.
        std::uint8_t px[8] = {std::uint8_t(c.in.b), std::uint8_t(c.in.g), std::uint8_t(c.in.r), std::uint8_t(c.in.a),
                              std::uint8_t(c.in.b), std::uint8_t(c.in.g), std::uint8_t(c.in.r), std::uint8_t(c.in.a)};
        apply_colour_steps(px, 2, c.strength, c.grey);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ((Bgra{px[i * 4], px[i * 4 + 1], px[i * 4 + 2], px[i * 4 + 3]}), c.out)
                << c.in << " strength " << int(c.strength) << " grey " << c.grey;
    }
}

TEST(PixelExtent, RoundsRaisesAndSaturates) {
    // A result below one pixel, negative ones included, is raised to 1, so that a tiny page still
    // has something to draw. Halves go up: 2.5 gives 3, where rounding to even would give 2.
    EXPECT_EQ(pixel_extent(0.4f), 1u);
    EXPECT_EQ(pixel_extent(-3.0f), 1u);
    EXPECT_EQ(pixel_extent(2.5f), 3u);
    EXPECT_EQ(pixel_extent(388.2f), 388u);
    // This is 2 to the power 32 less 256, the largest float that still fits in 32 bits. The next
    // float up is already out of range, so anything above saturates instead of being converted,
    // which would be undefined. Only NaN has no answer at all.
    EXPECT_EQ(pixel_extent(4294967040.0f), 4294967040u);
    EXPECT_EQ(pixel_extent(5e9f), UINT32_MAX);
    EXPECT_EQ(pixel_extent(std::numeric_limits<float>::infinity()), UINT32_MAX);
    EXPECT_EQ(pixel_extent(std::numeric_limits<float>::quiet_NaN()), std::nullopt);
}

TEST_F(RenderTest, ThumbnailsAreThreeHundredWide) {
    fixtures::DocSpec spec;
    spec.pages = {fixtures::PageSpec{.width = 612, .height = 792}, fixtures::PageSpec{.width = 50, .height = 500}};
    auto doc = open("letter.pdf", spec);
    ASSERT_TRUE(doc);
    struct Case {
        std::uint64_t page;
        std::uint8_t rotation;
        std::uint32_t height;
    };
    // The height follows from the width of 300: 300 * 792 / 612 = 388.2 gives 388, and turned, 300
    // * 612 / 792 = 231.8 gives 232. The narrow page shows that the height has no cap at this
    // size: 300 * 500 / 50 = 3000.
    for (const Case c : {Case{0, 0, 388}, Case{0, 1, 232}, Case{0, 2, 388}, Case{0, 3, 232}, Case{1, 0, 3000},
                         Case{1, 1, 30}}) {
        auto image = render_thumbnail(*doc, c.page, c.rotation, 0);
        ASSERT_TRUE(image);
        EXPECT_EQ((*image)->width, 300u);
        EXPECT_EQ((*image)->height, c.height) << "page " << c.page << " rotation " << int(c.rotation);
    }
}

TEST_F(RenderTest, FittedPagesStretchAndTurnGrey) {
    auto doc = quarters();
    ASSERT_TRUE(doc);
    // A page of 200 x 100 in a box of 120 x 80 is scaled by 0.6 across and 0.8 down, so its
    // proportions are not kept. The quarters now meet at (60,40), and the probes are chosen around
    // that point.
    auto colour = render_fitted(*doc, 0, 120, 80, 0, 0);
    ASSERT_TRUE(colour);
    EXPECT_EQ((*colour)->width, 120u);
    EXPECT_EQ((*colour)->height, 80u);
    EXPECT_EQ(pixel(*colour, 20, 60), kRed);
    EXPECT_EQ(pixel(*colour, 100, 20), kBlue);
    // The last argument turns the page grey; the values are those the grey formula gives for pure
    // red and pure blue, and white stays white.
    auto grey = render_fitted(*doc, 0, 120, 80, 0, 1);
    ASSERT_TRUE(grey);
    EXPECT_EQ(pixel(*grey, 20, 60), (Bgra{76, 76, 76, 255}));
    EXPECT_EQ(pixel(*grey, 100, 20), (Bgra{29, 29, 29, 255}));
    EXPECT_EQ(pixel(*grey, 100, 60), kWhite);
    // Turned a quarter clockwise into a portrait box: red at the top left.
    auto turned = render_fitted(*doc, 0, 80, 120, 1, 0);
    ASSERT_TRUE(turned);
    EXPECT_EQ(pixel(*turned, 20, 20), kRed);
    EXPECT_EQ(pixel(*turned, 60, 100), kBlue);
}

TEST_F(RenderTest, FormFieldsAreDrawn) {
    fixtures::PageSpec page{.width = 200, .height = 100};
    // In the tile, whose rows count from the top, the field covers x 20 to 79 and y 40 to 79, so
    // (50,60) is inside it and (150,50) is bare page.
    page.fields = {{.left = 20, .bottom = 20, .right = 80, .top = 60, .rgb = 0x00FF00}};
    fixtures::DocSpec spec;
    spec.pages = {page};
    auto doc = open("form.pdf", spec);
    ASSERT_TRUE(doc);
    // Checked on its own, so that a document opened without its form is told apart from a field
    // that is not painted.
    ASSERT_TRUE(doc->form());
    auto tile = render_tile(*doc, TileKey{}, 1.0f, 0, 0);
    ASSERT_TRUE(tile);
    EXPECT_EQ(pixel(*tile, 50, 60), kGreen);
    EXPECT_EQ(pixel(*tile, 150, 50), kWhite);
    auto inverted = render_tile(*doc, TileKey{}, 1.0f, 0, 100);
    ASSERT_TRUE(inverted);
    // The field's green has become its complement: the inversion has to run after the fields are
    // painted, or they would keep their own colour on an inverted page.
    EXPECT_EQ(pixel(*inverted, 50, 60), (Bgra{255, 0, 255, 255}));
}

TEST_F(RenderTest, ImageIdsOnlyGrow) {
    auto doc = quarters();
    ASSERT_TRUE(doc);
    std::uint64_t last = 0;
    // The first id is not compared with anything, since the test does not fix where the numbers
    // start, and zero would be allowed.
    bool first = true;
    for (int i = 0; i < 4; ++i) {
        // Elements of a braced list are evaluated from left to right, so the images are made in
        // the order in which the ids are compared. The tile, the thumbnail and the fitted page
        // must all draw from one rising sequence.
        for (auto image : {render_tile(*doc, TileKey{}, 1.0f, 0, 0), render_thumbnail(*doc, 0, 0, 0),
                           render_fitted(*doc, 0, 10, 10, 0, 0)}) {
            ASSERT_TRUE(image);
            if (!first) {
                EXPECT_GT((*image)->id, last);
            }
            last = (*image)->id;
            first = false;
        }
    }
}

}  // namespace

// Another program keeps rewriting the open file in place (whole, cut short,
// half written) while the engine opens it and reads every page: the engine
// must never stop the process, however the writes fall between its reads.
TEST_F(RenderTest, AFileRewrittenWhileItIsReadNeverStopsTheEngine) {
    fixtures::DocSpec spec;
    fixtures::DocSpec other;
    for (int k = 0; k < 6; ++k) {
        std::vector<std::string> lines;
        for (int line = 0; line < 40; ++line) lines.push_back("Page " + std::to_string(k + 1) + " line " + std::to_string(line));
        spec.pages.push_back(fixtures::PageSpec{.lines = lines});
        // Both words have four letters, so the two documents have the same layout and differ only
        // in what their pages say.
        for (auto& line : lines) line.replace(0, 4, "Gone");
        other.pages.push_back(fixtures::PageSpec{.lines = lines});
    }
    const std::string original = fixtures::build_pdf(spec);
    const std::string rewritten = fixtures::build_pdf(other);
    // The last version joins the front half of one document to the back half of the other, as a
    // reader would find a rewrite that has come half way. The third stops after a third of the
    // bytes.
    const std::string versions[] = {original, rewritten, original.substr(0, original.size() / 3),
                                    rewritten.substr(0, rewritten.size() / 2) + original.substr(rewritten.size() / 2)};
    const std::string path = (dir_ / "busy.pdf").string();
    ASSERT_TRUE(fixtures::write_bytes(path, original));
    std::atomic<bool> stop{false};
    // The reader raises rounds to ask for a rewrite; the writer answers by storing the same number
    // in written once the file is closed. The reader waits for the two to agree before its next
    // round, so no more than one rewrite is ever outstanding.
    std::atomic<int> rounds{0};
    std::atomic<int> written{0};
    // One rewrite for each round of the reader, landing wherever the reader is then.
    std::thread writer([&] {
        // The count seen starts equal to rounds, so the writer waits for the first request. When
        // stop ends that wait, the body still runs once more before the loop condition is looked
        // at again.
        for (int seen = 0, i = 0; !stop; ++i) {
            while (!stop && rounds.load() == seen) std::this_thread::yield();
            seen = rounds.load();
            std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
            const std::string& bytes = versions[static_cast<std::size_t>(i) % std::size(versions)];
            // Every fourth in a few writes, so that a reader can fall between them.
            const std::size_t part = i % 4 == 3 ? 700 : bytes.size();
            // Each part is flushed to the system on its own; otherwise the stream could gather
            // them in its buffer and the reader would never meet a partly written file.
            for (std::size_t at = 0; at < bytes.size(); at += part)
                out.write(bytes.data() + at, static_cast<std::streamsize>(std::min(part, bytes.size() - at))).flush();
            out.close();
            // Stored only after the close, since the reader takes it to mean that the file is
            // complete.
            written = seen;
        }
    });
    // Until a thousand opens read their pages, for the file read whole and lazily.
    for (const std::uint64_t limit : {kWholeFileLimit, std::uint64_t{0}}) {
        int read = 0;
        // The second bound ends the test with a failure instead of a hang should the opens stop
        // succeeding.
        for (int round = 0; read < 1000 && round < 20'000; ++round) {
            // The last rewrite is done; the next one lands mostly while the
            // pages are read, at times during the open.
            while (written.load() != rounds.load()) std::this_thread::yield();
            // Every eighth round asks for the rewrite before the open, so that it can fall into
            // the open itself; the others ask right after it, so that it falls among the page
            // reads.
            if (round % 8 == 0) ++rounds;
            auto opened = EngineDocument::open_file(path, std::nullopt, limit);
            if (round % 8 != 0) ++rounds;
            // Failing to open a shortened or mixed file is a fair answer and only costs a round.
            if (!opened) continue;
            auto& doc = **opened;
            const DocumentInfo info = read_document_info(doc, path, 0, false);
            // Only opens that yielded pages count towards the thousand. What is drawn or read from
            // them is ignored, because the only demand is that the process survives.
            if (!info.page_sizes.empty()) ++read;
            for (std::uint64_t page = 0; page < info.page_sizes.size(); ++page) {
                (void)render_thumbnail(doc, page, 0, 0);
                (void)extract_page_text(doc, page);
            }
        }
        // Proves that the loop did meet readable files. It must stay an EXPECT: returning from
        // here would destroy a thread that has not been joined, and that ends the process.
        EXPECT_EQ(read, 1000) << limit;
    }
    // Set before the join, because the writer is waiting for a round that will not come.
    stop = true;
    writer.join();
}

// Another program rewrites the open file in place while its pages are read:
// at every moment (before any page, after some) and in every way (same size
// with other words, cut short, emptied, grown, half written), drawing and
// reading text go on without stopping the process, the stamps tell the
// change, and no page shows the other file's words.
TEST_F(RenderTest, AFileRewrittenInPlaceNeverStopsTheEngine) {
    fixtures::DocSpec four;
    fixtures::DocSpec other;
    for (int k = 0; k < 4; ++k) {
        // Long content streams, so that a page's objects span more than one read.
        std::vector<std::string> lines;
        for (int line = 0; line < 30; ++line) lines.push_back("Page " + std::to_string(k + 1) + " line " + std::to_string(line));
        four.pages.push_back(fixtures::PageSpec{.lines = lines});
        for (auto& line : lines) line.replace(0, 4, "Gone");
        other.pages.push_back(fixtures::PageSpec{.lines = lines});
    }
    const std::string original = fixtures::build_pdf(four);
    const std::string rewritten = fixtures::build_pdf(other);
    // The row named for its equal size and the half written one both rest on this.
    ASSERT_EQ(rewritten.size(), original.size());
    struct Way {
        const char* name;
        std::string bytes;
    };
    const Way ways[] = {
        {"same size, other words", rewritten},
        {"cut to half", original.substr(0, original.size() / 2)},
        {"emptied", ""},
        {"grown", rewritten + std::string(4096, '%')},
        {"half written", rewritten.substr(0, rewritten.size() / 2) + original.substr(rewritten.size() / 2)},
        {"zeros", std::string(original.size(), '\0')},
    };
    const std::string path = (dir_ / "doc.pdf").string();
    // Keeps the printable ASCII characters only, so line ends drop out and the words can be
    // compared as one string. A page without text and a page that could not be read both give an
    // empty string.
    const auto text_of = [](const std::optional<PageText>& text) {
        std::string out;
        if (text)
            for (const CharBox& c : text->chars)
                if (c.character >= 0x20 && c.character < 0x7F) out += static_cast<char>(c.character);
        return out;
    };
    // Read whole, the file is drawn as it was at the open; read lazily, as
    // far as it was read before the change.
    for (const Way& way : ways)
    for (const bool whole : {true, false})
        // Pages drawn before the rewrite: 0 to 3, or none with every page's
        // size read first (as an open does); the engine then goes on from
        // the next page, whose objects' heads it may hold already.
        for (int before = -1; before < 4; ++before) {
            SCOPED_TRACE(std::string(way.name) + (whole ? ", whole" : ", lazily") + ", after page " +
                         std::to_string(before));
            // Every combination starts from the untouched file, since the one before has left it
            // damaged.
            ASSERT_TRUE(fixtures::write_bytes(path, original));
            // Written a while ago, so that the rewrite's time differs from the
            // open's however coarse the clock: a rewrite within the clock's
            // tick would keep the stamp, and a file read lazily would not see it.
            fs::last_write_time(path, fs::last_write_time(path) - std::chrono::seconds(10));
            auto opened = EngineDocument::open_file(path, std::nullopt, whole ? kWholeFileLimit : 0);
            ASSERT_TRUE(opened);
            auto& doc = **opened;
            if (before < 0) (void)read_document_info(doc, path, 0, false);
            for (int page = 0; page <= before; ++page) {
                EXPECT_TRUE(render_thumbnail(doc, page, 0, 0));
            }
            {
                // In place: the same file, truncated and written again.
                std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
                // The stream closes at the end of this block, so all bytes are in the file before
                // the stamps are compared.
                out << way.bytes;
            }
            EXPECT_NE(doc.current_stamp(), doc.opened_stamp());
            // The second round asks for the same pages again, after the first has loaded them or
            // failed to.
            for (int round = 0; round < 2; ++round) {
                for (std::uint64_t k = 0; k < 4; ++k) {
                    // Starts with the page after the last one drawn and wraps round: after page 2
                    // the order is 3, 0, 1, 2.
                    const std::uint64_t page = (static_cast<std::uint64_t>(before + 1) + k) % 4;
                    const auto thumbnail = render_thumbnail(doc, page, 0, 0);
                    const auto tile = render_tile(doc, TileKey{.page = page}, 1.0f, 0, 0);
                    const std::string text = text_of(extract_page_text(doc, page));
                    if (whole) {
                        // Read whole, the change on disk must not matter: each page still draws
                        // and still has its own words.
                        EXPECT_TRUE(thumbnail && tile) << page;
                        EXPECT_TRUE(text.starts_with("Page " + std::to_string(page + 1) + " line 0")) << text;
                    } else {
                        // What was read before the change, or nothing.
                        EXPECT_EQ(text.find("Gone"), std::string::npos) << "the other file's words: " << text;
                        EXPECT_TRUE(text.empty() || text.starts_with("Page " + std::to_string(page + 1) + " line 0"))
                            << text;
                    }
                }
            }
        }
}
