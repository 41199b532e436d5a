#pragma once
// The recent-files popup "history-popover" under the toolbar's history
// button: one row per history entry (file name, folder, page), a forget button
// on each and "clear all" under them. Up and down move a highlight over the
// rows and the clear button; Enter opens or clears, Delete and Backspace
// forget. Every change is a load, change and save through the settings store.
// UI thread only.

#include <QFrame>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/config/settings_store.h"
#include "core/toolbar/popup_lists.h"

class QPushButton;
class QVBoxLayout;
class QLabel;

namespace ui::toolbar {

class HistoryRowWidget;

class HistoryPopup : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 420;

    // `settings` is not null; `open_entry` opens a path (the tab's opening function).
    HistoryPopup(std::shared_ptr<SettingsStore> settings, std::function<void(const std::string&)> open_entry,
                 QWidget* parent);
    ~HistoryPopup() override;

    // Re-reads the history from the file, shows the popup under `anchor` and
    // gives it the focus.
    void open_under(QWidget* anchor);

    const ::toolbar::ListCursor& cursor() const { return cursor_; }
    const std::vector<::toolbar::HistoryRow>& rows() const { return rows_; }
    void set_forget_tooltip(const QString& text);

    // The list commands and clicks.
    void prev();
    void next();
    void confirm();
    void remove_highlighted();
    void open_row(std::size_t row);
    void forget_row(std::size_t row);
    void clear_all();

private:
    void rebuild();
    void sync_highlight();
    void restyle();

    std::shared_ptr<SettingsStore> settings_;
    SettingsStore::Subscription subscription_ = 0;
    std::function<void(const std::string&)> open_entry_;
    std::vector<::toolbar::HistoryRow> rows_;
    ::toolbar::ListCursor cursor_{std::nullopt, true};

    QVBoxLayout* rows_layout_ = nullptr;
    std::vector<HistoryRowWidget*> row_widgets_;
    QLabel* empty_ = nullptr;
    QWidget* footer_ = nullptr;
    QPushButton* clear_ = nullptr;
    QString forget_tooltip_;
};

}  // namespace ui::toolbar
