/*
 * Runs the font check on small fonts made in memory and compares its verdict, and the phrase it
 * refuses with, against tables. Builders compose a use: the kind of font, the codes or CIDs a page
 * shows, and the encoding around them. program() makes the fonts once and lends them by reference,
 * and check() joins a font and a use under a stop flag that is not set. The damage tests start
 * from pairs that pass whole, so that a refusal after a cut or a flip comes from the damage. The
 * last tests look up glyph names without a font.
 */
#include "core/print/font_program.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "font_files.h"

namespace {

using fixtures::FontSpec;
using print::FontProgramKind;
using print::FontUse;

using Kind = FontSpec::Kind;

// The span borrows the string's bytes and owns nothing, so the string must outlive its use. A
// temporary passed straight into a call is enough, as it lasts until the full expression ends.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The flag is local and false, so a refusal seen through here comes from the font or the use. The
// stop test therefore calls print::check_font_program itself.
print::FontCheck check(const std::string& program, const FontUse& use) {
    const std::atomic<bool> stop{false};
    return print::check_font_program(bytes_of(program), use, stop);
}

// The loop variable has to be unsigned: where char is signed, 0xC8 would turn into a negative
// number and then a huge index, and bitset::set throws past 255. Here it is 200. Repeats set the
// same bit again, so "Hello world" leaves eight codes set.
std::bitset<256> codes(std::string_view shown) {
    std::bitset<256> set;
    for (const unsigned char c : shown) set.set(c);
    return set;
}

// The base encoding and the differences keep FontUse's defaults, which the rows named "own
// encoding" rely on; with_base and with_differences add to the result.
FontUse simple(FontProgramKind kind, std::string_view shown, bool symbolic = false) {
    FontUse use;
    use.kind = kind;
    use.symbolic = symbolic;
    use.codes = codes(shown);
    return use;
}

// The use comes by value and goes back changed, so the builders nest:
// with_differences(with_base(simple(...), ...), ...) sets both. The name keeps its leading slash,
// as in a PDF.
FontUse with_base(FontUse use, std::string base) {
    use.base_encoding = std::move(base);
    return use;
}

// A list of pairs keeps its order and may give one code twice, as the row with 0xC8 for both space
// and H does; a map could not carry that input.
FontUse with_differences(FontUse use, std::vector<std::pair<std::uint8_t, std::string>> differences) {
    use.differences = std::move(differences);
    return use;
}

// A map is indexed by CID and holds glyph numbers: {5, 1, 3} sends CID 0 to glyph 5 and CID 2 to
// glyph 3. Without one, cid_to_gid stays as FontUse makes it, and the rows expect CID and glyph
// number to be the same in a TrueType font. An empty vector is still a map, unlike nullopt.
FontUse cid(FontProgramKind kind, std::vector<std::uint16_t> cids,
            std::optional<std::vector<std::uint16_t>> map = std::nullopt) {
    FontUse use;
    use.kind = kind;
    use.cids = std::move(cids);
    if (map) use.cid_to_gid = std::make_shared<const std::vector<std::uint16_t>>(std::move(*map));
    return use;
}

// The fixtures' fonts: glyphs for "Helo wrd" (glyph 1 is 'H', ...; the
// CID-keyed ones have CIDs 1..8, and 50, 100, ..., 400).
// UnicodeTrueType has a (3,1) cmap alone, for "Helo wrd" and 0x93 (U+201C
// by Windows-1252); UnicodeMacApart a (1,0) cmap beside it that gives 'H'
// the glyph of 'e'.
enum class Program {
    TrueType,
    SelfComposite,
    CmapsApart,
    Cff,
    Type1,
    CidCff,
    SparseCidCff,
    UnicodeTrueType,
    UnicodeMacApart,
    CmapOutOfOrder,
    Empty
};

// `program` with the ends of its (3,0) subtable's segments set to `ends`
// (as many as it has segments); empty when it has no such subtable.
std::string with_segment_ends(std::string program, const std::vector<std::uint16_t>& ends) {
    // Font numbers are big-endian: bytes 0x01 0x2C give 300. The casts to unsigned char stop a
    // byte of 0x80 or more from being sign-extended over the high byte. The text must hold two
    // bytes at `at`.
    const auto u16 = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(program[at]) << 8 |
                                        static_cast<unsigned char>(program[at + 1]));
    };
    // Two 16-bit halves; u16 gives a size_t, so the shift by 16 does not pass through int.
    const auto u32 = [&](std::size_t at) { return u16(at) << 16 | u16(at + 2); };
    // The table count stands at byte 4 and the directory starts at byte 12, with 16 bytes a table:
    // its tag first, its offset from the start of the font 8 bytes in.
    for (std::size_t t = 0; t < u16(4); ++t) {
        if (program.compare(12 + 16 * t, 4, "cmap") != 0) continue;
        const std::size_t cmap = u32(12 + 16 * t + 8);
        // The cmap's records follow its four-byte head, 8 bytes each: platform, encoding, then an
        // offset counted from the start of the cmap and not of the font.
        for (std::size_t i = 0; i < u16(cmap + 2); ++i) {
            const std::size_t record = cmap + 4 + 8 * i;
            if (u16(record) != 3 || u16(record + 2) != 0) continue;
            const std::size_t sub = cmap + u32(record + 4);
            // The layout written below is that of format 4, and the number at 6 is twice the
            // segment count. A count other than that of `ends` gives an empty string, which
            // FixturesAreMade reports; writing more ends than there are segments would run into
            // the arrays after them.
            if (u16(sub) != 4 || u16(sub + 6) / 2 != ends.size()) return {};
            for (std::size_t k = 0; k < ends.size(); ++k) {
                // The ends start 14 bytes in, two bytes each, high byte first: ends[1] = 0xF048
                // puts 0xF0 at sub + 16 and 0x48 at sub + 17. The length stays the same, so the
                // offsets elsewhere in the font still hold.
                program[sub + 14 + 2 * k] = static_cast<char>(ends[k] >> 8);
                program[sub + 15 + 2 * k] = static_cast<char>(ends[k] & 0xFF);
            }
            return program;
        }
    }
    return {};
}

