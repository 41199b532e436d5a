#include "core/shell/tab_list.h"

#include <gtest/gtest.h>

namespace {

using shell::OpenChoice;
using shell::TabList;
using Kind = OpenChoice::Kind;

// Tabs 1..n, the given one active.
TabList tabs(std::size_t count, std::size_t active = 0) {
    TabList list(1);
    for (shell::TabId id = 2; id <= count; ++id) list.append(id, 1);
    list.activate(active);
    return list;
}

shell::TabId fresh() { return 99; }

}  // namespace

TEST(TabChoice, ShownPathActivatesElseEmptyRequesterElseNewTab) {
    using P = std::optional<std::string>;
    const std::vector<P> shown = {P("/d/a.pdf"), std::nullopt, P("/d/b.pdf")};
    struct Case {
        const char* path;
        std::optional<std::size_t> requester;
        bool requester_empty;
        OpenChoice want;
    } const cases[] = {
        {"/d//a.pdf", 2, false, {Kind::Activate, 0}},  // by components, from any tab
        {"/d/b.pdf", 2, false, {Kind::Activate, 2}},   // the requester itself
        {"/d/./b.pdf", 1, true, {Kind::Activate, 2}},  // shown elsewhere wins over the empty requester
        {"/d/c.pdf", 1, true, {Kind::OpenInRequester, 1}},
        {"/d/c.pdf", 0, false, {Kind::NewTab, 3}},
        {"/d/A.pdf", 0, false, {Kind::NewTab, 3}},  // case matters
        {"/d/c.pdf", 7, true, {Kind::NewTab, 3}},   // a requester that is gone
        {"/d/c.pdf", std::nullopt, true, {Kind::NewTab, 3}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::choose_tab(shown, c.path, c.requester, c.requester_empty, util::PathStyle::Posix), c.want)
            << c.path;
    // The Windows build compares its own way.
    EXPECT_EQ(shell::choose_tab({P("C:/Docs/A.pdf")}, "c:\\Docs\\A.pdf", 0, false, util::PathStyle::Windows),
              (OpenChoice{Kind::Activate, 0}));
    EXPECT_EQ(shell::choose_tab({P("C:/Docs/A.pdf")}, "C:\\Docs\\a.pdf", 0, false, util::PathStyle::Windows),
              (OpenChoice{Kind::NewTab, 1}));
}

TEST(TabList, CloseKeepsTheActiveTabOrTakesItsNeighbour) {
    struct Case {
        std::size_t count, active, close;
        std::vector<shell::TabId> left;
        std::size_t active_after;
    } const cases[] = {
        {4, 3, 1, {1, 3, 4}, 2},  // the same document, one index down
        {4, 3, 3, {1, 2, 3}, 2},  // the active last tab: the new last
        {4, 1, 1, {1, 3, 4}, 1},  // the active middle tab: the one moving into its place
        {4, 1, 2, {1, 2, 4}, 1},  // a tab after the active one
        {4, 0, 9, {1, 2, 3, 4}, 0},  // stale index
        {1, 0, 0, {99}, 0},          // never empty
    };
    for (const auto& c : cases) {
        TabList list = tabs(c.count, c.active);
        EXPECT_EQ(list.close(c.close, fresh), c.close < c.count);
        EXPECT_EQ(list.ids(), c.left) << c.count << "/" << c.active << "/" << c.close;
        EXPECT_EQ(list.active(), c.active_after) << c.count << "/" << c.active << "/" << c.close;
    }
    TabList one = tabs(1);
    one.close(0, fresh);
    EXPECT_EQ(one.opener(0), std::nullopt) << "the replacing tab has no opener";
}

TEST(TabList, CloseIfEmptyGoesBackToTheOpener) {
    TabList list(1);
    list.append(2, std::nullopt);
    list.append(3, 1);  // opened from tab 1
    EXPECT_FALSE(list.close_if_empty(3, true, fresh)) << "it has a document now";
    EXPECT_FALSE(list.close_if_empty(2, false, fresh)) << "no opener";
    EXPECT_FALSE(list.close_if_empty(42, false, fresh)) << "not a tab";
    EXPECT_EQ(list.size(), 3u);
    EXPECT_TRUE(list.close_if_empty(3, false, fresh));
    EXPECT_EQ(list.ids(), (std::vector<shell::TabId>{1, 2}));
    EXPECT_EQ(list.active_id(), 1u);

    // The opener is gone: the close rules alone choose.
    TabList orphan(1);
    orphan.append(2, 1);
    orphan.append(3, 2);
    orphan.close(1, fresh);
    orphan.activate(0);
    EXPECT_TRUE(orphan.close_if_empty(3, false, fresh));
    EXPECT_EQ(orphan.ids(), (std::vector<shell::TabId>{1}));
    EXPECT_EQ(orphan.active(), 0u);
}

TEST(TabList, NextAndPrevWrap) {
    TabList list = tabs(3, 2);
    EXPECT_TRUE(list.next());
    EXPECT_EQ(list.active(), 0u);
    EXPECT_TRUE(list.prev());
    EXPECT_EQ(list.active(), 2u);
    TabList one = tabs(1);
    EXPECT_FALSE(one.next());
    EXPECT_FALSE(one.prev());
    EXPECT_EQ(one.active(), 0u);
    EXPECT_FALSE(list.activate(3));
    EXPECT_EQ(list.active(), 2u);
}

// Tabs A, B, C, D (ids 1..4) with B active.
TEST(TabList, MoveKeepsTheActiveTab) {
    struct Case {
        std::size_t from, to;
        std::vector<shell::TabId> order;
    } const cases[] = {
        {0, 2, {2, 3, 1, 4}},                           // A onto C
        {3, 1, {1, 4, 2, 3}},                           // D onto B
        {1, shell::drop_at_end_index(4), {1, 3, 4, 2}},  // B onto the free row
        {3, shell::drop_at_end_index(4), {1, 2, 3, 4}},  // D onto the free row: nothing
        {4, 0, {1, 2, 3, 4}},                           // stale
        {0, 4, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        TabList list = tabs(4, 1);
        list.move(c.from, c.to);
        EXPECT_EQ(list.ids(), c.order) << c.from << "->" << c.to;
        EXPECT_EQ(list.active_id(), 2u) << c.from << "->" << c.to;
    }
    EXPECT_EQ(shell::drop_at_end_index(0), 0u);
}

TEST(TabList, DropEdgeShowsWhereTheTabLands) {
    EXPECT_EQ(shell::drop_edge(0, 2), shell::DropEdge::Right);  // A over C
    EXPECT_EQ(shell::drop_edge(3, 1), shell::DropEdge::Left);   // D over B
    EXPECT_EQ(shell::drop_edge(2, 2), shell::DropEdge::None);
}
