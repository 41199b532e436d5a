#pragma once
// What the toolbar's page and zoom fields read, and the zoom text they show.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/viewer/viewer_types.h"

namespace viewer {

// Unicode white space trimmed at both ends of UTF-8 text.
std::string_view trim_space(std::string_view text);

// The page a typed text names: a page label first (ASCII case ignored, the
// first match), else "+"? digits giving a number in 1..page count.
std::optional<std::uint64_t> parse_page_field(std::string_view text, std::span<const std::string> labels,
                                              std::uint64_t page_count);

// The label shown for a page: its own when not empty, else its 1-based number.
std::string page_label_or_number(std::span<const std::string> labels, std::uint64_t page);

// A typed zoom percentage (trailing "%" allowed) as a scale, when acceptable.
std::optional<float> parse_zoom_text(std::string_view text);

// Percentage of actual size for a scale, saturating.
std::int32_t zoom_percent(float scale);
std::string percent_text(std::int32_t percent);

struct ZoomLabel {
    enum class Kind { FitWidth, FitPage, ActualSize, Percent } kind = Kind::FitWidth;
    std::int32_t percent = 0;
    // The translation key of the first three kinds.
    const char* key() const;
};
ZoomLabel zoom_label(ViewZoomMode mode, float zoom_factor, float last_scale);

}  // namespace viewer
