// The viewer's search: stepping and waiting, the current hit kept while hits
// arrive out of order, the scroll target over rotations, the status, the
// options and the regex check, the end of a run, the hit list's coming and
// going, and the list popups' highlight.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/viewer/search_controller.h"
#include "viewer_fixture.h"

namespace {

using namespace viewer;
using viewer_test::make_view;
using viewer_test::uniform_pages;

struct FakeHit {
    std::uint64_t page = 0;
    std::vector<Rect> rects;
};

// Stands in for the model behind the search: it records what the controller asks for and lets a
// test decide when hits arrive and when the run ends. The hits are public, so a test can also
// place them directly.
class FakePort : public SearchPort {
public:
    std::vector<FakeHit> hits;
    // True at first, because no search is running until start_search.
    bool done = true;
    // Each entry holds the request and the page the search starts from.
    std::vector<std::pair<SearchRequest, std::uint64_t>> started;
    int cleared = 0;
    std::vector<std::string> remembered;
    int persisted = 0;
    // Hits read through the port.
    mutable std::uint64_t reads = 0;

    std::uint64_t hit_count() const override { return hits.size(); }
    bool search_done() const override { return done; }
    // The index must be below hit_count(), as the vector access does not check it. The counter is
    // mutable so that these const readers can add to it; hit_count and search_done do not count as
    // reads.
    std::uint64_t hit_page(std::uint64_t hit) const override {
        ++reads;
        return hits[hit].page;
    }
    std::size_t hit_rect_count(std::uint64_t hit) const override {
        ++reads;
        return hits[hit].rects.size();
    }
    Rect hit_rect(std::uint64_t hit, std::size_t k) const override {
        ++reads;
        return hits[hit].rects[k];
    }
    // Compares only the number of opening and closing parentheses: "a(b" fails with 1 against 0,
    // and "a(b)" passes. That is enough to produce an invalid pattern without a regex engine.
    bool regex_compiles(std::string_view pattern, bool) const override {
        return std::count(pattern.begin(), pattern.end(), '(') == std::count(pattern.begin(), pattern.end(), ')');
    }
    // Drops the old hits and leaves the run open, so the status stays at searching until a test
    // delivers a finished batch or sets done.
    void start_search(const SearchRequest& request, std::uint64_t start_page) override {
        started.emplace_back(request, start_page);
        hits.clear();
        done = false;
    }
    void clear_search() override {
        ++cleared;
        hits.clear();
        done = true;
    }
    void remember_search(const std::string& text) override { remembered.push_back(text); }
    void persist_searches() override { ++persisted; }

    // A batch as the model merges it: kept sorted by page.
    void arrive(std::vector<std::uint64_t> pages, bool finished = false) {
        for (const auto page : pages) {
            // The rectangle is left, top, right, bottom in page points with y pointing up, so its
            // top edge is 800 - 520 = 280 points below the top of an 800 point page.
            FakeHit hit{page, {{100, 520, 200, 500}}};
            // Stops at the first hit on a later page, so a new hit goes after those already on its
            // page. With hits on 10 and 20, a hit on 15 takes index 1 and moves 20 to index 2.
            const auto at = std::find_if(hits.begin(), hits.end(), [&](const FakeHit& h) { return h.page > page; });
            hits.insert(at, hit);
        }
        // Without the second argument a batch puts the run back to unfinished, even if done was
        // set before.
        done = finished;
    }
};

constexpr Size kViewport{800, 600};

// Members are built in the order declared, so port and state must stand before the controller that
// is given them.
struct Fixture {
    FakePort port;
    ViewerState state = make_view(uniform_pages(100, 600, 800), kViewport);
    SearchController search{port, state};