// Function-local statics are made at the first call and last to the end of the run, so the
// references returned stay good. The order of the declarations counts: the font with its segments
// out of order is made from `truetype`, which must come before it. The switch has no default,
// which lets a compiler warn about an enumerator without a case.
const std::string& program(Program p) {
    static const std::string truetype = fixtures::font_program({.kind = Kind::TrueType});
    static const std::string self = fixtures::font_program({.kind = Kind::TrueType, .self_composite = true});
    static const std::string apart = fixtures::font_program({.kind = Kind::TrueType, .cmaps_disagree = true});
    static const std::string cff = fixtures::font_program({.kind = Kind::Cff});
    static const std::string type1 = fixtures::font_program({.kind = Kind::Type1});
    static const std::string cid_cff = fixtures::cid_cff_font_program({});
    static const std::string sparse_cid_cff = fixtures::cid_cff_font_program({}, 50);
    static const std::string unicode = fixtures::font_program({.chars = "Helo wrd\x93", .unicode_cmap = true});
    static const std::string unicode_mac_apart =
        fixtures::font_program({.chars = "Helo wrd\x93", .cmaps_disagree = true, .unicode_cmap = true});
    // As a fuzzed file had them: segments that overlap the next or end
    // before they start, which FreeType maps as the (1,0) subtable does and
    // poppler does not.
    static const std::string out_of_order =
        with_segment_ends(truetype, {0xF020, 0xF048, 0xF0F0, 0xF072, 0x656F, 0xF0F0, 0x6C77, 0xFFFF});
    static const std::string empty;
    switch (p) {
    case Program::TrueType: return truetype;
    case Program::SelfComposite: return self;
    case Program::CmapsApart: return apart;
    case Program::Cff: return cff;
    case Program::Type1: return type1;
    case Program::CidCff: return cid_cff;
    case Program::SparseCidCff: return sparse_cid_cff;
    case Program::UnicodeTrueType: return unicode;
    case Program::UnicodeMacApart: return unicode_mac_apart;
    case Program::CmapOutOfOrder: return out_of_order;
    case Program::Empty: return empty;
    }
    // Reached only by a value that is no enumerator.
    return empty;
}

