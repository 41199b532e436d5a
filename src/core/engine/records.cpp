#include <atomic>
#include <chrono>
#include <filesystem>

#include "core/engine/protocol.h"
#include "core/util/paths.h"
#include "core/engine/records.h"
#include "core/engine/text_util.h"

namespace engine {

std::uint64_t next_image_id() {
    static std::atomic<std::uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed);
}

std::optional<FileStamp> file_stamp(const std::string& path) {
    std::error_code ec;
    const auto fs_path = util::to_fs_path(path);
    const auto size = std::filesystem::file_size(fs_path, ec);
    if (ec) return std::nullopt;
    const auto time = std::filesystem::last_write_time(fs_path, ec);
    if (ec) return std::nullopt;
    // 100-nanosecond units of the file clock; only compared for equality.
    const auto ticks = std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>>(
                           time.time_since_epoch())
                           .count();
    return FileStamp{.size = static_cast<std::uint64_t>(size), .modified = static_cast<std::uint64_t>(ticks)};
}

std::optional<DocumentId> EngineRequest::document() const {
    return std::visit(
        [](const auto& r) -> std::optional<DocumentId> {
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
