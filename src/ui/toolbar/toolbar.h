#pragma once
// The 36-px toolbar of the active tab. Its widgets are built once; each
// change of the view recomputes the Qt-free toolbar model and copies it onto
// them. Groups that do not fit go into the overflow button's menu, and the
// history and zoom buttons open their popups under themselves. UI thread only.

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/config/settings_store.h"
#include "core/toolbar/collapse.h"
#include "core/toolbar/toolbar_model.h"
#include "ui/kit/icon_source.h"
#include "ui/toolbar/toolbar_target.h"

class QLabel;
class QToolButton;
class QHBoxLayout;

namespace ui::kit {
class PopupMenu;
}

namespace ui::toolbar {

class HistoryPopup;
class ZoomPopup;

class Toolbar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 36;

    // `settings` (not null) gives the history and the file's bookmarks;
    // `open_entry` opens a history entry's path (the tab's opening function).
    Toolbar(std::shared_ptr<SettingsStore> settings, std::function<void(const std::string&)> open_entry,
            QWidget* parent = nullptr);
    ~Toolbar() override;

    // The icons a new toolbar draws in the current theme, for drawing them
    // ahead (ui::kit::IconsDrawnAhead).
    static std::vector<ui::kit::IconOrder> icon_orders(qreal device_pixel_ratio);

    // The view the toolbar shows and acts on; non-owning, none for no view.
    // The toolbar follows its changed() signal.
    void set_target(ToolbarTarget* target);
    ToolbarTarget* target() const { return target_; }

    // Registers the two popup commands on `scope` (the window root), so that
    // ctrl-q and ctrl-h reach them from anywhere below it.
    void register_commands(QWidget* scope);

    void open_zoom_popup();
    void open_history_popup();
    ZoomPopup* zoom_popup() const { return zoom_popup_; }
    // Made the first time it is asked for: the first frame does not show it.
    HistoryPopup* history_popup();
    ui::kit::PopupMenu* overflow_menu() const { return overflow_menu_; }

    // Recomputes the model and the collapse now.
    void refresh();
    const ::toolbar::ToolbarModel& model() const { return model_; }
    const std::vector<std::uint8_t>& visible_groups() const { return visible_; }
    const std::vector<float>& group_widths() const { return widths_; }
    QWidget* group(std::size_t index) const { return groups_[index]; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QToolButton* make_button(::toolbar::Button button, QWidget* group);
    void clicked(::toolbar::Button button);
    void apply_model();
    void update_collapse();
    void restyle();
    void fit_zoom_button();
    void build_overflow_menu();
    void borrow_page_input();
    void hand_back_page_input();
    void fit_page_texts();

    std::shared_ptr<SettingsStore> settings_;
    SettingsStore::Subscription subscription_ = 0;
    QPointer<ToolbarTarget> target_;
    QMetaObject::Connection target_connection_;

    std::array<QToolButton*, ::toolbar::kButtonCount> buttons_{};
    std::array<QWidget*, ::toolbar::kGroupCount> groups_{};
    QWidget* page_box_ = nullptr;
    QHBoxLayout* page_box_layout_ = nullptr;
    QPointer<QWidget> borrowed_page_input_;
    QLabel* page_count_ = nullptr;
    QWidget* overflow_spacer_ = nullptr;
    ui::kit::PopupMenu* overflow_menu_ = nullptr;
    ZoomPopup* zoom_popup_ = nullptr;
    HistoryPopup* history_popup_ = nullptr;
    std::function<void(const std::string&)> open_entry_;
    QString forget_tooltip_;

    ::toolbar::ToolbarModel model_;
    ::toolbar::ToolbarShortcuts shortcuts_;
    std::size_t shortcuts_from_ = static_cast<std::size_t>(-1);  // bindings count they were read at
    std::vector<float> widths_;
    std::vector<std::uint8_t> visible_{0, 1, 2, 3};
    // The flags the overflow menu shows, as of the last refresh.
    bool continuous_ = true;
    bool spread_ = false;
    bool in_restyle_ = false;
    // The page count the count label and "page-last" were sized for, and that width.
    std::optional<std::uint64_t> sized_for_;
    int last_page_width_ = 0;
};

}  // namespace ui::toolbar
