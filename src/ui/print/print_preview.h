#pragma once
// The print dialog's preview: one sheet of the chosen paper per page to
// print, with its unprintable margins, its printable area and the page where
// the printer puts it. Only the sheets in view are drawn, and only they and
// two on either side are asked of the render thread, the visible ones
// first. UI thread only.

#include <QAbstractScrollArea>

#include <memory>

#include "core/model/main_model.h"
#include "core/print/preview_layout.h"
#include "core/print/print_dialog_state.h"

class QLabel;

namespace ui::print {

class PrintPreview : public QAbstractScrollArea {
    Q_OBJECT
public:
    // `state` (not owned) must outlive the widget; the footer shows "k / N".
    PrintPreview(const ::print::PrintDialogState* state, std::shared_ptr<model::MainModel> model, QLabel* footer,
                 QWidget* parent = nullptr);

    // The paper width the dialog's geometry gives.
    void set_paper_width(float width);
    // After any change of the pages, the printer or the model: new requests
    // and a redraw.
    void refresh();
    void scroll_to_top();

    // What the last refresh asked for, for tests.
    const std::vector<engine::PreviewItem>& last_requests() const { return last_requests_; }
    ::print::SheetGeometry sheet() const;
    std::uint64_t first_visible() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void update_scroll_range();

    const ::print::PrintDialogState* state_;
    std::shared_ptr<model::MainModel> model_;
    QLabel* footer_;
    float paper_width_ = 100;
    QString empty_text_;
    std::vector<engine::PreviewItem> last_requests_;
};

}  // namespace ui::print
