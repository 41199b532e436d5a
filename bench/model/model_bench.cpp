// Memory the model's tile cache holds while a 1,000-page document is
// scrolled from the first page to the last, each tile arriving as the
// render thread would send it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "core/model/main_model.h"

namespace {

// Side of a square tile in pixels; at four bytes a pixel one tile takes 512 * 512 * 4 bytes,
// exactly 1 MiB.
constexpr std::uint32_t kTile = 512;

engine::PageImage tile_image() {
    auto image = std::make_shared<engine::ImageData>();
    image->id = engine::next_image_id();
    image->width = kTile;
    image->height = kTile;
    // Left uninitialised: only the cache's bookkeeping is measured.
    image->pixels.reset(new std::uint8_t[std::size_t{kTile} * kTile * 4]);
    return image;
}

// Counts pixel bytes from the image sizes alone. Every tile here is 1 MiB, so the MiB counters
// below equal the number of tiles held.
std::size_t cache_bytes(const model::MainModel& m) {
    std::size_t bytes = 0;
    for (const auto& [key, image] : m.images().tiles()) bytes += std::size_t{image->width} * image->height * 4;
    return bytes;
}

void BM_TileCacheScrolledEndToEnd(benchmark::State& state) {
    constexpr std::uint64_t kPages = 1000;
    std::size_t peak = 0, last = 0, released = 0;
    for (auto _ : state) {
        // No engine runs: the model sends its requests into this channel, and the loop below plays
        // the render thread by handing the replies straight to the model.
        auto [tx, rx] = util::make_channel<engine::EngineRequest>();
        model::MainModel m(0, std::move(tx));
        engine::DocumentInfo info;
        // At a scale of 1.3333334 a page of 612 x 792 points is about 816 x 1056 pixels, which
        // needs 2 columns and 3 rows of tiles.
        info.page_sizes.assign(kPages, engine::PageSize{612, 792});
        info.page_labels.assign(kPages, "");
        m.receive_reply(engine::EngineReply::Opened{.info = std::move(info), .document = 0});
        peak = 0;
        released = 0;
        // Two pages in view at a time, 2 by 3 tiles each at 133 %.
        for (std::uint64_t first = 0; first + 1 < kPages; ++first) {
            std::vector<engine::TileKey> wanted;
            for (std::uint64_t p = first; p <= first + 1; ++p)
                for (std::uint32_t c = 0; c < 2; ++c)
                    for (std::uint32_t r = 0; r < 3; ++r) wanted.push_back({p, c, r});
            // The range reaches one page past the two whose tiles are wanted, held to the last
            // page: with first at 998 it ends at 999.
            m.request_view(wanted, {first, std::min(first + 2, kPages - 1)}, engine::PageRange::none(), {1.3333334f, 0, 0});
            for (const auto& key : wanted) {
                if (m.images().tiles().contains(key)) continue;
                m.receive_reply(engine::EngineReply::Tile{
                    .key = key, .document = 0, .image = tile_image(), .params = {.scale = 1.3333334f}});
            }
            peak = std::max(peak, cache_bytes(m));
            released += m.take_released_images().size();
            // Empties the request queue at each step, since nobody else reads it and it would
            // otherwise grow with the scroll.
            while (rx.try_receive()) {
            }
        }
        // Has to be read before release_page_images, which hands the remaining images over to be
        // counted as released.
        last = cache_bytes(m);
        released += m.release_page_images().size();
    }
    state.counters["peak_cache_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
    state.counters["final_cache_MiB"] = static_cast<double>(last) / (1024.0 * 1024.0);
    state.counters["images_released"] = static_cast<double>(released);
}
BENCHMARK(BM_TileCacheScrolledEndToEnd)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
