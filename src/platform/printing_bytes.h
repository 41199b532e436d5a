#pragma once
// The byte forms of printer settings, shared by both sides so that their
// rules are tested everywhere: the Windows DEVMODE's fields that we read or
// write, and the CUPS option set that stands in for it here.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/printing.h"

namespace platform {

// DEVMODEW offsets and flags (wingdi.h).
inline constexpr std::size_t kDevModeSizeOffset = 68;         // dmSize, WORD
inline constexpr std::size_t kDevModeDriverExtraOffset = 70;  // dmDriverExtra, WORD
inline constexpr std::size_t kDevModeFieldsOffset = 72;       // dmFields, DWORD
inline constexpr std::size_t kDevModeCopiesOffset = 86;       // dmCopies, short
inline constexpr std::size_t kDevModeColorOffset = 92;        // dmColor, short
inline constexpr std::size_t kDevModeCollateOffset = 100;     // dmCollate, short
inline constexpr std::uint32_t kDmCopies = 0x100;
inline constexpr std::uint32_t kDmColor = 0x800;
inline constexpr std::uint32_t kDmCollate = 0x8000;
inline constexpr std::int16_t kDmColorColor = 2;
// An input DEVMODE must be longer than this to be handed to a driver.
inline constexpr std::size_t kDevModeMinInput = 101;

// False only when the DEVMODE is long enough to hold dmColor, selects it in
// dmFields and it is not colour.
bool devmode_is_color(std::span<const std::uint8_t> devmode);

// Whether a stored DEVMODE may be handed to a driver: longer than 101 bytes,
// and its own sizes (dmSize + dmDriverExtra) within its length, so that the
// driver never reads past its end.
bool devmode_input_usable(std::span<const std::uint8_t> devmode);

// The DEVMODE with dmCopies and dmCollate written and flagged; unchanged
// when it is too short to hold them.
std::vector<std::uint8_t> devmode_with_copies(std::span<const std::uint8_t> devmode, std::uint32_t copies,
                                              bool collate);

// A CUPS option set as bytes: "name=value\n" per option, names in byte
// order. Names are lower-case letters, digits and '-'; values printable
// ASCII.
using PrintOptions = std::map<std::string, std::string>;
std::vector<std::uint8_t> encode_print_options(const PrintOptions& options);
// None unless the whole run parses; an empty run is an empty set.
std::optional<PrintOptions> parse_print_options(std::span<const std::uint8_t> bytes);

// The option set with "copies" and "multiple-document-handling"; a run that
// does not parse is returned unchanged.
std::vector<std::uint8_t> print_options_with_copies(std::span<const std::uint8_t> options, std::uint32_t copies,
                                                    bool collate);

// How "orientation-requested" lays the pages across the paper. The two
// landscape values turn the sheet a quarter: landscape with the page's top
// at the paper's left edge, reverse landscape with it at the right edge.
enum class SheetTurn : std::uint8_t { None, Landscape, ReverseLandscape };
// Keyword or number ("landscape" or "4"); anything else leaves the sheet upright.
SheetTurn sheet_turn(const PrintOptions& options);

// The paper's metrics as the turned sheet shows them to the page: width and
// height swapped and the margins moved with the edges they belong to.
PrinterMetrics turned_metrics(const PrinterMetrics& upright, SheetTurn turn);

}  // namespace platform
