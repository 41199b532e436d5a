#include "core/editor/save_paths.h"

#include <filesystem>
#include <system_error>

#include "core/util/paths.h"

namespace editor {

namespace fs = std::filesystem;

std::string proposed_file_name(const std::string& source_path, std::string_view suffix) {
    std::string stem;
    std::size_t room = std::string::npos;
    if (!source_path.empty()) {
        const fs::path source = util::to_fs_path(source_path);
        stem = util::to_utf8(source.stem());
        room = util::room_for_name(util::to_utf8(source.parent_path()));
    }
    if (stem.empty()) stem = "PDF";
    const std::string tail = std::string(suffix) + ".pdf";
    // In the document's folder the name must fit the system's limits: the
    // stem gives way to the suffix, keeping at least one character.
    const std::size_t tail_units = util::name_units(tail);
    if (room != std::string::npos && util::name_units(stem) + tail_units > room) {
        std::string kept = room > tail_units ? util::cut_to_units(stem, room - tail_units) : std::string();
        if (kept.empty()) kept = util::cut_to_units(stem, 1);
        stem = kept;
    }
    return stem + tail;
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
    // The stem gives way to the suffix, keeping at least one character; a
    // cut stem is marked with the whole name's hash, so that two long names
    // that begin alike keep two backups.
    std::string kept = room > suffix_units
                           ? util::cut_stem_apart(stem, room - suffix_units, util::to_utf8(path.filename()))
                           : std::string();
    if (kept.empty()) kept = util::cut_to_units(stem, 1);
    path.replace_filename(util::to_fs_path(kept + std::string(suffix)));
    return util::to_utf8(path);
}

}  // namespace editor
