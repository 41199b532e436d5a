/*
 * Picks the tab a path opens in and keeps active_ on a real tab while the list changes. Positions
 * shift whenever an entry is erased or moved, so close_if_empty and move look a tab up again
 * through index_of instead of reusing an old position. The list starts with one tab and close
 * refills it when it empties, so active_ stays a valid index.
 */
#include "core/shell/tab_list.h"

#include <algorithm>

namespace shell {

OpenChoice choose_tab(const std::vector<std::optional<std::string>>& shown, std::string_view path,
                      std::optional<std::size_t> requester, bool requester_empty, util::PathStyle style) {
    for (std::size_t i = 0; i < shown.size(); ++i)
        if (shown[i] && util::same_path(*shown[i], path, style)) return {OpenChoice::Kind::Activate, i};
    if (requester && *requester < shown.size() && requester_empty)
        return {OpenChoice::Kind::OpenInRequester, *requester};
    return {OpenChoice::Kind::NewTab, shown.size()};
}

std::optional<std::size_t> TabList::index_of(TabId id) const {
    for (std::size_t i = 0; i < tabs_.size(); ++i)
        if (tabs_[i].id == id) return i;
    return std::nullopt;
}

std::vector<TabId> TabList::ids() const {
    std::vector<TabId> out;
    out.reserve(tabs_.size());
    for (const auto& tab : tabs_) out.push_back(tab.id);
    return out;
}

void TabList::append(TabId id, std::optional<TabId> opener) {
    tabs_.push_back({id, opener});
    active_ = tabs_.size() - 1;
}

bool TabList::activate(std::size_t index) {
    if (index >= tabs_.size()) return false;
    active_ = index;
    return true;
}

bool TabList::next() {
    if (tabs_.size() < 2) return false;
    active_ = (active_ + 1) % tabs_.size();
    return true;
}

bool TabList::prev() {
    if (tabs_.size() < 2) return false;
    // The size is added before 1 is taken off so the unsigned index cannot wrap: with 3 tabs, 0
    // becomes (0 + 3 - 1) % 3 = 2.
    active_ = (active_ + tabs_.size() - 1) % tabs_.size();
    return true;
}

bool TabList::close(std::size_t index, const MakeTab& make) {
    if (index >= tabs_.size()) return false;
    tabs_.erase(tabs_.begin() + static_cast<std::ptrdiff_t>(index));
    if (tabs_.empty()) {
        tabs_.push_back({make(), std::nullopt});
        active_ = 0;
        return true;
    }
    // With tabs A B C D and C active at 2, closing A makes it 1, still C. Closing D while it is
    // active at 3 leaves 3 tabs, and the next line brings it to 2.
    if (index < active_) --active_;
    if (active_ >= tabs_.size()) active_ = tabs_.size() - 1;
    return true;
}

bool TabList::close_if_empty(TabId sender, bool sender_has_document, const MakeTab& make) {
    const auto index = index_of(sender);
    if (!index || !tabs_[*index].opener || sender_has_document) return false;
    // Copied out first, because close erases the entry that holds it.
    const TabId opener = *tabs_[*index].opener;
    close(*index, make);
    if (const auto back = index_of(opener)) active_ = *back;
    return true;
}

bool TabList::move(std::size_t from, std::size_t to) {
    if (from == to || from >= tabs_.size() || to >= tabs_.size()) return false;
    const TabId keep = active_id();
    const Entry moved = tabs_[from];
    tabs_.erase(tabs_.begin() + static_cast<std::ptrdiff_t>(from));
    // `to` counts in the list without the moved tab, which lands it exactly there: A B C with 0
    // moved to 2 gives B C A.
    tabs_.insert(tabs_.begin() + static_cast<std::ptrdiff_t>(to), moved);
    active_ = *index_of(keep);
    return true;
}

}  // namespace shell
