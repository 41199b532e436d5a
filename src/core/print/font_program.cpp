#include "core/print/font_program.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CID_H
#include FT_FONT_FORMATS_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <array>
#include <cstring>
#include <memory>
#include <string_view>

namespace print {
namespace {

// A library per loaded program: nothing is shared between threads.
struct Library {
    FT_Library handle = nullptr;
    Library() {
        if (FT_Init_FreeType(&handle) != 0) handle = nullptr;
    }
    ~Library() {
        if (handle) FT_Done_FreeType(handle);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
};

struct FaceCloser {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using Face = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceCloser>;

constexpr long max_glyphs = 65535;
constexpr FT_Int32 load_flags = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;

FontCheck refuse(std::string why) { return {.ok = false, .refusal = std::move(why)}; }

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
           std::uint32_t{b[at + 3]};
}

// FreeType reads past a table that runs off the end (or drops it) where
// another renderer may not: every table must lie inside the file.
bool sfnt_tables_inside(std::span<const std::uint8_t> p) {
    if (p.size() < 12) return false;
    const std::uint32_t version = be32(p, 0);
    if (version != 0x00010000u && version != 0x74727565u /* 'true' */) return false;
    const std::size_t tables = (std::size_t{p[4]} << 8) | p[5];
    if (tables == 0 || 12 + 16 * tables > p.size()) return false;
    for (std::size_t i = 0; i < tables; ++i) {
        const std::size_t entry = 12 + 16 * i;
        const std::uint64_t offset = be32(p, entry + 8);
        const std::uint64_t length = be32(p, entry + 12);
        if (offset + length > p.size()) return false;
    }
    return true;
}

bool has_table(FT_Face face, FT_ULong tag) {
    FT_ULong length = 0;
    return FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) == 0;
}

std::vector<std::uint8_t> table(FT_Face face, FT_ULong tag) {
    FT_ULong length = 0;
    if (FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) != 0) return {};
    std::vector<std::uint8_t> bytes(length);
    if (length > 0 && FT_Load_Sfnt_Table(face, tag, 0, bytes.data(), &length) != 0) return {};
    return bytes;
}

// A segment-mapping subtable's segments in order, none overlapping the
// next and none ending before it starts: renderers search them by their
// ends, each its own way, and one that is out of order gives glyphs apart.
bool segments_in_order(const std::vector<std::uint8_t>& cmap, std::size_t at, std::size_t length) {
    const auto u16 = [&](std::size_t i) { return static_cast<std::uint32_t>(cmap[i] << 8 | cmap[i + 1]); };
    if (length < 16) return false;
    const std::size_t segments = u16(at + 6) / 2;
    if (u16(at + 6) % 2 != 0 || segments == 0 || 16 + 8 * segments > length) return false;
    const std::size_t ends = at + 14;
    const std::size_t starts = ends + 2 * segments + 2;
    for (std::size_t i = 0; i < segments; ++i) {
        if (u16(starts + 2 * i) > u16(ends + 2 * i)) return false;
        if (i > 0 && u16(starts + 2 * i) <= u16(ends + 2 * (i - 1))) return false;
    }
    return true;
}

// FreeType passes over a cmap subtable that lies outside its table, and
// reads the others; another renderer gives up on the whole font. Every
// subtable must lie within the table, so that each reads all of them.
bool cmap_sound(FT_Face face) {
    if (!has_table(face, TTAG_cmap)) return true;
    const std::vector<std::uint8_t> cmap = table(face, TTAG_cmap);
    const auto u16 = [&](std::size_t at) { return static_cast<std::uint32_t>(cmap[at] << 8 | cmap[at + 1]); };
    const auto u32 = [&](std::size_t at) { return u16(at) << 16 | u16(at + 2); };
    if (cmap.size() < 4) return false;
    const std::size_t tables = u16(2);
    if (4 + tables * 8 > cmap.size()) return false;
    // Variation sequences are no character map of FreeType's.
    std::size_t variations = 0;
    for (std::size_t i = 0; i < tables; ++i) {
        const std::size_t at = u32(4 + i * 8 + 4);
        if (at > cmap.size() || cmap.size() - at < 4) return false;
        const std::uint32_t format = u16(at);
        std::uint64_t length = 0;
        if (format == 14) {
            if (cmap.size() - at < 6) return false;
            length = u32(at + 2);
            ++variations;
        } else if (format >= 8) {
            if (cmap.size() - at < 8) return false;
            length = u32(at + 4);
        } else {
            length = u16(at + 2);
        }
        if (length < 4 || length > cmap.size() - at) return false;
        if (format == 4 && !segments_in_order(cmap, at, static_cast<std::size_t>(length))) return false;
    }
    return static_cast<std::size_t>(face->num_charmaps) == tables - variations;
}

// FreeType draws a glyph whose place in glyf is out of order or outside
// the table as empty or cut short, without an error; other renderers read
// such places their own way. Every glyph's place must be sound.
bool loca_sound(FT_Face face) {
    const auto* head = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD));
    if (!head || (head->Index_To_Loc_Format != 0 && head->Index_To_Loc_Format != 1)) return false;
    const bool long_offsets = head->Index_To_Loc_Format == 1;
    const std::vector<std::uint8_t> loca = table(face, TTAG_loca);
    FT_ULong glyf_length = 0;
    if (FT_Load_Sfnt_Table(face, TTAG_glyf, 0, nullptr, &glyf_length) != 0) return false;
    const std::size_t entry = long_offsets ? 4 : 2;
    const auto entries = static_cast<std::size_t>(face->num_glyphs) + 1;
    if (loca.size() < entries * entry) return false;
    std::uint64_t previous = 0;
    for (std::size_t i = 0; i < entries; ++i) {
        const std::uint64_t offset = long_offsets ? be32(loca, i * 4)
                                                  : 2 * ((std::uint64_t{loca[i * 2]} << 8) | loca[i * 2 + 1]);
        if (offset < previous || offset > glyf_length) return false;
        previous = offset;
    }
    return true;
}

