/*
 * Reads themes from JSON files, keeps them by name beside two built-in ones, and turns the current
 * theme into one colour per key. Files go through read_theme_folder and parse_theme_file into
 * ThemeRegistry, where a later theme replaces an earlier one of the same name. ThemeState::resolve
 * fills gaps in the current theme from the built-in theme of the same mode. The contrast fix works
 * on resolved colours, so it has to be computed and applied after resolve, and again after each
 * new resolve.
 */
#include "core/theme/theme.h"

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/platform.h"

namespace theme {

namespace {

// Indexed by the numeric value of ColorKey, so the order here must match the enum. These strings
// are also the keys looked up in a theme file's "colors" object, and renaming one makes existing
// files lose that colour.
constexpr std::array<std::string_view, kColorKeyCount> kKeyNames = {
    "background",
    "foreground",
    "border",
    "ring",
    "link",
    "drag.border",
    "muted.foreground",
    "title_bar.background",
    "button.hover.background",
    "button.active.background",
    "input.border",
    "danger.background",
    "status_bar.background",
    "scrollbar.thumb.background",
    "scrollbar.thumb.hover.background",
    "popover.background",
    "popover.foreground",
    "sidebar.background",
    "sidebar.foreground",
    "list.hover.background",
    "list.active.background",
    "tab_bar.background",
    "window.border",
    "selection.background",
    "primary.background",
    "muted.background",
};

ThemeConfig make_theme(std::string name, ThemeMode mode,
                       std::initializer_list<std::pair<ColorKey, std::string_view>> entries) {
    ThemeConfig t{std::move(name), mode, {}};
    // The parse result is used without a check, so each entry must be a well-formed hex colour.
    for (const auto& [key, hex] : entries) t.colors[std::string(key_name(key))] = *parse_hex_color(hex);
    return t;
}

// The built-in themes leave out `link`, so the program's accent takes its own
// colour under them; the kit still needs a link colour for itself.
Hsla kit_link_fallback(ThemeMode mode) {
    return *parse_hex_color(mode == ThemeMode::Dark ? "#58a6ff" : "#0969da");
}

}  // namespace

std::string_view key_name(ColorKey key) { return kKeyNames[static_cast<std::size_t>(key)]; }

// The match is exact, letter case included; an unknown name gives no key.
std::optional<ColorKey> key_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kColorKeyCount; ++i) {
        if (kKeyNames[i] == name) return static_cast<ColorKey>(i);
    }
    return std::nullopt;
}

const ThemeConfig& default_light_theme() {
    using K = ColorKey;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The selection colour carries its alpha in the last two digits: 0x40 is 64 / 255,
    // about 0.25.
    static const ThemeConfig t = make_theme("Default Light", ThemeMode::Light,
        {{K::Background, "#ffffff"}, {K::Foreground, "#1f2328"}, {K::Border, "#d0d7de"}, {K::Ring, "#0969da"},
         {K::DragBorder, "#0969da"}, {K::MutedForeground, "#656d76"}, {K::TitleBarBackground, "#f6f8fa"},
         {K::ButtonHoverBackground, "#eaeef2"}, {K::ButtonActiveBackground, "#d0d7de"},
         {K::InputBorder, "#d0d7de"}, {K::DangerBackground, "#cf222e"}, {K::StatusBarBackground, "#f6f8fa"},
         {K::ScrollbarThumbBackground, "#8c959f"}, {K::ScrollbarThumbHoverBackground, "#6e7781"},
         {K::PopoverBackground, "#ffffff"}, {K::PopoverForeground, "#1f2328"}, {K::SidebarBackground, "#f6f8fa"},
         {K::SidebarForeground, "#1f2328"}, {K::ListHoverBackground, "#eef1f4"}, {K::ListActiveBackground, "#ddf4ff"},
         {K::TabBarBackground, "#f6f8fa"}, {K::WindowBorder, "#d0d7de"}, {K::SelectionBackground, "#0969da40"},
         {K::PrimaryBackground, "#0969da"}, {K::MutedBackground, "#f6f8fa"}});
    return t;
}

