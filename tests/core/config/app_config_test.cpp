/*
 * Exercises the settings record: its JSON text, what the parser takes or refuses, and how the file
 * is loaded, saved and cleaned up on disk. The text tests stay in memory, serializing a record and
 * parsing it back. The file tests work in a TempDir through a SettingsFile, which fixes the
 * profile folder and may carry replacement file operations that fail or interrupt a save midway. A
 * refused file loads as defaults and is copied aside, and a save reaches the real name by way of a
 * temporary. Profile path shortening is checked by itself and then through save and load.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/config/app_config.h"
#include "core/config/json_tree.h"
#include "core/util/paths.h"
#include "platform/platform.h"
#include "temp_dir.h"

#include <functional>
#include <utility>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// Compared byte for byte, so key order, the two-space indent and the missing final newline all
// count. A change to a default or a new field has to be made here as well. The failed-save tests
// also use this text as the old file, where finding it unchanged shows that nothing was replaced.
const char* const kDefaultText = R"({
  "locale": "",
  "theme": "",
  "view_mode": "continuous",
  "page_layout": "single",
  "spread_cover": true,
  "binding": "left",
  "zoom_mode": "fit_width",
  "history_limit": 20,
  "search_history_limit": 20,
  "restore_page": true,
  "scroll_speed": 5,
  "scroll_easing": 3,
  "invert_strength": 100,
  "print_printer": "",
  "print_settings": {},
  "backup_on_overwrite": true,
  "battery_saver": false,
  "history": [],
  "window": null
})";

// With no profile given, paths are neither shortened nor expanded, so the results do not depend on
// the home folder of whoever runs the tests.
SettingsFile file_in(const TempDir& dir, std::optional<std::string> profile = std::nullopt, bool ignore_case = true) {
    SettingsFile f = SettingsFile::in(dir.str());
    f.profile_override = Profile{std::move(profile), ignore_case};
    return f;
}

// Sets the fields to values other than their defaults, so one that the writer or the parser drops
// shows up as an inequality after a round trip. A new field should get a non-default value here
// too, or its loss would go unnoticed.
AppConfig full_config() {
    AppConfig c;
    c.locale = "ja";
    c.theme = "Dark \"Blue\"";
    c.view_mode = ViewMode::Single;
    c.page_layout = PageLayout::Spread;
    c.spread_cover = false;
    c.binding = BindingSide::Right;
    c.zoom_mode = ZoomMode::ActualSize;
    c.history_limit = 300;
    c.search_history_limit = 0;
    c.restore_page = false;
    c.scroll_speed = 10;
    c.scroll_easing = 1;
    c.invert_strength = 60;
    c.print_printer = "Office";
    c.print_settings = {{"Office", "00ff10"}, {"Home", ""}};
    c.backup_on_overwrite = false;
    c.battery_saver = true;
    // The page is the largest unsigned 64-bit value, which would be rounded if it passed through a
    // double on the way. The tab in the path and the control character in the search text force
    // escapes.
    HistoryEntry a{"C:\\Docs\\a\tb.pdf", 18446744073709551615ull, {"x", "ü\x01"}, {{3, "Intro"}, {0, ""}}, 7};
    // Covers the empty side: no searches, no bookmarks and no last_read, which has to come back as
    // absent and not as 0.
    HistoryEntry b{"/home/kim/b.pdf", 0, {}, {}, std::nullopt};
    c.history = {a, b};
    c.window = WindowState{12.5f, -3.0f, 1000.0f, 700.25f, true, "0f8fad5b-d9cb-469f-a165-70867728950e"};
    return c;
}

}  // namespace

TEST(AppConfigText, DefaultFileTextIsExact) {
    EXPECT_EQ(serialize_app_config(AppConfig::defaults()), kDefaultText);
    auto parsed = parse_app_config(kDefaultText);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, AppConfig::defaults());
}

TEST(AppConfigText, NestedLayoutAndEscapes) {
    AppConfig c;
    c.history = {HistoryEntry{"C:\\a \"q\"/\x1f\b\f\n\r.pdf", 2, {"s"}, {{4, "L"}}, 1}};
    c.window = WindowState{100, 0.1f, 1e20f, 1e-7f, false, std::nullopt};
    const std::string text = serialize_app_config(c);
    EXPECT_NE(text.find(R"(  "history": [
    {
      "path": "C:\\a \"q\"/\u001f\b\f\n\r.pdf",
      "page": 2,
      "searches": [
        "s"
      ],
      "bookmarks": [
        [
          4,
          "L"
        ]
      ],
      "last_read": 1
    }
  ],
  "window": {
    "x": 100.0,
    "y": 0.1,
    "width": 1e20,
    "height": 1e-7,
    "maximized": false,
    "display": null
  }
})"),
              std::string::npos)
        << text;
}

// Indented, and compact as a save writes a record too large for the
// indented form: no white space at all, the same record read back.
TEST(AppConfigText, FullRecordRoundTrips) {
    const AppConfig c = full_config();
    for (const auto layout : {SettingsLayout::Indented, SettingsLayout::Compact}) {
        const std::string text = serialize_app_config(c, layout);
        auto parsed = parse_app_config(text);
        ASSERT_TRUE(parsed) << parsed.error().message;
        EXPECT_EQ(*parsed, c);
        if (layout == SettingsLayout::Compact) {
            EXPECT_EQ(text.find('\n'), std::string::npos) << text;
            // The theme itself contains a space, so a search for any space would fail on good
            // output. This looks for the gap after a key's colon instead.
            EXPECT_EQ(text.find("\": "), std::string::npos) << text;
        }
    }
}

TEST(AppConfigText, FloatForms) {
    // The expected text is a short decimal that reads back as the same float: 0.1f gives "0.1",
    // not the longer digits it shows once widened to double. Whole values keep ".0", and the last
    // case is the largest finite float.
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {100.0f, "100.0"}, {0.0f, "0.0"},       {-0.0f, "-0.0"},   {1.5f, "1.5"},
        {0.1f, "0.1"},     {-12.25f, "-12.25"}, {1e20f, "1e20"},   {1.5e-7f, "1.5e-7"},
        {0.001f, "0.001"}, {123456.7f, "123456.7"}, {3.4028235e38f, "3.4028235e38"},
    };
    for (const auto& c : cases) {
        AppConfig cfg;
        cfg.window = WindowState{c.value, 0, 0, 0, false, std::nullopt};
        const std::string text = serialize_app_config(cfg);
        // The comma and newline belong to the pattern because a bare number could match the start
        // of a longer one: "1.5" is also how "1.5e-7" begins.
        EXPECT_NE(text.find(std::string("\"x\": ") + c.text + ",\n"), std::string::npos) << c.text << "\n" << text;
        auto back = parse_app_config(text);
        ASSERT_TRUE(back);
        // Comparing floats treats -0.0 and 0.0 as equal, so for that case the sign is checked by
        // the text search above.
        EXPECT_EQ(back->window->x, c.value);
    }
}

TEST(AppConfigText, NonFiniteFloatIsWrittenAsItsDefault) {
    AppConfig c;
    // JSON has no token for infinity or NaN, and a null here would be refused on the next load, as
    // RejectedTexts shows for "x". The writer puts 0.0 instead, and the finite 640 beside them
    // must come through untouched.
    c.window = WindowState{INFINITY, NAN, -INFINITY, 640, false, std::nullopt};
    const std::string text = serialize_app_config(c);
    // The display is legitimately null in this record, but it is the last member and has no comma
    // after it, so "null," would match just a null written for one of the floats.
    EXPECT_EQ(text.find("null,"), std::string::npos);
    auto back = parse_app_config(text);
    ASSERT_TRUE(back) << "a non-finite float must never make the file unreadable";
    EXPECT_EQ(back->window, (WindowState{0, 0, 0, 640, false, std::nullopt}));
}

TEST(AppConfigParse, AcceptedTexts) {
    // Falls back to a default record when parsing fails, so the caller's comparison still runs and
    // reports a mismatch instead of reading an empty result.
    auto accept = [](const std::string& text) {
        auto r = parse_app_config(text);
        EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error().message);
        return r ? *r : AppConfig{};
    };
    EXPECT_EQ(accept("{}"), AppConfig::defaults());
    EXPECT_EQ(accept(" \t\r\n{}\n \t\r").history_limit, 20u);
    EXPECT_EQ(accept(R"({"history_limit": 300})").history_limit, 300u);
    EXPECT_EQ(accept(R"({"history_limit": 18446744073709551615})").history_limit, 18446744073709551615ull);
    // An enum value may also be written as an object with a single key and a null value;
    // RejectedTexts holds the near misses, a value other than null and a second key.
    EXPECT_EQ(accept(R"({"zoom_mode": {"fit_page": null}})").zoom_mode, ZoomMode::FitPage);
    EXPECT_EQ(accept(R"({"window": null})").window, std::nullopt);
    EXPECT_EQ(accept(R"({"window": {}})").window, (WindowState{}));
    // An array fills the record by position: 1 goes to x, 2.5 to y and 3e2 to width as 300, while
    // the height and what follows keep their defaults.
    EXPECT_EQ(accept(R"({"window": [1, 2.5, 3e2]})").window, (WindowState{1, 2.5f, 300, 0, false, std::nullopt}));
    // 1e39 fits a double but is beyond the largest float, about 3.4e38, so it narrows to infinity
    // and is not an error.
    EXPECT_EQ(accept(R"({"window": {"x": 1e39}})").window->x, INFINITY);
    EXPECT_EQ(accept(R"({"unknown": {"a": [1, null, {"b": true}]}, "theme": "t"})").theme, "t");
    // Printer names are map keys, where a repeat is allowed and the last value wins. A repeated
    // key of the record itself is refused, even if both values agree.
    const auto printers = accept(R"({"print_settings": {"P": "00", "P": "ff"}})").print_settings;
    EXPECT_EQ(printers.at("P"), "ff");
    const auto arr = accept(R"(["en", "dark", "single"])");
    EXPECT_EQ(arr.locale, "en");
    EXPECT_EQ(arr.view_mode, ViewMode::Single);
    const auto entry = accept(R"({"history": [["a.pdf", 3], {"path": "b.pdf", "last_read": null}]})").history;
    ASSERT_EQ(entry.size(), 2u);
    EXPECT_EQ(entry[0].page, 3u);
    EXPECT_EQ(entry[1].path, "b.pdf");
}

TEST(AppConfigParse, RejectedTexts) {
    // Several cases sit just past a limit or beside an accepted form. 18446744073709551616 is one
    // more than the history_limit that AcceptedTexts takes, and 5.0 and 5e0 are refused because an
    // integer field wants integer notation, whatever the value. A bookmark is exactly a page and a
    // label, so one or three elements fail. A window array may stop early but may not run past its
    // last field.
    const char* const cases[] = {
        "",
        "\xEF\xBB\xBF{}",
        "{} x",
        "{}{}",
        "[]]",
        R"({"scroll_speed": 256})",
        R"({"scroll_speed": -1})",
        R"({"scroll_speed": 5.0})",
        R"({"scroll_speed": 5e0})",
        R"({"history_limit": -3})",
        R"({"history_limit": 18446744073709551616})",
        R"({"zoom_mode": "custom"})",
        R"({"zoom_mode": "Fit_Width"})",
        R"({"zoom_mode": {"fit_page": 1}})",
        R"({"zoom_mode": {"fit_page": null, "single": null}})",
        R"({"locale": null})",
        R"({"locale": 5})",
        R"({"spread_cover": 1})",
        R"({"spread_cover": null})",
        R"({"window": {"x": null}})",
        R"({"window": {"x": "1"}})",
        R"({"theme": "a", "theme": "a"})",
        R"({"unknown": 1, "unknown": 2})",
        R"({"history": [{"path": "a", "path": "a"}]})",
        R"({"theme": "a",})",
        R"({"history": [1,]})",
        R"({"history": [{"bookmarks": [[1]]}]})",
        R"({"history": [{"bookmarks": [[1, "a", 2]]}]})",
        R"({"history": [{"bookmarks": [{"page": 1}]}]})",
        R"({"history": {}})",
        R"({"print_settings": {"P": 1}})",
        R"({"window": [1, 2, 3, 4, false, null, 7]})",
        R"(/* c */ {})",
        "{\"theme\": \"a\tb\"}",
        "{\"theme\": \"\\x\"}",
        R"({"history": [{"page": 1.5}]})",
    };
    for (const char* text : cases) EXPECT_FALSE(parse_app_config(text)) << text;
}

