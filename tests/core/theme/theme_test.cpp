/*
 * Checks how JSON theme files become ThemeConfig values, how a ThemeState resolves them against
 * the built-in themes, and how program colours and contrast corrections come out of the resolved
 * state. The colour tests build a config by hand, pass it through one helper that places and
 * resolves it, and read the results back as 24-bit hex. The registry tests write real files into a
 * temporary folder and have it read in, then look themes up by name. A state is resolved before
 * its colours are read, and a contrast fix is computed first and applied in a second step.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "core/theme/program_colors.h"
#include "core/theme/theme.h"

using namespace theme;

namespace {

ThemeState state_with(ThemeConfig config) {
    ThemeState s;
    // The mode also picks the slot the config goes into, dark or light; the other slot stays as a
    // fresh ThemeState has it. std::move is only a cast, so config.mode in the condition is still
    // intact when it is read.
    s.mode = config.mode;
    (config.mode == ThemeMode::Dark ? s.dark : s.light) = std::move(config);
    // Comes last, because the colours read through color() depend on both the mode and the slot
    // set above.
    s.resolve();
    return s;
}

}  // namespace

TEST(ThemeFile, GoodFileGivesEveryTheme) {
    const auto themes = parse_theme_file(R"({
      "name": "Ocean",
      "themes": [
        {"name": "Ocean Light", "mode": "light", "colors": {"background": "#f0f8ff", "link": "#0050a0"}},
        {"name": "Ocean Dark", "mode": "dark", "colors": {"background": "#001020", "title_bar.background": "#002040"}}
      ]})");
    ASSERT_TRUE(themes);
    ASSERT_EQ(themes->size(), 2u);
    EXPECT_EQ((*themes)[0].name, "Ocean Light");
    EXPECT_EQ((*themes)[0].mode, ThemeMode::Light);
    EXPECT_TRUE((*themes)[0].has(ColorKey::Link));
    EXPECT_EQ((*themes)[1].mode, ThemeMode::Dark);
    // has() tells only what the file itself gave. The missing link is not filled in at parse time,
    // even though resolving a state later falls back to the built-in theme.
    EXPECT_FALSE((*themes)[1].has(ColorKey::Link));
    EXPECT_EQ(to_rgb_hex((*themes)[1].colors.at("title_bar.background")), 0x002040u);
}

TEST(ThemeFile, BrokenFilesAreErrors) {
    // In turn: no text, a cut-off object, two wrong top-level types, "themes" as an object instead
    // of an array, no "themes" at all, and a string holding the byte 0xFF, which cannot occur in
    // UTF-8.
    for (const char* bad : {"", "{", "[]", "42", R"({"themes": {}})", R"({"name": "x"})", "{\"themes\": [\"\xff\"]}"}) {
        EXPECT_FALSE(parse_theme_file(bad)) << bad;
    }
}

TEST(ThemeFile, PartialThemesKeepWhatIsUsable) {
    const auto themes = parse_theme_file(R"({"themes": [
        {"name": "NoMode", "colors": {}},
        {"name": "Odd", "mode": "sepia"},
        {"mode": "dark"},
        {"name": "Half", "mode": "dark", "colors": {"background": "#112233", "border": "blue", "ring": 5}}
      ]})");
    ASSERT_TRUE(themes);
    // Of the four entries the first has no mode, the second an unknown one and the third no name,
    // so each is dropped without failing the file. Only "Half" is left.
    ASSERT_EQ(themes->size(), 1u);
    const ThemeConfig& half = (*themes)[0];
    // "blue" is not a # hex text and 5 is not a string. A bad colour costs only its own key, so
    // background remains.
    EXPECT_EQ(half.colors.size(), 1u);
    // Keys the file leaves out resolve to the built-in theme of its mode.
    const ThemeState s = state_with(half);
    EXPECT_EQ(to_rgb_hex(s.color(ColorKey::Background)), 0x112233u);
    // The unusable border counts as left out, so it takes the built-in dark value.
    EXPECT_EQ(s.color(ColorKey::Border), default_dark_theme().colors.at("border"));
}

TEST(ThemeRegistry, ReadsFolderBesideBuiltIns) {
    const auto dir = std::filesystem::temp_directory_path() / ("tarvok-theme-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    // A run that stopped early can leave this folder behind, and the seed in its name can repeat,
    // so old files are cleared first.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "b.json") << R"({"themes": [{"name": "Zeta", "mode": "dark", "colors": {}}]})";
    std::ofstream(dir / "a.json") << R"({"themes": [{"name": "Alpha", "mode": "light"}]})";
    std::ofstream(dir / "broken.json") << "{ nope";
    // "Upper" is missing from the names expected below: the extension is matched with its case,
    // and .JSON is not picked up.
    std::ofstream(dir / "c.JSON") << R"({"themes": [{"name": "Upper", "mode": "light"}]})";

    ThemeRegistry reg;
    EXPECT_EQ(reg.sorted_names(), (std::vector<std::string>{"Default Dark", "Default Light"}));
    reg.reload_folder(dir.string());
    EXPECT_EQ(reg.sorted_names(), (std::vector<std::string>{"Alpha", "Default Dark", "Default Light", "Zeta"}));
    ASSERT_TRUE(reg.find("Zeta"));
    EXPECT_EQ(reg.find("Zeta")->mode, ThemeMode::Dark);
    EXPECT_FALSE(reg.find("zeta"));

    std::filesystem::remove(dir / "b.json");
    // A reload replaces what the folder gave before instead of adding to it, so the theme of the
    // deleted file goes away.
    reg.reload_folder(dir.string());
    EXPECT_FALSE(reg.find("Zeta"));
    // A folder that does not exist is no error; it leaves just the two built-in themes.
    reg.reload_folder((dir / "missing").string());
    EXPECT_EQ(reg.sorted_names().size(), 2u);
    std::filesystem::remove_all(dir);
}

namespace {

// A temporary folder that lives as long as one test. The random number and the test's name in the
// path keep parallel runs apart, and path is initialised before the constructor's body uses it.
struct Folder {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("tarvok-theme-folder-" + std::to_string(std::random_device{}()) + "-" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    Folder() {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    // Runs also when an ASSERT_ macro returns from the test early, so no files stay behind.
    ~Folder() { std::filesystem::remove_all(path); }
};

std::string theme_named(const std::string& name) {
    // The name is pasted in without escaping, so it must hold no quote or backslash.
    return R"({"themes": [{"name": ")" + name + R"(", "mode": "dark"}]})";
}

// The process's peak resident memory (0 where it is not read).
long peak_rss_kib() {
#ifdef _WIN32
    // Two readings of 0 differ by 0, so the memory check in the test below holds trivially here.
    return 0;
#else
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    // Linux gives this in KiB. It is a high-water mark that never falls, so the difference of two
    // readings shows only growth beyond the earlier peak.
    return u.ru_maxrss;
#endif
}

}  // namespace

// A theme file over the bound is left out unread: a 1 GB sparse file once
// held the start 90 s. A file of exactly the bound is read.
TEST(ThemeRegistry, FilesOverTheBoundAreLeftOutUnread) {
    Folder dir;
    // resize_file needs an existing file, so an empty one is made first and then extended to 1 GiB
    // without writing its content.
    std::ofstream(dir.path / "huge.json").close();
    std::filesystem::resize_file(dir.path / "huge.json", std::uintmax_t{1} << 30);
    std::string at_bound = theme_named("At Bound");
    // Spaces after the value are legal JSON, so the padding changes the size and not the theme.
    at_bound += std::string(kMaxThemeFile - at_bound.size(), ' ');
    std::ofstream(dir.path / "at.json") << at_bound;
    std::string over = theme_named("Over Bound");
    over += std::string(kMaxThemeFile + 1 - over.size(), ' ');
    std::ofstream(dir.path / "over.json") << over;
    // Taken after both padded strings are built, so that their memory is already part of the peak.
    const long before = peak_rss_kib();

    ThemeRegistry reg;
    reg.reload_folder(dir.path.string());
    EXPECT_EQ(reg.sorted_names(), (std::vector<std::string>{"At Bound", "Default Dark", "Default Light"}));
    // Not a byte of the large file was held.
    EXPECT_LT(peak_rss_kib() - before, 64 * 1024);
}

// 100,000 themes in 100 files, found by name; of one name the later file's
// theme wins, also over a built-in one, which keeps its place.
TEST(ThemeRegistry, ManyThemesKeepTheLaterOfOneName) {
    Folder dir;
    constexpr int files = 100, per_file = 1000;
    for (int f = 0; f < files; ++f) {
        std::string text = R"({"themes": [)";
        for (int i = 0; i < per_file; ++i)
            text += (i ? "," : "") + std::string(R"({"name": "t)") + std::to_string(f * per_file + i) + R"(", "mode": "light"})";
        if (f == files - 1) text += R"(, {"name": "t5", "mode": "dark"}, {"name": "Default Dark", "mode": "dark", "colors": {"background": "#123456"}})";
        // Counting from 1000 gives every name four digits, so f1000 to f1099 sort by name as they
        // do by number. The last file must come last for its "t5" and "Default Dark" to win.
        std::ofstream(dir.path / ("f" + std::to_string(1000 + f) + ".json")) << text << "]}";
    }
    ThemeRegistry reg;
    reg.reload_folder(dir.path.string());
    // 100 * 1000 + 2 built-in themes = 100,002. The two repeated names replace entries and add
    // none.
    EXPECT_EQ(reg.themes().size(), std::size_t{files * per_file + 2});
    // The step of 997 shifts the place within a file by 3 each time (0, 997, 1994, 2991), so the
    // samples do not hit the same spot of every file.
    for (int i = 0; i < files * per_file; i += 997) {
        ASSERT_TRUE(reg.find("t" + std::to_string(i))) << i;
        EXPECT_EQ(reg.find("t" + std::to_string(i))->name, "t" + std::to_string(i));
    }
    EXPECT_EQ(reg.find("t5")->mode, ThemeMode::Dark);
    EXPECT_EQ(reg.themes()[1].name, "Default Dark");
    EXPECT_EQ(reg.themes()[1].colors.at("background"), *parse_hex_color("#123456"));
    // find gives a pointer to the element in themes() itself, not to a copy.
    EXPECT_EQ(reg.find("Default Dark"), &reg.themes()[1]);
    EXPECT_FALSE(reg.find("t100000"));
}

TEST(ProgramColors, AccentFollowsLinkOrModeFallback) {
    ThemeState light;
    light.resolve();
    // With no theme set, the accent is a fixed colour that depends on the mode.
    EXPECT_EQ(to_rgb_hex(derive_program_colors(light).accent), 0xFE4E4Eu);
    ThemeState dark;
    dark.mode = ThemeMode::Dark;
    dark.resolve();
    EXPECT_EQ(to_rgb_hex(derive_program_colors(dark).accent), 0x5AC1FEu);

    ThemeConfig linked{"Linked", ThemeMode::Dark, {{"link", from_rgb_hex(0x00FF00)}}};
    EXPECT_EQ(to_rgb_hex(derive_program_colors(state_with(linked)).accent), 0x00FF00u);
}

TEST(ProgramColors, FieldsCopyTheirThemeColours) {
    ThemeConfig t{"T", ThemeMode::Light, {}};
    // Each source key gets its own grey, so a field copied from the wrong key shows up as a
    // different number.
    t.colors["title_bar.background"] = from_rgb_hex(0x101010);
    t.colors["window.border"] = from_rgb_hex(0x202020);
    t.colors["foreground"] = from_rgb_hex(0x303030);
    t.colors["sidebar.background"] = from_rgb_hex(0x404040);
    const ProgramColors c = derive_program_colors(state_with(t));
    EXPECT_EQ(to_rgb_hex(c.title_bar_caption), 0x101010u);
    EXPECT_EQ(to_rgb_hex(c.bar_background), 0x101010u);
    EXPECT_EQ(to_rgb_hex(c.title_bar_border), 0x202020u);
    EXPECT_EQ(to_rgb_hex(c.title_bar_text), 0x303030u);
    EXPECT_EQ(to_rgb_hex(c.toolbar_text), 0x303030u);
    EXPECT_EQ(to_rgb_hex(c.popup_text), 0x303030u);
    EXPECT_EQ(to_rgb_hex(c.panel_background), 0x404040u);
    EXPECT_EQ(to_rgb_hex(c.search_hit), 0xFFE066u);
    EXPECT_EQ(to_rgb_hex(c.search_hit_current), 0xFF9D3Cu);
    EXPECT_EQ(to_rgb_hex(c.preview_backdrop), 0xF5F5F5u);
    // Adding or dropping a colour changes the size and stops the build here until the count is
    // changed as well.
    static_assert(sizeof(ProgramColors) == 34 * sizeof(Hsla));
}

TEST(Contrast, FixRaisesFaintColoursAndThenSettles) {
    ThemeConfig t{"Faint", ThemeMode::Light, {}};
    t.colors["background"] = from_rgb_hex(0xFFFFFF);
    t.colors["popover.background"] = from_rgb_hex(0xFAFAFA);
    t.colors["title_bar.background"] = from_rgb_hex(0xF4F4F4);
    t.colors["sidebar.background"] = from_rgb_hex(0xF0F0F0);
    t.colors["foreground"] = from_rgb_hex(0x202020);
    t.colors["input.border"] = from_rgb_hex(0xFEFEFE);
    t.colors["scrollbar.thumb.background"] = from_rgb_hex(0x505050);
    // Much fainter than the thumb at rest, so the fix has to raise it to at least the thumb's
    // contrast.
    t.colors["scrollbar.thumb.hover.background"] = from_rgb_hex(0xE0E0E0);
    ThemeState s = state_with(t);
    const auto fix = theme_contrast_fix(s);
    ASSERT_TRUE(fix);
    apply_contrast_fix(s, *fix);
    const Hsla bgs[] = {s.color(ColorKey::Background), s.color(ColorKey::PopoverBackground),
                        s.color(ColorKey::TitleBarBackground), s.color(ColorKey::SidebarBackground)};
    EXPECT_GE(contrast_ratio(s.color(ColorKey::InputBorder), bgs), 3.0f);
    // The theme does not set the ring, so this value starts from the built-in light theme and has
    // to reach 3.0 too.
    EXPECT_GE(contrast_ratio(s.color(ColorKey::Ring), bgs), 3.0f);
    // The thumb was already readable; the hover colour is never less visible than it.
    EXPECT_EQ(to_rgb_hex(s.color(ColorKey::ScrollbarThumbBackground)), 0x505050u);
    EXPECT_GE(contrast_ratio(s.color(ColorKey::ScrollbarThumbHoverBackground), bgs),
              contrast_ratio(s.color(ColorKey::ScrollbarThumbBackground), bgs));
    // Applying it again changes nothing, so the change observer does not loop.
    EXPECT_FALSE(theme_contrast_fix(s));
}

TEST(Contrast, UnreachableGivesTheForeground) {
    ThemeConfig t{"Grey", ThemeMode::Light, {}};
    for (const char* bg : {"background", "popover.background", "title_bar.background", "sidebar.background"}) {
        t.colors[bg] = from_rgb_hex(0x808080);
    }
    // This has a ratio of only about 1.24 to 0x808080, so no mix from the border towards it can
    // reach 3.0.
    t.colors["foreground"] = from_rgb_hex(0x909090);
    t.colors["input.border"] = from_rgb_hex(0x818181);
    ThemeState s = state_with(t);
    apply_contrast_fix(s, *theme_contrast_fix(s));
    EXPECT_EQ(to_rgb_hex(s.color(ColorKey::InputBorder)), 0x909090u);
}

TEST(Contrast, BuiltInThemesAreStable) {
    for (ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        ThemeState s;
        s.mode = mode;
        s.resolve();
        // A built-in theme may need no fix at all; either way the next call has to find nothing
        // left to do.
        if (auto fix = theme_contrast_fix(s)) apply_contrast_fix(s, *fix);
        EXPECT_FALSE(theme_contrast_fix(s));
    }
}
