/*
 * Clamps link targets into a document: with 5 pages, target 9 becomes 4.
 */
#include "core/viewer/link_hit.h"

#include <algorithm>

namespace viewer {

std::optional<std::uint64_t> link_jump_target(std::uint64_t target, std::uint64_t page_count) {
    if (page_count == 0) return std::nullopt;
    return std::min(target, page_count - 1);
}

}  // namespace viewer
