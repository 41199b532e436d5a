// The settings sheet's form: number texts, theme and language lists, the
// strength slider's rounding and the record collected from the controls.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/settings/settings_form.h"

using namespace settings_form;

namespace {

// The text has to be the same in form_from and collect: collect compares the chosen entry with it
// and answers an empty theme name on a match.
const std::string kSystem = "Follow system";

// The theme names come in the order sorted_theme_names gives, light ones first. The built-in names
// are in another order on purpose of no effect: they only say which group a theme belongs to, and
// the rows follow theme_names.
FormInputs inputs_with(std::vector<LocaleChoice> locales) {
    FormInputs in;
    in.locales = std::move(locales);
    in.theme_names = {"Default Light", "Paper", "Default Dark", "Night"};
    in.builtin_theme_names = {"Default Dark", "Default Light"};
    in.system_theme_text = kSystem;
    return in;
}

}  // namespace

TEST(SettingsFormNumbers, TextsParseAsTheFieldAllows) {
    using F = NumberField;
    // Two rules meet here. A text that is no plain number takes the field's default, and a number
    // outside the range moves to the nearest end: 101 becomes 100, but abc becomes 20. A value too
    // large for its type counts as no number, so 2^64 gives 20 while 2^64-1 is still read and cut
    // to the limit. The scroll speed does the same at one byte: 255 gives 10, 256 gives 5. A minus
    // sign is refused even on -0.
    struct Row {
        const char* text;
        F field;
        std::uint64_t want;
    } const rows[] = {
        {"0", F::HistoryLimit, 1},
        {"101", F::HistoryLimit, 100},
        {" 42 ", F::HistoryLimit, 42},
        {"+7", F::HistoryLimit, 7},
        {"abc", F::HistoryLimit, 20},
        {"", F::HistoryLimit, 20},
        {"18446744073709551616", F::HistoryLimit, 20},
        {"18446744073709551615", F::SearchHistoryLimit, 100},
        {"++7", F::HistoryLimit, 20},
        {"+", F::HistoryLimit, 20},
        {"-0", F::SearchHistoryLimit, 20},
        {"\u00A042\u3000", F::HistoryLimit, 42},
        {"4 2", F::HistoryLimit, 20},
        {"\xEF\xBC\x94", F::HistoryLimit, 20},  // a full-width digit is no ASCII digit
        {"255", F::ScrollSpeed, 10},
        {"256", F::ScrollSpeed, 5},
        {"-3", F::ScrollSpeed, 5},
        {"0", F::ScrollSpeed, 1},
        {"9", F::ScrollEasing, 5},
        {"x", F::ScrollEasing, 3},
        {"\t\n 2\r", F::ScrollEasing, 2},
    };
    // The quotes in the message make blanks around a failing text visible.
    for (const auto& r : rows) EXPECT_EQ(parse_number(r.text, r.field), r.want) << '"' << r.text << '"';
}

TEST(SettingsFormStrength, RoundsHalfAwayAndKeepsTheRange) {
    // Both functions round first and then limit, each to its own range: 60 to 100 for the stored
    // value, 0 to 255 for the preview. So 100.5 rounds to 101, which the preview keeps and the
    // stored value cuts to 100. NaN and infinity are not limited like the huge 1e9 but give 100 in
    // both.
    struct Row {
        double value;
        std::uint8_t stored;
        std::uint8_t preview;
    } const rows[] = {
        {87.5, 88, 88},
        {87.49, 87, 87},
        {30, 60, 30},
        {100.5, 100, 101},
        {1e9, 100, 255},
        {-1e9, 60, 0},
        {std::nan(""), 100, 100},
        {std::numeric_limits<double>::infinity(), 100, 100},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(stored_strength(r.value), r.stored) << r.value;
        EXPECT_EQ(preview_strength(r.value), r.preview) << r.value;
    }
}

