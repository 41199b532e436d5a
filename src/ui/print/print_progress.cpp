/*
 * Shows how far a print job has come and passes the user's wish to stop it back to the model. A
 * Print change from the model leads to sync(), which hands the counts to the ring and derives the
 * Cancel button's text and state from the cancel flag. The button and Escape both end in the
 * model's cancel_print(), and neither closes the dialog. finishing_ decides whether a close
 * request goes through, and finish() sets it.
 */
#include "ui/print/print_progress.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "core/i18n/translations.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/theme_registry.h"

namespace ui::print {

class ProgressRing : public QWidget {
public:
    explicit ProgressRing(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("print-progress"));
        setFixedSize(88, 88);
    }
    void set(std::uint64_t done, std::uint64_t total) {
        done_ = done;
        total_ = total;
        update();
    }
    QString text() const { return QStringLiteral("%1 / %2").arg(done_).arg(total_); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Without a total the ring stays empty, which also avoids a division by zero. 3 of 12
        // gives 25, and a done above the total stops at 100.
        const float percent = total_ == 0 ? 0.0f
                                          : std::clamp(static_cast<float>(done_) / static_cast<float>(total_) * 100.0f,
                                                       0.0f, 100.0f);
        // A 6 px pen reaches 3 px beyond its path, so the 5 px inset keeps the stroke inside the
        // widget.
        const QRectF ring = QRectF(rect()).adjusted(5, 5, -5, -5);
        QPen track(palette().color(QPalette::Mid), 6);
        p.setPen(track);
        p.drawEllipse(ring);
        QPen fill(ui::kit::to_qcolor(ui::kit::AppColors::global().drag_border), 6, Qt::SolidLine, Qt::RoundCap);
        p.setPen(fill);
        // Qt counts arcs in sixteenths of a degree: the start is twelve o'clock and a negative
        // span runs clockwise, so 25 percent spans -1440.
        p.drawArc(ring, 90 * 16, -static_cast<int>(percent / 100.0f * 360.0f * 16));
        QFont font = p.font();
        font.setPixelSize(14);
        p.setFont(font);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    std::uint64_t done_ = 0;
    std::uint64_t total_ = 0;
};

PrintProgressDialog::PrintProgressDialog(std::shared_ptr<model::MainModel> model, QWidget* window)
    : QDialog(window, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), model_(std::move(model)) {
    setObjectName(QStringLiteral("print-progress-dialog"));
    setWindowTitle(QString::fromStdString(translations::t("print.title")));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(320);
    auto* column = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    body->setSpacing(16);
    ring_ = new ProgressRing(this);
    body->addWidget(ring_);
    body->addWidget(new QLabel(QString::fromStdString(translations::t("print.printing")), this), 1);
    column->addLayout(body);
    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    cancel_ = new QPushButton(this);
    cancel_->setObjectName(QStringLiteral("print-cancel"));
    // Keeps Enter from cancelling the job by way of an auto-default button.
    cancel_->setAutoDefault(false);
    footer->addWidget(cancel_);
    column->addLayout(footer);
    connect(cancel_, &QPushButton::clicked, this, [this] { model_->cancel_print(); });
    subscription_ = model_->subscribe([this](model::Changes changes) {
        if (changes.contains(model::Change::Print)) sync();
    });
    sync();
}

// The subscribed callback holds a bare this, so it must be gone before the dialog is.
PrintProgressDialog::~PrintProgressDialog() { model_->unsubscribe(subscription_); }

void PrintProgressDialog::sync() {
    const auto& printing = model_->printing();
    const auto progress = printing.progress().value_or(model::PrintProgress{});
    ring_->set(progress.done, progress.total);
    const bool cancelling = printing.cancel_flag() && printing.cancel_flag()->load();
    cancel_->setText(QString::fromStdString(translations::t(cancelling ? "print.cancelling" : "print.cancel")));
    cancel_->setEnabled(!cancelling);
}

QString PrintProgressDialog::progress_text() const { return ring_->text(); }

// Once cancelling has disabled the button, a further Escape does nothing.
void PrintProgressDialog::reject() {
    if (finishing_)
        QDialog::reject();
    else if (cancel_->isEnabled())
        cancel_->click();
}

void PrintProgressDialog::finish() {
    finishing_ = true;
    QDialog::reject();
}

// QDialog's own handler calls reject(), which here would press Cancel, so the event is ignored
// until finish() has run.
void PrintProgressDialog::closeEvent(QCloseEvent* event) {
    if (finishing_) {
        QDialog::closeEvent(event);
    } else {
        event->ignore();
    }
}

}  // namespace ui::print
