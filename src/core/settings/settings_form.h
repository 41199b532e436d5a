#pragma once
// The settings sheet without its widgets: the state of every control filled
// from a settings record, the lists the language and theme selects show, and
// the record collected back from the controls. Plain values, any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/app_config.h"

namespace settings_form {

struct LocaleChoice {
    std::string code;
    std::string display_name;
    bool operator==(const LocaleChoice&) const = default;
};

// A position in a select: group and row, both from 0. Plain selects have one group.
struct Selection {
    std::size_t group = 0;
    std::size_t row = 0;
    bool operator==(const Selection&) const = default;
};

struct ThemeName {
    std::string name;
    bool dark = false;
};

// Light themes by name, then dark ones by name; names in byte order.
std::vector<std::string> sorted_theme_names(std::vector<ThemeName> themes);

// Group 0: the system entry, then the built-in names; group 1: the theme files.
struct ThemeGroups {
    std::vector<std::string> builtin;
    std::vector<std::string> files;
    bool operator==(const ThemeGroups&) const = default;
};

// `builtin_names` empty (never recorded): every theme counts as a file.
ThemeGroups theme_groups(const std::vector<std::string>& sorted_names, const std::vector<std::string>& builtin_names,
                         std::string system_text);
// The files first, then the built-in group, else the system entry.
Selection initial_theme(const ThemeGroups& groups, std::string_view theme);
// Empty for no selection, a position that does not exist or the system entry.
std::string collected_theme(const ThemeGroups& groups, std::optional<Selection> selected,
                            std::string_view system_text);

enum class NumberField { HistoryLimit, SearchHistoryLimit, ScrollSpeed, ScrollEasing };

struct NumberLimits {
    std::uint64_t width_max;  // what the field's type holds
    std::uint64_t fallback;   // for text that is no number
    std::uint64_t minimum;
    std::uint64_t maximum;
};
NumberLimits number_limits(NumberField field);

// Unicode white space trimmed at both ends, at most one leading "+", ASCII
// digits only, within the field's width; else the field's default. The value
// is then brought into the field's range.
std::uint64_t parse_number(std::string_view text, NumberField field);

inline constexpr int kStrengthMin = 60;
inline constexpr int kStrengthMax = 100;
inline constexpr std::uint8_t kDefaultStrength = 100;

// A slider value as the stored strength: rounded half away from zero and
// kept in 60..100; a value that is not finite gives the default.
std::uint8_t stored_strength(double value);
// A slider value as the preview strength: rounded, kept in 0..255; not finite: the default.
std::uint8_t preview_strength(double value);

// Every control's state, as the sheet shows it.
struct SettingsForm {
    std::vector<LocaleChoice> locales;
    std::optional<std::size_t> language;
    // The stored language, which an empty language select leaves as it is.
    std::string stored_locale;
    ThemeGroups themes;
    std::optional<Selection> theme;
    std::optional<std::size_t> view_mode;
    std::optional<std::size_t> page_layout;
    std::optional<std::size_t> cover;
    std::optional<std::size_t> binding;
    std::optional<std::size_t> zoom;
    std::string history_limit;
    std::string search_history_limit;
    std::string scroll_speed;
    std::string scroll_easing;
    std::optional<std::size_t> restore_page;
    std::optional<std::size_t> battery_saver;
    std::optional<std::size_t> backup;
    double strength = kDefaultStrength;
};

// The texts of the UI the form needs; the caller translates them.
struct FormInputs {
    std::vector<LocaleChoice> locales;       // in code order
    std::vector<std::string> theme_names;    // from sorted_theme_names
    std::vector<std::string> builtin_theme_names;
    std::string system_theme_text;
};

SettingsForm form_from(const AppConfig& config, FormInputs inputs);

// The record the controls say: the fields the sheet edits; history, window
// placement and printer settings are left empty for the one who stores it.
// With no language selected the stored language comes back unchanged.
AppConfig collect(const SettingsForm& form, std::string_view system_theme_text);

}  // namespace settings_form
