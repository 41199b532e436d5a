#pragma once
// One tab's document: the page view, the model it shows, and what a
// document's life brings beside the pixels — the page to restore, the
// history entry, the password prompt, the open errors, the changed-file bar
// and which drops the tab takes. The window shell decides which tab opens a
// file; the tab does the opening. UI thread.

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/viewer/file_change_detector.h"
#include "core/viewer/open_bookkeeping.h"
#include "ui/viewer/password_dialog.h"

class QSplitter;
class QVBoxLayout;
class QWidget;
class SettingsStore;

namespace model {
class MainModel;
}

namespace ui::editor {
class EditorHost;
}

namespace ui::viewer {
class MainView;
}

namespace ui::shell {
class ChangedFileBar;
}  // namespace ui::shell

namespace ui::panels {
class SidePanel;
}  // namespace ui::panels

namespace ui::search {
class TabSearch;
}  // namespace ui::search

namespace ui::print {
class PrintHost;
}

namespace ui::shell {

class DocumentTab : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPollInterval{1000};

    // The tab's widget (the changed-file bar above the page view) is made as
    // a child of `parent` and owns this object: both go when it is deleted.
    // `settings` must not be null.
    static DocumentTab* create(std::shared_ptr<model::MainModel> model, std::shared_ptr<SettingsStore> settings,
                               QWidget* parent, std::function<bool()> read_mains_power = {});
    ~DocumentTab() override;

    // What the window shell stacks; its focus goes to the page view.
    QWidget* widget() const { return widget_; }
    ui::viewer::MainView* view() const { return view_; }
    // Made the first time it is needed (hidden until the file changes).
    ChangedFileBar* changed_file_bar();
    // The search bar, its history popup and the hit list.
    ui::search::TabSearch* search() const { return search_; }
    // The side column left of the pages, in the splitter "pdf-main-panels".
    ui::panels::SidePanel* side_panel() const { return side_; }
    QSplitter* panels() const { return panels_; }
    model::MainModel& model() const;

    // Opens the file in this tab: display modes from the settings, the saved
    // page when restoring is on, the history entry once pages arrive.
    void open_document(const std::string& path);
    // Reopens the tab's file where the reader is: zoom, modes, layout and page
    // stay. Nothing without a file.
    void reload();
    ui::editor::EditorHost* editor_host() const { return editor_; }
    ui::print::PrintHost* print_host() const { return print_; }
    // The open dialog; a chosen file goes to open_requested, unless the tab
    // is gone by then.
    void open_file_prompt();
    // A history entry picked: an existing file goes to open_requested; a
    // missing one, or a folder, is forgotten and reported by its path.
    void open_history_entry(const std::string& path_text);

    // The file the tab shows or is opening (also while its password prompt
    // waits); none while empty, and again after its open failed.
    const std::optional<std::string>& path() const;
    // The document and page to record in the history: only once it has pages.
    std::optional<std::pair<std::string, std::uint64_t>> recorded_document() const;

    // Set by the page editor's and the print dialog's hosts while they run;
    // no dropped file is taken from their work.
    void set_page_editor_open(bool open);
    void set_print_busy(bool busy);

    // The changed-file bar is up.
    bool file_changed() const { return changes_.changed(); }
    // The bar's dismiss: the changed file is accepted as it is.
    void dismiss_file_change();
    // Time between the end of one file poll and the start of the next.
    void set_poll_interval(std::chrono::milliseconds interval);

    // The shell closed the tab, which goes once the event loop comes back;
    // an open still under way reaches no one meanwhile: no box, no prompt.
    void retire();

    // The password prompt while one is open.
    ui::viewer::PasswordDialog* password_prompt() const { return prompt_; }
    const ::viewer::OpenBookkeeping& bookkeeping() const { return open_; }

    // The first path whose extension is "pdf" in any letter case.
    static std::optional<QString> first_pdf(const QStringList& paths);

signals:
    // A file for the window shell to open in this tab or another (a drop,
    // the open dialog, a history entry).
    void open_requested(const QString& path);
    // The file the tab shows changed, or the tab became empty after a failure.
    void path_changed();
    // An open ended without a document: the shell closes the tab if it was
    // made for that file and still shows nothing.
    void close_if_empty();
    // The tab's password prompt came up (at once, or in its turn after another).
    void prompt_shown();

private:
    // Reopens the file at the current page, or at `last_page` when that is lower.
    void reload_at_most(std::optional<std::uint64_t> last_page);
    DocumentTab(QWidget* widget, ui::viewer::MainView* view, std::shared_ptr<model::MainModel> model,
                std::shared_ptr<SettingsStore> settings);
    void on_frame();
    void on_files_dropped(const QStringList& paths);
    bool takes_drops() const { return !page_editor_open_ && !print_busy_; }
    void register_commands();

    void on_open_failed(const std::string& path, const ::viewer::FailureStep& step);
    void show_password_prompt(const std::string& path, bool wrong_password);
    void open_with_password(const std::string& path, const QString& password);
    void cancel_pending_open();
    void close_prompt();

    void poll_file();
    void check_file_change(const std::string& polled_path, std::optional<::viewer::FileStamp> stamp);
    void sync_bar();

    QWidget* widget_;
    ui::viewer::MainView* view_;
    QVBoxLayout* column_ = nullptr;
    ChangedFileBar* bar_ = nullptr;
    ui::editor::EditorHost* editor_ = nullptr;
    ui::search::TabSearch* search_ = nullptr;
    QSplitter* panels_ = nullptr;
    ui::panels::SidePanel* side_ = nullptr;
    ui::print::PrintHost* print_ = nullptr;
    std::shared_ptr<model::MainModel> model_;
    std::shared_ptr<SettingsStore> settings_;
    ::viewer::OpenBookkeeping open_;
    ::viewer::FileChangeDetector changes_;
    QTimer poll_timer_;
    QPointer<ui::viewer::PasswordDialog> prompt_;
    std::optional<std::string> seen_path_;
    bool page_editor_open_ = false;
    bool print_busy_ = false;
    bool retired_ = false;
};

// The stamp the change detector compares; none when the file's metadata
// cannot be read. Reads the file system: the poll calls it off the UI thread.
std::optional<::viewer::FileStamp> read_file_stamp(const std::string& path);

}  // namespace ui::shell
