/*
 * Converts, compares, joins and shortens paths held as UTF-8 text. Splitting into components is
 * done on the text itself, so either path style can be examined on any system. For that,
 * windows_prefix first measures a drive, share or device prefix, and path_components splits what
 * remains into the names that same_path compares. Shortening runs through shorten_with, which sets
 * the extension aside and hands the stem to the cutter it was given. Lengths there are counted by
 * platform::name_length, so a limit and a length are in the same unit. No state is kept between
 * calls.
 */
#include "core/util/paths.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "platform/platform.h"
#include "platform/unicode.h"

namespace util {

namespace {
// Where the system prefers "/", a backslash is an ordinary character of a name and must not split
// it.
bool is_separator(char c) { return c == '/' || (platform::preferred_separator() == '\\' && c == '\\'); }
}  // namespace

std::filesystem::path to_fs_path(std::string_view utf8) {
    // The char8_t string makes the library read the bytes as UTF-8; plain char would be read in
    // the system's narrow encoding, which on Windows may differ.
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string to_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::optional<std::string> file_name(std::string_view utf8) {
    const auto name = to_fs_path(utf8).filename();
    if (name.empty()) return std::nullopt;
    return to_utf8(name);
}

std::string absolute_path(std::string_view utf8) {
    if (utf8.empty()) return std::string(utf8);
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(to_fs_path(utf8), ec);
    // The error_code overload does not throw for an unreadable working folder, so the caller gets
    // its own text back.
    if (ec) return std::string(utf8);
    return to_utf8(absolute.lexically_normal());
}

PathStyle native_path_style() {
#ifdef _WIN32
    return PathStyle::Windows;
#else
    return PathStyle::Posix;
#endif
}

namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The length of the Windows prefix at the start of `text`, whether it is
// verbatim (only backslash separates after it) and whether it implies a root.
struct Prefix {
    std::size_t length = 0;
    bool verbatim = false;
    bool implied_root = false;
    // When set, the prefix ends in a letter and a colon; path_components relies on that to find
    // the letter.
    bool drive = false;
};

// Up to the next separator, or the end.
std::size_t component_end(std::string_view text, std::size_t from, bool backslash_only) {
    while (from < text.size() && !(text[from] == '\\' || (!backslash_only && text[from] == '/'))) ++from;
    return from;
}

Prefix windows_prefix(std::string_view text) {
    Prefix p;
    if (text.starts_with("\\\\")) {
        if (text.starts_with("\\\\?\\")) {
            p.verbatim = true;
            p.implied_root = true;
            std::size_t at = 4;
            if (text.substr(at).starts_with("UNC\\")) {
                // \\?\UNC\server\share
                at = component_end(text, at + 4, true);
                // Without a share after the server, `at` is already the end of the text and the
                // prefix stops there.
                if (at < text.size()) at = component_end(text, at + 1, true);
            } else if (text.size() >= at + 2 && is_ascii_letter(text[at]) && text[at + 1] == ':') {
                at += 2;
                p.drive = true;
            } else {
                // Only a backslash ends this part, so in \\?\a/b\c the prefix is \\?\a/b.
                at = component_end(text, at, true);
            }
            p.length = at;
        } else if (text.starts_with("\\\\.\\")) {
            p.implied_root = true;
            p.length = component_end(text, 4, false);
        } else {
            // \\server\share
            p.implied_root = true;
            // For \\srv\share\a the server ends at 5 and the share at 11, which leaves \a to be
            // split into names.
            std::size_t at = component_end(text, 2, false);
            if (at < text.size()) at = component_end(text, at + 1, false);
            p.length = at;
        }
    } else if (text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':') {
        // A drive alone implies no root: C:a stays relative to the drive's folder, and so differs
        // from C:\a, which the separator after the prefix makes rooted.
        p.length = 2;
        p.drive = true;
    }
    return p;
}

}  // namespace

PathComponents path_components(std::string_view text, PathStyle style) {
    PathComponents out;
    bool backslash_only = false;
    bool verbatim = false;
    if (style == PathStyle::Windows) {
        const Prefix p = windows_prefix(text);
        out.prefix = std::string(text.substr(0, p.length));
        if (p.drive) {
            // The letter is second from the end both in c: and in \\?\c:, so one index serves both
            // forms.
            char& letter = out.prefix[out.prefix.size() - 2];
            letter = upper(letter);
        }
        verbatim = p.verbatim;
        backslash_only = p.verbatim;
        out.rooted = p.implied_root;
        text.remove_prefix(p.length);
    }
    const auto separates = [&](char c) {
        return c == '/' ? (style == PathStyle::Posix || !backslash_only) : (style == PathStyle::Windows && c == '\\');
    };
    if (!text.empty() && separates(text.front())) out.rooted = true;
    std::size_t at = 0;
    bool first = true;
    // The bound includes text.size() because `at` lands there after a trailing separator or for
    // empty text; that last pass yields an empty name, which is dropped.
    while (at <= text.size()) {
        std::size_t end = at;
        while (end < text.size() && !separates(text[end])) ++end;
        const std::string_view name = text.substr(at, end - at);
        // "." names the folder it is in: a component only where it starts a relative path.
        const bool keep = !name.empty() && (name != "." || verbatim || (first && !out.rooted));
        if (keep) out.names.emplace_back(name);
        if (!name.empty()) first = false;
        at = end + 1;
    }
    return out;
}

bool same_path(std::string_view a, std::string_view b, PathStyle style) {
    return path_components(a, style) == path_components(b, style);
}

bool same_path(std::string_view a, std::string_view b) { return same_path(a, b, native_path_style()); }

bool has_pdf_extension(std::string_view utf8) {
    while (!utf8.empty() && is_separator(utf8.back())) utf8.remove_suffix(1);
    std::size_t start = utf8.size();
    while (start > 0 && !is_separator(utf8[start - 1])) --start;
    const std::string_view name = utf8.substr(start);
    const auto dot = name.rfind('.');
    // A dot at 0 means the name has nothing before its extension.
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view ext = name.substr(dot + 1);
    if (ext.size() != 3) return false;
    for (std::size_t i = 0; i < 3; ++i) {
        const char c = ext[i];
        // Folding ASCII by hand keeps the answer independent of the locale.
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != "pdf"[i]) return false;
    }
    return true;
}

