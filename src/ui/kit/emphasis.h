#pragma once
// The kit's emphasised button: the theme's primary colour behind a bold
// label, following theme changes. UI thread only.

class QPushButton;

namespace ui::kit {

void make_emphasised(QPushButton* button);
bool is_emphasised(const QPushButton* button);

}  // namespace ui::kit