// A number too large for a double: infinity for a float, out of range for an
// integer, and nothing at all under a key the record does not know.
TEST(AppConfigParse, NumbersBeyondDoubleRange) {
    // Ten to the power 400 written out in digits, far above the double limit of about 1.8e308, so
    // the overflow is also met without an exponent.
    const std::string huge = "1" + std::string(400, '0');
    auto window = parse_app_config(R"({"window": {"x": 1e400, "y": -1E+999, "width": )" + huge + "}}");
    ASSERT_TRUE(window) << window.error().message;
    EXPECT_EQ(window->window, (WindowState{INFINITY, -INFINITY, INFINITY, 0, false, std::nullopt}));
    auto unknown = parse_app_config(R"({"later": [1e400, {"n": -)" + huge + R"(}], "theme": "t"})");
    ASSERT_TRUE(unknown) << unknown.error().message;
    EXPECT_EQ(unknown->theme, "t");
    // The escaped quote must not end the string early: the 1e400 inside the theme is plain text
    // and has to survive, while the one in the window is a number and becomes infinity.
    auto in_text = parse_app_config(R"({"theme": "a\"1e400", "window": {"x": 1e400}})");
    ASSERT_TRUE(in_text) << in_text.error().message;
    EXPECT_EQ(in_text->theme, "a\"1e400");
    EXPECT_EQ(in_text->window->x, INFINITY);
    const std::string rejected[] = {
        R"({"history_limit": 1e400})",
        R"({"scroll_speed": -1e400})",
        R"({"history_limit": )" + huge + "}",
        R"({"history": [{"page": 1e400}]})",
        R"({"window": {"x": 01e400}})",  // still not a JSON number
        R"({"window": {"x": 1e400.5}})",
    };
    for (const auto& text : rejected)
        EXPECT_FALSE(parse_app_config(text)) << text;

    // The rest of the file is kept; a later save writes the float's default.
    TempDir dir;
    dir.write("config.json", R"({"theme": "dark", "window": {"x": 1e400, "width": 900}})");
    const AppConfig loaded = AppConfig::load(file_in(dir));
    EXPECT_EQ(loaded.theme, "dark");
    EXPECT_EQ(loaded.window->width, 900.0f);
    // The file counts as accepted, so no copy is set aside; the oversized number costs that one
    // value and not the whole record.
    EXPECT_FALSE(dir.exists("config.json.broken"));
    EXPECT_NE(serialize_app_config(loaded).find("\"x\": 0.0"), std::string::npos);
}

