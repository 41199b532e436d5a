#include "core/editor/save_paths.h"

#include <filesystem>
#include <system_error>

#include "core/util/paths.h"

namespace editor {

namespace fs = std::filesystem;

std::string proposed_file_name(const std::string& source_path, std::string_view suffix) {
    std::string stem;
    if (!source_path.empty()) stem = util::to_utf8(util::to_fs_path(source_path).stem());
    if (stem.empty()) stem = "PDF";
    return stem + std::string(suffix) + ".pdf";
}

std::optional<std::string> start_folder(const std::string& source_path) {
    if (source_path.empty()) return std::nullopt;
    const fs::path parent = util::to_fs_path(source_path).parent_path();
    if (parent.empty()) return std::nullopt;
    return util::to_utf8(parent);
}

std::string with_pdf_extension(const std::string& path) {
    fs::path p = util::to_fs_path(path);
    if (p.has_extension()) return path;
    p += ".pdf";
    return util::to_utf8(p);
}

bool is_same_file(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    std::error_code error;
    const bool same = fs::equivalent(util::to_fs_path(a), util::to_fs_path(b), error);
    return !error && same;
}

std::string resolved_file(const std::string& path) {
    if (path.empty()) return path;
    std::error_code error;
    const fs::path resolved = fs::canonical(util::to_fs_path(path), error);
    if (error) return path;
    return util::to_utf8(resolved);
}

std::string backup_path_for(const std::string& document) {
    std::filesystem::path path = util::to_fs_path(document);
    const std::string stem = util::to_utf8(path.stem());
    constexpr std::string_view suffix = ".bak.pdf";
    const std::size_t room = util::room_for_name(util::to_utf8(path.parent_path()));
    const std::size_t suffix_units = suffix.size();
    // The stem gives way to the suffix, keeping at least one character.
    std::string kept = room > suffix_units ? util::cut_to_units(stem, room - suffix_units) : std::string();
    if (kept.empty()) kept = util::cut_to_units(stem, 1);
    path.replace_filename(util::to_fs_path(kept + std::string(suffix)));
    return util::to_utf8(path);
}

}  // namespace editor
