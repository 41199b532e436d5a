/*
 * Lays out the print dialog and keeps its widgets in step with the print state it holds. An edit
 * goes from a widget's signal into state_, then through sync(), which sets messages, styles and
 * enabled buttons from that state and refreshes the preview. Choosing a printer loads its settings
 * on the thread pool and preferences run through a hook; both answers come back on the UI thread
 * and go into state_ before another sync(). Confirming turns the state into print choices, closes
 * the dialog and hands them to the start hook. Size and position follow the window underneath.
 */
#include "ui/print/print_dialog.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "core/i18n/translations.h"
#include "core/print/preview_layout.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/theme_registry.h"
#include "ui/print/print_preview.h"

namespace ui::print {

namespace {

using translations::t;

QString tr_key(std::string_view key) { return QString::fromStdString(t(key)); }

// Keeps the alpha: HexArgb writes it first, the order Qt style sheets read, so half-transparent
// black becomes #80000000.
QString colour_css(theme::Hsla c) { return ui::kit::to_qcolor(c).name(QColor::HexArgb); }

QLabel* group_label(std::string_view key, QWidget* parent) {
    auto* label = new QLabel(tr_key(key), parent);
    QFont font = label->font();
    font.setPixelSize(12);
    label->setFont(font);
    label->setStyleSheet("color: " + colour_css(ui::kit::AppColors::global().muted_text));
    return label;
}

}  // namespace

// Widgets are filled from state_ before the signals are connected, so setting the first rows and
// texts does not run the handlers. The closing sync() then brings the rest in line. The model must
// not be null, as it is subscribed to here.
PrintDialog::PrintDialog(::print::PrinterList list, std::uint64_t page_count, std::uint64_t current_page,
                         std::uint8_t rotation, std::shared_ptr<model::MainModel> model,
                         std::shared_ptr<platform::PrintBackend> backend, PrintDialogHooks hooks, QWidget* window)
    : QDialog(window),
      state_(std::move(list), page_count, current_page, rotation),
      model_(std::move(model)),
      backend_(std::move(backend)),
      hooks_(std::move(hooks)),
      window_(window) {
    setObjectName(QStringLiteral("print-dialog"));
    setWindowTitle(tr_key("print.title"));
    setWindowModality(Qt::WindowModal);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(16);

    auto* options = new QWidget(this);
    options->setFixedWidth(static_cast<int>(::print::kOptionsWidth));
    auto* column = new QVBoxLayout(options);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // Returns the group's own layout so that the caller can put more under the control, as the
    // pages group does with the custom range block.
    auto add_group = [&](std::string_view key, QWidget* control) {
        auto* group = new QVBoxLayout;
        group->setSpacing(4);
        QLabel* label = group_label(key, options);
        // Tied to its field, so that a reader says the label with the field.
        label->setBuddy(control);
        control->setAccessibleName(label->text());
        group->addWidget(label);
        group->addWidget(control);
        column->addLayout(group);
        return group;
    };

    printer_ = new QComboBox(options);
    printer_->setObjectName(QStringLiteral("print-printer"));
    for (const auto& name : state_.printers()) printer_->addItem(QString::fromStdString(name));
    // The combo box selects its first entry by itself when filled; this moves it to the row the
    // state has chosen.
    printer_->setCurrentIndex(static_cast<int>(state_.printer_row()));
    add_group("print.dialog_printer", printer_);

    copies_ = new QLineEdit(QString::fromStdString(state_.copies_text()), options);
    copies_->setObjectName(QStringLiteral("print-copies"));
    add_group("print.dialog_copies", copies_);

    range_ = new QComboBox(options);
    range_->setObjectName(QStringLiteral("print-range"));
    // Translated once, when the dialog is made.
    range_->addItems({tr_key("print.range_all"), tr_key("print.range_current"), tr_key("print.range_custom")});
    // Rows are cast to and from RangeChoice and passed to set_range_choice as they are, so the
    // entries must keep the order of that enum. No signal is connected yet, so state_ does not
    // hear of this row and has to start with the same choice.
    range_->setCurrentIndex(static_cast<int>(::print::RangeChoice::Current));
    auto* pages_group = add_group("print.dialog_pages", range_);
    // Holds the input and its message together, so sync() can show or hide both at once.
    custom_block_ = new QWidget(options);
    auto* custom = new QVBoxLayout(custom_block_);
    custom->setContentsMargins(0, 4, 0, 0);
    custom->setSpacing(4);
    // The box around the input shows an unusable range in the error colour;
    // its border stays transparent otherwise, an empty range included.
    range_box_ = new QFrame(custom_block_);
    range_box_->setObjectName(QStringLiteral("print-range-box"));
    auto* box = new QVBoxLayout(range_box_);
    // One pixel on each side leaves room for the border that set_range_border() draws.
    box->setContentsMargins(1, 1, 1, 1);
    range_input_ = new QLineEdit(range_box_);
    range_input_->setObjectName(QStringLiteral("print-range-input"));
    range_input_->setPlaceholderText(tr_key("print.custom_placeholder"));
    range_input_->setAccessibleName(tr_key("print.range_custom"));
    box->addWidget(range_input_);
    range_message_ = new QLabel(custom_block_);
    range_message_->setObjectName(QStringLiteral("print-range-error"));
    range_message_->setWordWrap(true);
    custom->addWidget(range_box_);
    custom->addWidget(range_message_);
    pages_group->addWidget(custom_block_);

    preferences_ = new QPushButton(tr_key("print.preferences"), options);
    preferences_->setObjectName(QStringLiteral("print-preferences"));
    // Push buttons in a dialog are auto-default unless told otherwise, and one with the focus
    // would take Enter from Print.
    preferences_->setAutoDefault(false);
    auto* preferences_row = new QHBoxLayout;
    preferences_row->addWidget(preferences_);
    preferences_row->addStretch(1);
    column->addLayout(preferences_row);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(tr_key("print.dialog_cancel"), options);
    cancel->setObjectName(QStringLiteral("print-dialog-cancel"));
    cancel->setAutoDefault(false);
    ok_ = new QPushButton(tr_key("print.print_button"), options);
    ok_->setObjectName(QStringLiteral("print-dialog-ok"));
    ok_->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok_);
    column->addLayout(buttons);
    row->addWidget(options);

    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("print-preview-panel"));
    panel_->setAttribute(Qt::WA_StyledBackground);
    const QColor muted_background =
        ui::kit::to_qcolor(ui::kit::Theme::instance().state().color(theme::ColorKey::MutedBackground));
    // The id selector keeps the background and the rounded corners on the panel itself; without it
    // the preview and footer inside would inherit the rule.
    panel_->setStyleSheet(QStringLiteral("#print-preview-panel { background: %1; border-radius: 6px; }")
                              .arg(muted_background.name(QColor::HexArgb)));
    auto* panel_column = new QVBoxLayout(panel_);
    panel_column->setContentsMargins(0, 0, 0, 0);
    panel_column->setSpacing(0);
    auto* footer = new QLabel(panel_);
    footer->setObjectName(QStringLiteral("print-preview-footer"));
    footer->setAlignment(Qt::AlignCenter);
    footer->setFixedHeight(static_cast<int>(::print::kFooterHeight));
    QFont footer_font = footer->font();
    footer_font.setPixelSize(12);
    footer->setFont(footer_font);
    footer->setStyleSheet("color: " + colour_css(ui::kit::AppColors::global().muted_text));
    // The preview reads state_ through the pointer, not from a copy, so a refresh is enough after
    // a change. It also writes the sheet count into the footer.
    preview_ = new PrintPreview(&state_, model_, footer, panel_);
    panel_column->addWidget(preview_, 1);
    panel_column->addWidget(footer);
    row->addWidget(panel_, 1);

    connect(printer_, &QComboBox::currentIndexChanged, this, &PrintDialog::on_printer_row);
    // An index of -1 means that no row is selected and becomes an empty choice instead of wrapping
    // to a huge unsigned number.
    connect(range_, &QComboBox::currentIndexChanged, this, [this](int index) {
        state_.set_range_choice(index < 0 ? std::nullopt : std::optional<std::size_t>(index));
        on_pages_changed();
    });
    // Chosen by the user: the range is typed next.
    connect(range_, &QComboBox::activated, this, [this](int index) {
        if (index == static_cast<int>(::print::RangeChoice::Custom)) range_input_->setFocus(Qt::OtherFocusReason);
    });
    connect(range_input_, &QLineEdit::textChanged, this, [this](const QString& text) {
        state_.set_range_text(text.toStdString());
        on_pages_changed();
    });
    // Unlike a change of pages, a change of copies leaves the preview at its scroll position.
    connect(copies_, &QLineEdit::textChanged, this, [this](const QString& text) {
        state_.set_copies_text(text.toStdString());
        sync();
    });
    connect(preferences_, &QPushButton::clicked, this, &PrintDialog::on_preferences);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok_, &QPushButton::clicked, this, &PrintDialog::confirm);
    // The preview draws page sizes from the document and images from the model's print part, so
    // either change can make it out of date. The callback holds a plain `this`, which the
    // destructor's unsubscribe makes sound.
    subscription_ = model_->subscribe([this](model::Changes changes) {
        if (changes.contains(model::Change::Print) || changes.contains(model::Change::Document)) preview_->refresh();
    });

    // Lets eventFilter() hear when the window moves or changes size, so that the dialog can follow
    // it.
    if (window_) window_->installEventFilter(this);
    apply_frame();
    sync();
}

