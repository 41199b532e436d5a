/*
 * Builds, paints and runs the box window. Button clicks, answering keys, the close cross and a
 * system close all meet in finish, which reports one answer and then closes. Keys come to
 * handle_key through the filter on the buttons or through keyPressEvent. MessageArea wraps the
 * text on each resize, and the wheel, the arrow keys and the thumb all scroll it through
 * set_offset, which keeps thumb and text in step. The order of buttons_ must match buttons_of,
 * because positions in one are used to index the other.
 */
#include "common/message_box/message_box_view.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "common/message_box/box_colors.h"
#include "core/message_box/box_layout.h"
#include "core/message_box/title_drag.h"

namespace message_box {

namespace {

constexpr int kTitleBarHeight = 34;
constexpr int kCloseWidth = 40;
constexpr int kTrackWidth = 12;
constexpr int kButtonHeight = 30;
constexpr int kGap = 8;
constexpr int kPadding = 16;

const QColor kCloseHover(0xE8, 0x11, 0x23);
const QColor kAccent(0x00, 0x78, 0xD7);
const QColor kTrack(0xF0, 0xF0, 0xF0, 0x20);
const QColor kThumb(0x80, 0x80, 0x80, 0x80);
const QColor kThumbHover(0x60, 0x60, 0x60, 0xA0);

QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// To a screen reader the box is an alert named by its title whose
// description is the message, and the message area is its text.
QAccessibleInterface* box_factory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    if (qobject_cast<MessageBoxView*>(widget)) return new QAccessibleWidget(widget, QAccessible::AlertMessage);
    // The name alone could occur elsewhere, so the area must also sit in a box.
    if (widget->objectName() == QLatin1String("message-box-message") && qobject_cast<MessageBoxView*>(widget->window()))
        return new QAccessibleWidget(widget, QAccessible::StaticText);
    // Null lets Qt go on to its other factories.
    return nullptr;
}

// An interface made while the widget was being built is the plain one.
void drop_stale_interface(QWidget* widget, QAccessible::Role wanted) {
    // Once the old interface is deleted, the next query asks the factories again and reaches
    // box_factory. One that already has the wanted role stays.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget); made && made->role() != wanted)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

// The title, cut with an ellipsis when it does not fit. Dragging it moves the window.
class TitleBar : public QWidget {
public:
    TitleBar(const QString& title, QWidget* parent) : QWidget(parent), title_(title) {
        setObjectName("message-box-title-bar");
        setFixedHeight(kTitleBarHeight);
        QFont f = font();
        f.setPixelSize(14);
        setFont(f);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const BoxColors colors = box_colors(palette());
        p.fillRect(rect(), colors.title_background);
        p.fillRect(QRect(0, height() - 1, width(), 1), colors.title_border);
        // Leaves 6 pixels on the left, the close button on the right and the border line below: a
        // bar 300 wide has 254 for text. A bar too narrow gives 0, not a negative width.
        const QRect text_rect(6, 0, std::max(0, width() - 6 - kCloseWidth), height() - 1);
        p.setPen(colors.title_text);
        p.drawText(text_rect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   fontMetrics().elidedText(title_, Qt::ElideRight, text_rect.width()));
    }
    // The window system's move starts only once the press has become a drag:
    // a move started by a press it handles after the release would stick to
    // the pointer and take the next key.
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) {
            // Global positions keep the measured distance independent of where the window is.
            const QPoint at = e->globalPosition().toPoint();
            drag_.press(at.x(), at.y());
        }
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        const QPoint at = e->globalPosition().toPoint();
        if (drag_.move(at.x(), at.y(), e->buttons().testFlag(Qt::LeftButton), QApplication::startDragDistance()) &&
            window()->windowHandle())
            window()->windowHandle()->startSystemMove();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Forgets the press, so later movement is not measured from it.
        if (e->button() == Qt::LeftButton) drag_.release();
    }

private:
    QString title_;
    TitleDrag drag_;
};

