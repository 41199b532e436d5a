#include "ui/kit/keymap_popup.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/i18n/translations.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/icon_source.h"
#include "ui/kit/key_dispatcher.h"
#include "ui/kit/theme_registry.h"

namespace ui::kit {

namespace {

constexpr int kEntryRole = Qt::UserRole;    // entry position, -1 for a heading
constexpr int kKeyRole = Qt::UserRole + 1;  // the keystroke as shown

// The panel, which holds the keys while the map is open, is a dialog to a
// screen reader, named by the map's title.
QAccessibleInterface* keymap_factory(const QString&, QObject* object) {
    auto* frame = qobject_cast<QFrame*>(object);
    if (frame && frame->objectName() == QLatin1String("keymap") && qobject_cast<KeymapPopup*>(frame->parentWidget()))
        return new QAccessibleWidget(frame, QAccessible::Dialog);
    return nullptr;
}

std::vector<commands::KeymapEntry> build_entries(bool for_editor, const QWidget* host) {
    const auto& keys = KeyDispatcher::instance();
    const auto path = context_path(host);
    return commands::keymap_entries(for_editor, keys.keymap(), path,
                                    [](std::string_view key) { return translations::t(key); });
}

class RowDelegate : public QStyledItemDelegate {
public:
    RowDelegate(const KeymapPopup* popup) : QStyledItemDelegate(const_cast<KeymapPopup*>(popup)), popup_(popup) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {0, static_cast<int>(commands::kKeymapRowHeight)};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const AppColors colors = AppColors::global();
        const int entry = index.data(kEntryRole).toInt();
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        QFont font = option.font;
        if (entry < 0) {
            font.setPixelSize(11);
            p->setFont(font);
            p->setPen(to_qcolor(colors.muted_text));
            p->drawText(option.rect.adjusted(16, 0, -16, 0), Qt::AlignLeft | Qt::AlignVCenter,
                        QString::fromStdString(translations::t(index.data(Qt::DisplayRole).toString().toStdString())));
            p->restore();
            return;
        }
        const QRect row = option.rect.adjusted(8, 0, -16, 0);
        const bool hover = option.state & QStyle::State_MouseOver;
        if (static_cast<std::size_t>(entry) == popup_->highlight() || hover) {
            QPainterPath path;
            path.addRoundedRect(row, 4, 4);
            p->fillPath(path, to_qcolor(colors.list_hover));
        }
        const QRect inner = row.adjusted(8, 0, -8, 0);
        font.setPixelSize(12);
        const QString key = index.data(kKeyRole).toString();
        const int key_width = QFontMetrics(font).horizontalAdvance(key) + 12;
        const QRect key_rect(inner.right() - key_width, inner.top() + 5, key_width, inner.height() - 10);
        QPainterPath key_box;
        key_box.addRoundedRect(key_rect, 4, 4);
        p->setPen(to_qcolor(colors.input_border));
        p->drawPath(key_box);
        p->setFont(font);
        p->setPen(to_qcolor(colors.panel_text));
        p->drawText(key_rect, Qt::AlignCenter, key);
        // The key keeps its width; the description gives way with an ellipsis.
        font.setPixelSize(13);
        p->setFont(font);
        const QRect text(inner.left(), inner.top(), std::max(0, key_rect.left() - 24 - inner.left()), inner.height());
        const QString elided = QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                             text.width());
        p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, elided);
        p->restore();
    }

private:
    const KeymapPopup* popup_;
};

}  // namespace

KeymapPopup::KeymapPopup(QWidget* host, bool for_editor, int list_max_height)
    : QWidget(host), host_(host), for_editor_(for_editor), list_max_height_(list_max_height) {
    setObjectName("keymap-backdrop");
    setFocusPolicy(Qt::NoFocus);
    panel_ = new QFrame(this);
    panel_->setObjectName("keymap");
    panel_->setFocusPolicy(Qt::StrongFocus);
    panel_->setAutoFillBackground(true);
    set_key_context(panel_, key_context::Keymap);
    // The map holds every key while it is up, the host's shortcuts included;
    // only its list keys and the key that opened it act.
    set_key_modal(panel_);
    QAccessible::installFactory(keymap_factory);
    // An interface made while the frame was being built is the plain one.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(panel_);
        made && made->role() != QAccessible::Dialog)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));

    auto* header = new QWidget(panel_);
    header->setObjectName("keymap-header");
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 12, 16, 12);
    title_ = new QLabel(header);
    hint_ = new QLabel(header);
    hint_->setObjectName("keymap-hint");
    hint_->setContentsMargins(8, 0, 8, 0);
    // The hint takes the width the title and the close button leave, and
    // wraps there rather than running past the panel's edge.
    hint_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    hint_->setWordWrap(true);
    close_ = new QToolButton(header);
    close_->setObjectName("keymap-close");
    close_->setAutoRaise(true);
    close_->setFocusPolicy(Qt::NoFocus);
    row->addWidget(title_);
    row->addWidget(hint_, 1);
    row->addWidget(close_);
    connect(close_, &QToolButton::clicked, this, [this] { close_map(); });

    list_ = new QListWidget(panel_);
    list_->setObjectName("keymap-rows");
    list_->setUniformItemSizes(true);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setMouseTracking(true);
    list_->setItemDelegate(new RowDelegate(this));
    list_->viewport()->setCursor(Qt::PointingHandCursor);
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const int entry = item->data(kEntryRole).toInt();
        if (entry >= 0) run_entry(static_cast<std::size_t>(entry));
    });

    auto* column = new QVBoxLayout(panel_);
    column->setContentsMargins(1, 1, 1, 9);
    column->setSpacing(0);
    column->addWidget(header);
    column->addWidget(list_);
    panel_->setMaximumHeight(560);

    using namespace pdf_viewer;
    auto& keys = KeyDispatcher::instance();
    keys.on<ListNext>(panel_, [this] { step(true); });
    keys.on<ListPrev>(panel_, [this] { step(false); });
    keys.on<ListConfirm>(panel_, [this] { run_entry(highlight_); });
    keys.on<ListClose>(panel_, [this] { close_map(); });
    keys.on<ShowKeymap>(panel_, [this] { close_map(); });
    hide();
}

