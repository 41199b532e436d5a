#include "core/engine/text_search.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include "core/engine/text_util.h"
#include "platform/unicode.h"

namespace engine {

namespace p = pdfium;

namespace {

constexpr unsigned long kFindMatchCase = 1;
constexpr unsigned long kFindWholeWord = 2;
// Steps one page's matching may take; a pattern that backtracks without end
// gives that page no hits instead of holding the thread.
constexpr std::uint32_t kMatchLimit = 10'000'000;
constexpr std::uint32_t kDepthLimit = 100'000;
constexpr std::size_t kJitStackMax = 4 * 1024 * 1024;

pcre2_code* code_of(void* code) { return static_cast<pcre2_code*>(code); }

using Match = std::pair<int, int>;  // first engine character, count

std::vector<Match> plain_matches(p::FPDF_TEXTPAGE text, const SearchQuery& query, const std::u16string& what) {
    unsigned long flags = 0;
    if (query.match_case) flags |= kFindMatchCase;
    if (query.whole_word) flags |= kFindWholeWord;
    const p::Functions& f = p::functions();
    const std::lock_guard lock(p::engine_mutex());
    const ScopedFindHandle finder(
        f.FPDFText_FindStart(text, reinterpret_cast<p::FPDF_WIDESTRING>(what.c_str()), flags, 0));
    if (!finder) return {};
    std::vector<Match> out;
    while (f.FPDFText_FindNext(finder.get()))
        out.emplace_back(f.FPDFText_GetSchResultIndex(finder.get()), f.FPDFText_GetSchCount(finder.get()));
    return out;
}

std::vector<Match> text_matches(const SearchText& page, const SearchRegex& regex) {
    if (page.text().empty()) return {};
    const auto found = regex.find_all(page.text());
    if (!found) return {};
    std::vector<Match> out;
    out.reserve(found->size());
    for (const auto& [s, e] : *found) {
        if (auto m = page.characters(s, e)) out.push_back(*m);
    }
    return out;
}

// The query's runs of letters and digits, folded, each of which any page
// the engine's finder matches must hold in its folded text. The engine
// folds the case of both sides, may split the query at blanks and
// punctuation and leaves out some characters of the page from the text it
// searches; letters and digits are what no such step can drop or join.
// Only the ASCII ones are used, and the two other characters whose lower
// case is ASCII are folded to it, so the test never rules out a page the
// finder would match.
constexpr char fold_ascii(char32_t c) {
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return static_cast<char>(c);
    if (c == 0x130) return 'i';   // capital I with dot above
    if (c == 0x212A) return 'k';  // Kelvin sign
    return 0;
}

std::vector<std::string> folded_runs(std::string_view utf8) {
    std::vector<std::string> runs(1);
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const char f = fold_ascii(unicode::decode_utf8(utf8, pos));
        if (f) {
            runs.back().push_back(f);
        } else if (!runs.back().empty()) {
            runs.emplace_back();
        }
    }
    if (runs.back().empty()) runs.pop_back();
    return runs;
}

constexpr auto kFold = [] {
    std::array<char, 128> table{};
    for (char32_t c = 0; c < 128; ++c) table[c] = fold_ascii(c);
    return table;
}();

// Whether the text holds the run as it stands, ASCII case aside. Then the
// folded text holds it too; a page the query matches mostly shows it so,
// and early, which spares folding the whole page.
bool holds_run(std::string_view text, std::string_view run) {
    const char lower = run.front();
    const char upper = lower >= 'a' && lower <= 'z' ? static_cast<char>(lower - 'a' + 'A') : lower;
    const char* const end = text.data() + text.size();
    const auto next = [&](const char* from, char c) {
        const void* found = from < end ? std::memchr(from, c, static_cast<std::size_t>(end - from)) : nullptr;
        return found ? static_cast<const char*>(found) : end;
    };
    const char* lo = next(text.data(), lower);
    const char* up = upper == lower ? end : next(text.data(), upper);
    for (;;) {
        const char* const at = std::min(lo, up);
        if (static_cast<std::size_t>(end - at) < run.size()) return false;
        std::size_t k = 1;
        while (k < run.size()) {
            const auto byte = static_cast<unsigned char>(at[k]);
            if (byte >= 0x80 || kFold[byte] != run[k]) break;
            ++k;
        }
        if (k == run.size()) return true;
        if (at == lo)
            lo = next(at + 1, lower);
        else
            up = next(at + 1, upper);
    }
}

// False only when the engine's finder cannot match the query on the page.
bool may_match(const SearchText& page, const std::vector<std::string>& runs) {
    if (runs.empty()) return true;
    const std::string& text = page.text();
    if (std::ranges::all_of(runs, [&](const std::string& run) { return holds_run(text, run); })) return true;
    thread_local std::string folded;
    // Never longer than the text: a character gives one byte at most.
    folded.resize(text.size());
    char* const start = folded.data();
    char* w = start;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            ++pos;
            if (const char f = kFold[byte]) *w++ = f;
        } else if (const char f = fold_ascii(unicode::decode_utf8(text, pos))) {
            *w++ = f;
        }
    }
    const std::string_view view(start, static_cast<std::size_t>(w - start));
    return std::ranges::all_of(runs, [&](const std::string& run) { return view.find(run) != std::string_view::npos; });
}

