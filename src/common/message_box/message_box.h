#pragma once
// The program's modal message box: a window of its own over the calling
// window, which stays disabled until the box is answered.

#include <QByteArray>
#include <QFont>
#include <functional>
#include <optional>
#include <string_view>

#include "core/message_box/box_layout.h"
#include "core/message_box/message_box_types.h"

class QWidget;

namespace message_box {

using AnswerCallback = std::function<void(MessageBoxButton)>;

// Returns at once; `on_answer` runs once on the UI thread, after the owner
// has been enabled again.
void show(QWidget* window, const MessageBoxOptions& options, AnswerCallback on_answer);

// The system's icon for a message box as a 64 x 64 PNG; none for None.
std::optional<QByteArray> stock_icon_png(MessageBoxIcon icon);

float measure_text(std::string_view text, const QFont& font);
std::uint64_t count_wrapped_lines(std::string_view text, const QFont& font, float width);

// The fonts and line height a box is sized with.
QFont button_font();
QFont text_font();
float line_height_for(const QFont& text);

}  // namespace message_box
