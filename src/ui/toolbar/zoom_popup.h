#pragma once
// The zoom popup "zoom-popover": the view's custom-zoom field and the three
// presets, under the toolbar's zoom button. A highlight rings over the field
// and the rows with up and down; Enter applies a row or the typed percentage
// and closes. UI thread only.

#include <QFrame>
#include <QPointer>

#include <array>
#include <cstddef>
#include <optional>

class QLineEdit;
class QVBoxLayout;

namespace ui::toolbar {

class ToolbarTarget;
class ZoomRow;

class ZoomPopup : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 160;

    explicit ZoomPopup(QWidget* parent);
    ~ZoomPopup() override;

    // Non-owning; the view whose zoom the popup shows and sets.
    void set_target(ToolbarTarget* target);

    // Shows the popup under `anchor` with the zoom mode's row highlighted and
    // the focus on the preset list.
    void open_under(QWidget* anchor);
    std::optional<std::size_t> highlight() const { return highlight_; }
    QWidget* list() const { return list_; }

    // The list commands: up and down ring over the field and the rows.
    void move_highlight(bool down);
    void confirm();
    void choose(std::size_t row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void sync_rows();
    void borrow_input();
    void hand_back_input();
    void restyle();

    QPointer<ToolbarTarget> target_;
    QPointer<QLineEdit> input_;
    QWidget* input_box_ = nullptr;
    QVBoxLayout* input_layout_ = nullptr;
    QWidget* divider_ = nullptr;
    QWidget* list_ = nullptr;
    std::array<ZoomRow*, 3> rows_{};
    std::optional<std::size_t> highlight_;
};

}  // namespace ui::toolbar