// A missing file is a normal first start and not damage: the load makes neither a settings file
// nor a .broken copy.
TEST(AppConfigLoad, MissingFileGivesDefaultsAndWritesNothing) {
    TempDir dir;
    EXPECT_EQ(AppConfig::load(file_in(dir)), AppConfig::defaults());
    EXPECT_TRUE(std::filesystem::is_empty(dir.str()));
}

TEST(AppConfigLoad, RejectedFilesAreCopiedAside) {
    // An empty file is refused, unlike a missing one. In the fourth case 0x28 follows 0xC3, which
    // needs a continuation byte, so the text is not valid UTF-8; in the last, 0xFF can never occur
    // in UTF-8.
    const std::string cases[] = {"", "\xEF\xBB\xBF{}", R"({"scroll_speed": 256})", "{\"theme\": \"\xC3\x28\"}",
                                 "\xff\xfe{}"};
    for (const auto& text : cases) {
        TempDir dir;
        dir.write("config.json", text);
        EXPECT_EQ(AppConfig::load(file_in(dir)), AppConfig::defaults());
        ASSERT_TRUE(dir.exists("config.json.broken")) << text;
        EXPECT_EQ(dir.read("config.json.broken"), text);
        EXPECT_EQ(dir.read("config.json"), text) << "the rejected file stays until the next save";
    }
}

