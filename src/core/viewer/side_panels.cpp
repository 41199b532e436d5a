/*
 * Keeps the open panels as a stack whose back is the one shown, and moves the highlights of the
 * lists inside them. SidePanels::toggle changes the stack first, then sets or clears the toggled
 * kind's highlight and returns the focus and row for the caller to apply. show, close_all and
 * remove change the stack without touching a highlight. The thumbnail cursor is a page index; it
 * becomes a row through the column count set_thumbnail_grid last stored.
 */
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
    // The negated comparison refuses NaN along with zero and negative widths.
    if (!(width > 0)) return false;
    if (widths.size() <= index) widths.resize(index + 1, 0.0f);
    // The old width stays on a small change, so slow drift still adds up: from 100, a width of
    // 100.6 is ignored and 101.2 is then taken.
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
        // A step of -3 gives back = 2 + 1 = 3, and from page 2 that stops at 0 instead of wrapping
        // below it.
        moved = base > back ? base - back : 0;
    } else {
        const auto forward = static_cast<std::uint64_t>(step);
        // Tested before adding, because the unsigned sum could wrap round to a small page.
        moved = base > std::numeric_limits<std::uint64_t>::max() - forward ? std::numeric_limits<std::uint64_t>::max()
                                                                           : base + forward;
    }
    // Also pulls in a cursor beyond the pages: 50 stepped by 1 with 10 pages gives 51, then 9.
    return std::min(moved, page_count - 1);
}

}  // namespace viewer

namespace viewer {

float clamp_side_panel_width(float width) {
    if (!(width == width)) return kSidePanelWidth;  // NaN
    return std::clamp(width, kSidePanelMinWidth, kSidePanelMaxWidth);
}

PanelStep SidePanels::toggle(SidePanel kind, const PanelFacts& facts) {
    const bool was_open = is_open(kind);
    // Returns before any state changes, with a step that keeps the focus.
    if (!was_open && kind == SidePanel::Outline && !facts.has_outline) return {};
    toggle_panel(open_, kind);
    const bool now_open = !was_open;
    PanelStep step;
    // Toggling another kind withdraws the wish for the hit list but leaves an open hit list in the
    // stack.
    if (kind != SidePanel::HitList) hit_list_wanted_ = false;
    switch (kind) {
        case SidePanel::Outline:
            if (now_open) {
                outline_highlight_ = facts.current_outline_row.value_or(0);
                step = {PanelFocus::Outline, outline_highlight_};
            } else {
                outline_highlight_.reset();
                step.focus = PanelFocus::Viewer;
            }
            break;
        case SidePanel::Bookmarks:
            // Recorded here so that a later bookmark_rows_changed with the same count leaves the
            // new highlight alone.
            bookmark_rows_ = facts.bookmark_rows;
            if (now_open) {
                bookmark_highlight_ = facts.bookmark_rows > 0 ? std::optional<std::uint64_t>(0) : std::nullopt;
                step.focus = PanelFocus::Bookmarks;
            } else {
                bookmark_highlight_.reset();
                step.focus = PanelFocus::Viewer;
            }
            break;
        case SidePanel::Thumbnails:
            if (now_open) {
                thumbnail_cursor_ = facts.current_page;
                // Page 7 in two columns lies in row 3.
                step = {PanelFocus::Thumbnails, facts.current_page / std::max<std::uint64_t>(thumbnail_columns_, 1)};
            } else {
                thumbnail_cursor_.reset();
                step.focus = PanelFocus::Viewer;
            }
            break;
        case SidePanel::HitList:
            hit_list_wanted_ = now_open;
            step.focus = now_open ? PanelFocus::Keep : PanelFocus::Viewer;
            break;
    }
    return step;
}

void SidePanels::show(SidePanel kind) {
    // Erased first so that a kind already open moves to the back instead of appearing twice.
    std::erase(open_, kind);
    open_.push_back(kind);
}

void SidePanels::close_all() {
    open_.clear();
    hit_list_wanted_ = false;
}

void SidePanels::remove(SidePanel kind) { std::erase(open_, kind); }

namespace {
// Only the sign of step counts. Adding positions - 1 steps back without going below zero: from 0
// of 5, 4 % 5 = 4. positions must not be 0.
std::uint64_t wrap_step(std::uint64_t at, std::uint64_t positions, int step) {
    return step < 0 ? (at + positions - 1) % positions : (at + 1) % positions;
}
}  // namespace

bool SidePanels::step_outline_highlight(std::uint64_t rows, int step) {
    if (rows == 0) return false;
    // The minimum brings a highlight left over from a longer outline back onto a row before it
    // steps.
    outline_highlight_ = outline_highlight_ ? wrap_step(std::min(*outline_highlight_, rows - 1), rows, step) : 0;
    return true;
}

bool SidePanels::step_bookmark_highlight(std::uint64_t rows, int step) {
    // Clamps first: highlight 5 with 3 rows left becomes 2, and a step down then reaches 3, the
    // clear button.
    bookmark_rows_changed(rows);
    if (rows == 0) return false;
    // From none: down starts at the first row, up at the clear button.
    if (!bookmark_highlight_)
        bookmark_highlight_ = step < 0 ? rows : 0;
    else
        bookmark_highlight_ = wrap_step(std::min(*bookmark_highlight_, rows), rows + 1, step);
    return true;
}

void SidePanels::bookmark_rows_changed(std::uint64_t rows) {
    // Without this return, a highlight on the clear button would be pulled back to the last row on
    // each call with an unchanged count.
    if (rows == bookmark_rows_) return;
    bookmark_rows_ = rows;
    if (!bookmark_highlight_) return;
    if (rows == 0)
        bookmark_highlight_.reset();
    else
        bookmark_highlight_ = std::min(*bookmark_highlight_, rows - 1);
}

std::optional<std::uint64_t> SidePanels::step_thumbnail_cursor(std::uint64_t current_page, std::uint64_t page_count,
                                                               std::int64_t step) {
    const auto moved = viewer::step_thumbnail_cursor(thumbnail_cursor_, current_page, page_count, step);
    if (!moved) return std::nullopt;
    thumbnail_cursor_ = moved;
    return *moved / std::max<std::uint64_t>(thumbnail_columns_, 1);
}

void SidePanels::set_thumbnail_grid(std::uint64_t columns, PageRange range) {
    thumbnail_columns_ = std::max<std::uint64_t>(columns, 1);
    thumbnail_range_ = range;
}

PageRange SidePanels::requested_thumbnails() const {
    // The stored range survives while another panel is on top, and is asked for again once
    // thumbnails return.
    return shown() == SidePanel::Thumbnails ? thumbnail_range_ : PageRange::none();
}

}  // namespace viewer
