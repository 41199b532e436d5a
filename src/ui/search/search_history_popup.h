#pragma once
// The list of the file's earlier searches that drops down under the search
// field: Enter or a click searches a text again, Delete or its forget button
// removes it, the button at the bottom empties the list. Up and down move a
// highlight over the entries and that button, wrapping. It shows what it is
// given and reports what is chosen; the tab's search changes the history.
// UI thread.

#include <QFrame>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace ui::search {

class SearchHistoryPopup : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 260;

    // A popup window of `owner`'s window; the keys it does not take reach
    // the owner's handlers.
    explicit SearchHistoryPopup(QWidget* owner);
    ~SearchHistoryPopup() override;

    // Opens under `anchor` (keeping the highlight unless one is given) and takes the focus.
    void open_under(QWidget* anchor, std::vector<std::string> entries,
                    std::optional<std::optional<std::size_t>> highlight = std::nullopt);
    // The entries again, after a forget or a clear, the popup staying open.
    void set_entries(std::vector<std::string> entries);
    const std::vector<std::string>& entries() const { return entries_; }
    // None, an entry (0..n-1) or the clear button (n).
    std::optional<std::size_t> highlight() const { return highlight_; }

signals:
    void chosen(const QString& text);
    void forget_requested(const QString& text);
    void clear_requested();
    void closed();

protected:
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void register_commands();
    void confirm();
    void remove_highlighted();

    std::vector<std::string> entries_;
    std::optional<std::size_t> highlight_;
    QVBoxLayout* column_ = nullptr;
    std::vector<QWidget*> rows_;
    QWidget* empty_ = nullptr;
    QWidget* footer_ = nullptr;
    QToolButton* clear_ = nullptr;
};

}  // namespace ui::search