void KeymapPopup::toggle() {
    if (open_) close_map();
    else open();
}

void KeymapPopup::open() {
    close_popups(window());
    open_ = true;
    highlight_ = 0;
    setGeometry(host_->rect());
    refresh();
    list_->scrollToTop();
    raise();
    show();
    panel_->setFocus(Qt::PopupFocusReason);
    announce_highlight();
}

void KeymapPopup::host_rendered() {
    if (!open_) return;
    if (geometry() != host_->rect()) setGeometry(host_->rect());
    refresh();
    // Above whatever the host placed in this render.
    if (host_->children().last() != this) raise();
    if (!panel_->hasFocus()) panel_->setFocus(Qt::PopupFocusReason);
}

void KeymapPopup::close_map() {
    if (!open_) return;
    open_ = false;
    // A command that moved the keys elsewhere (the search field) keeps them there.
    QWidget* focus = QApplication::focusWidget();
    const bool ours = !focus || focus == panel_ || isAncestorOf(focus);
    hide();
    if (ours || !focus->isVisible()) host_->setFocus(Qt::OtherFocusReason);
}

void KeymapPopup::run_entry(std::size_t index) {
    close_map();
    const auto path = context_path(host_);
    const auto command =
        commands::keymap_entry_command(for_editor_, index, KeyDispatcher::instance().keymap(), path);
    if (!command) return;
    // As a key would: to the focused widget's handlers, after this event.
    QPointer<QWidget> target = QApplication::focusWidget();
    if (!target) target = host_;
    QTimer::singleShot(0, host_, [target, host = QPointer<QWidget>(host_), command = *command] {
        if (QWidget* from = target ? target.data() : host.data()) KeyDispatcher::instance().dispatch(command, from);
    });
}

void KeymapPopup::step(bool forward) {
    refresh();
    if (count_ == 0) return;
    highlight_ = forward ? (highlight_ + 1) % count_ : (count_ + highlight_ - 1) % count_;
    list_->viewport()->update();
    bring_highlight_into_view();
    announce_highlight();
}

void KeymapPopup::announce_highlight() {
    const auto item = commands::keymap_item_of_entry(items_, highlight_);
    if (!item) return;
    const int row = static_cast<int>(*item);
    // The row is the list's current one, so that it reads as focused; the
    // panel keeps the keys. A new current row is told to a reader by the
    // list itself; only one that stays (the map opened again on it) is told here.
    const bool moved = list_->currentRow() != row;
    list_->setCurrentRow(row, QItemSelectionModel::NoUpdate);
    if (moved || !QAccessible::isActive()) return;
    QAccessibleEvent event(list_, QAccessible::Focus);
    event.setChild(row);
    QAccessible::updateAccessibility(&event);
}

void KeymapPopup::bring_highlight_into_view() {
    if (auto item = commands::keymap_item_of_entry(items_, highlight_))
        list_->scrollToItem(list_->item(static_cast<int>(*item)), QAbstractItemView::EnsureVisible);
}

void KeymapPopup::refresh() {
    const auto entries = build_entries(for_editor_, host_);
    count_ = entries.size();
    fill_list(commands::keymap_items(entries));
    apply_look();
    const int list_height = static_cast<int>(commands::keymap_list_height(items_.size(), static_cast<float>(list_max_height_)));
    if (list_->height() != list_height) list_->setFixedHeight(list_height);
    // Never wider than the host; the descriptions give way with an ellipsis.
    const int width = std::min(static_cast<int>(commands::keymap_panel_width(items_)), std::max(host_->width(), 0));
    if (panel_->width() != width || panel_->minimumWidth() != width) panel_->setFixedWidth(width);
    place_panel();
}

