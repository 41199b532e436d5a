#pragma once
// The text and search part of the model: the visible pages' texts and
// links, the whole document's text once asked for, and the hits of the
// current search. UI thread only.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/engine/protocol.h"
#include "core/model/search_hits.h"

namespace model {

class DocumentText {
public:
    const std::unordered_map<std::uint64_t, engine::SharedPageText>& page_texts() const { return page_texts_; }
    const std::unordered_map<std::uint64_t, engine::SharedPageLinks>& page_links() const { return page_links_; }
    const std::unordered_map<std::uint64_t, engine::SharedPageText>& all_text() const { return all_text_; }
    bool has_page_text(std::uint64_t page) const;
    // From the visible pages' texts, else from the whole document's.
    std::optional<engine::SharedPageText> page_text(std::uint64_t page) const;

    std::uint64_t text_generation() const { return text_generation_; }
    bool all_text_requested() const { return all_text_requested_; }
    bool all_text_complete() const { return all_text_complete_; }

    std::uint64_t search_generation() const { return search_generation_; }
    // By page, in the order each page's hits were found.
    const SearchHitList& hits() const { return hits_; }
    bool search_done() const { return search_done_; }
    // What merging this search's replies cost so far, in hits moved and
    // entries touched (SearchHitList::merge_steps).
    std::uint64_t merge_steps() const { return hits_.merge_steps(); }

    // The model's operations.

    // A new file: no text, and any whole-document text under way is stale.
    void reset_for_open();
    // The generation of the search now asked for in a document of `pages`
    // pages; its hits start empty.
    std::uint64_t begin_search(std::uint64_t pages);
    std::uint64_t end_search();
    // The generation of the extraction to ask for; none when it was asked already.
    std::optional<std::uint64_t> begin_all_text();
    // Drops the texts of pages that left the visible range.
    void prune(engine::PageRange visible);

    void apply(engine::EngineReply::PageText& reply, engine::PageRange visible, bool has_pages);
    void apply(engine::EngineReply::TextBatch& reply);
    void apply(engine::EngineReply::SearchHits& reply);

private:
    std::unordered_map<std::uint64_t, engine::SharedPageText> page_texts_;
    std::unordered_map<std::uint64_t, engine::SharedPageLinks> page_links_;
    std::unordered_map<std::uint64_t, engine::SharedPageText> all_text_;
    std::uint64_t text_generation_ = 0;
    bool all_text_requested_ = false;
    bool all_text_complete_ = false;
    std::uint64_t search_generation_ = 0;
    SearchHitList hits_;
    bool search_done_ = true;
};

}  // namespace model
