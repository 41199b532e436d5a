// The search cache: a search over kept pages finds exactly what a search
// that reads every page afresh finds, and the cache stays in its budget.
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

// Checks the cache of page text that searches fill, by running one table of queries in several
// ways and comparing the hits. A document with a budget of zero keeps no pages and is the
// reference for one that does; PDFium's own finder and bounded-text call give a second,
// independent reference. All but the last test share one generated PDF and open it anew, so they
// begin with an empty cache. The byte total spans the open documents, so tests that close one read
// the total and that document's share beforehand.
constexpr std::uint64_t kPages = 6;

// The PDF is written once for the suite. Separate state comes from calling open, since kept pages
// belong to the document object and not to the file.
class SearchCacheTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(pdfium::bind(TARVOK_BIN_DIR));
        // The process id keeps two runs at the same time out of each other's directory, which
        // TearDownTestSuite removes whole.
        dir_ = fs::temp_directory_path() / ("tarvok-search-cache-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        fixtures::DocSpec doc;
        for (std::uint64_t i = 0; i < kPages; ++i) {
            // Ignoring case, a page holds "hello" three times: twice in the first line and once
            // inside "helloworld". The budget test counts on this. The accented letter is the
            // single byte E9 here, while the queries spell it in UTF-8 as C3 A9.
            fixtures::PageSpec page{.lines = {"Page " + std::to_string(i) + ": Hello world, hello WORLD",
                                              "helloworld and the quick brown fox",
                                              "caf\xE9 au lait, Caf\xE9 noir"}};
            // One page gets a character beyond the BMP, so its kept text has to map a surrogate
            // pair as well as ordinary letters.
            if (i == 2) page.emoji_line = "A";
            doc.pages.push_back(std::move(page));
        }
        // This page has index kPages, so the document has kPages + 1 pages and loops over it run
        // up to and including kPages.
        doc.pages.push_back(fixtures::PageSpec{});  // no text at all
        path_ = (dir_ / "cache.pdf").string();
        ASSERT_TRUE(fixtures::write_pdf(path_, doc));
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    // Two calls give two documents over the same file, each with its own kept pages. On failure
    // the result is null, so callers assert on it before use.
    static std::unique_ptr<EngineDocument> open() {
        auto opened = EngineDocument::open_file(path_, std::nullopt);
        EXPECT_TRUE(opened);
        return opened ? std::move(*opened) : nullptr;
    }

    static inline fs::path dir_;
    static inline std::string path_;
};

// The flags follow the text in the order case, word, regex, and the rows of kQueries rely on that
// order: {"world", false, true} is a whole-word query that ignores case.
struct Query {
    const char* text;
    bool match_case = false;
    bool whole_word = false;
    bool regex = false;
};

// The first row must stay "hello" ignoring case: the budget tests search for kQueries[0], and one
// of them expects three hits a page from it.
const Query kQueries[] = {
    {"hello"},
    {"hello", true},
    {"world", false, true},
    {"WORLD", true, true},
    {"caf\xC3\xA9"},
    {"h[a-z]+o", false, false, true},
    {"H[a-z]+o", true, false, true},
    {"\\bcaf\\w\\b", false, false, true},
    {"o*", false, false, true},
    {"quick.*fox", false, false, true},
    {"missing"},
    // Blanks, punctuation and line ends in plain queries: the kept text
    // must never rule out a page the engine's finder matches.
    {"world, hello"},
    {"WORLD helloworld"},
    {"fox caf\xC3\xA9"},
    {"Hello world,", true},
    {"lait,"},
    {"and the", false, true},
};

