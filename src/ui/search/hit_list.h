#pragma once
// The search hits as a list for the side panel: one 28-px row per hit with
// its page label and the text around it, the current hit marked and kept in
// view. A virtual list: rows are painted from the model's hits as they come
// into view, a row's place is its number times its height, and the list is
// rebuilt only when the hit set changes. While a
// search runs it shows only "searching". Up and down step through the hits,
// Escape closes the list, a press on a row makes that hit current; the tab's
// search does the work. UI thread.

#include <QFont>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QLabel;
class QAbstractItemView;
class QStackedLayout;

namespace ui::search {

struct HitRowText {
    QString label;
    QString text;
    // Where the match lies in `text`: [match_begin, match_end).
    qsizetype match_begin = 0;
    qsizetype match_end = 0;
};

// The row's text as it fits `width`: whole when it can; else from a word
// before the match on, after "…", so that the match stays in view, and cut
// with "…" at the end.
QString fit_row_text(const HitRowText& row, const QFont& font, int width);

class HitRowModel;
class HitRowDelegate;

class HitList : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 28;

    explicit HitList(QWidget* parent = nullptr);
    ~HitList() override;

    // Where the painted rows take their texts; called for visible rows only.
    void set_row_source(std::function<HitRowText(std::uint64_t row)> source);
    // The hit set is the search's generation and its count: the rows are
    // rebuilt only when either changes. `searching`: the search has not
    // finished; the list has no rows until it has.
    void sync(std::uint64_t generation, std::uint64_t count, bool searching, std::optional<std::uint64_t> current);
    // Gives the keys to the list (the "searching" text takes none).
    void focus_list();

    QAbstractItemView* list() const { return list_; }
    std::uint64_t row_count() const;
    std::optional<std::uint64_t> current() const { return current_; }
    // Row paints since the list was made: only rows in view are painted.
    std::uint64_t painted_rows() const;
    // Rows the view has asked the model for since the list was made: a
    // rebuild of any size asks only for the rows in view.
    std::uint64_t indexes_made() const;
    // Times the rows were rebuilt.
    std::uint64_t rebuilds() const { return rebuilds_; }
    // The text a row shows at the list's width now.
    QString shown_text(std::uint64_t row) const;

signals:
    void next_requested();
    void previous_requested();
    void close_requested();
    void row_pressed(std::uint64_t row);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retheme();
    void follow_current();

    QStackedLayout* stack_ = nullptr;
    QLabel* searching_ = nullptr;
    QAbstractItemView* list_ = nullptr;
    HitRowModel* model_ = nullptr;
    HitRowDelegate* delegate_ = nullptr;
    std::optional<std::uint64_t> generation_;
    std::optional<std::uint64_t> current_;
    std::uint64_t rebuilds_ = 0;
};

}  // namespace ui::search
