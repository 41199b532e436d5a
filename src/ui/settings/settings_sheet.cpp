/*
 * Shows the settings as a modal sheet over the window and gives the edited record back through a
 * callback. The starting form is built from the config, fills the controls, and is read back from
 * them by form() when the user applies. Until then only the invert strength has an outside effect,
 * sent as a preview signal. Focus changes drive keep_focus(), which holds the focus inside, and
 * refresh(), which restyles the strength row and repaints the backdrop. Closing from the button,
 * Escape, the backdrop, Cancel or Apply goes through close_sheet(), which ends the preview once.
 */
#include "ui/settings/settings_sheet.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStandardItemModel>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "core/commands/keymap.h"
#include "core/config/system_integration.h"
#include "core/i18n/translations.h"
#include "platform/system.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/key_dispatcher.h"
#include "ui/kit/theme_registry.h"
#include "ui/settings/number_input.h"

namespace ui::settings {

namespace {

constexpr int kSheetWidth = 320;
constexpr int kLabelWidth = 120;
constexpr int kControlWidth = 150;
constexpr int kControlHeight = 32;
// Theme entries carry their list and their row within it under these roles. The headings in the
// same box carry neither, which is how form() tells them apart.
constexpr int kThemeGroupRole = Qt::UserRole;
constexpr int kThemeRowRole = Qt::UserRole + 1;

QString tr_key(std::string_view key) { return QString::fromStdString(translations::t(key)); }

// One index runs through these two arrays, the rows table in build_panel(), the header and body
// arrays and the bits of group_state_, so a group added or moved has to change in each of them.
constexpr std::array<const char*, 4> kGroupKeys = {"settings.group_display", "settings.group_history",
                                                   "settings.group_behavior", "settings.group_other"};
constexpr std::array<const char*, 4> kGroupIds = {"settings-group-display", "settings-group-history",
                                                  "settings-group-behavior", "settings-group-other"};

// A group's header; a class of its own, so that its accessible interface
// is ours and not the one every tool button gets.
class GroupHeader : public QToolButton {
    Q_OBJECT
public:
    using QToolButton::QToolButton;
};

// A group's header reads as a heading that says whether its group is open,
// and opens or closes it on a reader's action; its checked look is only how
// it shows that.
class GroupHeaderAccessible : public QAccessibleWidget {
public:
    explicit GroupHeaderAccessible(QToolButton* button) : QAccessibleWidget(button, QAccessible::Heading) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return button()->text();
        return QAccessibleWidget::text(t);
    }
    // The button's check is taken out of the state and given as expanded or collapsed, exactly one
    // of which is set.
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = false;
        s.checked = false;
        s.expandable = true;
        s.expanded = button()->isChecked();
        s.collapsed = !button()->isChecked();
        return s;
    }
    QStringList actionNames() const override { return {toggleAction()}; }
    // Going through click() sends a reader's action along the same path as the mouse, ending in
    // toggle_group().
    void doAction(const QString& name) override {
        if (name == toggleAction() || name == pressAction()) button()->click();
    }

private:
    QToolButton* button() const { return static_cast<QToolButton*>(widget()); }
};

// The panel is what a reader enters: a dialog named by the sheet's title.
QAccessibleInterface* sheet_factory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    if (auto* header = qobject_cast<GroupHeader*>(widget)) return new GroupHeaderAccessible(header);
    // The name alone is not enough: the widget must also be a frame. The name has to be set before
    // an interface is asked for, or the panel gets the plain one.
    if (widget->objectName() == QLatin1String("settings-panel") && qobject_cast<QFrame*>(widget))
        return new QAccessibleWidget(widget, QAccessible::Dialog);
    // Null leaves the object to Qt's other accessibility factories.
    return nullptr;
}