// Nesting is bounded where the file needs it, under a key the record does not
// know as much as anywhere.
TEST(AppConfigParse, NestingBound) {
    // The enclosing object is itself one level, hence levels - 1 arrays. For example, levels of 3
    // builds two nested arrays under "later".
    const auto under_unknown = [](std::size_t levels) {
        return R"({"later": )" + repeat("[", levels - 1) + repeat("]", levels - 1) + R"(, "theme": "t"})";
    };
    auto deepest = parse_app_config(under_unknown(kJsonMaxDepth));
    ASSERT_TRUE(deepest) << deepest.error().message;
    EXPECT_EQ(deepest->theme, "t");
    auto deeper = parse_app_config(under_unknown(kJsonMaxDepth + 1));
    ASSERT_FALSE(deeper);
    // Checks the message too, so that the refusal is known to come from the depth bound and not
    // from some other error in the text.
    EXPECT_NE(deeper.error().message.find("deeper"), std::string::npos) << deeper.error().message;
}

// A million levels once tore the tree down a frame per level and overflowed
// the stack, closed or not; now such a file is rejected like any other.
TEST(AppConfigLoad, DeepNestingIsRejectedAndCopiedAside) {
    constexpr std::size_t n = 1'000'000;
    // The unclosed case must be stopped by the depth bound long before the parser could notice the
    // missing brackets. The last case alternates arrays and objects, n / 2 pairs making n levels,
    // below a key the record would otherwise skip.
    const std::pair<const char*, std::string> cases[] = {
        {"arrays", repeat("[", n) + repeat("]", n)},
        {"objects", repeat(R"({"a":)", n) + "1" + repeat("}", n)},
        {"unclosed arrays", repeat("[", n)},
        {"under an unknown key", R"({"theme": "t", "later": )" + repeat(R"([{"a":)", n / 2) + "0" +
                                     repeat("}]", n / 2) + "}"},
    };
    for (const auto& [what, text] : cases) {
        TempDir dir;
        dir.write("config.json", text);
        EXPECT_EQ(AppConfig::load(file_in(dir)), AppConfig::defaults()) << what;
        ASSERT_TRUE(dir.exists("config.json.broken")) << what;
        // Compared with == inside EXPECT_TRUE, so a failure does not print megabytes of brackets.
        EXPECT_TRUE(dir.read("config.json.broken") == text) << what << ": the rejected bytes are kept whole";
    }
}

