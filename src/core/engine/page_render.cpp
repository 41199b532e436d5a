/*
 * Renders a page, or one tile of it, into a freshly allocated image with four bytes per pixel.
 * Each of the three render functions loads the page through RenderPage, works out the pixel size
 * of the whole page and where it lies relative to the image, and passes both to draw. That
 * function fills the page white, renders the content, puts form fields on top and then runs the
 * colour steps. A page that can't be loaded or a size that can't be used gives an empty optional,
 * and the page is closed when the render function returns.
 */
#include "core/engine/page_render.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <new>

namespace engine {

namespace p = pdfium;

namespace {

constexpr int kFormatBgra = 4;
constexpr int kRenderAnnotations = 1;
constexpr unsigned long kOpaqueWhite = 0xFFFFFFFF;

// A page loaded for one unit, with its form-field state when the document
// has a form; both are closed when the unit ends.
class RenderPage {
public:
    RenderPage(const EngineDocument& document, std::uint64_t index)
        : form_(document.form()), page_(load_page(document.handle(), index, form_)) {}
    RenderPage(const RenderPage&) = delete;
    RenderPage& operator=(const RenderPage&) = delete;

    p::FPDF_PAGE get() const { return page_.get(); }
    p::FPDF_FORMHANDLE form() const { return form_; }