// An interface made before the widget was marked is the plain one.
void drop_stale_interface(QWidget* widget, QAccessible::Role wanted) {
    // Qt keeps an interface once it is made. Deleting one with the wrong role makes the next query
    // go through the factory again.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget); made && made->role() != wanted)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

// The reverse of make_select(): index -1, nothing selected, comes back as an empty optional.
std::optional<std::size_t> selected_row(const QComboBox* box) {
    if (box->currentIndex() < 0) return std::nullopt;
    return static_cast<std::size_t>(box->currentIndex());
}

// Builds one label and control pair. The layout gives the control to the row as its parent, so the
// caller only has to place the row.
QWidget* setting_row(const QString& label, QWidget* control) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* text = new QLabel(label, row);
    // A reader names the field by its label; the strength row names its slider.
    QWidget* field = control;
    if (auto* slider = control->findChild<QSlider*>()) {
        field = slider;
        // The row stands in for its slider while that is off.
        control->setAccessibleName(label);
    }
    field->setAccessibleName(label);
    text->setBuddy(field);
    text->setFixedWidth(kLabelWidth);
    text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    text->setWordWrap(true);
    QFont font = text->font();
    font.setPixelSize(12);
    text->setFont(font);
    layout->addWidget(text);
    layout->addWidget(control);
    layout->addStretch(1);
    return row;
}

// Gathers what the form needs from the running application: the locales, the themes with their
// dark flag in sorted order, the built-in names and the text for the system theme.
settings_form::FormInputs form_inputs() {
    settings_form::FormInputs in;
    for (auto& choice : translations::available_locales())
        in.locales.push_back({std::move(choice.code), std::move(choice.display_name)});
    std::vector<settings_form::ThemeName> themes;
    for (const auto& theme : ui::kit::Theme::instance().registry().themes())
        themes.push_back({theme.name, theme.mode == theme::ThemeMode::Dark});
    in.theme_names = settings_form::sorted_theme_names(std::move(themes));
    in.builtin_theme_names = ui::kit::builtin_theme_names();
    // apply() hands the same translated text to collect(), and does so before it switches the
    // locale, so its own language change cannot make the two differ.
    in.system_theme_text = translations::t("settings.theme_system");
    return in;
}

}  // namespace

// The form is built before the panel, because build_panel() takes the starting values from form_.
SettingsSheet::SettingsSheet(QWidget* root, const AppConfig& config, ApplyRecord apply)
    : QWidget(root), apply_(std::move(apply)), form_(settings_form::form_from(config, form_inputs())) {
    setObjectName(QStringLiteral("settings-sheet"));
    // Installed before the panel is built, so that the panel and the group headers can get their
    // interfaces from it.
    QAccessible::installFactory(sheet_factory);
    // With this attribute close() schedules the deletion for later, which lets close_sheet() still
    // emit its signal afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setGeometry(root->rect());
    // A child does not follow its parent's size by itself; eventFilter() copies the root's
    // rectangle on each resize.
    root->installEventFilter(this);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    layout->addWidget(build_panel(config));

    // Keys pressed in the sheet reach nothing behind it, shortcuts included.
    ui::kit::set_key_modal(this);
    // Escape's command outside every context; the sheet takes it before the window root.
    ui::kit::KeyDispatcher::instance().on<pdf_viewer::CloseSearch>(this, [this] { close_sheet(); });
    // The focus is brought back first, so that refresh() styles the strength row by where the
    // focus ended up.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        keep_focus(old, now);
        refresh();
    });

    // Run once before showing, so the first paint already has the arrows, the strength row's
    // border and its opacity.
    refresh();
    show();
    raise();
    // The group headers are visible even with their groups closed, so the first one can take the
    // focus right away.
    group_titles_[0]->setFocus();
}

SettingsSheet::~SettingsSheet() {
    // The children still go after this, and the focus with them.
    closing_ = true;
    // Disconnected here because a focus change caused by the children's destruction would
    // otherwise call into a sheet whose members are gone.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    // The Escape handler captures this sheet, so the dispatcher must drop it before the sheet
    // goes.
    ui::kit::KeyDispatcher::instance().remove_handlers(this);
}

// An empty row selects nothing instead of falling back to the first choice, so a setting without a
// known value is not changed just by opening the sheet and applying. The keys' order is the order
// of the row numbers in the form.
QComboBox* SettingsSheet::make_select(std::initializer_list<const char*> keys, std::optional<std::size_t> row) {
    auto* box = new QComboBox;
    for (const char* key : keys) box->addItem(tr_key(key));
    box->setCurrentIndex(row ? static_cast<int>(*row) : -1);
    box->setFixedSize(kControlWidth, kControlHeight);
    return box;
}