const ThemeConfig& default_dark_theme() {
    using K = ColorKey;
    static const ThemeConfig t = make_theme("Default Dark", ThemeMode::Dark,
        {{K::Background, "#0d1117"}, {K::Foreground, "#e6edf3"}, {K::Border, "#30363d"}, {K::Ring, "#1f6feb"},
         {K::DragBorder, "#388bfd"}, {K::MutedForeground, "#8d96a0"}, {K::TitleBarBackground, "#161b22"},
         {K::ButtonHoverBackground, "#21262d"}, {K::ButtonActiveBackground, "#30363d"},
         {K::InputBorder, "#30363d"}, {K::DangerBackground, "#da3633"}, {K::StatusBarBackground, "#161b22"},
         {K::ScrollbarThumbBackground, "#484f58"}, {K::ScrollbarThumbHoverBackground, "#6e7681"},
         {K::PopoverBackground, "#161b22"}, {K::PopoverForeground, "#e6edf3"}, {K::SidebarBackground, "#161b22"},
         {K::SidebarForeground, "#e6edf3"}, {K::ListHoverBackground, "#1c2128"}, {K::ListActiveBackground, "#1f6feb33"},
         {K::TabBarBackground, "#010409"}, {K::WindowBorder, "#30363d"}, {K::SelectionBackground, "#388bfd66"},
         {K::PrimaryBackground, "#1f6feb"}, {K::MutedBackground, "#161b22"}});
    return t;
}

// Fails only when the document as a whole has the wrong shape. A theme without a usable name or
// mode is skipped and the others still load, so success can also mean an empty list.
std::expected<std::vector<ThemeConfig>, ThemeFileError> parse_theme_file(std::string_view text) {
    // With exceptions off, a syntax error comes back as a discarded value, which has to be tested
    // before anything else.
    const auto doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) return std::unexpected(ThemeFileError{"not valid JSON"});
    if (!doc.is_object()) return std::unexpected(ThemeFileError{"not a JSON object"});
    const auto themes = doc.find("themes");
    if (themes == doc.end() || !themes->is_array()) return std::unexpected(ThemeFileError{"no \"themes\" list"});

    std::vector<ThemeConfig> out;
    for (const auto& item : *themes) {
        if (!item.is_object()) continue;
        const auto name = item.find("name");
        const auto mode = item.find("mode");
        // The type test must come before get_ref, which throws when the value is not a string.
        if (name == item.end() || !name->is_string() || name->get_ref<const std::string&>().empty()) continue;
        if (mode == item.end() || !mode->is_string()) continue;
        ThemeConfig t;
        t.name = name->get<std::string>();
        const auto& m = mode->get_ref<const std::string&>();
        if (m == "light") t.mode = ThemeMode::Light;
        else if (m == "dark") t.mode = ThemeMode::Dark;
        else continue;
        // A theme without a "colors" object is kept; resolve then takes its colours from the
        // built-in theme.
        if (const auto colors = item.find("colors"); colors != item.end() && colors->is_object()) {
            for (const auto& [key, value] : colors->items()) {
                if (!value.is_string()) continue;
                // A colour that does not parse is left out rather than failing the theme, so
                // resolve fills it in. Keys that are not in kKeyNames are stored too, but resolve
                // never looks them up.
                if (auto c = parse_hex_color(value.get_ref<const std::string&>())) t.colors[key] = *c;
            }
        }
        out.push_back(std::move(t));
    }
    return out;
}

// Each key takes the theme's own colour, else the built-in one for the mode, else the link
// fallback. The last case serves `link`: under the built-in dark theme it ends as #58a6ff. Every
// slot is overwritten, which also discards an applied contrast fix.
void ThemeState::resolve() {
    const ThemeConfig& config = current();
    const ThemeConfig& builtin = mode == ThemeMode::Dark ? default_dark_theme() : default_light_theme();
    for (std::size_t i = 0; i < kColorKeyCount; ++i) {
        const std::string key(kKeyNames[i]);
        if (auto it = config.colors.find(key); it != config.colors.end()) colors[i] = it->second;
        else if (auto b = builtin.colors.find(key); b != builtin.colors.end()) colors[i] = b->second;
        else colors[i] = kit_link_fallback(mode);
    }
}