bool path_exists(std::string_view utf8) {
    std::error_code ec;
    return std::filesystem::exists(to_fs_path(utf8), ec);
}

bool is_regular_file(std::string_view utf8) {
    std::error_code ec;
    return std::filesystem::is_regular_file(to_fs_path(utf8), ec);
}

std::string join_path(std::string_view dir, std::string_view name) {
    std::string out(dir);
    // An empty folder adds no separator, since that would turn a relative name into one at the
    // root.
    if (!out.empty() && !is_separator(out.back())) out += platform::preferred_separator();
    out += name;
    return out;
}

std::string exe_dir() {
    const auto exe = platform::executable_path();
    if (!exe) return ".";
    std::size_t cut = exe->size();
    while (cut > 0 && !is_separator((*exe)[cut - 1])) --cut;
    if (cut == 0) return ".";
    // The cut lies just after the last separator: "/usr/bin/app" gives "/usr/bin/", trimmed below
    // to "/usr/bin", while "/app" keeps "/".
    std::string dir = exe->substr(0, cut);
    // Keep a root's own separator ("/", "C:\"), drop any other trailing one.
    while (dir.size() > 1 && is_separator(dir.back()) && !(dir.size() == 3 && dir[1] == ':')) dir.pop_back();
    return dir;
}

std::size_t room_for_name(std::string_view folder) {
    const std::string text(folder);
    const platform::NameLimits limits = platform::name_limits(text.empty() ? "." : text);
    // The folder, a separator, the name.
    const std::size_t used = text.empty() ? 0 : platform::name_length(text) + 1;
    // The comparison guards the unsigned subtraction from wrapping to a huge room. With a path
    // limit of 260 and a folder of 240 units, 241 are used and 19 remain, or fewer if the name
    // limit is lower.
    return std::min(limits.name, limits.path > used ? limits.path - used : 0);
}

std::size_t name_units(std::string_view utf8) { return platform::name_length(utf8); }

std::string cut_to_units(std::string_view utf8, std::size_t units) {
    std::size_t pos = 0;
    std::size_t used = 0;
    while (pos < utf8.size()) {
        std::size_t next = pos;
        (void)unicode::decode_utf8(utf8, next);
        const std::size_t more = platform::name_length(utf8.substr(pos, next - pos));
        // Stops at the first character that does not fit, even if a shorter one follows, so the
        // result is a true start of the text.
        if (used + more > units) break;
        used += more;
        pos = next;
    }
    return std::string(utf8.substr(0, pos));
}

namespace {

// A name cut to `units` by cutting its stem with `cut_stem` and keeping its
// extension; cut as a whole where no character of the stem fits.
template <class CutStem>
std::string shorten_with(std::string_view name, std::size_t units, CutStem cut_stem) {
    if (platform::name_length(name) <= units) return std::string(name);
    const std::filesystem::path path = to_fs_path(name);
    const std::string stem = to_utf8(path.stem());
    const std::string extension = to_utf8(path.extension());
    const std::size_t extension_units = platform::name_length(extension);
    // Strictly greater, so at least one unit is left for the stem. At one unit per character,
    // "report.pdf" cut to 7 gives "rep.pdf"; cut to 4 it falls through to "repo".
    if (!stem.empty() && units > extension_units) {
        const std::string cut = cut_stem(stem, units - extension_units);
        if (!cut.empty()) return cut + extension;
    }
    return cut_to_units(name, units);
}

// FNV-1a: the same on every system and in every run, since a later run
// matches the names an earlier one made.
std::uint32_t name_hash(std::string_view text) {
    std::uint32_t hash = 2166136261u;
    for (const char c : text) {
        // Where char is signed, a byte above 127 would be sign-extended and change the upper bits,
        // giving another hash than on systems where it is unsigned.
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

}  // namespace

std::string cut_stem_apart(std::string_view stem, std::size_t units, std::string_view whole) {
    if (platform::name_length(stem) <= units) return std::string(stem);
    // Holds "~", eight hex digits and the closing zero; kMarkUnits leaves out the zero and is 9.
    char mark[10];
    std::snprintf(mark, sizeof mark, "~%08x", static_cast<unsigned>(name_hash(whole)));
    constexpr std::size_t kMarkUnits = sizeof mark - 1;
    if (units > kMarkUnits) {
        // With 12 units, 3 go to the stem and 9 to the mark; with 9 or fewer the mark is dropped.
        const std::string kept = cut_to_units(stem, units - kMarkUnits);
        if (!kept.empty()) return kept + mark;
    }
    return cut_to_units(stem, units);
}

std::string shorten_name(std::string_view name, std::size_t units) {
    return shorten_with(name, units, [](std::string_view stem, std::size_t room) { return cut_to_units(stem, room); });
}

std::string shorten_name_apart(std::string_view name, std::size_t units) {
    return shorten_with(name, units, [name](std::string_view stem, std::size_t room) {
        // Hashing the full name also sets apart names whose stems match and whose extensions
        // differ.
        return cut_stem_apart(stem, room, name);
    });
}

}  // namespace util
