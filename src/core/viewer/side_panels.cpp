#include "core/viewer/side_panels.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace viewer {

void toggle_panel(std::vector<SidePanel>& open_panels, SidePanel kind) {
    if (panel_open(open_panels, kind))
        std::erase(open_panels, kind);
    else
        open_panels.push_back(kind);
}

std::optional<SidePanel> shown_panel(const std::vector<SidePanel>& open_panels) {
    if (open_panels.empty()) return std::nullopt;
    return open_panels.back();
}

bool panel_open(const std::vector<SidePanel>& open_panels, SidePanel kind) {
    return std::find(open_panels.begin(), open_panels.end(), kind) != open_panels.end();
}

bool record_toolbar_group_width(std::vector<float>& widths, std::size_t index, float width) {
    if (!(width > 0)) return false;
    if (widths.size() <= index) widths.resize(index + 1, 0.0f);
    if (!(std::fabs(widths[index] - width) > 1)) return false;
    widths[index] = width;
    return true;
}

std::optional<std::uint64_t> step_thumbnail_cursor(std::optional<std::uint64_t> cursor, std::uint64_t current_page,
                                                   std::uint64_t page_count, std::int64_t step) {
    if (page_count == 0) return std::nullopt;
    const std::uint64_t base = cursor.value_or(current_page);
    std::uint64_t moved;
    if (step < 0) {
        // -(INT64_MIN) does not fit; go through the unsigned magnitude.
        const std::uint64_t back = static_cast<std::uint64_t>(-(step + 1)) + 1;
        moved = base > back ? base - back : 0;
    } else {
        const auto forward = static_cast<std::uint64_t>(step);
        moved = base > std::numeric_limits<std::uint64_t>::max() - forward ? std::numeric_limits<std::uint64_t>::max()
                                                                           : base + forward;
    }
    return std::min(moved, page_count - 1);
}

}  // namespace viewer