class CloseButton : public QAbstractButton {
public:
    explicit CloseButton(QWidget* parent) : QAbstractButton(parent) {
        setObjectName("close");
        // Clicking the cross or tabbing never takes the focus from the answer buttons.
        setFocusPolicy(Qt::NoFocus);
        // One pixel lower than the bar, so that the hover colour does not cover the border line.
        setFixedSize(kCloseWidth, kTitleBarHeight - 1);
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::ArrowCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const bool hot = underMouse();
        if (hot) p.fillRect(rect(), kCloseHover);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(hot ? QColor(Qt::white) : box_colors(palette()).title_text, 1.2);
        p.setPen(pen);
        const QPointF c = QRectF(rect()).center();
        const qreal r = 5;  // a cross of 0.875 rem
        p.drawLine(c + QPointF(-r, -r), c + QPointF(r, r));
        p.drawLine(c + QPointF(-r, r), c + QPointF(r, -r));
    }
    // The hover state is read only while painting, so entering and leaving must ask for a repaint.
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
};

}  // namespace

// The message lines, scrolled by the offset, and the scroll track with its thumb.
class MessageArea : public QWidget {
public:
    MessageArea(const MessageBoxViewState& s, QWidget* parent)
        : QWidget(parent), lines_(split_lines(s.message)), line_height_(s.line_height),
          content_(s.content_height), viewport_(s.viewport_height) {
        setObjectName("message-box-message");
        setAccessibleName(qs(s.message));
        // Rounded up so that a part of a pixel is not cut off: 100.5 becomes 101.
        setFixedHeight(static_cast<int>(std::ceil(viewport_)));
        // Keeps at least 20 pixels for text beside the track.
        setMinimumWidth(kTrackWidth + 20);
        thumb_ = new Thumb(this);
        thumb_->setObjectName("message-box-scroll-thumb");
    }

    float offset() const { return offset_; }
    float content() const { return content_; }

    // Stores the value without clamping it, so callers must pass one in range. The thumb is placed
    // from offset_, which is why that is set first.
    void set_offset(float o) {
        if (o == offset_) return;
        offset_ = o;
        sync_thumb();
        update();
    }
    void wheel(float delta_y) { set_offset(wheel_offset(offset_, viewport_, content_, delta_y, line_height_)); }
    void scroll_lines(int lines) {
        // Also guards the clamp below, whose upper bound would be negative for a message shorter
        // than the viewport.
        if (!(content_ > viewport_)) return;
        // With lines of 20, content 200 and viewport 100, one line down from 30 gives 50, and from
        // 90 stops at 100.
        set_offset(std::clamp(offset_ + lines * line_height_, 0.0f, content_ - viewport_));
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        // The text is wrapped only here, as the width decides it. It comes before the thumb, which
        // depends on the content height and offset that relayout may change.
        relayout();
        sync_thumb();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Keeps the text out of the track's column; the clip is lifted again before the track is
        // filled.
        p.setClipRect(QRect(0, 0, text_width(), height()));
        p.setPen(palette().color(QPalette::WindowText));
        // The lines already hold their positions within the whole message, so one shift by the
        // offset serves them all.
        for (const auto& layout : layouts_) layout->draw(&p, QPointF(0, -offset_));
        if (scrolls()) p.setClipping(false), p.fillRect(track_rect(), kTrack);
    }

private:
    class Thumb : public QWidget {
    public:
        explicit Thumb(MessageArea* area) : QWidget(area), area_(area) {
            setAttribute(Qt::WA_Hover);
            setCursor(Qt::ArrowCursor);
        }

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(underMouse() || drag_ ? kThumbHover : kThumb);
            p.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        void enterEvent(QEnterEvent*) override { update(); }
        void leaveEvent(QEvent*) override { update(); }
        void mousePressEvent(QMouseEvent* e) override {
            if (e->button() != Qt::LeftButton) return;
            // Keeps the pointer's height and the offset at the press. Each move is worked out from
            // this pair and not from the previous move, so rounding does not add up. The height is
            // global because the thumb itself moves during the drag.
            drag_ = std::pair(static_cast<float>(e->globalPosition().y()), area_->offset_);
            update();
        }
        void mouseMoveEvent(QMouseEvent* e) override {
            if (!drag_) return;
            // The button can come up without a release event arriving here; the drag then ends at
            // the next move.
            if (!(e->buttons() & Qt::LeftButton)) {
                drag_.reset();
                return;
            }
            area_->set_offset(drag_offset(drag_->first, drag_->second, static_cast<float>(e->globalPosition().y()),
                                          area_->viewport_, area_->content_));
        }
        void mouseReleaseEvent(QMouseEvent*) override {
            if (drag_) drag_.reset(), update();
        }

