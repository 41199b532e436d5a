// Done pages kept as runs: lookups, merging and pruning to the view's ranges.
#include <gtest/gtest.h>

#include <set>

#include "core/engine/page_set.h"
#include "core/engine/render_state.h"

using namespace engine;

namespace {

// Only pages under the bound are probed, so each caller passes one above the highest page it
// expects; a stray page beyond it would go unnoticed.
std::set<std::uint64_t> pages_of(const PageSet& set, std::uint64_t below) {
    std::set<std::uint64_t> out;
    for (std::uint64_t p = 0; p < below; ++p)
        if (set.contains(p)) out.insert(p);
    return out;
}

TEST(PageSet, InsertMergesRunsInAnyOrder) {
    PageSet set;
    // Page 4 bridges 3 and 5, 8 bridges 7 and 9, and the final 6 joins 3..5 to 7..9 as 3..9. The
    // second 3 must change nothing, so nine inserts leave eight pages.
    for (const std::uint64_t p : {5, 3, 4, 9, 7, 8, 0, 3, 6}) set.insert(p);
    EXPECT_EQ(pages_of(set, 20), (std::set<std::uint64_t>{0, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(set.size(), 8u);
    EXPECT_EQ(set.first_missing(0, 19), 1u);
    EXPECT_EQ(set.first_missing(3, 19), 10u);
    EXPECT_EQ(set.first_missing(3, 9), std::nullopt);
    EXPECT_EQ(set.first_missing(4, 4), std::nullopt);
    EXPECT_EQ(set.first_missing(12, 14), 12u);
    // A range whose last page precedes its first has nothing to miss.
    EXPECT_EQ(set.first_missing(5, 4), std::nullopt);
    // At the top of the type, computing one past the last page would wrap to 0, so these checks
    // cover runs that end there.
    set.insert(UINT64_MAX);
    set.insert(UINT64_MAX - 1);
    EXPECT_EQ(set.first_missing(UINT64_MAX - 1, UINT64_MAX), std::nullopt);
    EXPECT_EQ(set.first_missing(UINT64_MAX - 2, UINT64_MAX), UINT64_MAX - 2);
}

TEST(PageSet, KeepWithinTwoRanges) {
    PageSet set;
    for (std::uint64_t p = 0; p < 30; ++p)
        if (p % 7 != 0) set.insert(p);
    // The ranges overlap at 8 and 9 and together span 3..16; 7 and 14 are absent because they were
    // never inserted.
    set.keep_within(PageRange{.first = 3, .last = 9}, PageRange{.first = 8, .last = 16});
    EXPECT_EQ(pages_of(set, 40), (std::set<std::uint64_t>{3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 15, 16}));
    set.keep_within(PageRange::none());
    EXPECT_TRUE(set.empty());
}

// The lowest page of the range below the count that is not done, page by page.
std::optional<std::uint64_t> naive_pending(PageRange r, std::uint64_t count, const std::set<std::uint64_t>& done) {
    if (r.empty()) return std::nullopt;
    // With last at UINT64_MAX the second test is always true, so the count is what ends the loop.
    for (std::uint64_t p = r.first; p < count && p <= r.last; ++p)
        if (!done.contains(p)) return p;
    return std::nullopt;
}

TEST(PageSet, PendingPagesMatchAPageByPageLookup) {
    const std::set<std::uint64_t> done = {0, 1, 2, 4, 5, 9};
    PageSet runs;
    for (const auto p : done) runs.insert(p);
    const PageRange ranges[] = {{.first = 0, .last = 9}, {.first = 4, .last = 5}, {.first = 3, .last = 3},
                                {.first = 0, .last = UINT64_MAX}, {.first = 12, .last = 20}, PageRange::none()};
    for (const PageRange r : ranges) {
        // For 0..9, count 3 leaves only done pages and gives nullopt, while count 6 exposes page
        // 3.
        for (const std::uint64_t count : {0, 3, 6, 10, 11}) {
            EXPECT_EQ(next_pending_page(r, count, runs), naive_pending(r, count, done))
                << r.first << ".." << r.last << " of " << count;
        }
    }
}

}  // namespace