// The model is shared and may live on, so the callback that points here has to be removed. Work
// still on the thread pool needs no such step: its result is dropped once alive_ is gone.
PrintDialog::~PrintDialog() { model_->unsubscribe(subscription_); }

// Works out the size of the whole frame from the window's size, then takes the frame's margins off
// to get the client size that Qt sets. Without a window the dialog keeps its own size and place.
void PrintDialog::apply_frame() {
    if (!window_) return;
    const float w = static_cast<float>(window_->width());
    const float h = static_cast<float>(window_->height());
    const auto g = ::print::dialog_geometry(w, h);
    // The frame, title bar included, gets the dialog's size and is centred;
    // a window manager's frame is known once the dialog is shown.
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    // The margins are stored before the resize and move below, because event() compares against
    // them and would otherwise call back in here. With the frame's corner at (100, 100) and the
    // client's at (101, 130), the left margin is 1 and the top margin 30.
    frame_margins_ = QMargins(client.left() - frame.left(), client.top() - frame.top(),
                              frame.right() - client.right(), frame.bottom() - client.bottom());
    const int width = static_cast<int>(std::lround(g.dialog_width));
    const int height = static_cast<int>(std::lround(g.dialog_height));
    // For a frame width of 800 with side margins of 1 each, the client gets 798. The lower bound
    // of 1 keeps the size positive when the margins exceed a very small frame.
    setFixedSize(std::max(width - frame_margins_.left() - frame_margins_.right(), 1),
                 std::max(height - frame_margins_.top() - frame_margins_.bottom(), 1));
    // Centres over the client area of the window, in global coordinates: a window 1000 wide and a
    // dialog 800 wide put the frame 100 to the right of the window's left edge.
    const QPoint origin = window_->mapToGlobal(QPoint(0, 0));
    const QPoint target(origin.x() + static_cast<int>(std::lround((w - g.dialog_width) / 2)),
                        origin.y() + static_cast<int>(std::lround((h - g.dialog_height) / 2)));
    // move() places the frame's corner.
    if (pos() != target) move(target);
    // The paper width depends on the same geometry, so it is handed on with each new size; this
    // also refreshes the preview.
    preview_->set_paper_width(g.paper_width);
}