    private:
        MessageArea* area_;
        std::optional<std::pair<float, float>> drag_;
    };

    bool scrolls() const { return content_ > viewport_; }
    // The track's width is set aside even when nothing scrolls, so the appearance of the track
    // does not change the wrapping.
    int text_width() const { return std::max(0, width() - kTrackWidth); }
    QRect track_rect() const { return QRect(width() - kTrackWidth, 0, kTrackWidth, height()); }

    // Each message line wraps at the column's width; every visual line is one line height.
    void relayout() {
        // Starts over from lines_, with y running on through all message lines so that each visual
        // line gets its place in the whole text.
        layouts_.clear();
        float y = 0;
        const QFontMetricsF fm(font());
        for (const auto& line : lines_) {
            // An empty message line is laid out as a space, so that it still takes up a row.
            auto layout = std::make_unique<QTextLayout>(line.empty() ? QStringLiteral(" ") : qs(line), font());
            QTextOption option(Qt::AlignLeft);
            // Breaks inside a word only when it does not fit by itself, such as a long path.
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout->setTextOption(option);
            layout->beginLayout();
            for (QTextLine tl = layout->createLine(); tl.isValid(); tl = layout->createLine()) {
                tl.setLineWidth(text_width());
                // Centres the font in its row: a row of 20 and a font height of 16 leave 2 above.
                tl.setPosition(QPointF(0, y + (line_height_ - fm.height()) / 2));
                y += line_height_;
            }
            layout->endLayout();
            layouts_.push_back(std::move(layout));
        }
        // The size estimate can fall short of the real wrapping; never cut text off.
        content_ = std::max(content_, y);
        // A changed content height can leave the offset past the end: with content 200 and
        // viewport 150, an offset of 70 becomes 50. The inner max keeps the upper bound from
        // falling below 0.
        offset_ = std::clamp(offset_, 0.0f, std::max(content_ - viewport_, 0.0f));
    }

    void sync_thumb() {
        thumb_->setVisible(scrolls());
        // The thumb's geometry is worked out only when there is something to scroll.
        if (!scrolls()) return;
        const auto t = scroll_thumb(viewport_, content_, offset_);
        thumb_->setGeometry(width() - kTrackWidth, static_cast<int>(std::lround(t.top)), kTrackWidth,
                            static_cast<int>(std::lround(t.length)));
    }

    // Kept as text because every resize wraps them anew.
    std::vector<std::string> lines_;
    std::vector<std::unique_ptr<QTextLayout>> layouts_;
    float line_height_;
    float content_;
    float viewport_;
    float offset_ = 0;
    Thumb* thumb_;
};

