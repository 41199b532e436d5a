// The toolbar's fields over a real view: the zoom button holds each zoom
// text of the language in use, and the page field gives the keys back to
// the pages after Enter and Escape.

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <vector>

#include "toolbar_harness.h"

using namespace toolbar_test;

namespace {

QToolButton* button(ui::toolbar::Toolbar* t, const char* id) { return t->findChild<QToolButton*>(QString::fromLatin1(id)); }

void set_language(const char* code) {
    translations::set_locale(code);
    QEvent changed(QEvent::LanguageChange);
    QCoreApplication::sendEvent(qApp, &changed);
    QCoreApplication::processEvents();  // the windows have it posted
}

void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), key, mods);
    QCoreApplication::processEvents();
}

// What the layout requests still waiting in the queue will do, done now:
// every layout of the tree, deepest first, again until none is left to redo
// (a group laid out anew changes what its row holds). Positions read after
// this are those the user sees once the toolbar has settled. False when
// the layouts still redo each other after many rounds (they never settle).
bool settle_layouts(QWidget* root) {
    QList<QLayout*> layouts = root->findChildren<QLayout*>();
    if (root->layout()) layouts.push_back(root->layout());
    const auto depth = [](const QLayout* l) {
        int d = 0;
        for (const QWidget* w = l->parentWidget(); w; w = w->parentWidget()) ++d;
        return d;
    };
    std::ranges::stable_sort(layouts, std::ranges::greater{}, depth);
    // A tree that settles does so within a round or two per layout.
    const qsizetype rounds = 10 * (layouts.size() + 1);
    for (qsizetype round = 0; round < rounds; ++round) {
        bool redone = false;
        for (QLayout* l : layouts) redone = l->activate() || redone;
        if (!redone) return true;
    }
    return false;
}

}  // namespace

class ToolbarFieldsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        auto started = fixtures::start_ui_service();
        QVERIFY2(!started.error, started.error ? started.error->detail.c_str() : "");
        service_ = std::move(started.service);
        QVERIFY(start_translations());
        file_ = dir_.filePath(QStringLiteral("doc.pdf"));
        QVERIFY(fixtures::write_pdf(file_.toStdString(), fixtures::text_pages(6)));
    }

    void cleanupTestCase() {
        set_language("en");
        service_.reset();
    }

    // In English and in Japanese, fit width, fit page, actual size and a
    // percentage each show whole: the button is at least as wide as its
    // text asks, and never narrower than 72.
    void zoomButtonHoldsEveryZoomText() {
        Harness h(service_, settings());
        h.open(file_);
        QTRY_COMPARE_WITH_TIMEOUT(h.view->state().page_count(), std::uint64_t{6}, 15000);
        QToolButton* zoom = button(h.toolbar, "zoom-popup");
        using Mode = viewer::ViewZoomMode;
        struct Step {
            const char* key;  // null: a percentage
            std::function<void(viewer::ViewerState&)> set;
        };
        const Step steps[] = {
            {"toolbar.zoom_fit_width", [](auto& s) { s.set_zoom_mode(Mode::FitWidth); }},
            {"toolbar.zoom_fit_page", [](auto& s) { s.set_zoom_mode(Mode::FitPage); }},
            {"toolbar.zoom_actual", [](auto& s) { s.set_zoom(viewer::kActualScale); }},
            {nullptr, [](auto& s) { s.set_zoom(64.0f); }},
        };
        for (const char* language : {"en", "ja"}) {
            set_language(language);
            for (const Step& step : steps) {
                step.set(h.view->state());
                h.view->run_frame();
                const QString want = step.key ? QString::fromStdString(translations::t(step.key)) : QStringLiteral("4800%");
                QTRY_COMPARE(zoom->text(), want);
                QVERIFY2(zoom->width() >= zoom->sizeHint().width(),
                         qPrintable(QStringLiteral("%1: %2 < %3").arg(want).arg(zoom->width()).arg(zoom->sizeHint().width())));
                QVERIFY(zoom->width() >= 72);
            }
        }
        set_language("en");
    }

    // ctrl-g, a number, Enter: the page changes and the arrows and PageDown
    // scroll it again. ctrl-g, a number, Escape: the field shows the page
    // again and the keys are the pages' too.
    void pageFieldGivesTheKeysBack() {
        Harness h(service_, settings());
        h.open(file_);
        QTRY_COMPARE_WITH_TIMEOUT(h.view->state().page_count(), std::uint64_t{6}, 15000);
        QVERIFY(h.activate());
        QLineEdit* field = h.view->page_input();

        press(Qt::Key_G, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), field);
        QTest::keyClicks(field, QStringLiteral("4"));
        press(Qt::Key_Return);
        QTRY_COMPARE(h.view->state().current_page, std::uint64_t{3});
        QCOMPARE(QApplication::focusWidget(), h.view);
        const float top = h.view->state().scroll_offset.y;
        press(Qt::Key_PageDown);
        h.view->run_frame();
        QTRY_VERIFY(h.view->state().scroll_offset.y > top);

        press(Qt::Key_G, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), field);
        const QString shown = field->text();
        QTest::keyClicks(field, QStringLiteral("2"));
        press(Qt::Key_Escape);
        QCOMPARE(QApplication::focusWidget(), h.view);
        QCOMPARE(field->text(), shown);
        const float before = h.view->state().scroll_offset.y;
        press(Qt::Key_Down);
        h.view->run_frame();
        QTRY_VERIFY(h.view->state().scroll_offset.y > before);
    }

    // The page count label and "page-last" are sized from the page count
    // alone: the same count lays them and what follows out the same with
    // labels or without, and at any page, so the last page's label arriving
    // after page 1 is drawn moves nothing.
    void pageTextsAreSizedFromThePageCount() {
        constexpr int kPages = 300;
        fixtures::DocSpec plain = fixtures::text_pages(kPages, 1);
        fixtures::DocSpec labelled = plain;
        labelled.labels = {{0, "r", "", 1}};  // "i" to "ccc"
        const QString files[] = {dir_.filePath(QStringLiteral("plain.pdf")), dir_.filePath(QStringLiteral("labelled.pdf"))};
        QVERIFY(fixtures::write_pdf(files[0].toStdString(), plain));
        QVERIFY(fixtures::write_pdf(files[1].toStdString(), labelled));
        Harness h(service_, settings());
        // From "page-last" on (page 1's label, in the first batch, may size "page-first").
        const auto layout_now = [&] {
            std::vector<int> xs;
            const int from = h.toolbar->findChild<QWidget*>(QStringLiteral("page-last"))->mapTo(h.toolbar, QPoint(0, 0)).x();
            for (const char* id : {"page-last", "page-count", "zoom-out", "zoom-in", "zoom-popup", "rotate-ccw"}) {
                QWidget* w = h.toolbar->findChild<QWidget*>(QString::fromLatin1(id));
                xs.push_back(w && w->isVisible() ? w->mapTo(h.toolbar, QPoint(0, 0)).x() - from + 10000 * w->width() : -1);
            }
            return xs;
        };
        std::vector<std::vector<int>> seen;
        for (const QString& file : files) {
            h.open(file);
            QTRY_VERIFY_WITH_TIMEOUT(h.view->state().page_count() == kPages && h.view->model().document().labels_complete(),
                                     15000);
            for (const std::uint64_t page : {0, 249}) {
                h.view->state().go_to_page(page, false, viewer::Clock::now());
                h.view->run_frame();
                QTRY_COMPARE(h.view->state().current_page, page);
                QCoreApplication::processEvents();
                // The turn that brought the page count may have set a width
                // whose layout request is still queued behind it.
                QVERIFY2(settle_layouts(h.toolbar), "the toolbar's layouts kept redoing each other");
                seen.push_back(layout_now());
            }
        }
        QCOMPARE(button(h.toolbar, "page-last")->text(), QStringLiteral("ccc"));
        QCOMPARE(h.toolbar->findChild<QLabel*>(QStringLiteral("page-count"))->text(), QStringLiteral("(250/300)"));
        for (std::size_t i = 1; i < seen.size(); ++i) QCOMPARE(seen[i], seen[0]);
    }

private:
    std::shared_ptr<SettingsStore> settings() { return fresh_settings(dir_); }

    QTemporaryDir dir_;
    QString file_;
    std::shared_ptr<engine::PdfiumService> service_;
};

QTEST_MAIN(ToolbarFieldsTest)
#include "toolbar_fields_test.moc"
