/*
 * Checks the shipped English and Japanese texts against the keys the program uses and against each
 * other. The wanted keys come from two places: a fixed list, and a scan of the sources for quoted
 * strings that look like keys. The scan is steered by the groups found in en.json, so that file is
 * read first. Most checks read the JSON files straight from the source tree and share nothing; the
 * last test instead loads the folder through the translations module, whose table and chosen
 * locale stay set for the rest of the process.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "core/config/json_tree.h"
#include "core/i18n/translations.h"

// Every key the program looks up must have a text in each shipped language.

namespace {

namespace fs = std::filesystem;

// Keys the viewer, the shell, the editor, printing and the settings sheet look up.
const char* const kProgramKeys[] = {
    "app.drop_message", "bookmark.clear", "bookmark.dialog_message", "bookmark.dialog_ok",
    "bookmark.dialog_title", "bookmark.empty", "bookmark.error_missing", "bookmark.error_name",
    "bookmark.error_page", "bookmark.error_title", "bookmark.last_read", "bookmark.name_placeholder",
    "bookmark.remove", "bookmark.rename", "bookmark.rename_message", "bookmark.rename_ok",
    "bookmark.rename_title", "dialog.open_title", "dialog.pdf_filter", "editor.close", "editor.combine",
    "editor.confirm_discard", "editor.delete", "editor.error_changed", "editor.error_import", "editor.error_no_document",
    "editor.error_password", "editor.error_replace", "editor.error_unreadable", "editor.error_write",
    "editor.extract", "editor.insert", "editor.insert_after", "editor.insert_before", "editor.inserted",
    "editor.key_extend_down", "editor.key_extend_end", "editor.key_extend_home", "editor.key_extend_left",
    "editor.key_extend_page_down", "editor.key_extend_page_up", "editor.key_extend_right",
    "editor.key_extend_up", "editor.key_insert_position", "editor.key_move_down", "editor.key_move_end",
    "editor.key_move_home", "editor.key_move_left", "editor.key_move_page_down", "editor.key_move_page_up",
    "editor.key_move_right", "editor.key_move_up", "editor.key_toggle_focus", "editor.key_zoom_in",
    "editor.key_zoom_out", "editor.open", "editor.overwrite", "editor.overwritten",
    "editor.overwritten_backup", "editor.overwritten_backup_close_failed", "editor.overwritten_close_failed",
    "editor.pick_combine", "editor.pick_insert", "editor.redo", "editor.save_as",
    "editor.save_title", "editor.saved", "editor.saved_close_failed", "editor.selection_count", "editor.suffix_edited",
    "editor.suffix_extracted", "editor.title", "editor.undo", "editor.working_loading",
    "editor.working_saving", "error.open_file", "error.open_format", "error.open_other", "error.open_title",
    "error.pdfium_message", "error.pdfium_title", "history.clear", "history.empty", "history.forget",
    "history.missing_message", "history.missing_title", "keymap.close", "keymap.group_edit",
    "keymap.group_file", "keymap.group_nav", "keymap.group_panel", "keymap.group_search",
    "keymap.group_select", "keymap.group_tab", "keymap.group_view", "keymap.hint", "keymap.title",
    "link.cancel", "link.message", "link.open", "link.skip", "link.title", "locale.language",
    "locale.language_name", "menu.bookmark_add", "menu.bookmark_remove", "menu.copy", "menu.last_read",
    "menu.select_all", "message_box.abort", "message_box.cancel", "message_box.ignore", "message_box.no",
    "message_box.ok", "message_box.retry", "message_box.yes", "password.cancel", "password.message",
    "password.ok", "password.placeholder", "password.title", "password.wrong", "print.cancel",
    "print.cancelling", "print.custom_placeholder", "print.dialog_cancel", "print.dialog_copies",
    "print.dialog_pages", "print.dialog_printer", "print.error_empty", "print.error_invalid",
    "print.error_range", "print.failed_no_printer", "print.failed_other", "print.failed_printer",
    "print.failed_render", "print.failed_spool", "print.not_allowed", "print.preferences",
    "print.print_button", "print.printing", "print.range_all", "print.range_current", "print.range_custom",
    "print.title", "search.close", "search.history", "search.history_clear", "search.history_empty",
    "search.history_forget", "search.hit_list", "search.hits", "search.hits_searching", "search.match_case",
    "search.next_hit", "search.not_found", "search.placeholder", "search.prev_hit", "search.regex",
    "search.regex_error", "search.searching", "search.whole_word", "settings.apply", "settings.backup_off",
    "settings.backup_on", "settings.backup_on_overwrite", "settings.battery_off", "settings.battery_on",
    "settings.battery_saver", "settings.binding", "settings.binding_left", "settings.binding_right",
    "settings.cancel", "settings.cover_paired", "settings.cover_separate", "settings.default_pdf_set",
    "settings.default_pdf_unset", "settings.group_behavior", "settings.group_display",
    "settings.group_history", "settings.group_other", "settings.history_limit",
    "settings.initial_page_layout", "settings.initial_view_mode", "settings.initial_zoom",
    "settings.invert_strength", "settings.pdfium_version", "settings.restore_off", "settings.restore_on",
    "settings.restore_page", "settings.scroll_easing", "settings.scroll_speed",
    "settings.search_history_limit", "settings.spread_cover", "settings.theme", "settings.theme_builtin",
    "settings.theme_files", "settings.theme_system", "settings.title", "sidebar.bookmarks", "sidebar.outline",
    "sidebar.search_hits", "sidebar.thumbnails", "status.pages", "status.version", "tab.close", "tab.next",
    "tab.prev", "tab.untitled", "toolbar.bookmarks", "toolbar.first_page", "toolbar.fit_page",
    "toolbar.fit_width", "toolbar.fullscreen", "toolbar.go_back", "toolbar.go_forward", "toolbar.history",
    "toolbar.invert", "toolbar.last_page", "toolbar.last_read", "toolbar.layout_single",
    "toolbar.layout_spread", "toolbar.mode_continuous", "toolbar.mode_single", "toolbar.more",
    "toolbar.next_page", "toolbar.open", "toolbar.outline", "toolbar.page_editor", "toolbar.page_input",
    "toolbar.page_layout", "toolbar.prev_page", "toolbar.print", "toolbar.rotate_ccw", "toolbar.rotate_cw",
    "toolbar.search", "toolbar.settings", "toolbar.thumbnails", "toolbar.view_mode", "toolbar.zoom_actual",
    "toolbar.zoom_fit_page", "toolbar.zoom_fit_width", "toolbar.zoom_in", "toolbar.zoom_input",
    "toolbar.zoom_out", "toolbar.zoom_reset", "update.dismiss", "update.message", "update.reload",
};

// Reads in binary mode so that the UTF-8 texts arrive byte for byte. A file that cannot be opened
// gives an empty string rather than an error, so it is up to the caller to notice.
std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Reads one language into a flat map from dotted key to text. The file is parsed anew on each
// call, without touching the table that t() uses.
translations::Entries entries_of(const std::string& code) {
    const auto tree = parse_json_tree(slurp(fs::path(TARVOK_SOURCE_DIR) / "locales" / (code + ".json")));
    // Not an ASSERT, because those return without a value and this function has to return one. A
    // file that does not parse is reported here and gives an empty map, so the caller's own checks
    // fail as well.
    EXPECT_TRUE(tree.has_value()) << code;
    translations::Entries entries;
    if (tree) translations::flatten(*tree, "", entries);
    return entries;
}

// Keys quoted in the sources: t("group.name") and the key tables that feed t().
// Theme colour names ("sidebar.background") share groups with the keys and are left out.
std::set<std::string> keys_in_sources(const std::set<std::string>& groups) {
    std::set<std::string> keys;
    // Matches a whole quoted string of a lower-case group, a dot and a name: "message_box.ok"
    // gives "message_box" and "ok". The group stops at the first dot, while the name may hold
    // more. The raw string needs its own delimiter because the pattern itself contains a bracket
    // followed by a quote.
    const std::regex literal(R"re("([a-z][a-z0-9_]*)\.([a-z0-9_.]+)")re");
    // Tried on the name without its group, and only at its end. The word must start the name or
    // follow a dot or underscore, so "background" and "tab_background" are left out, but
    // "mybackground" is kept.
    const std::regex colour(R"re((^|[._])(background|foreground|border)$)re");
    for (const auto& e : fs::recursive_directory_iterator(fs::path(TARVOK_SOURCE_DIR) / "src")) {
        const auto ext = e.path().extension();
        if (ext != ".cpp" && ext != ".h") continue;
        // Has to be a named variable: the matches found below point into this text, and a
        // temporary string would be gone before the loop read them.
        const std::string text = slurp(e.path());
        for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it)
            if (groups.contains((*it)[1].str()) && !std::regex_search((*it)[2].str(), colour))
                keys.insert((*it)[1].str() + "." + (*it)[2].str());
    }
    return keys;
}

// Collects the distinct %{name} marks of a text. Being a set, it ignores order and repetition, so
// a translation may move a mark to suit its grammar and still agree with the English.
std::set<std::string> placeholders(const std::string& text) {
    std::set<std::string> out;
    const std::regex p(R"(%\{[a-z_]+\})");
    for (std::sregex_iterator it(text.begin(), text.end(), p), end; it != end; ++it) out.insert(it->str());
    return out;
}

}  // namespace

TEST(LocaleFiles, EveryKeyHasATextInEveryLanguage) {
    const auto en = entries_of("en");
    const auto ja = entries_of("ja");
    std::set<std::string> groups;
    // "editor.close" gives "editor". The groups keep other dotted strings, such as file names, out
    // of the scan. The fixed list does not pass through this filter, so its keys are still
    // demanded when en.json lacks their whole group.
    for (const auto& [key, text] : en) groups.insert(key.substr(0, key.find('.')));

    std::set<std::string> wanted(std::begin(kProgramKeys), std::end(kProgramKeys));
    const auto used = keys_in_sources(groups);
    // Guards the scan itself. With a wrong folder or a broken pattern it would return nothing, and
    // the loop below would pass on the fixed list alone.
    EXPECT_TRUE(used.contains("message_box.ok")) << "the source scan found nothing";
    wanted.insert(used.begin(), used.end());
    // The checks in this loop are not fatal, so one run names every missing key in both languages.
    for (const auto& key : wanted) {
        EXPECT_TRUE(en.contains(key)) << key << " missing in en.json";
        EXPECT_TRUE(ja.contains(key)) << key << " missing in ja.json";
    }
}

TEST(LocaleFiles, LanguagesAgreeOnKeysAndPlaceholders) {
    const auto en = entries_of("en");
    const auto ja = entries_of("ja");
    // Together with the loop this proves that the key sets are equal: if every English key is in
    // the Japanese file and the counts match, the Japanese file can have no key of its own. Such
    // an extra key shows up only here, as a difference in size.
    EXPECT_EQ(en.size(), ja.size());
    for (const auto& [key, text] : en) {
        const auto other = ja.find(key);
        if (other == ja.end()) {
            ADD_FAILURE() << key << " only in en.json";
            // There is no Japanese text to compare with, and reading through the end iterator
            // below would be undefined.
            continue;
        }
        EXPECT_EQ(placeholders(text), placeholders(other->second)) << key;
        EXPECT_FALSE(text.empty()) << key;
    }
    // Each file gives its language's name in that language. These are the same names that the
    // loaded locales show as display_name in the last test.
    EXPECT_EQ(en.at("locale.language_name"), "English");
    EXPECT_EQ(ja.at("locale.language_name"), "日本語");
}

// The comparison of languages would still pass if both had lost the same placeholder. This test
// ties the English texts to fixed names, and the agreement between the files carries that over to
// the Japanese ones.
TEST(LocaleFiles, NamedPlaceholdersArePresent) {
    const auto en = entries_of("en");
    // One pair for each placeholder, so a text with two of them is listed twice, as "search.hits"
    // is for its position and its total.
    const std::pair<const char*, const char*> expected[] = {
        {"error.pdfium_message", "%{detail}"},    {"history.missing_message", "%{path}"},
        {"error.open_format", "%{name}"},         {"error.open_file", "%{name}"},
        {"error.open_other", "%{name}"},          {"password.message", "%{name}"},
        {"search.hits", "%{position}"},           {"search.hits", "%{total}"},
        {"search.hits_searching", "%{position}"}, {"search.hits_searching", "%{total}"},
        {"editor.selection_count", "%{selected}"}, {"editor.selection_count", "%{total}"},
        {"editor.inserted", "%{count}"},          {"editor.saved", "%{name}"},
        {"editor.overwritten_backup", "%{name}"}, {"status.pages", "%{count}"},
        {"editor.saved_close_failed", "%{name}"}, {"editor.overwritten_backup_close_failed", "%{name}"},
        {"status.version", "%{version}"},         {"print.error_range", "%{total}"},
    };
    // at() throws for a key that en.json does not have, which fails the test there and leaves the
    // remaining pairs unchecked.
    for (const auto& [key, placeholder] : expected)
        EXPECT_NE(en.at(key).find(placeholder), std::string::npos) << key << " lacks " << placeholder;
}

TEST(LocaleFiles, ShippedFolderLoads) {
    translations::load_locales((fs::path(TARVOK_SOURCE_DIR) / "locales").string());
    const auto locales = translations::available_locales();
    // Fatal, because the two lines below index the list. Those lines also fix the order, English
    // before Japanese.
    ASSERT_EQ(locales.size(), 2u);
    EXPECT_EQ(locales[0].display_name, "English");
    EXPECT_EQ(locales[1].display_name, "日本語");
    translations::set_locale("ja");
    // A key without a loaded text shows itself, so getting the Japanese word proves that the table
    // was filled and that the locale was switched.
    EXPECT_EQ(translations::t("message_box.cancel"), "キャンセル");
}