    // The size as shown: width and height swap for a quarter turn. None for
    // a page without a positive size.
    std::optional<std::pair<float, float>> displayed_size(std::uint8_t rotation) const {
        const float w = p::FPDF_GetPageWidthF(page_.get());
        const float h = p::FPDF_GetPageHeightF(page_.get());
        // The negated comparison refuses a NaN size as well as zero and negative ones.
        if (!(w > 0) || !(h > 0)) return std::nullopt;
        // A page of 600 by 800 is reported as 800 by 600 for rotation 1 or 3.
        if (rotation == 1 || rotation == 3) return std::pair{h, w};
        return std::pair{w, h};
    }

private:
    // Must stay declared before page_: members are initialised in declaration order, and load_page
    // is given form_.
    p::FPDF_FORMHANDLE form_ = nullptr;
    ScopedPage page_;
};

// Where the whole page lies, measured from the image's top left corner. For tiles the start is
// zero or negative, which shifts the page so that the wanted part falls on the image.
struct Placement {
    int start_x = 0;
    int start_y = 0;
    int width = 0;  // whole page in pixels
    int height = 0;
};

// Draws the page into a new image of `width` by `height` pixels whose own
// buffer the engine's bitmap writes into, so no pixel is copied.
std::optional<PageImage> draw(const RenderPage& page, std::uint32_t width, std::uint32_t height,
                              const Placement& at, std::uint8_t rotation, std::uint8_t strength, bool grey) {
    // The limit on the width keeps the stride, width * 4, within int.
    if (width == 0 || height == 0 || width > INT_MAX / 4 || height > INT_MAX) return std::nullopt;
    // Starting from size_t avoids a 32-bit product: 40000 by 40000 pixels need 6,400,000,000
    // bytes.
    const std::size_t bytes = std::size_t{width} * 4 * height;
    auto image = std::make_shared<ImageData>();
    // A failed allocation gives null instead of an exception. The bytes are not initialised; the
    // white fill below gives them their first value.
    image->pixels.reset(new (std::nothrow) std::uint8_t[bytes]);
    if (!image->pixels) return std::nullopt;
    image->width = width;
    image->height = height;
    // The bitmap only borrows the buffer, so the image has to outlive it. Rows follow each other
    // without padding, which lets apply_colour_steps treat the pixels as one run.
    ScopedBitmap bitmap(p::FPDFBitmap_CreateEx(static_cast<int>(width), static_cast<int>(height), kFormatBgra,
                                               image->pixels.get(), static_cast<int>(width * 4)));
    if (!bitmap) return std::nullopt;
    p::FPDFBitmap_FillRect(bitmap.get(), at.start_x, at.start_y, at.width, at.height, kOpaqueWhite);
    p::FPDF_RenderPageBitmap(bitmap.get(), page.get(), at.start_x, at.start_y, at.width, at.height, rotation,
                             kRenderAnnotations);
    // Fields are drawn after the content, with the same placement and rotation so that they line
    // up with it.
    if (page.form())
        p::FPDF_FFLDraw(page.form(), bitmap.get(), page.get(), at.start_x, at.start_y, at.width, at.height,
                        rotation, kRenderAnnotations);
    bitmap.reset();
    apply_colour_steps(image->pixels.get(), std::size_t{width} * height, strength, grey);
    // The id is taken last so that ids follow the order images are finished.
    image->id = next_image_id();
    return PageImage(std::move(image));
}

}  // namespace

std::optional<std::uint32_t> pixel_extent(float v) {
    if (std::isnan(v)) return std::nullopt;
    const float r = std::round(v);
    // Zero, negative values and values that round to 0, such as 0.4, become 1.
    if (!(r >= 1.0f)) return 1u;
    // 2^32 is exact as a float while UINT32_MAX is not. Converting a value at or above it would be
    // undefined, so large values and infinity stop here.
    if (!(r < 4294967296.0f)) return UINT32_MAX;
    return static_cast<std::uint32_t>(r);
}

void apply_colour_steps(std::uint8_t* bgra, std::size_t pixels, std::uint8_t strength, bool grey) {
    if (strength != 0) {
        const unsigned s = strength > 100 ? 100u : strength;
        std::array<std::uint8_t, 256> table{};
        // The + 50 rounds to the nearest value: strength 25 turns 40 into (3000 + 5375 + 50) / 100
        // = 84. At strength 50 every input gives 128.
        for (unsigned n = 0; n < 256; ++n) table[n] = static_cast<std::uint8_t>(((100 - s) * n + s * (255 - n) + 50) / 100);
        for (std::size_t i = 0; i < pixels; ++i) {
            std::uint8_t* px = bgra + i * 4;
            px[0] = table[px[0]];
            px[1] = table[px[1]];
            px[2] = table[px[2]];
        }
    }
    if (grey) {
        for (std::size_t i = 0; i < pixels; ++i) {
            std::uint8_t* px = bgra + i * 4;
            // Bytes are in the order blue, green, red. The weights add up to 1000, so white stays
            // 255 and the result always fits a byte; pure red gives 76.
            const unsigned g = (299u * px[2] + 587u * px[1] + 114u * px[0] + 500u) / 1000u;
            px[0] = px[1] = px[2] = static_cast<std::uint8_t>(g);
        }
    }
}

std::optional<PageImage> render_tile(const EngineDocument& document, TileKey key, float scale,
                                     std::uint8_t rotation, std::uint8_t invert_strength) {
    if (!std::isfinite(scale)) return std::nullopt;
    RenderPage page(document, key.page);
    if (!page.get()) return std::nullopt;
    const auto size = page.displayed_size(rotation);
    if (!size) return std::nullopt;
    const auto whole_w = pixel_extent(size->first * scale);
    const auto whole_h = pixel_extent(size->second * scale);
    if (!whole_w || !whole_h) return std::nullopt;
    // The engine takes the page size and the offset as int.
    if (*whole_w > INT_MAX || *whole_h > INT_MAX) return std::nullopt;
    // Widened before multiplying, so a large column or row can't wrap round to a position inside
    // the page.
    const std::uint64_t x0 = std::uint64_t{key.column} * kTileSize;
    const std::uint64_t y0 = std::uint64_t{key.row} * kTileSize;
    // A tile that starts at or past the page's edge has nothing to show. The test also keeps x0
    // and y0 below INT_MAX, which the casts to int below rely on.
    if (*whole_w <= x0 || *whole_h <= y0) return std::nullopt;
    // Tiles in the last column or row are cut to what remains of the page.
    const auto tile_w = static_cast<std::uint32_t>(std::min<std::uint64_t>(*whole_w - x0, kTileSize));
    const auto tile_h = static_cast<std::uint32_t>(std::min<std::uint64_t>(*whole_h - y0, kTileSize));
    const Placement at{.start_x = -static_cast<int>(x0),
                       .start_y = -static_cast<int>(y0),
                       .width = static_cast<int>(*whole_w),
                       .height = static_cast<int>(*whole_h)};
    return draw(page, tile_w, tile_h, at, rotation, invert_strength, false);
}

std::optional<PageImage> render_thumbnail(const EngineDocument& document, std::uint64_t page_index,
                                          std::uint8_t rotation, std::uint8_t invert_strength) {
    RenderPage page(document, page_index);
    if (!page.get()) return std::nullopt;
    const auto size = page.displayed_size(rotation);
    if (!size) return std::nullopt;
    float f = static_cast<float>(kThumbnailWidth) / size->first;
    // Width decides first, then height if the result is too tall. A 600 by 800 page gives 300 by
    // 400; a 100 by 2000 page would be 6000 high, so the factor drops from 3 to 2.048 and gives
    // 205 by 4096.
    if (size->second * f > static_cast<float>(kThumbnailMaxHeight)) f = kThumbnailMaxHeight / size->second;
    const auto w = pixel_extent(size->first * f);
    const auto h = pixel_extent(size->second * f);
    if (!w || !h) return std::nullopt;
    // Float rounding must not step past either bound.
    const std::uint32_t width = std::min(*w, kThumbnailWidth), height = std::min(*h, kThumbnailMaxHeight);
    const Placement at{.width = static_cast<int>(width), .height = static_cast<int>(height)};
    return draw(page, width, height, at, rotation, invert_strength, false);
}

std::optional<PageImage> render_fitted(const EngineDocument& document, std::uint64_t page_index, std::int32_t width,
                                       std::int32_t height, std::uint8_t rotation, bool grey) {
    RenderPage page(document, page_index);
    if (!page.get() || width <= 0 || height <= 0) return std::nullopt;
    // The page is stretched to exactly this size without looking at its own proportions, so
    // keeping its shape is up to the caller.
    const Placement at{.width = width, .height = height};
    return draw(page, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), at, rotation, 0, grey);
}

}  // namespace engine