// Rows are rewritten in place, and only when they changed, so that a render
// keeps the list's scroll position and the row under the pointer.
void KeymapPopup::fill_list(std::vector<commands::KeymapItem> items) {
    if (items == items_ && list_->count() == static_cast<int>(items_.size())) return;
    items_ = std::move(items);
    const int scroll = list_->verticalScrollBar()->value();
    const int n = static_cast<int>(items_.size());
    while (list_->count() > n) delete list_->takeItem(list_->count() - 1);
    while (list_->count() < n) new QListWidgetItem(list_);
    for (int i = 0; i < n; ++i) {
        QListWidgetItem* row = list_->item(i);
        if (const auto* heading = std::get_if<commands::KeymapHeading>(&items_[i])) {
            row->setData(Qt::DisplayRole, QString::fromStdString(heading->key));
            row->setData(Qt::AccessibleTextRole, QString::fromStdString(translations::t(heading->key)));
            row->setData(kEntryRole, -1);
            row->setData(kKeyRole, QString());
            row->setFlags(Qt::ItemIsEnabled);
        } else {
            const auto& entry = std::get<commands::KeymapRow>(items_[i]);
            const QString keys = QString::fromStdString(entry.keystroke.display());
            row->setData(Qt::DisplayRole, QString::fromStdString(entry.description));
            // A reader hears the command and the keys that run it.
            row->setData(Qt::AccessibleTextRole, QString::fromStdString(entry.description) + QStringLiteral(", ") + keys);
            row->setData(kEntryRole, static_cast<int>(entry.entry));
            row->setData(kKeyRole, keys);
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        }
    }
    list_->verticalScrollBar()->setValue(scroll);
}

// Colours and texts follow the theme and the language; a style sheet is
// costly to apply, so only a change applies them again.
void KeymapPopup::apply_look() {
    const AppColors colors = AppColors::global();
    const QString border = to_qcolor(colors.input_border).name(QColor::HexArgb);
    const QString background = to_qcolor(colors.panel_background).name(QColor::HexArgb);
    const QString text = to_qcolor(colors.panel_text).name(QColor::HexArgb);
    const QString muted = to_qcolor(colors.muted_text).name(QColor::HexArgb);
    const QString title = QString::fromStdString(translations::t("keymap.title"));
    const QString hint = QString::fromStdString(translations::t("keymap.hint"));
    const QString close = QString::fromStdString(translations::t("keymap.close"));
    const QString look = QStringList{border, background, text, muted, title, hint, close}.join(QChar(0));
    if (look == look_) return;
    look_ = look;
    QPalette p = panel_->palette();
    p.setColor(QPalette::Window, to_qcolor(colors.panel_background));
    p.setColor(QPalette::Base, to_qcolor(colors.panel_background));
    p.setColor(QPalette::WindowText, to_qcolor(colors.panel_text));
    panel_->setPalette(p);
    list_->setPalette(p);
    // Every part's colours are the sheet's: a palette set under a style sheet
    // is not what is drawn once the theme changes at run time.
    panel_->setStyleSheet(QString("#keymap { background: %2; border: 1px solid %1; border-radius: 8px; }"
                                  "#keymap-header { border-bottom: 1px solid %1; background: transparent; }"
                                  "#keymap QLabel { color: %3; background: transparent; }"
                                  "#keymap #keymap-hint { color: %4; }"
                                  "#keymap-rows, #keymap-rows > QWidget { background: %2; color: %3; }")
                              .arg(border, background, text, muted));
    QFont title_font = title_->font();
    title_font.setPixelSize(15);
    title_->setFont(title_font);
    title_->setText(title);
    panel_->setAccessibleName(title);
    panel_->setAccessibleDescription(hint);
    list_->setAccessibleName(title);
    QFont hint_font = hint_->font();
    hint_font.setPixelSize(11);
    hint_->setFont(hint_font);
    QPalette hp = hint_->palette();
    hp.setColor(QPalette::WindowText, to_qcolor(colors.muted_text));
    hint_->setPalette(hp);
    hint_->setText(hint);
    close_->setToolTip(close);
    close_->setAccessibleName(close);
    close_->setIcon(QIcon(icon_pixmap(program_icon_source(), "icons/close.svg",
                                           to_qcolor(colors.panel_text), {16, 16})));
    list_->viewport()->update();
}

// Centred in the host; the header is as high as its wrapped hint needs.
void KeymapPopup::place_panel() {
    QLayout* column = panel_->layout();
    const int wanted = column->hasHeightForWidth() ? column->totalHeightForWidth(panel_->width())
                                                   : column->totalSizeHint().height();
    panel_->resize(panel_->width(), std::min(wanted, 560));
    panel_->move((width() - panel_->width()) / 2, (height() - panel_->height()) / 2);
}

void KeymapPopup::resizeEvent(QResizeEvent*) { place_panel(); }

void KeymapPopup::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 128));
}

void KeymapPopup::keyPressEvent(QKeyEvent* event) {
    // A key no command took ends at the map, short of the host behind it.
    event->setAccepted(open_);
}

bool KeymapPopup::focusNextPrevChild(bool) {
    if (!open_) return QWidget::focusNextPrevChild(true);
    panel_->setFocus(Qt::TabFocusReason);
    return true;
}

void KeymapPopup::mousePressEvent(QMouseEvent* event) {
    // A click on the backdrop keeps the map open and its keys.
    event->accept();
    if (open_) panel_->setFocus(Qt::PopupFocusReason);
}

}  // namespace ui::kit
