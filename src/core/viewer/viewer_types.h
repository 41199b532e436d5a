#pragma once
// Records the viewer shares with the document model: the shared page and
// tile values, and what the view reports of its viewport.

#include <cstdint>
#include <vector>

#include "core/values/page_values.h"

// The display modes a document opens with. The settings store them under
// these names, so they stay outside the viewer's namespace.
enum class ViewMode { Continuous, Single };
enum class PageLayout { Single, Spread };
enum class BindingSide { Left, Right };
enum class ZoomMode { FitWidth, FitPage, ActualSize };

namespace viewer {

// Process-wide id of an image made by the render thread.
using ImageId = std::uint64_t;

using values::kTileSize;
using values::PageRange;
using values::TileKey;

// What the view asks of the model after a render in which it changed.
struct ViewportReport {
    std::vector<TileKey> tiles;
    PageRange visible;
    PageRange thumbnails;
    float scale = 0;  // physical pixels per PDF point
    std::uint8_t rotation = 0;
    std::uint8_t invert = 0;  // effective inversion strength
};

// The view's zoom mode; the setting's actual size becomes Custom at 100 %.
enum class ViewZoomMode { FitWidth, FitPage, Custom };

// Scale of 100 %: 96 logical pixels per 72 points.
inline constexpr float kActualScale = 1.3333334f;

}  // namespace viewer
