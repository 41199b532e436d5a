// Searching pages of generated documents with the real library: plain
// finder options, regular expressions, hit rectangles and context.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <unistd.h>

#include "core/engine/engine_document.h"
#include "core/engine/pdfium_api.h"
#include "core/engine/text_search.h"
#include "pdf_builder.h"
#include "platform/unicode.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// Runs plain and regular-expression searches on small generated PDFs and checks the number of
// hits, their rectangles and their context text. The fixture opens one document for its tests,
// which address its pages by number through the plain and regex helpers. The tests outside the
// fixture either need no PDF or bind the library and write a document of their own. The map from
// text bytes back to engine characters is checked against a slow but simple table, over fixed
// examples and repeatable random input.
class SearchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(pdfium::bind(TARVOK_BIN_DIR));
        dir_ = fs::temp_directory_path() / ("tarvok-search-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        fixtures::PageSpec words{.lines = {"Hello world", "hello WORLD again", "helloworld", "h\xE9llo caf\xE9"}};
        words.emoji_line = "A";
        // A long run of one letter that ends in another makes nested repeats try a huge number of
        // ways to split the run before they fail.
        fixtures::PageSpec runaway{.width = 1500, .lines = {std::string(100, 'a') + "b"}};
        fixtures::PageSpec wide{.width = 2000, .lines = {std::string(200, 'z')}};
        fixtures::DocSpec doc;
        fixtures::PageSpec wider{.width = 6000, .lines = {std::string(600, 'z')}};
        // Tests use these positions: 0 words, 1 the runaway line, 2 the line of 200, 3 no text, 4
        // the line of 600. Index 5 is the first past the end, so a page added here changes what
        // the range test means.
        doc.pages = {words, runaway, wide, fixtures::PageSpec{}, wider};
        const std::string path = (dir_ / "words.pdf").string();
        ASSERT_TRUE(fixtures::write_pdf(path, doc));
        auto opened = EngineDocument::open_file(path, std::nullopt);
        ASSERT_TRUE(opened);
        // From here the suite owns the document through a raw pointer, and TearDownTestSuite has
        // to delete it.
        doc_ = std::move(*opened).release();
    }
    static void TearDownTestSuite() {
        // The document goes before the directory its file lies in. If set-up failed early the
        // pointer is still null, and deleting null does nothing.
        delete doc_;
        doc_ = nullptr;
        fs::remove_all(dir_);
    }

    // Passes no compiled pattern, as a query with regex left false needs none.
    static std::vector<SearchHit> plain(std::uint64_t page, const std::string& text, bool match_case = false,
                                        bool whole_word = false) {
        const SearchQuery q{.text = text, .match_case = match_case, .whole_word = whole_word};
        return search_page(*doc_, page, q, nullptr);
    }

    // The compiled pattern is held here until the search returns, because search_page gets only a
    // bare pointer to it. Match case goes both into the pattern and into the query.
    static std::vector<SearchHit> regex(std::uint64_t page, const std::string& text, bool match_case = false) {
        auto compiled = build_search_regex(text, match_case);
        EXPECT_TRUE(compiled) << text;
        if (!compiled) return {};
        const SearchQuery q{.text = text, .match_case = match_case, .regex = true};
        return search_page(*doc_, page, q, compiled->get());
    }

    static inline EngineDocument* doc_ = nullptr;
    static inline fs::path dir_;
};

TEST_F(SearchTest, PlainFinderOptions) {
    struct Case {
        const char* text;
        bool match_case, whole_word;
        std::size_t hits;
    };
    // Page 0 has "Hello", "hello" and "helloworld": three hits for "hello" ignoring case, two with
    // match case, which drops the first, and two as a whole word, which drops the last. "World"
    // with match case finds nothing, as the page has only "world" and "WORLD". An empty query has
    // no hits.
    const Case cases[] = {
        {"hello", false, false, 3}, {"hello", true, false, 2}, {"hello", false, true, 2},
        {"world", false, false, 3}, {"World", true, false, 0}, {"world", false, true, 2},
        {"WORLD", true, true, 1},   {"h\xC3\xA9llo", false, false, 1}, {"caf\xC3\xA9", true, true, 1},
        {"missing", false, false, 0}, {"", false, false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plain(0, c.text, c.match_case, c.whole_word).size(), c.hits)
            << c.text << " case " << c.match_case << " word " << c.whole_word;
    }
}

