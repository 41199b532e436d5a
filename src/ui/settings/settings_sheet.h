#pragma once
// The settings sheet: a panel at the right edge of the window root over a
// tinted backdrop, with the display, history, behaviour and other groups as
// an accordion ("settings-groups"), and Apply and Cancel in its footer. The
// strength slider previews its value in the viewer that opened the sheet
// while it moves; every way of closing ends that preview. UI thread.

#include <QPointer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/config/app_config.h"
#include "core/settings/settings_form.h"

class QComboBox;
class QFrame;
class QGraphicsOpacityEffect;
class QLabel;
class QPushButton;
class QScrollArea;
class QSlider;
class QToolButton;

namespace ui::settings {

class NumberInput;

class SettingsSheet : public QWidget {
    Q_OBJECT
public:
    // Stores the collected record and hands it to every tab.
    using ApplyRecord = std::function<void(AppConfig)>;

    // Covers `root` and takes the focus. The strength row is off until
    // set_strength_enabled says the opening view can preview it.
    SettingsSheet(QWidget* root, const AppConfig& config, ApplyRecord apply);
    ~SettingsSheet() override;

    // The footer's buttons.
    void apply();
    void cancel();
    // Closes without applying; the preview ends.
    void close_sheet();

    // The controls as the form reads them.
    settings_form::SettingsForm form() const;
    // The set of open groups, one bit per group (display 1, history 2, behaviour 4, other 8).
    std::uint8_t open_groups() const { return group_state_; }
    void toggle_group(std::size_t index);
    bool strength_enabled() const { return strength_enabled_; }
    // Whether the view that opened the sheet shows an inverted document with pages.
    void set_strength_enabled(bool enabled);
    bool backdrop_shown() const;

signals:
    // Once, by whichever way the sheet closes.
    void closed();
    // The slider moved: the opening view previews this strength.
    void strength_previewed(std::uint8_t strength);
    // The preview is over, by Apply, Cancel or any other close.
    void preview_ended();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Tab and shift+Tab go round the sheet's own controls.
    bool focusNextPrevChild(bool next) override;

private:
    QWidget* build_panel(const AppConfig& config);
    QComboBox* make_select(std::initializer_list<const char*> keys, std::optional<std::size_t> row);
    QWidget* strength_row();
    void refresh_other_group();
    void show_default_app(bool is_default);
    // Sync of what follows the view and the focus: the strength row and the backdrop.
    void refresh();
    enum class StrengthKey { Handled, PassOn, NotOurs };
    StrengthKey strength_key(int key, Qt::KeyboardModifiers modifiers);
    void end_preview();
    // The controls Tab stops at, in the window's tab order.
    std::vector<QWidget*> tab_stops() const;
    // The focus never rests behind the backdrop while the sheet is open.
    void keep_focus(QWidget* old, QWidget* now);

    bool strength_enabled_ = false;
    ApplyRecord apply_;
    bool closing_ = false;
    settings_form::SettingsForm form_;
    std::uint8_t group_state_ = 0;

    QFrame* panel_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    std::array<QToolButton*, 4> group_titles_{};
    std::array<QWidget*, 4> group_bodies_{};
    QComboBox* language_ = nullptr;
    QComboBox* theme_ = nullptr;
    QComboBox* view_mode_ = nullptr;
    QComboBox* page_layout_ = nullptr;
    QComboBox* cover_ = nullptr;
    QComboBox* binding_ = nullptr;
    QComboBox* zoom_ = nullptr;
    NumberInput* history_limit_ = nullptr;
    NumberInput* search_history_limit_ = nullptr;
    NumberInput* scroll_speed_ = nullptr;
    NumberInput* scroll_easing_ = nullptr;
    QComboBox* restore_page_ = nullptr;
    QComboBox* battery_saver_ = nullptr;
    QComboBox* backup_ = nullptr;
    QFrame* strength_row_ = nullptr;
    QSlider* strength_ = nullptr;
    QGraphicsOpacityEffect* strength_opacity_ = nullptr;
    QPushButton* default_app_ = nullptr;
    std::uint64_t default_app_check_ = 0;  // the latest check of the default application
    QLabel* pdfium_version_ = nullptr;
};

}  // namespace ui::settings
