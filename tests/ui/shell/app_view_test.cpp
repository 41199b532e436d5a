// The window root with the real render thread: which tab a file opens in,
// a failed open in a new tab, tab drops, close buttons, the session written
// at close, settings applied across tabs and the status bar's texts.
#include <QApplication>
#include <QComboBox>
#include <QScopeGuard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "box_harness.h"
#include "app_harness.h"
#include "core/config/settings_store.h"
#include "core/engine/pdfium_service.h"
#include "core/i18n/translations.h"
#include "core/model/main_model.h"
#include "core/shell/status_items.h"
#include "pdf_builder.h"
#include "ui/shell/app_view.h"
#include "ui/shell/document_tab.h"
#include "ui/search/hit_list.h"
#include "ui/search/search_bar.h"
#include "ui/settings/settings_sheet.h"
#include "ui/panels/side_panel.h"
#include "ui/search/tab_search.h"
#include "ui/panels/thumbnail_panel.h"
#include "ui/toolbar/toolbar.h"
#include "ui/toolbar/zoom_popup.h"
#include "ui/kit/app_colors.h"
#include "ui/shell/status_bar.h"
#include "ui/shell/tab_bar.h"
#include "ui/viewer/main_view.h"
#include "ui/viewer/password_dialog.h"
#include "ui/editor/editor_host.h"
#include "ui_service.h"
#include "lock_holder.h"

namespace {

using fixtures::dismiss_box;

// How long a wait for the engine's work may take before it counts as a
// hang: wide, for a machine busy with many copies of the suites.
constexpr int kEngineWaitMs = 60000;

ui::viewer::MainView* view_of(const ui::shell::AppView::Tab& tab) { return tab.document->view(); }

bool loaded(const ui::shell::AppView::Tab& tab) {
    return QTest::qWaitFor([&] { return tab.document->model().page_count() > 0; }, kEngineWaitMs);
}

// Hands over `count` one-page files, each opened and in the history before
// the next; false at the first that is not.
template <class App>
bool hand_over_others(App& app, const QTemporaryDir& dir, int count) {
    for (int i = 0; i < count; ++i) {
        const std::string other = dir.filePath(QStringLiteral("other%1.pdf").arg(i)).toStdString();
        if (!fixtures::write_pdf(other, fixtures::text_pages(1))) return false;
        app.view->open_path_from_active(other);
        if (!loaded(app.view->tabs().back())) return false;
        if (!QTest::qWaitFor([&] { return app.settings->current().saved_page(other).has_value(); }, kEngineWaitMs))
            return false;
    }
    return true;
}

// A tab dragged from `from` and dropped at `at` on `target`, as the drag would deliver it.
// Runs a search in the tab's bar, as typed.
void search_in(ui::shell::DocumentTab& tab, const QString& text) {
    tab.search()->open_search();
    auto* input = tab.search()->bar()->input();
    input->setText(text);
    QTest::keyClick(input, Qt::Key_Return);
}

void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), key, mods);
    QCoreApplication::processEvents();
}

// Opens the settings sheet by its key, sets the inversion strength there
// and presses Apply; false when no sheet opened.
bool apply_strength_in_sheet(ui::shell::AppView& view, int strength) {
    press(Qt::Key_Comma, Qt::ControlModifier);
    auto* sheet = qobject_cast<ui::settings::SettingsSheet*>(view.settings_sheet());
    if (!sheet) return false;
    sheet->findChild<QSlider*>(QStringLiteral("invert-strength-slider"))->setValue(strength);
    QTest::mouseClick(sheet->findChild<QWidget*>(QStringLiteral("settings-apply")), Qt::LeftButton);
    return true;
}

// The page's menu opened by a right click in the middle of the page, once
// the page is drawn; null when it does not come up.
QPointer<QMenu> open_page_menu(ui::viewer::MainView* view) {
    if (!QTest::qWaitFor([&] { return view->draws_tiles(); }, kEngineWaitMs)) return nullptr;
    auto* area = view->page_area();
    const QPoint at(area->width() / 2, area->height() / 2);
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, area->mapToGlobal(at));
    QApplication::sendEvent(area, &click);
    QPointer<QMenu> menu = view->context_menu();
    if (!menu || !QTest::qWaitFor([&] { return QApplication::activePopupWidget() == menu.data(); })) return nullptr;
    return menu;
}