// Creates the controls from form_ and returns the panel. Many are made without a parent and get
// one when their row enters a layout.
QWidget* SettingsSheet::build_panel(const AppConfig& config) {
    panel_ = new QFrame(this);
    panel_->setObjectName(QStringLiteral("settings-panel"));
    panel_->setFixedWidth(kSheetWidth);
    panel_->setAutoFillBackground(true);
    panel_->setFrameShape(QFrame::StyledPanel);
    panel_->setAccessibleName(tr_key("settings.title"));
    // Comes after the object name is set, since the factory recognises the panel by that name.
    drop_stale_interface(panel_, QAccessible::Dialog);
    auto* column = new QVBoxLayout(panel_);
    column->setContentsMargins(12, 8, 12, 8);

    auto* head = new QHBoxLayout;
    auto* title = new QLabel(tr_key("settings.title"), panel_);
    title->setObjectName(QStringLiteral("settings-title"));
    QFont title_font = title->font();
    title_font.setBold(true);
    title_font.setPixelSize(16);
    title->setFont(title_font);
    head->addWidget(title, 1);
    auto* close = new QToolButton(panel_);
    close->setObjectName(QStringLiteral("settings-close"));
    close->setText(QStringLiteral("✕"));
    // Read by what it does, not by its glyph.
    close->setAccessibleName(tr_key("keymap.close"));
    close->setToolTip(close->accessibleName());
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, &SettingsSheet::close_sheet);
    head->addWidget(close);
    column->addLayout(head);

    // Display.
    language_ = new QComboBox;
    // Added in the order of form_.locales, so the box's index is also the index of the locale in
    // the form.
    for (const auto& choice : form_.locales) language_->addItem(QString::fromStdString(choice.display_name));
    language_->setCurrentIndex(form_.language ? static_cast<int>(*form_.language) : -1);
    language_->setFixedSize(kControlWidth, kControlHeight);
    language_->setObjectName(QStringLiteral("settings-language"));

    theme_ = new QComboBox;
    theme_->setObjectName(QStringLiteral("settings-theme"));
    theme_->setFixedSize(kControlWidth, kControlHeight);
    auto* themes = new QStandardItemModel(theme_);
    const std::array<const std::vector<std::string>*, 2> lists = {&form_.themes.builtin, &form_.themes.files};
    const std::array<const char*, 2> titles = {"settings.theme_builtin", "settings.theme_files"};
    int selected = -1;
    // Both theme lists go into one box, each under a heading, so box rows and list rows differ.
    // With two built-in themes the headings are rows 0 and 3, and the first theme from the files,
    // selection {1, 0}, is row 4.
    for (std::size_t g = 0; g < 2; ++g) {
        auto* header = new QStandardItem(tr_key(titles[g]));
        // Without flags the heading can be neither selected nor highlighted.
        header->setFlags(Qt::NoItemFlags);
        QFont bold = theme_->font();
        bold.setBold(true);
        header->setFont(bold);
        themes->appendRow(header);
        for (std::size_t r = 0; r < lists[g]->size(); ++r) {
            auto* item = new QStandardItem(QString::fromStdString((*lists[g])[r]));
            item->setData(static_cast<int>(g), kThemeGroupRole);
            item->setData(static_cast<int>(r), kThemeRowRole);
            // The count is read before the item is appended, so it equals the row the item is
            // about to get.
            if (form_.theme == settings_form::Selection{g, r}) selected = themes->rowCount();
            themes->appendRow(item);
        }
    }
    theme_->setModel(themes);
    // Set after setModel(), which picks the first enabled row on its own. If no entry matched, -1
    // clears that choice again.
    theme_->setCurrentIndex(selected);

    view_mode_ = make_select({"toolbar.mode_continuous", "toolbar.mode_single"}, form_.view_mode);
    page_layout_ = make_select({"toolbar.layout_single", "toolbar.layout_spread"}, form_.page_layout);
    cover_ = make_select({"settings.cover_separate", "settings.cover_paired"}, form_.cover);
    binding_ = make_select({"settings.binding_left", "settings.binding_right"}, form_.binding);
    zoom_ = make_select({"toolbar.zoom_fit_width", "toolbar.zoom_fit_page", "toolbar.zoom_actual"}, form_.zoom);

    // History and behaviour.
    using F = settings_form::NumberField;
    // The text goes in as the form holds it, without parsing or clamping.
    const auto number = [](F field, const std::string& text, const char* id) {
        auto* input = new NumberInput(field, QString::fromStdString(text));
        input->setObjectName(QString::fromLatin1(id));
        input->setFixedSize(kControlWidth, kControlHeight);
        return input;
    };
    history_limit_ = number(F::HistoryLimit, form_.history_limit, "settings-history-limit");
    search_history_limit_ = number(F::SearchHistoryLimit, form_.search_history_limit, "settings-search-history-limit");
    scroll_speed_ = number(F::ScrollSpeed, form_.scroll_speed, "settings-scroll-speed");
    scroll_easing_ = number(F::ScrollEasing, form_.scroll_easing, "settings-scroll-easing");
    restore_page_ = make_select({"settings.restore_off", "settings.restore_on"}, form_.restore_page);
    battery_saver_ = make_select({"settings.battery_off", "settings.battery_on"}, form_.battery_saver);
    backup_ = make_select({"settings.backup_off", "settings.backup_on"}, form_.backup);

    // Other.
    default_app_ = new QPushButton;
    default_app_->setObjectName(QStringLiteral("default-pdf-app"));
    connect(default_app_, &QPushButton::clicked, this, [this] {
        register_as_pdf_app([](const std::string& uri) {
            // Nothing to tell the user when no handler takes the page.
            (void)platform::open_uri(uri);
        });
        // Asks the system again after registering, so the button follows the system's answer and
        // not the click.
        refresh_other_group();
    });
    auto* app_row = new QWidget;
    auto* app_layout = new QHBoxLayout(app_row);
    app_layout->setContentsMargins(8, 0, 0, 0);
    app_layout->addWidget(default_app_);
    app_layout->addStretch(1);
    pdfium_version_ = new QLabel;
    pdfium_version_->setObjectName(QStringLiteral("settings-pdfium-version"));
    QFont small = pdfium_version_->font();
    small.setPixelSize(12);
    pdfium_version_->setFont(small);
    // Writes to the button and the version label, so both must exist by this point.
    refresh_other_group();

    // Pairs each label's key with its control, group by group. Calling strength_row() here is what
    // creates the slider that refresh() and form() use later. The last group is empty because its
    // rows do not have the label and control shape and are added in the loop below.
    const std::array<std::vector<std::pair<const char*, QWidget*>>, 4> rows = {{
        {{"locale.language", language_},
         {"settings.theme", theme_},
         {"settings.initial_view_mode", view_mode_},
         {"settings.initial_page_layout", page_layout_},
         {"settings.spread_cover", cover_},
         {"settings.binding", binding_},
         {"settings.initial_zoom", zoom_},
         {"settings.invert_strength", strength_row()}},
        {{"settings.history_limit", history_limit_},
         {"settings.search_history_limit", search_history_limit_},
         {"settings.restore_page", restore_page_}},
        {{"settings.scroll_speed", scroll_speed_},
         {"settings.scroll_easing", scroll_easing_},
         {"settings.battery_saver", battery_saver_},
         {"settings.backup_on_overwrite", backup_}},
        {},
    }};

    auto* scroll = new QScrollArea(panel_);
    scroll_ = scroll;
    // The groups' controls take the keys, not their frame.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* groups = new QWidget;
    groups->setObjectName(QStringLiteral("settings-groups"));
    auto* groups_layout = new QVBoxLayout(groups);
    groups_layout->setContentsMargins(0, 8, 0, 8);
    groups_layout->setSpacing(2);
    for (std::size_t g = 0; g < 4; ++g) {
        auto* head_button = new GroupHeader(groups);
        head_button->setObjectName(QString::fromLatin1(kGroupIds[g]));
        head_button->setText(tr_key(kGroupKeys[g]));
        head_button->setCheckable(true);
        drop_stale_interface(head_button, QAccessible::Heading);
        head_button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        head_button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Connected to clicked and not to toggled, because toggle_group() calls setChecked() on
        // the headers and would otherwise be called back by it.
        connect(head_button, &QToolButton::clicked, this, [this, g] { toggle_group(g); });
        groups_layout->addWidget(head_button);
        group_titles_[g] = head_button;

        auto* body = new QWidget(groups);
        auto* body_layout = new QVBoxLayout(body);
        body_layout->setContentsMargins(0, 4, 0, 4);
        body_layout->setSpacing(8);
        for (const auto& [key, control] : rows[g]) body_layout->addWidget(setting_row(tr_key(key), control));
        if (g == 3) {
            body_layout->addWidget(app_row);
            auto* version = new QWidget;
            auto* version_layout = new QHBoxLayout(version);
            version_layout->setContentsMargins(8, 0, 0, 0);
            version_layout->addWidget(new QLabel(tr_key("settings.pdfium_version") + QLatin1Char(':')));
            version_layout->addWidget(pdfium_version_);
            version_layout->addStretch(1);
            body_layout->addWidget(version);
        }
        // Groups start closed. Their controls exist all the same, so form() can read them without
        // a group ever being opened.
        body->setVisible(false);
        groups_layout->addWidget(body);
        group_bodies_[g] = body;
    }
    groups_layout->addStretch(1);
    scroll->setWidget(groups);
    // The scroll area takes the spare height, which keeps the Apply and Cancel buttons in view
    // when an open group is taller than the sheet.
    column->addWidget(scroll, 1);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    footer->addStretch(1);
    auto* apply_button = new QPushButton(tr_key("settings.apply"), panel_);
    apply_button->setObjectName(QStringLiteral("settings-apply"));
    connect(apply_button, &QPushButton::clicked, this, &SettingsSheet::apply);
    auto* cancel_button = new QPushButton(tr_key("settings.cancel"), panel_);
    cancel_button->setObjectName(QStringLiteral("settings-cancel"));
    connect(cancel_button, &QPushButton::clicked, this, &SettingsSheet::cancel);
    footer->addWidget(apply_button);
    footer->addWidget(cancel_button);
    column->addLayout(footer);
    (void)config;
    return panel_;
}

