#pragma once
// The bar above a tab's pages that says its file changed on disk, with a
// reload and a dismiss button. It only shows and reports clicks; the tab
// decides when it is shown and what the clicks do. UI thread.

#include <QWidget>

class QLabel;
class QToolButton;

namespace ui::shell {

class ChangedFileBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 34;

    explicit ChangedFileBar(QWidget* parent = nullptr);

    QToolButton* reload_button() const { return reload_; }
    QToolButton* dismiss_button() const { return dismiss_; }

signals:
    void reload_clicked();
    void dismiss_clicked();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Texts and colours are taken each time the bar shows: language and
    // theme may have changed while it was hidden.
    void sync();

    QLabel* message_ = nullptr;
    QToolButton* reload_ = nullptr;
    QToolButton* dismiss_ = nullptr;
};

}  // namespace ui::shell
