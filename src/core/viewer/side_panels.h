#pragma once
// The small list rules behind the side panels and the toolbar's groups.

#include <cstdint>
#include <optional>
#include <vector>

namespace viewer {

enum class SidePanel : std::uint8_t { Outline = 0, Bookmarks = 1, Thumbnails = 2, HitList = 3 };

// Closing removes every occurrence; opening appends, so the newest shows on top.
void toggle_panel(std::vector<SidePanel>& open_panels, SidePanel kind);
// The panel shown: the last one opened.
std::optional<SidePanel> shown_panel(const std::vector<SidePanel>& open_panels);
bool panel_open(const std::vector<SidePanel>& open_panels, SidePanel kind);

// Stores a toolbar group's measured width; true when it changed by more than
// one pixel (then the toolbar lays out again).
bool record_toolbar_group_width(std::vector<float>& widths, std::size_t index, float width);

// The thumbnail highlight moved by `step`, within the pages; none without pages.
std::optional<std::uint64_t> step_thumbnail_cursor(std::optional<std::uint64_t> cursor, std::uint64_t current_page,
                                                   std::uint64_t page_count, std::int64_t step);

}  // namespace viewer
