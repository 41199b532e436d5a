/*
 * Builds the main window without showing it and checks its exact title and its 800 by 600 minimum
 * size.
 */
#include <QtTest>

#include "ui/app/main_window.h"

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void titleAndMinimumSize() {
        ui::app::MainWindow w;
        QCOMPARE(w.windowTitle(), QStringLiteral("Tarvok PDF Viewer  Ver. 1.3.0"));
        QCOMPARE(w.minimumSize(), QSize(800, 600));
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