TEST_F(SearchTest, HitRectanglesAndContext) {
    const auto hits = plain(0, "again");
    ASSERT_EQ(hits.size(), 1u);
    const SearchHit& hit = hits[0];
    EXPECT_EQ(hit.page, 0u);
    ASSERT_EQ(hit.rects.size(), 1u);
    const HitRect& r = hit.rects[0];
    EXPECT_LT(r.left, r.right);
    EXPECT_GT(r.top, r.bottom);
    // The second line's baseline is 20 points below the first at 732.
    EXPECT_GT(r.top, 712);
    EXPECT_LT(r.bottom, 713);
    // The word is the third on its line, so its rectangle has to begin well to the right of the
    // line's start.
    EXPECT_GT(r.left, 50 + 100);
    EXPECT_EQ(hit.text, "hello WORLD again");

    // Near the left margin the context starts at the page edge; it holds
    // only its own line.
    const auto first = plain(0, "Hello", true);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].text, "Hello world");
}

TEST_F(SearchTest, RegularExpressionsAreUnicodeAware) {
    struct Case {
        const char* pattern;
        bool match_case;
        std::size_t hits;
    };
    // The anchors hold for the whole page and not for a line: "^hello" finds nothing although the
    // second line begins with it. The seven hits of "l*" are "ll" and "l" in each of the first
    // three lines and "ll" in the fourth; its empty matches in between are dropped.
    const Case cases[] = {
        {"h\\wllo", true, 3},         // é is a word character
        {"\\bworld\\b", false, 2},    // not inside "helloworld"
        {"WORLD", false, 3},          {"WORLD", true, 1},
        {"H\xC3\x89LLO", false, 1},   // case folding beyond ASCII
        {"caf\xC3\xA9$", false, 0},   // the page goes on after the line
        {"^Hello", true, 1},          {"^hello", true, 0},
        {"z*", false, 0},             // empty matches only
        {"l*", false, 7},             // its non-empty matches
        {"\\x{1F600}", false, 1},     {"h.llo", true, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(regex(0, c.pattern, c.match_case).size(), c.hits) << c.pattern << " case " << c.match_case;
}

TEST_F(SearchTest, WordPatternTakesAccentedWordWhole) {
    // "helloworld" is no hit, because no "o" in it stands at the end of a word, and match case
    // rules out the first line's "Hello".
    const auto hits = regex(0, "h\\w+o\\b", true);
    std::vector<std::string> contexts;
    for (const auto& hit : hits) contexts.push_back(hit.text);
    ASSERT_EQ(hits.size(), 2u);  // "hello" of the second line and "héllo"
    EXPECT_EQ(hits[1].text, "h\xC3\xA9llo caf\xC3\xA9");
    const auto plain_hit = plain(0, "h\xC3\xA9llo");
    ASSERT_EQ(plain_hit.size(), 1u);
    ASSERT_EQ(hits[1].rects.size(), 1u);
    // The regex hit's place is worked out from byte offsets and the plain one comes from another
    // route, so the two must agree on where the word lies.
    EXPECT_NEAR(hits[1].rects[0].left, plain_hit[0].rects[0].left, 0.01);
    EXPECT_NEAR(hits[1].rects[0].right, plain_hit[0].rects[0].right, 0.01);
}

TEST_F(SearchTest, EmojiIsFoundAndCopiedWhole) {
    int n = 0;
    // The same character by four routes: a plain query, one with both options set, a literal
    // pattern and the Unicode class for other symbols.
    for (const auto& hits : {plain(0, "\xF0\x9F\x98\x80"), plain(0, "\xF0\x9F\x98\x80", true, true), regex(0, "\xF0\x9F\x98\x80"), regex(0, "\\p{So}")}) {
        SCOPED_TRACE(n++);
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].text, "\xF0\x9F\x98\x80");
        // The character is a surrogate pair in UTF-16, yet it must not give a rectangle for each
        // half.
        EXPECT_EQ(hits[0].rects.size(), 1u);
    }
    // Such a query is taken literally, quoting and all.
    EXPECT_TRUE(plain(0, "\xF0\x9F\x98\x80\\E(").empty());
    EXPECT_TRUE(plain(0, "\xF0\x9F\x98\x80.").empty());
}

