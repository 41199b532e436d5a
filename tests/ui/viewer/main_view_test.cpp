// The page viewer widget with the real render thread: what it paints, and
// how wheel, keys, scroll bars, resizing and drops move it.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <set>
#include <unordered_map>

#include "core/commands/keymap.h"
#include "core/engine/engine_document.h"
#include "core/engine/pdfium_api.h"
#include "core/engine/pdfium_scopers.h"
#include "core/engine/pdfium_service.h"
#include "core/model/main_model.h"
#include "pdf_builder.h"
#include "ui_service.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/key_dispatcher.h"
#include "ui/viewer/main_view.h"

using ui::viewer::MainView;

namespace {

// Page indices run from 0, so the last page is kPages - 1.
constexpr int kPages = 6;

// Every tile the view asked for is cached and in its display list.
bool tiles_complete(MainView& view) {
    auto& m = view.model();
    // Without this, a view that has asked for nothing yet would count as complete, and the waits
    // would end before the document is open.
    if (m.page_count() == 0 || m.images().wanted_tiles().empty()) return false;
    for (const auto& key : m.images().wanted_tiles())
        if (!m.images().tiles().contains(key)) return false;
    // Counts list entries whose picture the view holds. Thumbnails are images as well and may
    // raise the count, so the test is "at least" and not "equal"; the cache check above is what
    // speaks for each tile by its key.
    std::size_t images = 0;
    for (const auto& item : view.display_list())
        if (item.kind == viewer::PaintItem::Kind::Image && view.image(item.image)) ++images;
    return images >= m.images().wanted_tiles().size();
}

// Turns a point of the page area into a page and a place on that page, using the layout and scroll
// offset of this moment. Tests call it before and after a move and compare the two answers, which
// tells whether the same spot of paper stayed put. Nothing comes back where no page point is
// found.
std::optional<viewer::PagePoint> point_at(MainView& view, viewer::Point at) {
    auto& s = view.state();
    return viewer::page_point_at(s.layout(), s.pages(), s.rotation, at, s.scroll_offset);
}

// Takes the position in the view's own coordinates and delivers the event before returning, so its
// direct effects can be checked on the next line. A touchpad is imitated with a pixel delta, a
// wheel notch with an angle delta of 120 and no pixels.
void send_wheel(MainView& view, QPoint pos, QPoint pixels, QPoint angle, Qt::KeyboardModifiers mods = {}) {
    QWheelEvent event(QPointF(pos), QPointF(view.mapToGlobal(pos)), pixels, angle, Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &event);
}

void send_mouse(QWidget* target, QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
    // The local position is worked out at sending time from the global one. This matters for the
    // scroll thumb, which moves during its own drag: the same global point is a different local
    // point after each event.
    const QPointF local = target->mapFromGlobal(QPointF(global));
    // The button is the left one throughout; the held buttons are passed apart, since a release
    // reports none held.
    QMouseEvent event(type, local, QPointF(global), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Compares every tile on screen with the rendered pixels (no scaling, no
// seams); returns the number of pixels compared, or -1 at a mismatch.
int tiles_match_render(MainView& view, const QImage& shot) {
    const double d = shot.devicePixelRatio();
    // A result of 0 means that nothing could be compared, which is not a match. Callers therefore
    // ask for more than a minimum number of pixels and so catch an empty list and a failure alike.
    int compared = 0;
    for (const auto& item : view.display_list()) {
        if (item.kind != viewer::PaintItem::Kind::Image) continue;
        const QImage* tile = view.image(item.image);
        if (!tile) continue;
        // Only an image drawn at its own size can be compared pixel by pixel. A tile 512 pixels
        // wide fills 512 device pixels, while a stretched thumbnail has fewer pixels than its
        // place on screen.
        if (tile->width() != static_cast<int>(std::lround(item.rect.width() * d))) continue;  // a thumbnail
        const int left = static_cast<int>(std::lround(item.rect.left * d));
        const int top = static_cast<int>(std::lround(item.rect.top * d));
        // Samples every seventh row and every fifth column, up to 74 x 103 = 7622 pixels for a
        // full 512-pixel tile, enough to notice a shift without reading every pixel.
        for (int y = 0; y < tile->height(); y += 7)
            for (int x = 0; x < tile->width(); x += 5) {
                const QPoint at(left + x, top + y);
                // Tiles reach past the visible area, and those parts have nothing on screen to
                // compare with.
                if (!shot.rect().contains(at)) continue;
                if (shot.pixel(at) != tile->pixel(x, y)) {
                    qWarning() << "tile pixel differs at" << at;
                    return -1;
                }
                ++compared;
            }
    }
    return compared;
}

// The whole page drawn by PDFium in one call, as BGRA at `scale` device
// pixels per point, for comparing the screen with.
QImage direct_render(const QString& path, int page_index, float scale, std::uint8_t rotation) {
    // Opens a second copy of the document, apart from the view's. On a failed open or page load
    // the result is a null image, whose empty rectangle contains no point, so the comparison that
    // follows counts 0 pixels and its caller fails.
    auto doc = engine::EngineDocument::open_file(path.toStdString(), std::nullopt);
    if (!doc) return {};
    const engine::ScopedPage scoped = engine::load_page((*doc)->handle(), static_cast<std::uint64_t>(page_index));
    if (!scoped) return {};
    const engine::pdfium::FPDF_PAGE page = scoped.get();
    float w = engine::pdfium::FPDF_GetPageWidthF(page), h = engine::pdfium::FPDF_GetPageHeightF(page);
    // An odd number of quarter turns exchanges the sides: a page of 612 x 792 points at scale 1.5
    // needs 1188 x 918 pixels when turned once, not 918 x 1188.
    if (rotation % 2 == 1) std::swap(w, h);
    const int pw = static_cast<int>(std::round(w * scale)), ph = static_cast<int>(std::round(h * scale));
    QImage image(pw, ph, QImage::Format_ARGB32);
    // The bitmap draws straight into the image's memory and owns none of it. Declared after the
    // image, it is released first, and the finished pixels stay in the image that is returned.
    const engine::ScopedBitmap bitmap(
        engine::pdfium::FPDFBitmap_CreateEx(pw, ph, 4, image.bits(), static_cast<int>(image.bytesPerLine())));
    // A new QImage holds whatever was in memory, and PDFium draws a page without a ground of its
    // own, so the paper has to be laid down first in opaque white.
    engine::pdfium::FPDFBitmap_FillRect(bitmap.get(), 0, 0, pw, ph, 0xFFFFFFFF);
    engine::pdfium::FPDF_RenderPageBitmap(bitmap.get(), page, 0, 0, pw, ph, rotation, 1);
    return image;
}

// Compares the screen over every tile of page 0 with a direct render of the
// whole page. PDFium smooths a glyph that a tile edge cuts a little
// differently, so only pixels well inside a tile must be equal; returns the
// number of pixels compared, or -1 at a mismatch.
int screen_matches_direct_render(MainView& view, const QImage& shot, const QImage& direct) {
    const double d = shot.devicePixelRatio();
    // The display list knows an image by its id alone. This table leads from the id back to the
    // tile's key, which holds the page, column and row needed to find the same pixels in the
    // direct render.
    std::unordered_map<viewer::ImageId, engine::TileKey> keys;
    for (const auto& [key, image] : view.model().images().tiles())
        if (image) keys.emplace(image->id, key);
    int compared = 0;
    for (const auto& item : view.display_list()) {
        if (item.kind != viewer::PaintItem::Kind::Image) continue;
        const auto key = keys.find(item.image);
        // Drops thumbnails too, as their ids are not among the tiles.
        if (key == keys.end() || key->second.page != 0) continue;
        const QImage* tile = view.image(item.image);
        const int left = static_cast<int>(std::lround(item.rect.left * d));
        const int top = static_cast<int>(std::lround(item.rect.top * d));
        // Where the tile starts within the whole page, in device pixels: column 1, row 2 starts at
        // (512, 1024).
        const int x0 = static_cast<int>(key->second.column) * 512, y0 = static_cast<int>(key->second.row) * 512;
        constexpr int kEdge = 24;
        // For a full 512-pixel tile this runs from 24 to at most 487 in steps of 3, 155 values
        // each way, so 24025 pixels. A tile less than 49 pixels wide or high adds nothing.
        for (int y = kEdge; y + kEdge < tile->height(); y += 3)
            for (int x = kEdge; x + kEdge < tile->width(); x += 3) {
                const QPoint at(left + x, top + y);
                if (!shot.rect().contains(at) || !direct.rect().contains(x0 + x, y0 + y)) continue;
                if (shot.pixel(at) != direct.pixel(x0 + x, y0 + y)) {
                    qWarning() << "screen differs from the direct render at" << at;
                    return -1;
                }
                ++compared;
            }
    }
    return compared;
}

// Opens the file in the view's model as a tab would, without the tab's
// history and restore bookkeeping.
void open_in(MainView& view, const QString& file) {
    // Returns before the document is open; callers wait for the page count or the tiles.
    const float scale = view.begin_document();
    view.model().open(file.toStdString(), std::nullopt, 0, scale);
}

// Screenshots for a look by eye, when TARVOK_VIEWER_SHOTS names a folder.
void save_shot(MainView& view, const char* name) {
    if (!qEnvironmentVariableIsSet("TARVOK_VIEWER_SHOTS")) return;
    view.grab().save(QDir(qEnvironmentVariable("TARVOK_VIEWER_SHOTS")).filePath(QString::fromLatin1(name)));
}

}  // namespace

// Most tests run a real service on the shared six-page file. The last three that feed replies by
// hand build a model on a bare channel instead, which fixes the order in which messages arrive.
// Tests often call run_frame themselves, to bring layout, requests and paint list up to date at a
// known moment before they look. The long timeouts are upper limits for slow machines, not
// expected times.
class MainViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        auto started = fixtures::start_ui_service();
        QVERIFY2(!started.error, started.error ? started.error->detail.c_str() : "");
        service_ = std::move(started.service);
        const fixtures::DocSpec doc = fixtures::text_pages(kPages);
        file_ = dir_.filePath(QStringLiteral("doc.pdf"));
        QVERIFY(fixtures::write_pdf(file_.toStdString(), doc));
    }

    void cleanupTestCase() { service_.reset(); }

    void paintsTheTilesAtFitWidth() {
        auto view = open_view();
        QTRY_VERIFY_WITH_TIMEOUT(tiles_complete(*view), 15000);
        // The last tile may have arrived since the previous frame; this one brings the paint list
        // up to date before the picture is taken.
        view->run_frame();

        auto& s = view->state();
        const auto layout = s.layout();
        QCOMPARE(s.zoom_mode, viewer::ViewZoomMode::FitWidth);
        // Fit width means that the page fills the usable width less a margin on both sides. The
        // slack of one pixel leaves room for rounding the page to whole pixels.
        QVERIFY(std::fabs(layout.page_sizes[0].width - (layout.usable_width - 2 * viewer::kPageMargin)) < 1.0f);

        const QImage shot = view->page_area()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        save_shot(*view, "fit-width.png");

        // Two separate questions: whether the tiles reach the screen unchanged, and, below,
        // whether they hold the right part of the page. A tile drawn in the wrong place of the
        // page could pass the first alone.
        QVERIFY(tiles_match_render(*view, shot) > 1000);
        // Takes the scale from the view's last report, the one the tiles were asked for with. A
        // scale computed anew could differ by a rounding and shift every glyph.
        const QImage direct = direct_render(file_, 0, s.last_viewport_report->scale, 0);
        QVERIFY(screen_matches_direct_render(*view, shot, direct) > 10000);

        // White paper with dark text on the first page.
        const double d = shot.devicePixelRatio();
        // Layout values are in logical pixels and the shot in device pixels, hence the factor. The
        // two pixels left out at the borders below keep the page's edge out of the count.
        const int page_left = static_cast<int>(viewer::page_left(layout, 0, s.scroll_offset.x) * d);
        const int page_right = page_left + static_cast<int>(layout.page_sizes[0].width * d);
        int white = 0, dark = 0;
        for (int y = static_cast<int>(viewer::kPageMargin * d) + 2; y < shot.height(); ++y)
            for (int x = page_left + 2; x < page_right - 2; ++x) {
                const int g = qGray(shot.pixel(x, y));
                if (g > 250) ++white;
                if (g < 100) ++dark;
            }
        QVERIFY(white > 2 * dark);
        // Without this lower limit a blank white page would pass the check above.
        QVERIFY(dark > 200);
    }

    // The first paint that draws the model's tiles says so, once: a paint of
    // the paper alone or of a thumbnail stretched over it does not.
    void firstTilesPaintedComesOnceWithTheTiles() {
        auto view = make_view();
        int count = 0;
        bool tiles_shown = false;
        connect(view.get(), &MainView::first_tiles_painted, this, [&] {
            ++count;
            // Thumbnails are images in the display list as well, so the ids of the model's tiles
            // are gathered at the moment of the signal and the list is searched for one of them.
            std::set<viewer::ImageId> tiles;
            for (const auto& [key, image] : view->model().images().tiles())
                if (image) tiles.insert(image->id);
            tiles_shown = std::ranges::any_of(view->display_list(), [&](const viewer::PaintItem& item) {
                return item.kind == viewer::PaintItem::Kind::Image && tiles.contains(item.image);
            });
        });
        // repaint() paints before it returns, so the count below already covers a paint without
        // any document.
        view->page_area()->repaint();
        QCOMPARE(count, 0);
        open_in(*view, file_);
        QTRY_COMPARE_WITH_TIMEOUT(count, 1, 15000);
        QVERIFY(tiles_shown);
        view->state().scroll_by({0, 300}, viewer::Clock::now());
        view->run_frame();
        // After scrolling, a further paint with tiles must leave the count at 1.
        view->page_area()->repaint();
        QCOMPARE(count, 1);
    }

    // Two tiles stacked as a page's are, painted between device rows: every
    // row, the seam's too, is the blend of the two source rows it straddles.
    void stackedTilesMeetWithoutASeamBetweenRows() {
        constexpr int kTile = 512;
        const auto grey_rows = [](int seed) {
            QImage tile(64, kTile, QImage::Format_RGB32);
            for (int y = 0; y < kTile; ++y) {
                // Neighbouring rows differ strongly, by 37 or by 219, so a blend of the wrong rows
                // stands out. At the seam, row 511 of the upper tile is 219 and row 0 of the lower
                // one is 131.
                const int v = (y * 37 + seed) % 256;
                auto* row = reinterpret_cast<QRgb*>(tile.scanLine(y));
                std::fill(row, row + tile.width(), qRgb(v, v, v));
            }
            return tile;
        };
        const QImage upper = grey_rows(0), lower = grey_rows(131);
        // Treats the two tiles as one column of 1024 rows: row 512 is the first row of the lower
        // tile.
        const auto source = [&](int row) { return qGray(row < kTile ? upper.pixel(0, row) : lower.pixel(0, row - kTile)); };
        // (device scale, top in device pixels)
        const std::vector<std::pair<qreal, qreal>> cases = {{1, 10.25}, {1, 10.75}, {1, 10.5}, {1.5, 15.2}, {2, -7.7}};
        for (const auto& [d, top] : cases) {
            QImage out(80, 1200, QImage::Format_ARGB32_Premultiplied);
            out.setDevicePixelRatio(d);
            // On a black ground a gap at the seam shows as a row darker than the blend expected
            // there.
            out.fill(Qt::black);
            {
                QPainter p(&out);
                const qreal size = kTile / d;
                // Rectangles are in logical units, so the tile size is divided by the scale. Each
                // tile then covers exactly 512 device rows, and the second starts where the first
                // ends.
                const std::vector<ui::viewer::TileDraw> tiles = {{QRectF(0, top / d, 64 / d, size), &upper},
                                                                 {QRectF(0, top / d + size, 64 / d, size), &lower}};
                ui::viewer::draw_tiles(p, tiles, d);
            }
            const int first = static_cast<int>(std::floor(top));
            // With top 10.25, source row 0 covers 10.25 to 11.25. Device row 11 thus gets a
            // quarter of source row 0 and three quarters of row 1: 0.25 * 0 + 0.75 * 37 = 27.75.
            const qreal share = top - first;  // of the row below at each place
            // The rows at either end are left out, since they blend a tile with the ground and not
            // with another row. For a top of -7.7, first is -8 and the loop starts at row 0 of the
            // image.
            for (int row = std::max(first + 1, 0); row < first + 2 * kTile && row < out.height(); ++row) {
                const int j = row - first - 1;
                const double want = share * source(j) + (1 - share) * source(j + 1);
                const int got = qGray(out.pixel(10, row));
                // Two grey levels of slack allow for rounding in the painter and in the conversion
                // to grey.
                QVERIFY2(std::abs(got - want) <= 2, qPrintable(QStringLiteral("scale %1, top %2: row %3 is %4, not %5")
                                                                 .arg(d).arg(top).arg(row).arg(got).arg(want)));
            }
        }
    }

    void rotatedPagesAreRenderedTurned() {
        auto view = open_view();
        QTRY_VERIFY_WITH_TIMEOUT(tiles_complete(*view), 15000);
        view->state().rotate_clockwise();
        view->run_frame();
        // The rotation has to be checked along with the tiles: until the new request has gone out,
        // the old upright tiles still count as complete and the wait would end too early.
        QTRY_VERIFY_WITH_TIMEOUT(view->model().images().params().rotation == 1 && tiles_complete(*view), 15000);
        view->run_frame();
        const auto layout = view->state().layout();
        // The file's pages are upright, so a quarter turn must make them wider than high in the
        // layout.
        QVERIFY(layout.page_sizes[0].width > layout.page_sizes[0].height);
        const QImage shot = view->page_area()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        QVERIFY(tiles_match_render(*view, shot) > 1000);
        const QImage direct = direct_render(file_, 0, view->state().last_viewport_report->scale, 1);
        QVERIFY(screen_matches_direct_render(*view, shot, direct) > 10000);
        save_shot(*view, "rotated.png");
    }

    void batterySaverPacesFrames() {
        auto settings = fresh_settings();
        // The slowest scroll spans a dozen ticks of the 30-a-second timer.
        (void)settings->update([](AppConfig& config) {
            config.battery_saver = true;
            config.scroll_speed = 1;
        });
        // The reading may wait on the system: never on the UI thread.
        auto readings_on_ui = std::make_shared<std::atomic<int>>(0);
        auto readings = std::make_shared<std::atomic<int>>(0);
        // The last argument stands in for the system's power reading and reports that there is no
        // mains power. Its counters are atomic because it runs on another thread, and shared so
        // that they last as long as the callable that writes to them.
        auto view = std::make_unique<MainView>(service_->new_model<model::MainModel>(), settings, nullptr,
                                               [readings, readings_on_ui, ui = QThread::currentThread()] {
                                                   ++*readings;
                                                   if (QThread::currentThread() == ui) ++*readings_on_ui;
                                                   return false;
                                               });
        view->resize(800, 600);
        view->show();
        open_in(*view, file_);
        QTRY_VERIFY_WITH_TIMEOUT(view->state().page_count() == kPages, 15000);
        view->run_frame();
        // Attached after the opening frames, so that the count covers the scroll alone.
        QSignalSpy frames(view.get(), &MainView::frame_done);
        view->state().scroll_by({0, 3000}, viewer::Clock::now());
        view->run_frame();
        QElapsedTimer clock;
        clock.start();
        // The wait runs the event loop, where the view's own timer makes the frames; none is run
        // by hand from here on.
        QTRY_VERIFY_WITH_TIMEOUT(!view->state().animating(), 5000);
        const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;
        // At most 30 frames a second, plus the one run by hand and model replies.
        QVERIFY2(frames.count() <= 30.0 * seconds + 3,
                 qPrintable(QString("%1 frames in %2 s").arg(frames.count()).arg(seconds)));
        // The upper limit alone would be met by a view that jumped to its target in one frame. The
        // lower one shows that the scroll was really drawn in steps.
        QVERIFY(frames.count() >= 5);
        QVERIFY(!view->state().on_mains_power);
        // Shows that the reading took place at all; without it, no reading on the UI thread would
        // prove nothing.
        QVERIFY(*readings >= 1);
        QCOMPARE(readings_on_ui->load(), 0);
    }

    void paperAndThumbnailStandInForMissingTiles() {
        auto view = open_view();
        QTRY_VERIFY_WITH_TIMEOUT(tiles_complete(*view), 15000);
        view->run_frame();
        // Both counts are taken before the tiles are dropped. The view holds other images besides
        // tiles, so the expected number afterwards is the difference and not zero.
        const std::size_t held = view->held_images();
        const std::size_t tiles = view->model().images().tiles().size();
        QVERIFY(tiles > 0);

        // Dropped tiles are freed at the next frame; the page still shows.
        view->model().clear_tiles();
        view->run_frame();
        QCOMPARE(view->held_images(), held - tiles);
        const auto layout = view->state().layout();
        const QImage shot = view->page_area()->grab().toImage();
        const double d = shot.devicePixelRatio();
        // Three pixels inside the page's corner, far enough from the edge to be paper and too near
        // to it for text.
        const int x = static_cast<int>((viewer::page_left(layout, 0, 0) + 3) * d);
        const int y = static_cast<int>((viewer::kPageMargin + 3) * d);
        // Whether a thumbnail has arrived by now depends on the render thread, so both outcomes
        // are accepted, each with its exact grey.
        const bool thumbnail = view->model().images().thumbnails().contains(0);
        // A corner of the page: the thumbnail's white margin, else the paper grey.
        QCOMPARE(qGray(shot.pixel(x, y)), thumbnail ? 255 : 245);
    }

    void inversionPreviewWaitsForQuietStrength() {
        auto view = open_view();
        QTRY_VERIFY_WITH_TIMEOUT(tiles_complete(*view), 15000);
        view->state().invert = true;
        // The inverted view's own request goes first, so that a frame that
        // some reply brings later asks for nothing new.
        view->run_frame();
        const auto before = view->view_requests();
        // Five steps of the slider in one turn of the loop: nothing is asked
        // at once, and the quiet afterwards asks once, with the last strength.
        for (std::uint8_t s : {60, 65, 70, 75, 80}) view->preview_invert_strength(s);
        // No event has been handled since the five calls, so a timer cannot have fired: a higher
        // count here would mean that a step had asked directly.
        QCOMPARE(view->view_requests(), before);
        QTRY_COMPARE_WITH_TIMEOUT(view->view_requests(), before + 1, 2000);
        // The wait above ends as soon as one request is out. This pause gives a second one, for an
        // earlier strength, the time to show up.
        QTest::qWait(100);
        QCOMPARE(view->view_requests(), before + 1);
        QCOMPARE(view->model().images().params().invert_strength, std::uint8_t{80});
    }

    void scrollingALongDocumentHoldsOnlyCachedImages() {
        fixtures::DocSpec doc;
        // One short line a page keeps the rendering quick, as the number of pages is what matters
        // here.
        for (int i = 0; i < 60; ++i) doc.pages.push_back(fixtures::PageSpec{.lines = {"Long page " + std::to_string(i)}});
        const QString file = dir_.filePath(QStringLiteral("long.pdf"));
        QVERIFY(fixtures::write_pdf(file.toStdString(), doc));
        auto view = make_view();
        open_in(*view, file);
        QTRY_VERIFY_WITH_TIMEOUT(view->state().page_count() == 60, 15000);
        auto& m = view->model();
        std::size_t most = 0;
        for (int step = 0; step < 40; ++step) {
            // A pixel delta scrolls without animation, so each step lands at once; 40 steps of 700
            // ask for 28000 pixels in all.
            send_wheel(*view, QPoint(100, 100), QPoint(0, -700), {});
            view->run_frame();
            QTRY_VERIFY_WITH_TIMEOUT(tiles_complete(*view), 15000);
            // Images dropped from the model's caches are let go at the next frame, so one has to
            // run before the held ids are checked.
            view->run_frame();
            // Every image the view holds is still in one of the model's caches.
            for (const auto id : view->held_image_ids()) {
                bool cached = false;
                // Tiles and thumbnails lie in separate caches, and a held image may come from
                // either.
                for (const auto& [key, image] : m.images().tiles()) cached = cached || image->id == id;
                for (const auto& [page, image] : m.images().thumbnails()) cached = cached || image->id == id;
                QVERIFY2(cached, "a released image is still held");
            }
            most = std::max(most, view->held_images());
        }
        // Proves that the loop really travelled through the document; a view stuck at the top
        // would hold few images too.
        QVERIFY(view->state().current_page > 20);
        QVERIFY(most < 200);
    }

    void wheelScrollsAndKeysNavigate() {
        auto view = open_view();
        QTRY_VERIFY_WITH_TIMEOUT(view->state().page_count() == kPages, 15000);
        view->run_frame();
        auto& s = view->state();
        const QPoint centre = view->page_area()->geometry().center();

        // Pixel deltas scroll at once.
        send_wheel(*view, centre, QPoint(0, -100), QPoint(0, -120));
        // The event carried both deltas. An exact 100 shows that the pixel delta was used and the
        // notch in the same event was not added.
        QCOMPARE(s.scroll_offset.y, 100.0f);
        QVERIFY(!s.animating());

        // A notch animates towards its target.
        send_wheel(*view, centre, {}, QPoint(0, -120));
        // The target is copied before the animation runs, to show below that the scroll ends
        // exactly on it.
        const float target = s.scroll_target.y;
        QVERIFY(target > 100.0f);
        QVERIFY(s.animating());
        QTRY_VERIFY_WITH_TIMEOUT(!s.animating(), 5000);
        QCOMPARE(s.scroll_offset.y, target);

        // Keys through the dispatcher.
        view->setFocus();
        QTest::keyClick(view.get(), Qt::Key_End);
        QTRY_COMPARE_WITH_TIMEOUT(s.current_page, std::uint64_t{kPages - 1}, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!s.animating(), 5000);
        QTest::keyClick(view.get(), Qt::Key_Home);
        QTRY_COMPARE_WITH_TIMEOUT(s.current_page, std::uint64_t{0}, 5000);
        // The current page turns to 0 while the scroll is still under way, so the offset gets a
        // wait of its own.
        QTRY_VERIFY_WITH_TIMEOUT(!s.animating() && s.scroll_offset.y == 0.0f, 5000);
        // Three presses without waiting in between: each must add to the target of the one before.
        // If they counted from the offset reached so far, the view would end short of three steps.
        for (int i = 0; i < 3; ++i) QTest::keyClick(view.get(), Qt::Key_PageDown);
        QTRY_VERIFY_WITH_TIMEOUT(!s.animating(), 5000);
        QVERIFY(std::fabs(s.scroll_offset.y - 3 * viewer::kPageScrollShare * s.viewport.height) < 0.5f);
        QVERIFY(s.current_page >= 1);
        QTest::keyClick(view.get(), Qt::Key_Down);
        QTRY_VERIFY_WITH_TIMEOUT(!s.animating(), 5000);
        // An arrow key moves by 60 pixels, added to the three page steps already made.
        QVERIFY(std::fabs(s.scroll_offset.y - (3 * viewer::kPageScrollShare * s.viewport.height + 60)) < 0.5f);
    }

    // The frame that follows a key already shows the scroll under way, still
    // eased (the slowest speed): the first page, on whole pixels before, is
    // drawn otherwise after Down has moved it by less than a pixel, and
    // after PageDown; the view is still short of its target.
    void theFrameAfterAKeyShowsTheScrollBegun() {
        auto settings = fresh_settings();
        (void)settings->update([](AppConfig& config) { config.scroll_speed = 1; });
        auto view = make_view(settings);
        open_in(*view, file_);
        QTRY_VERIFY_WITH_TIMEOUT(view->state().page_count() == kPages, 15000);
        auto& s = view->state();
        view->setFocus();
        for (const Qt::Key key : {Qt::Key_Down, Qt::Key_PageDown}) {
            const auto& images = view->model().images();
            // Also waits for each wanted tile, because a tile that arrived between the two
            // pictures would make them differ without any scrolling. The second round starts from
            // where Down came to rest.
            QTRY_VERIFY_WITH_TIMEOUT(!s.animating() && std::ranges::all_of(images.wanted_tiles(), [&](const auto& k) {
                return images.tile(k) != nullptr;
            }), 15000);
            view->run_frame();
            const QImage before = view->page_area()->grab().toImage();
            const float from = s.scroll_offset.y;
            // The rows above the second page: the first page's alone.
            const double ratio = before.devicePixelRatio();
            // The picture is cut one device row above the second page, so that a change there
            // cannot pass for movement of the first. The distance is scaled, as the shot is in
            // device pixels.
            const int rows =
                std::min(before.height(), static_cast<int>(std::floor((s.layout().page_tops[1] - from) * ratio)) - 1);
            QVERIFY(rows > 100);
            QTest::keyClick(view.get(), key);
            view->run_frame();  // the one the key asked for
            QVERIFY2(s.scroll_offset.y - from > 0.1f, qPrintable(QString::number(s.scroll_offset.y - from)));
            QVERIFY(s.animating());
            // Less than half the way is done: the frame shows a start and not a jump to the
            // target.
            QVERIFY(s.scroll_target.y - s.scroll_offset.y > s.scroll_offset.y - from);
            const QImage after = view->page_area()->grab().toImage();
            QVERIFY(after.copy(0, 0, after.width(), rows) != before.copy(0, 0, before.width(), rows));
        }
    }

    void ctrlWheelZoomsAboutThePointer() {
        auto view = open_view();
        QTRY_VERIFY_WITH_TIMEOUT(view->state().page_count() == kPages, 15000);
        view->run_frame();
        auto& s = view->state();
        const float before_scale = s.layout().scale;
        // The same spot in two coordinate systems: the event needs it relative to the view, the
        // page lookup relative to the page area.
        const QPoint at = view->page_area()->geometry().topLeft() + QPoint(200, 300);
        const viewer::Point area_point{200, 300};
        const auto before = point_at(*view, area_point);
        QVERIFY(before);

        send_wheel(*view, at, {}, QPoint(0, 120), Qt::ControlModifier);
        view->run_frame();
        QCOMPARE(s.zoom_mode, viewer::ViewZoomMode::Custom);
        const float scale = s.layout().scale;
        // One notch multiplies the scale by a fixed factor, whatever the scale was before.
        QVERIFY(std::fabs(scale - before_scale * viewer::kWheelZoomIn) < 0.001f);
        const auto after = point_at(*view, area_point);
        QVERIFY(after);
        QCOMPARE(after->page, before->page);
        // Page coordinates do not change with zoom, so their difference times the new scale is how
        // far the paper slid under the pointer, in pixels. One pixel is allowed for rounding.
        QVERIFY(std::fabs(after->point.x - before->point.x) * scale <= 1.0f);
        QVERIFY(std::fabs(after->point.y - before->point.y) * scale <= 1.0f);
        QTRY_VERIFY_WITH_TIMEOUT(tiles_complete(*view), 15000);
        view->run_frame();
        save_shot(*view, "zoomed.png");
    }

    void resizeKeepsTheTopEdgesPlace() {
        auto view = open_view();
        QTRY_VERIFY_WITH_TIMEOUT(view->state().page_count() == kPages, 15000);
        view->run_frame();
        auto& s = view->state();
        // Scrolls well into the document, since at the very top the place would hold by itself.
        send_wheel(*view, QPoint(100, 100), QPoint(0, -2500), {});
        view->run_frame();
        const auto before = point_at(*view, {s.viewport.width / 2, 0});
        QVERIFY(before);
        QVERIFY(before->page >= 1);

        view->resize(600, 500);
        // Read without running a frame: the visible widget gets its resize event within resize(),
        // and the place must be right by then. Fit width changes the scale along with the width,
        // so an unchanged offset in pixels would point to another line.
        const auto after = point_at(*view, {s.viewport.width / 2, 0});
        QVERIFY(after);
        QCOMPARE(after->page, before->page);
        QVERIFY(std::fabs(after->point.y - before->point.y) * s.layout().scale <= 1.0f);
    }

    void thumbDragReachesTheLastPage() {
        auto view = open_view();
        QTRY_VERIFY_WITH_TIMEOUT(view->state().page_count() == kPages, 15000);
        view->run_frame();
        auto* track = view->findChild<QWidget*>(QStringLiteral("vscroll-track"));
        auto* thumb = view->findChild<QWidget*>(QStringLiteral("vscroll-thumb"));
        QVERIFY(track && thumb && track->isVisible());
        QVERIFY(view->findChild<QWidget*>(QStringLiteral("pdf-page-area")));
        QCOMPARE(view->objectName(), QStringLiteral("pdf-root"));

        const QPoint press = thumb->mapToGlobal(thumb->rect().center());
        // 200 pixels below the end of the track, so the drag also shows that the thumb stops at
        // the end.
        const QPoint bottom = track->mapToGlobal(QPoint(6, track->height() + 200));
        send_mouse(thumb, QEvent::MouseButtonPress, press, Qt::LeftButton);
        send_mouse(thumb, QEvent::MouseMove, bottom, Qt::LeftButton);
        // Looked up between move and release, as the indicator is shown during a drag and hidden
        // again after it.
        auto* indicator = view->findChild<QLabel*>(QStringLiteral("page-indicator"));
        QVERIFY(indicator && indicator->isVisible());
        QCOMPARE(indicator->text(), QStringLiteral("6 / 6"));
        save_shot(*view, "thumb-drag.png");
        send_mouse(thumb, QEvent::MouseButtonRelease, bottom, Qt::NoButton);
        view->run_frame();
        QVERIFY(!indicator->isVisible());
        auto& s = view->state();
        QCOMPARE(s.current_page, std::uint64_t{kPages - 1});
        // An exact comparison: the end of the track has to give the largest offset, with no
        // rounding left that would keep the last rows out of reach.
        QCOMPARE(s.scroll_offset.y, s.layout().max_scroll_y());
        QVERIFY(!s.vertical_thumb_drag);
    }

    // The page and zoom fields follow the view, and Enter applies what was typed.
    void pageAndZoomFields() {
        auto view = open_view();
        QTRY_VERIFY_WITH_TIMEOUT(view->state().page_count() == kPages, 15000);
        view->run_frame();
        auto& s = view->state();
        QLineEdit* page = view->page_input();
        QLineEdit* zoom = view->zoom_input();
        QCOMPARE(page->text(), QStringLiteral("1"));
        QVERIFY(zoom->text().endsWith('%'));
        // Placed in the view's window, as the toolbar does.
        page->setParent(view.get());
        zoom->setParent(view.get());
        page->setGeometry(0, 0, 60, 20);
        zoom->setGeometry(70, 0, 60, 20);
        page->show();
        zoom->show();
        // Keyboard focus needs an active window, and the focus checks below depend on it.
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));