// The engine's finder keeps a character beyond the BMP as two halves in the
// page but joins them in the query, so it never finds one; such a query is
// matched as a literal over the page text instead, with the same options.
bool beyond_bmp(std::string_view utf8) {
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        if (unicode::decode_utf8(utf8, pos) > 0xFFFF) return true;
    }
    return false;
}

std::shared_ptr<const SearchRegex> literal_pattern(const SearchQuery& query) {
    std::string quoted = "\\Q";
    for (std::size_t i = 0; i < query.text.size(); ++i) {
        if (query.text.compare(i, 2, "\\E") == 0) {
            quoted += "\\E\\\\E\\Q";
            ++i;
        } else {
            quoted += query.text[i];
        }
    }
    quoted += "\\E";
    if (query.whole_word) quoted = "(?<![\\p{L}\\p{N}_])" + quoted + "(?![\\p{L}\\p{N}_])";
    auto compiled = build_search_regex(quoted, query.match_case);
    return compiled ? *compiled : nullptr;
}

// The engine's code of every character, unless this search has them.
void read_codes(SearchPage& page) {
    if (page.codes.size() == static_cast<std::size_t>(page.chars)) return;
    page.codes.resize(static_cast<std::size_t>(page.chars));
    // One lock for the page rather than one per character.
    const p::Functions& f = p::functions();
    const std::lock_guard lock(p::engine_mutex());
    for (int i = 0; i < page.chars; ++i) page.codes[static_cast<std::size_t>(i)] = f.FPDFText_GetUnicode(page.text.get(), i);
}

// Origins are read later, only for the characters a context takes.
void read_boxes(SearchPage& page) {
    read_codes(page);
    page.boxes_ready = true;
    page.boxes.resize(static_cast<std::size_t>(page.chars));
    const p::Functions& f = p::functions();
    const std::lock_guard lock(p::engine_mutex());
    for (int i = 0; i < page.chars; ++i) {
        ContextChar& c = page.boxes[static_cast<std::size_t>(i)];
        double left = 0, right = 0, bottom = 0, top = 0;
        if (f.FPDFText_GetCharBox(page.text.get(), i, &left, &right, &bottom, &top)) {
            const float l = static_cast<float>(left), r = static_cast<float>(right);
            const float b = static_cast<float>(bottom), t = static_cast<float>(top);
            c.left = std::min(l, r);
            c.right = std::max(l, r);
            c.bottom = std::min(b, t);
            c.top = std::max(b, t);
        }
        c.code = page.codes[static_cast<std::size_t>(i)];
    }
    // The bounds of each block of characters; a block with a box that is
    // not a number gets bounds that meet every box, so it is always looked
    // into.
    constexpr float kInf = std::numeric_limits<float>::infinity();
    page.blocks.clear();
    for (std::size_t start = 0; start < page.boxes.size(); start += kBoxBlock) {
        ContextChar b{.left = kInf, .right = -kInf, .bottom = kInf, .top = -kInf};
        for (std::size_t i = start; i < std::min(start + kBoxBlock, page.boxes.size()); ++i) {
            const ContextChar& c = page.boxes[i];
            if (std::isnan(c.left) || std::isnan(c.right) || std::isnan(c.bottom) || std::isnan(c.top)) {
                b = ContextChar{.left = -kInf, .right = kInf, .bottom = -kInf, .top = kInf};
                break;
            }
            b.left = std::min(b.left, c.left);
            b.right = std::max(b.right, c.right);
            b.bottom = std::min(b.bottom, c.bottom);
            b.top = std::max(b.top, c.top);
        }
        page.blocks.push_back(b);
    }
}

float origin_y(SearchPage& page, std::size_t i) {
    ContextChar& c = page.boxes[i];
    if (!c.origin_read) {
        c.origin_read = true;
        double x = 0, y = 0;
        if (p::FPDFText_GetCharOrigin(page.text.get(), static_cast<int>(i), &x, &y)) c.origin_y = static_cast<float>(y);
    }
    return c.origin_y;
}

