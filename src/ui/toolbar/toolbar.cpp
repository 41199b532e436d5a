/*
 * Lays out the toolbar, shows the state of the current target and sends clicks back to it as
 * commands. refresh() is the main path: it reads the target's input, computes model_, lets
 * apply_model() write it to the widgets and update_collapse() hide the groups that do not fit.
 * Theme, language and screen changes go through restyle(), which drops the remembered icon colours
 * and page sizes and applies the same model again. The page field is only borrowed from the
 * target, so it is handed back before the target changes or the bar goes away.
 */
#include "ui/toolbar/toolbar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

#include "core/i18n/translations.h"
#include "ui/kit/icon_source.h"
#include "ui/kit/key_dispatcher.h"
#include "ui/kit/popup_menu.h"
#include "ui/kit/theme_registry.h"
#include "ui/toolbar/history_popup.h"
#include "ui/toolbar/zoom_popup.h"

namespace ui::toolbar {

namespace {

using ::toolbar::Button;
// These sizes are logical pixels; icon_pixels() turns the icon size into device pixels.
constexpr int kIconButton = 24;
constexpr int kIconSize = 16;
constexpr int kSpacer = 10;
constexpr int kZoomButtonWidth = 72;
constexpr int kPageFieldWidth = 64;
constexpr int kPageCountMinWidth = 28;

QString tr_key(std::string_view key) { return QString::fromStdString(translations::t(key)); }

// A shortcut is put in brackets after the text, as in "Print (Ctrl+P)". Both values go into one
// arg() call, so a percent sign in the translated text is not taken for a placeholder.
QString tooltip(std::string_view key, const std::string& shortcut) {
    const QString text = tr_key(key);
    return shortcut.empty() ? text : QStringLiteral("%1 (%2)").arg(text, QString::fromStdString(shortcut));
}

QWidget* spacer(QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setFixedWidth(kSpacer);
    return w;
}

// The fixed policy keeps a group at its size hint, the same width update_collapse() records. The
// group starts empty, and make_button() finds its layout and adds to it.
QWidget* make_group(std::size_t index, QWidget* parent) {
    auto* g = new QWidget(parent);
    g->setObjectName(QStringLiteral("toolbar-group%1").arg(index));
    g->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* l = new QHBoxLayout(g);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(4);
    return g;
}

// At a device pixel ratio of 1.25 the 16 px icon is drawn 20 by 20.
QSize icon_pixels(qreal dpr) { return {qRound(kIconSize * dpr), qRound(kIconSize * dpr)}; }

const assets::AssetSource& icon_source(bool program) {
    // The cast gives both branches the same base type, so the result refers to the source itself.
    return program ? static_cast<const assets::AssetSource&>(ui::kit::program_icon_source()) : ui::kit::kit_asset_source();
}

// Shared by tinted() and icon_orders(), so icons ordered ahead have exactly the colour the buttons
// ask for later.
QColor disabled_colour(const ToolbarColors& colors) {
    QColor disabled = colors.foreground;
    disabled.setAlphaF(0.35f);
    return disabled;
}

// This icon comes from the kit's assets, not the program's, which is why its users pass false for
// the source.
const QString kOverflowIcon = QStringLiteral("icons/ellipsis.svg");

// Supplies both states as pictures of their own; without the disabled one Qt would derive a greyed
// version from the normal one.
QIcon tinted(const QString& path, const QColor& normal, const QColor& disabled, qreal dpr, bool program = true) {
    const QSize px = icon_pixels(dpr);
    const auto& source = icon_source(program);
    QPixmap on = ui::kit::icon_pixmap(source, path, normal, px);
    QPixmap off = ui::kit::icon_pixmap(source, path, disabled, px);
    // Marks the picture as high density: 32 device pixels at a ratio of 2 take up 16 logical ones.
    on.setDevicePixelRatio(dpr);
    off.setDevicePixelRatio(dpr);
    QIcon icon;
    icon.addPixmap(on, QIcon::Normal);
    icon.addPixmap(off, QIcon::Disabled);
    return icon;
}

// Declared ahead because the constructor installs it; the definition is at the end, in the same
// unnamed namespace.
QAccessibleInterface* toolbar_factory(const QString&, QObject* object);

}  // namespace

Toolbar::Toolbar(std::shared_ptr<SettingsStore> settings, std::function<void(const std::string&)> open_entry,
                 QWidget* parent)
    : QWidget(parent), settings_(std::move(settings)), open_entry_(std::move(open_entry)) {
    setObjectName(QStringLiteral("toolbar"));
    QAccessible::installFactory(toolbar_factory);
    // An interface made while the base was being built is the base's.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(this); made && made->role() != QAccessible::ToolBar)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    setFixedHeight(kHeight);
    // The window may become narrower than the buttons need; update_collapse() then decides what
    // stays.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(6, 0, 6, 1);  // the bottom pixel is the border
    root->setSpacing(0);

    auto* main_row = new QWidget(this);
    main_row->setObjectName(QStringLiteral("toolbar-main"));
    // Without the ignored width the main row would claim the room of all its groups and push the
    // right part out of the bar.
    main_row->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    main_row->setMinimumWidth(0);
    auto* main_layout = new QHBoxLayout(main_row);
    main_layout->setContentsMargins(0, 0, 0, 0);
    main_layout->setSpacing(4);
    // The group numbers are not the order on screen. kMainRowOrder gives that further down, and
    // group 8 goes to the right part.
    for (std::size_t i = 0; i < ::toolbar::kGroupCount; ++i) groups_[i] = make_group(i, this);

    // Group contents in their row order; spacers as the toolbar lays them out.
    for (Button b : {Button::OpenFile, Button::History, Button::Print, Button::PageEditor, Button::JumpLastRead,
                     Button::ToggleOutline, Button::ToggleBookmarks, Button::ToggleThumbnails, Button::ToggleInvert})
        make_button(b, groups_[5]);
    groups_[5]->layout()->addWidget(spacer(groups_[5]));
    for (Button b : {Button::PageFirst, Button::PagePrevious, Button::PageNext, Button::PageLast})
        make_button(b, groups_[4]);

    // The box keeps its fixed width with or without a field in it, so the bar does not shift when
    // a target comes or goes.
    page_box_ = new QWidget(groups_[6]);
    page_box_->setObjectName(QStringLiteral("page-input-box"));
    page_box_layout_ = new QHBoxLayout(page_box_);
    page_box_layout_->setContentsMargins(0, 0, 0, 0);
    page_box_->setFixedWidth(kPageFieldWidth);
    groups_[6]->layout()->addWidget(page_box_);
    page_count_ = new QLabel(groups_[6]);
    page_count_->setObjectName(QStringLiteral("page-count"));
    page_count_->setMinimumWidth(kPageCountMinWidth);
    groups_[6]->layout()->addWidget(page_count_);
    groups_[6]->layout()->addWidget(spacer(groups_[6]));

    make_button(Button::ZoomOut, groups_[2]);
    make_button(Button::ZoomIn, groups_[3]);
    make_button(Button::ZoomPopup, groups_[7]);
    groups_[1]->layout()->addWidget(spacer(groups_[1]));
    make_button(Button::RotateCcw, groups_[1]);
    make_button(Button::RotateCw, groups_[1]);
    groups_[0]->layout()->addWidget(spacer(groups_[0]));
    make_button(Button::ViewMode, groups_[0]);
    make_button(Button::PageLayout, groups_[0]);
    groups_[8]->layout()->addWidget(spacer(groups_[8]));
    make_button(Button::OpenSettings, groups_[8]);

    for (std::uint8_t index : ::toolbar::kMainRowOrder) main_layout->addWidget(groups_[index]);
    main_layout->addStretch(1);
    root->addWidget(main_row, 1);

    // This part has no stretch while the main row takes the rest, so the overflow and settings
    // buttons stay at the right edge.
    auto* right = new QWidget(this);
    right->setObjectName(QStringLiteral("toolbar-right"));
    auto* right_layout = new QHBoxLayout(right);
    // The layout has to be there before make_button() is given this widget, or the overflow button
    // would be in no layout.
    right_layout->setContentsMargins(0, 0, 0, 0);
    right_layout->setSpacing(4);
    overflow_spacer_ = spacer(right);
    right_layout->addWidget(overflow_spacer_);
    QToolButton* overflow = make_button(Button::Overflow, right);
    right_layout->addWidget(groups_[8]);
    root->addWidget(right, 0);

    overflow_menu_ = new ui::kit::PopupMenu(overflow);
    overflow_menu_->setObjectName(QStringLiteral("toolbar-overflow-menu"));
    overflow->setMenu(overflow_menu_);
    overflow->setPopupMode(QToolButton::InstantPopup);
    // The menu is filled anew at each opening, so it follows the groups hidden at that moment.
    connect(overflow_menu_, &QMenu::aboutToShow, this, &Toolbar::build_overflow_menu);
    // Both start hidden; update_collapse() brings them in when the row is too narrow.
    overflow_spacer_->hide();
    overflow->hide();

    zoom_popup_ = new ZoomPopup(this);

    subscription_ = settings_->subscribe([this](const AppConfig&) { refresh(); });
    connect(&ui::kit::Theme::instance(), &ui::kit::Theme::changed, this, [this] { restyle(); });
    // The style sheet goes first because its padding and fonts count in the widths that refresh()
    // measures. The model is still at its defaults here, and refresh() computes the first real
    // one.
    restyle();
    refresh();
}

// Lists the pictures the bar will want, so they can be drawn ahead. Source, path, colour and size
// must match what tinted() asks for. Each icon is ordered twice, in the normal and the disabled
// colour; the colour of a selected toggle is not among them.
std::vector<ui::kit::IconOrder> Toolbar::icon_orders(qreal device_pixel_ratio) {
    const ToolbarColors colors = ToolbarColors::current();
    const QSize px = icon_pixels(device_pixel_ratio);
    std::vector<ui::kit::IconOrder> orders;
    const auto order = [&](const QString& path, bool program) {
        for (const QColor& colour : {colors.foreground, disabled_colour(colors)})
            orders.push_back({.source = &icon_source(program), .path = path, .color = colour, .size = px});
    };
    for (const ::toolbar::ButtonSpec& spec : ::toolbar::button_specs())
        if (spec.icon) order(QString::fromStdString(::toolbar::icon_path(*spec.icon)), true);
    order(kOverflowIcon, false);
    return orders;
}

Toolbar::~Toolbar() {
    // The callback captures this bar, and the shared store may outlive it.
    settings_->unsubscribe(subscription_);
    // While borrowed, the field is a child in the bar, and the base destructor would delete it
    // along with the other children.
    hand_back_page_input();
}

// Creates the button, places it in the group's layout and files it in buttons_ under its enum
// value. Other methods use those slots without a null check, so the constructor makes the buttons
// before its first restyle().
QToolButton* Toolbar::make_button(Button b, QWidget* group) {
    const ::toolbar::ButtonSpec& spec = ::toolbar::spec_of(b);
    auto* button = new QToolButton(group);
    button->setObjectName(QString::fromLatin1(spec.id.data(), static_cast<qsizetype>(spec.id.size())));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Buttons with a picture are square. Text buttons get only a fixed height and follow their
    // text in width, apart from the zoom button, whose width is held steady.
    if (spec.icon || b == Button::Overflow) {
        button->setFixedSize(kIconButton, kIconButton);
        button->setIconSize(QSize(kIconSize, kIconSize));
    } else {
        button->setFixedHeight(kIconButton);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        if (b == Button::ZoomPopup) button->setFixedWidth(kZoomButtonWidth);
    }
    // The overflow button opens its menu by itself through InstantPopup, so it needs no click
    // handler.
    if (b != Button::Overflow) connect(button, &QToolButton::clicked, this, [this, b] { clicked(b); });
    if (group->layout()) group->layout()->addWidget(button);
    buttons_[static_cast<std::size_t>(b)] = button;
    return button;
}

// The handlers are registered on the given widget but capture this bar, so the bar has to live as
// long as they can be called.
void Toolbar::register_commands(QWidget* scope) {
    auto& keys = ui::kit::KeyDispatcher::instance();
    keys.on<pdf_viewer::OpenZoomPopup>(scope, [this] { open_zoom_popup(); });
    keys.on<pdf_viewer::OpenHistoryPopup>(scope, [this] { open_history_popup(); });
}

// Swaps the document the bar acts on; null is allowed and leaves a bar with default state. The
// same target again returns early, which keeps the page field from being taken out and put back.
void Toolbar::set_target(ToolbarTarget* target) {
    if (target == target_) return;
    hand_back_page_input();
    // An open zoom popup still belongs to the old target, so it is closed before the new one is
    // set.
    zoom_popup_->close();
    // Otherwise changes in the old target would go on refreshing the bar.
    if (target_connection_) disconnect(target_connection_);
    target_ = target;
    if (target_) target_connection_ = connect(target_, &ToolbarTarget::changed, this, &Toolbar::refresh);
    zoom_popup_->set_target(target);
    borrow_page_input();
    refresh();
}

// Puts the target's own field into the box. Adding it to the layout also makes the box its parent,
// which hand_back_page_input() undoes.
void Toolbar::borrow_page_input() {
    QLineEdit* field = target_ ? target_->page_input() : nullptr;
    borrowed_page_input_ = field;
    if (!field) return;
    field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    field->setFixedWidth(kPageFieldWidth);
    page_box_layout_->addWidget(field);
    // The field was hidden when it was last handed back, and a widget hidden that way stays so
    // until it is shown explicitly.
    field->show();
}

void Toolbar::hand_back_page_input() {
    if (borrowed_page_input_) {
        borrowed_page_input_->hide();
        // With no parent, the field is no longer deleted together with the bar.
        borrowed_page_input_->setParent(nullptr);
    }
    borrowed_page_input_ = nullptr;
}

void Toolbar::open_zoom_popup() {
    // The key command arrives here too, so a missing target or a disabled button has to be checked
    // again.
    if (!target_ || model_[Button::ZoomPopup].enabled == false) return;
    zoom_popup_->open_under(buttons_[static_cast<std::size_t>(Button::ZoomPopup)]);
}

// Made at first use and then kept as a child of the bar. The tooltip is passed in here because
// refresh() hands it only to a popup that already exists.
HistoryPopup* Toolbar::history_popup() {
    if (!history_popup_) {
        history_popup_ = new HistoryPopup(settings_, open_entry_, this);
        history_popup_->set_forget_tooltip(forget_tooltip_);
    }
    return history_popup_;
}

void Toolbar::open_history_popup() { history_popup()->open_under(buttons_[static_cast<std::size_t>(Button::History)]); }

// The popups and the two end buttons are handled here; the others run the command from their spec,
// and one without a command does nothing. The first and last page go by the targets worked out at
// the latest refresh().
void Toolbar::clicked(Button b) {
    switch (b) {
    case Button::History: open_history_popup(); return;
    case Button::ZoomPopup: open_zoom_popup(); return;
    case Button::PageFirst:
        if (target_) target_->go_to_named_page(model_.first_target);
        return;
    case Button::PageLast:
        if (target_) target_->go_to_named_page(model_.last_target);
        return;
    default: break;
    }
    const auto& spec = ::toolbar::spec_of(b);
    if (target_ && spec.command) target_->run(*spec.command);
}

// The order matters: the model needs the shortcuts, the widgets need the model, and the group
// widths are measured only after the new texts are in.
void Toolbar::refresh() {
    const ::toolbar::ToolbarInput input = target_ ? target_->toolbar_input() : ::toolbar::ToolbarInput{};
    // Kept for build_overflow_menu(), which runs later, when the menu opens.
    continuous_ = !input.single_view;
    spread_ = input.spread;
    ::toolbar::ToolbarInput shown = input;
    if (!target_) shown.zoom_label = "-";
    // Bindings are only ever added, so their count tells when to read the shortcuts again.
    const auto& keymap = ui::kit::KeyDispatcher::instance().keymap();
    if (keymap.bindings().size() != shortcuts_from_) {
        shortcuts_ = ::toolbar::toolbar_shortcuts(keymap);
        shortcuts_from_ = keymap.bindings().size();
        // Also depends on the language, so a language change resets the count and has it made
        // again.
        forget_tooltip_ =
            tooltip("history.forget", ::toolbar::shortcut_for(keymap, pdf_viewer::ListRemove{}, key_context::HistoryPopup));
        if (history_popup_) history_popup_->set_forget_tooltip(forget_tooltip_);
    }
    model_ = ::toolbar::compute_toolbar(shown, shortcuts_);
    apply_model();
    update_collapse();
}

// Writes model_ to the widgets. Tooltips, names, texts and icons are compared first, so a refresh
// that changes nothing costs little.
void Toolbar::apply_model() {
    const ToolbarColors colors = ToolbarColors::current();
    const QColor disabled = disabled_colour(colors);
    const qreal dpr = devicePixelRatioF();
    for (const ::toolbar::ButtonSpec& spec : ::toolbar::button_specs()) {
        QToolButton* button = buttons_[static_cast<std::size_t>(spec.button)];
        const ::toolbar::ButtonState& s = model_[spec.button];
        button->setEnabled(s.enabled);
        // The overflow button's visibility belongs to update_collapse(), which goes by width, not
        // by the model.
        if (spec.button != Button::Overflow) button->setVisible(s.present);
        const QString tip =
            spec.button == Button::Overflow ? tr_key(spec.tooltip_key) : tooltip(spec.tooltip_key, s.shortcut);
        if (button->toolTip() != tip) button->setToolTip(tip);
        // A screen reader names the button as its tooltip does; a text button says its text after.
        const QString name = spec.icon || spec.button == Button::Overflow
                                 ? tr_key(spec.tooltip_key)
                                 : QStringLiteral("%1 %2").arg(tr_key(spec.tooltip_key),
                                                               s.text_is_key ? tr_key(s.text) : QString::fromStdString(s.text));
        if (button->accessibleName() != name) button->setAccessibleName(name);
        if (spec.icon) {
            // Icons are drawn again only when their colour changes.
            const QString colour = (s.selected ? colors.toggle_selected : colors.foreground).name(QColor::HexArgb);
            // The property remembers the colour the icon was last drawn in. restyle() clears it to
            // force a redraw when the theme or the pixel ratio changes.
            if (button->property("iconColour").toString() != colour) {
                button->setProperty("iconColour", colour);
                button->setIcon(tinted(QString::fromStdString(::toolbar::icon_path(*spec.icon)),
                                       s.selected ? colors.toggle_selected : colors.foreground, disabled, dpr));
            }
        } else if (spec.button != Button::Overflow) {
            const QString text = s.text_is_key ? tr_key(s.text) : QString::fromStdString(s.text);
            if (button->text() != text) button->setText(text);
        }
    }
    if (borrowed_page_input_) {
        borrowed_page_input_->setEnabled(model_.page_input_enabled);
        borrowed_page_input_->setAccessibleName(tr_key("toolbar.page_input"));
        borrowed_page_input_->setToolTip(tooltip("toolbar.page_input", model_.page_input_shortcut));
    }
    // The box has the tooltip as well, so the hint is there even with no field in it.
    page_box_->setToolTip(tooltip("toolbar.page_input", model_.page_input_shortcut));
    page_count_->setText(QString::fromStdString(model_.page_count_text));
    fit_page_texts();
}

// The count label and "page-last" are sized once from the page count, for
// its widest texts: labels that arrive later and the page number in the
// count leave the toolbar where it is. A longer label is cut with "…".
void Toolbar::fit_page_texts() {
    QToolButton* last = buttons_[static_cast<std::size_t>(Button::PageLast)];
    // Runs once per page count. restyle() resets sized_for_, so new fonts are measured too.
    if (sized_for_ != model_.page_count) {
        sized_for_ = model_.page_count;
        const QString n = model_.page_count > 0 ? QString::number(model_.page_count) : QStringLiteral("-");
        // The style sheet sets this label's font size. Before polishing, font() could still return
        // the unstyled font and the width would come out wrong.
        page_count_->ensurePolished();
        const QFontMetrics count_metrics(page_count_->font());
        // For 250 pages this takes the widest of 28 px, "/ 250" and "(250/250)", and adds 2 px.
        page_count_->setFixedWidth(std::max({kPageCountMinWidth, count_metrics.horizontalAdvance(QStringLiteral("/ ") + n),
                                             count_metrics.horizontalAdvance(QStringLiteral("(%1/%1)").arg(n))}) +
                                   2);
        last->setMinimumWidth(0);
        last->setMaximumWidth(QWIDGETSIZE_MAX);
        last->setText(n);
        // Measured with the plain page number in place; the size hint includes the padding around
        // the text.
        last_page_width_ = last->sizeHint().width();
        last->setFixedWidth(last_page_width_);
    }
    const QString full = QString::fromStdString(model_[Button::PageLast].text);
    const QFontMetrics metrics(last->font());
    // The size hint less the text's own width is the padding. With a width of 40, a hint of 30 and
    // a text of 18, the padding is 12 and 28 px remain for the label.
    const int room = last_page_width_ - (last->sizeHint().width() - metrics.horizontalAdvance(last->text()));
    const QString shown = metrics.horizontalAdvance(full) <= room ? full : metrics.elidedText(full, Qt::ElideRight, room);
    if (last->text() != shown) last->setText(shown);
}

void Toolbar::update_collapse() {
    bool changed = false;
    // Reports each group's natural width as it is now, since texts and fonts change it.
    for (std::size_t i = 0; i < ::toolbar::kGroupCount; ++i)
        changed |= ::toolbar::record_toolbar_width(widths_, i, static_cast<float>(groups_[i]->sizeHint().width()));
    (void)changed;
    visible_ = ::toolbar::visible_toolbar_groups(widths_, static_cast<float>(width()));
    // Groups 0 to 4 are the ones that can give way; the rest stay at any width.
    for (std::uint8_t i = 0; i < 5; ++i) groups_[i]->setVisible(::toolbar::group_shown(i, visible_));
    // Three entries in visible_ bring in the overflow button and its spacer, four take them away.
    const bool overflow = visible_.size() < 4;
    overflow_spacer_->setVisible(overflow);
    buttons_[static_cast<std::size_t>(Button::Overflow)]->setVisible(overflow);
}

void Toolbar::build_overflow_menu() {
    overflow_menu_->clear();
    const auto& keymap = ui::kit::KeyDispatcher::instance().keymap();
    for (const ::toolbar::OverflowEntry& e :
         ::toolbar::toolbar_overflow_entries(::toolbar::hidden_toolbar_groups(visible_), continuous_, spread_)) {
        // Entries past this check must carry a label and a command.
        if (e.separator) {
            overflow_menu_->addSeparator();
            continue;
        }
        // The binding goes after a tab, where menus show shortcuts, without becoming one.
        QString text = tr_key(e.label_key);
        const std::string shortcut = ::toolbar::shortcut_for(keymap, *e.command, key_context::PdfViewer);
        if (!shortcut.empty()) text += QLatin1Char('\t') + QString::fromStdString(shortcut);
        QAction* action = overflow_menu_->addAction(text);
        // Named by the key instead of the translated text, so the name is the same in each
        // language.
        action->setObjectName(QString::fromLatin1(e.label_key.data(), static_cast<qsizetype>(e.label_key.size())));
        // An entry with no checked value stays a plain action without a check mark.
        if (e.checked) {
            action->setCheckable(true);
            action->setChecked(*e.checked);
        }
        // Copied into the handler because the entry list is gone once the loop ends. The target is
        // read when the action fires, so it is the one current then.
        const commands::Command command = *e.command;
        connect(action, &QAction::triggered, this, [this, command] {
            if (target_) target_->run(command);
        });
    }
}

// Sets the sheet and redraws whatever depends on colours, fonts or pixel ratio. A call that
// arrives while the sheet is being set returns at once, as setting it can send events to the bar
// and its children.
void Toolbar::restyle() {
    if (in_restyle_) return;
    in_restyle_ = true;
    const ToolbarColors c = ToolbarColors::current();
    const QColor disabled = disabled_colour(c);
    const auto rgba = [](const QColor& q) { return q.name(QColor::HexArgb); };
    // The sheet also reaches the borrowed field, because it becomes a child of the bar. The rules
    // naming an id win over the general button rules.
    setStyleSheet(QStringLiteral("QToolButton { background: transparent; color: %1; border: none; border-radius: 4px;"
                                 " padding: 0 6px; }"
                                 "QToolButton:hover { background: %2; }"
                                 "QToolButton:pressed { background: %3; }"
                                 "QToolButton:disabled { color: %4; }"
                                 "QToolButton#page-first, QToolButton#page-last { color: %5; }"
                                 // On the first or last page its button is disabled and looks it,
                                 // as every other disabled button does.
                                 "QToolButton#page-first:disabled, QToolButton#page-last:disabled { color: %4; }"
                                 "QToolButton::menu-indicator { image: none; width: 0; }"
                                 "QLabel#page-count { color: %6; font-size: 14px; }"
                                 "QLineEdit#page-input { border: 1px solid %7; border-radius: 4px; padding: 1px 4px;"
                                 " background: transparent; color: %1; }")
                      .arg(rgba(c.foreground), rgba(c.button_hover), rgba(c.button_active), rgba(disabled),
                           rgba(c.page_button_text), rgba(c.label_text), rgba(c.panel_border)));
    // Setting an invalid value removes the property, so apply_model() finds no match and draws the
    // icons again, even where the normal colour is unchanged.
    for (auto* b : buttons_) b->setProperty("iconColour", QVariant());
    auto* overflow = buttons_[static_cast<std::size_t>(Button::Overflow)];
    // Drawn here because apply_model() handles only icons named in a spec, taken from the
    // program's assets.
    overflow->setIcon(tinted(kOverflowIcon, c.foreground, disabled, devicePixelRatioF(), false));
    in_restyle_ = false;
    sized_for_.reset();  // the fonts may have changed
    apply_model();
    // Has to follow apply_model(), as it reads the button's current text and puts it back.
    fit_zoom_button();
    update();
}

// 72 px unless a zoom text of the current language needs more: each of them
// shows whole whatever the zoom.
void Toolbar::fit_zoom_button() {
    QToolButton* button = buttons_[static_cast<std::size_t>(Button::ZoomPopup)];
    const QString shown = button->text();
    int width = kZoomButtonWidth;
    for (const QString& text : {tr_key("toolbar.zoom_actual"), tr_key("toolbar.zoom_fit_width"),
                                tr_key("toolbar.zoom_fit_page"), QStringLiteral("4800%")}) {
        // Each text is tried in the button itself, so the hint includes its font and padding. If
        // the longest needs 90 px the button gets 90; if it needs 60 it keeps 72.
        button->setText(text);
        width = std::max(width, button->sizeHint().width());
    }
    // The trial texts replaced what the button showed, so that is restored before the width is
    // fixed.
    button->setText(shown);
    button->setFixedWidth(width);
}

void Toolbar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    update_collapse();
}

bool Toolbar::event(QEvent* event) {
    // No real count of bindings equals this value, so the next refresh() reads the shortcuts and
    // the forget tooltip again.
    if (event->type() == QEvent::LanguageChange) shortcuts_from_ = static_cast<std::size_t>(-1);
    // Another screen may have another pixel ratio, and another language other text widths, so both
    // need the icons and sizes redone.
    if (event->type() == QEvent::ScreenChangeInternal || event->type() == QEvent::LanguageChange) restyle();
    return QWidget::event(event);
}

// The last pixel row is the border, the one the layout's bottom margin leaves free.
void Toolbar::paintEvent(QPaintEvent*) {
    const ToolbarColors c = ToolbarColors::current();
    QPainter p(this);
    p.fillRect(rect(), c.bar_background);
    p.fillRect(QRect(0, height() - 1, width(), 1), c.border);
}

namespace {

// Qt asks the factory about other objects as well; null leaves those to the next factory or the
// default.
QAccessibleInterface* toolbar_factory(const QString&, QObject* object) {
    if (auto* bar = qobject_cast<Toolbar*>(object)) return new QAccessibleWidget(bar, QAccessible::ToolBar);
    return nullptr;
}

}  // namespace

}  // namespace ui::toolbar