std::string_view format_of(FT_Face face) {
    const char* format = FT_Get_Font_Format(face);
    return format ? std::string_view(format) : std::string_view();
}

// The program is of the kind the font dictionary says, in the one form the
// kind allows.
std::optional<std::string> wrong_kind(FT_Face face, std::span<const std::uint8_t> program, FontProgramKind kind) {
    const std::string_view format = format_of(face);
    if (FT_HAS_MULTIPLE_MASTERS(face)) return "font program has variations";
    switch (kind) {
    case FontProgramKind::Type1:
        // PFB segment headers are not what /FontFile carries.
        if (format != "Type 1" || program[0] == 0x80) return "font program is not Type 1";
        return std::nullopt;
    case FontProgramKind::Cff:
    case FontProgramKind::CidCff: {
        // Bare CFF (major version 1), never wrapped in OpenType.
        if (format != "CFF" || FT_IS_SFNT(face) || program[0] != 1) return "font program is not bare CFF";
        FT_Bool cid_keyed = 0;
        if (FT_Get_CID_Is_Internally_CID_Keyed(face, &cid_keyed) != 0) cid_keyed = 0;
        if ((kind == FontProgramKind::CidCff) != (cid_keyed != 0))
            return kind == FontProgramKind::CidCff ? "font program is not CID-keyed" : "font program is CID-keyed";
        return std::nullopt;
    }
    case FontProgramKind::TrueType:
    case FontProgramKind::CidTrueType:
        if (format != "TrueType" || !FT_IS_SFNT(face) || !sfnt_tables_inside(program))
            return "font program is not TrueType";
        if (!has_table(face, TTAG_glyf) || !has_table(face, TTAG_loca) || has_table(face, TTAG_CFF) ||
            has_table(face, TTAG_CFF2))
            return "font program has no glyf outlines";
        if (!loca_sound(face)) return "font program's glyph places";
        if (!cmap_sound(face)) return "font program's cmap";
        return std::nullopt;
    }
    return "font program";
}

bool stopped(const std::atomic<bool>& stop) { return stop.load(std::memory_order_relaxed); }

// Every glyph loads, as the engine would load it to draw.
std::optional<std::string> load_glyphs(FT_Face face, const std::atomic<bool>& stop) {
    const long count = face->num_glyphs;
    for (long g = 0; g < count; ++g) {
        if (g % 256 == 0 && stopped(stop)) return "stopped";
        if (FT_Load_Glyph(face, static_cast<FT_UInt>(g), load_flags) != 0) return "glyph " + std::to_string(g);
    }
    return std::nullopt;
}

