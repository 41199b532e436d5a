/*
 * Builds the program's message boxes: looks up translated title and text, chooses icon and
 * buttons, and passes the options to show with a callback for the answer. Plain notices go through
 * report, which ignores the answer. The discard question and the pdfium error fill in their own
 * options, because something has to happen once they are answered.
 */
#include "common/message_box/program_boxes.h"

#include <QCoreApplication>

#include "common/message_box/message_box.h"
#include "core/i18n/translations.h"
#include "core/message_box/box_texts.h"

namespace message_box {

namespace {

using translations::replace_arg;
using translations::t;

// The callback is empty, so callers get no word of when the box is closed.
void report(QWidget* window, std::string title, std::string message, MessageBoxIcon icon) {
    MessageBoxOptions options;
    options.title = std::move(title);
    options.message = std::move(message);
    options.icon = icon;
    options.buttons = MessageBoxButtons::Ok;
    show(window, options, [](MessageBoxButton) {});
}

}  // namespace

void show_bookmark_error(QWidget* window, const std::string& message) {
    report(window, t("bookmark.error_title"), message, MessageBoxIcon::Warning);
}

// Goes through the text overload, so both share one title and icon.
void show_bookmark_error(QWidget* window, BookmarkError error) {
    show_bookmark_error(window, t(bookmark_error_key(error)));
}

void show_discard_question(QWidget* window, std::function<void(bool discard)> answered) {
    MessageBoxOptions options;
    options.title = t("editor.title");
    options.message = t("editor.confirm_discard");
    options.icon = MessageBoxIcon::Question;
    options.buttons = MessageBoxButtons::YesNo;
    options.default_button = MessageBoxButton::No;
    show(window, options, [answered = std::move(answered)](MessageBoxButton answer) {
        // Answers other than Yes arrive as false. The check is needed because calling an empty
        // std::function throws.
        if (answered) answered(answer == MessageBoxButton::Yes);
    });
}

void show_pdfium_error(QWidget* window, std::string_view detail, std::function<void()> end_process) {
    MessageBoxOptions options;
    options.title = t("error.pdfium_title");
    options.message = replace_arg(t("error.pdfium_message"), "detail", detail);
    options.icon = MessageBoxIcon::Error;
    options.buttons = MessageBoxButtons::Ok;
    // Replaced before the move into the callback, so end() there has a target.
    // QCoreApplication::exit only tells the event loop to return; code after this call still runs.
    if (!end_process) end_process = [] { QCoreApplication::exit(1); };
    show(window, options, [end = std::move(end_process)](MessageBoxButton) { end(); });
}

void show_missing_file(QWidget* window, std::string_view path) {
    report(window, t("history.missing_title"), replace_arg(t("history.missing_message"), "path", path),
           MessageBoxIcon::Warning);
}

// The text names the file through display_file_name, while show_missing_file puts in the path as
// given.
void show_open_error(QWidget* window, std::string_view path, values::OpenErrorKind kind) {
    report(window, t("error.open_title"), replace_arg(t(open_error_key(kind)), "name", display_file_name(path)),
           MessageBoxIcon::Error);
}

void print_error_box(QWidget* window, const std::string& message) {
    report(window, t("print.title"), message, MessageBoxIcon::Error);
}

void show_print_error(QWidget* window, values::PrintError error) { print_error_box(window, t(print_error_key(error))); }

void show_print_not_allowed(QWidget* window) { print_error_box(window, t("print.not_allowed")); }

}  // namespace message_box
