/*
 * Declares the main window, a plain QMainWindow, and the title text it shows.
 */
#pragma once

#include <QMainWindow>

namespace ui::app {

inline constexpr const char* kWindowTitle = "Tarvok PDF Viewer  Ver. 1.3.0";

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};

}  // namespace ui::app