// A CID-keyed CFF face is loaded by CID: walk its glyphs to find their
// CIDs, each once, then load each.
std::optional<std::string> load_cid_glyphs(FT_Face face, std::vector<bool>& present, const std::atomic<bool>& stop) {
    present.assign(static_cast<std::size_t>(face->num_glyphs), false);
    std::vector<FT_UInt> cids;
    for (FT_UInt g = 0; g <= max_glyphs; ++g) {
        FT_UInt cid = 0;
        if (FT_Get_CID_From_Glyph_Index(face, g, &cid) != 0) break;
        if (cid >= present.size() || present[cid] || (g == 0) != (cid == 0)) return "glyph " + std::to_string(g);
        present[cid] = true;
        cids.push_back(cid);
    }
    if (cids.empty()) return "font program has no glyphs";
    for (std::size_t i = 0; i < cids.size(); ++i) {
        if (i % 256 == 0 && stopped(stop)) return "stopped";
        if (FT_Load_Glyph(face, cids[i], load_flags) != 0) return "glyph " + std::to_string(i);
    }
    return std::nullopt;
}

std::string no_glyph(unsigned code) { return "code " + std::to_string(code) + " has no glyph"; }

const FT_CharMap* find_charmap(FT_Face face, FT_UShort platform, FT_UShort encoding, bool& twice) {
    const FT_CharMap* found = nullptr;
    for (FT_Int i = 0; i < face->num_charmaps; ++i) {
        const FT_CharMap* map = &face->charmaps[i];
        if ((*map)->platform_id != platform || (*map)->encoding_id != encoding) continue;
        if (found) twice = true;
        found = map;
    }
    return found;
}

// Non-symbolic TrueType under WinAnsiEncoding, as cairo and word
// processors write it: a code's name, its Unicode value, the (3,1)
// subtable's glyph. Renderers fall back on other ways (the (1,0) subtable
// by the name's Mac code, a Unicode subtable of another
// platform, the glyph names), so each of those the program holds must
// give the same glyph, and no symbolic subtable may stand beside it.
std::optional<std::string> map_unicode_truetype(FT_Face face, const FontUse& use) {
    if (use.base_encoding != "/WinAnsiEncoding") return "non-symbolic TrueType font without WinAnsiEncoding";
    bool twice = false;
    const FT_CharMap* unicode = find_charmap(face, 3, 1, twice);
    const FT_CharMap* mac = find_charmap(face, 1, 0, twice);
    if (twice) return "TrueType font has a cmap twice";
    if (!unicode) return "non-symbolic TrueType font has no Unicode cmap";
    std::vector<const FT_CharMap*> others;
    for (FT_Int i = 0; i < face->num_charmaps; ++i) {
        const FT_CharMap map = face->charmaps[i];
        if (map->platform_id == 0) others.push_back(&face->charmaps[i]);
        else if (map->platform_id == 3 && map->encoding_id != 1) return "TrueType font has a symbolic cmap beside its Unicode one";
    }
    std::array<const std::string*, 256> differences{};
    for (const auto& [code, name] : use.differences) differences[code] = &name;  // the last one counts
    const auto glyphs = static_cast<FT_UInt>(face->num_glyphs);
    const auto glyph_in = [&](const FT_CharMap* map, FT_ULong c) -> FT_UInt {
        if (FT_Set_Charmap(face, *map) != 0) return 0;
        return FT_Get_Char_Index(face, c);
    };
    for (unsigned c = 0; c < 256; ++c) {
        if (!use.codes[c]) continue;
        const std::string name =
            differences[c] ? *differences[c] : std::string(standard_glyph_name(*use.base_encoding, static_cast<std::uint8_t>(c)));
        const auto value = win_ansi_unicode(name);
        if (!value) return "code " + std::to_string(c) + " has no Unicode value";
        const FT_UInt glyph = glyph_in(unicode, *value);
        if (glyph == 0 || glyph >= glyphs) return no_glyph(c);
        const auto agrees = [&](FT_UInt other) { return other == 0 || other == glyph; };
        for (const FT_CharMap* other : others)
            if (!agrees(glyph_in(other, *value))) return "code " + std::to_string(c) + " maps apart";
        if (mac) {
            const auto mac_code = mac_roman_code(name);
            if (mac_code && !agrees(glyph_in(mac, *mac_code)))
                return "code " + std::to_string(c) + " maps apart";
        }
        if (FT_HAS_GLYPH_NAMES(face) && !agrees(FT_Get_Name_Index(face, name.c_str())))
            return "code " + std::to_string(c) + " is named apart";
    }
    return std::nullopt;
}