TEST_F(SearchTest, MatchAcrossALineEndHasARectanglePerLine) {
    // Only the end of line one fits: the second line's "WORLD" is followed by "again", and after
    // "helloworld" comes the accented "héllo".
    const auto hits = regex(0, "world\\s+hello");
    ASSERT_EQ(hits.size(), 1u);
    ASSERT_EQ(hits[0].rects.size(), 2u);
    // The first line's rectangle lies above the second's, with one point allowed for a slight
    // overlap.
    EXPECT_GT(hits[0].rects[0].bottom, hits[0].rects[1].top - 1);
}

TEST_F(SearchTest, InvalidAndRunawayPatternsFindNothing) {
    // In order: an open group, repeat limits the wrong way round, a range the wrong way round, a
    // backslash with nothing after it, and a byte that is not valid UTF-8.
    for (const char* bad : {"(", "a{2,1}", "[z-a]", "\\", "\xFF"}) {
        const auto compiled = build_search_regex(bad, false);
        ASSERT_FALSE(compiled) << bad;
        EXPECT_FALSE(compiled.error().message.empty());
    }
    // Without a compiled pattern a regular-expression query has no hits.
    EXPECT_TRUE(search_page(*doc_, 0, SearchQuery{.text = "(", .regex = true}, nullptr).empty());
    // Backtracking without end gives up on the page instead of hanging.
    EXPECT_TRUE(regex(1, "(a+)+$").empty());
    // Neither pattern has a match here, as "b" follows the run and the page has no "c", so the
    // point is that the search ends.
    EXPECT_TRUE(regex(1, "(a|aa)+c").empty());
    // An ordinary pattern still finds its hit on the same page, so the empty results above do not
    // come from an unreadable page.
    EXPECT_EQ(regex(1, "a+b").size(), 1u);
}

TEST_F(SearchTest, LongContextIsCutToItsFirstCharacters) {
    for (const std::uint64_t page : {2, 4}) {  // 200 and 600 characters
        const auto hits = regex(page, "z+");
        ASSERT_EQ(hits.size(), 1u);
        // The run has no blank to break at, so the context is cut inside the word, at 120
        // characters.
        EXPECT_EQ(hits[0].text, std::string(120, 'z'));
    }
}

TEST_F(SearchTest, PagesWithoutTextOrOutOfRange) {
    EXPECT_TRUE(plain(3, "a").empty());
    EXPECT_TRUE(regex(3, ".").empty());
    EXPECT_TRUE(plain(5, "a").empty());
    // This is 2147483648, one more than a signed 32-bit int holds. PDFium takes page indexes as
    // int, so the number must be turned down before it is narrowed.
    EXPECT_TRUE(plain(1ull << 31, "a").empty());
}

TEST(SearchText, ContextCollapsesWhiteSpaceAndCountsCharacters) {
    // Bytes E3 80 80 are the ideographic space, which counts as white space too. The literal is
    // split there because "c" is a hexadecimal digit and would otherwise be read as part of the
    // escape.
    EXPECT_EQ(collapse_context("  a \t\r\n b\xE3\x80\x80" "c  "), "a b c");
    EXPECT_EQ(collapse_context(""), "");
    EXPECT_EQ(collapse_context(" \n "), "");
    std::string long_text;
    for (int i = 0; i < 200; ++i) long_text += "\xC3\xA9";
    const std::string cut = collapse_context(long_text);
    EXPECT_EQ(cut.size(), 240u);  // 120 two-byte characters
}

// The page text and its map back to engine characters, against a plain
// table of every character's byte offset and engine characters.
struct Offset {
    // Where the character begins in the UTF-8 text.
    std::size_t byte;
    // Both ends are included. They differ only for a surrogate pair, which takes two engine
    // characters.
    int first, last;
};