// Wraps the slider in a named frame, which carries the border and, while the slider is off, the
// focus.
QWidget* SettingsSheet::strength_row() {
    strength_row_ = new QFrame;
    strength_row_->setObjectName(QStringLiteral("invert-strength"));
    strength_row_->setFixedSize(kControlWidth, kControlHeight);
    auto* layout = new QHBoxLayout(strength_row_);
    layout->setContentsMargins(8, 0, 8, 0);
    strength_ = new QSlider(Qt::Horizontal, strength_row_);
    strength_->setObjectName(QStringLiteral("invert-strength-slider"));
    strength_->setRange(settings_form::kStrengthMin, settings_form::kStrengthMax);
    strength_->setSingleStep(1);
    strength_->setPageStep(10);
    // Set before valueChanged is connected below, so opening the sheet does not send a preview.
    strength_->setValue(static_cast<int>(form_.strength));
    strength_->setFocusPolicy(Qt::StrongFocus);
    // Lets eventFilter() see the keys before the slider applies its own stepping.
    strength_->installEventFilter(this);
    layout->addWidget(strength_);
    // The one place a change reaches the viewer: keys and drags only move the slider.
    connect(strength_, &QSlider::valueChanged, this, [this](int value) {
        emit strength_previewed(settings_form::preview_strength(value));
    });
    // The effect covers the whole row, so changing its opacity dims the frame and the slider
    // together.
    strength_opacity_ = new QGraphicsOpacityEffect(strength_row_);
    strength_row_->setGraphicsEffect(strength_opacity_);
    return strength_row_;
}

