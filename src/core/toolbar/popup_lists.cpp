/*
 * Holds the index arithmetic of the list popups and splits stored paths into display rows.
 * ListCursor and move_zoom_highlight both step by modulo over the rows plus one extra position:
 * the action slot after the entries, or the zoom input before the rows. The cursor does not store
 * the list length, so callers pass the current one on each call.
 */
#include "core/toolbar/popup_lists.h"

#include <algorithm>

namespace toolbar {

void ListCursor::prev(std::size_t n) {
    if (n == 0) return;
    const std::size_t positions = action_slot ? n + 1 : n;
    // Adding positions - 1 steps back without unsigned wrap-around: with 3 entries and the slot, 0
    // goes to 3, the slot. With no highlight it starts at the last position.
    highlight = highlight ? (*highlight + positions - 1) % positions : positions - 1;
}

void ListCursor::next(std::size_t n) {
    if (n == 0) return;
    const std::size_t positions = action_slot ? n + 1 : n;
    highlight = highlight ? (*highlight + 1) % positions : 0;
}

ListCursor::Confirmed ListCursor::confirm(std::size_t n) const {
    if (!highlight || n == 0) return {};
    if (*highlight < n) return {Target::Entry, *highlight};
    if (action_slot && *highlight == n) return {Target::Action, 0};
    return {};
}

std::optional<std::size_t> ListCursor::removable(std::size_t n) const {
    if (highlight && *highlight < n) return highlight;
    return std::nullopt;
}

void ListCursor::clamp_after_remove(std::size_t m) {
    if (!highlight) return;
    // Zero is handled first because m - 1 would wrap around.
    if (m == 0)
        highlight.reset();
    else
        highlight = std::min(*highlight, m - 1);
}

namespace {
using namespace pdf_viewer;
// The row order is relied on by zoom_row_for_mode, which returns indexes into this table.
const std::array<ZoomChoice, 3> kZoomChoices{{
    {"toolbar.zoom_actual", "toolbar.zoom_reset", ZoomActualSize{}},
    {"toolbar.zoom_fit_width", "toolbar.fit_width", ZoomFitWidth{}},
    {"toolbar.zoom_fit_page", "toolbar.fit_page", ZoomFitPage{}},
}};
}  // namespace

std::span<const ZoomChoice> zoom_choices() { return kZoomChoices; }

std::size_t zoom_row_for_mode(viewer::ViewZoomMode mode) {
    switch (mode) {
    case viewer::ViewZoomMode::FitWidth: return 1;
    case viewer::ViewZoomMode::FitPage: return 2;
    case viewer::ViewZoomMode::Custom: return 0;
    }
    return 0;
}

ZoomStep move_zoom_highlight(std::optional<std::size_t> highlight, bool down) {
    // The input is position 0 and rows 0 to 2 are positions 1 to 3. Adding 3 modulo 4 is one step
    // up: from the input to row 2. Down from row 2 gives 0, the input again.
    const std::size_t p = highlight ? *highlight + 1 : 0;
    const std::size_t q = down ? (p + 1) % 4 : (p + 3) % 4;
    if (q == 0) return {std::nullopt, true};
    return {q - 1, false};
}

namespace {

#ifdef _WIN32
constexpr bool kBackslashSeparates = true;
#else
constexpr bool kBackslashSeparates = false;
#endif

bool is_separator(char c) { return c == '/' || (kBackslashSeparates && c == '\\'); }

}  // namespace

// Split by hand rather than through std::filesystem: the stored paths are
// UTF-8, which a Windows path would read in the ANSI code page.
HistoryRow history_row(const HistoryEntry& entry) {
    const std::string_view p = entry.path;
    // Name and folder start as the whole path and keep it where no better part is found: "/" stays
    // "/" in both, and "a.pdf" has itself as folder.
    HistoryRow row{entry.path, entry.path, entry.path, entry.page};
    std::size_t end = p.size();
    while (end > 0 && is_separator(p[end - 1])) --end;  // "a/b/" names b
    std::size_t start = end;
    while (start > 0 && !is_separator(p[start - 1])) --start;
    const std::string_view name = p.substr(start, end - start);
    // A bare drive such as "C:\" has no file name or parent, so it keeps the full path in both
    // fields.
    const bool drive = kBackslashSeparates && start == 0 && name.size() == 2 && name[1] == ':';
    if (!name.empty() && name != "." && name != ".." && !drive) row.name = std::string(name);
    if (start > 0 && !drive) {
        // Repeated separators are dropped from the parent: "/a//b.pdf" gives "/a". Reaching 0
        // means that only separators precede the name.
        std::size_t parent_end = start;
        while (parent_end > 0 && is_separator(p[parent_end - 1])) --parent_end;
        if (parent_end == 0)
            row.folder = std::string(p.substr(0, 1));  // the root
        else if (kBackslashSeparates && parent_end == 2 && p[1] == ':')
            row.folder = std::string(p.substr(0, 3));  // "C:\"
        else
            row.folder = std::string(p.substr(0, parent_end));
    }
    return row;
}

std::vector<HistoryRow> history_popup_rows(std::span<const HistoryEntry> history) {
    std::vector<HistoryRow> rows;
    rows.reserve(history.size());
    for (const HistoryEntry& e : history) rows.push_back(history_row(e));
    return rows;
}

}  // namespace toolbar
