/*
 * Checks the icon lookup and drawing of ui::kit against files on disk, rendered pixels and
 * counters. The first two tests read sources by path: the bytes behind a program icon, then the
 * combined listing and its order. The last two go through icon_pixmap, which turns a source, a
 * path, a colour and a size into a pixmap. The final test compares pictures drawn directly with
 * those taken from an IconsDrawnAhead object while it is alive, so the direct drawings have to be
 * made first.
 */
#include <QFile>
#include <QImage>
#include <QtTest>

#include "ui/kit/icon_source.h"

class IconSourceTest : public QObject {
    Q_OBJECT
private slots:
    void programIconsAreTheLucideFiles() {
        // The path and the file name behind it need not agree: icons/search.svg must hold the
        // bytes of square-chevron-down.svg.
        const std::pair<const char*, const char*> some[] = {
            {"icons/printer.svg", "printer"}, {"icons/search.svg", "square-chevron-down"},
            {"icons/bookmark.svg", "book-bookmark"}, {"icons/thumbnail.svg", "layout-grid"}};
        for (const auto& [path, lucide] : some) {
            QFile f(QStringLiteral(TARVOK_LUCIDE_ICONS "/%1.svg").arg(lucide));
            QVERIFY(f.open(QIODevice::ReadOnly));
            const auto bytes = ui::kit::program_icon_source().load(path);
            QVERIFY(bytes && *bytes);
            QCOMPARE(QByteArray((*bytes)->data(), qsizetype((*bytes)->size())), f.readAll());
        }
        for (auto path : assets::program_icon_paths()) {
            const auto bytes = ui::kit::program_icon_source().load(path);
            // currentColor is the SVG keyword for a colour supplied from outside, so an icon with
            // a fixed stroke fails here. The failure message is the path.
            QVERIFY2(bytes && *bytes && (*bytes)->find("stroke=\"currentColor\"") != std::string_view::npos, path.data());
        }
    }

    void kitServesTheRest() {
        const auto& src = ui::kit::program_icon_source();
        QVERIFY(src.load("icons/info.svg").has_value());
        // Lookup is case-sensitive: the lower-case icons/printer.svg loads in the test above, this
        // spelling does not.
        QVERIFY(!src.load("icons/Printer.svg").has_value());
        const auto all = src.list("icons/");
        QVERIFY(all.has_value());
        // Guards the fixed indices below. Entries 0 to 21 run from bookmark to zoom_out, and the
        // search for icons/search.svg starts at 22, so an entry among the first 22 does not
        // satisfy it.
        QVERIFY(all->size() > 22);
        QCOMPARE((*all)[0], std::string("icons/bookmark.svg"));
        QCOMPARE((*all)[21], std::string("icons/zoom_out.svg"));
        QVERIFY(std::find(all->begin() + 22, all->end(), "icons/search.svg") != all->end());
    }

    void drawnInTheGivenColour() {
        const QPixmap p = ui::kit::icon_pixmap(ui::kit::program_icon_source(), "icons/printer.svg", QColor(255, 0, 0), QSize(48, 48));
        QVERIFY(!p.isNull());
        const QImage img = p.toImage();
        int red = 0;
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                // Antialiased edges are partly transparent, so only nearly opaque pixels are
                // judged by colour.
                if (c.alpha() > 200) {
                    QVERIFY(c.red() > 200 && c.green() < 60 && c.blue() < 60);
                    ++red;
                }
            }
        }
        // Without a minimum count, a fully transparent picture would pass the loop.
        QVERIFY(red > 50);
        QVERIFY(ui::kit::icon_pixmap(ui::kit::program_icon_source(), "icons/none.svg", Qt::red, QSize(8, 8)).isNull());
    }

    // Icons drawn on the worker are the ones the UI thread would draw, pixel
    // for pixel; what was not ordered is drawn as before.
    void drawnAheadAreTheIconsDrawnHere() {
        const assets::AssetSource& program = ui::kit::program_icon_source();
        const assets::AssetSource& kit = ui::kit::kit_asset_source();
        QColor faint(20, 30, 200);
        faint.setAlphaF(0.35f);
        // Three orders share one path and differ only in colour, alpha or size, so a picture
        // matched by path alone would fail the comparison.
        const std::vector<ui::kit::IconOrder> orders{
            {.source = &program, .path = "icons/printer.svg", .color = QColor(255, 0, 0), .size = {16, 16}},
            {.source = &program, .path = "icons/printer.svg", .color = faint, .size = {16, 16}},
            {.source = &program, .path = "icons/printer.svg", .color = QColor(255, 0, 0), .size = {32, 32}},
            {.source = &kit, .path = "icons/close.svg", .color = QColor(0, 0, 0), .size = {12, 12}},
            {.source = &program, .path = "icons/none.svg", .color = QColor(0, 0, 0), .size = {12, 12}},
        };
        std::vector<QImage> here;
        for (const auto& o : orders) here.push_back(ui::kit::icon_pixmap(*o.source, o.path, o.color, o.size).toImage());
        const QImage unordered =
            ui::kit::icon_pixmap(program, "icons/bookmark.svg", QColor(0, 128, 0), {16, 16}).toImage();
        {
            ui::kit::IconsDrawnAhead ahead(orders);
            for (std::size_t i = 0; i < orders.size(); ++i) {
                const auto& o = orders[i];
                QCOMPARE(ui::kit::icon_pixmap(*o.source, o.path, o.color, o.size).toImage(), here[i]);
            }
            QCOMPARE(ahead.taken(), std::size_t{4});  // the missing icon gives nothing to take
            QCOMPARE(ui::kit::icon_pixmap(program, "icons/bookmark.svg", QColor(0, 128, 0), {16, 16}).toImage(), unordered);
            QCOMPARE(ahead.taken(), std::size_t{4});
            // Five ordered icons and one unordered bookmark make six requests, of which four were
            // served from the pictures drawn ahead.
            QCOMPARE(ahead.asked(), std::size_t{6});
        }
        // The block has ended and ahead is gone, so drawing must work without it and give the same
        // pixels.
        QCOMPARE(ui::kit::icon_pixmap(program, "icons/printer.svg", QColor(255, 0, 0), {16, 16}).toImage(), here[0]);
    }
};

QTEST_MAIN(IconSourceTest)
#include "icon_source_test.moc"
