/*
 * Gives tests ready-made pages, times, a view that has already had a frame, and a paint source
 * backed by maps that a test fills by hand.
 */
#pragma once
// Small builders shared by the viewer tests.

#include <chrono>
#include <map>
#include <vector>

#include "core/viewer/viewer_state.h"

namespace viewer_test {

using namespace viewer;

inline std::vector<PageSize> uniform_pages(std::size_t n, float w, float h) {
    return std::vector<PageSize>(n, PageSize{w, h});
}

inline Instant at(double seconds) {
    // Time zero is placed an hour after a default Instant, so a time left at its default cannot be
    // mistaken for at(0).
    return Instant{} + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)) +
           std::chrono::hours(1);
}

// A view at a custom zoom (1 point = `factor` logical pixels) that has
// seen one frame of the given viewport at device scale 1.
inline ViewerState make_view(std::vector<PageSize> pages, Size viewport, float factor = 1.0f,
                             float device_scale = 1.0f) {
    ViewerState v;
    v.set_pages(std::move(pages));
    v.zoom_mode = ViewZoomMode::Custom;
    v.zoom_factor = factor;
    // The frame comes last so that it already sees the pages and the custom zoom.
    v.begin_frame(viewport, device_scale, false, at(0));
    return v;
}

// An absent key means the item has not arrived. page_text returns a pointer into the map, so
// erasing that page's entry leaves the pointer dangling.
class FakeSource : public PaintSource {
public:
    std::map<TileKey, ImageId> tiles;
    std::map<std::uint64_t, ImageId> thumbnails;
    std::map<std::uint64_t, std::array<std::uint8_t, 3>> colours;
    std::map<std::uint64_t, std::vector<CharBox>> texts;

    std::optional<ImageId> tile(const TileKey& key) const override {
        auto it = tiles.find(key);
        return it == tiles.end() ? std::nullopt : std::optional(it->second);
    }
    std::optional<ImageId> thumbnail(std::uint64_t page) const override {
        auto it = thumbnails.find(page);
        return it == thumbnails.end() ? std::nullopt : std::optional(it->second);
    }
    std::optional<std::array<std::uint8_t, 3>> page_colour(std::uint64_t page) const override {
        auto it = colours.find(page);
        return it == colours.end() ? std::nullopt : std::optional(it->second);
    }
    const std::vector<CharBox>* page_text(std::uint64_t page) const override {
        auto it = texts.find(page);
        return it == texts.end() ? nullptr : &it->second;
    }
};

}  // namespace viewer_test
