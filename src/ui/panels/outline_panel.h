#pragma once
// The outline panel: the document's outline as 24-px rows, indented by
// depth, the current entry filled and the keyboard highlight outlined.
// Only the rows in view are painted. Titles are painted as plain text.

#include <QAbstractScrollArea>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ui::panels {

class OutlinePanel : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 24;

    struct Row {
        QString title;  // on one line already
        std::uint64_t depth = 0;
        bool has_destination = false;
    };

    explicit OutlinePanel(QWidget* parent = nullptr);
    ~OutlinePanel() override;

    void set_rows(std::vector<Row> rows);
    const std::vector<Row>& rows() const { return rows_; }
    void set_marks(std::optional<std::size_t> current, std::optional<std::uint64_t> highlight);
    // Scrolls only as far as needed to show the row.
    void scroll_to(std::size_t row);
    // The row under a point of the viewport; none below the last.
    std::optional<std::size_t> row_at(QPoint viewport_point) const;

    // The outline as a tree: each row's parent (none at the top) and children.
    std::optional<std::size_t> parent_of(std::size_t row) const { return parents_[row]; }
    const std::vector<std::size_t>& children_of(std::optional<std::size_t> row) const {
        return row ? children_[*row] : top_;
    }
    // Counts every change of the rows: a screen reader's item of other rows is gone.
    std::uint64_t rows_generation() const { return generation_; }
    std::optional<std::size_t> current() const { return current_; }
    std::optional<std::uint64_t> highlight() const { return highlight_; }

signals:
    // What the user did; the side column acts on it.
    void stepped(int step);
    void confirmed();
    void row_chosen(std::size_t row);
    void close_requested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void update_range();
    // Tells a screen reader where the highlight is.
    void tell_highlight(bool selection);

    std::vector<Row> rows_;
    std::optional<std::size_t> current_;
    std::optional<std::uint64_t> highlight_;
    std::vector<std::optional<std::size_t>> parents_;
    std::vector<std::vector<std::size_t>> children_;
    std::vector<std::size_t> top_;
    std::uint64_t generation_ = 0;
};

// Keeps `row` of `row_height` in a viewport of `height` at `offset`, moving
// only as far as needed.
int nearest_scroll(int offset, int height, int row_top, int row_height);

}  // namespace ui::panels
