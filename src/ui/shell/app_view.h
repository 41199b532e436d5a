#pragma once
// The main window's content: the tabs, each holding the document view of one
// tab, the engine's start-up error, and the hooks that record the open
// documents and the window placement when the window closes or the program
// quits.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/config/app_config.h"
#include "core/config/settings_store.h"
#include "core/engine/render_thread.h"
#include "ui/shell/document_tab.h"

class QStackedWidget;
class QTabBar;

namespace engine {
class PdfiumService;
}

// The detail the engine failure box shows for a render thread that did not start.
std::string engine_start_text(const engine::EngineStartFailure& failure);

class AppView : public QWidget {
    Q_OBJECT
public:
    struct Tab {
        // The tab's document view, under the key context PdfViewer.
        QWidget* view = nullptr;
        // Owned by the view; none when the engine did not start and the tab
        // is a stand-in that only remembers what was handed to it.
        DocumentTab* document = nullptr;
        std::optional<std::string> stand_in_path;
        // The tab that asked for this one's file; none when the tab took a
        // file itself. It is active again when the file cannot be opened.
        QPointer<QWidget> opener;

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
    };

    AppView(Options options, QWidget* window);
    ~AppView() override;

    const std::vector<Tab>& tabs() const { return tabs_; }
    std::size_t active_index() const { return active_; }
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
    void close_tab(std::size_t index);

    // The placement last captured from the window.
    const WindowState& window_state() const { return window_state_; }
    // Writes every open document and the window placement in one save.
    void record_session();

    const AppConfig& config() const { return settings_->current(); }
    SettingsStore& settings() const { return *settings_; }
    const QTabBar& tab_bar() const { return *tab_bar_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    std::size_t add_tab();
    void activate(std::size_t index);
    void report_engine_error();
    void sync_tab_bar();
    void close_tab_if_empty(const DocumentTab* document);

    std::shared_ptr<engine::PdfiumService> service_;
    std::optional<engine::EngineStartFailure> engine_error_;
    bool engine_failed_ = false;
    std::shared_ptr<SettingsStore> settings_;
    std::function<void()> end_process_;
    QPointer<QWidget> window_;
    QTabBar* tab_bar_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    std::vector<Tab> tabs_;
    std::size_t active_ = 0;
    WindowState window_state_;
    bool rendered_ = false;
};
