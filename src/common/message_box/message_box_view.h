#pragma once
// The content of a message box window: its own title bar with a close
// button, the icon, the scrolling message and the row of buttons.

#include <QByteArray>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/message_box/message_box_types.h"

class QPushButton;

namespace message_box {

class MessageArea;

struct MessageBoxViewState {
    std::string title;
    std::string message;
    MessageBoxLabels labels;
    std::optional<QByteArray> icon_png;
    // What a screen reader calls the icon; none leaves it unnamed.
    std::string icon_name;
    // What a screen reader calls the title bar's close button.
    std::string close_name;
    std::function<void(MessageBoxButton)> on_answer;
    float button_width = 80;
    float line_height = 16;
    float viewport_height = 16;
    float content_height = 16;
    MessageBoxButtons buttons = MessageBoxButtons::Ok;
    MessageBoxButton enter_answer = MessageBoxButton::Ok;
    MessageBoxButton escape_answer = MessageBoxButton::Ok;
};

class MessageBoxView : public QWidget {
    Q_OBJECT
public:
    explicit MessageBoxView(MessageBoxViewState state);

    // Hands the answer on and removes the window.
    void finish(MessageBoxButton answer);

    void focus_button(std::size_t position);
    // The button that has the focus when the window is first activated, set
    // at that moment, before any key can reach the window.
    void focus_on_activation(std::size_t position);
    QPushButton* button_at(std::size_t position) const;
    std::size_t button_count() const { return buttons_.size(); }

    float scroll_offset() const;
    float content_height() const;
    float viewport_height() const { return state_.viewport_height; }
    const MessageBoxViewState& state() const { return state_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    // The box-wide keys; true when handled.
    bool handle_key(QKeyEvent* event);
    void move_focus(bool forward);

    MessageBoxViewState state_;
    std::vector<QPushButton*> buttons_;
    MessageArea* area_ = nullptr;
    bool finished_ = false;
    std::optional<std::size_t> initial_focus_;
};

}  // namespace message_box