// Runs one query over the whole document and joins the hits in page order, so two results can be
// compared index by index. The pattern is compiled once and shared by the pages; if it does not
// build, the null pointer passed on gives a regex query no hits.
std::vector<SearchHit> search_all(const EngineDocument& doc, const Query& q) {
    const SearchQuery query{.text = q.text, .match_case = q.match_case, .whole_word = q.whole_word, .regex = q.regex};
    std::shared_ptr<const SearchRegex> compiled;
    if (q.regex) {
        auto built = build_search_regex(q.text, q.match_case);
        EXPECT_TRUE(built) << q.text;
        if (built) compiled = *built;
    }
    std::vector<SearchHit> hits;
    for (std::uint64_t page = 0; page <= kPages; ++page) {
        auto found = search_page(doc, page, query, compiled.get());
        hits.insert(hits.end(), found.begin(), found.end());
    }
    return hits;
}

// Coordinates are compared exactly, without a tolerance: a kept page must give the very same
// floats as a fresh one. The size checks are ASSERTs because the loops index both lists; they
// leave this helper only, and the calling test goes on.
void expect_same(const std::vector<SearchHit>& fresh, const std::vector<SearchHit>& kept, const char* what) {
    ASSERT_EQ(fresh.size(), kept.size()) << what;
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        EXPECT_EQ(fresh[i].page, kept[i].page) << what << " hit " << i;
        EXPECT_EQ(fresh[i].text, kept[i].text) << what << " hit " << i;
        ASSERT_EQ(fresh[i].rects.size(), kept[i].rects.size()) << what << " hit " << i;
        for (std::size_t r = 0; r < fresh[i].rects.size(); ++r) {
            EXPECT_EQ(fresh[i].rects[r].left, kept[i].rects[r].left) << what;
            EXPECT_EQ(fresh[i].rects[r].top, kept[i].rects[r].top) << what;
            EXPECT_EQ(fresh[i].rects[r].right, kept[i].rects[r].right) << what;
            EXPECT_EQ(fresh[i].rects[r].bottom, kept[i].rects[r].bottom) << what;
        }
    }
}

TEST_F(SearchCacheTest, KeptPagesFindWhatFreshPagesFind) {
    auto fresh = open();
    auto kept = open();
    ASSERT_TRUE(fresh && kept);
    // With no budget the document reads its pages again for every query, which makes it the
    // reference.
    fresh->search_pages().set_budget(0);
    // Every query runs once to fill the cache with pages read by other
    // queries, so the second pass reads nothing.
    for (const Query& q : kQueries) search_all(*kept, q);
    // The page without text takes an entry too, hence 7 and not 6.
    EXPECT_EQ(kept->search_pages().size(), kPages + 1);
    EXPECT_EQ(fresh->search_pages().size(), 0u);
    std::size_t total = 0;
    for (const Query& q : kQueries) {
        const auto expected = search_all(*fresh, q);
        expect_same(expected, search_all(*kept, q), q.text);
        total += expected.size();
    }
    // The first five queries alone give 18 + 12 + 12 + 6 + 12 = 60 hits over the six pages, so a
    // smaller total means that both sides missed the same text.
    EXPECT_GT(total, 50u);  // the table finds something to compare
}

TEST_F(SearchCacheTest, PagesPastTheBudgetAreSearchedButNotKept) {
    auto doc = open();
    ASSERT_TRUE(doc);
    auto& cache = doc->search_pages();
    // Room for about two of the pages.
    const std::size_t budget = 2 * (SearchPageCache::kBytesPerPage + 120 * SearchPageCache::kBytesPerChar);
    cache.set_budget(budget);
    const auto limited = search_all(*doc, kQueries[0]);
    EXPECT_LE(cache.bytes(), budget);
    // The exact number kept depends on the page sizes, so only its limits are checked: something
    // was kept, but not every page.
    EXPECT_GE(cache.size(), 1u);
    EXPECT_LT(cache.size(), kPages);
    // 6 pages with 3 hits each make 18, which shows that pages the cache had no room for were
    // searched as well.
    EXPECT_EQ(limited.size(), kPages * 3);
    // The pages kept first stay: a second pass keeps the same ones.
    const std::size_t kept = cache.size();
    expect_same(limited, search_all(*doc, kQueries[0]), "second pass");
    EXPECT_EQ(cache.size(), kept);
    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(cache.bytes(), 0u);
}

