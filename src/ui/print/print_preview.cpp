/*
 * Draws the chosen pages as a scrolling column of paper sheets, using the dialog's state for pages
 * and printer metrics and the model for page sizes and images. A refresh sets the scroll range,
 * works out which sheets are in view, asks the model for their images and updates the footer.
 * Painting then repeats the same window calculation and draws what has arrived so far, with a
 * placeholder for the rest. Scrolling, resizing and a new paper width lead to a refresh; other
 * changes of state need one from outside.
 */
#include "ui/print/print_preview.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>

#include <cmath>

#include "core/i18n/translations.h"
#include "core/print/placement.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/theme_registry.h"

namespace ui::print {

namespace {

// Fills the whole sheet. The printable area is painted white on top, so this grey stays visible as
// the margin the printer cannot reach.
const QColor kPaper(0xE4, 0xE4, 0xE4);
const QColor kPagePlaceholder(0xF5, 0xF5, 0xF5);

}  // namespace

// The state is not owned and is read at each refresh and paint, so it has to stay valid for them.
// The footer may be null.
PrintPreview::PrintPreview(const ::print::PrintDialogState* state, std::shared_ptr<model::MainModel> model,
                           QLabel* footer, QWidget* parent)
    : QAbstractScrollArea(parent), state_(state), model_(std::move(model)), footer_(footer) {
    setObjectName(QStringLiteral("print-preview"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Lets the panel's background show between and beside the sheets.
    viewport()->setAutoFillBackground(false);
    empty_text_ = QString::fromStdString(translations::t("print.error_empty"));
    // A reader hears what the sheets are; without a word of its own the
    // preview goes by the dialog's title.
    const std::string name = translations::t("print.preview");
    // A text equal to its own key is taken as having no translation.
    setAccessibleName(QString::fromStdString(name != "print.preview" ? name : translations::t("print.title")));
}

void PrintPreview::set_paper_width(float width) {
    paper_width_ = width;
    refresh();
}

::print::SheetGeometry PrintPreview::sheet() const {
    // Worked out anew on each call, since the metrics change with the printer and its settings.
    return ::print::sheet_geometry(paper_width_, state_->settings().metrics);
}

std::uint64_t PrintPreview::first_visible() const {
    return ::print::preview_window(static_cast<float>(verticalScrollBar()->value()), sheet().item_height,
                                 static_cast<float>(viewport()->height()), state_->pages().size())
        .first;
}

void PrintPreview::scroll_to_top() { verticalScrollBar()->setValue(0); }

// Ten sheets of 300.5 make 3005 pixels, which in a viewport of 600 gives a range of 0 to 2405.
// Rounding up keeps the last fraction reachable, and a list shorter than the viewport gets 0
// instead of a negative range.
void PrintPreview::update_scroll_range() {
    const float total = sheet().item_height * static_cast<float>(state_->pages().size());
    const int range = std::max(0, static_cast<int>(std::ceil(total)) - viewport()->height());
    verticalScrollBar()->setRange(0, range);
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(40);
}

void PrintPreview::refresh() {
    // Comes before the scroll value is read, because a smaller range pulls that value back. Such a
    // change runs scrollContentsBy() and thus a nested refresh, which finds the range already set
    // and goes no deeper.
    update_scroll_range();
    const auto& pages = state_->pages();
    const auto g = sheet();
    const auto window = ::print::preview_window(static_cast<float>(verticalScrollBar()->value()), g.item_height,
                                              static_cast<float>(viewport()->height()), pages.size());
    if (!pages.empty()) {
        last_requests_ = ::print::preview_requests(window.order, pages, model_->document().page_sizes(),
                                                 state_->rotation(), state_->settings().metrics, g.scale,
                                                 static_cast<float>(devicePixelRatioF()));
        // The last argument is true for a printer set to black and white, so the preview matches
        // the print.
        model_->request_preview(last_requests_, state_->rotation(), !state_->settings().color);
    } else {
        last_requests_.clear();
    }
    // Counts positions among the chosen sheets, not document pages: a first index of 2 out of 12
    // gives "3 / 12".
    const QString count =
        pages.empty() ? QString() : QStringLiteral("%1 / %2").arg(window.first + 1).arg(pages.size());
    if (footer_) footer_->setText(count);
    // The document's page on the first sheet in view, and where it stands.
    const QString description =
        pages.empty() ? QString()
                      : QString::fromStdString(translations::replace_arg(translations::t("history.page"), "page",
                                                                         std::to_string(pages[std::min<std::size_t>(window.first, pages.size() - 1)] + 1))) +
                            QStringLiteral(", ") + count;
    // Page indexes start at zero. With pages 4, 6 and 8 chosen and the second sheet first in view,
    // the description names page 7 and then "2 / 3".
    if (accessibleDescription() != description) setAccessibleDescription(description);
    viewport()->update();
}

void PrintPreview::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    refresh();
}

// Replaces the shifting of pixels with a full refresh, since newly visible sheets also need their
// images requested. The deltas are not needed, as the position is read from the scroll bar.
void PrintPreview::scrollContentsBy(int, int) { refresh(); }

void PrintPreview::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const auto colours = ui::kit::AppColors::global();
    const auto& pages = state_->pages();
    if (pages.empty()) {
        // An empty list with no range error leaves the viewport blank.
        if (state_->range_error()) {
            QFont font = p.font();
            font.setPixelSize(13);
            p.setFont(font);
            p.setPen(ui::kit::to_qcolor(colours.muted_text));
            p.drawText(viewport()->rect(), Qt::AlignCenter, empty_text_);
        }
        return;
    }
    const auto& m = state_->settings().metrics;
    const auto g = sheet();
    const float top = static_cast<float>(verticalScrollBar()->value());
    const auto window = ::print::preview_window(top, g.item_height, static_cast<float>(viewport()->height()),
                                              pages.size());
    const auto& sizes = model_->document().page_sizes();
    const auto& images = model_->printing().preview_images();
    const float left = (static_cast<float>(viewport()->width()) - paper_width_) / 2;
    // The window's last index is inclusive; the second test keeps the loop inside the list.
    for (std::uint64_t i = window.first; i <= window.last && i < pages.size(); ++i) {
        // With sheets 300 apart and a scroll value of 450, sheet 1 starts 150 above the viewport's
        // top, plus the gap, and is drawn in part.
        const float y = static_cast<float>(i) * g.item_height - top + ::print::kItemGap;
        const QRectF paper(left, y, paper_width_, g.paper_height);
        p.fillRect(paper, kPaper);
        p.fillRect(QRectF(left + m.physical_offset_x * g.scale, y + m.physical_offset_y * g.scale,
                          m.printable_width * g.scale, m.printable_height * g.scale),
                   Qt::white);
        const std::uint64_t page = pages[i];
        // Without a known size the sheet stays an empty page of paper.
        if (page >= sizes.size()) continue;
        float w = sizes[page].width;
        float h = sizes[page].height;
        // An odd rotation lays the page on its side, so 595 by 842 is fitted as 842 by 595.
        if (state_->rotation() % 2 == 1) std::swap(w, h);
        const auto placement = ::print::fit_page(w, h, m);
        if (!placement) continue;
        // The placement counts from the corner of the printable area, so the physical offset is
        // added to measure from the paper's edge. With x 30, offset 20 and scale 0.5, the page
        // starts 25 pixels in.
        const QRectF area(left + static_cast<float>(placement->x + m.physical_offset_x) * g.scale,
                          y + static_cast<float>(placement->y + m.physical_offset_y) * g.scale,
                          static_cast<float>(placement->width) * g.scale,
                          static_cast<float>(placement->height) * g.scale);
        p.fillRect(area, kPagePlaceholder);
        if (auto it = images.find(page); it != images.end() && it->second.image) {
            const auto& data = *it->second.image;
            // Wraps the model's pixels without copying them, at four bytes a pixel with no padding
            // between rows. The image must therefore not outlive the data, and it is used just for
            // the draw below, which scales it to the area.
            const QImage image(data.pixels.get(), static_cast<int>(data.width), static_cast<int>(data.height),
                               static_cast<qsizetype>(data.width) * 4, QImage::Format_ARGB32_Premultiplied);
            p.drawImage(area, image);
        }
    }
}

}  // namespace ui::print
