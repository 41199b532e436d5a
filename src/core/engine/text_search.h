#pragma once
// Searching one page's text: plain through the engine's own finder, or with
// a regular expression over the page's characters.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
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

// What a search keeps of one page once the engine's page is closed: the
// characters as a regular expression sees them, in UTF-8, and what maps a
// byte of that text back to the engine characters it came from. About one
// byte per character for Latin text, at most four.
class SearchText {
public:
    // From the engine's code of every character, in order
    // (`FPDFText_GetUnicode`). Surrogates that do not pair and values above
    // U+10FFFF are left out; a pair becomes one character.
    static SearchText from_codes(std::span<const unsigned> codes);

    const std::string& text() const { return text_; }
    // Engine characters on the page.
    int chars() const { return chars_; }
    // Engine characters of a match [start, end) in the text: first and
    // count; none when the match covers no recorded character.
    std::optional<std::pair<int, int>> characters(std::size_t start, std::size_t end) const;
    // What this costs in memory, bytes.
    std::size_t footprint() const;

private:
    // Every 64th character: where it begins and its first engine character.
    struct Mark {
        std::uint32_t byte = 0;
        std::int32_t first = 0;
    };
    // A character whose engine characters do not simply follow those of the
    // one before (something left out before it, or a value beyond the BMP
    // given as one engine character).
    struct Jump {
        std::uint32_t byte = 0;
        std::int32_t first = 0;
        std::int32_t last = 0;
    };
    std::pair<int, int> at(std::size_t byte) const;

    std::string text_;
    std::vector<Mark> marks_;
    std::vector<Jump> jumps_;
    int chars_ = 0;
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
    bool origin_read = false;
};

inline constexpr std::size_t kBoxBlock = 16;

// One page loaded with its text, while its hits are made.
struct SearchPage {
    ScopedPage page;
    ScopedTextPage text;
    float width = 0;
    int chars = 0;
    // The engine's code of every character, once read.
    std::vector<unsigned> codes;
    // The horizontal centre of a character's box, read when a hit's
    // context first looks at it; `centre_read` says which are.
    std::vector<float> centres;
    std::vector<std::uint8_t> centre_read;
    // Every character's box, read for bounded text only.
    bool boxes_ready = false;
    std::vector<ContextChar> boxes;
    // The bounds of every kBoxBlock characters, so that finding those in a
    // box skips the lines it does not reach.
    std::vector<ContextChar> blocks;
};

// Null when the page or its text does not load.
std::unique_ptr<SearchPage> load_search_page(pdfium::FPDF_DOCUMENT document, std::uint64_t index);

// The page's text within a box, as the engine's own bounded-text call gives
// it, from the character boxes rather than a pass over the engine's text
// for each hit. UTF-16.
std::u16string bounded_text(SearchPage& page, const HitRect& box);

// The text of the pages a document's searches have read, so that the next
// search loads again only the pages where it finds something. Loading a
// page and its text is most of a search's time. Render thread only.
class SearchPageCache {
public:
    // Shared by every open document: a page is kept only while all kept
    // pages together stay within it. A kept page is counted at no less
    // than this much per character plus a fixed part.
    static constexpr std::size_t kDefaultBudget = std::size_t{128} << 20;
    static constexpr std::size_t kBytesPerChar = 4;
    static constexpr std::size_t kBytesPerPage = 64;

    explicit SearchPageCache(std::size_t budget = kDefaultBudget);
    ~SearchPageCache();
    SearchPageCache(const SearchPageCache&) = delete;
    SearchPageCache& operator=(const SearchPageCache&) = delete;

    // The kept text of a page, or null.
    std::shared_ptr<const SearchText> find(std::uint64_t index) const;
    // Keeps a page's text. A page that does not fit first drops what other
    // documents keep; if it still does not fit it is not kept. A search
    // over more pages than fit so keeps reusing those already there, where
    // dropping the oldest would drop each just before the next search
    // needs it.
    void keep(std::uint64_t index, std::shared_ptr<const SearchText> text);

    // Both drop every kept page.
    void clear();
    void set_budget(std::size_t bytes);
    std::size_t bytes() const { return bytes_; }
    std::size_t size() const { return pages_.size(); }
    // The kept pages' real footprint and their engine characters.
    std::pair<std::size_t, std::size_t> footprint() const;
    // What every document keeps together.
    static std::size_t total_bytes();

private:
    struct Entry {
        std::shared_ptr<const SearchText> text;
        std::size_t cost = 0;
    };
    bool fits(std::size_t cost) const;
    std::size_t budget_;
    std::size_t bytes_ = 0;
    std::unordered_map<std::uint64_t, Entry> pages_;
};

// Runs of Unicode white space become one blank, the ends are trimmed, and at
// most `limit` characters are kept.
std::string collapse_context(std::string_view utf8, std::size_t limit = kHitContextChars);

}  // namespace engine