TEST(SettingsFormThemes, LightBeforeDarkInByteOrder) {
    // The flag is true for a dark theme. Byte order puts capitals before small letters, so Zebra
    // comes before paper and Night before night; a sort that ignored case would fail here.
    const auto names = sorted_theme_names({{"night", true},
                                           {"Default Dark", true},
                                           {"paper", false},
                                           {"Default Light", false},
                                           {"Zebra", false},
                                           {"Night", true}});
    EXPECT_EQ(names, (std::vector<std::string>{"Default Light", "Zebra", "paper", "Default Dark", "Night", "night"}));
}

TEST(SettingsFormThemes, GroupsAndTheInitialSelection) {
    const std::vector<std::string> sorted = {"Default Light", "Paper", "Default Dark", "Night"};
    const ThemeGroups groups = theme_groups(sorted, {"Default Dark", "Default Light"}, kSystem);
    EXPECT_EQ(groups.builtin, (std::vector<std::string>{kSystem, "Default Light", "Default Dark"}));
    EXPECT_EQ(groups.files, (std::vector<std::string>{"Paper", "Night"}));

    // A selection is a group and a row in it, group 0 being the built-in one. Its row 0 is the
    // system entry, which moves Default Dark to row 2. An empty name and a name in neither group
    // both open on the system entry.
    EXPECT_EQ(initial_theme(groups, "Night"), (Selection{1, 1}));
    EXPECT_EQ(initial_theme(groups, "Default Dark"), (Selection{0, 2}));
    EXPECT_EQ(initial_theme(groups, ""), (Selection{0, 0}));
    EXPECT_EQ(initial_theme(groups, "Gone"), (Selection{0, 0}));

    // A file that supplies a built-in name stays in the built-in group.
    const ThemeGroups no_files = theme_groups({"Default Light", "Default Dark"}, {"Default Dark", "Default Light"}, kSystem);
    EXPECT_TRUE(no_files.files.empty());
    // Without recorded built-in names every theme counts as a file.
    EXPECT_EQ(theme_groups(sorted, {}, kSystem).files.size(), sorted.size());

    EXPECT_EQ(collected_theme(groups, Selection{0, 0}, kSystem), "");
    EXPECT_EQ(collected_theme(groups, Selection{1, 0}, kSystem), "Paper");
    // A row past the end of its group and a missing selection read as the system theme instead of
    // reaching outside the list.
    EXPECT_EQ(collected_theme(groups, Selection{1, 5}, kSystem), "");
    EXPECT_EQ(collected_theme(groups, std::nullopt, kSystem), "");
    // A theme named like the system entry reads back as the system entry.
    const ThemeGroups named = theme_groups({kSystem}, {}, kSystem);
    EXPECT_EQ(collected_theme(named, Selection{1, 0}, kSystem), "");
}

TEST(SettingsFormRecord, UntouchedSheetGivesTheEditedFieldsBack) {
    AppConfig stored;
    stored.locale = "ja";
    stored.theme = "Night";
    stored.view_mode = ViewMode::Single;
    stored.page_layout = PageLayout::Spread;
    stored.spread_cover = false;
    stored.binding = BindingSide::Right;
    stored.zoom_mode = ZoomMode::ActualSize;
    stored.history_limit = 7;
    stored.search_history_limit = 9;
    stored.restore_page = false;
    stored.scroll_speed = 10;
    stored.scroll_easing = 1;
    stored.invert_strength = 73;
    stored.backup_on_overwrite = false;
    stored.battery_saver = true;
    stored.print_printer = "office";
    stored.print_settings = {{"office", "00ff"}};
    stored.history = {HistoryEntry{.path = "/a.pdf"}};
    stored.window = WindowState{.width = 900, .height = 700};

    const std::vector<LocaleChoice> locales = {{"en", "English"}, {"ja", "日本語"}};
    const SettingsForm form = form_from(stored, inputs_with(locales));
    EXPECT_EQ(form.language, std::optional<std::size_t>(1));
    EXPECT_EQ(form.history_limit, "7");
    EXPECT_EQ(form.strength, 73.0);

    // The form does not carry the printer, the print settings, the history or the window, so
    // collect leaves them empty. Whoever stores the collected record has to take these from the
    // stored one, or they are lost.
    AppConfig want = stored;
    want.print_printer.clear();
    want.print_settings.clear();
    want.history.clear();
    want.window.reset();
    EXPECT_EQ(collect(form, kSystem), want);

    // The defaults come back as they are: the empty locale leaves the
    // language select empty, and an empty select stores no language.
    const SettingsForm defaults = form_from(AppConfig{}, inputs_with({{"de", "Deutsch"}, {"en", "English"}}));
    EXPECT_FALSE(defaults.language);
    EXPECT_EQ(collect(defaults, kSystem), AppConfig{});
    // No locales at all: the empty locale.
    EXPECT_EQ(collect(form_from(AppConfig{}, inputs_with({})), kSystem).locale, "");
}

