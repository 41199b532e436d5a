#pragma once
// Paths of the editor's save dialog: the proposed name and folder, the
// extension added to a bare name, and whether a chosen path is the tab's own
// document.

#include <optional>
#include <string>
#include <string_view>

namespace editor {

// The document's stem (or "PDF") with the suffix and ".pdf"; the stem cut
// where the name would be too long for the system in the document's folder.
std::string proposed_file_name(const std::string& source_path, std::string_view suffix);
// The document's folder; none without one.
std::optional<std::string> start_folder(const std::string& source_path);
// ".pdf" added when the chosen name has no extension.
std::string with_pdf_extension(const std::string& path);
// Both name the same existing file, through links too (hard links
// included); false when either does not exist.
bool is_same_file(const std::string& a, const std::string& b);
// The file a document path names, links resolved, so that an overwrite
// replaces and backs up that file and leaves a link a link; the path as it
// is when it cannot be resolved (the file is gone).
std::string resolved_file(const std::string& path);
// The backup's path for an overwritten document: its extension replaced by
// "bak.pdf" (report.pdf gives report.bak.pdf), the stem shortened where the
// name would be too long for the system (util::cut_stem_apart: two long
// names that begin alike get two backups).
std::string backup_path_for(const std::string& document);

}  // namespace editor
