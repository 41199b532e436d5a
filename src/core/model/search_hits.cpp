#include "core/model/search_hits.h"

#include <algorithm>
#include <bit>
#include <iterator>

namespace model {

void SearchHitList::reset(std::uint64_t pages) {
    pages_.clear();
    pages_.resize(pages);
    tree_.assign(std::bit_ceil(std::max<std::uint64_t>(pages, 1)) + 1, 0);
    size_ = 0;
    steps_ = 0;
}

void SearchHitList::release() {
    std::vector<std::vector<engine::SearchHit>>().swap(pages_);
    tree_ = {0, 0};
    size_ = 0;
    steps_ = 0;
}

const engine::SearchHit& SearchHitList::operator[](std::uint64_t index) const {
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
    return pages_[page][rest];
}

std::span<const engine::SearchHit> SearchHitList::on_page(std::uint64_t page) const {
    if (page >= pages_.size()) return {};
    return pages_[page];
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

void SearchHitList::insert_run(std::uint64_t page, std::span<engine::SearchHit> run) {
    if (run.empty()) return;
    make_room(page);
    auto& hits = pages_[page];
    steps_ += run.size() + hits.size();
    hits.insert(hits.begin(), std::make_move_iterator(run.begin()), std::make_move_iterator(run.end()));
    const std::uint64_t capacity = tree_.size() - 1;
    for (std::uint64_t i = page + 1; i <= capacity; i += i & (~i + 1)) {
        tree_[i] += run.size();
        ++steps_;
    }
    size_ += run.size();
}

}  // namespace model
