#pragma once
// The prompt for a protected file's password. It opens without blocking
// (QDialog::open) and settles exactly once: one `submitted` for OK or Enter
// (with or without Ctrl), or one `abandoned` for Cancel, Escape or closing.
// The typed text is cleared whenever the prompt closes and is handed only to
// `submitted`; nothing here keeps or prints it. UI thread.

#include <QDialog>
#include <QPointer>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace ui::viewer {

class PasswordDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 360;

    // `path` names the file in the message; `wrong_password` adds the line
    // that says the last password was wrong.
    PasswordDialog(const std::string& path, bool wrong_password, QWidget* parent = nullptr);

    QLineEdit* input() const { return input_; }
    bool settled() const { return settled_; }

    // Opens the prompt over its window with its input focused, once no other
    // prompt or message box is open there: one question at a time has the
    // keyboard, and two prompts from one hand-off come one after the other.
    void open_in_turn();

    // Every way of closing ends here; the first one settles the prompt.
    void done(int result) override;

signals:
    // Shown over its window, now that its turn has come.
    void opened();
    void submitted(const QString& password);
    void abandoned();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void submit();

    // The question this prompt waits to be answered before it opens.
    QPointer<QWidget> waiting_on_;
    QLineEdit* input_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool settled_ = false;
};

}  // namespace ui::viewer
