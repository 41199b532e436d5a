/*
 * Builds the panel's rows from the last-read page and the bookmarks, then turns a highlighted
 * position into the action for confirm, remove or rename. The position is an index into those
 * rows, so callers must pass the same list the highlight refers to.
 */
#include "core/viewer/bookmark_rows.h"

namespace viewer {

std::vector<BookmarkRow> bookmark_rows(std::optional<std::uint64_t> last_read,
                                       const std::vector<std::pair<std::uint64_t, std::string>>& bookmarks,
                                       const std::string& last_read_label) {
    std::vector<BookmarkRow> rows;
    rows.reserve(bookmarks.size() + 1);
    if (last_read) rows.push_back({last_read_label, *last_read, true});
    for (const auto& [page, label] : bookmarks) rows.push_back({label, page, false});
    return rows;
}

namespace {
const BookmarkRow* row_at(const std::vector<BookmarkRow>& rows, std::optional<std::uint64_t> highlight) {
    // The pointer leads into the caller's vector and is good only while that stays unchanged.
    return highlight && *highlight < rows.size() ? &rows[*highlight] : nullptr;
}
}  // namespace

BookmarkAction bookmark_confirm(const std::vector<BookmarkRow>& rows, std::optional<std::uint64_t> highlight) {
    if (!highlight) return {};
    // The position just past the rows stands for clearing: with 3 rows, 3 gives ClearAll, while 0
    // in an empty list does nothing.
    if (*highlight == rows.size() && !rows.empty()) return {BookmarkAction::Kind::ClearAll};
    if (const BookmarkRow* row = row_at(rows, highlight)) return {BookmarkAction::Kind::Jump, row->page};
    return {};
}

BookmarkAction bookmark_remove(const std::vector<BookmarkRow>& rows, std::optional<std::uint64_t> highlight) {
    const BookmarkRow* row = row_at(rows, highlight);
    if (!row) return {};
    return {row->is_last_read ? BookmarkAction::Kind::ClearLastRead : BookmarkAction::Kind::Remove, row->page};
}

BookmarkAction bookmark_rename(const std::vector<BookmarkRow>& rows, std::optional<std::uint64_t> highlight) {
    const BookmarkRow* row = row_at(rows, highlight);
    // The last-read row's label is supplied by the caller, not stored with a bookmark.
    if (!row || row->is_last_read) return {};
    return {BookmarkAction::Kind::Rename, row->page};
}

std::optional<std::uint64_t> clamp_stored_page(std::uint64_t page, std::uint64_t page_count) {
    // Without this, page_count - 1 would wrap around.
    if (page_count == 0) return std::nullopt;
    return page < page_count ? page : page_count - 1;
}

}  // namespace viewer
