/*
 * Converts between a settings record and the plain state of the sheet's controls: form_from fills
 * a form, and collect builds a new record from it. The two are mirror images, so a row number
 * given a meaning in one must keep it in the other. Theme names are split into two groups on the
 * way in and looked up by group and row on the way out. Number fields stay as typed text until
 * collect parses them, so bad text turns into a fallback or a clamped value there, never into an
 * error.
 */
#include "core/settings/settings_form.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace settings_form {

namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The length of the UTF-8 sequence starting at `text[i]` and its code point;
// a malformed byte counts as one byte that is no white space.
std::pair<std::size_t, char32_t> decode_at(std::string_view text, std::size_t i) {
    // The lead byte's high bits give the length, its low bits the first part of the code point,
    // and each following byte adds six more. E3 80 80 has length 3: 0x3, then 0xC0, then 0x3000,
    // which is white space.
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    // Reporting length 1 keeps callers moving forward, so the next byte is tried as a fresh start.
    // The length test also keeps the loop below from reading past the end of the text.
    if (n == 0 || i + n > text.size()) return {1, 0xFFFD};
    char32_t c = n == 1 ? b : b & (0xFF >> (n + 1));
    for (std::size_t k = 1; k < n; ++k) {
        const auto cont = static_cast<unsigned char>(text[i + k]);
        if ((cont >> 6) != 0x2) return {1, 0xFFFD};
        c = (c << 6) | (cont & 0x3F);
    }
    return {n, c};
}

// The result is a view into the caller's text and lives no longer than it does.
std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto [n, c] = decode_at(text, begin);
        if (!is_white_space(c)) break;
        begin += n;
    }
    // From the back: find the last code point that is no white space.
    std::size_t end = begin;
    // Scans forward because a sequence's length is known only from its first byte. `end` moves
    // past each code point that is not white space, so inner spaces survive; text that is all
    // white space leaves it at `begin` and gives an empty view.
    for (std::size_t i = begin; i < text.size();) {
        const auto [n, c] = decode_at(text, i);
        i += n;
        if (!is_white_space(c)) end = i;
    }
    return text.substr(begin, end - begin);
}