bool space(char32_t c) { return c < 0x80 ? c == 0x20 || (c >= 0x09 && c <= 0x0D) : is_unicode_space(c); }
bool line_break(unsigned code) { return code == u'\r' || code == u'\n'; }
// Line ends count as white space here.
bool word_char(unsigned code) { return (code > 0x20 && code < 0x80) || (code != 0 && !space(code)); }

// One scalar value, neither a surrogate nor above U+10FFFF, in UTF-8.
char* put_utf8(char* out, char32_t c) {
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (c >> 18));
        *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Collapses white space as collapse_context does, over pieces added one
// after the other, so that where a piece begins in the text is known.
struct ContextText {
    std::string& text;
    std::size_t count = 0;
    bool gap = false;

    void add_scalar(char32_t c) {
        if (space(c)) {
            gap = !text.empty();
            return;
        }
        if (gap) {
            text.push_back(' ');
            gap = false;
            if (++count >= kHitContextChars) return;
        }
        if (c < 0x80)
            text.push_back(static_cast<char>(c));
        else
            unicode::append_utf8(text, c);
        ++count;
    }
    void add(std::u16string_view units) {
        const auto utf8 = utf16_units_to_utf8(units);
        if (!utf8) return;
        std::size_t pos = 0;
        while (pos < utf8->size() && count < kHitContextChars) add_scalar(unicode::decode_utf8(*utf8, pos));
    }
    // The engine's codes as UTF-16 units, zeros left out. Codes that are
    // each one whole character go straight in; a piece with any other
    // takes the road through UTF-16, which drops it whole when it does not
    // decode.
    void add_codes(std::span<const unsigned> codes) {
        // Nothing more goes in, and a piece that would not decode adds
        // nothing either.
        if (count >= kHitContextChars) return;
        const auto whole = [](unsigned c) { return c < 0xD800 || (c >= 0xE000 && c <= 0xFFFF); };
        // Written in place: a code takes at most a blank and three bytes,
        // and each of those counts towards the limit.
        const std::size_t before = text.size(), count_before = count;
        const bool gap_before = gap;
        const std::size_t room = std::min(4 * codes.size(), 3 * (kHitContextChars - count));
        bool simple = true;
        text.resize_and_overwrite(before + room, [&](char* const start, std::size_t) {
            // Kept in locals: the bytes written could alias the members.
            char* w = start + before;
            std::size_t n = count;
            bool g = gap;
            std::size_t k = 0;
            for (; k < codes.size(); ++k) {
                const unsigned c = codes[k];
                if (c - 0x21 < 0x5F) {  // printable ASCII, the most of any text
                    if (g) {
                        *w++ = ' ';
                        g = false;
                        if (++n >= kHitContextChars) break;
                    }
                    *w++ = static_cast<char>(c);
                    if (++n >= kHitContextChars) break;
                    continue;
                }
                if (!whole(c)) {
                    simple = false;
                    return before;
                }
                if (!c) continue;
                if (space(c)) {
                    g = w != start;
                    continue;
                }
                if (g) {
                    *w++ = ' ';
                    g = false;
                    if (++n >= kHitContextChars) break;
                }
                if (c < 0x80)
                    *w++ = static_cast<char>(c);
                else
                    w = put_utf8(w, c);
                if (++n >= kHitContextChars) break;
            }
            // What the limit left out may still stop the piece decoding.
            if (k < codes.size() && !std::all_of(codes.begin() + static_cast<std::ptrdiff_t>(k), codes.end(), whole)) {
                simple = false;
                return before;
            }
            count = n;
            gap = g;
            return static_cast<std::size_t>(w - start);
        });
        if (simple) return;
        count = count_before;
        gap = gap_before;
        std::u16string units;
        for (const unsigned c : codes)
            if (c) units += static_cast<char16_t>(c);
        add(units);
    }
    // Where the next character other than white space will go.
    std::size_t next() const { return text.size() + (gap && !text.empty() && count < kHitContextChars ? 1 : 0); }
};