// Fills text and the table together. Values that are no character add neither text nor a row but
// still use up their index, so engine indexes can have gaps. The text has to come in empty for the
// offsets to count from 0.
std::vector<Offset> reference_table(const std::vector<unsigned>& codes, std::string& text) {
    std::vector<Offset> table;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const unsigned c = codes[i];
        char32_t scalar = c;
        int first = static_cast<int>(i);
        if (c >= 0xD800 && c <= 0xDBFF) {
            // A high half without its low half is dropped alone; the next value is then looked at
            // in its own right.
            if (i + 1 >= codes.size() || codes[i + 1] < 0xDC00 || codes[i + 1] > 0xDFFF) continue;
            // For D83D and DE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600.
            scalar = 0x10000 + ((c - 0xD800) << 10) + (codes[i + 1] - 0xDC00);
            ++i;
        } else if ((c >= 0xDC00 && c <= 0xDFFF) || c > 0x10FFFF) {
            continue;
        }
        // The row has to be added before the text grows, since the size at this moment is the
        // character's offset.
        table.push_back({text.size(), first, static_cast<int>(i)});
        unicode::append_utf8(text, scalar);
    }
    return table;
}

// Turns the byte range from s up to but not including e into a first engine character and a count.
// A character counts if it begins inside the range: in "aé😀b", with offsets 0, 1, 3 and 7, the
// range 2 to 4 skips the half-covered "é" and takes the emoji whole, giving 2 and 2.
std::optional<std::pair<int, int>> reference_match(const std::vector<Offset>& table, std::size_t s, std::size_t e) {
    const auto first = std::ranges::find_if(table, [&](const Offset& o) { return o.byte >= s; });
    const auto after = std::ranges::find_if(table, [&](const Offset& o) { return o.byte >= e; });
    // Nothing begins at or after s, or nothing begins before e, as when e is 0.
    if (first == table.end() || after == table.begin()) return std::nullopt;
    const auto last = std::prev(after);
    // An empty range ends up here: for 1 to 1 the first character is "é" and the last is "a"
    // before it.
    if (last < first || last->last < first->first) return std::nullopt;
    return std::pair{first->first, last->last - first->first + 1};
}

TEST(SearchText, MatchesMapToEngineCharacters) {
    // "aé😀b": the emoji came as two engine characters, 2 and 3.
    const std::vector<unsigned> small = {'a', 0xE9, 0xD83D, 0xDE00, 'b'};
    const SearchText page = SearchText::from_codes(small);
    EXPECT_EQ(page.text(), "a\xC3\xA9\xF0\x9F\x98\x80" "b");
    EXPECT_EQ(page.characters(0, 1), (std::pair{0, 1}));
    // Bytes 1 to 6 are "é" and the emoji, which are engine characters 1, 2 and 3.
    EXPECT_EQ(page.characters(1, 7), (std::pair{1, 3}));
    EXPECT_EQ(page.characters(3, 8), (std::pair{2, 3}));
    // The text is 8 bytes long, so this range begins just past its end.
    EXPECT_EQ(page.characters(8, 9), std::nullopt);
    EXPECT_EQ(page.characters(0, 0), std::nullopt);
    EXPECT_EQ(SearchText::from_codes({}).characters(0, 1), std::nullopt);

    // Long runs of every kind: plain, accented, CJK, pairs, one-unit values
    // beyond the BMP, halves that do not pair and values past U+10FFFF, so
    // that both the marks and the jumps are crossed.
    const unsigned kinds[] = {'x', ' ', 0xE9, 0x4E2D, 0xD83D, 0xDE00, 0x1F600, 0xD800, 0xDC00, 0x110000, '\n'};
    std::uint32_t seed = 12345;
    // A simple generator with a fixed seed, so that a failing round can be repeated. The unsigned
    // product may wrap, and the result is between 0 and 32767.
    const auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (int round = 0; round < 40; ++round) {
        std::vector<unsigned> codes;
        const std::size_t length = 1 + next() % 400;
        // Even rounds take a letter 15 times out of 16, which gives long runs of one-byte
        // characters; odd rounds mix all kinds evenly.
        const bool mostly_plain = round % 2 == 0;
        for (std::size_t i = 0; i < length; ++i)
            codes.push_back(mostly_plain && next() % 16 ? unsigned('a' + next() % 26) : kinds[next() % std::size(kinds)]);
        std::string expected_text;
        const auto table = reference_table(codes, expected_text);
        const SearchText text = SearchText::from_codes(codes);
        ASSERT_EQ(text.text(), expected_text) << "round " << round;
        // Counts engine characters, including those that left nothing in the text.
        EXPECT_EQ(text.chars(), static_cast<int>(codes.size()));
        const std::size_t size = expected_text.size();
        for (int probe = 0; probe < 300; ++probe) {
            // Offsets go up to size + 1, one past the end of the text, and often fall inside a
            // character.
            std::size_t s = next() % (size + 2), e = next() % (size + 2);
            if (s > e) std::swap(s, e);
            ASSERT_EQ(text.characters(s, e), reference_match(table, s, e)) << "round " << round << " [" << s << ", " << e << ")";
        }
    }
}

