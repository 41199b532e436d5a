#pragma once
// Paths as the program keeps them: UTF-8 text, turned into file-system paths
// only at the moment a file is touched.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace util {

// A file-system path from UTF-8 text, and back.
std::filesystem::path to_fs_path(std::string_view utf8);
std::string to_utf8(const std::filesystem::path& path);

// The last component of a path; none when it has no file name ("/", "dir/").
std::optional<std::string> file_name(std::string_view utf8);

// The path made absolute against the working folder and lexically
// normalised ("a/./b/../c" → "a/c"), symlinks left as they are; the path
// itself when the working folder cannot be read.
std::string absolute_path(std::string_view utf8);

// How a path's text splits into components. Posix: only "/" separates and
// there is no prefix. Windows: backslash and "/" separate (only backslash
// after a verbatim prefix, \\?\), and a path may start with a drive (C:),
// a UNC share (\\server\share) or a device or verbatim prefix.
enum class PathStyle { Posix, Windows };
// The style of the system the program runs on.
PathStyle native_path_style();

// A path as components, nothing on disk consulted: repeated and trailing
// separators make no component, nor does "." except as the first component
// of a relative path; ".." stays. The drive letter is kept upper-case so
// that c: and C: compare equal; names keep their letter case.
struct PathComponents {
    std::string prefix;
    bool rooted = false;
    std::vector<std::string> names;
    bool operator==(const PathComponents&) const = default;
};
PathComponents path_components(std::string_view utf8, PathStyle style);

// Paths name the same file when their components are equal, in the given
// style or the system's.
bool same_path(std::string_view a, std::string_view b, PathStyle style);
bool same_path(std::string_view a, std::string_view b);

// Something, of any kind, is at the path (a dangling link is nothing).
bool path_exists(std::string_view utf8);

// A regular file, or a link to one. A FIFO, device or folder is not: opening
// one can block or read endlessly.
bool is_regular_file(std::string_view utf8);

// The file name ends in a dot and exactly "pdf" in any letter case. A name
// that is only ".pdf" is not a PDF's name; trailing separators are ignored.
bool has_pdf_extension(std::string_view utf8);

// How long a file name may be in `folder` (empty: the working folder) for
// the system to take the name and the whole path, in the units it counts
// (platform::name_length).
std::size_t room_for_name(std::string_view folder);

// A file name's length in the units room_for_name counts.
std::size_t name_units(std::string_view utf8);

// The longest start of a UTF-8 text within `units`, cut between characters.
std::string cut_to_units(std::string_view utf8, std::size_t units);

// A file name made to fit `units`: its stem is cut and its extension kept
// (a PDF's name still ends in ".pdf"); a name with no room for one character
// of its stem is cut as a whole. A name that fits is returned as it is.
std::string shorten_name(std::string_view name, std::size_t units);

// A stem made to fit `units` that stays told apart from other stems cut the
// same way: when it must be cut, what is kept of it is followed by "~" and
// eight hex digits of a hash of `whole` (the full name the result stands
// for), so two long names that share their first characters are cut to two
// names. Where the mark leaves no room for a character of the stem, the stem
// is only cut. A stem that fits is returned as it is.
std::string cut_stem_apart(std::string_view stem, std::size_t units, std::string_view whole);

// shorten_name with the stem cut by cut_stem_apart (the hash of the whole
// name): a name that fits is returned as it is.
std::string shorten_name_apart(std::string_view name, std::size_t units);

// Joins a folder and a name with the system's separator.
std::string join_path(std::string_view dir, std::string_view name);

// The folder of the running executable; "." when it cannot be told.
std::string exe_dir();

}  // namespace util