TEST(AppConfigLoad, UnknownKeysAreDroppedAtTheNextSave) {
    TempDir dir;
    dir.write("config.json", R"({"extra": [1, 2], "theme": "Night"})");
    const auto file = file_in(dir);
    const AppConfig c = AppConfig::load(file);
    EXPECT_EQ(c.theme, "Night");
    EXPECT_FALSE(dir.exists("config.json.broken"));
    ASSERT_TRUE(c.save(file));
    EXPECT_EQ(dir.read("config.json").find("extra"), std::string::npos);
    // One entry in the folder means config.json alone: neither a temporary nor a .broken copy
    // beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.str()), {}), 1) << "no temporary is left";
}

TEST(AppConfigSave, TwoSavesAreByteIdentical) {
    TempDir dir;
    const auto file = file_in(dir);
    const AppConfig c = full_config();
    ASSERT_TRUE(c.save(file));
    const std::string first = dir.read("config.json");
    ASSERT_TRUE(c.save(file));
    EXPECT_EQ(dir.read("config.json"), first);
    EXPECT_EQ(AppConfig::load(file), c);
}

// A real write that fails: the folder's path names a file, so the
// temporary cannot be made; nothing is touched.
TEST(AppConfigSave, BlockedTempFileLeavesTheOldFile) {
    TempDir dir;
    dir.write("config.json", kDefaultText);
    SettingsFile file = SettingsFile::in(dir.file("config.json").string());
    file.profile_override = Profile{std::nullopt, false};
    AppConfig c;
    c.theme = "new";
    EXPECT_FALSE(c.save(file));
    EXPECT_EQ(dir.read("config.json"), kDefaultText);
}

namespace {
// The temporaries in a folder, by name.
std::vector<std::string> temporaries(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.str()))
        if (entry.path().extension() == ".tmp") names.push_back(entry.path().filename().string());
    return names;
}

