#pragma once
// The bookmark panel's rows and what its keys and buttons do to them.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace viewer {

struct BookmarkRow {
    std::string label;
    std::uint64_t page = 0;
    bool is_last_read = false;
    bool operator==(const BookmarkRow&) const = default;
};

// The last-read row first (labelled `last_read_label`), even when its page
// also has a bookmark; then the bookmarks in stored order.
std::vector<BookmarkRow> bookmark_rows(std::optional<std::uint64_t> last_read,
                                       const std::vector<std::pair<std::uint64_t, std::string>>& bookmarks,
                                       const std::string& last_read_label);

// What confirming or removing a highlighted position does.
struct BookmarkAction {
    enum class Kind { None, Jump, ClearAll, Remove, ClearLastRead, Rename };
    Kind kind = Kind::None;
    std::uint64_t page = 0;
    bool operator==(const BookmarkAction&) const = default;
};
BookmarkAction bookmark_confirm(const std::vector<BookmarkRow>& rows, std::optional<std::uint64_t> highlight);
BookmarkAction bookmark_remove(const std::vector<BookmarkRow>& rows, std::optional<std::uint64_t> highlight);
BookmarkAction bookmark_rename(const std::vector<BookmarkRow>& rows, std::optional<std::uint64_t> highlight);

// A stored page beyond a document that has become shorter leads to its last page.
std::optional<std::uint64_t> clamp_stored_page(std::uint64_t page, std::uint64_t page_count);

}  // namespace viewer
