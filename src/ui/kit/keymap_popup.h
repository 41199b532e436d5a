#pragma once
// The key map popup "keymap": a dimmed backdrop over its host (the viewer or
// the page editor) with a panel listing the host's bound commands by group.
// Up and down move the highlight, Enter runs the highlighted command in the
// host, Escape or the close button closes. UI thread only.

#include <QWidget>

#include <cstddef>
#include <vector>

#include "core/commands/keymap_table.h"

class QFrame;
class QLabel;
class QListWidget;
class QToolButton;

namespace ui::kit {

class KeymapPopup : public QWidget {
    Q_OBJECT
public:
    // `host` is the parent and gets the focus back on every close.
    KeymapPopup(QWidget* host, bool for_editor, int list_max_height);

    bool is_open() const { return open_; }
    // Opening starts on the first entry with the list at its top.
    void toggle();
    void open();
    void close_map();

    // The host calls this from each of its renders: while open the list is
    // built afresh from the bindings, the popup covers the host above
    // whatever the host drew, and it takes the keys back.
    void host_rendered();
    void set_list_max_height(int height) { list_max_height_ = height; }
    int list_max_height() const { return list_max_height_; }

    std::size_t highlight() const { return highlight_; }
    std::size_t entry_count() const { return count_; }
    // The entries as last built, and the items the list shows.
    const std::vector<commands::KeymapItem>& items() const { return items_; }
    QFrame* panel() const { return panel_; }
    QListWidget* list() const { return list_; }
    QLabel* hint() const { return hint_; }
    // Closes, then runs the command of entry `index` in the host once the
    // current event is over; past the end it only closes.
    void run_entry(std::size_t index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Tab stays on the panel: nothing behind the backdrop takes the keys.
    bool focusNextPrevChild(bool next) override;

private:
    void refresh();
    void step(bool forward);
    void bring_highlight_into_view();
    void fill_list(std::vector<commands::KeymapItem> items);
    void apply_look();
    void place_panel();
    // Tells a screen reader the highlighted row has the focus.
    void announce_highlight();

    QWidget* host_;
    bool for_editor_;
    int list_max_height_;
    bool open_ = false;
    std::size_t highlight_ = 0;
    std::size_t count_ = 0;
    std::vector<commands::KeymapItem> items_;
    QFrame* panel_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* hint_ = nullptr;
    QToolButton* close_ = nullptr;
    QListWidget* list_ = nullptr;
    QString look_;  // the colours and texts last applied
};

}  // namespace ui::kit
