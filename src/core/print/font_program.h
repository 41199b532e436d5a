#pragma once
// An embedded font program as the engine would draw it: loaded by FreeType
// (the library the engine draws fonts with), every glyph it holds loaded
// too, and every code the page shows mapped to a real glyph in one way
// only, the way every renderer maps it. A program or a glyph that FreeType
// refuses, or a code that maps to nothing (or that renderers could map
// apart), refuses the font: its page then goes as bitmaps.
//
// Work is bounded by the program's size and its glyph count; `stop` is read
// between glyphs. A program loads once however many fonts and pages use it.

#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace print {

// Which font file it is, by the font dictionary's subtype and the
// descriptor's key (and the stream's /Subtype for /FontFile3).
enum class FontProgramKind : std::uint8_t {
    Type1,        // /Type1 with /FontFile
    Cff,          // /Type1 with /FontFile3 /Subtype /Type1C
    TrueType,     // /TrueType with /FontFile2
    CidCff,       // /CIDFontType0 with /FontFile3 /Subtype /CIDFontType0C
    CidTrueType,  // /CIDFontType2 with /FontFile2
};

// What the page asks of the font.
struct FontUse {
    FontProgramKind kind = FontProgramKind::Type1;
    // The descriptor's Symbolic flag (bit 3 of /Flags).
    bool symbolic = false;
    // Simple fonts: the /Encoding's base ("/WinAnsiEncoding",
    // "/MacRomanEncoding" or "/StandardEncoding"), none for the font's own,
    // and its /Differences as code and glyph name (without the slash).
    std::optional<std::string> base_encoding;
    std::vector<std::pair<std::uint8_t, std::string>> differences;
    // Simple fonts: the codes shown.
    std::bitset<256> codes;
    // CID fonts: the CIDs shown, sorted, each once.
    std::vector<std::uint16_t> cids;
    // CIDFontType2: the /CIDToGIDMap stream's glyph of each CID (its
    // decoded bytes read in pairs), shared by the fonts that share the
    // stream; null for /Identity.
    std::shared_ptr<const std::vector<std::uint16_t>> cid_to_gid;
};

struct FontCheck {
    bool ok = false;
    std::string refusal;  // why not, a short phrase
};

// A program loaded once with every glyph it holds, then asked for the codes
// of each page as they come: the load is the costly part (a whole CJK font),
// the codes are not. The program's bytes must outlive it.
class LoadedFont {
public:
    LoadedFont(std::span<const std::uint8_t> program, FontProgramKind kind, const std::atomic<bool>& stop);
    ~LoadedFont();
    LoadedFont(const LoadedFont&) = delete;
    LoadedFont& operator=(const LoadedFont&) = delete;

    // Whether the program and every glyph loaded as `kind`.
    const FontCheck& loaded() const;
    // The codes or CIDs of `use` (of the kind loaded), once loaded.
    FontCheck map(const FontUse& use);

private:
    struct State;
    std::unique_ptr<State> s_;
};

// `program` is the font file's decoded data: loaded, then mapped.
FontCheck check_font_program(std::span<const std::uint8_t> program, const FontUse& use,
                             const std::atomic<bool>& stop);

// The glyph name that a base encoding gives a code, or empty when it gives
// none. `base` is one of the three names above.
std::string_view standard_glyph_name(std::string_view base, std::uint8_t code);

// Whether every renderer's stand-in for a standard face holds a glyph of
// this name: the names the base encodings give, and a few more.
bool standard_latin_name(std::string_view name);
// The Unicode value of a name that WinAnsiEncoding gives, by the code page
// it follows; none for a name it does not give.
std::optional<char32_t> win_ansi_unicode(std::string_view name);
// The code MacRomanEncoding gives a name, the lowest; none when it gives none.
std::optional<std::uint8_t> mac_roman_code(std::string_view name);

}  // namespace print