// The argument has been moved from, so the body reads state_ throughout.
MessageBoxView::MessageBoxView(MessageBoxViewState state) : QWidget(nullptr), state_(std::move(state)) {
    setObjectName("message-box");
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // The box has no parent to delete it, so closing it must.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(qs(state_.title));
    setAccessibleDescription(qs(state_.message));
    // Qt keeps a given factory only once, so each box may install it again.
    QAccessible::installFactory(box_factory);
    drop_stale_interface(this, QAccessible::AlertMessage);
    // The sheet set here also applies to the children added below.
    follow_palette(this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(1, 1, 1, 1);  // room for the window's outline
    root->setSpacing(0);

    auto* title_bar = new TitleBar(qs(state_.title), this);
    auto* close = new CloseButton(title_bar);
    close->setAccessibleName(qs(state_.close_name));
    auto* title_row = new QHBoxLayout(title_bar);
    // The bottom margin leaves the title bar's border line uncovered.
    title_row->setContentsMargins(0, 0, 0, 1);
    title_row->addStretch(1);
    title_row->addWidget(close);
    connect(close, &QAbstractButton::clicked, this, [this] { finish(state_.escape_answer); });
    root->addWidget(title_bar);

    auto* body = new QWidget(this);
    body->setObjectName("message-box-body");
    auto* body_col = new QVBoxLayout(body);
    body_col->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    body_col->setSpacing(kGap);

    auto* content = new QHBoxLayout;
    content->setSpacing(kGap);
    content->setContentsMargins(0, 0, 0, 0);
    if (state_.icon_png) {
        QPixmap pixmap;
        // Data that cannot be loaded just leaves the icon out, and the message takes its place.
        if (pixmap.loadFromData(*state_.icon_png, "PNG")) {
            auto* icon = new QLabel(body);
            icon->setObjectName("message-box-icon");
            const qreal dpr = devicePixelRatioF();
            // Scaled in device pixels to stay sharp: at a ratio of 1.5 the pixmap is 48 pixels
            // wide and still shows as 32.
            QPixmap scaled = pixmap.scaled(QSize(32, 32) * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            scaled.setDevicePixelRatio(dpr);
            icon->setPixmap(scaled);
            icon->setFixedSize(32, 32);
            icon->setAccessibleName(qs(state_.icon_name));
            content->addWidget(icon, 0, Qt::AlignTop);
        }
    }
    area_ = new MessageArea(state_, body);
    drop_stale_interface(area_, QAccessible::StaticText);
    content->addWidget(area_, 1, Qt::AlignTop);
    body_col->addLayout(content, 1);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(kGap);
    footer->addStretch(1);
    // Buttons are stored in the order of buttons_of, which eventFilter relies on to turn a
    // position back into an answer.
    for (const auto b : buttons_of(state_.buttons)) {
        auto* frame = new QFrame(body);
        frame->setObjectName("message-box-button-frame");
        frame->setAttribute(Qt::WA_Hover);
        auto* frame_layout = new QHBoxLayout(frame);
        frame_layout->setContentsMargins(2, 2, 2, 2);
        auto* button = new QPushButton(qs(state_.labels.of(b)), frame);
        button->setObjectName(QString::fromLatin1(element_id(b).data(), static_cast<qsizetype>(element_id(b).size())));
        button->setFixedSize(static_cast<int>(std::lround(state_.button_width)), kButtonHeight);
        // The keyboard can focus a button, but a mouse click does not move the focus.
        button->setFocusPolicy(Qt::TabFocus);
        button->setAutoDefault(false);
        // Lets the box see keys before the button does; otherwise the button would use the arrow
        // keys itself.
        button->installEventFilter(this);
        frame_layout->addWidget(button);
        // The answer is captured by value, since the loop variable is gone when the click comes.
        connect(button, &QPushButton::clicked, this, [this, b] { finish(b); });
        footer->addWidget(frame);
        buttons_.push_back(button);
    }
    body_col->addLayout(footer);
    root->addWidget(body, 1);
}

// The flag is set before the callback because close leads back here: a click on a button reports
// its answer, then closeEvent calls finish with the Escape answer and returns at once. Closing
// deletes the box later, from the event loop, so the event handlers still on the stack can finish.
void MessageBoxView::finish(MessageBoxButton answer) {
    if (finished_) return;
    finished_ = true;
    if (state_.on_answer) state_.on_answer(answer);
    close();
}

void MessageBoxView::focus_button(std::size_t position) {
    if (buttons_.empty()) return;
    // A position past the end takes the last button: 5 with two buttons focuses the second.
    buttons_[std::min(position, buttons_.size() - 1)]->setFocus(Qt::TabFocusReason);
}

void MessageBoxView::focus_on_activation(std::size_t position) {
    // Now, as the window's focus child, and again as it becomes active.
    focus_button(position);
    // Remembered only while the window is inactive, for event to pick up.
    if (!isActiveWindow()) initial_focus_ = position;
}

// The remembered position is cleared as it is used, so coming back to the box later leaves the
// focus where the user put it.
bool MessageBoxView::event(QEvent* event) {
    // The activation comes before the focus is handed to the window and
    // before its first key.
    if (event->type() == QEvent::WindowActivate && initial_focus_) focus_button(*std::exchange(initial_focus_, std::nullopt));
    return QWidget::event(event);
}

QPushButton* MessageBoxView::button_at(std::size_t position) const {
    return position < buttons_.size() ? buttons_[position] : nullptr;
}

float MessageBoxView::scroll_offset() const { return area_->offset(); }
float MessageBoxView::content_height() const { return area_->content(); }

// Goes round at both ends. With three buttons, back from the first is (0 + 3 - 1) % 3 = 2; n is
// added first because the type is unsigned. When no button has the focus, forward starts at the
// first and backward at the last.
void MessageBoxView::move_focus(bool forward) {
    if (buttons_.empty()) return;
    const auto it = std::ranges::find(buttons_, focusWidget());
    const std::size_t n = buttons_.size();
    std::size_t next;
    if (it == buttons_.end()) {
        next = forward ? 0 : n - 1;
    } else {
        const auto i = static_cast<std::size_t>(it - buttons_.begin());
        next = forward ? (i + 1) % n : (i + n - 1) % n;
    }
    buttons_[next]->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

bool MessageBoxView::focusNextPrevChild(bool next) {
    move_focus(next);
    // Claiming success keeps Qt from moving the focus on to other widgets.
    return true;
}

bool MessageBoxView::handle_key(QKeyEvent* e) {
    const auto key = e->key();
    const auto mods = e->modifiers();
    // Copies the title, a blank line and the message. Other modifiers held along with Control do
    // not prevent it.
    if (key == Qt::Key_C && (mods & Qt::ControlModifier)) {
        QGuiApplication::clipboard()->setText(qs(state_.title + "\n\n" + state_.message));
        return true;
    }
    switch (key) {
        case Qt::Key_Return:
        // Reached only when no button has the focus, since eventFilter takes Enter on a button
        // first.
        case Qt::Key_Enter: finish(state_.enter_answer); return true;
        case Qt::Key_Escape: finish(state_.escape_answer); return true;
        case Qt::Key_Tab: move_focus(!(mods & Qt::ShiftModifier)); return true;
        case Qt::Key_Backtab: move_focus(false); return true;
        case Qt::Key_Right: move_focus(true); return true;
        case Qt::Key_Left: move_focus(false); return true;
        case Qt::Key_Up: area_->scroll_lines(-1); return true;
        case Qt::Key_Down: area_->scroll_lines(1); return true;
        // Unhandled keys go back to the caller to be passed on; Space on a focused button thus
        // still presses it.
        default: return false;
    }
}

bool MessageBoxView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* e = static_cast<QKeyEvent*>(event);
        const auto it = std::ranges::find(buttons_, watched);
        // Enter on a focused button gives that button's answer, whatever enter_answer says.
        if (it != buttons_.end() && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
            const auto position = static_cast<std::size_t>(it - buttons_.begin());
            finish(buttons_of(state_.buttons)[position]);
            return true;
        }
        if (handle_key(e)) return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MessageBoxView::keyPressEvent(QKeyEvent* event) {
    if (!handle_key(event)) QWidget::keyPressEvent(event);
}

void MessageBoxView::closeEvent(QCloseEvent* event) {
    // A close from the system answers like Escape; after an answer it does nothing more.
    finish(state_.escape_answer);
    // Accepted in every case, so the window closes and is deleted.
    event->accept();
}

void MessageBoxView::wheelEvent(QWheelEvent* event) {
    const int dy = event->angleDelta().y();
    // A purely horizontal turn has no vertical part and scrolls nothing, but is still accepted so
    // that it goes no further.
    if (dy != 0) area_->wheel(static_cast<float>(dy));
    event->accept();
}

void MessageBoxView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    // A frameless window needs an outline of its own to stand out from what is behind it.
    p.setPen(QColor(0xA0, 0xA0, 0xA0));
    // A one-pixel pen draws on the right and bottom edges of the rectangle, so it is made one
    // smaller: a width of 300 puts the last column at 299. The root layout's margin keeps the
    // children off this line.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace message_box
