/*
 * Serves icon bytes from a sorted table and falls back to the kit's source for paths the table
 * lacks. Listing joins both sources, table entries first.
 */
#include "core/assets/icon_source.h"

#include <algorithm>
#include <array>

namespace assets {

namespace {

// Byte order puts '.' before '_', so bookmark.svg comes ahead of bookmark_read.svg. The array size
// must change with the list.
constexpr std::array<std::string_view, 22> kPaths = {
    "icons/bookmark.svg", "icons/bookmark_read.svg", "icons/contents.svg",  "icons/contrast.svg",
    "icons/down.svg",     "icons/list.svg",          "icons/next.svg",      "icons/open.svg",
    "icons/output.svg",   "icons/pencil.svg",        "icons/previous.svg",      "icons/printer.svg",   "icons/regex.svg",
    "icons/rotate_ccw.svg", "icons/rotate_cw.svg",   "icons/search.svg",    "icons/settings.svg",
    "icons/square_stack.svg", "icons/thumbnail.svg", "icons/up.svg",        "icons/zoom_in.svg",
    "icons/zoom_out.svg",
};

}  // namespace

std::span<const std::string_view> program_icon_paths() { return kPaths; }

std::expected<std::optional<std::string_view>, AssetError> IconSource::load(std::string_view path) const {
    if (path.empty()) return std::optional<std::string_view>();
    std::string normalized(path);
    std::replace(normalized.begin(), normalized.end(), '\\', '/');
    // A binary search, so an unsorted table would miss entries that are there. The result views
    // the table's bytes, not the local string.
    const auto it = std::lower_bound(table_.begin(), table_.end(), normalized,
                                     [](const IconEntry& e, const std::string& p) { return e.path < p; });
    if (it != table_.end() && it->path == normalized) return std::optional<std::string_view>(it->bytes);
    // The kit gets the path as it was passed in.
    return kit_.load(path);
}

std::expected<std::vector<std::string>, AssetError> IconSource::list(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const auto& e : table_) {
        if (e.path.starts_with(prefix)) out.emplace_back(e.path);
    }
    auto kit = kit_.list(prefix);
    // A kit failure discards the table matches already collected.
    if (!kit) return std::unexpected(kit.error());
    out.insert(out.end(), kit->begin(), kit->end());
    return out;
}

}  // namespace assets
