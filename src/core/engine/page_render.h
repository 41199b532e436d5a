#pragma once
// Pixel work of the render thread: each unit gives an image or none.

#include <cstdint>
#include <optional>

#include "core/engine/engine_document.h"
#include "core/engine/records.h"

namespace engine {

std::optional<PageImage> render_tile(const EngineDocument& document, TileKey key, float scale,
                                     std::uint8_t rotation, std::uint8_t invert_strength);

std::optional<PageImage> render_thumbnail(const EngineDocument& document, std::uint64_t page,
                                          std::uint8_t rotation, std::uint8_t invert_strength);

std::optional<PageImage> render_fitted(const EngineDocument& document, std::uint64_t page, std::int32_t width,
                                       std::int32_t height, std::uint8_t rotation, std::uint8_t grey);

}  // namespace engine
