#pragma once
// One line of text cut with an ellipsis when its box is narrower; it may
// shrink to nothing. The status bar and the bookmark rows use it. UI thread.

#include <QString>
#include <QWidget>

namespace ui::kit {

class ElidedText : public QWidget {
    Q_OBJECT
public:
    explicit ElidedText(const QString& text, QWidget* parent = nullptr);
    const QString& text() const { return text_; }
    QString shown_text() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

}  // namespace ui::kit