TEST_F(SearchCacheTest, TheBudgetIsSharedAndTheSearchedDocumentComesFirst) {
    auto first = open();
    auto second = open();
    ASSERT_TRUE(first && second);
    const std::size_t budget = 3 * (SearchPageCache::kBytesPerPage + 120 * SearchPageCache::kBytesPerChar);
    // Both documents get the same limit, and it is held against the bytes of the two together.
    first->search_pages().set_budget(budget);
    second->search_pages().set_budget(budget);
    search_all(*first, kQueries[0]);
    const std::size_t kept = first->search_pages().size();
    // At least two pages have to be there, or the check below that the first document lost its
    // pages would show little.
    ASSERT_GE(kept, 2u);
    search_all(*second, kQueries[0]);
    EXPECT_EQ(first->search_pages().size(), 0u);
    // Both documents read the same file, so the same number of pages fits once the first one's
    // have made way.
    EXPECT_EQ(second->search_pages().size(), kept);
    EXPECT_LE(SearchPageCache::total_bytes(), budget);
    // Closing a document gives its share back.
    const std::size_t before = SearchPageCache::total_bytes();
    // Both numbers have to be read before the reset, because the cache goes away with its
    // document.
    const std::size_t share = second->search_pages().bytes();
    second.reset();
    EXPECT_EQ(SearchPageCache::total_bytes(), before - share);
}

// Every plain hit of a page as the engine's finder alone gives it: first
// character, count and rectangles.
std::vector<SearchHit> finder_hits(const EngineDocument& doc, const Query& q) {
    std::vector<SearchHit> out;
    std::u16string what = unicode::utf8_to_utf16(q.text);
    what.push_back(u'\0');
    // PDFium's find flags: 1 matches case and 2 matches whole words, so a query with both passes
    // 3.
    const unsigned long flags = (q.match_case ? 1 : 0) | (q.whole_word ? 2 : 0);
    for (std::uint64_t index = 0; index <= kPages; ++index) {
        const auto page = load_search_page(doc.handle(), index);
        if (!page) continue;
        // Declared after page and therefore destroyed before it, while the text page it searches
        // is still held.
        const ScopedFindHandle finder(pdfium::FPDFText_FindStart(
            page->text.get(), reinterpret_cast<pdfium::FPDF_WIDESTRING>(what.c_str()), flags, 0));
        while (finder && pdfium::FPDFText_FindNext(finder.get())) {
            // The hit's text stays empty, which is why these hits are compared with
            // expect_same_places and not with expect_same.
            SearchHit hit{.page = index};
            // CountRects has to come first: GetRect reads from the rectangles that the latest
            // CountRects call on this text page worked out.
            const int rects = pdfium::FPDFText_CountRects(page->text.get(), pdfium::FPDFText_GetSchResultIndex(finder.get()),
                                                          pdfium::FPDFText_GetSchCount(finder.get()));
            for (int r = 0; r < rects; ++r) {
                double left = 0, top = 0, right = 0, bottom = 0;
                pdfium::FPDFText_GetRect(page->text.get(), r, &left, &top, &right, &bottom);
                // The doubles are narrowed to float so that they can equal a HitRect's fields
                // exactly. Page coordinates grow upwards, so top takes the larger value: 700 and
                // 712 give top 712 and bottom 700, whichever came first.
                hit.rects.push_back(HitRect{.left = std::min(float(left), float(right)),
                                            .top = std::max(float(top), float(bottom)),
                                            .right = std::max(float(left), float(right)),
                                            .bottom = std::min(float(top), float(bottom))});
            }
            out.push_back(std::move(hit));
        }
    }
    return out;
}

