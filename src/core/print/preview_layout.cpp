/*
 * Works out the print dialog's measurements and the images its preview needs, with no state kept
 * between calls. A window size gives the dialog and paper widths, and the paper width with the
 * printer's metrics gives the sheet scale and list item height. That height and the scroll
 * position pick the items to show, whose order then sets the order of the image requests.
 */
#include "core/print/preview_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/print/placement.h"

namespace print {

namespace {

// Truncates, saturating; negative and NaN give 0.
std::uint64_t to_index(float value) {
    if (!(value > 0)) return 0;
    // The literal rounds to 2^64 as a float, so every value that passes has a defined cast.
    if (value >= 18446744073709551615.0f) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

std::int32_t device_size(float value) {
    const float rounded = std::round(value);
    // Zero, negative and NaN sizes become 1, so no request asks for an empty image; 0.4 rounds to
    // 0 and gives 1.
    if (!(rounded >= 1)) return 1;
    if (rounded >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(rounded);
}

}  // namespace

DialogGeometry dialog_geometry(float w, float h) {
    DialogGeometry g;
    // The cap of window less 32 wins over the 700 minimum: a width of 1000 gives 800, 800 gives
    // 700, and 600 gives 568.
    g.dialog_width = std::min(std::max(0.8f * w, 700.0f), std::max(w - 32, 0.0f));
    g.dialog_height = std::min(std::max(0.8f * h, 480.0f), std::max(h - 32, 0.0f));
    g.content_height = std::max(g.dialog_height - 32, 0.0f);
    g.panel_width = std::max(g.dialog_width - 32 - kOptionsWidth - 16, 0.0f);
    g.paper_width = std::max(g.panel_width - 24 - 8, 100.0f);
    g.list_height = std::max(g.content_height - kFooterHeight, 0.0f);
    return g;
}

SheetGeometry sheet_geometry(float paper_width, const platform::PrinterMetrics& m) {
    // At least 1, since the scale divides by it.
    const auto width = static_cast<float>(std::max(m.physical_width, 1));
    SheetGeometry g;
    g.scale = paper_width / width;
    g.paper_height = static_cast<float>(m.physical_height) * paper_width / width;
    g.item_height = g.paper_height + kItemGap;
    return g;
}

PreviewWindow preview_window(float top, float item_height, float list_height, std::uint64_t count) {
    top = std::max(top, 0.0f);
    const std::uint64_t last_index = count == 0 ? 0 : count - 1;
    PreviewWindow w;
    w.first = std::min(last_index, to_index(std::floor(top / item_height)));
    // Rounding up can take in an item just below the view: top 0, list 600 and items of 300 give 0
    // to 2.
    w.last = std::min(last_index, to_index(std::ceil((top + list_height) / item_height)));
    // Without this return an empty list would still push item 0.
    if (count == 0) return w;
    for (std::uint64_t i = w.first; i <= w.last; ++i) w.order.push_back(i);
    // Nearest first; the test against k also keeps the unsigned subtraction from wrapping.
    for (std::uint64_t k = 1; k <= 2 && w.first >= k; ++k) w.order.push_back(w.first - k);
    for (std::uint64_t k = 1; k <= 2 && w.last + k <= last_index; ++k) w.order.push_back(w.last + k);
    return w;
}

std::vector<engine::PreviewItem> preview_requests(const std::vector<std::uint64_t>& order,
                                                  const std::vector<std::uint64_t>& pages,
                                                  const std::vector<values::PageSize>& sizes, std::uint8_t rotation,
                                                  const platform::PrinterMetrics& metrics, float scale,
                                                  float device_ratio) {
    std::vector<engine::PreviewItem> out;
    for (std::uint64_t index : order) {
        if (index >= pages.size()) continue;
        const std::uint64_t page = pages[index];
        if (page >= sizes.size()) continue;
        float w = sizes[page].width;
        float h = sizes[page].height;
        if (rotation % 2 == 1) std::swap(w, h);
        const auto placement = fit_page(w, h, metrics);
        if (!placement) continue;
        // Printer pixels become logical ones by scale, then screen pixels by device_ratio: 4000 at
        // 0.1 and 1.5 gives 600.
        out.push_back(engine::PreviewItem{
            .page = page,
            .width = device_size(static_cast<float>(placement->width) * scale * device_ratio),
            .height = device_size(static_cast<float>(placement->height) * scale * device_ratio)});
    }
    return out;
}

}  // namespace print