void SettingsSheet::refresh_other_group() {
    // Asking the system runs a command: on a pool thread, and the label
    // follows the answer. Until then it offers to register, as when the
    // system cannot tell.
    show_default_app(false);
    // Checks can overlap (the opening's and a click's); only the latest one's
    // answer is shown, however late an earlier one comes.
    const std::uint64_t check = ++default_app_check_;
    // The pool thread only carries the guarded pointer; it is looked into back on the UI thread.
    // The answer is posted to the application object because the sheet may be gone by then. If
    // check 4 answers after check 5 has started, the numbers differ and its answer is dropped.
    QThreadPool::globalInstance()->start([sheet = QPointer<SettingsSheet>(this), check] {
        const bool is_default = is_default_pdf_app();
        QMetaObject::invokeMethod(qApp, [sheet, check, is_default] {
            if (sheet && sheet->default_app_check_ == check) sheet->show_default_app(is_default);
        }, Qt::QueuedConnection);
    });
    // The version may be missing, and a dash then stands in its place.
    const auto version = pdfium_version();
    pdfium_version_->setText(version ? QString::fromStdString(*version) : QStringLiteral("-"));
}

void SettingsSheet::show_default_app(bool is_default) {
    default_app_->setText(tr_key(is_default ? "settings.default_pdf_unset" : "settings.default_pdf_set"));
}

