#pragma once
// Putting the page editor's output files in place: each is written to a
// fresh temporary beside its target and renamed over it, so a failed save
// never truncates a file; an overwrite keeps the document's path naming a
// whole file at every moment. The file operations come through an interface
// so tests can make any step fail. Render thread only.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/records.h"
#include "platform/platform.h"

namespace engine {

// 1-based page ranges for the engine's import: ascending stretches joined by
// "-", parts by "," (pages 0, 1, 2, 5, 3 give "1-3,6,4").
std::string page_range_text(const std::vector<std::uint64_t>& pages);

// A file renamed into its place. `close_failed`: the system reported an
// error as the file was closed after the rename; it was flushed to disk
// before, so it is whole where it now is, and the save is done.
struct Placed {
    bool close_failed = false;
};

class FileOps {
public:
    using Result = std::expected<void, platform::FileError>;
    using Renamed = std::expected<Placed, platform::FileError>;
    virtual ~FileOps() = default;
    // Exclusive create, write and flush; nothing is left on failure. The
    // file is closed when it is renamed or removed. Where a held file can be
    // renamed (POSIX) that is after the rename, and a failed close is told
    // in its result; elsewhere it is before, and a failed close makes the
    // rename fail with nothing moved.
    virtual Result write_new(const std::string& path, std::string_view bytes) = 0;
    virtual Result link(const std::string& from, const std::string& to) = 0;
    virtual std::expected<std::string, platform::FileError> read(const std::string& path) = 0;
    // Atomic rename over `to`.
    virtual Renamed replace(const std::string& from, const std::string& to) = 0;
    // The same for a written file taking the place of `to`: it gets the
    // access of the file it replaces (or of a new file) first.
    virtual Renamed replace_keeping(const std::string& from, const std::string& to) = 0;
    // Gives `file` the access of the file at `like` (a backup's copy).
    virtual Result take_access(const std::string& like, const std::string& file) = 0;
    // Closes a file written by write_new before it is renamed anywhere; a
    // failed close fails, and the file may then not be whole. Nothing for a
    // file not held.
    virtual Result close(const std::string& path) = 0;
    virtual Result remove(const std::string& path) = 0;
};

// The platform's calls.
FileOps& system_file_ops();
// What writes and holds a new file (platform::write_new_file_held).
using HeldFileWriter = std::function<std::expected<std::unique_ptr<platform::HeldFile>, platform::FileError>(
    const std::string& path, std::string_view bytes)>;
// The platform's calls with the new files written by `writer` (tests give
// one whose locks fail).
std::unique_ptr<FileOps> file_ops_writing_with(HeldFileWriter writer);

// A name for a temporary beside `target` that no file has yet; each call
// gives another one. It stays within the system's limits of a name and a
// path: the target's name in it is shortened where needed (its extension
// kept).
std::string temporary_name_for(const std::string& target);

// Removes the temporaries that saves cut short (a crash, a kill) left in the
// folder of `path` (and of the file it names, when it is a link): those of
// the file itself (its name exactly as temporary_name_for puts it there, a
// long one cut and marked) and of any PDF beside it. Only names temporary_name_for
// makes are touched, and only those no running save holds (another
// instance's save in the same folder keeps its own).
void remove_leftover_temporaries(const std::string& path);
// The same, skipping the folders already in `cleaned` and adding those it
// cleans: while this instance runs alone, no new leftovers appear there.
void remove_leftover_temporaries(const std::string& path, std::set<std::filesystem::path>& cleaned);

// Writes the bytes to a new temporary beside `target`; its path, or none
// when no temporary could be made (nothing is left behind).
std::optional<std::string> write_temporary(FileOps& ops, const std::string& target, std::string_view bytes);

// Renames the written temporary over a new file's target; the temporary is
// removed when that fails.
std::expected<Placed, EditError> place_new_file(FileOps& ops, const std::string& temporary, const std::string& target);

// Renames the written temporary over the document. With a backup path, a
// second name of the document (a hard link, else a copy) first replaces the
// old backup. `before_rename` runs just before the final rename (where the
// system cannot rename over a file held open, the document lets go of it
// there). `take_replaced_access`: the temporary takes the access of the file
// it replaces (off when the caller gave it its access already). On every
// failure the temporary is removed and the document is left as it was; the
// kind is ReplaceFailed. A backup copy is closed before it is renamed, and a
// failed close stops the overwrite there. A close that failed after the
// document's rename fails nothing: it is in place, and the result says so.
std::expected<Placed, EditError> replace_document(FileOps& ops, const std::string& temporary,
                                                const std::string& document,
                                                const std::optional<std::string>& backup,
                                                const std::function<void()>& before_rename = {},
                                                bool take_replaced_access = true);

}  // namespace engine
