/*
 * Forces one cursor over the top-level window of a given widget, and takes it back. With a native
 * handle the work goes to the platform's cursor subclass; without one, a CursorOverride child
 * pushes a cursor on Qt's application-wide override stack while the pointer is inside the visible,
 * enabled window. Setting a cursor again reuses that child and only changes its shape. Since the
 * stack is shared, pushed_ pairs each push with exactly one restore.
 */
#include "common/message_box/busy_cursor.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

#include "common/message_box/window_helpers.h"

namespace {

Qt::CursorShape shape_of(CursorKind kind) {
    switch (kind) {
        case CursorKind::Arrow: return Qt::ArrowCursor;
        case CursorKind::IBeam: return Qt::IBeamCursor;
        case CursorKind::Wait: return Qt::WaitCursor;
        case CursorKind::Cross: return Qt::CrossCursor;
        case CursorKind::UpArrow: return Qt::UpArrowCursor;
        case CursorKind::SizeNwse: return Qt::SizeFDiagCursor;
        case CursorKind::SizeNesw: return Qt::SizeBDiagCursor;
        case CursorKind::SizeWe: return Qt::SizeHorCursor;
        case CursorKind::SizeNs: return Qt::SizeVerCursor;
        case CursorKind::SizeAll: return Qt::SizeAllCursor;
        case CursorKind::No: return Qt::ForbiddenCursor;
        case CursorKind::Hand: return Qt::PointingHandCursor;
        case CursorKind::AppStarting: return Qt::BusyCursor;
        case CursorKind::Help: return Qt::WhatsThisCursor;
        // A kind outside the list falls back to the arrow.
        default: return Qt::ArrowCursor;
    }
}

// Where windows have no native handle: an application override cursor that is
// in force only while the pointer is over the enabled window. It goes with the
// window, so a destroyed window restores the cursor.
class CursorOverride : public QObject {
public:
    static constexpr const char* kName = "tarvok-cursor-override";

    CursorOverride(QWidget* window, Qt::CursorShape shape) : QObject(window), window_(window), shape_(shape) {
        setObjectName(kName);
        window->installEventFilter(this);
        // The pointer may already be over the window, in which case no Enter event would follow.
        refresh();
    }
    // Without this the pushed cursor would stay in force for the whole application. release does
    // not touch window_, which is already being torn down when it deletes its children.
    ~CursorOverride() override { release(); }

    void set_shape(Qt::CursorShape shape) {
        if (shape == shape_) return;
        shape_ = shape;
        // While nothing is pushed the shape is only stored, and the next push uses it.
        if (pushed_) QGuiApplication::changeOverrideCursor(QCursor(shape_));
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
            case QEvent::Enter:
            case QEvent::Leave:
            case QEvent::EnabledChange:
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::WindowActivate:
            // Enter and Leave are passed on as facts, because the polled pointer position may not
            // agree with the event yet.
            case QEvent::WindowDeactivate: refresh(e->type() == QEvent::Enter, e->type() == QEvent::Leave); break;
            default: break;
        }
        return false;
    }

private:
    void refresh(bool entered = false, bool left = false) {
        // A Leave outweighs everything, an Enter counts as inside, and the other events ask for
        // the pointer's position.
        const bool inside = !left && (entered || window_->rect().contains(window_->mapFromGlobal(QCursor::pos())));
        const bool want = inside && window_->isVisible() && window_->isEnabled();
        // An override already in force is left alone: a second push would need a second restore.
        if (want && !pushed_) {
            QGuiApplication::setOverrideCursor(QCursor(shape_));
            pushed_ = true;
        } else if (!want) {
            release();
        }
    }
    void release() {
        if (!pushed_) return;
        pushed_ = false;
        QGuiApplication::restoreOverrideCursor();
    }

    QWidget* window_;
    Qt::CursorShape shape_;
    bool pushed_ = false;
};

// Only direct children are searched, so the override of a dialog parented to this window is not
// mistaken for its own. Gives null when there is none.
CursorOverride* override_of(QWidget* window) {
    return window->findChild<CursorOverride*>(CursorOverride::kName, Qt::FindDirectChildrenOnly);
}

}  // namespace

void set_window_cursor(QWidget* window, CursorKind kind) {
    if (!window) return;
    // Any widget inside the window will do as the argument; set and clear both go to the top level
    // and so meet the same override.
    window = window->window();
    if (const auto hwnd = window_hwnd(window)) {
        platform::install_cursor_subclass(*hwnd, kind);
        return;
    }
    if (auto* existing = override_of(window)) {
        existing->set_shape(shape_of(kind));
        return;
    }
    // The window owns the new object through its parent link.
    new CursorOverride(window, shape_of(kind));
}

void clear_window_cursor(QWidget* window) {
    if (!window) return;
    window = window->window();
    if (const auto hwnd = window_hwnd(window)) {
        platform::remove_cursor_subclass(*hwnd);
        return;
    }
    // The destructor restores the cursor; deleting null, when none was set, does nothing.
    delete override_of(window);
}