// Catches the moment the window manager's frame appears or changes, which the constructor cannot
// know. The base class handles the event first, and the geometry is compared afterwards. Equal
// margins end the chain, so the moves and resizes that apply_frame() causes do not start it again.
bool PrintDialog::event(QEvent* event) {
    const bool result = QDialog::event(event);
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show) {
        const QRect frame = frameGeometry();
        const QRect client = geometry();
        const QMargins now(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                           frame.bottom() - client.bottom());
        if (now != frame_margins_) apply_frame();
    }
    return result;
}

// A move counts as well as a resize, since the dialog's place is kept in global coordinates. The
// event is passed on to the base class, not swallowed.
bool PrintDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) apply_frame();
    return QDialog::eventFilter(watched, event);
}

// Goes back to the first sheet before refreshing, because the old offset may lie beyond the end of
// a shorter page list.
void PrintDialog::on_pages_changed() {
    preview_->scroll_to_top();
    sync();
}

// Brings the widgets in line with state_ and can be called after a change of any kind. It sets no
// input text and no combo row, so it does not set off the edit handlers again.
void PrintDialog::sync() {
    const bool custom = state_.range_choice() == ::print::RangeChoice::Custom;
    custom_block_->setVisible(custom);
    const auto colours = ui::kit::AppColors::global();
    const auto error = state_.range_error();
    if (!custom || !error) {
        // Written only when it differs, since sync() also runs for edits that have nothing to do
        // with the range.
        if (!range_input_->accessibleDescription().isEmpty()) range_input_->setAccessibleDescription(QString());
        range_message_->clear();
        range_message_->hide();
        set_range_border(false);
    } else {
        QString text;
        bool is_error = true;
        switch (*error) {
        // An empty range is a hint rather than a mistake: the message is muted and the border
        // stays transparent, although the text is still shown and described to a screen reader.
        case ::print::RangeError::Empty:
            text = tr_key("print.error_empty");
            is_error = false;
            break;
        case ::print::RangeError::Invalid:
            text = tr_key("print.error_invalid");
            break;
        case ::print::RangeError::OutOfRange:
            // The message carries the document's page count, so a range beyond 12 pages is
            // answered with 12.
            text = QString::fromStdString(
                translations::replace_arg(t("print.error_range"), "total", std::to_string(state_.page_count())));
            break;
        }
        range_message_->setText(text);
        if (range_input_->accessibleDescription() != text) range_input_->setAccessibleDescription(text);
        range_message_->setStyleSheet("color: " + colour_css(is_error ? colours.danger : colours.muted_text));
        range_message_->show();
        set_range_border(is_error);
    }
    // The theme's input border, so that the fields keep an edge without
    // focus on a dark dialog too; with focus, the theme's focus ring (the
    // light accent is red, which reads as an error).
    const QString inputs = QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 4px; padding: 3px 6px; }"
                                          " QLineEdit:focus { border-color: %2; }")
                               .arg(colour_css(colours.input_border),
                                    colour_css(ui::kit::Theme::instance().state().color(theme::ColorKey::Ring)));
    // Setting a style sheet makes Qt restyle the widget, and sync() runs on each keystroke, so an
    // unchanged sheet is skipped. A change of theme gives other colours and so gets through.
    for (QLineEdit* input : {copies_, range_input_})
        if (input->styleSheet() != inputs) input->setStyleSheet(inputs);
    ok_->setEnabled(state_.can_confirm());
    // Preferences need a named printer whose settings are not still being loaded.
    preferences_->setEnabled(!state_.printer_loading() && !state_.printer_name().empty());
    preview_->refresh();
}