        // ctrl-g focuses the page field with its text selected.
        view->setFocus();
        QTest::keyClick(view.get(), Qt::Key_G, Qt::ControlModifier);
        QVERIFY(page->hasFocus());
        // The selection matters for the typing that follows: "4" replaces the "1", where an
        // unselected field would end up with "14" or "41".
        QCOMPARE(page->selectedText(), QStringLiteral("1"));

        QTest::keyClicks(page, "4");
        QTest::keyClick(page, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(s.current_page, std::uint64_t{3}, 5000);
        // A page typed in counts as a named jump, so the page left behind, index 0, can be gone
        // back to.
        QCOMPARE(s.back_stack, std::vector<std::uint64_t>{0});
        QTRY_COMPARE(page->text(), QStringLiteral("4"));

        // Invalid text, and text left unconfirmed, give the page back.
        page->setText(QStringLiteral("x9"));
        QTest::keyClick(page, Qt::Key_Return);
        QCOMPARE(page->text(), QStringLiteral("4"));
        // Enter gave the keys back to the pages; typing takes the field again.
        page->setFocus();
        page->setText(QStringLiteral("2"));
        // Moving the focus away is what leaves the text unconfirmed; the "2" is dropped and no
        // jump is made.
        zoom->setFocus();
        QCOMPARE(page->text(), QStringLiteral("4"));

        zoom->setText(QStringLiteral("200%"));
        // The keypad's Enter, here with Control held, has to work like Return.
        QTest::keyClick(zoom, Qt::Key_Enter, Qt::ControlModifier);
        QCOMPARE(s.zoom_mode, viewer::ViewZoomMode::Custom);
        QCOMPARE(zoom->text(), QStringLiteral("200%"));
        zoom->setText(QStringLiteral("abc"));
        QTest::keyClick(zoom, Qt::Key_Return);
        QCOMPARE(zoom->text(), QStringLiteral("200%"));
        zoom->setText(QStringLiteral("50"));
        // The zoom field follows the same rule as the page field: leaving it drops the "50",
        // although that would have been a valid zoom.
        page->setFocus();
        QCOMPARE(zoom->text(), QStringLiteral("200%"));

        // Handed back, as the toolbar does when it goes.
        page->setParent(nullptr);
        zoom->setParent(nullptr);
    }

