/*
 * Keeps page texts, links, whole-document text and search hits, and uses two generation counters
 * to tell current replies from stale ones. Starting or ending work bumps its counter, and the
 * number goes out with the request; a batch carrying another number is dropped. Page text has no
 * generation check and is filtered by the visible range instead.
 */
#include "core/model/document_text.h"

#include <algorithm>
#include <span>
#include <utility>

namespace model {

bool DocumentText::has_page_text(std::uint64_t page) const {
    return page_texts_.contains(page) || all_text_.contains(page);
}

std::optional<engine::SharedPageText> DocumentText::page_text(std::uint64_t page) const {
    if (auto it = page_texts_.find(page); it != page_texts_.end()) return it->second;
    if (auto it = all_text_.find(page); it != all_text_.end()) return it->second;
    return std::nullopt;
}

void DocumentText::reset_for_open() {
    page_texts_.clear();
    page_links_.clear();
    all_text_.clear();
    // Batches of the previous file's extraction no longer match from here on.
    ++text_generation_;
    all_text_requested_ = false;
    all_text_complete_ = false;
}

std::uint64_t DocumentText::begin_search(std::uint64_t pages) {
    ++search_generation_;
    hits_.reset(pages);
    search_done_ = false;
    return search_generation_;
}

std::uint64_t DocumentText::end_search() {
    ++search_generation_;
    hits_.release();
    search_done_ = true;
    return search_generation_;
}

std::optional<std::uint64_t> DocumentText::begin_all_text() {
    // Asked once per file: the flag is cleared only by reset_for_open.
    if (all_text_requested_) return std::nullopt;
    all_text_requested_ = true;
    return ++text_generation_;
}

void DocumentText::prune(engine::PageRange visible) {
    // all_text_ is untouched, so page_text can still answer for a page that scrolled away.
    std::erase_if(page_texts_, [&](const auto& e) { return !visible.contains(e.first); });
    std::erase_if(page_links_, [&](const auto& e) { return !visible.contains(e.first); });
}

void DocumentText::apply(engine::EngineReply::PageText& reply, engine::PageRange visible, bool has_pages) {
    if (!has_pages || !visible.contains(reply.page)) return;
    page_texts_.insert_or_assign(reply.page, std::move(reply.text));
    page_links_.insert_or_assign(reply.page, std::move(reply.links));
}

void DocumentText::apply(engine::EngineReply::TextBatch& reply) {
    if (reply.generation != text_generation_) return;
    for (auto& [page, text] : reply.pages) all_text_.insert_or_assign(page, std::move(text));
    all_text_complete_ = reply.done;
}

void DocumentText::apply(engine::EngineReply::SearchHits& reply) {
    if (reply.generation != search_generation_) return;
    std::span<engine::SearchHit> batch = reply.hits;
    for (std::size_t start = 0; start < batch.size();) {
        // Cuts the batch into runs of one page: hits on pages 3, 3, 5 give [0, 2) and [2, 3), each
        // handed to insert_run once.
        std::size_t end = start + 1;
        while (end < batch.size() && batch[end].page == batch[start].page) ++end;
        hits_.insert_run(batch[start].page, batch.subspan(start, end - start));
        start = end;
    }
    search_done_ = reply.done;
}

}  // namespace model
