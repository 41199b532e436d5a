// The settings record's fields in the order config.json holds them, one line
// each: X(type, name, default). The JSON key is the name. Included with X
// defined; no include guard on purpose.
// clang-format off
X(std::string, locale, {})
X(std::string, theme, {})
X(ViewMode, view_mode, ViewMode::Continuous)
X(PageLayout, page_layout, PageLayout::Single)
X(bool, spread_cover, true)
X(BindingSide, binding, BindingSide::Left)
X(ZoomMode, zoom_mode, ZoomMode::FitWidth)
X(std::uint64_t, history_limit, 20)
X(std::uint64_t, search_history_limit, 20)
X(bool, restore_page, true)
X(std::uint8_t, scroll_speed, 5)
X(std::uint8_t, scroll_easing, 3)
X(std::uint8_t, invert_strength, 100)
X(std::string, print_printer, {})
X(PrintSettings, print_settings, {})
X(bool, backup_on_overwrite, true)
X(bool, battery_saver, false)
X(History, history, {})
X(std::optional<WindowState>, window, {})
// clang-format on
