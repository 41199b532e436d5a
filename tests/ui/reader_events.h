#pragma once
// What a screen reader is told: for the life of a `ReaderEvents` the
// platform's accessibility is on (offscreen nothing switches it on, and Qt
// drops every event while it is off) and an update handler keeps each event
// with the name, value and state its object had when the event came. Link
// Qt6::GuiPrivate.

#include <QAccessible>
#include <QPointer>
#include <QString>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <vector>

namespace fixtures {

struct ReaderEvent {
    QAccessible::Event type;
    QPointer<QObject> object;
    int child = -1;
    QString name;
    QString value;
    QString description;
    QAccessible::State state;
    // The interface's id, by which a reader keeps what it read of it.
    QAccessible::Id id = 0;
};

class ReaderEvents {
public:
    ReaderEvents() {
        current() = this;
        previous_ = QAccessible::installUpdateHandler(&ReaderEvents::heard);
        if (QPlatformAccessibility* platform = QGuiApplicationPrivate::platformIntegration()->accessibility())
            platform->setActive(true);
    }
    ~ReaderEvents() {
        if (QPlatformAccessibility* platform = QGuiApplicationPrivate::platformIntegration()->accessibility())
            platform->setActive(false);
        QAccessible::installUpdateHandler(previous_);
        current() = nullptr;
    }
    ReaderEvents(const ReaderEvents&) = delete;
    ReaderEvents& operator=(const ReaderEvents&) = delete;

    const std::vector<ReaderEvent>& events() const { return events_; }
    void clear() { events_.clear(); }
    // The events of one kind, in order.
    std::vector<ReaderEvent> of(QAccessible::Event type) const {
        std::vector<ReaderEvent> out;
        for (const auto& e : events_)
            if (e.type == type) out.push_back(e);
        return out;
    }

private:
    static ReaderEvents*& current() {
        static ReaderEvents* listening = nullptr;
        return listening;
    }
    static void heard(QAccessibleEvent* event) {
        ReaderEvents* self = current();
        if (!self) return;
        ReaderEvent e{event->type(), event->object(), event->child(), {}, {}, {}, {}};
        // Objects coming, going or moving are only noted: asking for their
        // interface then would make it too early or too late.
        switch (event->type()) {
            case QAccessible::ObjectCreated:
            case QAccessible::ObjectDestroyed:
            case QAccessible::ObjectShow:
            case QAccessible::ObjectHide:
            case QAccessible::ObjectReorder:
            case QAccessible::ParentChanged:
            case QAccessible::LocationChanged:
                self->events_.push_back(std::move(e));
                return;
            default: break;
        }
        if (QAccessibleInterface* iface = event->accessibleInterface()) {
            e.name = iface->text(QAccessible::Name);
            e.value = iface->text(QAccessible::Value);
            e.description = iface->text(QAccessible::Description);
            e.state = iface->state();
            e.id = QAccessible::uniqueId(iface);
        }
        self->events_.push_back(std::move(e));
    }

    QAccessible::UpdateHandler previous_ = nullptr;
    std::vector<ReaderEvent> events_;
};

}  // namespace fixtures
