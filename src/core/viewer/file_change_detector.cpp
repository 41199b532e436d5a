#include "core/viewer/file_change_detector.h"

#include <utility>

#include "core/util/paths.h"

namespace viewer {

void FileChangeDetector::accept(std::optional<FileStamp> stamp) {
    renew(stamp);
    changed_ = false;
}

void FileChangeDetector::renew(std::optional<FileStamp> stamp) {
    accepted_ = stamp;
    pending_.reset();
}

bool FileChangeDetector::start_read() {
    if (reading_) return false;
    reading_ = true;
    return true;
}

bool FileChangeDetector::finish_read(const std::optional<std::string>& model_path, std::string_view polled_path,
                                     std::optional<FileStamp> stamp) {
    reading_ = false;
    // The tab opened another file while the read was out.
    if (!model_path || !util::same_path(*model_path, polled_path)) return false;
    // An unreadable file is not reported, and does not forget a change seen once.
    if (!stamp) return false;
    if (stamp == accepted_) {
        // The bar, once up, stays: the reader was told, and the file may change again.
        pending_.reset();
        return false;
    }
    if (pending_ != stamp) {
        pending_ = stamp;
        return false;
    }
    if (changed_) return false;
    changed_ = true;
    return true;
}

void FileChangeDetector::dismiss() {
    if (pending_) accepted_ = std::exchange(pending_, std::nullopt);
    changed_ = false;
}

}  // namespace viewer
