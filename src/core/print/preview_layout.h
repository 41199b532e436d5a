#pragma once
// The print dialog's sizes and its preview: which list items are in view,
// the order their images are asked for, and the device-pixel size of each.
// Pure; logical pixels unless said otherwise.

#include <cstdint>
#include <vector>

#include "core/engine/protocol.h"
#include "core/values/page_values.h"
#include "platform/printing.h"

namespace print {

inline constexpr float kOptionsWidth = 280;
inline constexpr float kFooterHeight = 28;
inline constexpr float kItemGap = 12;  // space above each sheet

struct DialogGeometry {
    float dialog_width = 0;   // Wd
    float dialog_height = 0;  // Hd
    float content_height = 0; // Hc
    float panel_width = 0;    // M
    float list_height = 0;    // V
    float paper_width = 0;    // N, never below 100
    bool operator==(const DialogGeometry&) const = default;
};
DialogGeometry dialog_geometry(float window_width, float window_height);

// The sheet for one printer: s, Ph and P.
struct SheetGeometry {
    float scale = 0;         // logical pixels per device pixel
    float paper_height = 0;  // Ph
    float item_height = 0;   // P
};
SheetGeometry sheet_geometry(float paper_width, const platform::PrinterMetrics& metrics);

// Items first..last in view, then two before and two after.
struct PreviewWindow {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::vector<std::uint64_t> order;
};
// `top` is how far the list is scrolled down.
PreviewWindow preview_window(float top, float item_height, float list_height, std::uint64_t count);

// The image requests for the list items in that order; pages without a known
// size or placement are left out. Sizes are the drawn page area times the
// window's scale factor.
std::vector<engine::PreviewItem> preview_requests(const std::vector<std::uint64_t>& order,
                                                  const std::vector<std::uint64_t>& pages,
                                                  const std::vector<values::PageSize>& sizes, std::uint8_t rotation,
                                                  const platform::PrinterMetrics& metrics, float scale,
                                                  float device_ratio);

}  // namespace print
