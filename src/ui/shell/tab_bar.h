#pragma once
// The row of document tabs ("document-tabs"): titles, path tooltips, a close
// button per tab, and tabs dragged onto another tab or the free part of the
// row. It mirrors the window's tab list and changes nothing itself: every
// click, close and drop goes out as a signal. UI thread.

#include <QTabBar>

#include <optional>
#include <string>
#include <vector>

#include "core/shell/session.h"
#include "core/shell/tab_list.h"
#include "ui/kit/icon_source.h"

class QMimeData;
class QToolButton;

namespace ui::shell {

// Each tab's width when the tabs share `available` fairly: all at their
// natural width when they fit; else every tab wider than a common cap is cut
// to it (never below its floor) and the narrower ones stay whole, the cap the
// widest that fits. Floors that alone do not fit leave every tab at its floor.
std::vector<int> fair_tab_widths(const std::vector<int>& natural, const std::vector<int>& floor, int available);

class TabBar : public QTabBar {
    Q_OBJECT
public:
    // The drag payload: the tab's index when the bar was built, then its title.
    static constexpr const char* kMimeType = "application/x-tarvok-tab";
    static QMimeData* drag_payload(std::size_t index, const QString& title);
    static std::optional<std::size_t> dragged_index(const QMimeData* mime);

    explicit TabBar(QWidget* parent = nullptr);

    // One entry per tab in tab order, and the active one.
    void set_tabs(const std::vector<::shell::TabTitle>& titles, std::size_t active);
    // The close buttons get their icon from here on (with the toolbar: the
    // first paint does not wait for icons).
    void show_close_icons();
    // The close icon as a new bar draws it, for drawing it ahead.
    static ui::kit::IconOrder close_icon_order();
    // The accent edge shown while a tab is dragged over another.
    ::shell::DropEdge drop_edge_of(int index) const;

signals:
    void tab_clicked(std::size_t index);
    void close_clicked(std::size_t index);
    void tab_dropped(std::size_t from, std::size_t to);
    void tab_dropped_at_end(std::size_t from);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override;
    void tabInserted(int index) override;
    void tabRemoved(int index) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The widths the tabs take in the row's width now, worked out once per change.
    const std::vector<int>& shared_widths() const;
    void widths_changed() const { widths_stale_ = true; }
    void restyle();
    void start_drag(int index);
    void set_close_icon(QToolButton& button);
    void set_hover(std::optional<std::size_t> dragged, int over);

    std::optional<QPoint> press_pos_;
    int press_index_ = -1;
    std::optional<std::size_t> dragged_;
    int hover_ = -1;
    bool close_icons_ = false;
    mutable std::vector<int> widths_;
    mutable bool widths_stale_ = true;
    mutable int widths_for_ = -1;
};

// The ghost a dragged tab shows under the pointer: its title in a small box.
QPixmap tab_ghost(const QString& title, const QFont& font);

}  // namespace ui::shell