    // The bar is opened because the controller picks no hit by itself while it is closed.
    Fixture() { search.open_bar(true); }
    void frame() {
        // The viewer's frame runs first, so the controller works with the current layout and
        // scroll position. What the controller says about the hit list is dropped here; tests that
        // need it call search.frame themselves.
        state.begin_frame(kViewport, 1, false, viewer_test::at(1));
        search.frame(false);
    }
    // A finished search for "w" with hits on these pages, and no current hit yet.
    void finished_search(std::vector<std::uint64_t> pages, bool finished = true) {
        // The search must start before the hits arrive, because starting one clears the port's
        // hits.
        search.run_search("w");
        port.arrive(std::move(pages), finished);
    }
};

TEST(SearchController, EnterSearchesFromTheCurrentPageAndShowsTheFirstHitAt35Percent) {
    Fixture f;
    f.state.go_to_page(5, false, viewer_test::at(0));
    f.search.run_search("  word\t");
    ASSERT_EQ(f.port.started.size(), 1u);
    // The flags after the text are match case, whole word and regular expression. The blanks and
    // the tab around the word are gone, and the history gets the trimmed text too.
    EXPECT_EQ(f.port.started[0].first, (SearchRequest{"word", false, false, false}));
    EXPECT_EQ(f.port.started[0].second, 5u);
    EXPECT_EQ(f.port.remembered, std::vector<std::string>{"word"});
    f.frame();
    EXPECT_EQ(f.search.status().kind, SearchStatusKind::Searching);

    // Page 3 lies before the current page 5, so the hit on page 7, at index 1, is the one to show.
    f.port.arrive({3, 7});
    f.frame();
    // Nothing in view yet: the first hit after the current page.
    ASSERT_EQ(f.search.current_hit(), std::optional<std::uint64_t>(1));
    const ViewLayout layout = f.state.layout();
    const float top = layout.page_tops[7] + (800 - 520) * layout.scale;
    // 35 percent of the 600 px viewport is 210 px, so the hit's top edge sits that far below the
    // top of the view.
    EXPECT_FLOAT_EQ(f.state.scroll_offset.y, top - 0.35f * kViewport.height);
    EXPECT_EQ(f.state.current_page, 7u);
    // The position shown to the user counts from 1: index 1 of two hits reads 2 of 2.
    EXPECT_EQ(f.search.status(), (SearchStatus{SearchStatusKind::HitsSearching, 2, 2}));

    // Enter again on the same query steps on; the history still hears it.
    f.port.arrive({9}, true);
    f.frame();
    f.search.run_search("word");
    // Only one search was ever started, so the second Enter moved from page 7 to the new hit on
    // page 9 at index 2.
    EXPECT_EQ(f.port.started.size(), 1u);
    EXPECT_EQ(f.search.current_hit(), std::optional<std::uint64_t>(2));
    EXPECT_EQ(f.port.remembered.size(), 2u);
}

// While the search runs with hits only on pages away from the view, every
// frame looks for the first hit again: it reads a few hits by bisection,
// not each of the hits kept.
TEST(SearchController, LookingForTheFirstHitReadsOnlyAFewHits) {
    struct Case {
        const char* name;
        std::uint64_t first_page;
        bool backwards;
    };
    // The view is on page 55. The hits cover pages 0 to 39 in the first case and 60 to 99 in the
    // second, always on the side the step does not look towards.
    const Case cases[] = {{"forward, hits before the view", 0, false}, {"backward, hits after the view", 60, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.state.go_to_page(55, false, viewer_test::at(0));
        f.search.run_search("w");
        // 40 pages of 2,500 hits make 100,000, pushed in page order because bisection needs them
        // sorted. Halving that many takes about 17 steps, so a scan of the hits would go far
        // beyond the limit of 400.
        for (std::uint64_t page = c.first_page; page < c.first_page + 40; ++page)
            for (int k = 0; k < 2'500; ++k) f.port.hits.push_back({page, {{100, 520, 200, 500}}});
        // Reset after the hits are in place, so that the limit covers just the step and the two
        // frames.
        f.port.reads = 0;
        if (c.backwards) f.search.find_previous("w");
        f.frame();
        f.frame();
        // The run is not finished, so the controller may not wrap to the hits on the other side:
        // nearer pages could still bring one.
        EXPECT_FALSE(f.search.current_hit());
        EXPECT_LT(f.port.reads, 400u);
    }
}

TEST(SearchController, StepsWaitAtTheEndWhileRunningAndWrapOnceDone) {
    enum Op { Next, Prev };
    // With three hits, stepping past index 2 or index 0 depends on the run. While it is open, the
    // current hit stays and the step waits; once done, it goes round to the other end. Steps
    // between hits never wait.
    struct Case {
        bool done;
        std::uint64_t current;
        Op op;
        std::uint64_t want;
        bool pending;
    } cases[] = {
        {false, 1, Next, 2, false}, {false, 2, Next, 2, true}, {true, 2, Next, 0, false},
        {true, 1, Prev, 0, false},  {false, 0, Prev, 0, true}, {true, 0, Prev, 2, false},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.finished_search({10, 20, 30}, c.done);
        f.frame();
        // Sets the starting index of the case, in place of the one the frame picked from the view.
        f.search.scroll_to_hit(c.current);
        if (c.op == Next)
            f.search.find_next("w");
        else
            f.search.find_previous("w");
        EXPECT_EQ(f.search.current_hit(), std::optional(c.want)) << c.current << " op " << c.op;
        EXPECT_EQ(f.search.jump_pending(), c.pending) << c.current << " op " << c.op;
    }
}

TEST(SearchController, AWaitingStepWrapsWhenTheSearchEndsAndEndsWhenHitsArrive) {
    {
        Fixture f;
        f.finished_search({10, 20}, false);
        f.frame();
        f.search.scroll_to_hit(1);
        f.search.find_next("w");
        ASSERT_TRUE(f.search.jump_pending());
        // A frame without news must keep the wait, or the step would be lost before the run could
        // end.
        f.frame();
        EXPECT_EQ(f.search.current_hit(), std::optional<std::uint64_t>(1)) << "still running: nothing moves";
        f.port.done = true;
        f.frame();
        // The end of the run settles the waiting step: no hit follows index 1, so it goes round to
        // index 0.
        EXPECT_EQ(f.search.current_hit(), std::optional<std::uint64_t>(0));
        EXPECT_FALSE(f.search.jump_pending());
    }
    {
        Fixture f;
        f.finished_search({10, 20}, false);
        f.frame();
        f.search.scroll_to_hit(1);
        f.search.find_next("w");
        f.port.arrive({40});
        f.frame();
        // The wait ends without moving, so the view does not jump by itself when page 40 arrives.
        // The user's next step then reaches it at index 2.
        EXPECT_FALSE(f.search.jump_pending()) << "new hits end the wait";
        EXPECT_EQ(f.search.current_hit(), std::optional<std::uint64_t>(1));
        f.search.find_next("w");
        EXPECT_EQ(f.search.current_hit(), std::optional<std::uint64_t>(2));
    }
    {
        // Backwards with no hit at all yet: the first hits are picked backwards from the view.
        Fixture f;
        f.state.go_to_page(50, false, viewer_test::at(0));
        // The only hit so far is on page 80, after the view, and no frame has run, so there is no
        // current hit when the backward step comes.
        f.finished_search({80}, false);
        f.search.find_previous("w");
        f.port.arrive({10, 20});
        f.frame();
        // Sorted, the pages are 10, 20, 80. Looking backwards from page 50, the nearest is 20 at
        // index 1.
        EXPECT_EQ(f.search.current_hit(), std::optional<std::uint64_t>(1));
    }
}

TEST(SearchController, TheCurrentHitStaysOnItsTextWhileEarlierPagesArrive) {
    Fixture f;
    f.state.go_to_page(50, false, viewer_test::at(0));
    f.search.run_search("w");
    // Pages in the render thread's order from page 50: 50, 49, 51, 48, 52 ...
    f.port.arrive({50, 50});
    f.frame();
    ASSERT_EQ(f.search.current_hit(), std::optional<std::uint64_t>(0));
    f.search.find_next("w");
    ASSERT_EQ(f.search.current_hit(), std::optional<std::uint64_t>(1));
    // The wanted index grows by the hits inserted before the current one: 1 becomes 2 with page
    // 49, 5 with three hits on 48, and 6 with 47. Pages 51 and 52 come after it and change
    // nothing.
    const struct {
        std::vector<std::uint64_t> batch;
        std::uint64_t want;
    } arrivals[] = {{{49}, 2}, {{51, 51}, 2}, {{48, 48, 48}, 5}, {{52}, 5}, {{47}, 6}};
    for (const auto& a : arrivals) {
        f.port.arrive(a.batch);
        f.frame();
        ASSERT_EQ(f.search.current_hit(), std::optional(a.want));
        // The index must still point at page 50. As that page has two hits, the exact index above
        // is what tells the second from the first.
        EXPECT_EQ(f.port.hits[a.want].page, 50u);
    }
    // Index 6 shown from 1.
    EXPECT_EQ(f.search.status().position, 7u);
}

TEST(SearchController, AHitScrollsItsRotatedTopEdgeTo35Percent) {
    // Page 600 x 800 points; the hit spans x 100..200, y 500..520.
    const struct {
        // Quarter turns clockwise. The edge that ends up on top is the hit's top, left, bottom or
        // right in turn, which gives distances of 280, 100, 500 and 400 points.
        std::uint8_t rotation;
        float below_top;  // points from the rotated page's top to the hit's top edge
    } cases[] = {{0, 800 - 520}, {1, 600 - (600 - 100)}, {2, 800 - (800 - 500)}, {3, 600 - 200}};
    for (const auto& c : cases) {
        Fixture f;
        f.state.rotation = c.rotation;
        f.finished_search({40});
        f.search.scroll_to_hit(0);
        const ViewLayout layout = f.state.layout();
        EXPECT_FLOAT_EQ(f.state.scroll_offset.y,
                        layout.page_tops[40] + c.below_top * layout.scale - 0.35f * kViewport.height)
            << int(c.rotation);
        // The jump to a hit is not animated, so the target must follow the offset; otherwise the
        // next scroll would start from the old place.
        EXPECT_EQ(f.state.scroll_target.y, f.state.scroll_offset.y);
        EXPECT_TRUE(f.search.hit_in_view(0));
    }
    // Near the top the position stops at 0; an index past the hits does nothing.
    Fixture f;
    f.finished_search({});
    // Set directly because arrive gives every hit the same rectangle. This one is 10 points below
    // the top of the first page, so subtracting 210 px would give a negative offset.
    f.port.hits = {{0, {{100, 790, 200, 770}}}};
    f.state.scroll_offset.y = 500;
    f.search.scroll_to_hit(0);
    EXPECT_EQ(f.state.scroll_offset.y, 0);
    // There is one hit, so index 1 is out of range and the current hit stays at 0.
    f.search.scroll_to_hit(1);
    EXPECT_EQ(f.search.current_hit(), std::optional<std::uint64_t>(0));
}

TEST(SearchController, StatusFollowsTheRun) {
    Fixture f;
    EXPECT_EQ(f.search.status(), SearchStatus{});
    f.finished_search({}, false);
    EXPECT_EQ(f.search.status(), (SearchStatus{SearchStatusKind::Searching, 0, 0}));
    f.port.arrive({1, 2, 3});
    f.search.frame(false);
    f.search.scroll_to_hit(1);
    EXPECT_EQ(f.search.status(), (SearchStatus{SearchStatusKind::HitsSearching, 2, 3}));
    f.port.done = true;
    f.search.frame(false);
    EXPECT_EQ(f.search.status(), (SearchStatus{SearchStatusKind::Hits, 2, 3}));
    // A different query replaces the run: the old hits go, and the count starts again at 0 of 0.
    f.search.run_search("none");
    f.search.frame(false);
    EXPECT_EQ(f.search.status(), (SearchStatus{SearchStatusKind::Searching, 0, 0}));
    f.port.done = true;
    f.search.frame(false);
    // Not found may be shown only once the run is done; the same empty list a moment earlier still
    // meant searching.
    EXPECT_EQ(f.search.status(), (SearchStatus{SearchStatusKind::NotFound, 0, 0}));
    // A blank field clears the search and the status.
    f.search.run_search(" \u3000 ");
    // U+3000 is the wide space used in East Asian text, and it counts as blank like an ordinary
    // one.
    EXPECT_EQ(f.search.status(), SearchStatus{});
    // Just the blank field cleared the search. Changing from one query to another went through
    // start_search alone.
    EXPECT_EQ(f.port.cleared, 1);
}

TEST(SearchController, HitsWithoutCurrentShowPositionZero) {
    // Built by hand, because the fixture would open the bar.
    FakePort port;
    ViewerState state = make_view(uniform_pages(10, 600, 800), kViewport);
    SearchController search{port, state};
    // Bar closed: the frame picks no hit.
    search.run_search("w");
    port.arrive({1, 2, 3});
    search.frame(false);
    EXPECT_EQ(search.status(), (SearchStatus{SearchStatusKind::HitsSearching, 0, 3}));
}

TEST(SearchController, OptionsAndTheRegexCheck) {
    Fixture f;
    f.search.run_search("a(b");
    EXPECT_EQ(f.port.started.size(), 1u) << "without the option it is plain text";

    // Whole word is ignored under a regular expression and sends nothing.
    f.search.toggle_regex("a(b");
    EXPECT_TRUE(f.search.regex());
    EXPECT_TRUE(f.search.regex_error());
    // An invalid pattern leaves no running query, so the toggles below take the text passed from
    // the field.
    EXPECT_EQ(f.search.last_query(), std::nullopt);
    EXPECT_EQ(f.port.started.size(), 1u);
    EXPECT_EQ(f.port.remembered.size(), 1u) << "an invalid pattern enters no history";
    // Under a regular expression the call reports no change and leaves the option off, so no new
    // search may start.
    EXPECT_FALSE(f.search.toggle_whole_word("a(b"));
    EXPECT_FALSE(f.search.whole_word());
    EXPECT_EQ(f.port.started.size(), 1u);

    // Off again: the error goes and the search runs at once.
    f.search.toggle_regex("a(b");
    EXPECT_FALSE(f.search.regex_error());
    ASSERT_EQ(f.port.started.size(), 2u);

    EXPECT_TRUE(f.search.toggle_whole_word("a(b"));
    EXPECT_EQ(f.port.started.back().first, (SearchRequest{"a(b", false, true, false}));
    f.search.run_search("a(b)");
    f.search.toggle_regex("ignored");
    // The five starts are the plain "a(b", the rerun with regex off, whole word on, "a(b)", and
    // this toggle. While a query runs, a toggle repeats that query and ignores the field's text.
    ASSERT_EQ(f.port.started.size(), 5u);
    EXPECT_EQ(f.port.started.back().first, (SearchRequest{"a(b)", false, false, true}))
        << "the running text, whole word off under regex";
    f.search.run_search("(x)");
    EXPECT_EQ(f.port.started.back().first, (SearchRequest{"(x)", false, false, true}));
    f.search.toggle_match_case("ignored");
    // Switching match case restarts the running pattern too, with the regex option kept.
    EXPECT_EQ(f.port.started.back().first, (SearchRequest{"(x)", true, false, true}));

    // An unclosed group with hits shown: the error, and the hits are cleared.
    f.port.arrive({1, 2}, true);
    f.frame();
    // Remembered first, since only the one further clear matters here, not how many came before.
    const int cleared = f.port.cleared;
    f.search.run_search("(");
    EXPECT_TRUE(f.search.regex_error());
    EXPECT_EQ(f.port.cleared, cleared + 1);
    EXPECT_EQ(f.port.hits.size(), 0u);
    EXPECT_EQ(f.search.status(), SearchStatus{});

    // No running search: stepping starts one from the field.
    f.search.find_next("y");
    EXPECT_EQ(f.port.started.back().first.text, "y");
    // Regex is still on, but "y" compiles, so the new search starts and the earlier error goes.
    EXPECT_FALSE(f.search.regex_error());
}

TEST(SearchController, ANewDocumentEndsTheRunSoEnterSearchesAgain) {
    Fixture f;
    f.finished_search({1, 2});
    f.frame();
    // Makes the controller forget its query while the bar stays open. Otherwise the next Enter on
    // "w" would count as the same query and only step through hits.
    f.search.end_run();
    f.port.hits.clear();  // the model dropped its hits at the open
    EXPECT_EQ(f.search.status(), SearchStatus{});
    f.search.run_search("w");
    EXPECT_EQ(f.port.started.size(), 2u);
    EXPECT_TRUE(f.search.bar_open());
}

TEST(SearchController, ClosingWritesTheHistoryAndClearsButKeepsTheOptions) {
    Fixture f;
    f.search.toggle_match_case("");
    f.search.toggle_regex("");
    // Invalid on purpose, so that closing has an error to remove.
    f.search.run_search("(");
    ASSERT_TRUE(f.search.regex_error());
    EXPECT_TRUE(f.search.close_bar());
    EXPECT_FALSE(f.search.bar_open());
    EXPECT_EQ(f.port.persisted, 1);
    EXPECT_FALSE(f.search.regex_error());
    EXPECT_TRUE(f.search.match_case());
    EXPECT_TRUE(f.search.regex());
    // A second close finds the bar closed, reports that and does not write the history again.
    EXPECT_FALSE(f.search.close_bar());
    EXPECT_EQ(f.port.persisted, 1);
    EXPECT_FALSE(f.search.open_bar(false)) << "no pages, no bar";
}

TEST(SearchController, TheHitListComesForwardOncePerSearchAndGoesWithoutHits) {
    Fixture f;
    f.search.set_hit_list_wanted(true);
    f.finished_search({1}, false);
    // The argument says whether the list is already showing. One hit is enough to raise it, even
    // though the run is still open.
    EXPECT_EQ(f.search.frame(false), HitListChange::Raise);
    EXPECT_EQ(f.search.frame(true), HitListChange::None);
    f.search.run_search("other");
    EXPECT_EQ(f.search.frame(true), HitListChange::None) << "no hits yet";
    f.port.done = true;
    // The list goes only when the run has ended without hits. During the run it stays, which
    // avoids closing and reopening it between two searches.
    EXPECT_EQ(f.search.frame(true), HitListChange::Remove);
    // Removing the list leaves the user's wish in place, and that is why the third search raises
    // it again.
    EXPECT_TRUE(f.search.hit_list_wanted());
    f.search.run_search("third");
    f.port.arrive({2}, true);
    EXPECT_EQ(f.search.frame(false), HitListChange::Raise);

    // Not wanted, or no search at all: nothing comes forward or goes.
    Fixture g;
    EXPECT_EQ(g.search.frame(true), HitListChange::None);
    g.finished_search({1});
    EXPECT_EQ(g.search.frame(false), HitListChange::None);
}

TEST(ListHighlight, StepsWrapOverTheEntriesAndTheButton) {
    // An index equal to the number of entries means the button: with three entries, going back
    // from 0 gives 3 and going forward from 3 gives 0. An index beyond that, such as 7, starts
    // again at 0, and with no entries nothing is highlighted.
    const struct {
        std::optional<std::size_t> from;
        std::size_t entries;
        bool forward;
        std::optional<std::size_t> want;
    } cases[] = {
        {std::nullopt, 3, true, 0}, {std::nullopt, 3, false, 3}, {3, 3, true, 0},
        {0, 3, false, 3},           {1, 3, true, 2},             {std::nullopt, 0, true, std::nullopt},
        {7, 3, true, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(step_list_highlight(c.from, c.entries, c.forward), c.want)
            << c.from.value_or(99) << " of " << c.entries;

    // After a removal: on the same index or the new last entry, never the button.
    EXPECT_EQ(highlight_after_remove(2, 2), std::optional<std::size_t>(1));
    EXPECT_EQ(highlight_after_remove(1, 2), std::optional<std::size_t>(1));
    // Index 3 was the button while there were three entries. With two left, the highlight moves to
    // the last entry, index 1.
    EXPECT_EQ(highlight_after_remove(3, 2), std::optional<std::size_t>(1));
    EXPECT_EQ(highlight_after_remove(0, 0), std::nullopt);
    EXPECT_EQ(highlight_after_remove(std::nullopt, 2), std::nullopt);
}

}  // namespace