// A fixture that could not be made is an empty string, and an empty program is refused too, so
// rows that expect a refusal could pass for the wrong reason. Program::Empty is left out, being
// empty by design.
TEST(FontProgram, FixturesAreMade) {
    for (const Program p : {Program::TrueType, Program::SelfComposite, Program::CmapsApart, Program::Cff,
                            Program::Type1, Program::CidCff, Program::SparseCidCff, Program::UnicodeTrueType,
                            Program::UnicodeMacApart, Program::CmapOutOfOrder})
        EXPECT_FALSE(program(p).empty()) << static_cast<int>(p);
}

// One case: a font, what a page needs of it, and the expected verdict. An expected refusal names a
// piece of the phrase, such as the code, so that a refusal on other grounds does not pass.
struct Row {
    const char* name;
    Program program;
    FontUse use;
    bool ok;
    const char* refusal = "";  // found in the phrase, when refused
};

TEST(FontProgram, ProgramAndUseGiveOkOrRefusal) {
    using K = FontProgramKind;
    // Numbers in the phrases are decimal: 90 is Z, 72 is H, 129 is 0x81. A map of {0, 1, 2} has
    // three entries, so CID 3 is past it, and {0, 0} sends CID 1 to glyph 0, which stands for no
    // glyph. In the sparse font glyph 2 has CID 100, so CID 2 is refused although there is a
    // second glyph. Fonts whose cmaps disagree on H pass while H is not shown: the codes in use
    // are what counts.
    const Row rows[] = {
        // Each kind as its producers write it.
        {"truetype symbolic", Program::TrueType, simple(K::TrueType, "Hello world", true), true},
        {"cff own encoding", Program::Cff, simple(K::Cff, "Hello world"), true},
        {"type1 own encoding", Program::Type1, simple(K::Type1, "Hello world"), true},
        {"cff winansi", Program::Cff, with_base(simple(K::Cff, "Hello world"), "/WinAnsiEncoding"), true},
        {"type1 macroman", Program::Type1, with_base(simple(K::Type1, "Hello"), "/MacRomanEncoding"), true},
        {"cid truetype identity", Program::TrueType, cid(K::CidTrueType, {1, 2, 8}), true},
        {"cid truetype map", Program::TrueType, cid(K::CidTrueType, {0, 2}, std::vector<std::uint16_t>{5, 1, 3}),
         true},
        {"cid cff", Program::CidCff, cid(K::CidCff, {1, 2, 8}), true},
        {"differences name a glyph", Program::Cff,
         with_differences(simple(K::Cff, "\xC8"), {{0xC8, "space"}, {0xC8, "H"}}), true},

        // The font program itself.
        {"empty", Program::Empty, simple(K::Type1, "H"), false, "font program"},
        {"self composite", Program::SelfComposite, simple(K::TrueType, "e", true), false, "glyph 1"},
        {"self composite as cid", Program::SelfComposite, cid(K::CidTrueType, {2}), false, "glyph 1"},
        {"cff as type1", Program::Cff, simple(K::Type1, "H"), false, "font program"},
        {"type1 as cff", Program::Type1, simple(K::Cff, "H"), false, "font program"},
        {"truetype as cff", Program::TrueType, simple(K::Cff, "H"), false, "font program"},
        {"cff as cid cff", Program::Cff, cid(K::CidCff, {1}), false, "not CID-keyed"},
        {"cid cff as cff", Program::CidCff, simple(K::Cff, "H"), false, "CID-keyed"},
        {"cff as truetype", Program::Cff, simple(K::TrueType, "H", true), false, "font program"},

        // Simple TrueType: symbolic, by code, in both cmaps alike.
        {"truetype not symbolic", Program::TrueType, simple(K::TrueType, "H"), false, "symbolic"},
        {"truetype with base", Program::TrueType,
         with_base(simple(K::TrueType, "H", true), "/WinAnsiEncoding"), false, "symbolic"},
        {"truetype with differences", Program::TrueType,
         with_differences(simple(K::TrueType, "H", true), {{72, "H"}}), false, "symbolic"},
        {"truetype code without glyph", Program::TrueType, simple(K::TrueType, "HZ", true), false,
         "code 90 has no glyph"},
        {"truetype cmaps apart", Program::CmapsApart, simple(K::TrueType, "H", true), false, "code 72"},
        {"truetype cmaps apart, other codes", Program::CmapsApart, simple(K::TrueType, "elo", true), true},
        {"truetype cmap segments out of order", Program::CmapOutOfOrder, simple(K::TrueType, "Hello world", true),
         false, "cmap"},

        // Non-symbolic TrueType: WinAnsiEncoding's names by Unicode in (3,1).
        {"truetype winansi by unicode", Program::UnicodeTrueType,
         with_base(simple(K::TrueType, "Hello \x93world"), "/WinAnsiEncoding"), true},
        {"truetype winansi differences by unicode", Program::UnicodeTrueType,
         with_differences(with_base(simple(K::TrueType, "A"), "/WinAnsiEncoding"), {{65, "quotedblleft"}}), true},
        {"truetype unicode without an encoding", Program::UnicodeTrueType, simple(K::TrueType, "H"), false,
         "WinAnsiEncoding"},
        {"truetype unicode under macroman", Program::UnicodeTrueType,
         with_base(simple(K::TrueType, "H"), "/MacRomanEncoding"), false, "WinAnsiEncoding"},
        {"truetype winansi code without a name", Program::UnicodeTrueType,
         with_base(simple(K::TrueType, "H\x81"), "/WinAnsiEncoding"), false, "code 129 has no Unicode value"},
        {"truetype winansi name outside winansi", Program::UnicodeTrueType,
         with_differences(with_base(simple(K::TrueType, "A"), "/WinAnsiEncoding"), {{65, "fi"}}), false,
         "code 65 has no Unicode value"},
        {"truetype winansi code without glyph", Program::UnicodeTrueType,
         with_base(simple(K::TrueType, "HZ"), "/WinAnsiEncoding"), false, "code 90 has no glyph"},
        {"truetype winansi mac cmap apart", Program::UnicodeMacApart,
         with_base(simple(K::TrueType, "H"), "/WinAnsiEncoding"), false, "code 72 maps apart"},
        {"truetype winansi mac cmap apart, other codes", Program::UnicodeMacApart,
         with_base(simple(K::TrueType, "elo\x93"), "/WinAnsiEncoding"), true},
        {"truetype winansi with symbolic cmaps only", Program::TrueType,
         with_base(simple(K::TrueType, "H"), "/WinAnsiEncoding"), false, "no Unicode cmap"},

        // Names: differences, base, own encoding.
        {"cff code without glyph", Program::Cff, simple(K::Cff, "HZ"), false, "code 90 has no glyph"},
        {"type1 code without glyph", Program::Type1, simple(K::Type1, "Hq"), false, "code 113 has no glyph"},
        {"cff code outside own encoding", Program::Cff, simple(K::Cff, "\x01"), false, "code 1 has no glyph"},
        {"differences name a missing glyph", Program::Cff, with_differences(simple(K::Cff, "H"), {{72, "Hbar"}}),
         false, "code 72 has no glyph"},
        {"type1 differences name a missing glyph", Program::Type1,
         with_differences(simple(K::Type1, "He"), {{101, "eacute"}}), false, "code 101 has no glyph"},
        {"differences name notdef", Program::Cff, with_differences(simple(K::Cff, "H"), {{72, ".notdef"}}), false,
         "code 72"},
        {"differences name nothing", Program::Type1, with_differences(simple(K::Type1, "H"), {{72, ""}}), false,
         "code 72"},
        {"base leaves code empty", Program::Cff, with_base(simple(K::Cff, "H\x81"), "/WinAnsiEncoding"), false,
         "code 129 has no glyph"},
        {"base names a missing glyph", Program::Type1, with_base(simple(K::Type1, "\xC9"), "/WinAnsiEncoding"),
         false, "code 201 has no glyph"},
        {"unknown base", Program::Cff, with_base(simple(K::Cff, "H"), "/PDFDocEncoding"), false, "encoding"},

        // CIDs.
        {"cid truetype past the map", Program::TrueType,
         cid(K::CidTrueType, {1, 3}, std::vector<std::uint16_t>{0, 1, 2}), false, "CID 3"},
        {"cid truetype maps to notdef", Program::TrueType, cid(K::CidTrueType, {1}, std::vector<std::uint16_t>{0, 0}),
         false, "CID 1"},
        {"cid truetype identity past the glyphs", Program::TrueType, cid(K::CidTrueType, {9}), false, "CID 9"},
        {"cid truetype cid 0", Program::TrueType, cid(K::CidTrueType, {0, 1}), false, "CID 0"},
        {"cid cff without glyph", Program::CidCff, cid(K::CidCff, {1, 9}), false, "CID 9"},
        {"cid cff cid 0", Program::CidCff, cid(K::CidCff, {0}), false, "CID 0"},
        // A subset's CIDs are not its glyph numbers.
        {"sparse cid cff", Program::SparseCidCff, cid(K::CidCff, {50, 400}), true},
        {"sparse cid cff, a glyph number", Program::SparseCidCff, cid(K::CidCff, {50, 2}), false, "CID 2"},
        {"sparse cid cff, between", Program::SparseCidCff, cid(K::CidCff, {399}), false, "CID 399"},
        {"sparse cid cff, past the last", Program::SparseCidCff, cid(K::CidCff, {450}), false, "CID 450"},
    };
    for (const Row& row : rows) {
        const print::FontCheck result = check(program(row.program), row.use);
        EXPECT_EQ(result.ok, row.ok) << row.name << ": " << result.refusal;
        // The phrase is looked at only for rows meant to be refused. A row's default phrase is
        // empty, and find returns 0 for an empty string, so a refused row without a phrase would
        // match whatever came back.
        if (!row.ok) {
            EXPECT_NE(result.refusal.find(row.refusal), std::string::npos) << row.name << ": " << result.refusal;
        }
    }
}

