#pragma once
// Which collapsible toolbar groups fit the window, from the widths the groups
// last measured, and the overflow menu that offers the hidden ones.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/commands/command.h"

namespace toolbar {

// Stores one measured width of a group; widths of 0 or less are ignored and
// a change of 1 px or less is not one. True when the stored width changed.
bool record_toolbar_width(std::vector<float>& widths, std::size_t group, float width);

// The collapsible group numbers shown, ascending: [0,1,2,3], [1,2,3], [2,3], [3] or [].
std::vector<std::uint8_t> visible_toolbar_groups(std::span<const float> widths, float available);
// The numbers of 0..3 not in `visible`, ascending.
std::vector<std::uint8_t> hidden_toolbar_groups(std::span<const std::uint8_t> visible);
// Whether toolbar group `index` is shown under `visible`.
bool group_shown(std::uint8_t index, std::span<const std::uint8_t> visible);

struct OverflowEntry {
    bool separator = false;
    std::string_view label_key;
    // The check mark's state for the two view items; none: no check mark.
    std::optional<bool> checked;
    std::optional<commands::Command> command;
};

// The menu for the hidden groups: a separator between sections, two items each.
std::vector<OverflowEntry> toolbar_overflow_entries(std::span<const std::uint8_t> hidden, bool continuous,
                                                    bool spread);

}  // namespace toolbar