// The border is made transparent instead of being removed, so the input does not shift by a pixel
// when an error comes or goes.
void PrintDialog::set_range_border(bool error) {
    const QString colour = error ? colour_css(ui::kit::AppColors::global().danger) : QStringLiteral("transparent");
    range_box_->setStyleSheet(
        QStringLiteral("#print-range-box { border: 1px solid %1; border-radius: 6px; }").arg(colour));
}

// The state decides whether printing is possible and returns nothing if not, so a call made while
// the button is disabled has no effect. The backend is passed in as a function that writes the
// copies and collation into the settings bytes.
void PrintDialog::confirm() {
    auto choices = state_.confirm([backend = backend_](std::span<const std::uint8_t> s, std::uint32_t copies,
                                                       bool collate) { return backend->with_copies(s, copies, collate); });
    if (!choices) return;
    // Copied to a local, like the choices, so that nothing of the dialog is read once accept() has
    // closed it.
    auto start = hooks_.start_print;
    // Closed first, so the tab's next look sees a job, not a cancel.
    accept();
    if (start) start(std::move(*choices));
}

// The state returns a request only when settings have to be loaded. The sync() before the load
// shows the new row at once, with preferences disabled while the state counts the printer as
// loading.
void PrintDialog::on_printer_row(int row) {
    const auto request = state_.select_printer(row < 0 ? std::nullopt : std::optional<std::size_t>(row));
    sync();
    if (!request) return;
    // Read here on the UI thread; the worker gets its own copy of the text and does not touch the
    // hooks.
    std::optional<std::string> stored = hooks_.stored_settings ? hooks_.stored_settings(request->name) : std::nullopt;
    run_in_background(
        alive_,
        [backend = backend_, name = request->name, stored] { return ::print::load_printer_settings(*backend, name, stored); },
        [this, request = *request](std::optional<::print::PrinterSettings> loaded) {
            // The request goes back with the answer, because the user may have picked another
            // printer while this one was loading.
            const auto applied = state_.apply_printer_setup(request, std::move(loaded));
            if (applied == ::print::Applied::Failed) {
                // On failure the row returns to the printer the state holds. The blocker stops
                // that change from running on_printer_row() and starting another load.
                const QSignalBlocker quiet(printer_);
                printer_->setCurrentIndex(static_cast<int>(state_.printer_row()));
            }
            sync();
            // Reported last, when the widgets already match the state again.
            if (applied == ::print::Applied::Failed && hooks_.show_error) hooks_.show_error(values::PrintError::Printer);
        });
}

// The request carries a generation number that comes back with the outcome, so the state can tell
// which request it answers, even if the printer has changed meanwhile.
void PrintDialog::on_preferences() {
    auto request = state_.open_preferences();
    if (!request || !hooks_.preferences) return;
    // Taken out first, because the request is moved into the hook below.
    const std::uint64_t generation = request->generation;
    std::weak_ptr<int> alive = alive_;
    hooks_.preferences(std::move(*request), this, [this, alive, generation](::print::PreferencesOutcome outcome) {
        // This callback does not pass through run_in_background(), so it has to check for itself
        // that the dialog still exists before using `this`.
        if (!alive.lock()) return;
        const auto applied = state_.apply_preferences(generation, std::move(outcome));
        sync();
        if (applied == ::print::Applied::Failed && hooks_.show_error) hooks_.show_error(values::PrintError::Printer);
    });
}

}  // namespace ui::print