// The text around a match: its own line only, from the match outwards
// while the characters lie within `box` horizontally and no line ends, so
// that another column at the same height stays out; a word that the box
// cuts at either end is left out too. Under the engine lock.
void set_context(SearchHit& hit, SearchPage& page, const Match& match, const HitRect& box) {
    read_codes(page);
    const std::vector<unsigned>& codes = page.codes;
    const auto n = static_cast<int>(codes.size());
    if (page.centre_read.size() != codes.size()) {
        page.centres.assign(codes.size(), 0.0f);
        page.centre_read.assign(codes.size(), 0);
    }
    const int first = std::clamp(match.first, 0, n);
    const int end = std::clamp(match.first + match.second, first, n);  // past the match
    const unsigned* const code = codes.data();
    int lo = first;
    int hi = end;  // past the last one taken
    {
        const auto get_box = p::functions().FPDFText_GetCharBox;
        const p::FPDF_TEXTPAGE text_page = page.text.get();
        float* const centres = page.centres.data();
        std::uint8_t* const read = page.centre_read.data();
        const float box_left = box.left, box_right = box.right;
        // A box is read once, when a context first needs its centre.
        const auto inside = [&](int i) {
            if (!word_char(code[i])) return true;  // blanks have no box worth reading
            float c = centres[i];
            if (!read[i]) {
                read[i] = 1;
                double left = 0, right = 0, bottom = 0, top = 0;
                c = 0;
                if (get_box(text_page, i, &left, &right, &bottom, &top)) {
                    const float l = static_cast<float>(left), r = static_cast<float>(right);
                    c = (std::min(l, r) + std::max(l, r)) / 2;
                }
                centres[i] = c;
            }
            return c >= box_left && c <= box_right;
        };
        while (lo > 0 && !line_break(code[lo - 1]) && inside(lo - 1)) --lo;
        while (hi < n && !line_break(code[hi]) && inside(hi)) ++hi;
    }
    if (lo > 0 && lo < first && word_char(code[lo - 1]) && word_char(code[lo]))
        while (lo < first && word_char(code[lo])) ++lo;
    if (hi < n && hi > end && word_char(code[hi]) && word_char(code[hi - 1]))
        while (hi > end && word_char(code[hi - 1])) --hi;

    const std::span<const unsigned> all(codes);
    // Built where the room is already made, then copied once at its size.
    thread_local std::string scratch;
    scratch.clear();
    ContextText text{.text = scratch};
    text.add_codes(all.subspan(static_cast<std::size_t>(lo), static_cast<std::size_t>(first - lo)));
    hit.match_begin = text.next();
    text.add_codes(all.subspan(static_cast<std::size_t>(first), static_cast<std::size_t>(end - first)));
    hit.match_end = std::max(text.text.size(), hit.match_begin);
    text.add_codes(all.subspan(static_cast<std::size_t>(end), static_cast<std::size_t>(hi - end)));
    hit.match_begin = std::min(hit.match_begin, text.text.size());
    hit.match_end = std::min(hit.match_end, text.text.size());
    hit.text.assign(text.text);
}

// Under the engine lock.
std::optional<SearchHit> make_hit(SearchPage& page, const Match& match, std::uint64_t index) {
    const p::Functions& f = p::functions();
    const p::FPDF_TEXTPAGE text = page.text.get();
    const float page_width = page.width;
    SearchHit hit;
    hit.page = index;
    const int r = f.FPDFText_CountRects(text, match.first, match.second);
    if (r > 0) hit.rects.reserve(static_cast<std::size_t>(r));
    for (int j = 0; j < r; ++j) {
        double left = 0, top = 0, right = 0, bottom = 0;
        if (!f.FPDFText_GetRect(text, j, &left, &top, &right, &bottom)) break;
        const float l = static_cast<float>(left), t = static_cast<float>(top);
        const float rt = static_cast<float>(right), b = static_cast<float>(bottom);
        hit.rects.push_back(HitRect{
            .left = std::min(l, rt), .top = std::max(t, b), .right = std::max(l, rt), .bottom = std::min(t, b)});
    }
    if (hit.rects.empty()) return std::nullopt;
    HitRect box = hit.rects.front();
    for (const auto& rect : hit.rects) {
        box.left = std::min(box.left, rect.left);
        box.top = std::max(box.top, rect.top);
        box.right = std::max(box.right, rect.right);
        box.bottom = std::min(box.bottom, rect.bottom);
    }
    box.left = std::max(box.left - kHitContextMargin, 0.0f);
    box.right = std::isnan(page_width) ? box.right + kHitContextMargin
                                       : std::min(box.right + kHitContextMargin, page_width);
    set_context(hit, page, match, box);
    return hit;
}

}  // namespace

struct SearchRegexFactory {
    static std::shared_ptr<SearchRegex> make(pcre2_code* code) {
        std::shared_ptr<SearchRegex> regex(new SearchRegex());
        regex->code_ = code;
        return regex;
    }
};

SearchRegex::~SearchRegex() { pcre2_code_free(code_of(code_)); }

