#include "core/util/paths.h"

#include "platform/platform.h"

namespace util {

namespace {
bool is_separator(char c) { return c == '/' || (platform::preferred_separator() == '\\' && c == '\\'); }
}  // namespace

std::filesystem::path to_fs_path(std::string_view utf8) {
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
    if (ec) return std::string(utf8);
    return to_utf8(absolute.lexically_normal());
}

bool same_path(std::string_view a, std::string_view b) { return to_fs_path(a) == to_fs_path(b); }

bool has_pdf_extension(std::string_view utf8) {
    while (!utf8.empty() && is_separator(utf8.back())) utf8.remove_suffix(1);
    std::size_t start = utf8.size();
    while (start > 0 && !is_separator(utf8[start - 1])) --start;
    const std::string_view name = utf8.substr(start);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view ext = name.substr(dot + 1);
    if (ext.size() != 3) return false;
    for (std::size_t i = 0; i < 3; ++i) {
        const char c = ext[i];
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
    std::string dir = exe->substr(0, cut);
    // Keep a root's own separator ("/", "C:\"), drop any other trailing one.
    while (dir.size() > 1 && is_separator(dir.back()) && !(dir.size() == 3 && dir[1] == ':')) dir.pop_back();
    return dir;
}

}  // namespace util
