#pragma once
// Searching one page's text: plain through the engine's own finder, or with
// a regular expression over the page's characters.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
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

// The hits of one page in the order found, reading the page through the
// document's search cache. A regular-expression query without a compiled
// pattern finds nothing.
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

// One engine character as hit context reads it: its box (normalized) and
// the height of its origin, in page points.
struct ContextChar {
    float left = 0;
    float right = 0;
    float bottom = 0;
    float top = 0;
    float origin_y = 0;
    unsigned code = 0;
};

// One page loaded with its text, as search reads it.
struct SearchPage {
    ScopedPage page;
    ScopedTextPage text;
    float width = 0;
    int chars = 0;
    // The characters as a regular expression sees them, made by the first
    // one run on the page.
    bool regex_ready = false;
    std::string regex_text;
    std::vector<TextOffset> offsets;
    // Every character's box, read at the page's first hit.
    bool boxes_ready = false;
    std::vector<ContextChar> boxes;
};

// The page's text within a box, as the engine's own bounded-text call gives
// it, from the kept character boxes rather than a pass over the engine's
// text for each hit. UTF-16.
std::u16string bounded_text(SearchPage& page, const HitRect& box);

// The pages a document's searches have read, so that the next search reads
// none of them again. Loading a page and its text is most of a search's
// time. Render thread only.
class SearchPageCache {
public:
    // Shared by every open document: a page is kept only while all kept
    // pages together stay within it. A kept page costs about this much per
    // character: the engine's page and text objects, the
    // regular-expression copy and the box.
    static constexpr std::size_t kDefaultBudget = std::size_t{128} << 20;
    static constexpr std::size_t kBytesPerChar = 170 + sizeof(ContextChar);
    static constexpr std::size_t kBytesPerPage = 4096;

    explicit SearchPageCache(std::size_t budget = kDefaultBudget);
    ~SearchPageCache();
    SearchPageCache(const SearchPageCache&) = delete;
    SearchPageCache& operator=(const SearchPageCache&) = delete;

    // The page with its text, kept or loaded now; null when either does not
    // load. A page that does not fit first drops what other documents keep;
    // if it still does not fit it is read but not kept. A search over more
    // pages than fit so keeps reusing those already there, where dropping
    // the oldest would drop each just before the next search needs it.
    std::shared_ptr<SearchPage> page(pdfium::FPDF_DOCUMENT document, std::uint64_t index);

    // Both drop every kept page.
    void clear();
    void set_budget(std::size_t bytes);
    std::size_t bytes() const { return bytes_; }
    std::size_t size() const { return pages_.size(); }
    // What every document keeps together.
    static std::size_t total_bytes();

private:
    struct Entry {
        std::shared_ptr<SearchPage> page;
        std::size_t cost = 0;
    };
    bool fits(std::size_t cost) const;
    std::size_t budget_;
    std::size_t bytes_ = 0;
    std::unordered_map<std::uint64_t, Entry> pages_;
};

// Engine characters of a match [start, end) in the text; none when the
// match covers no recorded character.
std::optional<std::pair<int, int>> match_characters(const std::vector<TextOffset>& table, std::size_t start,
                                                    std::size_t end);

// Runs of Unicode white space become one blank, the ends are trimmed, and at
// most `limit` characters are kept.
std::string collapse_context(std::string_view utf8, std::size_t limit = kHitContextChars);

}  // namespace engine
