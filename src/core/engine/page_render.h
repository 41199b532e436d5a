#pragma once
// Pixel work of the render thread: each unit gives an image or none.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/engine/engine_document.h"
#include "core/engine/records.h"

namespace engine {

inline constexpr std::uint32_t kThumbnailWidth = 300;
// A page taller than this at 300 pixels wide is drawn narrower, keeping its
// shape, so a thumbnail never asks for more than about 5 MB.
inline constexpr std::uint32_t kThumbnailMaxHeight = 4096;

std::optional<PageImage> render_tile(const EngineDocument& document, TileKey key, float scale,
                                     std::uint8_t rotation, std::uint8_t invert_strength);

// kThumbnailWidth wide, or kThumbnailMaxHeight high for a very tall page.
std::optional<PageImage> render_thumbnail(const EngineDocument& document, std::uint64_t page,
                                          std::uint8_t rotation, std::uint8_t invert_strength);

std::optional<PageImage> render_fitted(const EngineDocument& document, std::uint64_t page, std::int32_t width,
                                       std::int32_t height, std::uint8_t rotation, bool grey);

// round(v), at least 1, saturated to the u32 range; none when v is not a number.
std::optional<std::uint32_t> pixel_extent(float v);

// Blends every colour byte with its inverse by `strength` per cent (values
// above 100 act as 100), then, with `grey`, replaces the colour by its
// luma. Alpha bytes are kept. `bgra` holds `pixels` pixels.
void apply_colour_steps(std::uint8_t* bgra, std::size_t pixels, std::uint8_t strength, bool grey);

}  // namespace engine
