#pragma once
// The texts of the status bar: the outline title on the left and the
// document's facts on the right, in the words of the language in force.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace shell {

// What the status bar shows of one tab's document.
struct StatusFacts {
    std::size_t page_count = 0;  // 0 while no document is loaded
    std::optional<std::uint64_t> file_size;
    std::string title;
    std::string author;
    std::string creation_date;
    std::string pdf_version;
};

// Bytes as B, KB (no decimals) or MB (one decimal), an exact tie rounding
// to the even digit, "." as the separator whatever the process locale.
std::string size_text(std::uint64_t bytes);

// Title, author and creation date when not empty, the page count, the
// size when known, the version when not empty; nothing without pages.
std::vector<std::string> status_items(const StatusFacts& facts);

struct OutlineRow {
    std::optional<std::uint64_t> page;
    std::string title;
};

// The row that holds the page: the last in order whose page is at or before it.
std::optional<std::size_t> current_outline_row(const std::vector<OutlineRow>& rows, std::uint64_t page);
// That row's title; none before the first entry's page or without an outline.
std::optional<std::string> outline_text(const std::vector<OutlineRow>& rows, std::uint64_t page);

}  // namespace shell