// Makes one step of a save fail, as a full disk or a locked file would.
struct FailingOps : FileOps {
    bool fail_write = false;
    bool fail_replace = false;
    std::expected<void, platform::FileError> write_synced(const std::string& path,
                                                          std::string_view bytes) const override {
        // Half the bytes really reach the disk before the error is returned, so the save has a
        // partial temporary to clear away and not just an error to pass on.
        if (fail_write) {
            (void)FileOps::write_synced(path, bytes.substr(0, bytes.size() / 2));  // a partial write
            return std::unexpected(platform::FileError{"write", path, 28});
        }
        return FileOps::write_synced(path, bytes);
    }
    std::expected<void, platform::FileError> replace(const std::string& from, const std::string& to) const override {
        // Fails without touching either path, which leaves a complete temporary behind for the
        // save to remove.
        if (fail_replace) return std::unexpected(platform::FileError{"rename", to, 13});
        return FileOps::replace(from, to);
    }
};
}  // namespace

TEST(AppConfigSave, FailedStepLeavesOldFileAndNoTempFile) {
    // One step fails per pass: first the write, then the rename after a write that succeeded. Both
    // must end the same way, with the old text in place and no .tmp file.
    for (const bool write_fails : {true, false}) {
        TempDir dir;
        dir.write("config.json", kDefaultText);
        FailingOps ops;
        ops.fail_write = write_fails;
        ops.fail_replace = !write_fails;
        auto file = file_in(dir);
        // The settings file holds a plain pointer, so ops has to outlive every save made through
        // it; it is declared first for that reason.
        file.ops = &ops;
        AppConfig c;
        c.theme = "new";
        EXPECT_FALSE(c.save(file));
        EXPECT_EQ(dir.read("config.json"), kDefaultText);
        EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
    }
}

namespace {
// One instance's file operations that let another instance act while this
// one's temporary is written and not yet renamed.
struct InterruptedOps : FileOps {
    // Mutable because write_synced is const in the base, yet has to clear this after use.
    mutable std::function<void()> meanwhile;
    std::expected<void, platform::FileError> write_synced(const std::string& path,
                                                          std::string_view bytes) const override {
        auto written = FileOps::write_synced(path, bytes);
        // The action is taken out before it is called, so it runs once and a later write through
        // the same object finds nothing to do. The suffix check ties it to the temporary, at the
        // point where that file is complete but not yet renamed.
        if (meanwhile && path.ends_with(".tmp")) std::exchange(meanwhile, {})();
        return written;
    }
};
}  // namespace

// Two instances on one program folder: each save writes a temporary of its
// own, so the other's load or save in the middle takes nothing from it.
TEST(AppConfigSave, TwoInstancesNeverShareATemporary) {
    for (const bool other_saves : {false, true}) {
        TempDir dir;
        InterruptedOps ops;
        auto first = file_in(dir);
        first.ops = &ops;
        // Keeps the default operations, so a save or load through it does not set off the hook
        // again.
        const auto second = file_in(dir);
        AppConfig mine;
        mine.theme = "mine";
        AppConfig theirs;
        theirs.theme = "theirs";
        bool their_save = false;
        // In the first pass the other instance loads, and its cleanup must leave the held
        // temporary alone. In the second it completes a whole save, so config.json briefly says
        // "theirs" until the outer rename puts "mine" over it.
        ops.meanwhile = [&] {
            if (other_saves)
                their_save = theirs.save(second).has_value();
            else
                (void)AppConfig::load(second);
        };
        EXPECT_TRUE(mine.save(first)) << other_saves;
        if (other_saves) {
            EXPECT_TRUE(their_save);
        }
        EXPECT_EQ(AppConfig::load(second).theme, "mine") << "the last save is the one kept";
        EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
    }
}

