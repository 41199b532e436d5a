#pragma once
// The page images part of the model: what the view last asked for, the
// tiles and thumbnails that fit it, the paper colours read from the
// thumbnails, and the list of images let go of. UI thread only.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/engine/protocol.h"
#include "core/model/model_values.h"

namespace model {

class PageImages {
public:
    using TileMap = std::unordered_map<engine::TileKey, engine::PageImage, values::TileKeyHash>;

    // What the cached tiles were rendered with; grey stays off.
    const values::RenderParams& params() const { return params_; }
    const std::vector<engine::TileKey>& wanted_tiles() const { return wanted_tiles_; }
    engine::PageRange visible_pages() const { return visible_pages_; }
    engine::PageRange thumbnail_pages() const { return thumbnail_pages_; }
    // Bumped whenever all tiles, or all thumbnails, are dropped; the view
    // request carries it.
    const engine::ImageGenerations& generations() const { return generations_; }

    const TileMap& tiles() const { return tiles_; }
    const std::unordered_map<std::uint64_t, engine::PageImage>& thumbnails() const { return thumbnails_; }
    const std::unordered_map<std::uint64_t, Rgb>& page_colours() const { return page_colours_; }
    // Null when not cached.
    engine::PageImage tile(const engine::TileKey& key) const;
    engine::PageImage thumbnail(std::uint64_t page) const;
    std::optional<Rgb> page_colour(std::uint64_t page) const;

    // The model's operations.

    // A new document: no images, nothing wanted, the given scale.
    void reset_for_open(float scale);
    // The document's pages are known: the view asks afresh.
    void reset_view();
    // Takes the view's wish and drops what no longer fits it. The scale is
    // kept while the new one matches it, so a tile stamped with it fits.
    void set_view(std::vector<engine::TileKey> tiles, engine::PageRange visible, engine::PageRange thumbnails,
                  values::RenderParams wanted);
    void prune();
    void clear_tiles();
    void clear_thumbnails();

    // A reply's image is kept when it fits the view, else released. Without
    // pages it belongs to a file before the open under way.
    void apply(engine::EngineReply::Tile& reply, bool has_pages);
    void apply(engine::EngineReply::Thumbnail& reply, bool has_pages);

    ReleaseList& released() { return released_; }

private:
    values::RenderParams params_;
    engine::ImageGenerations generations_;
    std::vector<engine::TileKey> wanted_tiles_;
    engine::PageRange visible_pages_{.first = 0, .last = 0};
    engine::PageRange thumbnail_pages_ = engine::PageRange::none();
    TileMap tiles_;
    std::unordered_map<std::uint64_t, engine::PageImage> thumbnails_;
    std::unordered_map<std::uint64_t, Rgb> page_colours_;
    ReleaseList released_;
};

// The paper colour from a thumbnail's border (median of each channel);
// none when the image has no usable pixel data.
std::optional<Rgb> paper_colour(const engine::ImageData& image);

}  // namespace model
