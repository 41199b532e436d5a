#pragma once
// The tab's bookmarks and last-read page: read from the settings' history
// entry of the document, changed there and written at once. Refused adds and
// renames are reported in a box once their dialog has closed. UI thread.

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/config/app_config.h"
#include "core/viewer/bookmark_rows.h"

#include "ui/panels/bookmark_dialogs.h"

class SettingsStore;

namespace ui::viewer {
class MainView;
}

namespace ui::panels {

class BookmarkActions : public QObject {
    Q_OBJECT
public:
    // `emptied` runs when the document has no bookmark and no last-read
    // page left after a removal, and after every clear.
    BookmarkActions(ui::viewer::MainView* view, std::shared_ptr<SettingsStore> settings, std::function<void()> emptied);
    ~BookmarkActions() override;

    std::vector<Bookmark> bookmarks() const;
    std::optional<std::uint64_t> last_read_page() const;
    std::vector<::viewer::BookmarkRow> rows() const;

    // The current page's bookmark goes, or the add dialog opens for it;
    // nothing without pages.
    void toggle_bookmark();
    void add_bookmark(std::uint64_t page, const std::string& label);
    // The rename dialog with the bookmark's label; nothing when the page has none.
    void show_rename_bookmark(std::uint64_t page);
    void rename_bookmark(std::uint64_t page, const std::string& label);
    void remove_bookmark(std::uint64_t page);
    void clear_last_read();
    // Every bookmark and the last-read page.
    void clear_bookmarks();
    void set_last_read();
    // Goes to the last-read page (clamped to the pages) with history.
    void jump_last_read();

    // The label dialog while one is open.
    BookmarkLabelDialog* dialog() const { return dialog_; }

private:
    std::optional<std::string> path() const;
    void open_dialog(int kind, std::uint64_t page, const QString& label);
    void report(BookmarkError error);
    void after_removal();

    ui::viewer::MainView* view_;
    std::shared_ptr<SettingsStore> settings_;
    std::function<void()> emptied_;
    QPointer<BookmarkLabelDialog> dialog_;
};

}  // namespace ui::panels
