// Two offscreen screens side by side, from a screen file of our own.
#include <QApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include "ui/app/main_window.h"
#include "ui/kit/window_geometry.h"

// The cases read the screens that the platform plugin reports, so their numbers hold only under
// the screen file that main writes before the application starts.
class WindowGeometryTest : public QObject {
    Q_OBJECT
private slots:
    void screensBecomeDisplays() {
        const auto displays = ui::kit::current_displays();
        QCOMPARE(displays.size(), std::size_t{2});
        QCOMPARE(displays[1].bounds, (RectF{1920, 0, 1280, 1024}));
        QVERIFY(displays[0].uuid && displays[1].uuid);
        QVERIFY(*displays[0].uuid != *displays[1].uuid);
        // A second enumeration must give screen B the same uuid, because WindowState keeps a
        // window's display by that uuid.
        QCOMPARE(ui::kit::current_displays()[1].uuid, displays[1].uuid);
    }

    void placementRoundTrip() {
        const auto displays = ui::kit::current_displays();
        // Screen B spans x 1920 to 3200, so the saved window lies wholly on it: 2000 + 900 = 2900
        // across and 100 + 700 = 800 down, under 1024.
        WindowState saved{2000, 100, 900, 700, false, displays[1].uuid};
        const auto placement = window_bounds_from_state(saved, displays, ui::kit::primary_display_index(displays));
        QCOMPARE(placement.display, std::optional<std::uint64_t>(1));
        ui::app::MainWindow w;
        ui::kit::apply_window_placement(w, placement);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const WindowState captured = ui::kit::capture_window_state(w);
        QCOMPARE(captured.x, 2000.0f);
        QCOMPARE(captured.width, 900.0f);
        QCOMPARE(captured.display, displays[1].uuid);
        QVERIFY(!captured.maximized);
    }

    void defaultPlacementIsCentredOnThePrimary() {
        const auto displays = ui::kit::current_displays();
        const auto p = window_bounds_from_state(std::nullopt, displays, ui::kit::primary_display_index(displays));
        // Centred on screen A: (1920 - 1000) / 2 = 460 and (1080 - 700) / 2 = 190.
        QCOMPARE(p.bounds, (RectF{460, 190, 1000, 700}));
    }
};

int main(int argc, char** argv) {
    QTemporaryDir dir;
    const QString config = dir.filePath("screens.json");
    QFile f(config);
    f.open(QIODevice::WriteOnly);
    f.write(R"({"screens": [
        {"name": "A", "x": 0, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
        {"name": "B", "x": 1920, "y": 0, "width": 1280, "height": 1024, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
    ]})");
    // Closing flushes the text to disk, which must happen before the plugin reads the file.
    f.close();
    // Qt picks its platform plugin while QApplication is constructed, so setting the variable
    // after that line would have no effect.
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
    QApplication app(argc, argv);
    WindowGeometryTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "window_geometry_test.moc"
