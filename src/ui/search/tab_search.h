#pragma once
// One tab's search: the controller over the tab's model and view state, and
// the widgets that show it (the search bar, the history popup, the hit
// list). It handles the search commands for the whole tab, runs the
// controller's part of every frame, and paints the hits through the view.
// The hit list is shown by whoever hosts it (the side panel's hits kind)
// through HitListPanel. UI thread.

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/viewer/search_controller.h"

class QWidget;
class SettingsStore;

namespace model {
class MainModel;
}

namespace ui::viewer {
class MainView;
}

namespace ui::search {

class HitList;
class SearchBar;
class SearchHistoryPopup;

class TabSearch : public QObject {
    Q_OBJECT
public:
    // How the hit list is shown: its panel open (on top), closed, or asked.
    struct HitListPanel {
        std::function<bool()> is_open;
        std::function<void()> open;
        std::function<void()> close;
    };

    // The widgets are made as children of `tab`, whose focus path the
    // commands are registered on. Non-owning `view`; it lives as long as `tab`.
    TabSearch(ui::viewer::MainView* view, std::shared_ptr<model::MainModel> model,
              std::shared_ptr<SettingsStore> settings, QWidget* tab);
    ~TabSearch() override;

    // The widgets are made the first time they are needed; the bar (with
    // its popup) goes to the bar host then.
    SearchBar* bar();
    SearchHistoryPopup* history_popup();
    // Unparented until a host takes it.
    HitList* hit_list();
    ::viewer::SearchController& controller() { return *controller_; }
    void set_hit_list_panel(HitListPanel panel) { panel_ = std::move(panel); }
    void set_bar_host(std::function<void(QWidget*)> place) { place_bar_ = std::move(place); }

    // The tab's frame: the controller's upkeep, the bar, the hit list and
    // the highlight. Runs before the view lays its pages out.
    void frame();
    // Another document or a reload: the run ends, text and options stay.
    void end_run();

    void open_search();
    void close_search();
    // `focus`: the list takes the keys when it opens (the key does, the button does not).
    void toggle_hit_list(bool focus);
    // `first`: the highlight on the first entry (the key), else kept (the button).
    void open_history(bool first);
    // The document's searches as the settings hold them.
    std::vector<std::string> history() const;

private:
    class Port;
    void register_commands(QWidget* tab);
    void changed();
    // The bar's text; empty while there is no bar.
    std::string field() const;
    void sync_hit_list();
    // The list's panel closes because the search found nothing; the focus stays.
    void take_hit_list_away();
    bool hit_list_open() const;
    void forget(const QString& text);
    void clear_history();

    ui::viewer::MainView* view_;
    std::shared_ptr<model::MainModel> model_;
    std::shared_ptr<SettingsStore> settings_;
    std::unique_ptr<Port> port_;
    std::unique_ptr<::viewer::SearchController> controller_;
    SearchBar* bar_ = nullptr;
    SearchHistoryPopup* popup_ = nullptr;
    // Owned by the side panel once it shows it.
    QPointer<HitList> hit_list_;
    HitListPanel panel_;
    std::function<void(QWidget*)> place_bar_;
    // The history popup was asked for while the bar was closed.
    bool history_waiting_ = false;
};

}  // namespace ui::search
