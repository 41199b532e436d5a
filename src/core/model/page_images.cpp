/*
 * Caches the tiles and thumbnails that fit the view's last request and hands the images it drops
 * or refuses to the release list. The request is recorded first, and whatever no longer fits it is
 * dropped at once. Replies are then checked against that same request, so an image that arrives
 * after the view moved on is released instead of cached. Paper colours follow the thumbnails: they
 * are read when one arrives and go when it is dropped.
 */
#include "core/model/page_images.h"

#include <algorithm>
#include <utility>

namespace model {

namespace {

bool wanted(const std::vector<engine::TileKey>& keys, const engine::TileKey& key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

// Samples the outermost pixels, each corner once when both sides exceed one pixel. A 4 by 3 image
// gives 8 samples from the top and bottom rows and 2 from the sides. The channels are judged
// separately, so the result may be a colour that no single pixel has.
std::optional<Rgb> paper_colour(const engine::ImageData& image) {
    if (!image.pixels || image.width == 0 || image.height == 0) return std::nullopt;
    const std::size_t w = image.width;
    const std::size_t h = image.height;
    std::vector<std::uint8_t> blue, green, red;
    blue.reserve(2 * (w + h));
    green.reserve(2 * (w + h));
    red.reserve(2 * (w + h));
    const std::uint8_t* px = image.pixels.get();
    // Rows are read as packed, four bytes to a pixel in the order blue, green, red; the fourth
    // byte is ignored.
    auto sample = [&](std::size_t x, std::size_t y) {
        const std::uint8_t* p = px + (y * w + x) * 4;
        blue.push_back(p[0]);
        green.push_back(p[1]);
        red.push_back(p[2]);
    };
    for (std::size_t x = 0; x < w; ++x) {
        sample(x, 0);
        sample(x, h - 1);
    }
    for (std::size_t y = 1; y + 1 < h; ++y) {
        sample(0, y);
        sample(w - 1, y);
    }
    // The upper median when the count is even. Of 10 samples with 4 dark and 6 white, index 5 is
    // white, so marks touching less than half of the border don't tint the result.
    auto median = [](std::vector<std::uint8_t>& v) {
        auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
        std::nth_element(v.begin(), mid, v.end());
        return *mid;
    };
    return Rgb{.red = median(red), .green = median(green), .blue = median(blue)};
}

engine::PageImage PageImages::tile(const engine::TileKey& key) const {
    const auto it = tiles_.find(key);
    return it == tiles_.end() ? nullptr : it->second;
}

engine::PageImage PageImages::thumbnail(std::uint64_t page) const {
    const auto it = thumbnails_.find(page);
    return it == thumbnails_.end() ? nullptr : it->second;
}

std::optional<Rgb> PageImages::page_colour(std::uint64_t page) const {
    const auto it = page_colours_.find(page);
    if (it == page_colours_.end()) return std::nullopt;
    return it->second;
}

// Rotation and inversion go back to their defaults too, since the whole record is replaced.
void PageImages::reset_for_open(float scale) {
    params_ = values::RenderParams{.scale = scale};
    wanted_tiles_.clear();
    visible_pages_ = engine::PageRange{.first = 0, .last = 0};
    clear_tiles();
    clear_thumbnails();
}

void PageImages::reset_view() {
    wanted_tiles_.clear();
    visible_pages_ = engine::PageRange{.first = 0, .last = 0};
    thumbnail_pages_ = engine::PageRange::none();
}

void PageImages::set_view(std::vector<engine::TileKey> tiles, engine::PageRange visible,
                          engine::PageRange thumbnails, values::RenderParams wanted_params) {
    // Both sides carry a scale alone, so a change of rotation or inversion can't trigger this
    // branch. Thumbnails stay, as their size doesn't depend on the scale.
    if (!values::RenderParams{.scale = wanted_params.scale}.matches(values::RenderParams{.scale = params_.scale})) {
        params_.scale = wanted_params.scale;
        clear_tiles();
    }
    if (wanted_params.rotation != params_.rotation || wanted_params.invert_strength != params_.invert_strength) {
        const bool rotated = wanted_params.rotation != params_.rotation;
        // Between two inverted strengths the old images stay until new ones come.
        const bool switched = wanted_params.invert_strength == 0 || params_.invert_strength == 0;
        params_.rotation = wanted_params.rotation;
        params_.invert_strength = wanted_params.invert_strength;
        // Going from strength 0 to 50 clears both caches; going from 50 to 80 keeps them, and each
        // new image then replaces the old one in its slot.
        if (rotated || switched) {
            clear_tiles();
            clear_thumbnails();
        }
    }
    wanted_tiles_ = std::move(tiles);
    visible_pages_ = visible;
    thumbnail_pages_ = thumbnails;
    // Must come last, because it judges the caches by the three members just set.
    prune();
}

// Drops single images without touching the generation counters, which count full clears only. A
// page's thumbnail and colour stay while the page is in either range.
void PageImages::prune() {
    for (auto it = tiles_.begin(); it != tiles_.end();) {
        if (wanted(wanted_tiles_, it->first)) {
            ++it;
        } else {
            released_.add(std::move(it->second));
            it = tiles_.erase(it);
        }
    }
    auto shown = [&](std::uint64_t page) { return visible_pages_.contains(page) || thumbnail_pages_.contains(page); };
    for (auto it = thumbnails_.begin(); it != thumbnails_.end();) {
        if (shown(it->first)) {
            ++it;
        } else {
            released_.add(std::move(it->second));
            it = thumbnails_.erase(it);
        }
    }
    std::erase_if(page_colours_, [&](const auto& e) { return !shown(e.first); });
}

void PageImages::clear_tiles() {
    if (tiles_.empty()) return;
    for (auto& [key, image] : tiles_) released_.add(std::move(image));
    tiles_.clear();
    ++generations_.tiles;
}

void PageImages::clear_thumbnails() {
    // Done before the early return, so no colour outlives a clear even when no thumbnail is
    // cached.
    page_colours_.clear();
    if (thumbnails_.empty()) return;
    for (auto& [page, image] : thumbnails_) released_.add(std::move(image));
    thumbnails_.clear();
    ++generations_.thumbnails;
}

void PageImages::apply(engine::EngineReply::Tile& reply, bool has_pages) {
    if (has_pages && reply.params.matches(params_) && wanted(wanted_tiles_, reply.key)) {
        auto& slot = tiles_[reply.key];
        // A new key starts with a null slot, which the release list ignores; for a known key the
        // older image is released.
        released_.add(std::exchange(slot, std::move(reply.image)));
    } else {
        released_.add(std::move(reply.image));
    }
}

void PageImages::apply(engine::EngineReply::Thumbnail& reply, bool has_pages) {
    // Thumbnails have their own width: only the turn and the inversion must fit.
    if (has_pages && reply.params.rotation == params_.rotation &&
        reply.params.invert_strength == params_.invert_strength &&
        (visible_pages_.contains(reply.page) || thumbnail_pages_.contains(reply.page))) {
        // Read before the image is moved into its slot below. Without a colour the old entry is
        // erased, so it can't describe the thumbnail that was replaced.
        std::optional<Rgb> colour = reply.image ? paper_colour(*reply.image) : std::nullopt;
        if (colour)
            page_colours_.insert_or_assign(reply.page, *colour);
        else
            page_colours_.erase(reply.page);
        auto& slot = thumbnails_[reply.page];
        released_.add(std::exchange(slot, std::move(reply.image)));
    } else {
        released_.add(std::move(reply.image));
    }
}

}  // namespace model
