#pragma once
// The bookmark panel: the last-read row and the bookmarks, each with its page
// label, its label cut with "…", and rename and remove buttons; a clear
// button below; "No bookmarks" when there is nothing. Labels are plain text.

#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

#include "core/viewer/bookmark_rows.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace ui::panels {

class BookmarkPanel : public QWidget {
    Q_OBJECT
public:
    explicit BookmarkPanel(QWidget* parent = nullptr);

    // `page_labels` gives each row's page label text.
    void set_rows(const std::vector<::viewer::BookmarkRow>& rows, const std::vector<QString>& page_labels,
                  std::optional<std::uint64_t> highlight);
    const std::vector<::viewer::BookmarkRow>& rows() const { return rows_; }

signals:
    // What the user did; the side column acts on it. The keys act on the
    // highlighted row, the buttons on their own.
    void stepped(int step);
    void confirmed();
    void rename_requested();
    void remove_requested();
    void close_requested();
    void page_chosen(std::uint64_t page);
    void rename_clicked(std::uint64_t page);
    void remove_clicked(::viewer::BookmarkRow row);
    void clear_clicked();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void rebuild(const std::vector<QString>& page_labels);
    void sync_highlight();
    // Tells a screen reader where the highlight is.
    void tell_highlight(bool selection);
    void set_clear_highlighted(bool on);

    std::vector<::viewer::BookmarkRow> rows_;
    std::vector<QString> labels_;
    std::optional<std::uint64_t> highlight_;
    bool built_ = false;
    QLabel* empty_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* list_layout_ = nullptr;
    QWidget* footer_ = nullptr;
    QPushButton* clear_ = nullptr;
    std::vector<QWidget*> row_widgets_;
};

}  // namespace ui::panels
