#pragma once
// The values engine, model and viewer all speak of: pages, tiles and
// characters. Plain data, no dependencies, usable on any thread.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace values {

// Inclusive range of 0-based page indexes; first > last holds no page.
struct PageRange {
    std::uint64_t first = 1;
    std::uint64_t last = 0;

    static constexpr PageRange none() { return PageRange{.first = 1, .last = 0}; }
    constexpr bool empty() const { return first > last; }
    constexpr bool contains(std::uint64_t page) const { return first <= page && page <= last; }
    bool operator==(const PageRange&) const = default;
};

// Tiles are squares of this many physical pixels of a page rendered at the
// view's scale and rotation; the last column and row may be smaller.
inline constexpr std::uint32_t kTileSize = 512;

struct TileKey {
    std::uint64_t page = 0;
    std::uint32_t column = 0;
    std::uint32_t row = 0;
    auto operator<=>(const TileKey&) const = default;
};

struct TileKeyHash {
    std::size_t operator()(const TileKey& k) const noexcept {
        std::size_t h = std::hash<std::uint64_t>{}(k.page);
        h ^= std::hash<std::uint64_t>{}((std::uint64_t{k.column} << 32) | k.row) + 0x9e3779b97f4a7c15ULL + (h << 6) +
             (h >> 2);
        return h;
    }
};

// A page's size in PDF points, before any rotation.
struct PageSize {
    float width = 0;
    float height = 0;
    bool operator==(const PageSize&) const = default;
};

// One character with its loose box, in PDF points, y upwards (top > bottom).
struct CharBox {
    std::uint32_t character = 0;
    float left = 0;
    float right = 0;
    float top = 0;
    float bottom = 0;
    bool operator==(const CharBox&) const = default;
};

}  // namespace values
