#pragma once
// The current search's hits, kept per page. A run of one page's hits goes
// straight to its page, never past the hits kept so far, and the pages'
// counts are summed in a Fenwick tree, which turns an index in the whole
// list into (page, ordinal) and back. So merging a reply costs time in
// proportion to what the reply brings, and reading a hit, a page's hits or
// the index of a page's first hit costs a logarithm of the page count,
// however many hits are kept. UI thread only.

#include <cstdint>
#include <span>
#include <vector>

#include "core/engine/records.h"

namespace model {

class SearchHitList {
public:
    // Empty, sized for a document of `pages` pages (a later page makes room).
    void reset(std::uint64_t pages);
    // Empty, its memory given back.
    void release();

    std::uint64_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // The hit at `index` (below size()) in page order.
    const engine::SearchHit& operator[](std::uint64_t index) const;
    // One page's hits in the order they were kept; empty for a page without.
    std::span<const engine::SearchHit> on_page(std::uint64_t page) const;
    // The index of the first hit on `page` or a later page; size() when none.
    std::uint64_t first_on_or_after(std::uint64_t page) const;

    // Moves a run of hits of `page` in, before that page's hits kept already.
    void insert_run(std::uint64_t page, std::span<engine::SearchHit> run);

    // Hits moved and count entries touched by insert_run since the last
    // reset: the work merging took, which the tests and benchmarks read.
    std::uint64_t merge_steps() const { return steps_; }

private:
    void make_room(std::uint64_t page);

    std::vector<std::vector<engine::SearchHit>> pages_;
    // 1-based Fenwick tree over the pages' counts; its size less one is a power of two.
    std::vector<std::uint64_t> tree_ = {0, 0};
    std::uint64_t size_ = 0;
    std::uint64_t steps_ = 0;
};

}  // namespace model