// Symbolic TrueType, as office suites write it: the (3,0) and (1,0)
// subtables read by code, and they must agree wherever both answer.
std::optional<std::string> map_simple_truetype(FT_Face face, const FontUse& use) {
    if (!use.symbolic) return map_unicode_truetype(face, use);
    if (use.base_encoding || !use.differences.empty()) return "TrueType font is symbolic with an encoding";
    bool twice = false;
    const FT_CharMap* ms = find_charmap(face, 3, 0, twice);
    const FT_CharMap* mac = find_charmap(face, 1, 0, twice);
    if (twice) return "TrueType font has a cmap twice";
    if (!ms && !mac) return "TrueType font has no symbolic cmap";
    const auto glyphs = static_cast<FT_UInt>(face->num_glyphs);
    for (unsigned c = 0; c < 256; ++c) {
        if (!use.codes[c]) continue;
        FT_UInt ms_glyph = 0;
        FT_UInt mac_glyph = 0;
        if (ms) {
            if (FT_Set_Charmap(face, *ms) != 0) return "TrueType cmap";
            const FT_UInt low = FT_Get_Char_Index(face, c);
            const FT_UInt high = FT_Get_Char_Index(face, 0xF000 + c);
            if (low && high && low != high) return "code " + std::to_string(c) + " maps twice";
            ms_glyph = low ? low : high;
            if (ms_glyph == 0 || ms_glyph >= glyphs) return no_glyph(c);
        }
        if (mac) {
            if (FT_Set_Charmap(face, *mac) != 0) return "TrueType cmap";
            mac_glyph = FT_Get_Char_Index(face, c);
            if (mac_glyph == 0 || mac_glyph >= glyphs) return no_glyph(c);
        }
        if (ms && mac && ms_glyph != mac_glyph) return "code " + std::to_string(c) + " maps apart";
    }
    return std::nullopt;
}

// Type 1 and CFF: a code names a glyph (the differences, else the base
// encoding, else the program's own encoding), and the name must be there.
std::optional<std::string> map_by_name(FT_Face face, const FontUse& use) {
    if (!FT_HAS_GLYPH_NAMES(face)) return "font program has no glyph names";
    std::array<const std::string*, 256> differences{};
    for (const auto& [code, name] : use.differences) differences[code] = &name;  // the last one counts
    if (use.base_encoding && *use.base_encoding != "/StandardEncoding" && *use.base_encoding != "/WinAnsiEncoding" &&
        *use.base_encoding != "/MacRomanEncoding")
        return "unknown base encoding";
    bool own_encoding = false;
    for (unsigned c = 0; c < 256; ++c) {
        if (!use.codes[c]) continue;
        std::string name;
        if (differences[c]) {
            name = *differences[c];
        } else if (use.base_encoding) {
            name = standard_glyph_name(*use.base_encoding, static_cast<std::uint8_t>(c));
        } else {
            if (!own_encoding) {
                if (FT_Select_Charmap(face, FT_ENCODING_ADOBE_CUSTOM) != 0 &&
                    FT_Select_Charmap(face, FT_ENCODING_ADOBE_STANDARD) != 0)
                    return "font program has no encoding";
                own_encoding = true;
            }
            const FT_UInt glyph = FT_Get_Char_Index(face, c);
            if (glyph == 0) return no_glyph(c);
            std::array<char, 128> buffer{};
            if (FT_Get_Glyph_Name(face, glyph, buffer.data(), buffer.size()) != 0) return no_glyph(c);
            name = buffer.data();
            // Another renderer finds the glyph by this name again.
            if (!name.empty() && FT_Get_Name_Index(face, name.c_str()) != glyph) return no_glyph(c);
            // Without an encoding, the engine names a non-symbolic font's
            // codes by the standard encoding, other renderers by the
            // program's own: both must give this glyph.
            if (!use.symbolic) {
                const std::string standard(standard_glyph_name("/StandardEncoding", static_cast<std::uint8_t>(c)));
                if (standard.empty() || FT_Get_Name_Index(face, standard.c_str()) != glyph)
                    return "code " + std::to_string(c) + " is named apart";
            }
        }
        if (name.empty() || name == ".notdef" || name.find('\0') != std::string::npos ||
            FT_Get_Name_Index(face, name.c_str()) == 0)
            return no_glyph(c);
    }
    return std::nullopt;
}