// The font and the use would pass otherwise, as the CFF rows above show, so the set flag alone
// makes the refusal. The phrase is compared whole here, not searched for.
TEST(FontProgram, StopRefuses) {
    const std::atomic<bool> stop{true};
    const auto result = print::check_font_program(bytes_of(program(Program::Cff)),
                                                  simple(FontProgramKind::Cff, "H"), stop);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.refusal, "stopped");
}

struct Damage {
    Program program;
    FontUse use;
};

// The uses name each glyph of the plain fonts, so that harm to one of them can show. The sparse
// font is asked for its first and last CIDs.
std::vector<Damage> damages() {
    using K = FontProgramKind;
    return {{Program::TrueType, simple(K::TrueType, "Helo wrd", true)},
            {Program::Cff, simple(K::Cff, "Helo wrd")},
            {Program::Type1, simple(K::Type1, "Helo wrd")},
            {Program::CidCff, cid(K::CidCff, {1, 2, 3, 4, 5, 6, 7, 8})},
            {Program::SparseCidCff, cid(K::CidCff, {50, 400})}};
}

TEST(FontProgram, TruncatedProgramsAreRefused) {
    for (const Damage& d : damages()) {
        const std::string& whole = program(d.program);
        // An ASSERT, because a refusal of the cut copies would say nothing if the whole font were
        // refused as well.
        ASSERT_TRUE(check(whole, d.use).ok) << static_cast<int>(d.program);
        // The cuts go from a single byte, through 11, one short of the 12 bytes before an sfnt
        // font's table directory, to a quarter and a half of the font.
        for (const std::size_t keep : {std::size_t{1}, std::size_t{11}, whole.size() / 4, whole.size() / 2}) {
            const auto result = check(whole.substr(0, keep), d.use);
            EXPECT_FALSE(result.ok) << static_cast<int>(d.program) << " cut to " << keep;
        }
    }
}

