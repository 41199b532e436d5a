#pragma once
// The UI kit's theme model: named theme configurations read from JSON theme
// files, the built-in light and dark themes, the registry that holds them and
// the theme state (two slots, a mode and the resolved colours).

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/theme/color.h"

namespace theme {

// The named colours the kit resolves; their text keys are what theme files use.
enum class ColorKey {
    Background,
    Foreground,
    Border,
    Ring,
    Link,
    DragBorder,
    MutedForeground,
    TitleBarBackground,
    ButtonHoverBackground,
    ButtonActiveBackground,
    InputBorder,
    DangerBackground,
    StatusBarBackground,
    ScrollbarThumbBackground,
    ScrollbarThumbHoverBackground,
    PopoverBackground,
    PopoverForeground,
    SidebarBackground,
    SidebarForeground,
    ListHoverBackground,
    ListActiveBackground,
    TabBarBackground,
    WindowBorder,
    SelectionBackground,
    PrimaryBackground,
    MutedBackground,
    Count,
};

inline constexpr std::size_t kColorKeyCount = static_cast<std::size_t>(ColorKey::Count);

std::string_view key_name(ColorKey key);
std::optional<ColorKey> key_from_name(std::string_view name);

enum class ThemeMode { Light, Dark };

struct ThemeConfig {
    std::string name;
    ThemeMode mode = ThemeMode::Light;
    // Only the entries the theme gave, keyed like "link" or "title_bar.background".
    std::map<std::string, Hsla> colors;

    bool has(ColorKey key) const { return colors.contains(std::string(key_name(key))); }
    bool operator==(const ThemeConfig&) const = default;
};

struct ThemeFileError {
    std::string message;
};

// A theme file: {"name": ..., "themes": [{"name", "mode": "light"|"dark",
// "colors": {key: "#rrggbb[aa]"}}]}. A theme without a name or with an unknown
// mode is skipped, and so is a colour that is not a colour text; a file that
// is not such an object is an error.
std::expected<std::vector<ThemeConfig>, ThemeFileError> parse_theme_file(std::string_view text);

const ThemeConfig& default_light_theme();
const ThemeConfig& default_dark_theme();

using ResolvedColors = std::array<Hsla, kColorKeyCount>;

struct ThemeState {
    ThemeMode mode = ThemeMode::Light;
    ThemeConfig light = default_light_theme();
    ThemeConfig dark = default_dark_theme();
    ResolvedColors colors{};

    const ThemeConfig& current() const { return mode == ThemeMode::Dark ? dark : light; }
    Hsla color(ColorKey key) const { return colors[static_cast<std::size_t>(key)]; }
    Hsla& color(ColorKey key) { return colors[static_cast<std::size_t>(key)]; }

    // Fills `colors` from the configuration of the current mode; keys it leaves
    // out come from the built-in theme of that mode.
    void resolve();
};

// Raises input.border, ring and the scrollbar thumbs to readable contrast;
// the adjusted four colours, or none when they already equal the current ones.
struct ContrastFix {
    Hsla input_border, ring, thumb, thumb_hover;
};
std::optional<ContrastFix> theme_contrast_fix(const ThemeState& state);
void apply_contrast_fix(ThemeState& state, const ContrastFix& fix);

// Far above a real theme file (a few KB): a larger one is left out unread,
// as one that does not parse is.
inline constexpr std::uint64_t kMaxThemeFile = std::uint64_t{1} << 20;

// The themes of the *.json files of `dir`, in file-name order (a file that is
// larger than kMaxThemeFile, cannot be read or does not parse is left out).
// Any thread; `stop`, when given and raised, ends the reading early.
std::vector<ThemeConfig> read_theme_folder(const std::string& dir, const std::atomic<bool>* stop = nullptr);

// The registry of named themes: the built-in ones and those of a themes folder.
// Names are looked up in an index: a folder of many themes loads in time
// linear in their number.
class ThemeRegistry {
public:
    ThemeRegistry();

    // Replaces the folder's themes by those of read_theme_folder(dir).
    void reload_folder(const std::string& dir);
    // Replaces the folder's themes by these, in their order: a theme takes
    // the place of an earlier one of the same name. The built-in themes stay.
    void set_folder_themes(std::vector<ThemeConfig> themes);

    const ThemeConfig* find(std::string_view name) const;
    // All names in ascending byte order.
    std::vector<std::string> sorted_names() const;
    const std::vector<ThemeConfig>& themes() const { return themes_; }

private:
    std::vector<ThemeConfig> themes_;
    std::map<std::string, std::size_t, std::less<>> index_;  // name -> place in themes_
};

}  // namespace theme
