#pragma once
// One tab's document: the page view, the model it shows, and what a
// document's life brings beside the pixels — the page to restore, the
// history entry, the open errors and which drops the tab takes. The window
// shell decides which tab opens a file; the tab does the opening. UI thread.

#include <QObject>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class QWidget;
class SettingsStore;

namespace model {
class MainModel;
}

namespace viewer_ui {
class MainView;
}

class DocumentTab : public QObject {
    Q_OBJECT
public:
    // The view is made as a child of `parent` and owns this object: both go
    // when the view is deleted. `settings` must not be null.
    static DocumentTab* create(std::shared_ptr<model::MainModel> model, std::shared_ptr<SettingsStore> settings,
                               QWidget* parent, std::function<bool()> read_mains_power = {});

    viewer_ui::MainView* view() const { return view_; }
    model::MainModel& model() const;

    // Opens the file in this tab: display modes from the settings, the saved
    // page when restoring is on, the history entry once pages arrive.
    void open_document(const std::string& path);

    // The file the tab shows or is opening; none while empty, and again
    // after its open failed.
    const std::optional<std::string>& path() const;
    // The document and page to record in the history: only once it has pages.
    std::optional<std::pair<std::string, std::uint64_t>> recorded_document() const;

    // Set by the page editor's and the print dialog's hosts while they run;
    // no dropped file is taken from their work.
    void set_page_editor_open(bool open);
    void set_print_busy(bool busy);

    // The first path whose extension is "pdf" in any letter case.
    static std::optional<QString> first_pdf(const QStringList& paths);

signals:
    // A dropped PDF for the window shell to open in this tab or another.
    void open_requested(const QString& path);
    // The file the tab shows changed, or the tab became empty after a failure.
    void path_changed();
    // An open failed and was reported: the shell drops the tab when it was
    // made for this file and the file left it without a document.
    void close_if_empty_requested();

private:
    DocumentTab(viewer_ui::MainView* view, std::shared_ptr<model::MainModel> model,
                std::shared_ptr<SettingsStore> settings);
    void on_frame();
    void on_files_dropped(const QStringList& paths);
    bool takes_drops() const { return !page_editor_open_ && !print_busy_; }

    viewer_ui::MainView* view_;
    std::shared_ptr<model::MainModel> model_;
    std::shared_ptr<SettingsStore> settings_;
    // Consumed at the first frame with pages.
    std::optional<std::uint64_t> restore_target_;
    std::optional<std::string> history_pending_path_;
    std::uint64_t history_pending_page_ = 0;
    std::optional<std::string> seen_path_;
    bool page_editor_open_ = false;
    bool print_busy_ = false;
};
