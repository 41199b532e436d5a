#pragma once
// Work for a print flow off the UI thread: `work` runs on the global thread
// pool with its own copies; `apply` runs on the UI thread afterwards, but
// only while `alive` still has an owner, so a result for a dialog or a tab
// that has gone is dropped silently.

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include <memory>
#include <utility>

namespace ui::print {

// The token a print object hands out; it dies with its owner.
using AliveToken = std::shared_ptr<int>;

// A token that dies with a QObject: a child of it.
class AliveAnchor : public QObject {
public:
    explicit AliveAnchor(QObject* owner) : QObject(owner) {}
    std::weak_ptr<int> weak() const { return token_; }

private:
    AliveToken token_ = std::make_shared<int>(0);
};

template <class Work, class Apply>
void run_in_background(std::weak_ptr<int> alive, Work work, Apply apply) {
    QThreadPool::globalInstance()->start(
        [alive = std::move(alive), work = std::move(work), apply = std::move(apply)]() mutable {
            auto result = work();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [alive = std::move(alive), apply = std::move(apply), result = std::move(result)]() mutable {
                    if (alive.lock()) apply(std::move(result));
                },
                Qt::QueuedConnection);
        });
}

}  // namespace ui::print
