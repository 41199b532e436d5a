// The key map over both of its hosts in a whole window: the page editor's own
// map (its table, its cap, its keys kept from the viewer), and over the
// viewer the backdrop above the pages, the list built at every render, the
// panel held to the host's width, and the keys that close it.
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

#include "app_harness.h"
#include "core/commands/keymap_table.h"
#include "core/config/settings_store.h"
#include "core/engine/pdfium_service.h"
#include "core/i18n/translations.h"
#include "pdf_builder.h"
#include "ui/editor/editor_host.h"
#include "ui/editor/page_editor.h"
#include "ui/kit/key_dispatcher.h"
#include "ui/kit/keymap_popup.h"
#include "ui/shell/app_view.h"
#include "ui/shell/document_tab.h"
#include "ui/search/search_bar.h"
#include "ui/search/tab_search.h"
#include "ui/viewer/main_view.h"
#include "ui_service.h"

using ui::kit::KeymapPopup;

namespace {

void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    QVERIFY(target);
    QTest::keyClick(target, k, mods);
}

int grey(QRgb pixel) { return (qRed(pixel) + qGreen(pixel) + qBlue(pixel)) / 3; }

}  // namespace

class KeymapHostsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        const auto failed = fixtures::start_ui_test(service_);
        QVERIFY2(!failed, failed ? failed->c_str() : "");
        path_ = files_.filePath("doc.pdf").toStdString();
        QVERIFY(fixtures::write_pdf(path_, fixtures::text_pages(6)));
    }

    void cleanupTestCase() { service_.reset(); }

    void editorF1ShowsTheEditorsOwnTable() {
        QTemporaryDir dir;
        auto app = make_app(dir, QSize(900, 700));
        auto* view = viewer(app);
        ui::editor::PageEditor* editor = open_editor(app);
        QVERIFY(editor);
        KeymapPopup* map = editor->keymap_popup();
        QVERIFY(!map->is_open());

        key(Qt::Key_F1);
        QVERIFY(map->is_open());
        QTRY_VERIFY(map->isVisible());
        QCOMPARE(QApplication::focusWidget(), map->panel());
        QCOMPARE(map->parentWidget(), editor);
        QCOMPARE(map->geometry(), editor->rect());
        // The key stays in the editor's window: the viewer's map stays shut.
        QVERIFY(!view->keymap_popup()->is_open());
        QCOMPARE(map->entry_count(), std::size_t{31});
        QCOMPARE(map->list()->count(), 35);
        const auto* first = map->list()->item(1);
        QCOMPARE(first->text(), QString::fromStdString(translations::t("editor.overwrite")));
        // The editor's list cap comes from its own height.
        QCOMPARE(map->list_max_height(), static_cast<int>(commands::keymap_editor_list_cap(editor->height())));
        QCOMPARE(map->list()->height(), map->list_max_height());

        // The list keys move the highlight and leave the editor alone.
        const auto cursor = editor->state().cursor();
        key(Qt::Key_Down);
        key(Qt::Key_Down);
        QCOMPARE(map->highlight(), std::size_t{2});
        key(Qt::Key_Up);
        key(Qt::Key_Up);
        key(Qt::Key_Up);
        QCOMPARE(map->highlight(), std::size_t{30});
        QCOMPARE(editor->state().cursor(), cursor);

        // Escape closes the map only, and the keys go back to the editor.
        key(Qt::Key_Escape);
        QVERIFY(!map->is_open());
        QVERIFY(editor->isVisible());
        QCOMPARE(QApplication::focusWidget(), editor);
        QVERIFY(host(app)->editor());

        // F1 twice: closed, focus on the editor; reopening starts at the top.
        key(Qt::Key_F1);
        QCOMPARE(map->highlight(), std::size_t{0});
        key(Qt::Key_F1);
        QVERIFY(!map->is_open());
        QCOMPARE(QApplication::focusWidget(), editor);
        QVERIFY(!view->keymap_popup()->is_open());
    }

    void editorConfirmRunsTheEditorsCommand() {
        QTemporaryDir dir;
        auto app = make_app(dir, QSize(900, 700));
        ui::editor::PageEditor* editor = open_editor(app);
        QVERIFY(editor);
        KeymapPopup* map = editor->keymap_popup();

        // The last entry but one is "larger thumbnails".
        const float zoom = editor->state().zoom();
        key(Qt::Key_F1);
        key(Qt::Key_Up);
        key(Qt::Key_Up);
        QCOMPARE(map->highlight(), std::size_t{29});
        key(Qt::Key_Return);
        QVERIFY(!map->is_open());
        QCOMPARE(QApplication::focusWidget(), editor);
        QTRY_VERIFY(editor->state().zoom() > zoom);

        // F1, Down, Enter: "save as" runs with the map already gone.
        bool asked = false;
        bool map_open_when_asked = true;
        editor->set_save_chooser([&](const QString&, const QString&, const QString&,
                                     std::function<void(std::optional<QString>)> done) {
            asked = true;
            map_open_when_asked = map->is_open();
            done(std::nullopt);
        });
        key(Qt::Key_F1);
        key(Qt::Key_Down);
        QVERIFY(map->is_open());
        key(Qt::Key_Return);
        QTRY_VERIFY(asked);
        QVERIFY(!map_open_when_asked);
        QVERIFY(host(app)->editor());
    }

    void editorCapFollowsAShortWindow() {
        QTemporaryDir dir;
        auto app = make_app(dir, QSize(900, 500));
        ui::editor::PageEditor* editor = open_editor(app);
        QVERIFY(editor);
        KeymapPopup* map = editor->keymap_popup();
        key(Qt::Key_F1);
        // A short window: the list gets the editor's height less 90.
        QVERIFY(editor->height() - 90 < 440);
        QCOMPARE(map->list()->height(), editor->height() - 90);
        QVERIFY(map->panel()->geometry().bottom() < editor->height());
        key(Qt::Key_Escape);
    }

    // The pages are drawn again under an open map (a frame after the tiles
    // came); the map's backdrop still dims them on screen.
    void backdropDimsThePagesAfterTheyRedraw() {
        QTemporaryDir dir;
        auto app = make_app(dir, QSize(900, 700));
        auto* view = viewer(app);
        QTRY_VERIFY_WITH_TIMEOUT(!view->model().images().tiles().empty(), 15000);
        view->run_frame();
        QApplication::processEvents();
        // A point on a tile of the first page, left of the panel.
        QPoint in_area(-1, -1);
        for (const auto& item : view->display_list())
            if (item.kind == viewer::PaintItem::Kind::Image && view->image(item.image)) {
                in_area = QPoint(static_cast<int>(item.rect.left) + 12, static_cast<int>(item.rect.top) + 12);
                break;
            }
        QVERIFY(in_area.x() >= 0);
        const QPoint on_page = view->page_area()->mapTo(app.window.get(), in_area);
        const auto shot = [&] {
            QApplication::processEvents();
            return app.window->screen()->grabWindow(app.window->winId()).toImage();
        };
        const int bright = grey(shot().pixel(on_page));
        QVERIFY(bright > 200);

        key(Qt::Key_F1);
        KeymapPopup* map = view->keymap_popup();
        QTRY_VERIFY(map->isVisible());
        QVERIFY(!map->panel()->geometry().contains(map->mapFrom(app.window.get(), on_page)));
        QTRY_VERIFY(grey(shot().pixel(on_page)) < bright * 3 / 4);
        for (int i = 0; i < 3; ++i) {
            view->model().release_page_images();
            view->schedule_frame();
            QTest::qWait(50);
            view->run_frame();
            const int dimmed = grey(shot().pixel(on_page));
            QVERIFY2(dimmed < bright * 3 / 4, qPrintable(QString::number(dimmed)));
        }
        key(Qt::Key_Escape);
        QTRY_VERIFY(grey(shot().pixel(on_page)) > 200);
    }

    void listIsBuiltAgainAtEachRender() {
        QTemporaryDir dir;
        auto app = make_app(dir, QSize(900, 700));
        auto* view = viewer(app);
        KeymapPopup* map = view->keymap_popup();
        key(Qt::Key_F1);
        const QString english = map->list()->item(1)->text();
        QCOMPARE(english, QString::fromStdString(translations::t("toolbar.open")));
        // Scrolled down, the next render keeps the place.
        map->list()->verticalScrollBar()->setValue(10);
        translations::set_locale("ja");
        view->run_frame();
        const QString japanese = map->list()->item(1)->text();
        const QString wanted = QString::fromStdString(translations::t("toolbar.open"));
        translations::set_locale("en");
        QVERIFY(japanese != english);
        QCOMPARE(japanese, wanted);
        QCOMPARE(map->list()->verticalScrollBar()->value(), 10);
        view->run_frame();
        QCOMPARE(map->list()->item(1)->text(), english);

        // Something else took the keys: the next render gives them back to the map.
        view->setFocus();
        view->run_frame();
        QCOMPARE(QApplication::focusWidget(), map->panel());
        key(Qt::Key_Escape);
        QVERIFY(!map->is_open());
    }

    // A window narrower than the panel: the panel keeps inside the host and
    // the hint wraps within the header.
    void panelNeverWiderThanTheHost() {
        QTemporaryDir dir;
        auto app = make_app(dir, QSize(900, 700));
        auto* view = viewer(app);
        KeymapPopup* map = view->keymap_popup();
        key(Qt::Key_F1);
        const int full = map->panel()->width();
        QCOMPARE(full, static_cast<int>(commands::keymap_panel_width(map->items())));
        app.window->resize(300, 600);
        QTRY_VERIFY(view->width() < full);
        view->run_frame();
        QVERIFY(map->panel()->width() <= view->width());
        QVERIFY(map->panel()->x() >= 0);
        QLabel* hint = map->hint();
        QVERIFY(hint->geometry().right() < map->panel()->width());
        QVERIFY(hint->wordWrap());
        QVERIFY(hint->height() >= hint->heightForWidth(hint->width()));
        key(Qt::Key_Escape);
    }

    // A screen reader hears the headings by their text and each row by its
    // command and its keys; Tab keeps the keys on the map, and a key no
    // command takes stops there, short of the pages and the page field.
    void theMapIsReadAndKeepsTheKeys() {
        QTemporaryDir dir;
        auto app = make_app(dir, QSize(900, 700));
        auto* view = viewer(app);
        KeymapPopup* map = view->keymap_popup();
        key(Qt::Key_F1);
        QVERIFY(map->is_open());
        QListWidget* list = map->list();
        QCOMPARE(list->item(0)->data(Qt::AccessibleTextRole).toString(),
                 QString::fromStdString(translations::t("keymap.group_file")));
        const auto& first = std::get<commands::KeymapRow>(map->items()[1]);
        QCOMPARE(list->item(1)->data(Qt::AccessibleTextRole).toString(),
                 QString::fromStdString(first.description + ", " + first.keystroke.display()));
        QAccessibleInterface* panel = QAccessible::queryAccessibleInterface(map->panel());
        QCOMPARE(panel->role(), QAccessible::Dialog);
        QCOMPARE(panel->text(QAccessible::Name), QString::fromStdString(translations::t("keymap.title")));
        QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(list);
        QCOMPARE(rows->child(0)->text(QAccessible::Name), QString::fromStdString(translations::t("keymap.group_file")));
        QVERIFY(rows->child(1)->text(QAccessible::Name).endsWith(QString::fromStdString(first.keystroke.display())));
        // The highlighted row is the list's current one.
        key(Qt::Key_Down);
        QCOMPARE(list->currentRow(), static_cast<int>(*commands::keymap_item_of_entry(map->items(), 1)));

        const auto page = view->state().current_page;
        for (const auto& [k, mods] : {std::pair(Qt::Key_Tab, Qt::NoModifier), std::pair(Qt::Key_Backtab, Qt::ShiftModifier)}) {
            key(k, mods);
            QCOMPARE(QApplication::focusWidget(), map->panel());
        }
        for (const Qt::Key k : {Qt::Key_8, Qt::Key_Space}) key(k);
        QVERIFY(map->is_open());
        QCOMPARE(QApplication::focusWidget(), map->panel());
        QCOMPARE(view->state().current_page, page);
        key(Qt::Key_Escape);
    }

    // F1, then ctrl-f does nothing while the map holds the keys; the map's
    // own search row runs it: the map goes, and the search field keeps the keys.
    void theMapsRowRunsTheCommandAndTheFieldKeepsTheKeys() {
        QTemporaryDir dir;
        auto app = make_app(dir, QSize(900, 700));
        auto* view = viewer(app);
        KeymapPopup* map = view->keymap_popup();
        auto* bar = app.view->tabs()[0].document->search()->bar();
        key(Qt::Key_F1);
        QVERIFY(map->is_open());
        key(Qt::Key_F, Qt::ControlModifier);
        QVERIFY(map->is_open());
        QVERIFY(!bar->isVisible());
        const auto& keys = ui::kit::KeyDispatcher::instance();
        std::optional<std::size_t> search_row;
        for (std::size_t i = 0; i < map->entry_count() && !search_row; ++i) {
            const auto command = commands::keymap_entry_command(false, i, keys.keymap(), ui::kit::context_path(view));
            if (command && command->is<pdf_viewer::OpenSearch>()) search_row = i;
        }
        QVERIFY(search_row);
        map->run_entry(*search_row);
        QVERIFY(!map->is_open());
        QTRY_VERIFY(bar->isVisible());
        QCOMPARE(QApplication::focusWidget(), bar->input());
    }

