#pragma once
// Which link lies under the pointer, and where an internal one may jump.
// Links are read in page space (points, y up), the page's own rotation not
// applied; the view's rotation is undone by page_point_at.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/viewer/geometry.h"
#include "core/viewer/page_layout.h"

namespace viewer {

// The first link whose rectangle holds the point, edges included; `Link`
// has left, top, right and bottom (top >= bottom). Overlapping links resolve
// to the one listed first.
template <typename Link>
const Link* link_containing(std::span<const Link> links, Point p) {
    for (const Link& l : links)
        if (l.left <= p.x && p.x <= l.right && l.bottom <= p.y && p.y <= l.top) return &l;
    return nullptr;
}

// The link under a point of the page area. `links_of(page)` gives a pointer
// to that page's links, or null while they have not arrived.
template <typename Link, typename LinksOf>
const Link* link_at(const ViewLayout& layout, std::span<const PageSize> pages, std::uint8_t rotation,
                    Point area_point, Point scroll, const LinksOf& links_of) {
    const auto at = page_point_at(layout, pages, rotation, area_point, scroll);
    if (!at) return nullptr;
    const std::vector<Link>* links = links_of(at->page);
    if (!links) return nullptr;
    return link_containing(std::span<const Link>(*links), at->point);
}

// The page an internal link jumps to: a target past the last page goes to
// the last page; none without pages.
std::optional<std::uint64_t> link_jump_target(std::uint64_t target, std::uint64_t page_count);

}  // namespace viewer
