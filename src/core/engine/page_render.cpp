#include "core/engine/page_render.h"

namespace engine {

// Drawing is not built yet: every unit yields no image, which the render
// thread treats as a unit done without a reply.

std::optional<PageImage> render_tile(const EngineDocument&, TileKey, float, std::uint8_t, std::uint8_t) {
    return std::nullopt;
}

std::optional<PageImage> render_thumbnail(const EngineDocument&, std::uint64_t, std::uint8_t, std::uint8_t) {
    return std::nullopt;
}

std::optional<PageImage> render_fitted(const EngineDocument&, std::uint64_t, std::int32_t, std::int32_t,
                                       std::uint8_t, std::uint8_t) {
    return std::nullopt;
}

}  // namespace engine