// A load removes what saves of dead processes left, never a running one's.
// A leftover is told by whether a save holds it, not by its process id.
TEST(AppConfigLoad, RemovesOnlyUnheldTemporaries) {
    TempDir dir;
    const std::string live = "config.json." + std::to_string(platform::current_process_id()) + ".0123456789abcdef.tmp";
    std::vector<std::string> dead = {"config.json.tmp", "config.json.4294967293.00000000000000aa.tmp"};
#ifndef _WIN32
    // A child that has ended and been reaped: its id names no process.
    const pid_t child = ::fork();
    // _exit ends the child at once, without running exit handlers or flushing buffers copied from
    // the parent, which could repeat test output.
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    dead.push_back("config.json." + std::to_string(child) + ".00000000000000bb.tmp");
#endif
    // Near misses that a load must leave alone: a suffix that is not hex digits, hex digits in
    // upper case, and a well-formed name that belongs to a different file.
    const std::vector<std::string> others = {"config.json.12.xyz.tmp", "config.json.12.0123456789ABCDEF.tmp",
                                             "other.json.12.0123456789abcdef.tmp"};
    for (const auto& name : dead) dir.write(name, "{}");
    for (const auto& name : others) dir.write(name, "{}");
    auto held = platform::write_new_file_held(dir.file(live).string(), "{}");
    ASSERT_TRUE(held);
    (void)AppConfig::load(file_in(dir));
    for (const auto& name : dead) EXPECT_FALSE(dir.exists(name)) << name;
    for (const auto& name : others) EXPECT_TRUE(dir.exists(name)) << name;
    EXPECT_TRUE(dir.exists(live)) << "a running instance may be about to rename it";
}

#ifndef _WIN32
// The settings hold history, bookmarks and searches: a save keeps the mode
// the user gave the file, and what the program creates is its owner's alone.
TEST(AppConfigSave, TheFileKeepsItsModeAndANewOneIsPrivate) {
    // Returns -1 if the file cannot be read by stat, a value no permission set can equal, so a
    // missing file fails the comparison instead of passing as mode 0.
    auto mode_of = [](const std::filesystem::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
    };
    AppConfig c;
    c.theme = "new";
    // A save puts a new file in place by renaming, so the old file's mode survives only if it is
    // carried over to the temporary. The three modes show that it is neither widened nor narrowed
    // to a fixed value.
    for (const int mode : {0600, 0640, 0644}) {
        TempDir dir;
        dir.write("config.json", kDefaultText);
        ::chmod(dir.file("config.json").c_str(), static_cast<mode_t>(mode));
        // A temporary left readable by a save cut short does not widen it.
        dir.write("config.json.tmp", "");
        ::chmod(dir.file("config.json.tmp").c_str(), 0666);
        ASSERT_TRUE(c.save(file_in(dir)));
        EXPECT_EQ(mode_of(dir.file("config.json")), mode);
        ASSERT_TRUE(c.save(file_in(dir)));
        EXPECT_EQ(mode_of(dir.file("config.json")), mode) << "the next write too";
    }
    TempDir dir;
    // Under this mask a file created with the usual 0666 would end up as 0644, so finding 0600
    // proves that the narrow mode was asked for and did not come from the environment.
    const mode_t mask = ::umask(0022);
    ASSERT_TRUE(c.save(file_in(dir)));
    EXPECT_EQ(mode_of(dir.file("config.json")), 0600) << "a first settings file";
    dir.write("config.json", "not json");
    ::chmod(dir.file("config.json").c_str(), 0600);
    (void)AppConfig::load(file_in(dir));
    EXPECT_EQ(mode_of(dir.file("config.json.broken")), 0600) << "the rejected text is private too";
    ::umask(mask);
}
#endif

TEST(ProfilePaths, ShorteningIgnoringCase) {
    const Profile kim{"C:\\Users\\kim", true};
    const struct {
        const char* path;
        const char* stored;
    } cases[] = {
        {"c:\\USERS\\KIM\\a.pdf", "%USERPROFILE%\\a.pdf"},
        {"C:/Users/kim/a.pdf", "%USERPROFILE%/a.pdf"},
        {"C:\\Users\\kim/a.pdf", "%USERPROFILE%/a.pdf"},
        {"C:\\Users\\kim", "%USERPROFILE%"},
        {"C:\\Users\\kimberly\\a.pdf", "C:\\Users\\kimberly\\a.pdf"},
        {"D:\\a.pdf", "D:\\a.pdf"},
        {"C:\\Users", "C:\\Users"},
    };
    // Letter case and the kind of slash are ignored when matching, but the rest of the path is
    // kept as typed: "C:/Users/kim/a.pdf" becomes "%USERPROFILE%/a.pdf". The match must end at a
    // separator or at the end of the path, which is why "kimberly" is left alone.
    for (const auto& c : cases) EXPECT_EQ(shorten_profile_path(c.path, kim), c.stored) << c.path;
    // A profile that ends in a separator shortens nothing, and neither does an empty or absent
    // one.
    EXPECT_EQ(shorten_profile_path("C:\\Users\\kim\\a.pdf", Profile{"C:\\Users\\kim\\", true}), "C:\\Users\\kim\\a.pdf");
    EXPECT_EQ(shorten_profile_path("C:\\Users\\kim\\a.pdf", Profile{"", true}), "C:\\Users\\kim\\a.pdf");
    EXPECT_EQ(shorten_profile_path("C:\\Users\\kim\\a.pdf", Profile{std::nullopt, true}), "C:\\Users\\kim\\a.pdf");
    // Letters outside ASCII fold too.
    EXPECT_EQ(shorten_profile_path("C:\\USERS\\ÉMILE\\a.pdf", Profile{"C:\\Users\\émile", true}),
              "%USERPROFILE%\\a.pdf");
    // A lower-casing that changes the length never cuts inside a character.
    EXPECT_EQ(shorten_profile_path("C:\\Users\\\xE2\x84\xAA", Profile{"C:\\Users\\k", true}), "C:\\Users\\\xE2\x84\xAA");
}

