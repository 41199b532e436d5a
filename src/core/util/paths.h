#pragma once
// Paths as the program keeps them: UTF-8 text, turned into file-system paths
// only at the moment a file is touched.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace util {

// A file-system path from UTF-8 text, and back.
std::filesystem::path to_fs_path(std::string_view utf8);
std::string to_utf8(const std::filesystem::path& path);

// The last component of a path; none when it has no file name ("/", "dir/").
std::optional<std::string> file_name(std::string_view utf8);

// Joins a folder and a name with the system's separator.
std::string join_path(std::string_view dir, std::string_view name);

// The folder of the running executable; "." when it cannot be told.
std::string exe_dir();

}  // namespace util
