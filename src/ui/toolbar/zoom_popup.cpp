/*
 * Drops a zoom menu under an anchor widget: the view's own zoom field, a divider and a list of
 * preset rows. open_under() borrows the field from the target, highlights the row of the current
 * zoom mode and focuses the list. A clicked or confirmed row closes the popup and runs its command
 * on the target, while Enter in the field sends the typed text instead. The highlight is dropped
 * on hiding, but the field stays borrowed until another replaces it, the target is set again or
 * the popup is destroyed.
 */
#include "ui/toolbar/zoom_popup.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "core/commands/keymap.h"
#include "core/i18n/translations.h"
#include "core/toolbar/popup_lists.h"
#include "ui/kit/key_dispatcher.h"
#include "ui/kit/theme_registry.h"
#include "ui/toolbar/toolbar_target.h"

namespace ui::toolbar {

// One preset row: its label, highlighted by the ring or the pointer.
class ZoomRow : public QWidget {
public:
    ZoomRow(std::size_t index, ZoomPopup* popup, QWidget* parent) : QWidget(parent), index_(index), popup_(popup) {
        setObjectName(QStringLiteral("zoom-choice%1").arg(index));
        setFixedHeight(28);
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the row when the pointer enters or leaves, which paintEvent() relies on
        // because it reads underMouse().
        setAttribute(Qt::WA_Hover);
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(8, 0, 8, 0);
        label_ = new QLabel(this);
        l->addWidget(label_);
    }
    void set_highlighted(bool on) {
        if (on == highlighted_) return;
        highlighted_ = on;
        update();
    }
    QLabel* label() const { return label_; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!highlighted_ && !underMouse()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ToolbarColors::current().hover_bg);
        p.drawRoundedRect(rect(), 4, 4);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // A press that slides off the row before the release chooses nothing.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) popup_->choose(index_);
    }

private:
    std::size_t index_;
    ZoomPopup* popup_;
    QLabel* label_ = nullptr;
    bool highlighted_ = false;
};

ZoomPopup::ZoomPopup(QWidget* parent) : QFrame(parent, Qt::Popup) {
    setObjectName(QStringLiteral("zoom-popover"));
    ui::kit::set_key_context(this, key_context::ZoomPopup);
    setFixedWidth(kWidth);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(1, 1, 1, 1);
    root->setSpacing(0);

    input_box_ = new QWidget(this);
    input_layout_ = new QVBoxLayout(input_box_);
    input_layout_->setContentsMargins(4, 4, 4, 4);
    root->addWidget(input_box_);
    divider_ = new QWidget(this);
    divider_->setFixedHeight(1);
    divider_->setAutoFillBackground(true);
    root->addWidget(divider_);

    list_ = new QWidget(this);
    list_->setObjectName(QStringLiteral("zoom-list"));
    list_->setFocusPolicy(Qt::StrongFocus);
    ui::kit::set_key_context(list_, key_context::ZoomList);
    auto* list_layout = new QVBoxLayout(list_);
    list_layout->setContentsMargins(4, 4, 4, 4);
    list_layout->setSpacing(0);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        rows_[i] = new ZoomRow(i, this, list_);
        list_layout->addWidget(rows_[i]);
    }
    root->addWidget(list_);

    auto& keys = ui::kit::KeyDispatcher::instance();
    keys.on<pdf_viewer::ListPrev>(this, [this] { move_highlight(false); });
    keys.on<pdf_viewer::ListNext>(this, [this] { move_highlight(true); });
    keys.on<pdf_viewer::ListClose>(this, [this] { close(); });
    // Bound to the list, not the popup: Enter in the zoom field is handled by eventFilter()
    // instead.
    keys.on<pdf_viewer::ListConfirm>(list_, [this] { confirm(); });
    connect(&ui::kit::Theme::instance(), &ui::kit::Theme::changed, this, [this] { restyle(); });
    // Has to follow the creation of divider_, whose palette it changes.
    restyle();
}

// The borrowed field is a child inside this popup, so without this Qt would delete the view's
// field along with it.
ZoomPopup::~ZoomPopup() { hand_back_input(); }

void ZoomPopup::set_target(ToolbarTarget* target) {
    hand_back_input();
    target_ = target;
}

void ZoomPopup::restyle() {
    const ToolbarColors c = ToolbarColors::current();
    // HexArgb keeps the alpha, which a plain colour name drops: half-transparent black becomes
    // #80000000.
    const auto rgba = [](const QColor& q) { return q.name(QColor::HexArgb); };
    setStyleSheet(QStringLiteral("ZoomPopup, QFrame#zoom-popover { background: %1; border: 1px solid %2; }"
                                 "QLabel { color: %3; background: transparent; }"
                                 "QLineEdit { border: 1px solid %2; border-radius: 4px; padding: 2px 4px;"
                                 " background: transparent; color: %3; }")
                      .arg(rgba(c.popover_background), rgba(c.panel_border), rgba(c.popover_text)));
    QPalette pal = divider_->palette();
    pal.setColor(QPalette::Window, c.panel_border);
    divider_->setPalette(pal);
}

