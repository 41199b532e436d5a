#include <gtest/gtest.h>

#include <algorithm>

#include "core/assets/icon_source.h"

using namespace assets;

namespace {

// Stands in for the kit: knows a few paths and counts what it is asked.
class FakeKit : public AssetSource {
public:
    mutable std::vector<std::string> loads;
    bool fail_list = false;

    std::expected<std::optional<std::string_view>, AssetError> load(std::string_view path) const override {
        loads.emplace_back(path);
        if (path == "icons/info.svg" || path == "icons/search.svg") return std::optional<std::string_view>("kit");
        return std::unexpected(AssetError{"asset not found: " + std::string(path)});
    }
    std::expected<std::vector<std::string>, AssetError> list(std::string_view prefix) const override {
        if (fail_list) return std::unexpected(AssetError{"listing failed"});
        std::vector<std::string> out;
        for (const char* p : {"icons/info.svg", "icons/search.svg", "other/x.png"}) {
            if (std::string_view(p).starts_with(prefix)) out.emplace_back(p);
        }
        return out;
    }
};

std::vector<IconEntry> table() {
    std::vector<IconEntry> t;
    for (auto p : program_icon_paths()) t.push_back({p, p});  // each icon's bytes are its own path here
    return t;
}

}  // namespace

TEST(IconSource, PathsAreSortedAndComplete) {
    const auto paths = program_icon_paths();
    EXPECT_EQ(paths.size(), 22u);
    EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
    EXPECT_EQ(std::adjacent_find(paths.begin(), paths.end()), paths.end());
}

TEST(IconSource, LoadPrefersProgramIcons) {
    FakeKit kit;
    const auto t = table();
    IconSource src(t, kit);
    EXPECT_EQ(**src.load("icons/printer.svg"), "icons/printer.svg");
    EXPECT_EQ(**src.load("icons\\printer.svg"), "icons/printer.svg");
    // Held by both: the program's drawing wins.
    EXPECT_EQ(**src.load("icons/search.svg"), "icons/search.svg");
    EXPECT_TRUE(kit.loads.empty());

    EXPECT_EQ(**src.load("icons/info.svg"), "kit");
    EXPECT_FALSE(src.load("icons/Printer.svg"));
    // The kit gets the path as passed, backslashes and all.
    EXPECT_FALSE(src.load("icons\\nothing.svg"));
    EXPECT_EQ(kit.loads, (std::vector<std::string>{"icons/info.svg", "icons/Printer.svg", "icons\\nothing.svg"}));
    // The returned bytes are the table's own, not a copy.
    EXPECT_EQ((**src.load("icons/up.svg")).data(), t[19].bytes.data());
}

TEST(IconSource, EmptyPathGivesNothingWithoutAskingTheKit) {
    FakeKit kit;
    const auto t = table();
    IconSource src(t, kit);
    const auto r = src.load("");
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    EXPECT_TRUE(kit.loads.empty());
}

TEST(IconSource, ListGivesProgramPathsThenTheKits) {
    FakeKit kit;
    const auto t = table();
    IconSource src(t, kit);
    const auto all = src.list("icons/");
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 24u);
    EXPECT_TRUE(std::equal(program_icon_paths().begin(), program_icon_paths().end(), all->begin()));
    EXPECT_EQ((*all)[22], "icons/info.svg");
    EXPECT_EQ((*all)[23], "icons/search.svg");  // held by both: listed twice
    EXPECT_EQ(*src.list("icons/zoom"), (std::vector<std::string>{"icons/zoom_in.svg", "icons/zoom_out.svg"}));
    EXPECT_EQ(src.list("icons\\")->size(), 0u);  // no backslash replacement when listing
    kit.fail_list = true;
    EXPECT_FALSE(src.list("icons/"));
}