// Like expect_same but without the text, since the finder gives only places.
void expect_same_places(const std::vector<SearchHit>& expected, const std::vector<SearchHit>& got, const char* what) {
    ASSERT_EQ(expected.size(), got.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].page, got[i].page) << what << " hit " << i;
        ASSERT_EQ(expected[i].rects.size(), got[i].rects.size()) << what << " hit " << i;
        for (std::size_t r = 0; r < expected[i].rects.size(); ++r) {
            EXPECT_EQ(expected[i].rects[r].left, got[i].rects[r].left) << what;
            EXPECT_EQ(expected[i].rects[r].top, got[i].rects[r].top) << what;
            EXPECT_EQ(expected[i].rects[r].right, got[i].rects[r].right) << what;
            EXPECT_EQ(expected[i].rects[r].bottom, got[i].rects[r].bottom) << what;
        }
    }
}

// What a search keeps goes with its document: the next document searched
// reads every page again and finds every hit, in the engine finder's
// places, as the first one did from its kept text.
TEST_F(SearchCacheTest, SearchAfterTheKeptTextWasDroppedFindsEveryHit) {
    auto doc = open();
    ASSERT_TRUE(doc);
    std::vector<std::vector<SearchHit>> first;
    for (const Query& q : kQueries) first.push_back(search_all(*doc, q));
    ASSERT_EQ(doc->search_pages().size(), kPages + 1);
    // All pages are kept by now, so this second round is answered from the cache and must repeat
    // the first.
    for (std::size_t i = 0; i < std::size(kQueries); ++i) expect_same(first[i], search_all(*doc, kQueries[i]), "kept");
    const auto [bytes, chars] = doc->search_pages().footprint();
    // Six pages of at least 89 characters make 534 or more. The lower limit keeps the size check
    // below from passing on an almost empty cache.
    EXPECT_GT(chars, 300u);
    // The allowance is four bytes a character plus 128 a page, or 896 for the seven pages.
    EXPECT_LE(bytes, 4 * chars + (kPages + 1) * 128);  // the text, not the engine's pages
    const std::size_t before = SearchPageCache::total_bytes();
    const std::size_t share = doc->search_pages().bytes();
    doc.reset();
    EXPECT_EQ(SearchPageCache::total_bytes(), before - share);

    doc = open();
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->search_pages().size(), 0u);
    std::size_t plain = 0;
    for (std::size_t i = 0; i < std::size(kQueries); ++i) {
        const auto again = search_all(*doc, kQueries[i]);
        expect_same(first[i], again, kQueries[i].text);
        // PDFium's finder knows no regular expressions, so those queries are compared only with
        // the first document's hits.
        if (kQueries[i].regex) continue;
        const auto engine = finder_hits(*doc, kQueries[i]);
        expect_same_places(engine, again, kQueries[i].text);
        // And from the kept text, now that the reopened document keeps it.
        expect_same_places(engine, search_all(*doc, kQueries[i]), kQueries[i].text);
        plain += engine.size();
    }
    // The five plain queries at the head of the table already give 60 hits.
    EXPECT_GT(plain, 40u);
}

