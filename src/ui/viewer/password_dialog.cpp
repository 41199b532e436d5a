#include "ui/viewer/password_dialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "common/message_box/message_box_view.h"
#include "common/message_box/window_helpers.h"
#include "core/i18n/translations.h"
#include "core/message_box/box_texts.h"
#include "core/theme/color.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/theme_registry.h"

namespace ui::viewer {
namespace {

QString text_of(const char* key) { return QString::fromStdString(translations::t(key)); }

}  // namespace

PasswordDialog::PasswordDialog(const std::string& path, bool wrong_password, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("password-dialog"));
    setWindowTitle(text_of("password.title"));
    setFixedWidth(kWidth);
    // Its own outline and title row: without a window manager there is no frame to tell it from the pages.
    const ui::kit::AppColors colours = ui::kit::AppColors::global();
    setStyleSheet(QStringLiteral("#password-dialog { background: %1; border: 1px solid %2; }"
                                 "#password-title { font-weight: bold; }")
                      .arg(ui::kit::to_qcolor(colours.popover_background).name(QColor::HexArgb),
                           ui::kit::to_qcolor(colours.border).name(QColor::HexArgb)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);

    auto* title = new QLabel(windowTitle(), this);
    title->setObjectName(QStringLiteral("password-title"));
    title->setTextFormat(Qt::PlainText);
    column->addWidget(title);

    // The file name is shown as it is, never read as markup.
    auto* message = new QLabel(this);
    message->setObjectName(QStringLiteral("password-message"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setText(QString::fromStdString(translations::replace_arg(
        translations::t("password.message"), "name", message_box::display_file_name(path))));
    column->addWidget(message);

    QLabel* wrong = nullptr;
    if (wrong_password) {
        wrong = new QLabel(text_of("password.wrong"), this);
        wrong->setObjectName(QStringLiteral("password-wrong"));
        wrong->setTextFormat(Qt::PlainText);
        wrong->setWordWrap(true);
        // The theme's border colour alone is too faint for the one sign that
        // the password was wrong: pushed until it reads on the dialog.
        const theme::Hsla background[] = {colours.popover_background};
        wrong->setStyleSheet(QStringLiteral("color: %1;").arg(
            ui::kit::to_qcolor(theme::readable_on(colours.border, background)).name(QColor::HexArgb)));
        column->addWidget(wrong);
    }

    input_ = new QLineEdit(this);
    input_->setObjectName(QStringLiteral("password-input"));
    input_->setEchoMode(QLineEdit::Password);
    input_->setPlaceholderText(text_of("password.placeholder"));
    // A placeholder is no name to a screen reader; the field that takes the
    // focus says what went wrong before what is asked.
    input_->setAccessibleName(text_of("password.placeholder"));
    const QString asked = wrong ? wrong->text() + QLatin1Char(' ') + message->text() : message->text();
    input_->setAccessibleDescription(asked);
    setAccessibleDescription(asked);
    input_->installEventFilter(this);
    column->addWidget(input_);

    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    cancel_ = new QPushButton(text_of("password.cancel"), this);
    cancel_->setObjectName(QStringLiteral("password-cancel"));
    ok_ = new QPushButton(text_of("password.ok"), this);
    ok_->setObjectName(QStringLiteral("password-ok"));
    // Enter is the input's, not the dialog's default-button handling: one road, one reopen.
    for (QPushButton* button : {cancel_, ok_}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    QFont emphasised = ok_->font();
    emphasised.setBold(true);
    ok_->setFont(emphasised);
    footer->addWidget(cancel_);
    footer->addWidget(ok_);
    column->addLayout(footer);

    connect(ok_, &QPushButton::clicked, this, &PasswordDialog::submit);
    connect(cancel_, &QPushButton::clicked, this, &PasswordDialog::reject);
    input_->setFocus();
}

void PasswordDialog::open_in_turn() {
    if (waiting_on_ || isVisible()) return;
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    QWidget* front = owner ? message_box::input_window(owner) : nullptr;
    if (front && front != owner && front != this &&
        (qobject_cast<PasswordDialog*>(front) || qobject_cast<message_box::MessageBoxView*>(front))) {
        // Asked again on the next turn after that one has gone, as another may be up by then.
        waiting_on_ = front;
        front->installEventFilter(this);
        connect(front, &QObject::destroyed, this, [this] {
            QTimer::singleShot(0, this, [this] {
                waiting_on_ = nullptr;
                open_in_turn();
            });
        });
        return;
    }
    open();
    raise();
    activateWindow();
    input_->setFocus();
    emit opened();
}

bool PasswordDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == waiting_on_ && event->type() == QEvent::Hide) {
        waiting_on_->removeEventFilter(this);
        waiting_on_->disconnect(this);
        QTimer::singleShot(0, this, [this] {
            waiting_on_ = nullptr;
            open_in_turn();
        });
        return false;
    }
    if (watched == input_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const auto mods = key->modifiers() & ~(Qt::ControlModifier | Qt::KeypadModifier);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
            submit();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void PasswordDialog::submit() {
    if (settled_) return;
    settled_ = true;
    // Taken as typed, not trimmed: an empty text is an empty password.
    const QString password = input_->text();
    done(Accepted);
    emit submitted(password);
}

void PasswordDialog::done(int result) {
    const bool abandon = !settled_;
    settled_ = true;
    input_->clear();
    const bool had_keyboard = isActiveWindow();
    QDialog::done(result);
    // The keyboard goes to the window that takes input now (the page editor
    // or a dialog the prompt stood over), not to the window's own choice,
    // which is the main window, blocked under them.
    if (had_keyboard) {
        QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
        QWidget* back = owner ? message_box::input_window(owner) : nullptr;
        if (back && back != this && back->isVisible()) back->activateWindow();
    }
    if (abandon) emit abandoned();
}

}  // namespace ui::viewer