std::optional<ContrastFix> theme_contrast_fix(const ThemeState& state) {
    using K = ColorKey;
    // Each colour has to stand out from all four surfaces, so the least favourable one decides.
    const Hsla backgrounds[] = {state.color(K::Background), state.color(K::PopoverBackground),
                                state.color(K::TitleBarBackground), state.color(K::SidebarBackground)};
    const Hsla target = state.color(K::Foreground);
    ContrastFix fix;
    fix.input_border = raise_contrast(state.color(K::InputBorder), backgrounds, target, 3.0f);
    fix.ring = raise_contrast(state.color(K::Ring), backgrounds, target, 3.0f);
    fix.thumb = raise_contrast(state.color(K::ScrollbarThumbBackground), backgrounds, target, 3.0f);
    // The hover thumb is measured against the thumb after its fix, so the thumb must be done
    // first. If the fixed thumb reaches 3.4, hover must reach 3.4 as well, or it could look
    // fainter than the thumb at rest.
    const float hover_min = std::max(3.0f, contrast_ratio(fix.thumb, backgrounds));
    fix.thumb_hover = raise_contrast(state.color(K::ScrollbarThumbHoverBackground), backgrounds, target, hover_min);
    // Exact comparison works because raise_contrast returns its input untouched when the contrast
    // is already enough.
    if (fix.input_border == state.color(K::InputBorder) && fix.ring == state.color(K::Ring) &&
        fix.thumb == state.color(K::ScrollbarThumbBackground) &&
        fix.thumb_hover == state.color(K::ScrollbarThumbHoverBackground)) {
        return std::nullopt;
    }
    return fix;
}

void apply_contrast_fix(ThemeState& state, const ContrastFix& fix) {
    state.color(ColorKey::InputBorder) = fix.input_border;
    state.color(ColorKey::Ring) = fix.ring;
    state.color(ColorKey::ScrollbarThumbBackground) = fix.thumb;
    state.color(ColorKey::ScrollbarThumbHoverBackground) = fix.thumb_hover;
}

// Problems with the folder or a single file are never reported: a folder that cannot be opened
// gives an empty list, and a file that cannot be read or parsed is passed over.
std::vector<ThemeConfig> read_theme_folder(const std::string& dir, const std::atomic<bool>* stop) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<fs::path> files;
    // The error_code forms keep a missing folder from throwing. An error midway ends the walk, and
    // the files found so far are still used.
    for (fs::directory_iterator it(fs::u8path(dir), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->path().extension() == ".json" && it->is_regular_file(type_ec)) files.push_back(it->path());
    }
    // Directory order is unspecified. Sorting makes it predictable which file wins when two define
    // a theme of the same name: the later path does.
    std::sort(files.begin(), files.end());
    std::vector<ThemeConfig> out;
    for (const auto& file : files) {
        // Checked between files, so a stop lets the current file finish and returns the themes
        // read up to then.
        if (stop && stop->load(std::memory_order_relaxed)) break;
        const auto u8 = file.u8string();
        // The bound is checked before anything is read.
        auto bytes = platform::read_file(std::string(u8.begin(), u8.end()), kMaxThemeFile);
        if (!bytes) continue;  // an unreadable file is simply not in the registry
        auto parsed = parse_theme_file(*bytes);
        if (!parsed) continue;
        std::move(parsed->begin(), parsed->end(), std::back_inserter(out));
    }
    return out;
}

// Puts the built-in themes in place at once, so the registry is never empty.
ThemeRegistry::ThemeRegistry() { set_folder_themes({}); }

void ThemeRegistry::reload_folder(const std::string& dir) { set_folder_themes(read_theme_folder(dir)); }

// Rebuilds the whole list, which drops folder themes from an earlier call and makes pointers
// returned by find invalid.
void ThemeRegistry::set_folder_themes(std::vector<ThemeConfig> themes) {
    themes_ = {default_light_theme(), default_dark_theme()};
    index_.clear();
    for (std::size_t i = 0; i < themes_.size(); ++i) index_.emplace(themes_[i].name, i);
    themes_.reserve(themes_.size() + themes.size());
    for (auto& t : themes) {
        // A new name gets the next free position, 2 for the first one. A name already present
        // keeps its place and only its theme is replaced, so a folder theme called "Default Dark"
        // takes over position 1.
        const auto [at, added] = index_.try_emplace(t.name, themes_.size());
        if (added) themes_.push_back(std::move(t));
        else themes_[at->second] = std::move(t);
    }
}

// Gives null for an unknown name. The pointer leads into themes_, so it must not be kept across
// set_folder_themes or reload_folder.
const ThemeConfig* ThemeRegistry::find(std::string_view name) const {
    const auto at = index_.find(name);
    return at == index_.end() ? nullptr : &themes_[at->second];
}

std::vector<std::string> ThemeRegistry::sorted_names() const {
    std::vector<std::string> names;
    for (const auto& t : themes_) names.push_back(t.name);
    // Sorted by character value, which puts capitals before small letters.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace theme