namespace {

// What matching needs besides the pattern, made once per thread: every page
// of a search reuses it. One pair of offsets is all that is read, so the
// match data fits any pattern.
struct MatchScratch {
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data{pcre2_match_data_create(1, nullptr),
                                                                              &pcre2_match_data_free};
    std::unique_ptr<pcre2_match_context, decltype(&pcre2_match_context_free)> context{
        pcre2_match_context_create(nullptr), &pcre2_match_context_free};
    std::unique_ptr<pcre2_jit_stack, decltype(&pcre2_jit_stack_free)> stack{
        pcre2_jit_stack_create(32 * 1024, kJitStackMax, nullptr), &pcre2_jit_stack_free};

    MatchScratch() {
        if (!context) return;
        pcre2_set_match_limit(context.get(), kMatchLimit);
        pcre2_set_depth_limit(context.get(), kDepthLimit);
        if (stack) pcre2_jit_stack_assign(context.get(), nullptr, stack.get());
    }
};

}  // namespace

std::optional<std::vector<std::pair<std::size_t, std::size_t>>> SearchRegex::find_all(std::string_view text) const {
    pcre2_code* code = code_of(code_);
    thread_local MatchScratch scratch;
    pcre2_match_data* data = scratch.data.get();
    pcre2_match_context* context = scratch.context.get();
    if (!data || !context) return std::nullopt;

    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    std::vector<std::pair<std::size_t, std::size_t>> out;
    std::size_t offset = 0;
    while (offset <= text.size()) {
        const int rc =
            pcre2_match(code, subject, text.size(), offset, PCRE2_NO_UTF_CHECK, data, context);
        if (rc == PCRE2_ERROR_NOMATCH) break;
        if (rc < 0) return std::nullopt;  // a limit was reached, or worse
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
        const std::size_t start = ovector[0];
        const std::size_t end = ovector[1];
        if (end > start) {
            out.emplace_back(start, end);
            offset = end;
            continue;
        }
        // An empty match: go on one character further.
        if (start >= text.size()) break;
        std::size_t next = start + 1;
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
        offset = next;
    }
    return out;
}

std::expected<std::shared_ptr<const SearchRegex>, RegexError> build_search_regex(std::string_view text,
                                                                                 bool match_case) {
    std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> context(
        pcre2_compile_context_create(nullptr), &pcre2_compile_context_free);
    if (!context) return std::unexpected(RegexError{.code = PCRE2_ERROR_NOMEMORY, .message = "out of memory"});
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);
    std::uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY;
    if (!match_case) options |= PCRE2_CASELESS;
    int error = 0;
    PCRE2_SIZE error_offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), options, &error,
                                     &error_offset, context.get());
    if (!code) {
        PCRE2_UCHAR buffer[256];
        const int len = pcre2_get_error_message(error, buffer, sizeof buffer);
        return std::unexpected(RegexError{
            .code = error,
            .offset = error_offset,
            .message = len > 0 ? std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(len))
                               : std::string()});
    }
    // Without the JIT (not built for this machine) matching still works.
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    return SearchRegexFactory::make(code);
}

namespace {

constexpr std::size_t kMarkEvery = 64;
constexpr std::size_t kRoomKept = std::size_t{1} << 20;

bool continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

std::size_t utf8_length(char lead) {
    const auto b = static_cast<unsigned char>(lead);
    return b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
}

// Engine characters a character of the text takes when nothing is left out:
// two for one beyond the BMP, which the engine gives as a surrogate pair.
int engine_width(char lead) { return static_cast<unsigned char>(lead) >= 0xF0 ? 2 : 1; }

}  // namespace

