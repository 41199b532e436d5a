#pragma once
// What a render asks of the model (the wanted tiles and the viewport report)
// and what it paints: a display list of filled rectangles and images.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/values/render_params.h"
#include "core/viewer/geometry.h"
#include "core/viewer/page_colours.h"
#include "core/viewer/page_layout.h"
#include "core/viewer/viewer_types.h"

namespace viewer {

// A page's top-left corner in the viewport. The top stays unsnapped while the
// view moves, so motion stays smooth.
Point page_origin(const ViewLayout& layout, std::size_t page, Point scroll, bool moving);

// The tiles of the visible pages that meet the viewport, row by row.
std::vector<TileKey> wanted_tiles(const ViewLayout& layout, PageRange visible, Point scroll);

// The visible range widened by one page, or the far jump's target page +- 1.
PageRange report_range(PageRange visible, std::uint64_t page_count, std::optional<std::uint64_t> far_jump_target);

// Whether a new report says nothing the last one did not (render parameters that match).
bool same_report(const ViewportReport& a, const ViewportReport& b);

// Character boxes in page space (points, y up: top > bottom).
using values::CharBox;

// Rectangles of a search hit on one page, in page space.
struct HitRects {
    std::uint64_t page = 0;
    std::vector<Rect> rects;  // left/right in x; top/bottom in y, y up
};

struct TextPosition {
    std::uint64_t page = 0;
    std::uint64_t index = 0;
    auto operator<=>(const TextPosition&) const = default;
};

// What the model holds that painting reads.
class PaintSource {
public:
    virtual ~PaintSource() = default;
    virtual std::optional<ImageId> tile(const TileKey& key) const = 0;
    virtual std::optional<ImageId> thumbnail(std::uint64_t page) const = 0;
    virtual std::optional<std::array<std::uint8_t, 3>> page_colour(std::uint64_t page) const = 0;
    // Character boxes of a page whose text is loaded.
    virtual const std::vector<CharBox>* page_text(std::uint64_t /*page*/) const { return nullptr; }
};

struct PaintItem {
    enum class Kind { Fill, Image } kind = Kind::Fill;
    Rect rect;
    Hsla colour;      // Fill
    ImageId image = 0;  // Image, stretched over rect
    bool operator==(const PaintItem&) const = default;
};

struct PaintView {
    const ViewLayout& layout;
    PageRange visible;
    Point scroll;
    bool moving = false;
    std::uint8_t rotation = 0;
    std::uint8_t invert_strength = 0;  // effective strength
};

// Frames, paper with the thumbnail, then the cached tiles, page by page.
std::vector<PaintItem> page_elements(const PaintView& view, const PaintColours& colours,
                                     const PaintSource& source);

// A page-space rectangle of an unrotated page in the viewport.
Rect page_rect_to_view(Rect page_rect, PageSize page, std::uint8_t rotation, float scale, float page_left,
                       float page_top);

// Selected characters from..=to merged into line rectangles, in page space.
std::vector<Rect> merge_selected_chars(std::span<const CharBox> chars, std::size_t from, std::size_t to);

std::vector<PaintItem> selection_quads(const PaintView& view, std::span<const PageSize> pages, TextPosition anchor,
                                       TextPosition focus, const PaintColours& colours, const PaintSource& source);

std::vector<PaintItem> hit_quads(const PaintView& view, std::span<const PageSize> pages,
                                 std::span<const HitRects> hits, std::optional<std::size_t> current_hit,
                                 const PaintColours& colours);

}  // namespace viewer