TEST(ProfilePaths, CaseSensitiveProfileAndExpansion) {
    const Profile home{"/home/kim", false};
    EXPECT_EQ(shorten_profile_path("/home/kim/a.pdf", home), "%USERPROFILE%/a.pdf");
    EXPECT_EQ(shorten_profile_path("/home/Kim/a.pdf", home), "/home/Kim/a.pdf");
    const Profile kim{"C:\\Users\\kim", true};
    EXPECT_EQ(expand_profile_path("%USERPROFILE%\\Docs\\a.pdf", kim), "C:\\Users\\kim\\Docs\\a.pdf");
    // Expansion swaps the leading token without asking for a separator after it, so "x.pdf" is
    // joined straight onto "kim". Shortening does not produce such a text, since it wants a whole
    // folder name.
    EXPECT_EQ(expand_profile_path("%USERPROFILE%x.pdf", kim), "C:\\Users\\kimx.pdf");
    // The token itself is matched by case, even with a profile that ignores case in paths.
    EXPECT_EQ(expand_profile_path("%userprofile%\\a.pdf", kim), "%userprofile%\\a.pdf");
    EXPECT_EQ(expand_profile_path("%USERPROFILE%\\a.pdf", Profile{std::nullopt, true}), "%USERPROFILE%\\a.pdf");
}

TEST(ProfilePaths, SaveShortensFileButNotTheRecordAndLoadExpands) {
    TempDir dir;
    const auto file = file_in(dir, "C:\\Users\\kim");
    AppConfig c;
    c.history = {HistoryEntry{"c:\\USERS\\KIM\\a.pdf"}, HistoryEntry{"C:\\Users\\kimberly\\b.pdf"}};
    ASSERT_TRUE(c.save(file));
    // Shortening applies to what is written, not to the record in memory, so the running program
    // keeps a path it can open.
    EXPECT_EQ(c.history[0].path, "c:\\USERS\\KIM\\a.pdf");
    const std::string text = dir.read("config.json");
    EXPECT_NE(text.find(R"("path": "%USERPROFILE%\\a.pdf")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("path": "C:\\Users\\kimberly\\b.pdf")"), std::string::npos) << text;
    const AppConfig back = AppConfig::load(file);
    // The original spelling is not restored: "c:\USERS\KIM" was replaced by the token, and
    // expanding it gives the profile's own "C:\Users\kim".
    EXPECT_EQ(back.history[0].path, "C:\\Users\\kim\\a.pdf");
    EXPECT_EQ(back.history[1].path, "C:\\Users\\kimberly\\b.pdf");
}

TEST(ExeDir, IsTheFolderOfTheRunningExecutable) {
    const std::string dir = util::exe_dir();
    // A "." would pass the directory check below whatever the working folder is, so it is ruled
    // out first.
    ASSERT_NE(dir, ".");
    // u8path: on Windows a plain std::string is not read as UTF-8.
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::u8path(dir)));
    // Relies on the test program being called config_tests, with or without .exe, so renaming that
    // executable breaks this check.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(util::join_path(dir, "config_tests"))) ||
                std::filesystem::exists(std::filesystem::u8path(util::join_path(dir, "config_tests.exe"))));
}
