#pragma once
// The small list rules behind the side panels and the toolbar's groups, and
// the side panel's own state: which panels are open, the per-panel
// highlights, the thumbnail grid's last columns and range, the column width.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/viewer/viewer_types.h"

namespace viewer {

// The order of the values is the order of the panel's tabs.
enum class SidePanel : std::uint8_t { Outline = 0, Bookmarks = 1, Thumbnails = 2, HitList = 3 };
inline constexpr SidePanel kSidePanelKinds[] = {SidePanel::Outline, SidePanel::Bookmarks, SidePanel::Thumbnails,
                                               SidePanel::HitList};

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

// The side column's width in logical pixels.
inline constexpr float kSidePanelWidth = 240;
inline constexpr float kSidePanelMinWidth = 160;
inline constexpr float kSidePanelMaxWidth = 600;
float clamp_side_panel_width(float width);

// Where the keyboard focus goes after a panel verb.
enum class PanelFocus { Keep, Viewer, Outline, Bookmarks, Thumbnails };

// What a toggle needs to know of the document and the panels' rows.
struct PanelFacts {
    bool has_outline = false;
    std::optional<std::uint64_t> current_outline_row;
    std::uint64_t bookmark_rows = 0;
    std::uint64_t current_page = 0;
};

struct PanelStep {
    PanelFocus focus = PanelFocus::Keep;
    // The row of the opened list to scroll into view, nearest edge.
    std::optional<std::uint64_t> scroll_to_row;
};

class SidePanels {
public:
    // Opens or closes a kind. An open kind always closes, even when it has
    // nothing to show any more; "nothing to show" only keeps the outline
    // from opening.
    PanelStep toggle(SidePanel kind, const PanelFacts& facts);
    // A tab pressed: its kind moves to the top; highlights and focus stay.
    void show(SidePanel kind);
    // The close button: every panel closes; highlights and focus stay.
    void close_all();
    // Takes a kind out without the toggle's follow-up (bookmarks emptied).
    void remove(SidePanel kind);

    const std::vector<SidePanel>& open() const { return open_; }
    std::optional<SidePanel> shown() const { return shown_panel(open_); }
    bool is_open(SidePanel kind) const { return panel_open(open_, kind); }
    // The column is shown only for a document with pages.
    bool column_visible(std::uint64_t page_count) const { return page_count > 0 && !open_.empty(); }
    bool hit_list_wanted() const { return hit_list_wanted_; }

    // Outline highlight: wraps at both ends, 0 from none; nothing without rows.
    std::optional<std::uint64_t> outline_highlight() const { return outline_highlight_; }
    bool step_outline_highlight(std::uint64_t rows, int step);

    // Bookmark highlight: rows 0..n-1, then n for the clear button.
    std::optional<std::uint64_t> bookmark_highlight() const { return bookmark_highlight_; }
    bool step_bookmark_highlight(std::uint64_t rows, int step);
    // Whenever the row count changes the highlight is clamped onto a row
    // (none without rows), so it never lands on the clear button by itself.
    void bookmark_rows_changed(std::uint64_t rows);

    std::optional<std::uint64_t> thumbnail_cursor() const { return thumbnail_cursor_; }
    // Moves the cursor; the row to scroll into view, none without pages.
    std::optional<std::uint64_t> step_thumbnail_cursor(std::uint64_t current_page, std::uint64_t page_count,
                                                       std::int64_t step);
    std::uint64_t thumbnail_columns() const { return thumbnail_columns_; }
    // What the last grid layout asked for.
    void set_thumbnail_grid(std::uint64_t columns, PageRange range);
    // The range the view request carries: only while thumbnails are shown.
    PageRange requested_thumbnails() const;

    float width() const { return width_; }
    void set_width(float width) { width_ = clamp_side_panel_width(width); }

private:
    std::vector<SidePanel> open_;
    bool hit_list_wanted_ = false;
    std::optional<std::uint64_t> outline_highlight_;
    std::optional<std::uint64_t> bookmark_highlight_;
    std::uint64_t bookmark_rows_ = 0;
    std::optional<std::uint64_t> thumbnail_cursor_;
    std::uint64_t thumbnail_columns_ = 1;
    PageRange thumbnail_range_ = PageRange::none();
    float width_ = kSidePanelWidth;
};

}  // namespace viewer