SearchText SearchText::from_codes(std::span<const unsigned> codes) {
    SearchText out;
    out.chars_ = static_cast<int>(codes.size());
    out.marks_.reserve(codes.size() / kMarkEvery + 1);
    // Written where there is room for four bytes a character, then copied
    // once at its real length.
    thread_local std::string room;
    if (room.size() < codes.size() * 4) room.resize(codes.size() * 4);
    char* const start = room.data();
    char* w = start;
    std::size_t recorded = 0;
    int expected = 0;  // the first engine character of the next one when nothing is left out
    const auto record = [&](char32_t scalar, int first, int last) {
        const auto byte = static_cast<std::uint32_t>(w - start);
        if (recorded++ % kMarkEvery == 0) out.marks_.push_back(Mark{.byte = byte, .first = first});
        if (first != expected || last != first + (scalar > 0xFFFF ? 1 : 0))
            out.jumps_.push_back(Jump{.byte = byte, .first = first, .last = last});
        expected = last + 1;
        w = put_utf8(w, scalar);
    };
    unsigned pending_high = 0;  // a high surrogate waiting for its other half
    int pending_index = 0;
    for (int i = 0; i < out.chars_; ++i) {
        const unsigned c = codes[static_cast<std::size_t>(i)];
        if (c < 0x80) {
            // Most text is runs of ASCII: one byte each, and within a run
            // no jump after its first character.
            pending_high = 0;
            if (i != expected)
                out.jumps_.push_back(Jump{.byte = static_cast<std::uint32_t>(w - start), .first = i, .last = i});
            unsigned code = c;
            do {
                if (recorded++ % kMarkEvery == 0)
                    out.marks_.push_back(Mark{.byte = static_cast<std::uint32_t>(w - start), .first = i});
                *w++ = static_cast<char>(code);
                ++i;
            } while (i < out.chars_ && (code = codes[static_cast<std::size_t>(i)]) < 0x80);
            expected = i;
            --i;  // the loop steps on
            continue;
        }
        if (unicode::is_high_surrogate(c)) {
            pending_high = c;
            pending_index = i;
            continue;
        }
        if (unicode::is_low_surrogate(c)) {
            // A character beyond the BMP arrives as two halves; it is
            // searched, and found, as one character.
            const auto joined = pending_index == i - 1 ? unicode::join_surrogates(pending_high, c) : std::nullopt;
            pending_high = 0;
            if (joined) record(*joined, pending_index, i);
            continue;
        }
        pending_high = 0;
        if (c <= 0x10FFFF) record(c, i, i);
    }
    out.text_.assign(start, static_cast<std::size_t>(w - start));
    // The room of a page far larger than most is not kept.
    if (room.size() > kRoomKept) std::string().swap(room);
    return out;
}

std::pair<int, int> SearchText::at(std::size_t byte) const {
    const auto mark = std::prev(std::upper_bound(marks_.begin(), marks_.end(), byte,
                                                 [](std::size_t b, const Mark& m) { return b < m.byte; }));
    const auto after = std::upper_bound(jumps_.begin(), jumps_.end(), byte,
                                        [](std::size_t b, const Jump& j) { return b < j.byte; });
    std::size_t pos = mark->byte;
    int engine = mark->first;
    if (after != jumps_.begin() && std::prev(after)->byte >= mark->byte) {
        const Jump& jump = *std::prev(after);
        if (jump.byte == byte) return {jump.first, jump.last};
        engine = jump.last + 1;
        pos = jump.byte + utf8_length(text_[jump.byte]);
    }
    while (pos < byte) {
        engine += engine_width(text_[pos]);
        pos += utf8_length(text_[pos]);
    }
    return {engine, engine + engine_width(text_[byte]) - 1};
}

std::optional<std::pair<int, int>> SearchText::characters(std::size_t start, std::size_t end) const {
    const std::size_t size = text_.size();
    while (start < size && continuation(text_[start])) ++start;
    if (start >= size || end == 0) return std::nullopt;
    std::size_t last = std::min(end, size) - 1;
    while (last > 0 && continuation(text_[last])) --last;
    if (last < start) return std::nullopt;
    const int first = at(start).first;
    const int final = at(last).second;
    if (final < first) return std::nullopt;
    return std::pair{first, final - first + 1};
}

std::size_t SearchText::footprint() const {
    return sizeof(SearchText) + text_.capacity() + marks_.capacity() * sizeof(Mark) + jumps_.capacity() * sizeof(Jump);
}

std::string collapse_context(std::string_view utf8, std::size_t limit) {
    std::string out;
    std::size_t count = 0;
    bool gap = false;
    std::size_t pos = 0;
    while (pos < utf8.size() && count < limit) {
        const char32_t c = unicode::decode_utf8(utf8, pos);
        if (is_unicode_space(c)) {
            gap = !out.empty();
            continue;
        }
        if (gap) {
            out.push_back(' ');
            ++count;
            gap = false;
            if (count >= limit) break;
        }
        unicode::append_utf8(out, c);
        ++count;
    }
    return out;
}

namespace {

// Every live cache, for the shared budget. Documents are searched on the
// render thread only, but tests open them elsewhere too.
struct CacheRegistry {
    std::mutex mutex;
    std::vector<SearchPageCache*> caches;
    std::size_t bytes = 0;
};

CacheRegistry& registry() {
    static CacheRegistry instance;
    return instance;
}

}  // namespace

SearchPageCache::SearchPageCache(std::size_t budget) : budget_(budget) {
    CacheRegistry& r = registry();
    const std::lock_guard lock(r.mutex);
    r.caches.push_back(this);
}

