#pragma once
// Searching one page's text: plain through the engine's own finder, or with
// a regular expression over the page's characters.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/engine/engine_document.h"
#include "core/engine/render_state.h"

namespace engine {

// Hits keep at most this many characters of context.
inline constexpr std::size_t kHitContextChars = 120;
// Points of context on either side of a hit.
inline constexpr float kHitContextMargin = 140.0f;

// A compiled search pattern, Unicode-aware. Matching may run on any thread.
class SearchRegex {
public:
    ~SearchRegex();
    SearchRegex(const SearchRegex&) = delete;
    SearchRegex& operator=(const SearchRegex&) = delete;

    // Byte ranges [start, end) of the non-empty, non-overlapping matches in
    // valid UTF-8 text, left to right. None when matching gave up (the
    // pattern needs more steps than a page may take) or failed.
    std::optional<std::vector<std::pair<std::size_t, std::size_t>>> find_all(std::string_view text) const;

private:
    friend struct SearchRegexFactory;
    SearchRegex() = default;
    void* code_ = nullptr;  // the compiled pattern
};

struct RegexError {
    int code = 0;
    std::size_t offset = 0;  // in the pattern, bytes
    std::string message;
};

// The query text as a pattern, unchanged; case-insensitive unless
// `match_case`. `^`/`$` only at the ends of the page text and `.` not
// matching a line feed.
std::expected<std::shared_ptr<const SearchRegex>, RegexError> build_search_regex(std::string_view text,
                                                                                 bool match_case);

// The hits of one page in the order found. A regular-expression query
// without a compiled pattern finds nothing.
std::vector<SearchHit> search_page(const EngineDocument& document, std::uint64_t page, const SearchQuery& query,
                                   const SearchRegex* regex);

std::vector<SearchHit> search_page(const EngineDocument& document, std::uint64_t page, const SearchState& state);

// One character of the regex page text: where it begins in the UTF-8 text
// and the engine characters it came from (two for a joined surrogate pair).
struct TextOffset {
    std::size_t byte = 0;
    int first = 0;
    int last = 0;
};

// Engine characters of a match [start, end) in the text; none when the
// match covers no recorded character.
std::optional<std::pair<int, int>> match_characters(const std::vector<TextOffset>& table, std::size_t start,
                                                    std::size_t end);

// Runs of Unicode white space become one blank, the ends are trimmed, and at
// most `limit` characters are kept.
std::string collapse_context(std::string_view utf8, std::size_t limit = kHitContextChars);

}  // namespace engine