// The open group is kept as a single bit, and the headers and bodies are set from it. With group 0
// open the state is 0001; a click on group 1 gives bit 0010, which is not set, so the state
// becomes 0010 and group 0 closes. A second click on group 1 finds its bit set and leaves 0, with
// no group open.
void SettingsSheet::toggle_group(std::size_t index) {
    const auto bit = static_cast<std::uint8_t>(1u << (index % 8));
    // One group open at a time: opening one closes the other.
    group_state_ = (group_state_ & bit) ? 0 : bit;
    for (std::size_t g = 0; g < 4; ++g) {
        const bool open = (group_state_ >> g) & 1u;
        const bool was_open = group_titles_[g]->isChecked();
        group_titles_[g]->setChecked(open);
        group_titles_[g]->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        group_bodies_[g]->setVisible(open);
        if (open != was_open && QAccessible::isActive()) {
            // In this event the flags mark which states changed, not their new values, so both are
            // set whether the group opened or closed.
            QAccessible::State changed;
            changed.expanded = true;
            changed.collapsed = true;
            QAccessibleStateChangeEvent event(group_titles_[g], changed);
            QAccessible::updateAccessibility(&event);
        }
    }
}

void SettingsSheet::set_strength_enabled(bool enabled) {
    if (enabled == strength_enabled_) return;
    strength_enabled_ = enabled;
    refresh();
}

// The backdrop goes away while the focus is in the strength row and the strength is on, so a
// preview is seen without the tint. Painting and outside clicks both ask here, so a click closes
// the sheet exactly when the tint is there.
bool SettingsSheet::backdrop_shown() const {
    const QWidget* focus = QApplication::focusWidget();
    const bool in_row = focus && (focus == strength_row_ || strength_row_->isAncestorOf(focus));
    return !(strength_enabled() && in_row);
}

// Brings the strength row, the arrows and the backdrop in line with the present state. It runs on
// each focus change, so it has to give the same result when repeated.
void SettingsSheet::refresh() {
    if (closing_) return;
    const bool enabled = strength_enabled();
    // While the slider is off the row itself is the Tab stop, so the keys
    // still reach the strength (and do nothing there until it is on).
    const QWidget* focus = QApplication::focusWidget();
    // Read before setEnabled(), because Qt moves the focus away from a focused widget that is
    // being disabled.
    const bool had_focus = focus == strength_ || focus == strength_row_;
    strength_->setEnabled(enabled);
    const Qt::FocusPolicy row_policy = enabled ? Qt::NoFocus : Qt::TabFocus;
    if (strength_row_->focusPolicy() != row_policy) {
        // Set before the focus moves: setFocus() leads back here through focusChanged, and the
        // nested call must find the policy already right, or it would try to move the focus again.
        strength_row_->setFocusPolicy(row_policy);
        if (had_focus) (enabled ? static_cast<QWidget*>(strength_) : strength_row_)->setFocus(Qt::OtherFocusReason);
    }
    strength_opacity_->setOpacity(enabled ? 1.0 : 0.5);
    // Asked again, since the lines above may have moved the focus between the row and the slider.
    const bool focused = QApplication::focusWidget() == strength_;
    const auto& colors = ui::kit::Theme::instance().state();
    const QColor border =
        ui::kit::to_qcolor(colors.color(enabled && focused ? theme::ColorKey::Ring : theme::ColorKey::InputBorder));
    // The selector names the row, so the border does not spread to the slider inside it.
    const QString sheet = QStringLiteral("#invert-strength { border: 1px solid %1; border-radius: 4px; }").arg(border.name());
    // Setting a style sheet makes Qt restyle the widget and its children, so an unchanged one is
    // not set again.
    if (strength_row_->styleSheet() != sheet) strength_row_->setStyleSheet(sheet);
    for (std::size_t g = 0; g < 4; ++g)
        group_titles_[g]->setArrowType((group_state_ >> g) & 1u ? Qt::DownArrow : Qt::RightArrow);
    // The focus decides whether the backdrop is painted, so a focus change needs a repaint.
    update();
}