    // Rotation, inversion, layout and the back/forward stacks from their keys.
    void viewerCommandsFromKeys() {
        auto view = open_view();
        QTRY_VERIFY_WITH_TIMEOUT(view->state().page_count() == kPages, 15000);
        view->run_frame();
        view->setFocus();
        auto& s = view->state();
        // Runs a frame after the key, since the viewport report checked below is brought up to
        // date by a frame and not by the key itself.
        const auto key = [&](Qt::Key k, Qt::KeyboardModifiers mods) {
            QTest::keyClick(view.get(), k, mods);
            view->run_frame();
        };

        s.go_to_named_page(3, viewer::Clock::now());
        // The jump was made on the state directly and not through a key, so the view has to be
        // told that there is something to animate.
        view->schedule_frame();
        QTRY_VERIFY_WITH_TIMEOUT(!s.animating(), 5000);
        key(Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(s.rotation, std::uint8_t{1});
        QCOMPARE(s.current_page, std::uint64_t{3});
        QCOMPARE(s.last_viewport_report->rotation, std::uint8_t{1});
        key(Qt::Key_Minus, Qt::ControlModifier | Qt::ShiftModifier);
        // Twice back from one quarter turn: 1 goes to 0, and 0 wraps round to 3.
        key(Qt::Key_Minus, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(s.rotation, std::uint8_t{3});

        // The report has no flag for inversion: 0 means off, and any other value is the strength.
        QCOMPARE(s.last_viewport_report->invert, std::uint8_t{0});
        key(Qt::Key_I, Qt::ControlModifier);
        QVERIFY(s.invert);
        QCOMPARE(s.last_viewport_report->invert, s.effective_invert_strength());
        QVERIFY(s.last_viewport_report->invert >= 60);

        key(Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(s.page_layout, PageLayout::Spread);
        key(Qt::Key_M, Qt::ControlModifier);
        QCOMPARE(s.view_mode, ViewMode::Single);

        key(Qt::Key_Left, Qt::AltModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!s.animating(), 5000);
        view->run_frame();
        // Rotation, inversion and the layout changes added nothing to the back stack, so one step
        // back leads to page 0, where the jump to page 3 began.
        QCOMPARE(s.current_page, std::uint64_t{0});
        key(Qt::Key_Right, Qt::AltModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!s.animating(), 5000);
        view->run_frame();
        QCOMPARE(s.current_page, std::uint64_t{3});
    }

    // Labels reach the view batch by batch, and the page field takes a label
    // as soon as it is known.
    // The drop prompt is for a tab without a document: while a long file
    // opens the view stays empty, and a failed open brings the prompt back.
    void noDropPromptWhileADocumentOpens() {
        auto view = make_view();
        // Counts the pixels, at every second row and column, that differ from the top left corner.
        // An empty view is of one colour and gives 0; a drawn prompt gives many.
        const auto marked = [&] {
            const QImage shot = view->page_area()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
            const QRgb background = shot.pixel(0, 0);
            int count = 0;
            for (int y = 0; y < shot.height(); y += 2)
                for (int x = 0; x < shot.width(); x += 2) count += shot.pixel(x, y) != background;
            return count;
        };
        QVERIFY(marked() > 50);

        const QString many = dir_.filePath(QStringLiteral("many.pdf"));
        // So many pages make the opening last long enough for the loop below to look at the view
        // meanwhile.
        QVERIFY(fixtures::write_pdf(many.toStdString(), fixtures::text_pages(3000, 1)));
        open_in(*view, many);
        int looks = 0;
        QElapsedTimer timer;
        timer.start();
        while (view->model().page_count() == 0 && timer.elapsed() < 30000) {
            QCOMPARE(marked(), 0);
            ++looks;
            // Lets events through, so that the reply can arrive and end the loop.
            QTest::qWait(2);
        }
        // If the document had opened before the first look, the loop would have checked nothing;
        // this makes that case fail.
        QVERIFY(looks > 0);
        QCOMPARE(view->model().page_count(), 3000u);

        open_in(*view, dir_.filePath(QStringLiteral("missing.pdf")));
        // A failed open leaves the model without a path, which is the sign that the failure has
        // arrived.
        QTRY_VERIFY_WITH_TIMEOUT(!view->model().document().path(), 15000);
        view->run_frame();
        QVERIFY(marked() > 50);
    }

    void labelsArriveAsTheyAreRead() {
        // No render thread is attached: requests go into the channel unread, and the test plays
        // the other side by handing replies to the model.
        auto [sender, receiver] = util::make_channel<engine::EngineRequest>();
        auto model = std::make_shared<model::MainModel>(engine::DocumentId{99}, sender);
        MainView view(model, fresh_settings());
        view.resize(800, 600);
        view.show();
        model->open("/nowhere/labels.pdf", std::nullopt, 0, 1.0f);
        engine::DocumentInfo info;
        info.page_sizes.assign(3, engine::PageSize{.width = 300, .height = 400});
        info.page_labels.assign(3, std::string());
        // The reply has to carry the document's id and the number of the latest open request, or
        // the model does not take it as the answer.
        model->receive_reply(engine::EngineReply::Opened{
            .info = std::move(info), .document = 99, .request = model->last_open_request()});
        view.run_frame();
        QCOMPARE(view.state().page_count(), std::uint64_t{3});
        model->receive_reply(engine::EngineReply::PageLabels{.labels = {{1, "ii"}}, .document = 99, .done = false});
        view.run_frame();
        QCOMPARE(view.state().page_labels().at(1), std::string("ii"));
        // Capitals find the small-letter label, and this works although the batch was marked as
        // not the last.
        QCOMPARE(view.page_entered(QStringLiteral("II")), viewer::PageEntry::Jumped);
        QTRY_COMPARE(view.state().current_page, std::uint64_t{1});
    }

    // Later pages' sizes arrive after page 1 was drawn: the view shows the
    // same page at the same place once they are in.
    void sizesArrivingKeepTheCurrentPageInPlace() {
        auto [sender, receiver] = util::make_channel<engine::EngineRequest>();
        auto model = std::make_shared<model::MainModel>(engine::DocumentId{98}, sender);
        MainView view(model, fresh_settings());
        view.resize(800, 600);
        view.show();
        model->open("/nowhere/long.pdf", std::nullopt, 0, 1.0f);
        engine::DocumentInfo info;
        info.page_sizes.assign(2000, engine::PageSize{.width = 612, .height = 792});
        info.page_labels.assign(2000, std::string());
        model->receive_reply(engine::EngineReply::Opened{
            .info = std::move(info), .document = 98, .request = model->last_open_request()});
        view.run_frame();
        auto& s = view.state();
        s.go_to_page(1200, false, viewer::Clock::now());
        view.run_frame();
        QCOMPARE(s.current_page, std::uint64_t{1200});
        // The distance from the top of the view to the top of the page is what the reader sees,
        // and it must outlast the change of the sizes.
        const float on_screen = s.layout().page_tops[1200] - s.scroll_offset.y;

        // Every page from the 64th on turns out to be half as tall again.
        model->receive_reply(engine::EngineReply::PageSizes{
            .first = 64,
            .sizes = std::vector<engine::PageSize>(1936, engine::PageSize{.width = 612, .height = 1188}),
            .document = 98,
            .done = true});
        view.run_frame();
        // First makes sure that the sizes were taken over, since an ignored reply would keep the
        // page in place as well.
        QCOMPARE(s.pages().at(1999).height, 1188.0f);
        QCOMPARE(s.current_page, std::uint64_t{1200});
        // Pages 64 to 1199 lie above and grow by 396 points each, 449856 points before scaling.
        // Without a matching change of the offset, the view would show a far earlier page.
        QVERIFY(std::fabs(s.layout().page_tops[1200] - s.scroll_offset.y - on_screen) < 0.5f);
    }

    // A reload keeps the view's pages until its own reply comes: what the
    // render thread still sends of the file before it (labels, sizes, the
    // answer to an earlier open) comes first and leaves the reader's page
    // where it was.
    void reloadKeepsThePageWhenRepliesOfTheFileBeforeComeFirst() {
        auto [sender, receiver] = util::make_channel<engine::EngineRequest>();
        auto model = std::make_shared<model::MainModel>(engine::DocumentId{97}, sender);
        MainView view(model, fresh_settings());
        view.resize(800, 600);
        view.show();
        // Made afresh for each reply, since the reply takes the value for itself.
        const auto info = [] {
            engine::DocumentInfo made;
            made.page_sizes.assign(30, engine::PageSize{.width = 612, .height = 792});
            made.page_labels.assign(30, std::string());
            return made;
        };
        model->open("/nowhere/reload.pdf", std::nullopt, 0, 1.0f);
        // Kept for later, because the next open replaces the number that last_open_request gives.
        const std::uint64_t first_open = model->last_open_request();
        model->receive_reply(engine::EngineReply::Opened{.info = info(), .document = 97, .request = first_open});
        view.run_frame();
        auto& s = view.state();
        s.go_to_page(2, false, viewer::Clock::now());
        view.run_frame();
        QCOMPARE(s.current_page, std::uint64_t{2});

        // The reload, as the tab sends it, then the old file's replies.
        view.begin_reopen();
        model->open("/nowhere/reload.pdf", std::nullopt, 2, 1.0f);
        model->receive_reply(engine::EngineReply::PageLabels{.labels = {{0, "i"}}, .document = 97, .done = true});
        model->receive_reply(engine::EngineReply::PageSizes{
            .first = 1, .sizes = {engine::PageSize{.width = 100, .height = 100}}, .document = 97, .done = true});
        view.run_frame();
        // The old file's replies carry the same document id as the reload, so the id cannot tell
        // them apart. The view goes on showing the 30 pages it had.
        QCOMPARE(s.page_count(), std::uint64_t{30});
        QCOMPARE(s.current_page, std::uint64_t{2});
        model->receive_reply(engine::EngineReply::Opened{.info = info(), .document = 97, .request = first_open});
        view.run_frame();
        // The answer bears the first request's number, so the model still counts as not open,
        // while the view holds on to page 2.
        QCOMPARE(model->page_count(), std::size_t{0});
        QCOMPARE(s.current_page, std::uint64_t{2});

        model->receive_reply(
            engine::EngineReply::Opened{.info = info(), .document = 97, .request = model->last_open_request()});
        view.run_frame();
        QCOMPARE(s.page_count(), std::uint64_t{30});
        QCOMPARE(s.current_page, std::uint64_t{2});
        // The earlier reply gave page 1 a height of 100; finding 792 shows that nothing of it got
        // into the reloaded document.
        QCOMPARE(s.pages().at(1).height, 792.0f);
    }

private:
    // Settings of their own in a fresh folder, as if no file had been written.
    std::shared_ptr<SettingsStore> fresh_settings() {
        // Counted up before use, so each store gets a folder that no earlier test has written to.
        const QString folder = settings_root_.filePath(QString::number(++settings_count_));
        QDir().mkpath(folder);
        return std::make_shared<SettingsStore>(SettingsFile::in(folder.toStdString()));
    }

    std::unique_ptr<MainView> make_view(std::shared_ptr<SettingsStore> settings = nullptr) {
        // Callers that need special settings pass their own store; without one the view starts
        // from a fresh one.
        if (!settings) settings = fresh_settings();
        auto view = std::make_unique<MainView>(service_->new_model<model::MainModel>(), std::move(settings));
        view->resize(800, 600);
        view->show();
        return view;
    }

    std::unique_ptr<MainView> open_view() {
        auto view = make_view();
        // Returned while the file is still opening, so the tests wait for pages or tiles first.
        open_in(*view, file_);
        return view;
    }

    QTemporaryDir dir_;
    // Kept apart from dir_, so that the numbered settings folders do not lie among the test PDFs.
    QTemporaryDir settings_root_;
    int settings_count_ = 0;
    QString file_;
    std::shared_ptr<engine::PdfiumService> service_;
};

QTEST_MAIN(MainViewTest)
#include "main_view_test.moc"
