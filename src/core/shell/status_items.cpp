/*
 * Builds the status bar's strings from plain values and keeps no state between calls. status_items
 * gathers the document's facts in display order, using size_text for the size, while outline_text
 * shows the title of the row current_outline_row picks.
 */
#include "core/shell/status_items.h"

#include <charconv>

#include "core/i18n/translations.h"

namespace shell {

namespace {

// to_chars rounds the exact binary value, ties to even, and never reads the locale.
std::string fixed(double value, int decimals) {
    char buffer[64];
    // The buffer is ample: the largest size, about 2^64 bytes, prints as 17592186044416.0, 16
    // characters.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return std::string(buffer, result.ptr);
}

}  // namespace

std::string size_text(std::uint64_t bytes) {
    const double s = static_cast<double>(bytes);
    // The unit is chosen before rounding, so 1048575 bytes reads "1024 KB". Ties go to even: 1536
    // and 2560 bytes both give "2 KB".
    if (s < 1024.0) return fixed(s, 0) + " B";
    if (s < 1048576.0) return fixed(s / 1024.0, 0) + " KB";
    return fixed(s / 1048576.0, 1) + " MB";
}

std::vector<std::string> status_items(const StatusFacts& facts) {
    std::vector<std::string> items;
    if (facts.page_count == 0) return items;
    for (const std::string* text : {&facts.title, &facts.author, &facts.creation_date})
        if (!text->empty()) items.push_back(*text);
    items.push_back(translations::replace_arg(translations::t("status.pages"), "count",
                                              std::to_string(facts.page_count)));
    if (facts.file_size) items.push_back(size_text(*facts.file_size));
    if (!facts.pdf_version.empty())
        items.push_back(translations::replace_arg(translations::t("status.version"), "version", facts.pdf_version));
    return items;
}

std::optional<std::size_t> current_outline_row(const std::vector<OutlineRow>& rows, std::uint64_t page) {
    std::optional<std::size_t> found;
    std::uint64_t best = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row_page = rows[i].page;
        if (!row_page || *row_page > page) continue;
        // Rows need not be sorted: the greatest page not past `page` wins, and `>=` gives a tie to
        // the later row. Pages 1, 5, 5, 9 with page 7 give index 2.
        if (!found || *row_page >= best) {
            found = i;
            best = *row_page;
        }
    }
    return found;
}

std::optional<std::string> outline_text(const std::vector<OutlineRow>& rows, std::uint64_t page) {
    const auto row = current_outline_row(rows, page);
    if (!row) return std::nullopt;
    return rows[*row].title;
}

}  // namespace shell
