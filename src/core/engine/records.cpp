/*
 * Hands out image ids, turns platform file data into stamps, and finds the document a request or
 * reply belongs to.
 */
#include <atomic>
#include <chrono>
#include <filesystem>

#include "core/engine/engine_document.h"
#include "core/engine/protocol.h"
#include "core/util/paths.h"
#include "core/engine/records.h"
#include "core/engine/text_util.h"
#include "platform/platform.h"

namespace engine {

std::uint64_t next_image_id() {
    static std::atomic<std::uint64_t> counter{0};
    // Relaxed order is enough because no other data is published through the counter; the atomic
    // add alone keeps two threads from getting the same id.
    return counter.fetch_add(1, std::memory_order_relaxed);
}

std::optional<FileStamp> stamp_of(const std::optional<platform::FileStat>& stat) {
    if (!stat) return std::nullopt;
    return FileStamp{.size = stat->size, .modified = stat->modified, .device = stat->device, .inode = stat->inode,
                     .status_changed = stat->status_changed, .links = stat->links};
}

std::optional<FileStamp> file_stamp(const std::string& path) { return stamp_of(platform::stat_file(path)); }

std::optional<DocumentId> EngineRequest::document() const {
    return std::visit(
        [](const auto& r) -> std::optional<DocumentId> {
            // Shutdown has no document member, so this must be decided at compile time; a plain if
            // would not compile.
            if constexpr (std::is_same_v<std::decay_t<decltype(r)>, Shutdown>) {
                return std::nullopt;
            } else {
                return r.document;
            }
        },
        kind);
}

DocumentId EngineReply::document() const {
    return std::visit([](const auto& r) { return r.document; }, kind);
}

}  // namespace engine
