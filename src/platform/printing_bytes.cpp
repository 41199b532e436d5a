/*
 * Reads and edits printer settings held as raw bytes, in two forms: a Windows DEVMODE, patched at
 * fixed offsets, and a CUPS option set, written as name=value lines. The DEVMODE functions check
 * the length before they touch a field, because the small read and write helpers do not. Option
 * sets are parsed, changed and encoded again as a whole. Settings that are too short or do not
 * parse come back from the copies functions unchanged. The last two functions find a sheet's turn
 * in the options and turn its metrics to match.
 */
#include "platform/printing_bytes.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// Little-endian whatever the host: bytes 34 12 (hex) read as 0x1234. The caller makes sure that at
// + 1 is inside the span.
std::uint16_t read_u16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t read_u32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

void write_u16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v & 0xff);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void write_u32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xff);
}

bool name_char(std::uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }
bool value_char(std::uint8_t c) { return c >= 0x20 && c < 0x7f; }

}  // namespace

bool devmode_is_color(std::span<const std::uint8_t> devmode) {
    // Settings too short to hold the colour field, or that do not flag it as set, count as colour.
    if (devmode.size() < kDevModeColorOffset + 2) return true;
    if ((read_u32(devmode, kDevModeFieldsOffset) & kDmColor) == 0) return true;
    return static_cast<std::int16_t>(read_u16(devmode, kDevModeColorOffset)) == kDmColorColor;
}

bool devmode_input_usable(std::span<const std::uint8_t> devmode) {
    if (devmode.size() <= kDevModeMinInput) return false;
    // The structure states its own size and that of the driver data after it. With 220 and 100, at
    // least 320 bytes must be there, or a reader trusting those sizes would run past the end.
    const std::size_t own = std::size_t{read_u16(devmode, kDevModeSizeOffset)} +
                            read_u16(devmode, kDevModeDriverExtraOffset);
    return own <= devmode.size();
}

std::vector<std::uint8_t> devmode_with_copies(std::span<const std::uint8_t> devmode, std::uint32_t copies,
                                              bool collate) {
    std::vector<std::uint8_t> out(devmode.begin(), devmode.end());
    if (out.size() < kDevModeCollateOffset + 2) return out;
    // The field is a signed 16-bit number, so 0 becomes 1 and 40000 becomes 32767.
    const auto count = static_cast<std::uint16_t>(std::clamp<std::uint32_t>(copies, 1, 0x7fff));
    write_u16(out, kDevModeCopiesOffset, count);
    write_u16(out, kDevModeCollateOffset, collate ? 1 : 0);
    // The field flags mark which members count; the others already set are kept.
    write_u32(out, kDevModeFieldsOffset, read_u32(out, kDevModeFieldsOffset) | kDmCopies | kDmCollate);
    return out;
}

// Nothing is escaped or checked here: parse_print_options takes the result back only if names and
// values keep to the characters it allows.
std::vector<std::uint8_t> encode_print_options(const PrintOptions& options) {
    std::vector<std::uint8_t> out;
    for (const auto& [name, value] : options) {
        out.insert(out.end(), name.begin(), name.end());
        out.push_back('=');
        out.insert(out.end(), value.begin(), value.end());
        out.push_back('\n');
    }
    return out;
}

// Strict, all or nothing: an empty name, a stray character or a repeated name refuses the whole
// set. Empty input is a valid empty set, and so is an empty value: "sides=\n" parses, "sides="
// does not.
std::optional<PrintOptions> parse_print_options(std::span<const std::uint8_t> bytes) {
    PrintOptions options;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t name_start = i;
        while (i < bytes.size() && name_char(bytes[i])) ++i;
        if (i == name_start || i >= bytes.size() || bytes[i] != '=') return std::nullopt;
        std::string name(bytes.begin() + name_start, bytes.begin() + i);
        const std::size_t value_start = ++i;
        while (i < bytes.size() && value_char(bytes[i])) ++i;
        // Every option ends with its newline; a cut-off run is not a set.
        if (i >= bytes.size() || bytes[i] != '\n') return std::nullopt;
        std::string value(bytes.begin() + value_start, bytes.begin() + i);
        ++i;
        if (!options.emplace(std::move(name), std::move(value)).second) return std::nullopt;
    }
    return options;
}

std::vector<std::uint8_t> print_options_with_copies(std::span<const std::uint8_t> options, std::uint32_t copies,
                                                    bool collate) {
    // Bytes that do not parse are handed back as they came; otherwise the two options below
    // replace earlier values and the rest stay.
    auto parsed = parse_print_options(options);
    if (!parsed) return {options.begin(), options.end()};
    (*parsed)["copies"] = std::to_string(std::max<std::uint32_t>(copies, 1));
    (*parsed)["multiple-document-handling"] =
        collate ? "separate-documents-collated-copies" : "separate-documents-uncollated-copies";
    return encode_print_options(*parsed);
}

SheetTurn sheet_turn(const PrintOptions& options) {
    const auto it = options.find("orientation-requested");
    if (it == options.end()) return SheetTurn::None;
    // The value may be the keyword or its IPP number; all else, portrait included, means no turn.
    if (it->second == "landscape" || it->second == "4") return SheetTurn::Landscape;
    if (it->second == "reverse-landscape" || it->second == "5") return SheetTurn::ReverseLandscape;
    return SheetTurn::None;
}

PrinterMetrics turned_metrics(const PrinterMetrics& upright, SheetTurn turn) {
    if (turn == SheetTurn::None) return upright;
    const std::int32_t left = upright.physical_offset_x;
    const std::int32_t top = upright.physical_offset_y;
    // Right and bottom margins are what the offset and printable size leave over. Paper 600 × 800
    // with offset (10, 20) and printable 560 × 730 leaves 30 right and 50 bottom. Landscape then
    // gives 800 × 600 with offset (50, 10), reverse landscape offset (20, 30); both have 730 × 560
    // printable.
    const std::int32_t right = upright.physical_width - left - upright.printable_width;
    const std::int32_t bottom = upright.physical_height - top - upright.printable_height;
    const bool landscape = turn == SheetTurn::Landscape;
    return PrinterMetrics{.physical_width = upright.physical_height,
                          .physical_height = upright.physical_width,
                          .physical_offset_x = landscape ? bottom : top,
                          .physical_offset_y = landscape ? left : right,
                          .printable_width = upright.printable_height,
                          .printable_height = upright.printable_width,
                          .dpi_x = upright.dpi_y,
                          .dpi_y = upright.dpi_x};
}

}  // namespace platform