SearchPageCache::~SearchPageCache() {
    clear();
    CacheRegistry& r = registry();
    const std::lock_guard lock(r.mutex);
    std::erase(r.caches, this);
}

std::size_t SearchPageCache::total_bytes() {
    CacheRegistry& r = registry();
    const std::lock_guard lock(r.mutex);
    return r.bytes;
}

bool SearchPageCache::fits(std::size_t cost) const {
    const std::size_t total = total_bytes();
    return cost <= budget_ && total <= budget_ - cost;
}

std::shared_ptr<const SearchText> SearchPageCache::find(std::uint64_t index) const {
    const auto it = pages_.find(index);
    return it == pages_.end() ? nullptr : it->second.text;
}

void SearchPageCache::keep(std::uint64_t index, std::shared_ptr<const SearchText> text) {
    if (!text || pages_.contains(index)) return;
    const std::size_t cost = kBytesPerPage + std::max(kBytesPerChar * static_cast<std::size_t>(text->chars()),
                                                      text->footprint());
    if (!fits(cost) && cost <= budget_) {
        // The document being searched comes first.
        std::vector<SearchPageCache*> others;
        {
            CacheRegistry& r = registry();
            const std::lock_guard lock(r.mutex);
            for (SearchPageCache* cache : r.caches)
                if (cache != this && cache->bytes_ > 0) others.push_back(cache);
        }
        for (SearchPageCache* other : others) other->clear();
    }
    if (!fits(cost)) return;
    pages_.emplace(index, Entry{.text = std::move(text), .cost = cost});
    CacheRegistry& r = registry();
    const std::lock_guard lock(r.mutex);
    bytes_ += cost;
    r.bytes += cost;
}

std::pair<std::size_t, std::size_t> SearchPageCache::footprint() const {
    std::size_t bytes = 0, chars = 0;
    for (const auto& [index, entry] : pages_) {
        bytes += entry.text->footprint();
        chars += static_cast<std::size_t>(entry.text->chars());
    }
    return {bytes, chars};
}

std::unique_ptr<SearchPage> load_search_page(p::FPDF_DOCUMENT document, std::uint64_t index) {
    auto loaded = std::make_unique<SearchPage>();
    loaded->page = load_page(document, index);
    if (!loaded->page) return nullptr;
    loaded->text = load_text_page(loaded->page.get());
    if (!loaded->text) return nullptr;
    loaded->width = p::FPDF_GetPageWidthF(loaded->page.get());
    loaded->chars = std::max(p::FPDFText_CountChars(loaded->text.get()), 0);
    return loaded;
}

void SearchPageCache::clear() {
    pages_.clear();
    CacheRegistry& r = registry();
    const std::lock_guard lock(r.mutex);
    r.bytes -= bytes_;
    bytes_ = 0;
}

void SearchPageCache::set_budget(std::size_t bytes) {
    clear();
    budget_ = bytes;
}

