/*
 * Runs the bookmark commands for the document open in the view. Each command looks up the
 * document's path afresh, since the bookmarks and the last read page are stored under it, and
 * changes the record through the settings store. Adding and renaming go through a label dialog
 * whose confirmed signal makes the change, and their failures are reported. After a change the
 * view is asked for a new frame, and the emptied_ callback runs when a removal leaves nothing to
 * list.
 */
#include "ui/panels/bookmark_actions.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>

#include "common/message_box/program_boxes.h"
#include "core/config/settings_store.h"
#include "core/i18n/translations.h"
#include "core/model/main_model.h"
#include "ui/panels/bookmark_dialogs.h"
#include "ui/viewer/main_view.h"

namespace ui::panels {

BookmarkActions::BookmarkActions(ui::viewer::MainView* view, std::shared_ptr<SettingsStore> settings,
                                 std::function<void()> emptied)
    : view_(view), settings_(std::move(settings)), emptied_(std::move(emptied)) {}

// The dialog's parent is the view's window, so without this it could stay open after the object
// that handles its answer is gone.
BookmarkActions::~BookmarkActions() {
    if (dialog_) delete dialog_.data();
}

std::optional<std::string> BookmarkActions::path() const { return view_->model().document().path(); }

std::vector<Bookmark> BookmarkActions::bookmarks() const {
    const auto file = path();
    return file ? settings_->current().bookmarks(*file) : std::vector<Bookmark>{};
}

std::optional<std::uint64_t> BookmarkActions::last_read_page() const {
    const auto file = path();
    return file ? settings_->current().last_read(*file) : std::nullopt;
}

std::vector<::viewer::BookmarkRow> BookmarkActions::rows() const {
    return ::viewer::bookmark_rows(last_read_page(), bookmarks(), translations::t("bookmark.last_read"));
}

void BookmarkActions::toggle_bookmark() {
    // Without pages there is no current page to mark.
    if (view_->model().page_count() == 0) return;
    const std::uint64_t page = view_->state().current_page;
    const auto marks = bookmarks();
    // A bookmark is a pair of page and label, and the page alone decides: on a marked page 4 the
    // mark goes at once, whatever its label, while on an unmarked one nothing is stored until the
    // dialog is confirmed.
    if (std::ranges::any_of(marks, [&](const Bookmark& b) { return b.first == page; })) {
        remove_bookmark(page);
        return;
    }
    open_dialog(static_cast<int>(BookmarkLabelDialog::Kind::Add), page, QString());
}

void BookmarkActions::show_rename_bookmark(std::uint64_t page) {
    const auto marks = bookmarks();
    const auto it = std::ranges::find_if(marks, [&](const Bookmark& b) { return b.first == page; });
    // The page may have lost its bookmark since the row was drawn; then there is nothing to
    // rename.
    if (it == marks.end()) return;
    open_dialog(static_cast<int>(BookmarkLabelDialog::Kind::Rename), page, QString::fromStdString(it->second));
}

void BookmarkActions::open_dialog(int kind, std::uint64_t page, const QString& label) {
    // One dialog at a time: a new request replaces the one still open, and its unconfirmed text is
    // dropped.
    if (dialog_) delete dialog_.data();
    const auto k = static_cast<BookmarkLabelDialog::Kind>(kind);
    auto* dialog = new BookmarkLabelDialog(k, page, label, view_->window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The kind is captured by value because the signal arrives after this function has returned.
    connect(dialog, &BookmarkLabelDialog::confirmed, this, [this, k](std::uint64_t p, const QString& text) {
        if (k == BookmarkLabelDialog::Kind::Add)
            add_bookmark(p, text.toStdString());
        else
            rename_bookmark(p, text.toStdString());
    });
    // Back to where the keys were (the pages or the panel) once it closes.
    connect(dialog, &QDialog::finished, view_, [before = QPointer<QWidget>(QApplication::focusWidget())] {
        // The focus widget was noted before the dialog opened; the guarded pointer is null if that
        // widget has been destroyed meanwhile.
        if (before) before->setFocus(Qt::OtherFocusReason);
    });
    dialog_ = dialog;
    // Returns at once, without a nested event loop, so the answer comes only through the signals
    // connected above.
    dialog->open();
    dialog->input()->setFocus();
}

void BookmarkActions::report(BookmarkError error) {
    // After the dialog's close and the current event: never inside it.
    QTimer::singleShot(0, view_, [window = QPointer<QWidget>(view_->window()), error] {
        // The window can be destroyed before the timer fires, hence the guarded pointer.
        if (window) message_box::show_bookmark_error(window, error);
    });
}

namespace {

// The bookmark holds in memory, but the settings file could not be read or
// written: the user hears that, not that the document is gone.
void report_unsaved(ui::viewer::MainView* view) {
    QTimer::singleShot(0, view, [window = QPointer<QWidget>(view->window())] {
        if (window) message_box::show_bookmark_error(window, translations::t("bookmark.error_settings_file"));
    });
}

}  // namespace

void BookmarkActions::add_bookmark(std::uint64_t page, const std::string& label) {
    const auto file = path();
    if (!file) return report(BookmarkError::Missing);
    const auto result = settings_->change_bookmarks(
        *file, [&](AppConfig& config) { return config.add_bookmark(*file, page, label); });
    // Drawn on failure too, since a change that could not be saved still holds in memory and has
    // to show.
    view_->schedule_frame();
    // Two failures are told apart: a change that holds but is unsaved gets the settings file
    // message, and any other gets the message for its own error.
    if (!result && settings_->last_change_unsaved())
        report_unsaved(view_);
    else if (!result)
        report(result.error());
}

void BookmarkActions::rename_bookmark(std::uint64_t page, const std::string& label) {
    const auto file = path();
    if (!file) return report(BookmarkError::Missing);
    const auto result = settings_->change_bookmarks(
        *file, [&](AppConfig& config) { return config.rename_bookmark(*file, page, label); });
    view_->schedule_frame();
    // Asked first, as in add_bookmark, so an unsaved rename is not reported as a bookmark error.
    if (!result && settings_->last_change_unsaved())
        report_unsaved(view_);
    else if (!result)
        report(result.error());
}

// Failed writes are not reported: the record then holds what the file holds.
void BookmarkActions::remove_bookmark(std::uint64_t page) {
    const auto file = path();
    if (!file) return;
    (void)settings_->persist_bookmarks(*file, [&](AppConfig& config) { config.remove_bookmark(*file, page); });
    // Runs after the change, because it reads the record again to see what is left.
    after_removal();
}

void BookmarkActions::clear_last_read() {
    const auto file = path();
    if (!file) return;
    (void)settings_->persist_bookmarks(*file, [&](AppConfig& config) { config.clear_last_read(*file); });
    after_removal();
}

void BookmarkActions::clear_bookmarks() {
    const auto file = path();
    if (!file) return;
    (void)settings_->persist_bookmarks(*file, [&](AppConfig& config) {
        config.clear_bookmarks(*file);
        // The last read page goes too, as it is listed in the same rows as the bookmarks.
        config.clear_last_read(*file);
    });
    if (emptied_) emptied_();
    view_->schedule_frame();
}

void BookmarkActions::after_removal() {
    // Both kinds count: removing the only bookmark while a last read page is stored leaves one
    // row, so emptied_ does not run.
    if (bookmarks().empty() && !last_read_page() && emptied_) emptied_();
    view_->schedule_frame();
}

void BookmarkActions::set_last_read() {
    const auto file = path();
    if (!file) return;
    const std::uint64_t page = view_->state().current_page;
    (void)settings_->persist_bookmarks(*file, [&](AppConfig& config) { config.set_last_read(*file, page); });
    view_->schedule_frame();
}

void BookmarkActions::jump_last_read() {
    const auto stored = last_read_page();
    if (!stored) return;
    // The stored number may come from a time when the document had more pages, so it is checked
    // against the present count; with no usable page the view stays where it is.
    const auto target = ::viewer::clamp_stored_page(*stored, view_->state().page_count());
    // go_to_named_page records nothing and stays for the current page.
    if (target) view_->state().go_to_named_page(*target, ::viewer::Clock::now());
    view_->schedule_frame();
}

}  // namespace ui::panels