// The context is the hit's own line in whole words: not the other column's
// text at the same height, not a word the 140-point margin cuts; it says
// where the match lies in it.
TEST(SearchContext, OwnLineInWholeWords) {
    ASSERT_TRUE(pdfium::bind(TARVOK_BIN_DIR));
    const std::vector<std::string> words = {"lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing",
                                            "elit", "sed", "do", "eiusmod", "tempor", "incididunt", "ut", "labore"};
    std::string line;
    // The word goes in after the eighth one, so it has neighbours on both sides. Its capital shows
    // that the context keeps the page's spelling and not the query's.
    for (std::size_t i = 0; i < words.size(); ++i) line += (i ? " " : "") + words[i] + (i == 7 ? " Needle" : "");
    fixtures::PageSpec columns{.lines = {"one two three needle", "four five six"},
                               .column_lines = {"omega river stone", "seven eight nine"}};
    fixtures::PageSpec wide{.width = 2000, .lines = {line}};
    const fs::path path = fs::temp_directory_path() / ("tarvok-context-" + std::to_string(::getpid()) + ".pdf");
    ASSERT_TRUE(fixtures::write_pdf(path.string(), fixtures::DocSpec{.pages = {columns, wide}}));
    auto opened = EngineDocument::open_file(path.string(), std::nullopt);
    ASSERT_TRUE(opened);
    const std::unique_ptr<EngineDocument> doc = std::move(*opened);
    // The name is removed while the document is in use; on POSIX systems an open file stays
    // readable after that.
    fs::remove(path);

    const auto find = [&](std::uint64_t page) {
        const auto hits = search_page(*doc, page, SearchQuery{.text = "needle"}, nullptr);
        EXPECT_EQ(hits.size(), 1u);
        return hits.empty() ? SearchHit{} : hits[0];
    };
    const SearchHit beside = find(0);
    EXPECT_EQ(beside.text, "one two three needle");
    // The match is given as byte offsets into the context, the end not included: here 14 and 20.
    EXPECT_EQ(beside.text.substr(beside.match_begin, beside.match_end - beside.match_begin), "needle");

    const SearchHit inside = find(1);
    EXPECT_EQ(inside.text.substr(inside.match_begin, inside.match_end - inside.match_begin), "Needle");
    // Some words on each side, every one of them whole.
    std::vector<std::string> got;
    // At the last word find gives npos, which min turns into the size, so the next start lies past
    // the end and the loop stops. A blank at either end would give an empty word and fail the
    // check below.
    for (std::size_t at = 0, next = 0; at <= inside.text.size(); at = next + 1) {
        next = std::min(inside.text.find(' ', at), inside.text.size());
        got.push_back(inside.text.substr(at, next - at));
    }
    ASSERT_GE(got.size(), 4u) << inside.text;
    EXPECT_NE(got.front(), "Needle");
    EXPECT_NE(got.back(), "Needle");
    for (const std::string& w : got)
        EXPECT_TRUE(w == "Needle" || std::ranges::find(words, w) != words.end()) << w << " in " << inside.text;
}


