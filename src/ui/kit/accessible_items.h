#pragma once
// The accessible items of a list or tree that can hold millions of rows:
// each is made when a reader asks for it and kept by its key.

#include <QAccessible>

#include <cstddef>
#include <map>
#include <optional>

namespace ui::kit {

template <class Key>
class AccessibleItems {
public:
    // `limit`: how many items are held before a walk far away drops them.
    explicit AccessibleItems(std::size_t limit = 512) : limit_(limit) {}
    AccessibleItems(const AccessibleItems&) = delete;
    AccessibleItems& operator=(const AccessibleItems&) = delete;
    ~AccessibleItems() { drop_all_but(std::nullopt); }

    // The item of `key`, made by `make` the first time. A reader that walks
    // far keeps only the item at `keep` once the limit is reached.
    template <class Make>
    QAccessibleInterface* get(const Key& key, const std::optional<Key>& keep, Make&& make) {
        if (const auto found = ids_.find(key); found != ids_.end()) return QAccessible::accessibleInterface(found->second);
        if (ids_.size() >= limit_) drop_all_but(keep);
        QAccessibleInterface* made = make();
        ids_.emplace(key, QAccessible::registerAccessibleInterface(made));
        return made;
    }
    void clear() { drop_all_but(std::nullopt); }

private:
    void drop_all_but(const std::optional<Key>& keep) {
        for (auto it = ids_.begin(); it != ids_.end();) {
            if (keep && it->first == *keep) {
                ++it;
                continue;
            }
            QAccessible::deleteAccessibleInterface(it->second);
            it = ids_.erase(it);
        }
    }

    std::size_t limit_;
    std::map<Key, QAccessible::Id> ids_;
};

}  // namespace ui::kit
