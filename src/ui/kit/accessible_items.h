#pragma once
// The accessible items of a list or tree that can hold millions of rows:
// each is made when a reader asks for it and kept by its key.

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>

#include "core/i18n/translations.h"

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

// A row of such a list for a screen reader: no object of its own and no
// children, its place given by the scroll area that draws it.
class ListRowAccessible : public QAccessibleInterface {
public:
    ListRowAccessible(QAbstractScrollArea* view, std::uint64_t position) : view_(view), position_(position) {}

    // A row that was read before the list shrank reads as gone.
    bool isValid() const override { return view_ && position_ < rows(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QString text(QAccessible::Text t) const override { return isValid() ? row_text(t) : QString(); }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect r = cell();
        return QRect(view_->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.focusable = true;
        mark(s);
        if (!view_->viewport()->rect().intersects(cell())) s.offscreen = true;
        return s;
    }
    std::uint64_t position() const { return position_; }

protected:
    QAbstractScrollArea* view() const { return view_.data(); }
    // How many rows the view has now.
    virtual std::uint64_t rows() const = 0;
    // The row's text of kind `t`, asked only while the row is valid.
    virtual QString row_text(QAccessible::Text t) const = 0;
    // The row's cell in the view's viewport.
    virtual QRect cell() const = 0;
    // Selected, focused and what else the row is, on a valid row.
    virtual void mark(QAccessible::State& s) const = 0;

private:
    QPointer<QAbstractScrollArea> view_;
    std::uint64_t position_;
};

// The list itself: its rows, the one at the cursor as the focus while the
// view has the keys, and a name of its own when the view was given none.
class LongListAccessible : public QAccessibleWidget {
public:
    // `name_key`: the translation that names the list.
    LongListAccessible(QAbstractScrollArea* view, const char* name_key)
        : QAccessibleWidget(view, QAccessible::List), name_key_(name_key) {}

    int childCount() const override {
        return static_cast<int>(std::min<std::uint64_t>(rows(), std::numeric_limits<int>::max()));
    }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || static_cast<std::uint64_t>(index) >= rows()) return nullptr;
        const auto position = static_cast<std::uint64_t>(index);
        // A reader that walks far keeps only the item under the cursor.
        return items_.get(position, cursor(), [&] { return make_row(position); });
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* row = dynamic_cast<const ListRowAccessible*>(child);
        return row && row->isValid() && row->parent() == this ? static_cast<int>(row->position()) : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const auto* view = static_cast<const QAbstractScrollArea*>(widget());
        const auto position = row_at(view->viewport()->mapFromGlobal(QPoint(x, y)));
        return position ? child(static_cast<int>(*position)) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const auto at = cursor();
        return has_keys() && at && *at < rows() ? child(static_cast<int>(*at)) : nullptr;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return QString::fromStdString(translations::t(name_key_));
        return QAccessibleWidget::text(t);
    }
    // The rows stand for other entries now (a new search): a reader keeps
    // what it read of a row by its id, so each row is made again.
    void forget_rows() { items_.clear(); }

protected:
    virtual std::uint64_t rows() const = 0;
    virtual std::optional<std::uint64_t> cursor() const = 0;
    // Whether the keys go to the list, so that its cursor is the focus.
    virtual bool has_keys() const = 0;
    // The row under a point of the viewport.
    virtual std::optional<std::uint64_t> row_at(QPoint at) const = 0;
    virtual QAccessibleInterface* make_row(std::uint64_t position) const = 0;

private:
    const char* name_key_;
    mutable AccessibleItems<std::uint64_t> items_;
};

}  // namespace ui::kit
