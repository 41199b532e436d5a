#pragma once
// Where inserted files land: the positions of insert jobs, the index under a
// drop, and reading a file to insert with its size capped. Plain C++; the
// reading runs on a worker thread, the rest on the UI thread.

#include <cstdint>
#include <expected>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/records.h"

namespace editor {

struct InsertPosition {
    enum class Kind : std::uint8_t { Before = 0, After = 1, End = 2, At = 3 };
    Kind kind = Kind::End;
    std::uint64_t index = 0;  // for At

    static InsertPosition before() { return {Kind::Before, 0}; }
    static InsertPosition after() { return {Kind::After, 0}; }
    static InsertPosition end() { return {Kind::End, 0}; }
    static InsertPosition at(std::uint64_t index) { return {Kind::At, index}; }
    bool operator==(const InsertPosition&) const = default;
};

struct InsertJob {
    InsertPosition position;
    std::string path;
    bool operator==(const InsertJob&) const = default;
};

// The list position of the first inserted page, read when the job
// completes: Before and After follow the selection of that moment, and
// every position is capped at the list's length.
std::uint64_t insert_index(InsertPosition position, const std::set<std::uint64_t>& selection, std::uint64_t length);

// The grid as last laid out and the pointer, in one coordinate space.
struct DropGeometry {
    float pointer_x = 0;
    float pointer_y = 0;
    float grid_x = 0;
    float grid_y = 0;
    float scroll_offset = 0;  // negative when scrolled down
    std::uint64_t columns = 1;
    float row_pitch = 0;  // cell height + gap
    float cell_width = 0;
};
// The position before which dropped pages go: the right half of a cell (or
// the gap after it) means after it; below the last row, the end.
std::uint64_t drop_index(const DropGeometry& geometry, std::uint64_t length);

// The dropped paths split, in their order, into PDF names and the rest.
struct DropSplit {
    std::vector<std::string> pdfs;
    std::vector<std::string> others;
};
DropSplit split_dropped(const std::vector<std::string>& paths);

// Files to insert are read whole; larger ones count as unreadable, so a
// sparse or endless file never fills the memory.
inline constexpr std::uint64_t kMaxSourceBytes = std::uint64_t{2} << 30;  // 2 GiB

// Only a regular file (or a link to one) is read, and only when its size is
// within `cap`; anything else, a read error or a failed allocation is
// SourceUnreadable. A FIFO or a device behind a ".pdf" name is never opened.
std::expected<std::vector<std::uint8_t>, engine::EditError> read_source_file(const std::string& path,
                                                                             std::uint64_t cap = kMaxSourceBytes);

}  // namespace editor