// Every byte flipped in turn: no crash, and where the flip breaks what the
// page needs, a refusal.
TEST(FontProgram, FlippedBytesNeverCrash) {
    for (const Damage& d : damages()) {
        const std::string& whole = program(d.program);
        int refused = 0;
        // A fresh copy each turn keeps one flip from adding to the next. A flip in bytes the use
        // does not need may pass, so the test asks for at least one refusal over the whole font.
        for (std::size_t at = 0; at < whole.size(); ++at) {
            std::string flipped = whole;
            // ~ works on int, so the cast brings the result back to one byte: 0x01 becomes 0xFE.
            flipped[at] = static_cast<char>(~flipped[at]);
            if (!check(flipped, d.use).ok) ++refused;
        }
        // The first byte names the format in each kind.
        std::string head = whole;
        head[0] = static_cast<char>(~head[0]);
        EXPECT_FALSE(check(head, d.use).ok) << static_cast<int>(d.program);
        EXPECT_GT(refused, 0) << static_cast<int>(d.program);
    }
}

TEST(FontProgram, StandardGlyphNames) {
    struct Entry {
        const char* base;
        std::uint8_t code;
        std::string_view name;
    };
    // Codes are picked where the encodings part: 0x27 is quoteright in one and quotesingle in
    // another, and 0x80 is nothing, Euro or Adieresis. An empty name stands for a code without
    // one. A base that is none of the three gives an empty name even for 0x41.
    const Entry entries[] = {
        {"/StandardEncoding", 0x27, "quoteright"},  {"/StandardEncoding", 0x60, "quoteleft"},
        {"/StandardEncoding", 0xA4, "fraction"},    {"/StandardEncoding", 0xE1, "AE"},
        {"/StandardEncoding", 0x80, ""},            {"/WinAnsiEncoding", 0x27, "quotesingle"},
        {"/WinAnsiEncoding", 0x80, "Euro"},         {"/WinAnsiEncoding", 0x81, ""},
        {"/WinAnsiEncoding", 0xA0, "space"},        {"/WinAnsiEncoding", 0xAD, "hyphen"},
        {"/WinAnsiEncoding", 0x7F, ""},             {"/WinAnsiEncoding", 0xB2, "twosuperior"},
        {"/MacRomanEncoding", 0x60, "grave"},       {"/MacRomanEncoding", 0x80, "Adieresis"},
        {"/MacRomanEncoding", 0xCA, "space"},       {"/MacRomanEncoding", 0xDB, "currency"},
        {"/MacRomanEncoding", 0xAD, ""},            {"/MacRomanEncoding", 0xF0, ""},
        {"/PDFDocEncoding", 0x41, ""},
    };
    for (const Entry& e : entries)
        EXPECT_EQ(print::standard_glyph_name(e.base, e.code), e.name) << e.base << " " << int(e.code);
}

