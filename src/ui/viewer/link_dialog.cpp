/*
 * Decides what happens to an external link: refuse it, open it at once, or ask first.
 * follow_external_link() checks the URI, then shows a refusal message, calls open_url() directly,
 * or starts a LinkDialog whose Open button ends in the same open_url(). Two process-wide values
 * steer this without any locking: the replaceable handler and the skip flag, which is only ever
 * set to true here.
 */
#include "ui/viewer/link_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

#include "common/message_box/message_box.h"
#include "core/i18n/translations.h"
#include "core/viewer/uri_check.h"
#include "platform/system.h"
#include "ui/kit/emphasis.h"

namespace ui::viewer {

namespace {

constexpr int kDialogWidth = 440;

// A function-local static is built on first use, so a handler can be set at any point of start-up.
// While it is empty it tests false, and open_url() falls through to the platform call.
UrlHandler& url_handler() {
    static UrlHandler handler;
    return handler;
}

bool skip_confirmation = false;

QString text_of(const char* key) { return QString::fromStdString(translations::t(key)); }

}  // namespace

void set_url_handler(UrlHandler handler) { url_handler() = std::move(handler); }

// Checks again even though follow_external_link() has already done so, because this function is
// public and can be called directly.
void open_url(const std::string& uri) {
    if (!::viewer::is_openable_uri(uri)) return;
    if (url_handler()) {
        url_handler()(uri);
        return;
    }
    // What the desktop's handler makes of the URI is not observed.
    (void)platform::open_uri(uri);
}

bool link_confirmation_skipped() { return skip_confirmation; }

void follow_external_link(QWidget* window, const std::string& uri) {
    if (!::viewer::is_openable_uri(uri)) {
        // The zero timer runs once control is back in the event loop. The URI is captured by
        // value, since the caller's reference may be gone by then, and the guarded pointer covers
        // a window destroyed meanwhile.
        QTimer::singleShot(0, window, [window = QPointer<QWidget>(window), uri] {
            if (!window) return;
            MessageBoxOptions options;
            options.title = translations::t("link.title");
            options.message = translations::replace_arg(translations::t("link.refused"), "uri",
                                                        ::viewer::displayed_uri(uri));
            options.icon = MessageBoxIcon::Warning;
            options.buttons = MessageBoxButtons::Ok;
            message_box::show(window, options, [](MessageBoxButton) {});
        });
        return;
    }
    if (skip_confirmation) {
        open_url(uri);
        return;
    }
    QTimer::singleShot(0, window, [window = QPointer<QWidget>(window), uri] {
        if (window) LinkDialog::ask(window, uri);
    });
}

LinkDialog* LinkDialog::ask(QWidget* window, std::string uri) {
    auto* dialog = new LinkDialog(window, std::move(uri));
    dialog->open();
    return dialog;
}

LinkDialog::LinkDialog(QWidget* window, std::string uri) : QDialog(window), uri_(std::move(uri)) {
    setObjectName(QStringLiteral("link-dialog"));
    // The pointer ask() returns is valid only until the dialog closes.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(text_of("link.title"));
    setFixedWidth(kDialogWidth);

    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(text_of("link.title"), this);
    title->setObjectName(QStringLiteral("link-title"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    auto* message = new QLabel(text_of("link.message"), this);
    message->setWordWrap(true);
    layout->addWidget(message);

    // Plain text with the invisible characters spelled out: what is shown is what opens.
    auto* address = new QLabel(QString::fromStdString(::viewer::displayed_uri(uri_)), this);
    address->setObjectName(QStringLiteral("link-uri"));
    address->setTextFormat(Qt::PlainText);
    address->setWordWrap(false);
    address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Both side margins come off the fixed width, taking the right one as equal to the left: with
    // margins of 11, 440 - 2 * 11 = 418.
    address->setMaximumWidth(kDialogWidth - 2 * layout->contentsMargins().left());
    layout->addWidget(address);

    skip_ = new QCheckBox(text_of("link.skip"), this);
    skip_->setObjectName(QStringLiteral("link-skip-confirm"));
    // The lambda shares ownership of the cell and touches no dialog member. A tick alone changes
    // nothing outside this dialog until open_link() reads it.
    connect(skip_, &QCheckBox::toggled, this, [cell = skip_ticked_](bool on) { *cell = on; });
    layout->addWidget(skip_);

    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    auto* cancel = new QPushButton(text_of("link.cancel"), this);
    cancel->setObjectName(QStringLiteral("link-cancel"));
    // Keeps Cancel from becoming the default button when it gains focus, so Enter stays with Open.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    footer->addWidget(cancel);
    auto* open = new QPushButton(text_of("link.open"), this);
    open->setObjectName(QStringLiteral("link-open"));
    open->setDefault(true);
    ui::kit::make_emphasised(open);
    connect(open, &QPushButton::clicked, this, &LinkDialog::open_link);
    footer->addWidget(open);
    layout->addLayout(footer);
    // The question is what a screen reader says of the dialog; the keys start
    // on the answer Enter gives, not on the check box a Space would tick.
    setAccessibleDescription(message->text() + QLatin1Char(' ') + address->text());
    open->setFocus();
}

void LinkDialog::open_link() {
    if (*skip_ticked_) skip_confirmation = true;
    // Copied before accept(), which closes the dialog and so schedules its deletion; nothing after
    // that call reads a member.
    const std::string uri = uri_;
    accept();
    open_url(uri);
}

}  // namespace ui::viewer