void ZoomPopup::borrow_input() {
    QLineEdit* field = target_ ? target_->zoom_input() : nullptr;
    // The field is kept between openings, so the same one needs no second setup.
    if (field == input_) return;
    hand_back_input();
    input_ = field;
    if (!field) return;
    field->setAlignment(Qt::AlignCenter);
    // Lifts width limits the field may have come with, so that the layout can stretch it across
    // the popup.
    field->setMinimumWidth(0);
    field->setMaximumWidth(QWIDGETSIZE_MAX);
    input_layout_->addWidget(field);
    field->installEventFilter(this);
    field->show();
}

// Leaves the field hidden and without a parent, ready for another widget to take. With nothing
// borrowed it changes nothing, so repeated calls do no harm.
void ZoomPopup::hand_back_input() {
    if (input_) {
        input_->removeEventFilter(this);
        input_->hide();
        input_->setParent(nullptr);
    }
    input_ = nullptr;
}

void ZoomPopup::sync_rows() {
    const auto& keys = ui::kit::KeyDispatcher::instance();
    const auto choices = ::toolbar::zoom_choices();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const auto& c = choices[i];
        rows_[i]->label()->setText(QString::fromStdString(translations::t(c.label_key)));
        QString tip = QString::fromStdString(translations::t(c.tooltip_key));
        // Looked up in the viewer's key context, not the popup's, since the command runs on the
        // view.
        const QString shortcut = keys.shortcut_text(c.command, key_context::PdfViewer);
        if (!shortcut.isEmpty()) tip += QStringLiteral(" (%1)").arg(shortcut);
        rows_[i]->setToolTip(tip);
        // An empty highlight_ equals no index, so then every row is cleared.
        rows_[i]->set_highlighted(highlight_ == i);
    }
}

void ZoomPopup::open_under(QWidget* anchor) {
    if (!target_) return;
    borrow_input();
    highlight_ = ::toolbar::zoom_row_for_mode(target_->zoom_mode());
    // The rows need their texts before adjustSize(), and the final size must be known before the
    // position is clamped.
    sync_rows();
    adjustSize();
    QPoint at = anchor->mapToGlobal(QPoint(0, anchor->height()));
    if (const QScreen* screen = anchor->screen()) {
        const QRect area = screen->availableGeometry();
        // Shifts the popup left when it would pass the right edge: at 200 px wide on an area from
        // 0 to 1919, x = 1800 becomes 1719. The left edge wins if the popup is wider than the
        // area.
        at.setX(std::max(area.left(), std::min(at.x(), area.right() - width())));
    }
    move(at);
    show();
    // Focus once: the list holds it, so Enter applies the mode's row and up reaches the field.
    list_->setFocus(Qt::PopupFocusReason);
}

void ZoomPopup::move_highlight(bool down) {
    const ::toolbar::ZoomStep step = ::toolbar::move_zoom_highlight(highlight_, down);
    highlight_ = step.highlight;
    // Stepping onto the field selects its text, so typing replaces it. With no field borrowed, the
    // focus stays where it is.
    if (step.focus_input && input_) {
        input_->setFocus(Qt::OtherFocusReason);
        input_->selectAll();
    } else if (!step.focus_input) {
        list_->setFocus(Qt::OtherFocusReason);
    }
    sync_rows();
}

void ZoomPopup::confirm() {
    if (highlight_ && *highlight_ < rows_.size()) choose(*highlight_);
}

// The row comes by value because close() leads to hideEvent(), which clears the highlight_ that
// confirm() read it from. The popup is closed before the command runs.
void ZoomPopup::choose(std::size_t row) {
    if (row >= rows_.size()) return;
    const commands::Command command = ::toolbar::zoom_choices()[row].command;
    close();
    if (target_) target_->run(command);
}

bool ZoomPopup::eventFilter(QObject* watched, QEvent* event) {
    if (watched == input_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Ctrl and the keypad flag are ignored, so Ctrl+Enter and the keypad's Enter confirm too;
        // Shift+Enter keeps its modifier and goes on to the field.
        const auto mods = key->modifiers() & ~(Qt::ControlModifier | Qt::KeypadModifier);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
            const QString text = input_->text();
            close();
            if (target_) target_->apply_zoom_text(text);
            // Consumes the key, so the field does not handle the same Enter as well.
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void ZoomPopup::hideEvent(QHideEvent* event) {
    // The next open_under() sets it afresh from the zoom mode.
    highlight_.reset();
    QFrame::hideEvent(event);
}

}  // namespace ui::toolbar