// Starts from the opening form, which keeps the locale and theme lists that the selected rows
// refer to, and replaces the chosen values with those in the controls.
settings_form::SettingsForm SettingsSheet::form() const {
    settings_form::SettingsForm f = form_;
    f.language = selected_row(language_);
    f.theme.reset();
    if (theme_->currentIndex() >= 0) {
        const QModelIndex at = theme_->model()->index(theme_->currentIndex(), 0);
        const QVariant group = at.data(kThemeGroupRole);
        // A heading has no group data and leaves the theme unset. Otherwise the roles give back
        // the pair stored when the box was filled, such as {1, 0} for the first theme from the
        // files.
        if (group.isValid())
            f.theme = settings_form::Selection{static_cast<std::size_t>(group.toInt()),
                                               static_cast<std::size_t>(at.data(kThemeRowRole).toInt())};
    }
    f.view_mode = selected_row(view_mode_);
    f.page_layout = selected_row(page_layout_);
    f.cover = selected_row(cover_);
    f.binding = selected_row(binding_);
    f.zoom = selected_row(zoom_);
    // The numbers are taken as typed, even when out of range; nothing is parsed here.
    f.history_limit = history_limit_->value_text().toStdString();
    f.search_history_limit = search_history_limit_->value_text().toStdString();
    f.scroll_speed = scroll_speed_->value_text().toStdString();
    f.scroll_easing = scroll_easing_->value_text().toStdString();
    f.restore_page = selected_row(restore_page_);
    f.battery_saver = selected_row(battery_saver_);
    f.backup = selected_row(backup_);
    f.strength = strength_->value();
    return f;
}

void SettingsSheet::apply() {
    if (closing_) return;
    const settings_form::SettingsForm chosen = form();
    // Collected before the locale changes below, while the system theme's text is still the one in
    // the language in use.
    AppConfig next = settings_form::collect(chosen, translations::t("settings.theme_system"));
    // Without a language chosen the one in use stays, whatever is stored.
    if (chosen.language && !next.locale.empty()) {
        // The new locale must be in place before the event goes out, because widgets fetch their
        // texts again while handling it.
        translations::set_locale(next.locale);
        // Widgets that keep texts of their own re-read them on this event.
        QEvent changed(QEvent::LanguageChange);
        QCoreApplication::sendEvent(qApp, &changed);
    }
    QWidget* window = parentWidget() ? parentWidget()->window() : nullptr;
    // The theme is taken from the record here, before the record is moved into the callback.
    ui::kit::apply_theme(next.theme, window);
    ui::kit::color_title_bar(window);
    // The store ends the sender's preview and every tab takes the record.
    if (apply_) apply_(std::move(next));
    // By the time this ends the preview, the callback has already received the new record.
    close_sheet();
}

// Nothing has been stored so far, so closing is enough: it ends the preview and drops the edits.
void SettingsSheet::cancel() { close_sheet(); }

void SettingsSheet::end_preview() { emit preview_ended(); }

// The flag is set first, so a second request to close does nothing and focus changes during the
// closing no longer reach refresh() or keep_focus(). The preview ends before the sheet is hidden,
// and closed() comes last.
void SettingsSheet::close_sheet() {
    if (closing_) return;
    closing_ = true;
    end_preview();
    if (parentWidget()) parentWidget()->removeEventFilter(this);
    close();
    emit closed();
}

// Decides who gets a key pressed on the slider. Handled means the value was set here, NotOurs
// leaves the key to the slider, and PassOn skips the slider and hands the key to the row.
SettingsSheet::StrengthKey SettingsSheet::strength_key(int key, Qt::KeyboardModifiers modifiers) {
    const int v = strength_->value();
    int next = v;
    switch (key) {
        case Qt::Key_Up:
        case Qt::Key_Right: next = v + 1; break;
        case Qt::Key_Left:
        case Qt::Key_Down: next = v - 1; break;
        case Qt::Key_PageUp: next = v + 10; break;
        case Qt::Key_PageDown: next = v - 10; break;
        case Qt::Key_Home: next = settings_form::kStrengthMin; break;
        case Qt::Key_End: next = settings_form::kStrengthMax; break;
        // Keys such as Tab end here, before modifiers are looked at, and keep their usual effect.
        default: return StrengthKey::NotOurs;
    }
    // With a modifier, or while the row is off, the key is not the row's.
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier))
        return StrengthKey::PassOn;
    if (!strength_enabled()) return StrengthKey::PassOn;
    // A step of 10 near an end stops at the bound. The slider signals only real changes, so a key
    // pressed at the bound sends no further preview.
    strength_->setValue(std::clamp(next, settings_form::kStrengthMin, settings_form::kStrengthMax));
    return StrengthKey::Handled;
}