// Names by their Unicode value (Windows-1252 past 127, the lowest code of
// a name given twice), their Mac code, and the standard faces' Latin set.
TEST(FontProgram, NamesByUnicodeMacCodeAndLatinSet) {
    // nullopt says that the encoding has no such name. WinAnsiEncoding has space at 0x20 and 0xA0
    // and hyphen at 0x2D and 0xAD, and the lower code counts. The columns do not follow from each
    // other: fi has a Mac code and no Unicode value, and minus has neither but is still in the
    // Latin set.
    const struct {
        std::string_view name;
        std::optional<char32_t> unicode;
        std::optional<std::uint8_t> mac;
        bool latin;
    } entries[] = {
        {"A", U'A', 0x41, true},
        {"space", U' ', 0x20, true},
        {"hyphen", U'-', 0x2D, true},
        {"Euro", U'\u20AC', std::nullopt, true},
        {"quotedblleft", U'\u201C', 0xD2, true},
        {"zcaron", U'\u017E', std::nullopt, true},
        {"eacute", U'\u00E9', 0x8E, true},
        {"fi", std::nullopt, 0xDE, true},
        {"minus", std::nullopt, std::nullopt, true},
        {"alpha", std::nullopt, std::nullopt, false},
        {"uni2212", std::nullopt, std::nullopt, false},
        {"", std::nullopt, std::nullopt, false},
    };
    for (const auto& e : entries) {
        EXPECT_EQ(print::win_ansi_unicode(e.name), e.unicode) << e.name;
        EXPECT_EQ(print::mac_roman_code(e.name), e.mac) << e.name;
        EXPECT_EQ(print::standard_latin_name(e.name), e.latin) << e.name;
    }
}

}  // namespace
