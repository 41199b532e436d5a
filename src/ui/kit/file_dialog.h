#pragma once

class QFileDialog;

namespace ui::kit {

// The program's own file dialog (where the desktop offers none) opens too
// narrow for its details: the type and date columns came out cut. It opens
// wider, the name takes what is left and every other column fits its text.
void fit_file_dialog(QFileDialog& dialog);

}  // namespace ui::kit