// Watches two objects: the root, whose resize is followed but not consumed, and the slider, whose
// key presses may be.
bool SettingsSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    if (watched == strength_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is removed first, so that arrows on the keypad are not taken for keys
        // with a modifier.
        switch (strength_key(key->key(), key->modifiers() & ~Qt::KeypadModifier)) {
            case StrengthKey::Handled: return true;
            case StrengthKey::NotOurs: return false;
            case StrengthKey::PassOn:
                // On to the row and up from there, past the slider's own stepping.
                key->ignore();
                QCoreApplication::sendEvent(strength_row_, key);
                // Consumed here, so the slider does not handle the key a second time.
                return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

std::vector<QWidget*> SettingsSheet::tab_stops() const {
    std::vector<QWidget*> stops;
    // The window's chain is one ring; the sheet's part of it keeps its order.
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        // A widget with a focus proxy is skipped because the proxy is the real stop. Visibility is
        // judged relative to the sheet, which leaves out the controls of closed groups.
        if (!isAncestorOf(w) || w->focusProxy() || !w->isEnabled() || !w->isVisibleTo(this)) continue;
        // Tests for the Tab bit, so a widget that takes the focus only by click is not a stop.
        if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) stops.push_back(w);
    }
    return stops;
}

// Qt passes Tab up from the focused child to its parents, and the sheet answers here, so the focus
// goes round within it and does not move on to the window behind.
bool SettingsSheet::focusNextPrevChild(bool next) {
    // A sheet being hidden hands the focus on as any widget does.
    if (!isVisible()) return QWidget::focusNextPrevChild(next);
    const std::vector<QWidget*> stops = tab_stops();
    // Reported as done even with nowhere to go; otherwise the focus would be free to leave the
    // sheet.
    if (stops.empty()) return true;
    QWidget* focus = QApplication::focusWidget();
    while (focus && focus->focusProxy()) focus = focus->focusProxy();
    const auto at = std::find(stops.begin(), stops.end(), focus);
    const std::size_t n = stops.size();
    // When the focus is on none of the stops, Tab starts at the first and Shift+Tab at the last.
    std::size_t to = next ? 0 : n - 1;
    if (at != stops.end()) {
        const auto i = static_cast<std::size_t>(at - stops.begin());
        // Wraps at both ends. With five stops, forward from 4 gives 5 % 5 = 0, and back from 0
        // gives (0 + 4) % 5 = 4. Adding n first keeps the unsigned index from dropping below zero.
        to = next ? (i + 1) % n : (i + n - 1) % n;
    }
    stops[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // The footer and close buttons lie outside the scrolled content and need no scrolling.
    if (scroll_ && scroll_->widget() && scroll_->widget()->isAncestorOf(stops[to])) scroll_->ensureWidgetVisible(stops[to]);
    return true;
}

// Acts only when the focus lands on a widget of the same window outside the sheet. A null target,
// as when the application loses the focus, is left alone.
void SettingsSheet::keep_focus(QWidget* old, QWidget* now) {
    if (closing_ || !isVisible() || !now || now == this || isAncestorOf(now)) return;
    // Other windows (a box, a list's popup) take the keys as they should.
    if (now->window() != window()) return;
    // The focus returns to the widget it came from if that can still take it, otherwise to the
    // first stop, and to the sheet itself when there is none.
    QWidget* back = old && isAncestorOf(old) && old->isVisible() && old->isEnabled() ? old : nullptr;
    if (!back) {
        const auto stops = tab_stops();
        back = stops.empty() ? this : stops.front();
    }
    // This emits focusChanged again, but the new target is inside the sheet, so the nested call
    // returns at once.
    back->setFocus(Qt::OtherFocusReason);
}

void SettingsSheet::keyPressEvent(QKeyEvent* event) {
    // What no control of the sheet took ends here, short of the widgets behind it.
    event->accept();
}

void SettingsSheet::paintEvent(QPaintEvent*) {
    if (!backdrop_shown()) return;
    QPainter painter(this);
    // Black at alpha 90 of 255 covers what lies behind by about a third.
    painter.fillRect(rect(), QColor(0, 0, 0, 90));
}

void SettingsSheet::mousePressEvent(QMouseEvent* event) {
    // Only the tinted backdrop closes; without it a click outside does nothing.
    if (!panel_->geometry().contains(event->pos()) && backdrop_shown()) close_sheet();
    // Accepted in either case, so the press does not go on to the widgets behind. The sheet still
    // exists here after close_sheet(), because its deletion is deferred.
    event->accept();
}

}  // namespace ui::settings

#include "settings_sheet.moc"
