/*
 * Tracks the page editor's source loads, thumbnails and saves, matching each late answer to what
 * is still wanted. want_thumbnails records the wanted sizes and returns what must be requested; an
 * EditorThumbnail answer is stored only if its size is still the wanted one. Sources and saves are
 * told apart by rising numbers that close does not reset. Images that are dropped or replaced go
 * to the caller's ReleaseList rather than being discarded here.
 */
#include "core/model/editor_session.h"

#include <utility>

namespace model {

std::optional<SourceResult> EditorSession::take_result(std::uint64_t source_id) {
    auto it = source_results_.find(source_id);
    if (it == source_results_.end()) return std::nullopt;
    SourceResult result = std::move(it->second);
    source_results_.erase(it);
    return result;
}

std::vector<engine::EditorThumbnailItem> EditorSession::want_thumbnails(
    const std::vector<engine::EditorThumbnailItem>& items, ReleaseList& released) {
    wanted_thumbnails_.clear();
    for (const auto& item : items)
        wanted_thumbnails_.insert_or_assign(EditorKey{item.source_id, item.page},
                                            ImageSize{.width = item.width, .height = item.height});
    auto still_wanted = [&](const EditorKey& key, ImageSize size) {
        auto it = wanted_thumbnails_.find(key);
        return it != wanted_thumbnails_.end() && it->second == size;
    };
    // A page still wanted keeps its image at any size until the new one
    // arrives, so a zoom never blanks the cells.
    for (auto it = images_.begin(); it != images_.end();) {
        if (wanted_thumbnails_.contains(it->first)) {
            ++it;
        } else {
            released.add(std::move(it->second.image));
            it = images_.erase(it);
        }
    }
    // Forgetting the request for a page no longer wanted makes it go out again when the page
    // returns, its image having been released above. A page requested at 100x140 and now wanted at
    // 200x280 is dropped here too, and so counts as missing below.
    std::erase_if(requested_thumbnails_, [&](const auto& e) { return !still_wanted(e.first, e.second); });

    std::vector<engine::EditorThumbnailItem> missing;
    for (const auto& item : items) {
        auto it = requested_thumbnails_.find(EditorKey{item.source_id, item.page});
        if (it == requested_thumbnails_.end() || it->second != ImageSize{item.width, item.height})
            missing.push_back(item);
    }
    // Recorded only after the whole list was compared, so items are judged against earlier calls
    // alone.
    for (const auto& item : missing)
        requested_thumbnails_.insert_or_assign(EditorKey{item.source_id, item.page},
                                               ImageSize{.width = item.width, .height = item.height});
    return missing;
}

void EditorSession::clear_thumbnails(ReleaseList& released) {
    for (auto& [key, entry] : images_) released.add(std::move(entry.image));
    images_.clear();
    wanted_thumbnails_.clear();
    requested_thumbnails_.clear();
}

void EditorSession::loading(std::uint64_t source_id) {
    // An id of 7 chosen by the caller while next_source_ is 3 moves it to 8, so new_source_id
    // cannot hand out 7 again.
    if (source_id >= next_source_) next_source_ = source_id + 1;
    source_results_.erase(source_id);
}

void EditorSession::close(ReleaseList& released) {
    // After ids 1 to 3, next_source_ is 4: a late load of 3 is then dropped, while 4 and the tab's
    // own 0 still pass.
    closed_below_ = next_source_;
    clear_thumbnails(released);
    source_results_.clear();
    save_outcome_.reset();
    pending_save_.reset();
}

void EditorSession::apply(engine::EngineReply::SourceLoaded& reply) {
    if (reply.source_id != 0 && reply.source_id < closed_below_) return;  // a closed editor's load
    source_results_.insert_or_assign(reply.source_id, std::move(reply.result));
}

void EditorSession::apply(engine::EngineReply::EditorThumbnail& reply, ReleaseList& released) {
    const EditorKey key{reply.source_id, reply.page};
    auto it = wanted_thumbnails_.find(key);
    // An image of an outdated size is released at once, and the one already held stays.
    if (it != wanted_thumbnails_.end() && it->second == ImageSize{reply.width, reply.height}) {
        auto& slot = images_[key];
        released.add(std::exchange(slot.image, std::move(reply.image)));
        slot.width = reply.width;
        slot.height = reply.height;
    } else {
        released.add(std::move(reply.image));
    }
}

std::uint64_t EditorSession::begin_save() {
    save_outcome_.reset();
    pending_save_ = next_save_++;
    return *pending_save_;
}

std::optional<engine::SaveOutcome> EditorSession::take_save_outcome() { return std::exchange(save_outcome_, std::nullopt); }

void EditorSession::apply(engine::EngineReply::Saved& reply) {
    // An answer to another save (one of an editor closed meanwhile) is not this one's.
    if (!pending_save_ || reply.request != *pending_save_) return;
    pending_save_.reset();
    save_outcome_ = std::move(reply.outcome);
}

}  // namespace model
