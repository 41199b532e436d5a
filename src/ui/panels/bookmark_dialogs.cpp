/*
 * Asks for a bookmark's label in one small dialog that serves both adding and renaming. The kind
 * picks the object names and translation keys, and the constructor builds the widgets from them.
 * OK and Enter in the input both end in confirm(), which closes the dialog and then emits the page
 * with the trimmed text. Cancel goes through QDialog's reject and emits nothing.
 */
#include "ui/panels/bookmark_dialogs.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/i18n/translations.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/theme_registry.h"

namespace ui::panels {

namespace {

QString text_of(const char* key) { return QString::fromStdString(translations::t(key)); }

// The ids become object names as they stand, while title, message and ok_label are translation
// keys that text_of looks up.
struct DialogTexts {
    const char* id;
    const char* title;
    const char* message;
    const char* cancel_id;
    const char* ok_id;
    const char* ok_label;
};

DialogTexts texts_of(BookmarkLabelDialog::Kind kind) {
    if (kind == BookmarkLabelDialog::Kind::Add)
        return {"bookmark-dialog", "bookmark.dialog_title", "bookmark.dialog_message", "bookmark-cancel", "bookmark-ok",
                "bookmark.dialog_ok"};
    return {"bookmark-rename-dialog", "bookmark.rename_title", "bookmark.rename_message", "bookmark-rename-cancel",
            "bookmark-rename-ok", "bookmark.rename_ok"};
}

}  // namespace

BookmarkLabelDialog::BookmarkLabelDialog(Kind kind, std::uint64_t page, const QString& label, QWidget* parent)
    : QDialog(parent), kind_(kind), page_(page) {
    const DialogTexts texts = texts_of(kind);
    setObjectName(QString::fromLatin1(texts.id));
    setWindowTitle(text_of(texts.title));
    setFixedWidth(kWidth);
    // Its own outline and title row: without a window manager there is no frame.
    const ui::kit::AppColors colours = ui::kit::AppColors::global();
    // The selector is the dialog's own object name, so the name must be set before this line.
    // Selecting by id keeps the background and outline off the child widgets.
    setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; } #bookmark-dialog-title { font-weight: bold; }")
                      .arg(objectName(), ui::kit::to_qcolor(colours.popover_background).name(QColor::HexArgb),
                           ui::kit::to_qcolor(colours.border).name(QColor::HexArgb)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);
    auto* title = new QLabel(windowTitle(), this);
    title->setObjectName(QStringLiteral("bookmark-dialog-title"));
    title->setTextFormat(Qt::PlainText);
    column->addWidget(title);
    auto* message = new QLabel(text_of(texts.message), this);
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    column->addWidget(message);

    input_ = new QLineEdit(label, this);
    input_->setObjectName(QStringLiteral("bookmark-input"));
    input_->setPlaceholderText(text_of("bookmark.name_placeholder"));
    // A placeholder is no name to a screen reader: the field is named as it
    // reads, and the message says what it is for.
    input_->setAccessibleName(text_of("bookmark.name_placeholder"));
    input_->setAccessibleDescription(message->text());
    // The filter gets key presses before the line edit does, so Enter is settled here and goes no
    // further.
    input_->installEventFilter(this);
    column->addWidget(input_);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    footer->addStretch(1);
    auto* cancel = new QPushButton(text_of("password.cancel"), this);
    cancel->setObjectName(QString::fromLatin1(texts.cancel_id));
    auto* ok = new QPushButton(text_of(texts.ok_label), this);
    ok->setObjectName(QString::fromLatin1(texts.ok_id));
    // Enter belongs to the input: one road to the action.
    for (QPushButton* button : {cancel, ok}) {
        // Push buttons inside a QDialog are auto-default unless told otherwise, and the dialog
        // could then click one on Enter.
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    QFont emphasised = ok->font();
    emphasised.setBold(true);
    ok->setFont(emphasised);
    footer->addWidget(cancel);
    footer->addWidget(ok);
    column->addLayout(footer);

    connect(ok, &QPushButton::clicked, this, &BookmarkLabelDialog::confirm);
    connect(cancel, &QPushButton::clicked, this, &BookmarkLabelDialog::reject);
    input_->setFocus();
}

bool BookmarkLabelDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == input_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Ctrl, Shift and the keypad flag are masked out, so Shift+Enter and the keypad's Enter
        // confirm too. Alt+Enter leaves a modifier standing and goes on to the base class.
        const auto mods = key->modifiers() & ~(Qt::ControlModifier | Qt::ShiftModifier | Qt::KeypadModifier);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
            confirm();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void BookmarkLabelDialog::confirm() {
    // A second click or key press after the first finds the flag set, so confirmed is emitted at
    // most once.
    if (settled_) return;
    settled_ = true;
    // QString::trimmed takes Unicode white space off both ends.
    const QString label = input_->text().trimmed();
    // Closing comes before the signal, so a receiver may open a box of its own without this dialog
    // still showing. Blank input is passed on as an empty string; judging it is left to the
    // receiver.
    accept();
    emit confirmed(page_, label);
}

}  // namespace ui::panels
