/*
 * Gives the main window its title, smallest size and starting size.
 */
#include "ui/app/main_window.h"

namespace ui::app {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QString::fromUtf8(kWindowTitle));
    setMinimumSize(800, 600);
    resize(1000, 700);
}

}  // namespace ui::app
