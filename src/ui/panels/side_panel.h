#pragma once
// The side column left of the pages: a header with a tab per open panel and
// a close button, and the shown panel's content (outline, bookmarks,
// thumbnails, or the search's hit list). It owns the panels' state and
// wires it to the tab's view and the settings. UI thread.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/shell/status_items.h"
#include "core/viewer/side_panels.h"

class QHBoxLayout;
class QStackedWidget;
class QToolButton;
class SettingsStore;

namespace ui::viewer {
class MainView;
}

namespace ui::panels {

class BookmarkActions;
class BookmarkPanel;
class OutlinePanel;
class ThumbnailPanel;

class SidePanel : public QWidget {
    Q_OBJECT
public:
    // `view` and `settings` must outlive the panel (the tab holds all three).
    SidePanel(ui::viewer::MainView* view, std::shared_ptr<SettingsStore> settings, QWidget* parent = nullptr);
    ~SidePanel() override;

    const ::viewer::SidePanels& state() const { return state_; }
    // The four toggles, with their highlight and focus follow-ups.
    void toggle(::viewer::SidePanel kind);
    // A pressed tab: that panel shows; nothing else moves.
    void show_kind(::viewer::SidePanel kind);
    // The close button: every panel closes.
    void close_all();
    // Takes the bookmark panel out (its rows are gone).
    void drop_bookmark_panel();

    // Where the hits slot takes the search's hit list from, the first time
    // it shows; the panel owns the list then.
    void set_hit_list_source(std::function<QWidget*()> source);
    QWidget* hit_list() const { return hit_list_; }

    // Reads the view, the model and the settings again: rows, marks,
    // thumbnails, the header and whether the column shows.
    void sync();

    // The header and the panels are made the first time the column shows or
    // one of them is asked for; the state and the marks are kept before that.
    OutlinePanel* outline_panel();
    BookmarkPanel* bookmark_panel();
    ThumbnailPanel* thumbnail_panel();
    BookmarkActions* bookmark_actions() const { return actions_.get(); }

    // Verbs of the panels' keys and pointers.
    void go_to_outline_entry(std::size_t index);
    // A jump from a bookmark or a thumbnail: history, then animated.
    void go_to_entry_page(std::uint64_t page);
    void step_outline(int step);
    void step_bookmarks(int step);
    void confirm_bookmark();
    void rename_bookmark_key();
    void remove_bookmark_key();
    void step_thumbnails(std::int64_t step, bool by_rows);
    void confirm_thumbnail();
    // The grid's last layout: its columns and the pages it wants.
    void thumbnail_grid(std::uint64_t columns, ::viewer::PageRange range);

    std::optional<std::size_t> current_outline_row() const { return current_outline_; }

signals:
    // The set of open panels changed (the toolbar's toggles show it).
    void open_changed();
    // The close button or another kind's toggle (a key, Escape in its
    // panel): the search no longer brings the hit list back by itself.
    void hit_list_unwanted();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The panels say what the user did; the column acts on it.
    void connect_panels();
    // Makes the header and the panels, filled from the state kept so far.
    void build();
    bool built() const { return content_ != nullptr; }
    ::viewer::PanelFacts facts() const;
    void follow(const ::viewer::PanelStep& step);
    void sync_header();
    void fit_tabs();
    void sync_outline();
    void sync_bookmarks();
    void sync_visibility();
    QWidget* content_of(::viewer::SidePanel kind) const;

    ui::viewer::MainView* view_;
    std::shared_ptr<SettingsStore> settings_;
    std::uint64_t subscription_ = 0;
    ::viewer::SidePanels state_;
    std::unique_ptr<BookmarkActions> actions_;

    QWidget* header_ = nullptr;
    QHBoxLayout* tabs_ = nullptr;
    QToolButton* close_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QWidget* empty_hits_ = nullptr;
    OutlinePanel* outline_ = nullptr;
    BookmarkPanel* bookmarks_ = nullptr;
    ThumbnailPanel* thumbnails_ = nullptr;
    QWidget* hit_list_ = nullptr;
    std::function<QWidget*()> hit_list_source_;

    std::vector<::viewer::SidePanel> header_kinds_;
    // The theme changed: the header is styled again whatever it shows.
    bool header_stale_ = false;
    std::optional<::viewer::SidePanel> header_shown_;
    // What the rows were built from: another document may have as many entries.
    std::vector<std::tuple<std::string, std::optional<std::uint32_t>, std::uint8_t>> built_outline_;
    // The outline's pages, as the current row is looked up each frame.
    std::vector<::shell::OutlineRow> outline_pages_;
    bool outline_built_ = false;
    std::optional<std::size_t> current_outline_;
    // The entry last gone to from the outline panel, and its page.
    std::optional<std::size_t> chosen_outline_;
    std::optional<std::uint64_t> chosen_page_;
    std::vector<::viewer::SidePanel> told_open_;
};

}  // namespace ui::panels
