#pragma once
// The row above a tab's pages where a search is typed and run: the field,
// the history button, the status and the regex error (both elide so the
// close button stays reachable), previous and next, the hit-list toggle,
// the three options and close. It shows the search controller's state and
// reports clicks; the tab's search does the work. UI thread.

#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

namespace viewer {
class SearchController;
}

namespace ui::search {

class ElidedLabel;

class SearchBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 34;

    // `search` is read on every sync; non-owning, must outlive the bar.
    explicit SearchBar(const ::viewer::SearchController& search, QWidget* parent = nullptr);

    QLineEdit* input() const { return input_; }
    QToolButton* history_button() const { return history_; }
    QToolButton* hit_list_button() const { return hit_list_; }
    // The status line as shown (empty while there is none).
    QString status_text() const;
    bool regex_error_shown() const;

    // Status, error and buttons from the controller; `hit_list_open`: the
    // hit list is shown in the side panel.
    void sync(bool hit_list_open);

signals:
    // Enter in the field (also with Shift or Ctrl); typing runs nothing.
    void entered();
    void history_clicked();
    void previous_clicked();
    void next_clicked();
    void hit_list_clicked();
    void match_case_clicked();
    void whole_word_clicked();
    void regex_clicked();
    void close_clicked();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Texts, tooltips and icons: again when shown and when the language changes.
    void retranslate();

    const ::viewer::SearchController& search_;
    QLineEdit* input_ = nullptr;
    QToolButton* history_ = nullptr;
    ElidedLabel* status_ = nullptr;
    ElidedLabel* error_ = nullptr;
    QToolButton* previous_ = nullptr;
    QToolButton* next_ = nullptr;
    QToolButton* hit_list_ = nullptr;
    QToolButton* match_case_ = nullptr;
    QToolButton* whole_word_ = nullptr;
    QToolButton* regex_ = nullptr;
    QToolButton* close_ = nullptr;
    bool hit_list_open_ = false;
};

}  // namespace ui::search
