#pragma once
// The current search's hits, kept per page. A run of one page's hits goes
// straight to its page, never past the hits kept so far, and the pages'
// counts are summed in a Fenwick tree, which turns an index in the whole
// list into (page, ordinal) and back. So merging a reply costs time in
// proportion to what the reply brings, and reading a hit, a page's hits or
// the index of a page's first hit costs a logarithm of the page count,
// however many hits are kept. UI thread only.
//
// A search for a common letter keeps millions of hits, so a page's hits
// are kept flat in one block of their exact size: a fixed-size record for
// each, then all their rectangles, then their context texts, where a hit's
// text that begins with the end of the text before it (as the hits of one
// line do) shares those bytes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/engine/records.h"

namespace model {

// A kept hit as the list gives it out: it views the list's storage and is
// valid until the list changes.
struct KeptHit {
    std::uint64_t page = 0;
    std::span<const engine::HitRect> rects;
    // Its context, and where the match lies in it: bytes [match_begin, match_end).
    std::string_view text;
    std::size_t match_begin = 0;
    std::size_t match_end = 0;
};

class SearchHitList {
    // A hit in its page's block. Its rectangles end where the next hit's
    // begin; its text lies at `text_at` in the page's text.
    struct Record {
        std::uint32_t rects_end = 0;
        std::uint32_t text_at = 0;
        std::uint16_t text_size = 0;
        std::uint16_t match_begin = 0;
        std::uint16_t match_end = 0;
    };
    struct Page {
        std::unique_ptr<std::byte[]> block;  // records, rectangles, text
        std::uint32_t hits = 0;
        std::uint32_t rects = 0;
        std::uint32_t text = 0;
    };

public:
    // One page's hits in the order they were kept.
    class PageHits {
    public:
        class iterator {
        public:
            using value_type = KeptHit;
            using difference_type = std::ptrdiff_t;
            iterator() = default;
            KeptHit operator*() const { return (*hits_)[at_]; }
            iterator& operator++() {
                ++at_;
                return *this;
            }
            iterator operator++(int) {
                iterator before = *this;
                ++at_;
                return before;
            }
            bool operator==(const iterator& other) const { return at_ == other.at_; }

        private:
            friend class PageHits;
            iterator(const PageHits* hits, std::size_t at) : hits_(hits), at_(at) {}
            const PageHits* hits_ = nullptr;
            std::size_t at_ = 0;
        };

        std::size_t size() const { return page_ ? page_->hits : 0; }
        bool empty() const { return size() == 0; }
        KeptHit operator[](std::size_t k) const;
        iterator begin() const { return {this, 0}; }
        iterator end() const { return {this, size()}; }

    private:
        friend class SearchHitList;
        PageHits(const Page* page, std::uint64_t index) : page_(page), index_(index) {}
        const Page* page_ = nullptr;
        std::uint64_t index_ = 0;
    };

    // Empty, sized for a document of `pages` pages (a later page makes room).
    void reset(std::uint64_t pages);
    // Empty, its memory given back.
    void release();

    std::uint64_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // The hit at `index` (below size()) in page order.
    KeptHit operator[](std::uint64_t index) const;
    // One page's hits; empty for a page without.
    PageHits on_page(std::uint64_t page) const;
    // The index of the first hit on `page` or a later page; size() when none.
    std::uint64_t first_on_or_after(std::uint64_t page) const;

    // Copies a run of hits of `page` in, before that page's hits kept already.
    void insert_run(std::uint64_t page, std::span<const engine::SearchHit> run);

    // Hits moved and count entries touched by insert_run since the last
    // reset: the work merging took, which the tests and benchmarks read.
    std::uint64_t merge_steps() const { return steps_; }
    // Bytes of context text kept, over all pages.
    std::uint64_t text_bytes() const { return text_bytes_; }

private:
    void make_room(std::uint64_t page);

    std::vector<Page> pages_;
    // 1-based Fenwick tree over the pages' counts; its size less one is a power of two.
    std::vector<std::uint64_t> tree_ = {0, 0};
    std::uint64_t size_ = 0;
    std::uint64_t steps_ = 0;
    std::uint64_t text_bytes_ = 0;
};

}  // namespace model
