/*
 * Works out where inserted pages go and loads the files they come from. split_dropped sorts
 * dropped paths by extension alone, drop_index turns the pointer into a list position, and
 * insert_index settles a job's position against the list as it then is. read_source_file checks
 * the file type and size before it opens or allocates anything.
 */
#include "core/editor/insert_jobs.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>

#include "core/util/paths.h"

namespace editor {

std::uint64_t insert_index(InsertPosition position, const std::set<std::uint64_t>& selection, std::uint64_t length) {
    std::uint64_t index = length;
    switch (position.kind) {
        case InsertPosition::Kind::Before:
            if (!selection.empty()) index = *selection.begin();
            break;
        case InsertPosition::Kind::After:
            // The set is ordered, so its ends are the lowest and highest positions: with {2, 5}
            // selected, Before gives 2 and After gives 6. An empty selection leaves the end of the
            // list.
            if (!selection.empty()) index = *selection.rbegin() + 1;
            break;
        case InsertPosition::Kind::End: break;
        case InsertPosition::Kind::At: index = position.index; break;
    }
    return std::min(index, length);
}

std::uint64_t drop_index(const DropGeometry& g, std::uint64_t length) {
    const std::uint64_t cols = std::max<std::uint64_t>(g.columns, 1);
    // The offset is negative when scrolled down, so its negation adds the rows hidden above.
    const double down = std::max(0.0, static_cast<double>(g.pointer_y) - g.grid_y) + std::max(0.0, -static_cast<double>(g.scroll_offset));
    const auto row = static_cast<std::uint64_t>(std::floor(down / std::max(1.0, static_cast<double>(g.row_pitch))));
    const std::uint64_t first = row * cols;
    if (first >= length) return length;
    const double rx = std::max(0.0, static_cast<double>(g.pointer_x) - g.grid_x);
    const double pitch = static_cast<double>(g.cell_width) + 10.0;
    // Right of the last column still counts as that column, so the drop stays in its row.
    const std::uint64_t col = std::min<std::uint64_t>(cols - 1, static_cast<std::uint64_t>(std::floor(rx / pitch)));
    std::uint64_t index = first + col;
    // With cells 128 wide, rx 210 lies 72 into column 1, past the half at 64, and so goes after
    // it.
    if (rx - pitch * static_cast<double>(col) >= g.cell_width * 0.5) ++index;
    return std::min(index, length);
}

DropSplit split_dropped(const std::vector<std::string>& paths) {
    DropSplit split;
    for (const auto& path : paths) (util::has_pdf_extension(path) ? split.pdfs : split.others).push_back(path);
    return split;
}

std::expected<std::vector<std::uint8_t>, engine::EditError> read_source_file(const std::string& path,
                                                                             std::uint64_t cap) {
    const auto unreadable = std::unexpected(engine::EditError::SourceUnreadable);
    // Checked before opening: opening a FIFO waits for a writer.
    if (!util::is_regular_file(path)) return unreadable;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(util::to_fs_path(path), error);
    if (error || size > cap) return unreadable;
    std::ifstream in(util::to_fs_path(path), std::ios::binary);
    if (!in) return unreadable;
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return unreadable;  // reported like any other file that cannot be taken in
    } catch (const std::length_error&) {
        return unreadable;
    }
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A file that shrank after its size was taken is refused; an empty one passes as no bytes.
    if (static_cast<std::uint64_t>(in.gcount()) != bytes.size()) return unreadable;
    return bytes;
}

}  // namespace editor