// A language select nobody touched keeps what is stored, also a code no
// loaded locale has; a row the user picks is stored.
TEST(SettingsFormRecord, OnlyAChosenLanguageIsStored) {
    const std::vector<LocaleChoice> locales = {{"de", "Deutsch"}, {"en", "English"}};
    const struct {
        const char* stored;
        std::optional<std::size_t> picked;  // none: the select as it opened
        const char* want;
    } cases[] = {
        {"", std::nullopt, ""},     {"xx", std::nullopt, "xx"}, {"en", std::nullopt, "en"},
        {"", 0, "de"},              {"xx", 1, "en"},            {"en", 0, "de"},
    };
    for (const auto& c : cases) {
        // 99 stands for no pick in the message, as there are only rows 0 and 1.
        SCOPED_TRACE(::testing::Message() << '"' << c.stored << "\" picked " << c.picked.value_or(99));
        AppConfig stored;
        stored.locale = c.stored;
        SettingsForm form = form_from(stored, inputs_with(locales));
        // Without a pick the select stays as form_from left it. For the stored code xx no row
        // matches, yet collect must still answer xx although it never sees the stored record, so
        // the form has to bring the code along.
        if (c.picked) form.language = c.picked;
        EXPECT_EQ(collect(form, kSystem).locale, c.want);
    }
}

TEST(SettingsFormRecord, StoredValuesTheControlsCannotShow) {
    AppConfig stored;
    stored.invert_strength = 30;
    stored.history_limit = 150;
    stored.scroll_speed = 0;
    stored.theme = "Gone";
    SettingsForm form = form_from(stored, inputs_with({{"en", "English"}}));
    // The strength is brought into range when the form is made, 30 becoming 60. The history limit
    // is only a text at this point and is limited to 100 by collect.
    EXPECT_EQ(form.strength, 60.0);
    EXPECT_EQ(form.history_limit, "150");  // shown unchanged, brought into range on Apply
    AppConfig got = collect(form, kSystem);
    EXPECT_EQ(got.invert_strength, 60);
    EXPECT_EQ(got.history_limit, 100u);
    EXPECT_EQ(got.scroll_speed, 1);
    EXPECT_EQ(got.theme, "");

    // Selects without a selection take the rows the record reads for them.
    form.cover.reset();
    form.backup.reset();
    form.restore_page.reset();
    form.battery_saver.reset();
    form.zoom.reset();
    form.strength = 87.5;
    got = collect(form, kSystem);
    EXPECT_TRUE(got.spread_cover);
    EXPECT_TRUE(got.backup_on_overwrite);
    EXPECT_FALSE(got.restore_page);
    EXPECT_FALSE(got.battery_saver);
    EXPECT_EQ(got.zoom_mode, ZoomMode::FitWidth);
    EXPECT_EQ(got.invert_strength, 88);
}
