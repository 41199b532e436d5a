#pragma once
// The two small dialogs in which a bookmark gets its label: add (empty
// input) and rename (the label as it is). OK and Enter in the input give the
// text trimmed of white space, after the dialog has closed.

#include <QDialog>

#include <cstdint>

class QLineEdit;
class QPushButton;

namespace ui::panels {

class BookmarkLabelDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 320;
    enum class Kind { Add, Rename };

    // `page` is the page the dialog is about, fixed at its opening.
    BookmarkLabelDialog(Kind kind, std::uint64_t page, const QString& label, QWidget* parent);

    Kind kind() const { return kind_; }
    std::uint64_t page() const { return page_; }
    QLineEdit* input() const { return input_; }

signals:
    // Once, after the dialog closed.
    void confirmed(std::uint64_t page, const QString& label);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void confirm();

    Kind kind_;
    std::uint64_t page_;
    QLineEdit* input_ = nullptr;
    bool settled_ = false;
};

}  // namespace ui::panels