// Hit context comes from the kept character boxes; it must read exactly
// what the engine's bounded-text call reads, for boxes that cut through
// characters, touch them, span lines or reach past the page.
TEST_F(SearchCacheTest, ContextFromKeptBoxesMatchesTheEngine) {
    fixtures::DocSpec spec;
    // Runs of blanks, an empty line, a single letter and blanks at both ends test how characters
    // are joined into text, not just which ones a box takes in.
    spec.pages.push_back(fixtures::PageSpec{.lines = {"The quick brown fox jumps over the lazy dog",
                                                      "a  b   c    d", "", "x", "  leading and trailing  ",
                                                      "one more line of text that runs on and on past the edge"}});
    spec.pages.push_back(fixtures::PageSpec{.width = 150, .height = 120,
                                            .lines = {"narrow page, text runs off its right edge", "jumps"}});
    spec.pages.push_back(fixtures::PageSpec{.lines = {"before AAA after", "A"}, .emoji_line = "xAAx yA"});
    const std::string path = (dir_ / "boxes.pdf").string();
    ASSERT_TRUE(fixtures::write_pdf(path, spec));
    auto opened = EngineDocument::open_file(path, std::nullopt);
    ASSERT_TRUE(opened);
    auto& doc = **opened;
    doc.search_pages().set_budget(0);

    std::size_t compared = 0, with_text = 0;
    for (std::uint64_t index = 0; index < spec.pages.size(); ++index) {
        const auto page = load_search_page(doc.handle(), index);
        ASSERT_TRUE(page);
        const float width = page->width;
        const auto engine_text = [&](const HitRect& box) {
            // The first call, without a buffer, asks for the length and the second one fills the
            // buffer. The extra unit keeps the buffer from being empty when the length is 0, and
            // the clamp keeps a negative or too large result from moving the end out of range.
            const int length =
                pdfium::FPDFText_GetBoundedText(page->text.get(), box.left, box.top, box.right, box.bottom, nullptr, 0);
            std::vector<unsigned short> units(static_cast<std::size_t>(std::max(length, 0)) + 1, 0);
            const int got = length > 0 ? pdfium::FPDFText_GetBoundedText(page->text.get(), box.left, box.top, box.right,
                                                                          box.bottom, units.data(), length)
                                       : 0;
            return std::u16string(units.begin(), units.begin() + std::clamp(got, 0, length > 0 ? length : 0));
        };
        const auto check = [&](const HitRect& box) {
            const std::u16string expected = engine_text(box);
            EXPECT_EQ(bounded_text(*page, box), expected)
                << "page " << index << " box " << box.left << ' ' << box.top << ' ' << box.right << ' ' << box.bottom;
            ++compared;
            // Counts the boxes that gave text, so that the test cannot pass on empty strings
            // alone.
            with_text += !expected.empty();
        };
        check(HitRect{.left = 0, .top = 10000, .right = 10000, .bottom = -10000});
        // Lies wholly to the left of the page and below it.
        check(HitRect{.left = -50, .top = -10, .right = -1, .bottom = -40});
        // Called for its effect on the page, not for its result: the loop reads page->boxes, which
        // needs boxes_ready to be set.
        bounded_text(*page, HitRect{});
        ASSERT_TRUE(page->boxes_ready);
        const auto& boxes = page->boxes;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const ContextChar& c = boxes[i];
            // Five characters on, or the last one near the end: with 20 boxes, index 17 takes 19.
            // The subtraction cannot wrap, since the loop does not run for an empty list.
            const ContextChar& later = boxes[std::min(i + 5, boxes.size() - 1)];
            const float mid_x = (c.left + c.right) / 2, mid_y = (c.bottom + c.top) / 2;
            check(HitRect{.left = c.left, .top = c.top, .right = c.right, .bottom = c.bottom});
            // Widens the character by the context margin on both sides and holds the result
            // between 0 and the page width.
            check(HitRect{.left = std::max(c.left - kHitContextMargin, 0.0f),
                          .top = c.top,
                          .right = std::min(c.right + kHitContextMargin, width),
                          .bottom = c.bottom});
            // Both sides and the lower edge cut through the middle of characters. If the later
            // character is already on the next line, right can be less than left.
            check(HitRect{.left = mid_x, .top = c.top, .right = (later.left + later.right) / 2, .bottom = mid_y});
            // Reaches 30 points below the character over the full width, so it can take in text of
            // lines further down.
            check(HitRect{.left = 0, .top = c.top, .right = width, .bottom = c.bottom - 30});
            // Only the tallest letters of a line reach into its top band.
            check(HitRect{.left = 0, .top = c.top, .right = width, .bottom = c.top - (c.top - c.bottom) / 8});
            // Shares only an edge with the character, which shows whether touching counts as being
            // inside.
            check(HitRect{.left = c.right, .top = c.top, .right = c.right + 40, .bottom = c.bottom});
            // Meets the character in a single point, its lower left corner.
            check(HitRect{.left = c.left - 40, .top = c.bottom, .right = c.left, .bottom = c.bottom - 20});
        }
    }
    EXPECT_GT(with_text, 500u) << compared;  // the boxes do reach text
}

}  // namespace