void drop_tab(QWidget* target, std::size_t from, QPoint at) {
    std::unique_ptr<QMimeData> mime(ui::shell::TabBar::drag_payload(from, QStringLiteral("tab")));
    QDragEnterEvent enter(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(at), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

}  // namespace

class AppViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        auto started = fixtures::start_ui_service();
        QVERIFY2(!started.error, started.error ? started.error->detail.c_str() : "");
        service_ = std::move(started.service);
        for (const char* name : {"A", "B", "C", "D"}) {
            const std::string path = files_.filePath(QString::fromLatin1(name) + ".pdf").toStdString();
            QVERIFY(fixtures::write_pdf(path, fixtures::text_pages(4)));
            paths_.push_back(path);
        }
    }

    void cleanupTestCase() { service_.reset(); }

    // A second file from tab 1 opens in a new tab 2 that remembers tab 1;
    // the same path spelled otherwise only switches, without a second open.
    void secondFileOpensInANewTabAndTheSamePathOnlySwitches() {
        QTemporaryDir dir;
        auto app = make_app(dir);
        app.view->open_path(paths_[0], 0);
        QVERIFY(loaded(app.view->tabs()[0]));
        app.view->open_path_from_active(paths_[1]);
        QCOMPARE(app.view->tabs().size(), std::size_t{2});
        QCOMPARE(app.view->active_index(), std::size_t{1});
        QVERIFY(loaded(app.view->tabs()[1]));

        const std::string doubled = files_.path().toStdString() + "//A.pdf";
        app.view->open_path_from_active(doubled);
        QCOMPARE(app.view->tabs().size(), std::size_t{2});
        QCOMPARE(app.view->active_index(), std::size_t{0});
        // An open empties the model's pages at once: these are still the first open's.
        QCOMPARE(app.view->tabs()[0].document->model().page_count(), std::size_t{4});
        QCOMPARE(app.window->focusWidget(), app.view->active_viewer());
    }

    // A file that fails in the tab made for it takes that tab away and the
    // asking tab comes back with the focus; in the asking tab's own empty
    // view the tab stays.
    void failedOpenInANewTabGoesBackToItsOpener() {
        QTemporaryDir dir;
        auto app = make_app(dir);
        const std::string broken = dir.filePath(QStringLiteral("broken.pdf")).toStdString();
        QVERIFY(fixtures::write_bytes(broken, "not a pdf at all"));
        app.view->open_path(paths_[0], 0);
        QVERIFY(loaded(app.view->tabs()[0]));
        app.view->open_path(broken, 0);
        QCOMPARE(app.view->tabs().size(), std::size_t{2});
        QPointer<QWidget> made = app.view->tabs()[1].view;
        QVERIFY(dismiss_box());
        QTRY_COMPARE(app.view->tabs().size(), std::size_t{1});
        QCOMPARE(app.view->active_index(), std::size_t{0});
        QCOMPARE(app.view->tabs()[0].path(), std::optional(paths_[0]));
        QTRY_COMPARE(app.window->focusWidget(), app.view->active_viewer());
        QTRY_VERIFY(made.isNull());  // deleted after its own signal returned

        QTemporaryDir other;
        auto alone = make_app(other);
        alone.view->open_path(broken, 0);
        QVERIFY(dismiss_box());
        QTest::qWait(50);
        QCOMPARE(alone.view->tabs().size(), std::size_t{1});
    }

    // Tabs A, B, C, D with B active: each drop reorders as the row says and
    // leaves B active and the focus where it was.
    void dropsReorderKeepingTheActiveDocument() {
        struct Case {
            std::size_t from;
            std::optional<std::size_t> onto;  // none: the free part of the row
            const char* order;
        } const cases[] = {{0, 2, "BCAD"}, {3, 1, "ADBC"}, {1, std::nullopt, "ACDB"}, {3, std::nullopt, "ABCD"}};
        for (const auto& c : cases) {
            QTemporaryDir dir;
            auto app = make_app(dir);
            for (const auto& path : paths_) app.view->open_path_from_active(path);
            QCOMPARE(app.view->tabs().size(), std::size_t{4});
            app.view->activate_tab(1);
            QWidget* focus = app.window->focusWidget();
            QWidget* active = app.view->active_viewer();
            ui::shell::TabBar& bar = app.view->document_tabs();
            if (c.onto) {
                drop_tab(&bar, c.from, bar.tabRect(static_cast<int>(*c.onto)).center());
            } else {
                auto* row = app.view->findChild<QWidget*>(QStringLiteral("tab-row"));
                QVERIFY(row);
                drop_tab(row, c.from, QPoint(row->width() - 5, row->height() / 2));
            }
            QString order;
            for (const auto& title : app.view->tab_titles()) order += QString::fromStdString(title.title).left(1);
            QCOMPARE(order, QString::fromLatin1(c.order));
            // The row follows on the next turn of the event loop.
            QCoreApplication::processEvents();
            for (int i = 0; i < bar.count(); ++i) QCOMPARE(bar.tabText(i).left(1), order.mid(i, 1));
            QCOMPARE(app.view->active_viewer(), active);
            QCOMPARE(bar.currentIndex(), static_cast<int>(app.view->active_index()));
            QCOMPARE(app.window->focusWidget(), focus);
        }
    }

    // The accent edge while a tab is dragged over another.
    void dragOverShowsTheLandingEdge() {
        QTemporaryDir dir;
        auto app = make_app(dir);
        for (const auto& path : paths_) app.view->open_path_from_active(path);
        ui::shell::TabBar& bar = app.view->document_tabs();
        std::unique_ptr<QMimeData> mime(ui::shell::TabBar::drag_payload(0, QStringLiteral("A.pdf")));
        QDragEnterEvent enter(bar.tabRect(2).center(), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&bar, &enter);
        QCOMPARE(bar.drop_edge_of(2), shell::DropEdge::Right);
        QCOMPARE(bar.drop_edge_of(1), shell::DropEdge::None);
        QDragLeaveEvent leave;
        QApplication::sendEvent(&bar, &leave);
        QCOMPARE(bar.drop_edge_of(2), shell::DropEdge::None);
    }

    // "close-tab2" closes only that tab, without activating it first.
    void closeButtonClosesOnlyItsTab() {
        QTemporaryDir dir;
        auto app = make_app(dir);
        for (std::size_t i = 0; i < 3; ++i) app.view->open_path_from_active(paths_[i]);
        app.view->activate_tab(0);
        QCoreApplication::processEvents();  // the row follows on the next turn
        auto* button = app.view->findChild<QToolButton*>(QStringLiteral("close-tab2"));
        QVERIFY(button);
        // Icons come after the first paint; tabs opened later get theirs at once.
        QVERIFY(!button->icon().isNull());
        QVERIFY(!app.view->findChild<QToolButton*>(QStringLiteral("close-tab0"))->icon().isNull());
        QVERIFY(button->toolTip().contains(QString::fromStdString(translations::t("tab.close"))));
        QVERIFY(button->toolTip().contains(QStringLiteral("w"), Qt::CaseInsensitive));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(app.view->tabs().size(), std::size_t{2});
        QCOMPARE(app.view->active_index(), std::size_t{0});
        QCOMPARE(app.view->tab_titles()[1].title, std::string("B.pdf"));
        QCoreApplication::processEvents();
        QVERIFY(!app.view->findChild<QToolButton*>(QStringLiteral("close-tab2")));
    }

    // Closing the window writes the tabs in order and the placement; the quit
    // that follows does not write again.
    void closingTheWindowWritesTheSessionOnce() {
        QTemporaryDir dir;
        auto app = make_app(dir);
        for (std::size_t i = 0; i < 3; ++i) app.view->open_path_from_active(paths_[i]);
        for (const auto& tab : app.view->tabs()) QVERIFY(loaded(tab));
        app.window->setGeometry(60, 70, 820, 640);
        QTRY_COMPARE(app.view->window_state().width, 820.0f);
        app.window->close();
        const SettingsFile file = SettingsFile::in(dir.path().toStdString());
        const AppConfig written = AppConfig::load(file);
        QVERIFY(written.history.size() >= 3);
        for (std::size_t i = 0; i < 3; ++i) QCOMPARE(written.history[i].path, paths_[i]);
        QVERIFY(written.window);
        QCOMPARE(written.window->width, 820.0f);
        QCOMPARE(written.window->height, 640.0f);

        AppConfig changed = written;
        changed.theme = "Elsewhere";
        QVERIFY(changed.save(file));
        app.view->save_session_once();  // the application's quit
        QCOMPARE(AppConfig::load(file).theme, std::string("Elsewhere"));
    }

    // Searches typed in any tab reach the file when the window closes, also
    // when another document's entry was written meanwhile.
    void everyTabsSearchesAreWrittenAtClose() {
        QTemporaryDir dir;
        auto app = make_app(dir);
        app.view->open_path(paths_[0], 0);
        app.view->open_path(paths_[1], 0);
        for (const auto& tab : app.view->tabs()) {
            QVERIFY(loaded(tab));
            QTRY_VERIFY(app.settings->current().saved_page(*tab.path()));
        }
        search_in(*app.view->tabs()[1].document, QStringLiteral("line 2"));
        app.view->activate_tab(0);
        auto& first = *app.view->tabs()[0].document;
        search_in(first, QStringLiteral("quick"));
        // Closing the first tab's bar writes its entry: the second's search stays.
        QTest::keyClick(first.search()->bar()->input(), Qt::Key_Escape);
        QTRY_VERIFY(!first.search()->bar()->isVisible());
        const SettingsFile file = SettingsFile::in(dir.path().toStdString());
        QCOMPARE(AppConfig::load(file).searches(paths_[0]), (std::vector<std::string>{"quick"}));
        QCOMPARE(app.settings->current().searches(paths_[1]), (std::vector<std::string>{"line 2"}));

        app.window->close();
        const AppConfig written = AppConfig::load(file);
        QCOMPARE(written.searches(paths_[0]), (std::vector<std::string>{"quick"}));
        QCOMPARE(written.searches(paths_[1]), (std::vector<std::string>{"line 2"}));
    }

    // A document kept open while 25 others are handed over keeps its
    // history entry: the bookmark in the file, the search typed in its bar,
    // and a bookmark added afterwards still goes in.
    void anOpenDocumentKeepsItsEntryWhileOthersOpen() {
        QTemporaryDir dir;
        auto app = make_app(dir);
        const std::string manual = paths_[0];
        app.view->open_path(manual, 0);
        QVERIFY(loaded(app.view->tabs()[0]));
        QTRY_VERIFY(app.settings->current().saved_page(manual));
        QVERIFY(app.settings->change_bookmarks(manual, [&](AppConfig& c) { return c.add_bookmark(manual, 2, "Kept"); }));
        search_in(*app.view->tabs()[0].document, QStringLiteral("quick"));
        QVERIFY(hand_over_others(app, dir, 25));
        QCOMPARE(app.view->tabs().size(), std::size_t{26});
        const SettingsFile file = SettingsFile::in(dir.path().toStdString());
        // Every document is open in a tab: the list stands above its limit of 20.
        QCOMPARE(AppConfig::load(file).history.size(), std::size_t{26});
        QCOMPARE(AppConfig::load(file).bookmarks(manual), (std::vector<Bookmark>{{2, "Kept"}}));
        QCOMPARE(app.settings->current().searches(manual), (std::vector<std::string>{"quick"}));
        QVERIFY(app.settings->change_bookmarks(manual, [&](AppConfig& c) { return c.add_bookmark(manual, 3, ""); }));
        QCOMPARE(AppConfig::load(file).bookmarks(manual), (std::vector<Bookmark>{{2, "Kept"}, {3, ""}}));
    }

    // A locked document whose prompt waits is still the tab's: its entry
    // and bookmark stay while 25 other documents are open, when the window
    // closes, and when another file is handed over meanwhile (into a tab of
    // its own); the password typed then opens it with its bookmark.
    void aDocumentBehindItsPromptKeepsItsEntry() {
        QTemporaryDir files;
        const QString locked_name = files.filePath(QStringLiteral("locked.pdf"));
        QCOMPARE(QProcess::execute(QStringLiteral("qpdf"), {QStringLiteral("--encrypt"), QStringLiteral("pw"),
                                                            QStringLiteral("owner"), QStringLiteral("256"),
                                                            QStringLiteral("--"), QString::fromStdString(paths_[0]),
                                                            locked_name}),
                 0);
        const std::string locked = locked_name.toStdString();
        const auto prompt_of = [](const ui::shell::AppView::Tab& tab) -> ui::viewer::PasswordDialog* {
            ui::viewer::PasswordDialog* prompt = nullptr;
            const bool up = QTest::qWaitFor(
                [&] { return (prompt = tab.document->password_prompt()) && prompt->isVisible(); }, kEngineWaitMs);
            return up ? prompt : nullptr;
        };
        const std::vector<Bookmark> kept{{2, "Kept"}};
        for (const bool another_meanwhile : {false, true}) {
            qInfo("%s", another_meanwhile ? "another file handed over meanwhile" : "the window closed");
            QTemporaryDir dir;
            auto app = make_app(dir);
            const SettingsFile file = SettingsFile::in(dir.path().toStdString());
            app.view->open_path(locked, 0);
            auto* prompt = prompt_of(app.view->tabs()[0]);
            QVERIFY(prompt);
            prompt->input()->setText(QStringLiteral("pw"));
            QTest::keyClick(prompt->input(), Qt::Key_Return);
            QVERIFY(loaded(app.view->tabs()[0]));
            QTRY_VERIFY(app.settings->current().saved_page(locked));
            QVERIFY(app.settings->change_bookmarks(locked, [&](AppConfig& c) { return c.add_bookmark(locked, 2, "Kept"); }));
            QVERIFY(hand_over_others(app, dir, 25));
            app.view->open_path_from_active(locked);
            QCOMPARE(app.view->active_index(), std::size_t{0});
            app.view->close_tab(0);
            app.view->open_path_from_active(locked);
            QCOMPARE(app.view->tabs().size(), std::size_t{26});
            const auto& waiting = app.view->tabs().back();
            prompt = prompt_of(waiting);
            QVERIFY(prompt);
            QCOMPARE(waiting.path(), std::optional(locked));
            QTRY_COMPARE(app.view->tab_bar().tabText(25), QStringLiteral("locked.pdf"));

            if (another_meanwhile) {
                const std::string other = dir.filePath(QStringLiteral("later.pdf")).toStdString();
                QVERIFY(fixtures::write_pdf(other, fixtures::text_pages(1)));
                app.view->open_path_from_active(other);
                QCOMPARE(app.view->tabs().size(), std::size_t{27});
                QVERIFY(loaded(app.view->tabs().back()));
                QTRY_VERIFY(app.settings->current().saved_page(other));
                QCOMPARE(AppConfig::load(file).bookmarks(locked), kept);
                QVERIFY(prompt->isVisible());
                prompt->input()->setText(QStringLiteral("pw"));
                QTest::keyClick(prompt->input(), Qt::Key_Return);
                QVERIFY(loaded(app.view->tabs()[25]));
                QCOMPARE(app.view->tabs()[25].path(), std::optional(locked));
                QCOMPARE(app.settings->current().bookmarks(locked), kept);
            }
            app.window->close();
            const AppConfig written = AppConfig::load(file);
            QCOMPARE(written.bookmarks(locked), kept);
            QVERIFY(written.saved_page(locked));
        }
    }

    // The page's menu open in one tab, then ctrl+Tab or ctrl+shift+Tab from
    // it: the menu goes with the switch and the next key reaches the new
    // tab's page, not a menu left over another page.
    void aTabSwitchClosesThePagesMenuAndTheKeysReachTheNewPage() {
        QTemporaryDir dir;
        auto app = make_app(dir);
        app.view->open_path(paths_[0], 0);
        app.view->open_path_from_active(paths_[1]);
        QVERIFY(loaded(app.view->tabs()[0]) && loaded(app.view->tabs()[1]));
        for (const Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers(Qt::ControlModifier), Qt::ControlModifier | Qt::ShiftModifier}) {
            const std::size_t from = app.view->active_index();
            auto* view = view_of(app.view->tabs()[from]);
            QTRY_VERIFY_WITH_TIMEOUT(view->draws_tiles(), kEngineWaitMs);
            auto* area = view->page_area();
            const QPoint at(area->width() / 2, area->height() / 2);
            QContextMenuEvent click(QContextMenuEvent::Mouse, at, area->mapToGlobal(at));
            QApplication::sendEvent(area, &click);
            QPointer<QMenu> menu = view->context_menu();
            QVERIFY(menu);
            QTRY_COMPARE(QApplication::activePopupWidget(), menu.data());
            // As the keyboard delivers it while the menu is open.
            QTest::keyClick(menu.data(), Qt::Key_Tab, mods);
            QCoreApplication::processEvents();
            QCOMPARE(app.view->active_index(), 1 - from);
            QVERIFY(!QApplication::activePopupWidget());
            QVERIFY(!menu || !menu->isVisible());
            auto* shown = view_of(app.view->tabs()[1 - from]);
            QTRY_COMPARE(app.window->focusWidget(), static_cast<QWidget*>(shown));
            // The offscreen screen gives the activation back to no window
            // when a popup closes; a window system does (the real window's test).
            app.window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(app.window.get()));
            const std::uint64_t page = shown->state().current_page;
            QTest::keyClick(app.window->windowHandle(), Qt::Key_End);
            QTRY_VERIFY(shown->state().current_page != page);
        }
    }

    // The page's menu open, then a file handed over that no tab shows: the
    // new tab comes in active, the menu goes with the page left, and the
    // keys reach the new tab's page. Also a close of the tab under the menu.
    void aHandOffOrACloseUnderThePagesMenuClosesItAndTheKeysReachTheShownPage() {
        QTemporaryDir dir;
        auto app = make_app(dir);
        app.view->open_path(paths_[0], 0);
        QVERIFY(loaded(app.view->tabs()[0]));
        const auto open_menu = [&](std::size_t tab) { return open_page_menu(view_of(app.view->tabs()[tab])); };
        const auto keys_reach = [&](std::size_t tab) {
            auto* shown = view_of(app.view->tabs()[tab]);
            QTRY_COMPARE(app.window->focusWidget(), static_cast<QWidget*>(shown));
            // The offscreen screen gives the activation back to no window
            // when a popup closes; a window system does (the real window's test).
            app.window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(app.window.get()));
            QTRY_VERIFY_WITH_TIMEOUT(shown->draws_tiles(), kEngineWaitMs);
            const std::uint64_t page = shown->state().current_page;
            QTest::keyClick(app.window->windowHandle(), Qt::Key_End);
            QTRY_VERIFY(shown->state().current_page != page);
        };

        QPointer<QMenu> menu = open_menu(0);
        QVERIFY(menu);
        // As a second start hands it over.
        app.view->open_path_from_active(paths_[1]);
        QCOMPARE(app.view->tabs().size(), std::size_t{2});
        QCOMPARE(app.view->active_index(), std::size_t{1});
        QVERIFY(!QApplication::activePopupWidget());
        QVERIFY(!menu || !menu->isVisible());
        QVERIFY(loaded(app.view->tabs()[1]));
        keys_reach(1);

        menu = open_menu(1);
        QVERIFY(menu);
        app.view->close_tab(1);
        QCOMPARE(app.view->tabs().size(), std::size_t{1});
        QVERIFY(!QApplication::activePopupWidget());
        keys_reach(0);
    }

    // Whatever opens a file or a sheet first closes the open popups, also
    // when the tab shown stays: in a tab that shows no file, with the
    // history popup up, a file handed over opens in that tab and the keys
    // reach its page; with the page's menu open, ctrl+comma closes the menu
    // and the sheet takes the keys.
    void aFileOrASheetOpenedUnderAPopupClosesItFirst() {
        QTemporaryDir dir;
        auto app = make_app(dir);
        auto* tab = app.view->tabs()[0].document;
        tab->view()->setFocus();
        QTRY_VERIFY(tab->view()->hasFocus());
        press(Qt::Key_H, Qt::ControlModifier);
        QTRY_VERIFY(QApplication::activePopupWidget());
        app.view->open_path_from_active(paths_[0]);
        QCOMPARE(app.view->tabs().size(), std::size_t{1});
        QVERIFY(loaded(app.view->tabs()[0]));
        QVERIFY(!QApplication::activePopupWidget());
        app.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(app.window.get()));
        auto* view = view_of(app.view->tabs()[0]);
        QTRY_VERIFY_WITH_TIMEOUT(view->draws_tiles(), kEngineWaitMs);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(view));
        const std::uint64_t page = view->state().current_page;
        press(Qt::Key_End);
        QTRY_VERIFY(view->state().current_page != page);

        QPointer<QMenu> menu = open_page_menu(view);
        QVERIFY(menu);
        QTest::keyClick(menu.data(), Qt::Key_Comma, Qt::ControlModifier);
        QCoreApplication::processEvents();
        QWidget* sheet = app.view->settings_sheet();
        QVERIFY(sheet);
        QVERIFY(!QApplication::activePopupWidget());
        QVERIFY(!menu || !menu->isVisible());
        app.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(app.window.get()));
        QTRY_VERIFY(QApplication::focusWidget() && sheet->isAncestorOf(QApplication::focusWidget()));
        static_cast<ui::settings::SettingsSheet*>(sheet)->cancel();
        QTRY_VERIFY(!app.view->settings_sheet());
    }

    // While a tab's password prompt or the page editor is up, that tab stays
    // the one shown: files handed over meanwhile open behind it. A prompt
    // that comes up in its turn brings its own tab forward, but not over the
    // page editor.
    void aPromptOrTheEditorKeepsItsTabShownThroughHandOffs() {
        QTemporaryDir files;
        const auto lock = [&](const char* name) {
            const QString locked = files.filePath(QString::fromLatin1(name));
            const int code = QProcess::execute(
                QStringLiteral("qpdf"), {QStringLiteral("--encrypt"), QStringLiteral("pw"), QStringLiteral("owner"),
                                         QStringLiteral("256"), QStringLiteral("--"), QString::fromStdString(paths_[0]), locked});
            return code == 0 ? locked.toStdString() : std::string();
        };
        const std::string first = lock("first-locked.pdf");
        const std::string second = lock("second-locked.pdf");
        QVERIFY(!first.empty() && !second.empty());
        const auto prompt_of = [](const ui::shell::AppView::Tab& tab) -> ui::viewer::PasswordDialog* {
            ui::viewer::PasswordDialog* prompt = nullptr;
            const bool up = QTest::qWaitFor(
                [&] { return (prompt = tab.document->password_prompt()) && prompt->isVisible(); }, kEngineWaitMs);
            return up ? prompt : nullptr;
        };
        const auto answer = [](ui::viewer::PasswordDialog* prompt) {
            prompt->input()->setText(QStringLiteral("pw"));
            QTest::keyClick(prompt->input(), Qt::Key_Return);
        };
        {
            qInfo("a password prompt");
            QTemporaryDir dir;
            auto app = make_app(dir);
            app.view->open_path(first, 0);
            auto* prompt = prompt_of(app.view->tabs()[0]);
            QVERIFY(prompt);
            app.view->open_path_from_active(paths_[1]);
            app.view->open_path_from_active(second);
            QCOMPARE(app.view->tabs().size(), std::size_t{3});
            QCOMPARE(app.view->active_index(), std::size_t{0});
            QCOMPARE(app.view->active_viewer(), app.view->tabs()[0].view);
            QVERIFY(loaded(app.view->tabs()[1]));
            QTRY_COMPARE(app.view->tab_bar().count(), 3);
            QCOMPARE(app.view->tab_bar().currentIndex(), 0);
            QVERIFY(prompt->isVisible());
            answer(prompt);
            QVERIFY(loaded(app.view->tabs()[0]));
            // The second file's prompt waited for the first; up now, over its own tab.
            auto* next = prompt_of(app.view->tabs()[2]);
            QVERIFY(next);
            QCOMPARE(app.view->active_index(), std::size_t{2});
            QTRY_COMPARE(app.view->tab_bar().currentIndex(), 2);
            answer(next);
            QVERIFY(loaded(app.view->tabs()[2]));
            QCOMPARE(app.view->active_index(), std::size_t{2});
        }
        {
            qInfo("the page editor");
            QTemporaryDir dir;
            auto app = make_app(dir);
            app.view->open_path(paths_[0], 0);
            QVERIFY(loaded(app.view->tabs()[0]));
            auto* host = app.view->tabs()[0].document->editor_host();
            QVERIFY(host->open_editor(0));
            app.view->open_path_from_active(paths_[1]);
            QCOMPARE(app.view->tabs().size(), std::size_t{2});
            QCOMPARE(app.view->active_index(), std::size_t{0});
            QVERIFY(loaded(app.view->tabs()[1]));
            // A prompt for a file handed over now stands over the editor; the editor's tab stays.
            app.view->open_path_from_active(first);
            auto* prompt = prompt_of(app.view->tabs()[2]);
            QVERIFY(prompt);
            QCOMPARE(app.view->active_index(), std::size_t{0});
            QTRY_COMPARE(app.view->tab_bar().currentIndex(), 0);
            QVERIFY(host->is_open());
            prompt->reject();  // the tab made for it goes, and its opener is shown
            QTRY_COMPARE(app.view->tabs().size(), std::size_t{2});
            QCOMPARE(app.view->active_index(), std::size_t{0});
            host->dialog()->close();
            QTRY_VERIFY(!host->is_open());
            QCOMPARE(app.view->active_index(), std::size_t{0});
        }
    }

    // The toolbar's panel toggles show selected while their panel is open,
    // shown or not; keys of the window root reach from a panel too.
    void panelTogglesShowTheirPanelsOpen() {
        QTemporaryDir dir;
        auto app = make_app(dir);
        fixtures::DocSpec doc = fixtures::text_pages(4);
        doc.outline = {{"Intro", 0, {}}, {"Later", 2, {}}};
        const std::string path = dir.filePath(QStringLiteral("outlined.pdf")).toStdString();
        QVERIFY(fixtures::write_pdf(path, doc));
        app.view->open_path(path, 0);
        const auto& tab = app.view->tabs()[0];
        QVERIFY(loaded(tab));
        view_of(tab)->setFocus();
        QTRY_VERIFY(view_of(tab)->hasFocus());
        auto* toolbar = app.view->toolbar();
        using toolbar::Button;
        const auto selected = [&](Button b) { return toolbar->model()[b].selected; };
        const QString accent = ui::toolbar::ToolbarColors::current().toggle_selected.name(QColor::HexArgb);
        const auto drawn_selected = [&](const char* id) {
            return toolbar->findChild<QToolButton*>(QString::fromLatin1(id))->property("iconColour").toString() == accent;
        };
        QVERIFY(!selected(Button::ToggleOutline) && !selected(Button::ToggleThumbnails));

        press(Qt::Key_F6);
        QTRY_VERIFY(selected(Button::ToggleThumbnails));
        QVERIFY(drawn_selected("toggle-thumbnails"));
        QCOMPARE(QApplication::focusWidget(), tab.document->side_panel()->thumbnail_panel());
        press(Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY(toolbar->zoom_popup()->isVisible());
        toolbar->zoom_popup()->close();

        tab.document->side_panel()->toggle(viewer::SidePanel::Outline);
        QTRY_VERIFY(selected(Button::ToggleOutline));
        QVERIFY(drawn_selected("toggle-outline"));
        QVERIFY2(selected(Button::ToggleThumbnails), "open under the outline");
        tab.document->side_panel()->toggle(viewer::SidePanel::Bookmarks);
        QTRY_VERIFY(selected(Button::ToggleBookmarks));
        tab.document->side_panel()->close_all();
        QTRY_VERIFY(!selected(Button::ToggleOutline) && !selected(Button::ToggleBookmarks) &&
                    !selected(Button::ToggleThumbnails));
        QVERIFY(!drawn_selected("toggle-thumbnails"));
    }

    // The status bar names the outline entry the outline marks: the one gone
    // to, of two on the same page.
    void statusBarNamesTheEntryGoneTo() {
        QTemporaryDir dir;
        auto app = make_app(dir);
        fixtures::DocSpec doc = fixtures::text_pages(4);
        doc.outline = {{"Intro", 0, {}}, {"Part A", 2, {}}, {"Part B", 2, {}}};
        const std::string path = dir.filePath(QStringLiteral("sections.pdf")).toStdString();
        QVERIFY(fixtures::write_pdf(path, doc));
        app.view->open_path(path, 0);
        const auto& tab = app.view->tabs()[0];
        QVERIFY(loaded(tab));
        QTRY_COMPARE(app.view->status_bar().left_text(), std::optional<std::string>("Intro"));
        auto* side = tab.document->side_panel();
        side->go_to_outline_entry(1);  // as a press on its row does
        QTRY_COMPARE_WITH_TIMEOUT(view_of(tab)->state().current_page, std::uint64_t{2}, 5000);
        QTRY_COMPARE(side->current_outline_row(), std::optional<std::size_t>(1));
        QTRY_COMPARE(app.view->status_bar().left_text(), std::optional<std::string>("Part A"));
        // Without a choice the last entry of the page is the current one.
        side->go_to_outline_entry(0);
        QTRY_COMPARE(app.view->status_bar().left_text(), std::optional<std::string>("Intro"));
        view_of(tab)->state().go_to_page(2, false, viewer::Clock::now());
        view_of(tab)->run_frame();
        QTRY_COMPARE(app.view->status_bar().left_text(), std::optional<std::string>("Part B"));
    }

    // Tabs share the row fairly: short ones whole, only the wider ones cut,
    // and to one cap; floors that do not fit leave all at their floor.
    void tabsShareTheRowFairly() {
        struct Case {
            std::vector<int> natural, floor;
            int available;
            std::vector<int> widths;
        };
        const std::vector<Case> cases = {
            {{80, 80, 300}, {40, 40, 40}, 1000, {80, 80, 300}},  // all fit
            {{80, 80, 300}, {40, 40, 40}, 300, {80, 80, 140}},   // only the long one is cut
            {{80, 200, 300}, {40, 40, 40}, 360, {80, 140, 140}},  // the two long ones to one cap
            {{80, 80, 80}, {40, 40, 40}, 150, {50, 50, 50}},      // all cut alike
            {{80, 80, 80}, {40, 40, 40}, 90, {40, 40, 40}},       // below the floors: the bar scrolls
        };
        for (const auto& c : cases) QCOMPARE(ui::shell::fair_tab_widths(c.natural, c.floor, c.available), c.widths);

        // The real row: nine short names and a long one, first wide enough
        // for all, then too narrow for the long one: the short ones stay whole.
        QWidget row;
        row.resize(2000, 32);
        auto* bar = new ui::shell::TabBar(&row);
        std::vector<::shell::TabTitle> titles;
        for (int i = 0; i < 9; ++i) titles.push_back({QStringLiteral("p%1.pdf").arg(i).toStdString(), std::nullopt});
        titles.push_back({"a-rather-long-document-name-for-the-tab-row.pdf", std::nullopt});
        bar->set_tabs(titles, 0);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        bar->resize(bar->sizeHint());
        const int whole = bar->tabRect(0).width();
        const int long_whole = bar->tabRect(9).width();
        QVERIFY(long_whole > 2 * whole);
        row.resize(9 * whole + whole * 3 / 2, 32);
        QTRY_VERIFY(bar->sizeHint().width() <= row.width());
        bar->resize(bar->sizeHint());
        for (int i = 0; i < 9; ++i) QCOMPARE(bar->tabRect(i).width(), whole);
        QVERIFY(bar->tabRect(9).width() > whole);
        QVERIFY(bar->tabRect(9).width() < long_whole);
    }

    // The sheet's Apply while a long search still brings hits in, once with
    // the theme switched and once with it kept: the search ends with every
    // hit, the list holds them all, the current one is on the page, and the
    // program's colours are the theme chosen.
    void applyDuringALongSearchKeepsEveryHitAndTheThemeChosen() {
        constexpr int kPages = 1500, kLines = 10;
        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("long.pdf")).toStdString();
        QVERIFY(fixtures::write_pdf(path, fixtures::text_pages(kPages, kLines)));
        auto app = make_app(dir);
        const std::string stored_theme = app.settings->current().theme;
        ui::kit::apply_theme(stored_theme, app.window.get());
        // The next tests start from the theme they know.
        const auto restore = qScopeGuard([&] { ui::kit::apply_theme(stored_theme, nullptr); });
        app.view->open_path(path, 0);
        const auto& tab = app.view->tabs()[0];
        QVERIFY(loaded(tab));
        QTRY_VERIFY_WITH_TIMEOUT(view_of(tab)->draws_tiles(), kEngineWaitMs);
        tab.document->search()->open_search();
        tab.document->search()->toggle_hit_list(false);
        const QColor light = QApplication::palette().color(QPalette::Window);
        for (const char* theme : std::initializer_list<const char*>{"Default Dark", nullptr}) {
            search_in(*tab.document, theme ? QStringLiteral("jumps") : QStringLiteral("lazy"));
            const auto& text = tab.document->model().text();
            QVERIFY(QTest::qWaitFor([&] { return text.hits().size() > 0 || text.search_done(); }, kEngineWaitMs));
            QVERIFY2(!text.search_done(), "the search ended before Apply");
            app.view->open_settings_sheet();
            QWidget* sheet = app.view->settings_sheet();
            QVERIFY(sheet);
            if (theme) {
                auto* box = sheet->findChild<QComboBox*>(QStringLiteral("settings-theme"));
                QVERIFY(box);
                box->setCurrentIndex(box->findText(QString::fromLatin1(theme)));
                QVERIFY(box->currentIndex() >= 0);
            }
            const QColor before = QApplication::palette().color(QPalette::Window);
            QTest::mouseClick(sheet->findChild<QWidget*>(QStringLiteral("settings-apply")), Qt::LeftButton);
            QTRY_VERIFY(!app.view->settings_sheet());
            if (theme) QVERIFY(QApplication::palette().color(QPalette::Window) != light);
            else QCOMPARE(QApplication::palette().color(QPalette::Window), before);
            QVERIFY(!text.search_done());
            auto* search = tab.document->search();
            QTRY_VERIFY_WITH_TIMEOUT(search->controller().search_done() && text.search_done(), kEngineWaitMs);
            QCOMPARE(text.hits().size(), std::uint64_t{kPages * kLines});
            QTRY_COMPARE(search->hit_list()->row_count(), std::uint64_t{kPages * kLines});
            QTRY_VERIFY(search->controller().current_hit());
            const auto colour = viewer::PaintColours{}.current_search_hit;
            QTRY_VERIFY(std::ranges::any_of(view_of(tab)->display_list(), [&](const viewer::PaintItem& item) {
                return item.kind == viewer::PaintItem::Kind::Fill && item.colour.h == colour.h && item.colour.a < 1.0f;
            }));
        }
    }

    // Apply in tab 1 reaches tab 2's next view request; tab 2's history and
    // the window placement stay.
    void applyReachesTheOtherTabs() {
        QTemporaryDir dir;
        auto app = make_app(dir);
        app.view->open_path(paths_[0], 0);
        app.view->open_path(paths_[1], 0);
        for (const auto& tab : app.view->tabs()) {
            QVERIFY(loaded(tab));
            view_of(tab)->run_frame();  // the document enters the history
        }
        app.view->record_session();
        const AppConfig before = app.settings->current();
        QVERIFY(before.window);
        auto* second = view_of(app.view->tabs()[1]);
        second->state().toggle_invert();

        AppConfig sheet;  // as the settings sheet built it
        sheet.invert_strength = 70;
        sheet.window.reset();
        app.view->activate_tab(0);
        app.view->apply_settings(sheet, 0);
        app.view->activate_tab(1);
        QTRY_VERIFY_WITH_TIMEOUT(second->state().last_viewport_report.has_value() &&
                                     second->state().last_viewport_report->invert == 70,
                                 5000);
        QCOMPARE(app.settings->current().history, before.history);
        QCOMPARE(app.settings->current().window, before.window);
        QCOMPARE(AppConfig::load(SettingsFile::in(dir.path().toStdString())).invert_strength, std::uint8_t{70});
    }

    // Apply while another process holds the settings lock returns at once:
    // the sheet closes, the tab takes the strength and nothing waits for
    // the other process; the change reaches the file once the lock is free.
    void applyUnderAnotherProcesssLockReachesTheFileLater() {
        QTemporaryDir dir;
        auto app = make_app(dir);
        app.view->open_path(paths_[0], 0);
        QVERIFY(loaded(app.view->tabs()[0]));
        auto* view = view_of(app.view->tabs()[0]);
        view->run_frame();
        const SettingsFile file = SettingsFile::in(dir.path().toStdString());
        LockHolder other(file.lock_path());
        QVERIFY(other.held());

        view->setFocus();
        QVERIFY(apply_strength_in_sheet(*app.view, 70));
        QCOMPARE(app.settings->current().invert_strength, std::uint8_t{70});
        QVERIFY(app.settings->waiting_for_lock());
        // Nothing is written under another's lock, and the window goes on
        // meanwhile: the sheet closes, the view draws a frame.
        QCOMPARE(AppConfig::load(file).invert_strength, std::uint8_t{100});
        QTRY_VERIFY(!app.view->settings_sheet());
        view->run_frame();
        QCOMPARE(AppConfig::load(file).invert_strength, std::uint8_t{100});

        other.release();
        QTRY_COMPARE_WITH_TIMEOUT(AppConfig::load(file).invert_strength, std::uint8_t{70}, kEngineWaitMs);
        QVERIFY(!app.settings->waiting_for_lock());
    }

    // Apply redraws every tab, yet the engine keeps working for the one
    // shown, here the first of two: its search ends and its tiles come at
    // the strength applied.
    void theShownTabsWorkGoesOnAfterApply() {
        QTemporaryDir dir;
        auto app = make_app(dir);
        app.view->open_path(paths_[0], 0);
        app.view->open_path(paths_[1], 0);
        for (const auto& tab : app.view->tabs()) QVERIFY(loaded(tab));
        app.view->activate_tab(0);
        auto& first = *app.view->tabs()[0].document;
        auto* view = first.view();
        view->state().toggle_invert();
        view->schedule_frame();
        QTRY_VERIFY_WITH_TIMEOUT(view->draws_tiles(), kEngineWaitMs);
        view->setFocus();

        QVERIFY(apply_strength_in_sheet(*app.view, 70));
        QTRY_VERIFY(!app.view->settings_sheet());

        // The search's last word: its hits, no longer searching.
        search_in(first, QStringLiteral("quick"));
        const std::string done = translations::replace_arg(
            translations::replace_arg(translations::t("search.hits"), "position", "1"), "total", "120");
        QTRY_COMPARE_WITH_TIMEOUT(first.search()->bar()->status_text(), QString::fromStdString(done), kEngineWaitMs);
        QCOMPARE(first.model().text().hits().size(), std::size_t{120});  // "quick" on each of 4 × 30 lines
        const model::PageImages& images = first.model().images();
        QTRY_VERIFY_WITH_TIMEOUT(images.params().invert_strength == 70 && !images.wanted_tiles().empty() &&
                                     std::ranges::all_of(images.wanted_tiles(),
                                                         [&](const auto& key) { return images.tile(key) != nullptr; }),
                                 kEngineWaitMs);
        QTRY_VERIFY(view->draws_tiles());
    }

    // A password typed into the prompt of a tab behind the shown one opens
    // that tab's file, and the engine turns to it; the shown tab sends no new
    // view, yet its search ends.
    void theShownTabsSearchEndsWhileAHiddenTabOpensWithItsPassword() {
        QTemporaryDir dir;
        const std::string long_doc = dir.filePath(QStringLiteral("long.pdf")).toStdString();
        QVERIFY(fixtures::write_pdf(long_doc, fixtures::text_pages(2000, 3)));
        const QString locked = dir.filePath(QStringLiteral("locked.pdf"));
        QCOMPARE(QProcess::execute(QStringLiteral("qpdf"),
                                   {QStringLiteral("--encrypt"), QStringLiteral("pw"), QStringLiteral("owner"),
                                    QStringLiteral("256"), QStringLiteral("--"), QString::fromStdString(paths_[0]), locked}),
                 0);
        auto app = make_app(dir);
        app.view->open_path(long_doc, 0);
        QVERIFY(loaded(app.view->tabs()[0]));
        auto& shown = *app.view->tabs()[0].document;
        QTRY_VERIFY_WITH_TIMEOUT(shown.view()->draws_tiles(), kEngineWaitMs);
        search_in(shown, QStringLiteral("quick"));
        QTRY_VERIFY_WITH_TIMEOUT(!shown.model().text().hits().empty(), kEngineWaitMs);

        app.view->open_path(locked.toStdString(), 0);
        ui::viewer::PasswordDialog* prompt = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((prompt = app.window->findChild<ui::viewer::PasswordDialog*>()) && prompt->isVisible(),
                                 kEngineWaitMs);
        // Shown again, the tab asks afresh and its search goes on; the
        // password is typed once that request is out.
        QSignalSpy frames(shown.view(), &ui::viewer::MainView::frame_done);
        app.view->activate_tab(0);
        QTRY_VERIFY_WITH_TIMEOUT(!frames.isEmpty(), kEngineWaitMs);
        prompt->input()->setText(QStringLiteral("pw"));
        QTest::keyClick(prompt->input(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(app.view->tabs()[1].document->model().page_count(), std::size_t{4}, kEngineWaitMs);

        QTRY_VERIFY_WITH_TIMEOUT(shown.model().text().search_done(), kEngineWaitMs);
        QCOMPARE(shown.model().text().hits().size(), std::size_t{6000});
        QCOMPARE(app.view->active_index(), std::size_t{0});
    }

    // The status bar of a real document: its facts on the right, the outline
    // title of the current page on the left; an empty tab shows nothing.
    void statusBarShowsTheDocumentsFacts() {
        QTemporaryDir dir;
        auto app = make_app(dir);
        QVERIFY(app.view->status_bar().items().empty());
        QCOMPARE(app.view->status_bar().height(), ui::shell::StatusBar::kHeight);
        fixtures::DocSpec doc = fixtures::text_pages(3);
        doc.title = "Field Notes";
        doc.author = "R. Author";
        doc.outline = {{"Intro", 0, {}}, {"Later", 2, {}}};
        doc.version = "1.6";
        const std::string path = dir.filePath(QStringLiteral("notes.pdf")).toStdString();
        QVERIFY(fixtures::write_pdf(path, doc));
        const auto size = std::filesystem::file_size(path);
        app.view->open_path(path, 0);
        QVERIFY(loaded(app.view->tabs()[0]));
        QTRY_VERIFY(!app.view->status_bar().items().empty());
        const auto& items = app.view->status_bar().items();
        QCOMPARE(items.front(), std::string("Field Notes"));
        QCOMPARE(items[1], std::string("R. Author"));
        const std::string pages = translations::replace_arg(translations::t("status.pages"), "count", "3");
        QVERIFY(std::find(items.begin(), items.end(), pages) != items.end());
        QVERIFY(std::find(items.begin(), items.end(), shell::size_text(size)) != items.end());
        QCOMPARE(items.back(), translations::replace_arg(translations::t("status.version"), "version", "1.6"));
        QCOMPARE(app.view->status_bar().left_text(), std::optional<std::string>("Intro"));
    }

private:
    using App = fixtures::TestApp;

    App make_app(const QTemporaryDir& dir) {
        App app = fixtures::make_test_app(service_, SettingsFile::in(dir.path().toStdString()), QSize(900, 600));
        return app;
    }

    std::shared_ptr<engine::PdfiumService> service_;
    QTemporaryDir files_;
    std::vector<std::string> paths_;
};

QTEST_MAIN(AppViewTest)
#include "app_view_test.moc"