std::optional<std::uint64_t> read_unsigned(std::string_view text, std::uint64_t width_max) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // Checked after the sign is taken off, so a lone "+" is refused too.
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(ch - '0');
        // Tests for overflow before it can happen. With a width of 255 and 25 read so far, a 5
        // passes (250 / 10 = 25) and gives 255, while a 6 is refused (249 / 10 = 24). `width_max`
        // must be at least 9, or the subtraction would wrap.
        if (value > (width_max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::size_t> row_of(std::size_t row) { return row; }

std::size_t row_or_zero(std::optional<std::size_t> row) { return row.value_or(0); }

// Rounded half away from zero, clamped to [lo, hi] before the cast.
std::uint8_t rounded_in(double value, double lo, double hi, std::uint8_t fallback) {
    // Clamping does not remove a NaN, and casting one to an integer is undefined. The bounds
    // passed in must themselves lie in 0..255 for the cast below to be valid.
    if (!std::isfinite(value)) return fallback;
    return static_cast<std::uint8_t>(std::clamp(std::round(value), lo, hi));
}

}  // namespace

std::vector<std::string> sorted_theme_names(std::vector<ThemeName> themes) {
    // Being stable, the sort leaves entries with the same name and darkness in the order they
    // came.
    std::stable_sort(themes.begin(), themes.end(), [](const ThemeName& a, const ThemeName& b) {
        if (a.dark != b.dark) return !a.dark;
        return a.name < b.name;
    });
    std::vector<std::string> names;
    names.reserve(themes.size());
    for (auto& t : themes) names.push_back(std::move(t.name));
    return names;
}

ThemeGroups theme_groups(const std::vector<std::string>& sorted_names, const std::vector<std::string>& builtin_names,
                         std::string system_text) {
    ThemeGroups groups;
    // The system entry must come first: initial_theme falls back to group 0, row 0, and relies on
    // finding it there.
    groups.builtin.push_back(std::move(system_text));
    for (const auto& name : sorted_names) {
        const bool builtin = std::find(builtin_names.begin(), builtin_names.end(), name) != builtin_names.end();
        (builtin ? groups.builtin : groups.files).push_back(name);
    }
    return groups;
}

Selection initial_theme(const ThemeGroups& groups, std::string_view theme) {
    if (auto f = std::find(groups.files.begin(), groups.files.end(), theme); f != groups.files.end())
        return {1, static_cast<std::size_t>(f - groups.files.begin())};
    if (auto b = std::find(groups.builtin.begin(), groups.builtin.end(), theme); b != groups.builtin.end())
        return {0, static_cast<std::size_t>(b - groups.builtin.begin())};
    return {0, 0};
}

std::string collected_theme(const ThemeGroups& groups, std::optional<Selection> selected,
                            std::string_view system_text) {
    if (!selected || selected->group > 1) return {};
    const auto& list = selected->group == 0 ? groups.builtin : groups.files;
    if (selected->row >= list.size()) return {};
    const std::string& text = list[selected->row];
    // The system entry is recognised by its text, not its row, so the text given here must be the
    // one the form was filled with; otherwise the translated label would be stored as a theme
    // name.
    return text == system_text ? std::string() : text;
}

NumberLimits number_limits(NumberField field) {
    constexpr auto u64 = std::numeric_limits<std::uint64_t>::max();
    constexpr std::uint64_t u8 = std::numeric_limits<std::uint8_t>::max();
    switch (field) {
        case NumberField::HistoryLimit: return {u64, 20, 1, 100};
        case NumberField::SearchHistoryLimit: return {u64, 20, 1, 100};
        case NumberField::ScrollSpeed: return {u8, 5, 1, 10};
        case NumberField::ScrollEasing: return {u8, 3, 1, 5};
    }
    return {u64, 20, 1, 100};
}

std::uint64_t parse_number(std::string_view text, NumberField field) {
    const NumberLimits limits = number_limits(field);
    // Too wide and merely out of range end differently. For ScrollSpeed, "300" does not fit 255
    // and gives the fallback 5, while "200" fits and is clamped to 10; "0" becomes 1.
    const std::uint64_t value = read_unsigned(trim_white_space(text), limits.width_max).value_or(limits.fallback);
    return std::clamp(value, limits.minimum, limits.maximum);
}

std::uint8_t stored_strength(double value) {
    // Rounded into 0..255 first, as a preview would be, then into the stored range.
    const std::uint8_t rounded = preview_strength(value);
    return static_cast<std::uint8_t>(std::clamp<int>(rounded, kStrengthMin, kStrengthMax));
}

std::uint8_t preview_strength(double value) { return rounded_in(value, 0, 255, kDefaultStrength); }

SettingsForm form_from(const AppConfig& config, FormInputs inputs) {
    SettingsForm form;
    form.locales = std::move(inputs.locales);
    form.stored_locale = config.locale;
    for (std::size_t i = 0; i < form.locales.size(); ++i) {
        // When no code matches, `language` stays empty, which collect takes as the sign to return
        // `stored_locale`.
        if (form.locales[i].code == config.locale) {
            form.language = i;
            break;
        }
    }
    form.themes = theme_groups(inputs.theme_names, inputs.builtin_theme_names, std::move(inputs.system_theme_text));
    // Needs `form.themes` from the line above, since the selection is a position in those groups.
    form.theme = initial_theme(form.themes, config.theme);
    form.view_mode = row_of(config.view_mode == ViewMode::Single ? 1 : 0);
    form.page_layout = row_of(config.page_layout == PageLayout::Spread ? 1 : 0);
    // Rows run the other way round here: row 0 means the cover is on, and collect tests for 0
    // accordingly.
    form.cover = row_of(config.spread_cover ? 0 : 1);
    form.binding = row_of(config.binding == BindingSide::Right ? 1 : 0);
    switch (config.zoom_mode) {
        case ZoomMode::FitWidth: form.zoom = 0; break;
        case ZoomMode::FitPage: form.zoom = 1; break;
        case ZoomMode::ActualSize: form.zoom = 2; break;
    }
    form.history_limit = std::to_string(config.history_limit);
    form.search_history_limit = std::to_string(config.search_history_limit);
    form.scroll_speed = std::to_string(config.scroll_speed);
    form.scroll_easing = std::to_string(config.scroll_easing);
    form.restore_page = row_of(config.restore_page ? 1 : 0);
    form.battery_saver = row_of(config.battery_saver ? 1 : 0);
    form.backup = row_of(config.backup_on_overwrite ? 1 : 0);
    form.strength = std::clamp<int>(config.invert_strength, kStrengthMin, kStrengthMax);
    return form;
}

AppConfig collect(const SettingsForm& form, std::string_view system_theme_text) {
    AppConfig c;
    // An empty select is a language nobody chose: what the user reads now
    // stays (an empty one follows the system's language).
    if (!form.language) c.locale = form.stored_locale;
    else c.locale = *form.language < form.locales.size() ? form.locales[*form.language].code : std::string();
    c.theme = collected_theme(form.themes, form.theme, system_theme_text);
    // An empty optional equals no number, so a select without a choice falls to the last
    // alternative: Continuous here, and likewise Single, Left and FitWidth below.
    c.view_mode = form.view_mode == 1u ? ViewMode::Single : ViewMode::Continuous;
    c.page_layout = form.page_layout == 1u ? PageLayout::Spread : PageLayout::Single;
    // An empty select counts as row 0, so the cover is on.
    c.spread_cover = row_or_zero(form.cover) == 0;
    c.binding = form.binding == 1u ? BindingSide::Right : BindingSide::Left;
    c.zoom_mode = form.zoom == 1u ? ZoomMode::FitPage : form.zoom == 2u ? ZoomMode::ActualSize : ZoomMode::FitWidth;
    c.history_limit = parse_number(form.history_limit, NumberField::HistoryLimit);
    c.search_history_limit = parse_number(form.search_history_limit, NumberField::SearchHistoryLimit);
    c.restore_page = form.restore_page == 1u;
    // The cast loses nothing, because parse_number has already limited the value to 10 here and to
    // 5 for the easing.
    c.scroll_speed = static_cast<std::uint8_t>(parse_number(form.scroll_speed, NumberField::ScrollSpeed));
    c.scroll_easing = static_cast<std::uint8_t>(parse_number(form.scroll_easing, NumberField::ScrollEasing));
    c.invert_strength = stored_strength(form.strength);
    // Compared with "not 0" rather than "is 1", so an empty select leaves the backup on, whereas
    // `restore_page` and `battery_saver` read empty as off.
    c.backup_on_overwrite = form.backup != 0u;
    c.battery_saver = form.battery_saver == 1u;
    c.print_printer.clear();
    c.print_settings.clear();
    c.history.clear();
    c.window.reset();
    return c;
}

}  // namespace settings_form
