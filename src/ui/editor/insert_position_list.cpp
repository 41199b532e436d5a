/*
 * Draws the two-row popup and reports presses, list commands and loss of focus as signals, without
 * changing the editor state it reads. The owner reacts to a signal by changing that state and
 * later calls sync, which copies labels, highlight, colours, size and place back into the widgets.
 * Until that call the popup still shows the earlier state.
 */
#include "ui/editor/insert_position_list.h"

#include <QFocusEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "core/commands/keymap.h"
#include "core/i18n/translations.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/key_dispatcher.h"
#include "ui/kit/theme_registry.h"

namespace ui::editor {

namespace {

// One row: its text, the highlight when it is the highlighted row or under
// the pointer; a press chooses it.
class PositionRow : public QLabel {
public:
    // The index is the value sent with row_chosen: 0 for the row before, 1 for the row after. The
    // row refuses focus so that a press does not take the keyboard from the list, whose loss of
    // focus to the mouse asks for a close.
    PositionRow(InsertPositionList* list, std::uint64_t index, QWidget* parent) : QLabel(parent), list_(list), index_(index) {
        setObjectName(QString("editor-position-choice-%1").arg(index));
        setFixedHeight(28);
        setContentsMargins(8, 0, 8, 0);
        setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::NoFocus);
    }
    void set_highlighted(bool on) {
        if (highlighted_ == on) return;
        highlighted_ = on;
        update();
    }
    bool highlighted() const { return highlighted_; }

protected:
    void paintEvent(QPaintEvent* event) override {
        // Both rows can be filled at once: the highlighted one and the one under the pointer. The
        // fill comes before the label's own painting, so the text lies over it.
        if (highlighted_ || underMouse()) {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            path.addRoundedRect(rect(), 4, 4);
            p.fillPath(path, ui::kit::to_qcolor(ui::kit::AppColors::global().list_active));
        }
        QLabel::paintEvent(event);
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) emit list_->row_chosen(index_);
        // Accepted for every button, so a right press does not travel on to the widgets behind the
        // row.
        event->accept();
    }

private:
    InsertPositionList* list_;
    std::uint64_t index_;
    bool highlighted_ = false;
};

}  // namespace

InsertPositionList::InsertPositionList(const ::editor::PageEditorState& state, QWidget* editor)
    : QFrame(editor), state_(state) {
    setObjectName("editor-position-popover");
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    auto* list = new QWidget(this);
    list->setObjectName("editor-position-list");
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(0);
    for (std::uint64_t i = 0; i < 2; ++i) {
        rows_[i] = new PositionRow(this, i, list);
        layout->addWidget(rows_[i]);
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 1, 1, 1);
    outer->addWidget(list);
    ui::kit::set_key_context(this, key_context::InsertPositionList);
    using namespace pdf_viewer;
    auto& keys = ui::kit::KeyDispatcher::instance();
    // With two rows, a step in either direction lands on the other one, so both commands send the
    // same signal.
    keys.on<ListPrev>(this, [this] { emit stepped(); });
    keys.on<ListNext>(this, [this] { emit stepped(); });
    keys.on<ListConfirm>(this, [this] { emit confirmed(); });
    keys.on<ListClose>(this, [this] { emit close_requested(); });
    // Otherwise the popup would appear together with its parent.
    hide();
}

void InsertPositionList::sync(const QWidget* trigger) {
    static_cast<QLabel*>(rows_[0])->setText(QString::fromStdString(translations::t("editor.insert_before")));
    static_cast<QLabel*>(rows_[1])->setText(QString::fromStdString(translations::t("editor.insert_after")));
    for (std::uint64_t i = 0; i < 2; ++i)
        static_cast<PositionRow*>(rows_[i])->set_highlighted(state_.position_highlight() == i);
    const bool open = state_.position_list_open();
    if (open) {
        QPalette p = palette();
        p.setColor(QPalette::Window, ui::kit::to_qcolor(ui::kit::AppColors::global().popover_background));
        p.setColor(QPalette::WindowText, ui::kit::to_qcolor(ui::kit::AppColors::global().popover_text));
        setPalette(p);
        adjustSize();
        // At least as wide as the trigger: content of 120 under a trigger of 148 gives 148,
        // content of 180 stays 180.
        resize(std::max(width(), trigger->width()), height());
        // The parent must be an ancestor of the trigger for this mapping. A trigger 30 high puts
        // the list's top 34 below the trigger's top.
        move(trigger->mapTo(parentWidget(), QPoint(0, trigger->height() + 4)));
        raise();
        show();
        // While open the list keeps the keys.
        if (!hasFocus()) setFocus(Qt::PopupFocusReason);
    } else {
        hide();
    }
}

// The open check matters when the owner closes the list itself: the state is closed by then, so
// the focus loss that follows asks for nothing more.
void InsertPositionList::focusOutEvent(QFocusEvent* event) {
    QFrame::focusOutEvent(event);
    // Focus going elsewhere (a click outside) dismisses the list; a window
    // switch or a popup of our own does not.
    if (event->reason() == Qt::MouseFocusReason || event->reason() == Qt::TabFocusReason)
        if (state_.position_list_open()) emit close_requested();
}

}  // namespace ui::editor
