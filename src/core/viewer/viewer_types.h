#pragma once
// Records the viewer shares with the document model. They mirror the model's
// own records so that the two can be mapped one to one.

#include <compare>
#include <cstdint>
#include <vector>

// The display modes a document opens with. The settings store them under
// these names, so they stay outside the viewer's namespace.
enum class ViewMode { Continuous, Single };
enum class PageLayout { Single, Spread };
enum class BindingSide { Left, Right };
enum class ZoomMode { FitWidth, FitPage, ActualSize };

namespace viewer {

// Process-wide id of an image made by the render thread.
using ImageId = std::uint64_t;

// A 512 by 512 physical-pixel tile of a page at the model's scale and rotation.
struct TileKey {
    std::uint64_t page = 0;
    std::uint32_t column = 0;
    std::uint32_t row = 0;
    auto operator<=>(const TileKey&) const = default;
};

inline constexpr float kTileSize = 512.0f;

// Inclusive range of 0-based page indexes; first 1, last 0 stands for no page.
struct PageRange {
    std::uint64_t first = 1;
    std::uint64_t last = 0;
    static constexpr PageRange none() { return {1, 0}; }
    bool empty() const { return first > last; }
    bool operator==(const PageRange&) const = default;
};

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