// The context's limit counts characters and the blanks between words, not
// bytes: where it falls on a blank that blank is the last thing kept.
TEST(SearchContext, TheLimitCountsCharactersAndBlanks) {
    ASSERT_TRUE(pdfium::bind(TARVOK_BIN_DIR));
    std::string pairs, accents, both;
    for (int i = 0; i < 80; ++i) pairs += " x";
    for (int i = 0; i < 150; ++i) accents += "\xE9";
    for (int i = 0; i < 40; ++i) both += " \xE9\xE9";
    struct Row {
        std::string line;  // small enough that the whole line lies within the context's box
        std::string expected;
    };
    std::string utf8_accents;
    for (int i = 0; i < 113; ++i) utf8_accents += "\xC3\xA9";
    std::string utf8_both;
    for (int i = 0; i < 38; ++i) utf8_both += " \xC3\xA9\xC3\xA9";
    // All three rows stop at 120 characters: 7 + 56 * 2 + 1 for the blank that is kept last, 7 +
    // 113, and 6 + 38 * 3. In bytes the last two are 233 and 196, so a limit in bytes would cut
    // them sooner.
    const Row rows[] = {
        {"needles" + pairs, "needles" + pairs.substr(0, 2 * 56) + " "},
        {"needle " + accents, "needle " + utf8_accents},
        {"needle" + both, "needle" + utf8_both},
    };
    fixtures::DocSpec doc;
    // One page for each row, so the page number below is also the index into rows.
    for (const Row& row : rows) doc.pages.push_back(fixtures::PageSpec{.lines = {row.line}, .font_size = 1});
    const fs::path path = fs::temp_directory_path() / ("tarvok-limit-" + std::to_string(::getpid()) + ".pdf");
    ASSERT_TRUE(fixtures::write_pdf(path.string(), doc));
    auto opened = EngineDocument::open_file(path.string(), std::nullopt);
    ASSERT_TRUE(opened);
    const std::unique_ptr<EngineDocument> document = std::move(*opened);
    fs::remove(path);
    for (std::uint64_t page = 0; page < std::size(rows); ++page) {
        SCOPED_TRACE(page);
        const auto hits = search_page(*document, page, SearchQuery{.text = "needle"}, nullptr);
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].text, rows[page].expected);
        // In the first row the match is only the first six letters of "needles", as the query does
        // not ask for whole words.
        EXPECT_EQ(hits[0].text.substr(hits[0].match_begin, hits[0].match_end - hits[0].match_begin), "needle");
    }
}

// A query beyond the BMP is matched as a pattern made from it: one made for
// an earlier query with other options is not taken for it.
TEST(SearchText, EachQueryBeyondTheBmpKeepsItsOwnOptions) {
    ASSERT_TRUE(pdfium::bind(TARVOK_BIN_DIR));
    fixtures::PageSpec page{.lines = {"emoji"}};
    page.emoji_line = "xAy A";  // an emoji inside a word and one alone
    const fs::path path = fs::temp_directory_path() / ("tarvok-emoji-" + std::to_string(::getpid()) + ".pdf");
    ASSERT_TRUE(fixtures::write_pdf(path.string(), fixtures::DocSpec{.pages = {page}}));
    auto opened = EngineDocument::open_file(path.string(), std::nullopt);
    ASSERT_TRUE(opened);
    const std::unique_ptr<EngineDocument> doc = std::move(*opened);
    fs::remove(path);
    const std::string emoji = "\xF0\x9F\x98\x80";
    // The option changes with each search, so a pattern left over from the one before would give
    // the wrong count, 2 for 1 or 1 for 2.
    for (const bool whole_word : {true, false, true, false}) {
        SCOPED_TRACE(whole_word);
        const auto hits = search_page(*doc, 0, SearchQuery{.text = emoji, .whole_word = whole_word}, nullptr);
        EXPECT_EQ(hits.size(), whole_word ? 1u : 2u);
    }
}

}  // namespace
