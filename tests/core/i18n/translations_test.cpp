/*
 * Checks how a folder of JSON files becomes a table of texts. The loading tests write files into a
 * TempDir, call load_locales on it, choose a code with set_locale and compare what t and
 * available_locales answer. Table and chosen code belong to the process, not to an object, so a
 * test loads its own folder before it looks anything up. A key without a text comes back from t as
 * itself, which is how the tests see that an entry is absent.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "../config/temp_dir.h"
#include "core/config/json_tree.h"
#include "core/i18n/translations.h"

using translations::available_locales;
using translations::load_locales;
using translations::LocaleChoice;
using translations::replace_arg;
using translations::set_locale;
using translations::t;

// A file counts when its extension is .json in lower case with a name before it, and its content
// is one valid JSON object with nothing but white space around it. Anything else adds no code to
// the list, and load_locales must get past it without throwing.
TEST(Translations, SkipsUnusableFilesSilently) {
    TempDir dir;
    dir.write("en.json", R"({"a": {"ok": "en"}})");
    dir.write("UPPER.JSON", R"({"a": {"ok": "upper"}})");
    dir.write("mixed.Json", R"({"a": {"ok": "mixed"}})");
    dir.write(".json", R"({"a": {"ok": "bare"}})");
    dir.write("notes.txt", R"({"a": {"ok": "txt"}})");
    dir.write("empty.json", "");
    dir.write("array.json", "[]");
    dir.write("string.json", "\"text\"");
    // The three bytes before the brace are a UTF-8 byte order mark; the reader does not skip it,
    // so the file is left out.
    dir.write("bom.json", "\xEF\xBB\xBF{\"a\": {\"ok\": \"bom\"}}");
    // 0xE9 opens a three-byte sequence in UTF-8, but a quote follows it, so the text is not valid
    // UTF-8.
    dir.write("latin1.json", "{\"a\": {\"ok\": \"caf\xE9\"}}");
    dir.write("broken.json", R"({"a": {"ok": "x"})");
    dir.write("trailing.json", R"({"a": "x"} {})");
    dir.write("comment.json", "// note\n{\"a\": \"x\"}");
    // The name passes the extension test, but a folder cannot be read as a file.
    std::filesystem::create_directory(dir.file("folder.json"));
    dir.write("spaced.json", " \t\r\n{\"a\": {\"ok\": \"spaced\"}} \n");
    load_locales(dir.str());

    std::vector<std::string> codes;
    for (const auto& l : available_locales()) codes.push_back(l.code);
    EXPECT_EQ(codes, (std::vector<std::string>{"en", "spaced"}));
}

TEST(Translations, MissingFolderInstallsAnEmptyTable) {
    TempDir dir;
    dir.write("en.json", R"({"k": "v"})");
    load_locales(dir.str());
    // Proves that the first load took effect; without it the later check that "k" is gone could
    // pass on a table that was never filled.
    ASSERT_EQ(t("k"), "v");
    // A load replaces the table even when it finds nothing, so texts of the folder loaded before
    // must not survive.
    load_locales(dir.str() + "/absent");
    EXPECT_TRUE(available_locales().empty());
    EXPECT_EQ(t("k"), "k");
    load_locales(dir.file("en.json").string());  // a file, not a folder
    EXPECT_TRUE(available_locales().empty());
}

// Nested names are joined with dots, and when two members reach the same key the later one in the
// file wins, whether it was nested or written with dots. An empty outer name adds no dot, so "top"
// stays "top", while an empty name below "deep" still gets one and gives "deep.".
TEST(Translations, FlatteningFollowsFileOrder) {
    TempDir dir;
    dir.write("en.json", R"({
        "editor": {"save_as": "nested first", "n": 5, "b": true, "z": null, "list": ["x"]},
        "editor.save_as": "dotted later",
        "menu.copy": "dotted first",
        "menu": {"copy": "nested later", "copy": "repeated last"},
        "": {"top": "lifted", "deep": {"": "dot at end"}},
        "a": {"b": {"c": "three levels"}}
    })");
    load_locales(dir.str());
    set_locale("en");
    EXPECT_EQ(t("editor.save_as"), "dotted later");
    EXPECT_EQ(t("menu.copy"), "repeated last");
    EXPECT_EQ(t("top"), "lifted");
    EXPECT_EQ(t("deep."), "dot at end");
    EXPECT_EQ(t("a.b.c"), "three levels");
    // Only texts become entries: a number, a boolean, a null, an array and the group itself leave
    // no key behind.
    for (const char* ignored : {"editor.n", "editor.b", "editor.z", "editor.list", "editor"})
        EXPECT_EQ(t(ignored), ignored);
}

TEST(Translations, FallbackIsPerKey) {
    TempDir dir;
    dir.write("en.json", R"({"only": {"en": "English"}, "both": "en both", "num": "en num", "empty": "en empty"})");
    dir.write("ja.json", R"({"both": "ja both", "num": 3, "empty": "", "locale": {"language_name": "日本語"}})");
    load_locales(dir.str());

    set_locale("ja");
    EXPECT_EQ(t("both"), "ja both");
    EXPECT_EQ(t("only.en"), "English");
    EXPECT_EQ(t("num"), "en num");  // a number gives no entry
    EXPECT_EQ(t("empty"), "");      // an empty text counts as found
    EXPECT_EQ(t("nowhere"), "nowhere");

    // No file gave "fr", yet the call is accepted and each lookup falls through to English. The
    // empty code below behaves the same.
    set_locale("fr");
    EXPECT_EQ(t("both"), "en both");
    EXPECT_EQ(t("nowhere"), "nowhere");
    set_locale("");
    EXPECT_EQ(t("both"), "en both");
}

// The largest double is about 1.8e308, so 1e400 and -1e999 cannot be held. The texts beside them
// must still load; the number itself gives no entry, just as an ordinary one.
TEST(Translations, NumberBeyondDoubleRangeKeepsTheFile) {
    TempDir dir;
    dir.write("en.json", R"({"a": "en a"})");
    dir.write("ja.json", R"({"big": 1e400, "a": "ja a", "list": [-1e999]})");
    load_locales(dir.str());
    set_locale("ja");
    EXPECT_EQ(t("a"), "ja a");
    EXPECT_EQ(t("big"), "big");
}

namespace {

std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace

// A file nested deeper than the reader takes is damaged: its language is left
// out and English answers. At the bound it is read.
TEST(Translations, DeeplyNestedFileIsLeftOut) {
    constexpr std::size_t n = 1'000'000;
    // The texts with a million levels are 2 MB or more and so are over the file size bound as
    // well. The last case rests on depth alone: with D for kJsonMaxDepth it takes 6(D + 1) + 3 =
    // 6D + 9 bytes, exactly the size of the file at the bound below, which is read.
    const std::pair<const char*, std::string> cases[] = {
        {"objects", repeat(R"({"k":)", n) + R"("x")" + repeat("}", n)},
        {"unclosed objects", repeat(R"({"k":)", n)},
        {"arrays beside a text", R"({"a": "ja a", "list": )" + repeat("[", n) + repeat("]", n) + "}"},
        {"one level too deep", repeat(R"({"k":)", kJsonMaxDepth + 1) + R"("x")" + repeat("}", kJsonMaxDepth + 1)},
    };
    for (const auto& [what, text] : cases) {
        TempDir dir;
        dir.write("en.json", R"({"a": "en a"})");
        dir.write("ja.json", text);
        load_locales(dir.str());
        // The language name falls back to the code when the file gives none, hence "en" twice.
        EXPECT_EQ(available_locales(), (std::vector<LocaleChoice>{{"en", "en"}})) << what;
        set_locale("ja");
        EXPECT_EQ(t("a"), "en a") << what;
    }

    TempDir dir;
    dir.write("ja.json", repeat(R"({"k":)", kJsonMaxDepth) + R"("deepest")" + repeat("}", kJsonMaxDepth));
    load_locales(dir.str());
    set_locale("ja");
    std::string key = "k";
    // D nested levels give D names joined by D - 1 dots, so the loop starts at 1; a depth of 3
    // would give "k.k.k". The folder holds no en.json, so the answer can come from ja alone.
    for (std::size_t i = 1; i < kJsonMaxDepth; ++i) key += ".k";
    EXPECT_EQ(t(key), "deepest");
}

TEST(Translations, CodesKeepTheirLetterCase) {
    // A folder of its own: on Windows EN.json and en.json are one file.
    TempDir dir;
    dir.write("EN.json", R"({"upper": "from EN"})");
    load_locales(dir.str());
    set_locale("en");
    EXPECT_EQ(t("upper"), "upper");  // EN is not en
    set_locale("EN");
    EXPECT_EQ(t("upper"), "from EN");
    EXPECT_EQ(available_locales(), (std::vector<LocaleChoice>{{"EN", "EN"}}));
}

// Codes are compared byte by byte: "Zz" comes before "de" because capitals precede small letters
// in ASCII, and "en" before "en-GB" because it is a prefix of it. The name is read from each
// file's own locale.language_name, nested or dotted, and does not depend on the language chosen.
TEST(Translations, LocalesListedInCodeOrderByOwnName) {
    TempDir dir;
    dir.write("ja.json", R"({"locale": {"language_name": "日本語"}})");
    dir.write("en.json", R"({"locale": {"language_name": "English"}})");
    dir.write("en-GB.json", R"({"x": "y"})");
    dir.write("de.json", R"({"locale.language_name": "Deutsch"})");
    dir.write("Zz.json", R"({"locale": {"language_name": "Aaa"}})");
    load_locales(dir.str());
    set_locale("ja");
    EXPECT_EQ(available_locales(), (std::vector<LocaleChoice>{
                                       {"Zz", "Aaa"}, {"de", "Deutsch"}, {"en", "English"}, {"en-GB", "en-GB"},
                                       {"ja", "日本語"}}));
}

TEST(Translations, ReplaceArg) {
    EXPECT_EQ(replace_arg("%{n} and %{n}", "n", "x"), "x and x");
    EXPECT_EQ(replace_arg("no placeholder", "n", "x"), "no placeholder");
    // Names are matched with their letter case, and a placeholder that does not match stays in the
    // text.
    EXPECT_EQ(replace_arg("%{N} %{n}", "n", "x"), "%{N} x");
    EXPECT_EQ(replace_arg("%{n}}", "n", "%{n}"), "%{n}}");  // the value is not scanned again by this call
    EXPECT_EQ(replace_arg("%{n}%{n}", "n", ""), "");
    // A value holding a later placeholder is filled by the later call.
    const std::string once = replace_arg("%{position} of %{total}", "position", "%{total}");
    // The first call gave "%{total} of %{total}", so this one fills both. The order of calls
    // matters wherever a value may itself contain a placeholder.
    EXPECT_EQ(replace_arg(once, "total", "9"), "9 of 9");
    EXPECT_EQ(replace_arg("%{other} stays", "n", "x"), "%{other} stays");
}

// The fallback to English works label by label: ja gives two of the seven texts and the rest come
// from en.json.
TEST(Translations, MessageBoxLabelsFollowTheLanguage) {
    TempDir dir;
    dir.write("en.json", R"({"message_box": {"ok": "OK", "cancel": "Cancel", "yes": "Yes", "no": "No",
                                             "retry": "Retry", "abort": "Abort", "ignore": "Ignore"}})");
    dir.write("ja.json", R"({"message_box": {"cancel": "キャンセル", "no": "いいえ"}})");
    load_locales(dir.str());
    set_locale("ja");
    EXPECT_EQ(translated_message_box_labels(),
              (MessageBoxLabels{"OK", "キャンセル", "Yes", "いいえ", "Retry", "Abort", "Ignore"}));
}

namespace {

// One long name over an object of many members: each member's key would
// repeat the whole name.
std::string long_name_over_members(std::size_t name_size, std::size_t members) {
    // With two members the result is {"a": "ja a", "nn...": {"m0": "x","m1": "x"}, "b": "ja b"}.
    // The short texts on both sides show whether reading goes on past the long group.
    std::string text = R"({"a": "ja a", ")" + std::string(name_size, 'n') + R"(": {)";
    for (std::size_t i = 0; i < members; ++i) text += (i ? ",\"m" : "\"m") + std::to_string(i) + R"(": "x")";
    return text + R"(}, "b": "ja b"})";
}

}  // namespace

// A 1.3 MB file (a 1 MB name over 20,000 members) once ran every start out
// of memory, and a 351 KB one (a 100 KB name) took 2 GB and 95 s: the first
// is over the file bound and left out whole, in the second only the keys
// over the key bound are.
TEST(Translations, LongNamesOverManyMembersAreBounded) {
    TempDir dir;
    dir.write("en.json", R"({"a": "en a", "b": "en b"})");
    dir.write("ja.json", long_name_over_members(1'000'000, 20'000));
    dir.write("de.json", long_name_over_members(100'000, 20'000));
    // These two checks hold the premise of the test: if the bound moved past either size, both
    // files would be handled by the same rule.
    ASSERT_GT(std::filesystem::file_size(dir.file("ja.json")), translations::kMaxTranslationFile);
    ASSERT_LT(std::filesystem::file_size(dir.file("de.json")), translations::kMaxTranslationFile);
    load_locales(dir.str());
    EXPECT_EQ(available_locales(), (std::vector<LocaleChoice>{{"de", "de"}, {"en", "en"}}));
    set_locale("de");
    // The helper writes "ja a" into de.json too; what counts is that it differs from the English
    // "en a", so the file itself answered.
    EXPECT_EQ(t("a"), "ja a");
    EXPECT_EQ(t("b"), "ja b");
    EXPECT_EQ(t(std::string(100'000, 'n') + ".m0"), std::string(100'000, 'n') + ".m0");

    translations::Entries entries;
    const auto tree = parse_json_tree(long_name_over_members(100'000, 20'000));
    ASSERT_TRUE(tree);
    // Flattening the tree directly shows that the key bound is applied there, before an entry is
    // stored, and not first at lookup.
    translations::flatten(*tree, "", entries);
    EXPECT_EQ(entries, (translations::Entries{{"a", "ja a"}, {"b", "ja b"}}));
}

// The bounds are inclusive: a key of kMaxTranslationKey bytes and a file of
// kMaxTranslationFile bytes are read, one byte more is left out.
TEST(Translations, KeyAndFileBoundsAreInclusive) {
    const std::size_t key = translations::kMaxTranslationKey;
    const std::string group(key / 2, 'g');
    // With a bound of 10 the group would take 5 bytes and this name 10 - 5 - 1 = 4, so the dotted
    // key is 5 + 1 + 4 = 10. The "x" added further down makes it 11.
    const std::string at_bound(key - group.size() - 1, 'k');  // group + "." + name == key bytes
    TempDir dir;
    dir.write("en.json", "{\"" + std::string(key, 'a') + "\": \"flat\", \"" + std::string(key + 1, 'b') +
                             "\": \"too long\", \"" + group + "\": {\"" + at_bound + "\": \"nested\", \"" +
                             at_bound + "x\": \"too long\"}}");
    std::string padded = R"({"padded": "read"})";
    // White space after the object is allowed, so spaces bring the file to the exact size without
    // changing what it says.
    padded += std::string(translations::kMaxTranslationFile - padded.size(), ' ');
    dir.write("at.json", padded);
    dir.write("over.json", padded + " ");
    load_locales(dir.str());
    set_locale("en");
    EXPECT_EQ(t(std::string(key, 'a')), "flat");
    EXPECT_EQ(t(group + "." + at_bound), "nested");
    EXPECT_EQ(t(std::string(key + 1, 'b')), std::string(key + 1, 'b'));
    EXPECT_EQ(t(group + "." + at_bound + "x"), group + "." + at_bound + "x");
    set_locale("at");
    EXPECT_EQ(t("padded"), "read");
    EXPECT_EQ(available_locales(), (std::vector<LocaleChoice>{{"at", "at"}, {"en", "en"}}));
}
