// The toolbar over a real view: buttons following the document, groups
// collapsing into the overflow menu as the window narrows, and back.

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QToolButton>

#include <QPainter>

#include "toolbar_harness.h"
#include "ui/kit/popup_menu.h"
#include "ui/kit/theme_registry.h"
#include "ui/toolbar/history_popup.h"
#include "ui/toolbar/zoom_popup.h"

using namespace toolbar_test;

namespace {

// Finds a button by object name; an unknown name gives null, which the callers would dereference.
QToolButton* button(ui::toolbar::Toolbar* t, const char* id) { return t->findChild<QToolButton*>(QString::fromLatin1(id)); }

QStringList menu_texts(QMenu* menu) {
    QStringList out;
    // The part after the tab is the shortcut, so it is cut off: what remains can be compared with
    // the bare translated labels. Separators become "-".
    for (QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text().section('\t', 0, 0));
    return out;
}

QString text_of(const char* key) { return QString::fromStdString(translations::t(key)); }

}  // namespace

// The service and the six-page file made in initTestCase serve the whole class, while each test
// builds its own harness on a fresh settings folder. Replies come from another thread, so whatever
// waits on them is polled with the QTRY macros; what a click changes in the view's state directly
// is read straight after it.
class ToolbarTest : public QObject {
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

    void cleanupTestCase() { service_.reset(); }

    // What start-up draws ahead is every icon a new toolbar shows, so none
    // of them is drawn on the UI thread.
    void aNewToolbarTakesEveryIconDrawnAhead() {
        // Icons are ordered for the screen's pixel ratio, and the set has to exist before the
        // harness, because the toolbar asks for its icons while it is built.
        const auto orders = ui::toolbar::Toolbar::icon_orders(qApp->devicePixelRatio());
        ui::kit::IconsDrawnAhead ahead(orders);
        Harness h(service_, settings());
        // Both counts are needed: the first shows that no drawn icon was left over, the second
        // that the toolbar asked for no icon beyond the list.
        QCOMPARE(ahead.taken(), orders.size());
        QCOMPARE(ahead.asked(), orders.size());
    }

    void buttonsFollowTheDocument() {
        Harness h(service_, settings());
        auto* t = h.toolbar;
        QCOMPARE(t->height(), ui::toolbar::Toolbar::kHeight);
        QVERIFY(!button(t, "print")->isEnabled());
        QVERIFY(!button(t, "zoom-popup")->isEnabled());
        // Zooming works without pages, unlike printing and the zoom popup, so this button is
        // enabled from the start.
        QVERIFY(button(t, "zoom-in")->isEnabled());
        QVERIFY(!h.view->page_input()->isEnabled());
        QCOMPARE(t->findChild<QLabel*>("page-count")->text(), QStringLiteral("/ -"));
        QCOMPARE(button(t, "print")->toolTip(), text_of("toolbar.print") + QStringLiteral(" (Ctrl+P)"));
        // isVisibleTo asks whether the button would show if the window did, so the answer does not
        // depend on the window being on screen.
        QVERIFY(!button(t, "page-last")->isVisibleTo(t->window()));

        h.open(file_);
        QTRY_COMPARE_WITH_TIMEOUT(h.view->state().page_count(), std::uint64_t{6}, 15000);
        // The view knows the page count before the toolbar has caught up, hence a second wait.
        // Once print is enabled, the other buttons have been updated too and are read without
        // polling.
        QTRY_VERIFY(button(t, "print")->isEnabled());
        QCOMPARE(t->findChild<QLabel*>("page-count")->text(), QStringLiteral("/ 6"));
        QVERIFY(button(t, "page-last")->isVisibleTo(t->window()));
        QCOMPARE(button(t, "page-last")->text(), QStringLiteral("6"));
        QVERIFY(h.view->page_input()->isEnabled());
        // The view makes the page field, but the toolbar takes it in as a descendant.
        QVERIFY(t->isAncestorOf(h.view->page_input()));

        // The page buttons: a named jump records where it came from.
        button(t, "page-next")->click();
        QTRY_COMPARE(h.view->state().current_page, std::uint64_t{1});
        button(t, "page-last")->click();
        QTRY_COMPARE(h.view->state().current_page, std::uint64_t{5});
        // Stepping from page 0 to 1 left no entry; the jump from 1 to the last page, index 5,
        // pushed 1. The jump to the first page below pushes 5, giving {1, 5}.
        QCOMPARE(h.view->state().back_stack, (std::vector<std::uint64_t>{1}));
        QTRY_VERIFY(!button(t, "page-last")->isEnabled());
        button(t, "page-first")->click();
        QTRY_COMPARE(h.view->state().current_page, std::uint64_t{0});
        QCOMPARE(h.view->state().back_stack, (std::vector<std::uint64_t>{1, 5}));

        // Toggles and modes act on the view and show its state.
        button(t, "toggle-invert")->click();
        QVERIFY(h.view->state().invert);
        // The view's flag changes within the click, while the toolbar's model follows in a later
        // turn of the event loop, so this one is polled.
        QTRY_VERIFY(t->model()[toolbar::Button::ToggleInvert].selected);
        button(t, "view-mode")->click();
        QTRY_COMPARE(button(t, "view-mode")->text(), text_of("toolbar.mode_single"));
        button(t, "rotate-cw")->click();
        QCOMPARE(h.view->state().rotation, std::uint8_t{1});
        button(t, "zoom-in")->click();
        QCOMPARE(h.view->state().zoom_mode, viewer::ViewZoomMode::Custom);
        QTRY_VERIFY(button(t, "zoom-popup")->text().endsWith('%'));
    }

