#pragma once
// The main window's content and the owner of the tabs: the toolbar slot,
// the 32-px tab row, the active tab's view and the status bar, top to
// bottom; which tab a file opens in, switching, closing and reordering (the
// index rules are shell::TabList's, mirrored here), the engine's start-up
// error once, and the session written when the window closes or the
// program quits. UI thread.

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/config/app_config.h"
#include "core/config/settings_store.h"
#include "core/engine/render_thread.h"
#include "core/shell/session.h"
#include "core/shell/tab_list.h"
#include "ui/shell/document_tab.h"

class QStackedWidget;
class QTabBar;

namespace engine {
class PdfiumService;
}
namespace ui::viewer {
class MainView;
}

namespace ui::toolbar {
class Toolbar;
class ToolbarTarget;
}  // namespace ui::toolbar

namespace ui::shell {

class StatusBar;
class TabBar;

// The detail the engine failure box shows for a render thread that did not start.
std::string engine_start_text(const engine::EngineStartFailure& failure);

class AppView : public QWidget {
    Q_OBJECT
public:
    struct Tab {
        ::shell::TabId id = 0;
        // The tab's document view, under the key context PdfViewer.
        QWidget* view = nullptr;
        // Owned by the view; none when the engine did not start and the tab
        // is a stand-in that only remembers what was handed to it.
        DocumentTab* document = nullptr;
        std::optional<std::string> stand_in_path;
        // What the toolbar acts on while this tab is active; owned by the document.
        ui::toolbar::ToolbarTarget* toolbar_target = nullptr;

        // The document the tab shows or opens; none for an empty tab.
        std::optional<std::string> path() const { return document ? document->path() : stand_in_path; }
    };

    struct Options {
        std::shared_ptr<engine::PdfiumService> service;
        std::optional<engine::EngineStartFailure> engine_error;
        std::optional<std::string> file;
        // Shared by every tab; must not be null.
        std::shared_ptr<SettingsStore> settings;
        // Ends the process after the engine error box (exit code 1 by default).
        std::function<void()> end_process;
        // Runs once as the window closes or the program quits, before the
        // session is written: the instance stops taking hand-offs.
        std::function<void()> quitting;
    };

    AppView(Options options, QWidget* window);
    ~AppView() override;

    const std::vector<Tab>& tabs() const { return tabs_; }
    std::size_t active_index() const { return list_->active(); }
    // The active tab's view, or the first tab's when the index is out of range.
    QWidget* active_viewer() const;

    // Opens as if the active tab had asked for it.
    void open_path_from_active(const std::string& path);
    // The path is made absolute first; one that names no regular file
    // (a FIFO, a device, a folder) is refused with the open error. A tab that
    // shows the path already is activated; else the requester takes it when
    // it shows no document; else a new tab opens.
    void open_path(const std::string& path, std::size_t requester);

    void next_tab();
    void prev_tab();
    void activate_tab(std::size_t index);
    // An inactive tab closes without being activated first.
    void close_tab(std::size_t index);
    // The tab of `view` goes when it was made for a file that left it
    // without a document; its opener's tab becomes active again.
    void close_tab_if_empty(const QWidget* view);
    // Reorders without moving the active document or the focus.
    void move_tab(std::size_t from, std::size_t to);

    // The settings sheet's Apply in the tab at `sender`: the store keeps the
    // placement, printer and history, and every tab's view takes the rest
    // from its next view request on.
    void apply_settings(AppConfig next, std::size_t sender);
    // The settings sheet over the window for the active tab (ctrl-, and the toolbar's button).
    void open_settings_sheet();
    QWidget* settings_sheet() const { return settings_sheet_; }

    // Each tab's label and tooltip, in tab order.
    std::vector<::shell::TabTitle> tab_titles() const;

    // The placement last captured from the window.
    const WindowState& window_state() const { return window_state_; }
    // Writes every open document and the window placement in one save.
    void record_session();
    // The window's close and the program's quit both ask; the first writes.
    void save_session_once();

    // The tab whose password prompt or page editor is up: it stays the one
    // shown while that is up, and files handed over meanwhile open behind it.
    std::optional<std::size_t> holding_tab() const;

    const AppConfig& config() const { return settings_->current(); }
    SettingsStore& settings() const { return *settings_; }
    // The row as it stands once the changes of this turn are in.
    const QTabBar& tab_bar() const;
    TabBar& document_tabs() const;
    StatusBar& status_bar() const { return *status_bar_; }
    // Where the toolbar goes; empty until one is placed there.
    QWidget* toolbar_slot() const { return toolbar_slot_; }
    // Built right after the window's first paint (toolbar_built); none before.
    ui::toolbar::Toolbar* toolbar() const { return toolbar_; }

signals:
    void toolbar_built();

public:

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    Tab make_tab();
    std::size_t index_of(::shell::TabId id) const;
    void show_active();
    // After the active tab changed: the bars, the view's layout and the
    // keyboard follow (the popups of the tab left go in show_active).
    void show_switched();
    void close_popups();
    void refresh_active_view();
    void focus_active_view();
    void report_engine_error();
    void schedule_toolbar();
    void build_toolbar();
    // The row follows titles, order and the active tab at most once per
    // turn of the event loop: a burst of opens lays it out once.
    void sync_tab_bar();
    void flush_tab_bar() const;
    void sync_status_bar();
    ::shell::TabDocument tab_document(const Tab& tab) const;

    std::shared_ptr<engine::PdfiumService> service_;
    std::optional<engine::EngineStartFailure> engine_error_;
    bool engine_failed_ = false;
    std::shared_ptr<SettingsStore> settings_;
    SettingsStore::Subscription open_source_ = 0;
    std::function<void()> end_process_;
    std::function<void()> quitting_;
    QPointer<QWidget> window_;
    static constexpr int kTabRowHeight = 32;
    QWidget* toolbar_slot_ = nullptr;
    ui::toolbar::Toolbar* toolbar_ = nullptr;
    bool toolbar_scheduled_ = false;
    bool toolbar_deadline_set_ = false;
    // The file given at start: the toolbar waits for its first page, this long at most.
    static constexpr int kToolbarWaitMs = 250;
    // How long the last write of the settings waits for another process's lock.
    static constexpr std::chrono::seconds kLastSettingsWait{5};
    // A file opened at start: the toolbar waits for its page's tiles.
    bool waits_for_page_ = false;
    QWidget* tab_row_ = nullptr;
    TabBar* tab_bar_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    StatusBar* status_bar_ = nullptr;
    // In tab order, as list_ holds their ids.
    std::vector<Tab> tabs_;
    // The tab the stack shows; its menus go when another takes its place.
    ::shell::TabId shown_ = 0;
    std::optional<::shell::TabList> list_;
    ::shell::TabId next_id_ = 1;
    WindowState window_state_;
    bool rendered_ = false;
    bool session_saved_ = false;
    mutable bool tab_bar_pending_ = false;
    QPointer<QWidget> settings_sheet_;
    // What had the keyboard when the sheet opened; it gets it back.
    QPointer<QWidget> focus_before_sheet_;
};

}  // namespace ui::shell
