#pragma once
// Whether the open file changed on disk, from its polled size and time. The
// bar appears only once the same new stamp is seen on two polls in a row, so
// a file still being written does not raise it before the writer is done.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace viewer {

// A file's size and last-write time (100-nanosecond units), as polled.
struct FileStamp {
    std::uint64_t size = 0;
    std::optional<std::uint64_t> modified;
    bool operator==(const FileStamp&) const = default;
};

class FileChangeDetector {
public:
    // A file opened or reloaded: its stamp (none when unreadable) is the
    // accepted one, and any notice goes.
    void accept(std::optional<FileStamp> stamp);
    // A reopen with a typed password: the stamp is renewed, the bar stays as it is.
    void renew(std::optional<FileStamp> stamp);

    // A poll may read only while no read is in flight.
    bool start_read();
    // The result of the read started for `polled_path`; `model_path` is the
    // model's path now. True when the bar has just become due (redraw).
    bool finish_read(const std::optional<std::string>& model_path, std::string_view polled_path,
                     std::optional<FileStamp> stamp);

    // The bar's dismiss: the changed file is accepted without reloading.
    void dismiss();

    bool changed() const { return changed_; }
    bool reading() const { return reading_; }
    const std::optional<FileStamp>& accepted() const { return accepted_; }
    const std::optional<FileStamp>& pending() const { return pending_; }

private:
    std::optional<FileStamp> accepted_;
    std::optional<FileStamp> pending_;
    bool changed_ = false;
    bool reading_ = false;
};

}  // namespace viewer