    // Every button has a name for a screen reader: its tooltip's words, a
    // text button's text after them; the page field is named too.
    void everyButtonIsNamed() {
        Harness h(service_, settings());
        auto* t = h.toolbar;
        h.open(file_);
        QTRY_COMPARE_WITH_TIMEOUT(h.view->state().page_count(), std::uint64_t{6}, 15000);
        // Names are read after the document is in, because the last-page button has its number as
        // text only then.
        QTRY_VERIFY(button(t, "print")->isEnabled());
        // Reads the name as a screen reader would get it, through the accessibility interface and
        // not from the widget's own properties.
        const auto name = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); };
        for (QToolButton* b : t->findChildren<QToolButton*>())
            QVERIFY2(!name(b).isEmpty(), qPrintable(b->objectName()));
        QCOMPARE(name(button(t, "print")), text_of("toolbar.print"));
        QCOMPARE(name(button(t, "toggle-outline")), text_of("toolbar.outline"));
        QCOMPARE(name(button(t, "toolbar-overflow")), text_of("toolbar.more"));
        QCOMPARE(name(button(t, "page-last")), text_of("toolbar.last_page") + QStringLiteral(" 6"));
        QCOMPARE(name(h.view->page_input()), text_of("toolbar.page_input"));
    }

    void groupsCollapseInOrderAndComeBack() {
        Harness h(service_, settings());
        h.open(file_);
        QTRY_COMPARE_WITH_TIMEOUT(h.view->state().page_count(), std::uint64_t{6}, 15000);
        auto* t = h.toolbar;
        auto* overflow = button(t, "toolbar-overflow");
        using V = std::vector<std::uint8_t>;
        // Groups leave from the lowest number up, so each narrower stage is the one before without
        // its first entry.
        const std::vector<V> order{{0, 1, 2, 3}, {1, 2, 3}, {2, 3}, {3}, {}};

        std::vector<V> seen;
        for (int w = 1400; w >= 800; w -= 10) {
            h.window->resize(w, 700);
            QCoreApplication::processEvents();
            // Shows that the window really took the width: a minimum size above 800 px would stop
            // the shrinking and leave the narrow stages untested.
            QCOMPARE(t->width(), w);
            // Records a stage only when it differs from the last, so the 61 widths come down to a
            // short list of changes.
            if (seen.empty() || seen.back() != t->visible_groups()) seen.push_back(t->visible_groups());
            // The groups shown are those the rule lets through, and the overflow button goes with any hidden.
            for (std::uint8_t g = 0; g < 5; ++g)
                QCOMPARE(t->group(g)->isVisibleTo(t), toolbar::group_shown(g, t->visible_groups()));
            QCOMPARE(overflow->isVisibleTo(t), t->visible_groups().size() < 4);
        }
        QVERIFY2(seen.size() >= 2, "800 px hides at least one group");
        // The stages seen must be the start of the expected order, with none skipped; how many fit
        // into 800 px is left open.
        for (std::size_t i = 0; i < seen.size(); ++i) QCOMPARE(seen[i], order[i]);

        // The menu lists the hidden groups' entries in sections.
        const V hidden = toolbar::hidden_toolbar_groups(t->visible_groups());
        QStringList expected;
        // The label key is copied into a std::string because text_of needs a terminated C string.
        for (const auto& e : toolbar::toolbar_overflow_entries(hidden, true, false))
            expected << (e.separator ? QStringLiteral("-") : text_of(std::string(e.label_key).c_str()));
        QMenu* menu = t->overflow_menu();
        menu->popup(overflow->mapToGlobal(QPoint(0, overflow->height())));
        // popup() returns at once, unlike exec(), so the test can go on and look at the open menu.
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(menu_texts(menu), expected);
        QAction* first = menu->actions().front();
        QVERIFY(first->isCheckable() && first->isChecked());  // continuous view
        menu->close();
        // Triggering a checkable action switches it over and runs its handler: the ticked
        // continuous entry becomes unticked and the view goes to single pages.
        first->trigger();
        QCOMPARE(h.view->state().view_mode, ViewMode::Single);

        std::vector<V> back;
        for (int w = 800; w <= 1400; w += 10) {
            h.window->resize(w, 700);
            QCoreApplication::processEvents();
            if (back.empty() || back.back() != t->visible_groups()) back.push_back(t->visible_groups());
        }
        QCOMPARE(back.size(), seen.size());
        // Widening must pass the same stages backwards: with two stages, back[0] equals seen[1]
        // and back[1] equals seen[0]. The widths at which they change are not compared.
        for (std::size_t i = 0; i < back.size(); ++i) QCOMPARE(back[i], seen[seen.size() - 1 - i]);
        QVERIFY(!overflow->isVisibleTo(t));
    }

    // Pictures for a look by eye, when TARVOK_SHELL_SHOTS names a folder:
    // the window with each popup drawn where it opens, light and dark, 1000 and 800 px.
    void screenshots() {
        if (!qEnvironmentVariableIsSet("TARVOK_SHELL_SHOTS")) QSKIP("TARVOK_SHELL_SHOTS not set");
        const QDir out(qEnvironmentVariable("TARVOK_SHELL_SHOTS"));
        ui::kit::observe_theme_changes();
        auto store = settings();
        store->record_document("/home/user/Documents/archive/2024/quarterly-report-with-a-rather-long-name.pdf", 11);
        // The settings store is filled before any toolbar exists and is shared by both themes, so
        // the two sets of pictures show the same documents.
        store->record_document("/tmp/notes.pdf", 0);
        store->record_document(file_.toStdString(), 2);
        for (const auto mode : {theme::ThemeMode::Light, theme::ThemeMode::Dark}) {
            ui::kit::Theme::instance().set_mode(mode);
            const QString name = mode == theme::ThemeMode::Light ? QStringLiteral("light") : QStringLiteral("dark");
            Harness h(service_, store);
            h.open(file_);
            QTRY_COMPARE_WITH_TIMEOUT(h.view->state().page_count(), std::uint64_t{6}, 15000);
            // A plain pause gives the tiles time to arrive; no check depends on them, so a slow
            // machine merely gets a paler picture.
            QTest::qWait(300);
            for (int w : {1000, 800}) {
                h.window->resize(w, 420);
                QCoreApplication::processEvents();
                h.window->grab().save(out.filePath(QStringLiteral("toolbar-%1-%2.png").arg(name).arg(w)));
            }
            h.window->resize(1000, 420);
            QCoreApplication::processEvents();
            const auto with_popup = [&](QWidget* popup, const QString& file) {
                QTRY_VERIFY(popup->isVisible());
                QCoreApplication::processEvents();
                QImage shot = h.window->grab().toImage();
                QPainter p(&shot);
                // A popup is a window of its own and missing from the main window's grab, so it is
                // painted in at its screen position turned into window coordinates.
                p.drawPixmap(h.window->mapFromGlobal(popup->geometry().topLeft()), popup->grab());
                // The painter has to finish with the image before the image is saved.
                p.end();
                shot.save(out.filePath(file));
                popup->close();
            };
            h.toolbar->open_zoom_popup();
            with_popup(h.toolbar->zoom_popup(), QStringLiteral("zoom-%1.png").arg(name));
            h.toolbar->open_history_popup();
            h.toolbar->history_popup()->next();
            with_popup(h.toolbar->history_popup(), QStringLiteral("history-%1.png").arg(name));
            // The overflow button is needed as the menu's anchor, and 800 px is narrow enough to
            // hide a group and show it.
            h.window->resize(800, 420);
            QCoreApplication::processEvents();
            QMenu* menu = h.toolbar->overflow_menu();
            auto* overflow = button(h.toolbar, "toolbar-overflow");
            menu->popup(overflow->mapToGlobal(QPoint(0, overflow->height())));
            with_popup(menu, QStringLiteral("overflow-%1.png").arg(name));
        }
        // The theme is one object for the whole process, so it is put back for whatever runs next.
        ui::kit::Theme::instance().set_mode(theme::ThemeMode::Light);
    }

private:
    std::shared_ptr<SettingsStore> settings() { return fresh_settings(dir_); }

    // Members are destroyed from the last to the first: the service goes before the folder that
    // holds its file.
    QTemporaryDir dir_;
    QString file_;
    std::shared_ptr<engine::PdfiumService> service_;
};

QTEST_MAIN(ToolbarTest)
#include "toolbar_test.moc"
