#include "core/model/search_hits.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string>

namespace model {

namespace {

// Tries at most this many places for a hit's text in the text before it,
// so a page of one repeated character still merges in a bounded time; past
// them the text is only stored again.
constexpr int kShareTries = 64;

// Where `text` can go in `pool` from `from` on: the first place whose bytes
// to the pool's end are the text's first ones (the text then lies in the
// pool, or begins with its end); the pool's end when there is none.
std::size_t share_at(std::string_view pool, std::size_t from, std::string_view text) {
    if (text.empty()) return pool.size();
    const char* const base = pool.data();
    const std::size_t n = pool.size();
    int tries = 0;
    for (std::size_t at = from; at < n && tries < kShareTries; ++at, ++tries) {
        const void* found = std::memchr(base + at, text.front(), n - at);
        if (!found) break;
        at = static_cast<std::size_t>(static_cast<const char*>(found) - base);
        if (std::memcmp(base + at, text.data(), std::min(n - at, text.size())) == 0) return at;
    }
    return n;
}

}  // namespace

KeptHit SearchHitList::PageHits::operator[](std::size_t k) const {
    const std::byte* block = page_->block.get();
    const auto* records = reinterpret_cast<const Record*>(block);
    const auto* rects = reinterpret_cast<const engine::HitRect*>(block + page_->hits * sizeof(Record));
    const auto* text = reinterpret_cast<const char*>(block + page_->hits * sizeof(Record) +
                                                     page_->rects * sizeof(engine::HitRect));
    const Record& r = records[k];
    const std::uint32_t first = k ? records[k - 1].rects_end : 0;
    return KeptHit{.page = index_,
                   .rects = {rects + first, rects + r.rects_end},
                   .text = {text + r.text_at, r.text_size},
                   .match_begin = r.match_begin,
                   .match_end = r.match_end};
}

void SearchHitList::reset(std::uint64_t pages) {
    pages_.clear();
    pages_.resize(pages);
    tree_.assign(std::bit_ceil(std::max<std::uint64_t>(pages, 1)) + 1, 0);
    size_ = 0;
    steps_ = 0;
    text_bytes_ = 0;
}

void SearchHitList::release() {
    std::vector<Page>().swap(pages_);
    tree_ = {0, 0};
    size_ = 0;
    steps_ = 0;
    text_bytes_ = 0;
}

KeptHit SearchHitList::operator[](std::uint64_t index) const {
    // Down the tree: the last page whose earlier pages hold at most `index` hits.
    const std::uint64_t capacity = tree_.size() - 1;
    std::uint64_t page = 0;
    std::uint64_t rest = index;
    for (std::uint64_t step = capacity; step > 0; step >>= 1) {
        if (page + step <= capacity && tree_[page + step] <= rest) {
            page += step;
            rest -= tree_[page];
        }
    }
    return on_page(page)[rest];
}

SearchHitList::PageHits SearchHitList::on_page(std::uint64_t page) const {
    if (page >= pages_.size()) return {nullptr, page};
    return {&pages_[page], page};
}

std::uint64_t SearchHitList::first_on_or_after(std::uint64_t page) const {
    std::uint64_t before = 0;
    for (std::uint64_t i = std::min<std::uint64_t>(page, tree_.size() - 1); i > 0; i -= i & (~i + 1)) before += tree_[i];
    return before;
}

void SearchHitList::make_room(std::uint64_t page) {
    if (page >= pages_.size()) {
        steps_ += page + 1 - pages_.size();
        pages_.resize(page + 1);
    }
    std::uint64_t capacity = tree_.size() - 1;
    while (capacity <= page) {
        // Doubling a power-of-two tree: the new nodes cover only new, empty
        // pages, but the last covers all of them.
        const std::uint64_t total = tree_[capacity];
        tree_.resize(2 * capacity + 1, 0);
        tree_[2 * capacity] = total;
        steps_ += capacity;
        capacity *= 2;
    }
}

void SearchHitList::insert_run(std::uint64_t page, std::span<const engine::SearchHit> run) {
    if (run.empty()) return;
    make_room(page);
    Page& kept = pages_[page];
    constexpr std::uint64_t kMost = std::numeric_limits<std::uint32_t>::max();
    constexpr std::size_t kLongest = std::numeric_limits<std::uint16_t>::max();

    // The run's records and text, each text placed where the one before it
    // can share its bytes.
    std::vector<Record> records;
    records.reserve(run.size());
    std::string text;
    std::uint64_t rects = 0;
    std::size_t previous = 0;
    for (const engine::SearchHit& hit : run) {
        const std::string_view context = std::string_view(hit.text).substr(0, kLongest);
        // A page's block counts in 32 bits; what would pass that is not kept.
        if (kept.hits + records.size() + 1 > kMost || kept.rects + rects + hit.rects.size() > kMost ||
            kept.text + text.size() + context.size() > kMost)
            break;
        const std::size_t at = share_at(text, previous, context);
        if (at + context.size() > text.size()) text.append(context.substr(text.size() - at));
        previous = at;
        rects += hit.rects.size();
        records.push_back(Record{.rects_end = static_cast<std::uint32_t>(rects),
                                 .text_at = static_cast<std::uint32_t>(at),
                                 .text_size = static_cast<std::uint16_t>(context.size()),
                                 .match_begin = static_cast<std::uint16_t>(std::min(hit.match_begin, context.size())),
                                 .match_end = static_cast<std::uint16_t>(std::min(hit.match_end, context.size()))});
    }
    const std::size_t added = records.size();
    if (added == 0) return;

    // One block of the exact size: the run first, then what the page had.
    const std::size_t hits = kept.hits + added;
    const std::size_t all_rects = kept.rects + rects;
    const std::size_t all_text = kept.text + text.size();
    auto block = std::make_unique_for_overwrite<std::byte[]>(hits * sizeof(Record) +
                                                             all_rects * sizeof(engine::HitRect) + all_text);
    std::byte* const out_records = block.get();
    std::byte* const out_rects = out_records + hits * sizeof(Record);
    std::byte* const out_text = out_rects + all_rects * sizeof(engine::HitRect);
    std::memcpy(out_records, records.data(), added * sizeof(Record));
    std::byte* rect_at = out_rects;
    for (std::size_t i = 0; i < added; ++i) {
        const auto& from = run[i].rects;
        if (!from.empty()) std::memcpy(rect_at, from.data(), from.size() * sizeof(engine::HitRect));
        rect_at += from.size() * sizeof(engine::HitRect);
    }
    if (!text.empty()) std::memcpy(out_text, text.data(), text.size());
    if (kept.hits) {
        const std::byte* const in = kept.block.get();
        auto* moved = reinterpret_cast<Record*>(out_records + added * sizeof(Record));
        std::memcpy(moved, in, kept.hits * sizeof(Record));
        for (std::size_t i = 0; i < kept.hits; ++i) {
            moved[i].rects_end += static_cast<std::uint32_t>(rects);
            moved[i].text_at += static_cast<std::uint32_t>(text.size());
        }
        std::memcpy(rect_at, in + kept.hits * sizeof(Record), kept.rects * sizeof(engine::HitRect));
        std::memcpy(out_text + text.size(), in + kept.hits * sizeof(Record) + kept.rects * sizeof(engine::HitRect),
                    kept.text);
    }
    steps_ += added + kept.hits;
    kept.block = std::move(block);
    kept.hits = static_cast<std::uint32_t>(hits);
    kept.rects = static_cast<std::uint32_t>(all_rects);
    kept.text = static_cast<std::uint32_t>(all_text);
    text_bytes_ += text.size();

    const std::uint64_t capacity = tree_.size() - 1;
    for (std::uint64_t i = page + 1; i <= capacity; i += i & (~i + 1)) {
        tree_[i] += added;
        ++steps_;
    }
    size_ += added;
}

}  // namespace model
