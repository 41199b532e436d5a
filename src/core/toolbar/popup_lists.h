#pragma once
// The keyboard cursor of the list popups, the zoom popup's highlight ring and
// presets, and the rows of the recent-files popup.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/commands/command.h"
#include "core/config/app_config.h"
#include "core/viewer/viewer_types.h"

namespace toolbar {

// The highlight over n entries and, with an action slot, one more position
// (n) for the button under the list ("clear all"). None: nothing highlighted.
struct ListCursor {
    std::optional<std::size_t> highlight;
    bool action_slot = true;

    // Nothing moves while the list is empty.
    void prev(std::size_t n);
    void next(std::size_t n);

    enum class Target { None, Entry, Action };
    struct Confirmed {
        Target target = Target::None;
        std::size_t entry = 0;
    };
    // What Enter acts on; a highlight beyond the list acts on nothing.
    Confirmed confirm(std::size_t n) const;
    // The entry a remove key acts on: only an entry, never the action slot.
    std::optional<std::size_t> removable(std::size_t n) const;
    // After entries were removed (by key or by click), m left: on the same
    // index or the new last entry; cleared when the list is empty. The action
    // slot is never kept, so the next Enter cannot act on it by accident.
    void clamp_after_remove(std::size_t m);
};

// The zoom popup's preset rows, in order.
struct ZoomChoice {
    std::string_view label_key;
    std::string_view tooltip_key;
    commands::Command command;
};
std::span<const ZoomChoice> zoom_choices();

// The row a zoom mode highlights when the popup opens.
std::size_t zoom_row_for_mode(viewer::ViewZoomMode mode);

// The four-position ring: the input (highlight none) and the three rows.
struct ZoomStep {
    std::optional<std::size_t> highlight;
    // Focus goes to the input with its text selected, else to the preset list.
    bool focus_input = false;
};
ZoomStep move_zoom_highlight(std::optional<std::size_t> highlight, bool down);

struct HistoryRow {
    std::string name;
    std::string folder;
    std::string path;
    std::uint64_t page = 0;  // 0-based, as stored

    bool operator==(const HistoryRow&) const = default;
};
HistoryRow history_row(const HistoryEntry& entry);
std::vector<HistoryRow> history_popup_rows(std::span<const HistoryEntry> history);

}  // namespace toolbar