std::u16string bounded_text(SearchPage& page, const HitRect& box) {
    if (!page.boxes_ready) read_boxes(page);
    const float left = std::min(box.left, box.right), right = std::max(box.left, box.right);
    const float top = std::max(box.top, box.bottom), bottom = std::min(box.top, box.bottom);
    const auto inside = [&](const ContextChar& c) {
        return std::max(left, c.left) < std::min(right, c.right) && std::max(bottom, c.bottom) < std::min(top, c.top);
    };
    std::vector<ContextChar>& chars = page.boxes;
    // A block whose bounds no box meets holds no character inside.
    const auto may_hold = [&](const ContextChar& b) {
        return std::max(left, b.left) < std::min(right, b.right) && std::max(bottom, b.bottom) < std::min(top, b.top);
    };
    const std::vector<ContextChar>& blocks = page.blocks;
    std::size_t first = chars.size();
    for (std::size_t k = 0; k < blocks.size() && first == chars.size(); ++k) {
        if (!may_hold(blocks[k])) continue;
        for (std::size_t i = k * kBoxBlock; i < std::min((k + 1) * kBoxBlock, chars.size()); ++i)
            if (inside(chars[i])) {
                first = i;
                break;
            }
    }
    if (first == chars.size()) return {};
    std::size_t last = first;
    for (std::size_t k = blocks.size(); k-- > first / kBoxBlock;) {
        if (!may_hold(blocks[k])) continue;
        bool found = false;
        for (std::size_t i = std::min((k + 1) * kBoxBlock, chars.size()); i-- > std::max(k * kBoxBlock, first);)
            if (inside(chars[i])) {
                last = i;
                found = true;
                break;
            }
        if (found) break;
    }

    // The engine walks every character; before the first one inside it
    // only notes whether a line break is owed, and after the last one
    // inside it can add no more than one blank.
    bool owed = false;
    for (std::size_t i = 0; i < first && !owed; ++i) owed = chars[i].code != u' ';
    float line_y = 0;
    bool after_inside = false;
    std::u16string out;
    const auto put = [&](unsigned code) {
        if (code > 0xFFFF && code <= 0x10FFFF) {
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
    };
    const std::size_t end = std::min(last + 2, chars.size());
    for (std::size_t i = first; i < end; ++i) {
        const ContextChar& c = chars[i];
        if (inside(c)) {
            if (!after_inside && owed && std::fabs(line_y - origin_y(page, i)) > 0) {
                line_y = c.origin_y;
                if (!out.empty()) out += u"\r\n";
            }
            after_inside = true;
            owed = false;
            if (c.code) put(c.code);
        } else if (c.code == u' ') {
            if (after_inside) {
                out += u' ';
                after_inside = false;
                owed = false;
            }
        } else {
            after_inside = false;
            owed = true;
        }
    }
    return out;
}

namespace {

// What a plain query needs on every page, made once while the same query
// goes from page to page.
struct PlainPlan {
    SearchQuery query;
    bool beyond_bmp = false;
    // Beyond the BMP: the query as a literal pattern over the kept text.
    std::shared_ptr<const SearchRegex> literal;
    // Otherwise: for ruling pages out, and for the engine's finder.
    std::vector<std::string> runs;
    std::u16string what;
};

const PlainPlan& plain_plan(const SearchQuery& query) {
    thread_local PlainPlan plan;
    thread_local bool made = false;
    if (made && plan.query.text == query.text && plan.query.match_case == query.match_case &&
        plan.query.whole_word == query.whole_word)
        return plan;
    plan = PlainPlan{.query = query, .beyond_bmp = beyond_bmp(query.text)};
    if (plan.beyond_bmp) {
        plan.literal = literal_pattern(query);
    } else {
        plan.runs = folded_runs(query.text);
        plan.what = unicode::utf8_to_utf16(query.text);
        plan.what.push_back(u'\0');
    }
    made = true;
    return plan;
}

std::shared_ptr<const SearchText> read_page_text(SearchPage& page) {
    read_codes(page);
    return std::make_shared<const SearchText>(SearchText::from_codes(page.codes));
}

}  // namespace

std::vector<SearchHit> search_page(const EngineDocument& document, std::uint64_t page, const SearchQuery& query,
                                   const SearchRegex* regex) {
    if (query.text.empty() || page > kMaxPageIndex) return {};
    if (query.regex && !regex) return {};
    // A regular expression runs over the kept text; so does a plain query
    // beyond the BMP, which the engine's finder never finds. Other plain
    // queries go through the finder.
    static const PlainPlan kNoPlan;
    const PlainPlan& plan = query.regex ? kNoPlan : plain_plan(query);
    const SearchRegex* over_text = query.regex ? regex : plan.literal.get();
    if (plan.beyond_bmp && !over_text) return {};
    const std::vector<std::string>& runs = plan.runs;
    SearchPageCache& cache = document.search_pages();
    std::shared_ptr<const SearchText> text = cache.find(page);
    std::optional<std::vector<Match>> matches;
    if (text) {
        // The page is loaded again only for what has to come from the
        // engine: the hit rectangles and context, and the finder's matches.
        if (over_text) {
            matches = text_matches(*text, *over_text);
            if (matches->empty()) return {};
        } else if (!may_match(*text, runs)) {
            return {};
        }
    }
    const std::unique_ptr<SearchPage> loaded = load_search_page(document.handle(), page);
    if (!loaded) return {};
    if (!text || text->chars() != loaded->chars) {
        text = read_page_text(*loaded);
        cache.keep(page, text);
        matches.reset();
    }
    if (!matches) {
        if (over_text)
            matches = text_matches(*text, *over_text);
        else if (may_match(*text, runs))
            matches = plain_matches(loaded->text.get(), query, plan.what);
        else
            return {};
    }
    std::vector<SearchHit> hits;
    hits.reserve(matches->size());
    // One lock for every hit's reads rather than one per call.
    const std::lock_guard lock(p::engine_mutex());
    for (const Match& match : *matches) {
        if (auto hit = make_hit(*loaded, match, page)) hits.push_back(std::move(*hit));
    }
    return hits;
}

std::vector<SearchHit> search_page(const EngineDocument& document, std::uint64_t page, const SearchState& state) {
    return search_page(document, page, state.query, state.regex.get());
}

}  // namespace engine