std::optional<std::string> map_cid_truetype(FT_Face face, const FontUse& use) {
    const auto glyphs = static_cast<unsigned long>(face->num_glyphs);
    for (const std::uint16_t cid : use.cids) {
        unsigned long glyph = cid;
        if (use.cid_to_gid) {
            if (cid >= use.cid_to_gid->size()) return "CID " + std::to_string(cid) + " is past the CID map";
            glyph = (*use.cid_to_gid)[cid];
        }
        if (glyph == 0 || glyph >= glyphs) return "CID " + std::to_string(cid) + " has no glyph";
    }
    return std::nullopt;
}

std::optional<std::string> map_cid_cff(const std::vector<bool>& present, const FontUse& use) {
    for (const std::uint16_t cid : use.cids) {
        if (cid == 0 || cid >= present.size() || !present[cid]) return "CID " + std::to_string(cid) + " has no glyph";
    }
    return std::nullopt;
}

}  // namespace

struct LoadedFont::State {
    Library library;
    Face face;
    FontProgramKind kind;
    std::vector<bool> cids_present;  // CID-keyed CFF: the CIDs it holds
    FontCheck loaded;
};

LoadedFont::LoadedFont(std::span<const std::uint8_t> program, FontProgramKind kind, const std::atomic<bool>& stop)
    : s_(std::make_unique<State>()) {
    s_->kind = kind;
    s_->loaded = [&]() -> FontCheck {
        if (stopped(stop)) return refuse("stopped");
        if (program.empty()) return refuse("font program is empty");
        if (!s_->library.handle) return refuse("font library");
        FT_Face raw = nullptr;
        if (FT_New_Memory_Face(s_->library.handle, program.data(), static_cast<FT_Long>(program.size()), 0, &raw) != 0)
            return refuse("font program");
        s_->face.reset(raw);
        FT_Face face = s_->face.get();
        if (face->num_faces != 1) return refuse("font program holds more than one face");
        if (face->num_glyphs <= 0) return refuse("font program has no glyphs");
        if (face->num_glyphs > max_glyphs + (kind == FontProgramKind::CidCff ? 1 : 0))
            return refuse("font program has too many glyphs");
        if (auto why = wrong_kind(face, program, kind)) return refuse(std::move(*why));
        std::optional<std::string> why = kind == FontProgramKind::CidCff
                                             ? load_cid_glyphs(face, s_->cids_present, stop)
                                             : load_glyphs(face, stop);
        if (why) return refuse(std::move(*why));
        return {.ok = true};
    }();
}

LoadedFont::~LoadedFont() = default;

const FontCheck& LoadedFont::loaded() const { return s_->loaded; }

FontCheck LoadedFont::map(const FontUse& use) {
    if (!s_->loaded.ok) return s_->loaded;
    if (use.kind != s_->kind) return refuse("font program of another kind");
    FT_Face face = s_->face.get();
    std::optional<std::string> why;
    switch (use.kind) {
    case FontProgramKind::TrueType: why = map_simple_truetype(face, use); break;
    case FontProgramKind::Type1:
    case FontProgramKind::Cff: why = map_by_name(face, use); break;
    case FontProgramKind::CidTrueType: why = map_cid_truetype(face, use); break;
    case FontProgramKind::CidCff: why = map_cid_cff(s_->cids_present, use); break;
    }
    if (why) return refuse(std::move(*why));
    return {.ok = true};
}

FontCheck check_font_program(std::span<const std::uint8_t> program, const FontUse& use,
                             const std::atomic<bool>& stop) {
    LoadedFont font(program, use.kind, stop);
    return font.map(use);
}

}  // namespace print
