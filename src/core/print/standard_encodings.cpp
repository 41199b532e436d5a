// The base encodings' glyph names, code by code, as the PDF reference's
// appendix of character sets lists them; empty where it lists none.
// Generated once from fontTools' tables, checked against the appendix.

#include <array>
#include <optional>
#include <string_view>

#include "core/print/font_program.h"

namespace print {
namespace {

// A code is the index into the table, eight to a row, so the row that starts with "at" begins at
// code 64 and "A" is 65. A name left out would shift all later ones down by a code, and the array
// would still compile, its tail filled with empty views. Code 39 is "quoteright" and 96
// "quoteleft" here, where the other two tables have "quotesingle" and "grave"; this table puts
// "quotesingle" at 169.
constexpr std::array<std::string_view, 256> standard_encoding = {
    "", "", "", "", "", "", "", "",
    "", "", "", "", "", "", "", "",
    "", "", "", "", "", "", "", "",
    "", "", "", "", "", "", "", "",
    "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quoteright",
    "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash",
    "zero", "one", "two", "three", "four", "five", "six", "seven",
    "eight", "nine", "colon", "semicolon", "less", "equal", "greater", "question",
    "at", "A", "B", "C", "D", "E", "F", "G",
    "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W",
    "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum", "underscore",
    "quoteleft", "a", "b", "c", "d", "e", "f", "g",
    "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r", "s", "t", "u", "v", "w",
    "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde", "",
    "", "", "", "", "", "", "", "",
    "", "", "", "", "", "", "", "",
    "", "", "", "", "", "", "", "",
    "", "", "", "", "", "", "", "",
    "", "exclamdown", "cent", "sterling", "fraction", "yen", "florin", "section",
    "currency", "quotesingle", "quotedblleft", "guillemotleft", "guilsinglleft", "guilsinglright", "fi", "fl",
    "", "endash", "dagger", "daggerdbl", "periodcentered", "", "paragraph", "bullet",
    "quotesinglbase", "quotedblbase", "quotedblright", "guillemotright", "ellipsis", "perthousand", "", "questiondown",
    "", "grave", "acute", "circumflex", "tilde", "macron", "breve", "dotaccent",
    "dieresis", "", "ring", "cedilla", "", "hungarumlaut", "ogonek", "caron",
    "emdash", "", "", "", "", "", "", "",
    "", "", "", "", "", "", "", "",
    "", "AE", "", "ordfeminine", "", "", "", "",
    "Lslash", "Oslash", "OE", "ordmasculine", "", "", "", "",
    "", "ae", "", "", "", "dotlessi", "", "",
    "lslash", "oslash", "oe", "germandbls", "", "", "", "",
};

// Codes 32 to 126 and 160 to 255 stand at their own Unicode values, which win_ansi_unicode relies
// on; 128 to 159 go through cp1252_high instead. The gaps in that range, 129, 141, 143, 144 and
// 157, must stay the same in both tables. "space" is at 32 and again at 160, "hyphen" at 45 and
// again at 173.
constexpr std::array<std::string_view, 256> win_ansi_encoding = {
    "", "", "", "", "", "", "", "",
    "", "", "", "", "", "", "", "",
    "", "", "", "", "", "", "", "",
    "", "", "", "", "", "", "", "",
    "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quotesingle",
    "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash",
    "zero", "one", "two", "three", "four", "five", "six", "seven",
    "eight", "nine", "colon", "semicolon", "less", "equal", "greater", "question",
    "at", "A", "B", "C", "D", "E", "F", "G",
    "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W",
    "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum", "underscore",
    "grave", "a", "b", "c", "d", "e", "f", "g",
    "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r", "s", "t", "u", "v", "w",
    "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde", "",
    "Euro", "", "quotesinglbase", "florin", "quotedblbase", "ellipsis", "dagger", "daggerdbl",
    "circumflex", "perthousand", "Scaron", "guilsinglleft", "OE", "", "Zcaron", "",
    "", "quoteleft", "quoteright", "quotedblleft", "quotedblright", "bullet", "endash", "emdash",
    "tilde", "trademark", "scaron", "guilsinglright", "oe", "", "zcaron", "Ydieresis",
    "space", "exclamdown", "cent", "sterling", "currency", "yen", "brokenbar", "section",
    "dieresis", "copyright", "ordfeminine", "guillemotleft", "logicalnot", "hyphen", "registered", "macron",
    "degree", "plusminus", "twosuperior", "threesuperior", "acute", "mu", "paragraph", "periodcentered",
    "cedilla", "onesuperior", "ordmasculine", "guillemotright", "onequarter", "onehalf", "threequarters", "questiondown",
    "Agrave", "Aacute", "Acircumflex", "Atilde", "Adieresis", "Aring", "AE", "Ccedilla",
    "Egrave", "Eacute", "Ecircumflex", "Edieresis", "Igrave", "Iacute", "Icircumflex", "Idieresis",
    "Eth", "Ntilde", "Ograve", "Oacute", "Ocircumflex", "Otilde", "Odieresis", "multiply",
    "Oslash", "Ugrave", "Uacute", "Ucircumflex", "Udieresis", "Yacute", "Thorn", "germandbls",
    "agrave", "aacute", "acircumflex", "atilde", "adieresis", "aring", "ae", "ccedilla",
    "egrave", "eacute", "ecircumflex", "edieresis", "igrave", "iacute", "icircumflex", "idieresis",
    "eth", "ntilde", "ograve", "oacute", "ocircumflex", "otilde", "odieresis", "divide",
    "oslash", "ugrave", "uacute", "ucircumflex", "udieresis", "yacute", "thorn", "ydieresis",
};

// Agrees with the WinAnsi table up to code 127 and parts from it above: "eacute" is 142 here and
// 233 there. "space" comes twice, at 32 and 202. Empty entries lie scattered among the upper
// codes, such as 173 and 176, so a code above 127 need not have a name.
constexpr std::array<std::string_view, 256> mac_roman_encoding = {
    "", "", "", "", "", "", "", "",
    "", "", "", "", "", "", "", "",
    "", "", "", "", "", "", "", "",
    "", "", "", "", "", "", "", "",
    "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quotesingle",
    "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash",
    "zero", "one", "two", "three", "four", "five", "six", "seven",
    "eight", "nine", "colon", "semicolon", "less", "equal", "greater", "question",
    "at", "A", "B", "C", "D", "E", "F", "G",
    "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W",
    "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum", "underscore",
    "grave", "a", "b", "c", "d", "e", "f", "g",
    "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r", "s", "t", "u", "v", "w",
    "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde", "",
    "Adieresis", "Aring", "Ccedilla", "Eacute", "Ntilde", "Odieresis", "Udieresis", "aacute",
    "agrave", "acircumflex", "adieresis", "atilde", "aring", "ccedilla", "eacute", "egrave",
    "ecircumflex", "edieresis", "iacute", "igrave", "icircumflex", "idieresis", "ntilde", "oacute",
    "ograve", "ocircumflex", "odieresis", "otilde", "uacute", "ugrave", "ucircumflex", "udieresis",
    "dagger", "degree", "cent", "sterling", "section", "bullet", "paragraph", "germandbls",
    "registered", "copyright", "trademark", "acute", "dieresis", "", "AE", "Oslash",
    "", "plusminus", "", "", "yen", "mu", "", "",
    "", "", "", "ordfeminine", "ordmasculine", "", "ae", "oslash",
    "questiondown", "exclamdown", "logicalnot", "", "florin", "", "", "guillemotleft",
    "guillemotright", "ellipsis", "space", "Agrave", "Atilde", "Otilde", "OE", "oe",
    "endash", "emdash", "quotedblleft", "quotedblright", "quoteleft", "quoteright", "divide", "",
    "ydieresis", "Ydieresis", "fraction", "currency", "guilsinglleft", "guilsinglright", "fi", "fl",
    "daggerdbl", "periodcentered", "quotesinglbase", "quotedblbase", "perthousand", "Acircumflex", "Ecircumflex", "Aacute",
    "Edieresis", "Egrave", "Iacute", "Icircumflex", "Idieresis", "Igrave", "Oacute", "Ocircumflex",
    "", "Ograve", "Uacute", "Ucircumflex", "Ugrave", "dotlessi", "circumflex", "tilde",
    "macron", "breve", "dotaccent", "ring", "cedilla", "hungarumlaut", "ogonek", "caron",
};

// The code page WinAnsiEncoding follows, from 128 to 159; 0 where it gives
// no character.
constexpr std::array<char16_t, 32> cp1252_high = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Looks a name up backwards, from glyph name to code, by comparing it with the entries from code 0
// upwards. Names match exactly, case included: in the WinAnsi table "AE" gives 198 and "ae" 230.
std::optional<std::uint8_t> code_in(const std::array<std::string_view, 256>& table, std::string_view name) {
    // Unlisted codes hold empty views, so an empty name would otherwise match the first of them
    // and come back as code 0.
    if (name.empty()) return std::nullopt;
    // Going upwards makes the lowest code win for a name listed twice; both callers that return a
    // code depend on that order.
    for (std::size_t c = 0; c < table.size(); ++c)
        if (table[c] == name) return static_cast<std::uint8_t>(c);
    return std::nullopt;
}

}  // namespace

// Each lookup counts by whether it found a code, not by the code's value. The tables overlap but
// none holds all the names: "fi" is missing from WinAnsi, "Euro" is only there, and "minus" is in
// none of the three, hence its own test.
bool standard_latin_name(std::string_view name) {
    // The standard faces' Latin set: every name of the base encodings, and
    // minus, which typesetters ask of them too.
    return name == "minus" || code_in(standard_encoding, name) || code_in(win_ansi_encoding, name) ||
           code_in(mac_roman_encoding, name);
}

// Goes from name to WinAnsi code, then from code to character. A name outside that table gives
// none even if another base encoding lists it, as with "fi" or "dotlessi".
std::optional<char32_t> win_ansi_unicode(std::string_view name) {
    // The lowest code that gives the name: "space" and "hyphen" come twice.
    const auto code = code_in(win_ansi_encoding, name);
    if (!code) return std::nullopt;
    // Outside 128 to 159 the code is the character itself: "eacute" is code 233 and U+00E9.
    if (*code < 128 || *code >= 160) return *code;
    // The test above leaves only 128 to 159, so the index stays within 0 to 31. "Euro" is code
    // 128, index 0, and gives U+20AC; "Ydieresis" is 159, index 31, and gives U+0178.
    const char32_t high = cp1252_high[*code - 128];
    // A zero marks a code without a character and must not be passed on as U+0000.
    if (high == 0) return std::nullopt;
    return high;
}

// None for a name the table lacks, such as "Scaron"; "space" gives 32, not 202.
std::optional<std::uint8_t> mac_roman_code(std::string_view name) { return code_in(mac_roman_encoding, name); }

// The forward lookup: `base` is compared with its leading slash, and an 8-bit `code` cannot index
// past the 256 entries. The view returned points at a string literal, so it stays valid for the
// whole run.
std::string_view standard_glyph_name(std::string_view base, std::uint8_t code) {
    if (base == "/StandardEncoding") return standard_encoding[code];
    if (base == "/WinAnsiEncoding") return win_ansi_encoding[code];
    if (base == "/MacRomanEncoding") return mac_roman_encoding[code];
    // An unknown base gives the same empty view as a code without a name, so a caller cannot tell
    // the two apart from the result.
    return {};
}

}  // namespace print
