#pragma once
// The outline panel's rows: titles made fit for one line, the indentation
// of each depth, and which row is marked current.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace viewer {

inline constexpr float kOutlineIndentStep = 12;
inline constexpr float kOutlineIndentBase = 4;
// Deeper entries indent no further, so their titles keep room to be read.
inline constexpr std::uint64_t kOutlineMaxIndentDepth = 8;

// Line breaks and other control characters (C0, DEL, C1, the line and
// paragraph separators) become one space per run; the ends are trimmed.
std::string one_line_title(std::string_view utf8);

// The left padding of a row of this depth.
float outline_indent(std::uint64_t depth);

// The row marked current: the entry the user last went to while its page is
// the current one, else the row found by the page (`by_page`).
std::optional<std::size_t> current_outline_mark(std::optional<std::size_t> by_page, std::optional<std::size_t> chosen,
                                                std::optional<std::uint64_t> chosen_page, std::uint64_t current_page);

}  // namespace viewer