private:
    using App = fixtures::TestApp;

    App make_app(const QTemporaryDir& dir, QSize size) {
        App app = fixtures::make_test_app(service_, SettingsFile::in(dir.path().toStdString()), size);
        app.view->open_path(path_, 0);
        (void)QTest::qWaitFor([&] { return viewer(app)->state().page_count() > 0; }, 15000);
        app.view->active_viewer()->setFocus();
        (void)QTest::qWaitFor([&] { return app.view->active_viewer()->hasFocus(); }, 2000);
        return app;
    }

    static ui::viewer::MainView* viewer(const App& app) {
        return static_cast<ui::viewer::MainView*>(app.view->active_viewer());
    }
    static ui::editor::EditorHost* host(const App& app) { return app.view->tabs()[0].document->editor_host(); }

    ui::editor::PageEditor* open_editor(const App& app) {
        QSignalSpy opened(host(app), &ui::editor::EditorHost::editor_opened);
        QTest::keyClick(app.view->active_viewer(), Qt::Key_E, Qt::ControlModifier);
        if (!QTest::qWaitFor([&] { return opened.count() == 1; }, 5000)) return nullptr;
        ui::editor::PageEditor* editor = host(app)->editor();
        if (!QTest::qWaitFor([&] { return editor->hasFocus(); }, 2000)) return nullptr;
        return editor;
    }

    std::shared_ptr<engine::PdfiumService> service_;
    QTemporaryDir files_;
    std::string path_;
};

QTEST_MAIN(KeymapHostsTest)
#include "keymap_hosts_test.moc"
