// The viewer's keys in a whole window with the real library: each default key
// pressed on the page area does what its command's handler does; the viewer's
// commands on an empty tab change nothing they should not; and the keys of
// the zoom popup and of the search field stay with them.
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <functional>
#include <memory>

#include "app_harness.h"
#include "core/config/settings_store.h"
#include "core/engine/pdfium_service.h"
#include "core/i18n/translations.h"
#include "pdf_builder.h"
#include "ui/editor/editor_host.h"
#include "ui/kit/key_dispatcher.h"
#include "ui/kit/keymap_popup.h"
#include "ui/shell/app_view.h"
#include "ui/shell/document_tab.h"
#include "ui/toolbar/history_popup.h"
#include "ui/search/search_bar.h"
#include "ui/panels/side_panel.h"
#include "ui/search/tab_search.h"
#include "ui/toolbar/toolbar.h"
#include "ui/toolbar/zoom_popup.h"
#include "ui/viewer/main_view.h"
#include "ui_service.h"

using ui::viewer::MainView;

namespace {

// Page numbers run from 0 to 7, so the jumps to page 6 below stay inside the document and the end
// case can expect kPages - 1, which is 7.
constexpr int kPages = 8;

// Scroll positions are float sums, so they are compared with a tolerance: 540.3 against 540
// passes, while a difference of exactly 0.5 already fails.
bool near(float a, float b) { return std::fabs(a - b) < 0.5f; }

// Closes whatever a command opened in a window of its own, so that the next
// command runs in the viewer again.
void dismiss_windows(QWidget* main) {
    // The modal window goes first, since it blocks input to the others. Popups are closed in a
    // loop because closing one can make the one beneath it the active popup.
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    // topLevelWidgets() returns a list by value, so closing windows inside the loop does not
    // disturb the iteration. The main window is skipped, and so are hidden widgets and popups.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != main && w->isWindow() && w->isVisible() && !(w->windowFlags() & Qt::Popup)) {
            // A message box is answered with Return, through its own key handling, where other
            // windows are simply closed.
            if (w->objectName() == QStringLiteral("message-box")) QTest::keyClick(w, Qt::Key_Return);
            else w->close();
        }
}

}  // namespace

// The tests share one library service and one generated document, but each builds its own window
// with settings in its own temporary directory. A last-read page or search option stored by one
// test is therefore not there for the next.
class ViewerKeysTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The result is empty on success and holds the error text on failure. The message is
        // picked with a conditional so that an empty result is never dereferenced, even if the
        // macro evaluates its message on success.
        const auto failed = fixtures::start_ui_test(service_);
        QVERIFY2(!failed, failed ? failed->c_str() : "");
        path_ = files_.filePath("doc.pdf").toStdString();
        // The pages must carry text, because the select-all and copy cases need something to
        // select and to put on the clipboard.
        QVERIFY(fixtures::write_pdf(path_, fixtures::text_pages(kPages)));
    }

    // Each test's window is a local and is gone by now, so this drops the test object's own share
    // of the service.
    void cleanupTestCase() { service_.reset(); }

    void eachKeyHasItsHandlersEffect() {
        // The directory is declared before the window, so it is destroyed after it and the
        // settings file's folder outlives its user.
        QTemporaryDir dir;
        auto app = make_app(dir, true);
        MainView* view = viewer(app);
        auto& s = view->state();
        ui::shell::DocumentTab* tab = app.view->tabs()[0].document;
        auto* bar = tab->search()->bar();
        auto& search = tab->search()->controller();
        // Runs a frame, waits up to five seconds for any animation to end, then runs one more so
        // that the state is read at rest. The wait processes events, so pending resizes and focus
        // changes can also arrive here.
        const auto settle = [&] {
            view->run_frame();
            QTRY_VERIFY_WITH_TIMEOUT(!s.animating(), 5000);
            view->run_frame();
        };
        // Moves and comes to rest, so that a case measures from a still page. A move made this way
        // leaves no entry in the back stack, unlike the named jump used for alt-left.
        const auto at_page = [&](std::uint64_t page) {
            s.go_to_page(page, false, viewer::Clock::now());
            settle();
        };

        // One key press and its proof. The loop calls before, which sets the scene and records old
        // values, then sends the key, then asks effect. The keys text is the label printed when a
        // case fails.
        struct Case {
            const char* keys;
            Qt::Key key;
            Qt::KeyboardModifiers mods;
            std::function<void()> before;
            std::function<bool()> effect;
        };
        // These outlive a single case, and some cases read what an earlier one stored: "f11 again"
        // compares with the flag saved before the first f11, and ctrl-j expects the page saved by
        // ctrl-r.
        float scale = 0, y = 0, x = 0;
        std::uint64_t page = 0, from = 0;
        bool flag = false;
        // The order matters, because cases build on the state left by those before them.
        // Ctrl-pageup expects page 3 since ctrl-pagedown stopped on 4. The rotation is 1 after
        // ctrl-shift-=, and two turns back take it through 0 to 3. Alt-w under regex needs the
        // alt-r just before it. Moving or removing a case means checking its followers.
        const Case cases[] = {
            {"ctrl-0", Qt::Key_0, Qt::ControlModifier, [&] { s.set_zoom_mode(viewer::ViewZoomMode::FitWidth); },
             [&] { return s.zoom_mode == viewer::ViewZoomMode::Custom && s.zoom_factor == 1.3333334f; }},
            {"ctrl-1", Qt::Key_1, Qt::ControlModifier, [&] { s.set_zoom(2.0f); },
             [&] { return s.zoom_mode == viewer::ViewZoomMode::FitWidth; }},
            {"ctrl-2", Qt::Key_2, Qt::ControlModifier, [] {}, [&] { return s.zoom_mode == viewer::ViewZoomMode::FitPage; }},
            {"ctrl-= in fit width", Qt::Key_Equal, Qt::ControlModifier,
             [&] {
                 // In fit width the scale comes from the layout, so it is read after settling. The
                 // key must step from that displayed scale and not from an older custom factor: a
                 // scale of 1.2 should give 1.38, and the ctrl-- case that follows should divide
                 // it back to 1.2.
                 s.set_zoom_mode(viewer::ViewZoomMode::FitWidth);
                 settle();
                 scale = s.layout().scale;
             },
             [&] { return s.zoom_mode == viewer::ViewZoomMode::Custom && std::fabs(s.zoom_factor - scale * 1.15f) < 1e-4f; }},
            {"ctrl--", Qt::Key_Minus, Qt::ControlModifier, [&] { scale = s.layout().scale; },
             [&] { return s.zoom_mode == viewer::ViewZoomMode::Custom && std::fabs(s.zoom_factor - scale / 1.15f) < 1e-4f; }},
            {"pagedown", Qt::Key_PageDown, {},
             [&] {
                 s.set_zoom_mode(viewer::ViewZoomMode::FitWidth);
                 at_page(2);
                 // The target of the scroll is compared, not the position on the way there, so the
                 // effect need not wait for the animation. With a viewport 600 high, page down
                 // should add 540, and page up then takes 540 off the new target.
                 y = s.scroll_target.y;
             },
             [&] { return near(s.scroll_target.y, y + 0.9f * s.viewport.height); }},
            {"pageup", Qt::Key_PageUp, {}, [&] { y = s.scroll_target.y; },
             [&] { return near(s.scroll_target.y, y - 0.9f * s.viewport.height); }},
            {"down", Qt::Key_Down, {}, [&] { settle(), y = s.scroll_target.y; }, [&] { return near(s.scroll_target.y, y + 60); }},
            {"up", Qt::Key_Up, {}, [&] { settle(), y = s.scroll_target.y; }, [&] { return near(s.scroll_target.y, y - 60); }},
            {"right", Qt::Key_Right, {},
             [&] {
                 // A large zoom gives the page room to scroll sideways. In fit width there would
                 // be no distance for the 60 to cover, and both the right and the left case would
                 // fail.
                 s.set_zoom(4.0f);
                 settle();
                 x = s.scroll_target.x;
             },
             [&] { return near(s.scroll_target.x, x + 60); }},
            {"left", Qt::Key_Left, {}, [&] { settle(), x = s.scroll_target.x; }, [&] { return near(s.scroll_target.x, x - 60); }},
            {"end", Qt::Key_End, {}, [&] { s.set_zoom_mode(viewer::ViewZoomMode::FitWidth); },
             [&] { return s.scroll_target.y == s.layout().page_tops.back() - viewer::kPageMargin || s.current_page == kPages - 1; }},
            {"home", Qt::Key_Home, {}, [&] { settle(); }, [&] { return s.scroll_target.y == 0.0f; }},
            {"ctrl-pagedown", Qt::Key_PageDown, Qt::ControlModifier, [&] { at_page(3); },
             [&] { return settle(), s.current_page == 4; }},
            {"ctrl-pageup", Qt::Key_PageUp, Qt::ControlModifier, [] {}, [&] { return settle(), s.current_page == 3; }},
            {"alt-left after a jump", Qt::Key_Left, Qt::AltModifier,
             [&] {
                 at_page(1);
                 // A named jump is used because it records where it came from. From page 1 to page
                 // 6 it leaves 1 to go back to; alt-left must return there and put 6 on the
                 // forward stack, which alt-right then empties.
                 s.go_to_named_page(6, viewer::Clock::now());
                 settle();
             },
             [&] { return settle(), s.current_page == 1 && s.forward_stack == std::vector<std::uint64_t>{6}; }},
            {"alt-right", Qt::Key_Right, Qt::AltModifier, [] {}, [&] { return settle(), s.current_page == 6 && s.forward_stack.empty(); }},
            {"ctrl-shift-=", Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, [] {},
             [&] { return s.rotation == 1 && s.current_page == 6; }},
            {"ctrl-shift-- twice", Qt::Key_Underscore, Qt::ControlModifier | Qt::ShiftModifier,
             [&] { QTest::keyClick(view, Qt::Key_Underscore, Qt::ControlModifier | Qt::ShiftModifier); },
             [&] { return s.rotation == 3; }},
            {"ctrl-i", Qt::Key_I, Qt::ControlModifier, [&] { flag = s.invert; }, [&] { return s.invert != flag; }},
            {"ctrl-m", Qt::Key_M, Qt::ControlModifier, [] {}, [&] { return s.view_mode == ViewMode::Single; }},
            {"ctrl-l", Qt::Key_L, Qt::ControlModifier, [] {}, [&] { return s.page_layout == PageLayout::Spread; }},
            {"f11", Qt::Key_F11, {}, [&] { flag = view->window()->isFullScreen(); },
             [&] { return view->window()->windowState().testFlag(Qt::WindowFullScreen) != flag; }},
            {"f11 again", Qt::Key_F11, {}, [] {}, [&] { return view->window()->windowState().testFlag(Qt::WindowFullScreen) == flag; }},
            {"alt-c", Qt::Key_C, Qt::AltModifier, [&] { flag = search.match_case(); }, [&] { return search.match_case() != flag; }},
            {"alt-w", Qt::Key_W, Qt::AltModifier, [&] { flag = search.whole_word(); }, [&] { return search.whole_word() != flag; }},
            {"alt-r", Qt::Key_R, Qt::AltModifier, [&] { flag = search.regex(); }, [&] { return search.regex() != flag; }},
            {"alt-w under regex", Qt::Key_W, Qt::AltModifier, [&] { flag = search.whole_word(); },
             [&] { return search.whole_word() == flag; }},
            {"ctrl-a", Qt::Key_A, Qt::ControlModifier, [] {}, [&] { return view->selection().selection().has_value(); }},
            {"ctrl-g", Qt::Key_G, Qt::ControlModifier, [] {},
             [&] { return QApplication::focusWidget() == view->page_input() || view->page_input()->hasFocus(); }},
            {"ctrl-f", Qt::Key_F, Qt::ControlModifier, [] {},
             [&] { return bar->isVisible() && QApplication::focusWidget() == bar->input(); }},
            {"escape", Qt::Key_Escape, {}, [] {}, [&] { return !bar->isVisible(); }},
            {"f6", Qt::Key_F6, {}, [] {}, [&] { return tab->side_panel()->state().is_open(viewer::SidePanel::Thumbnails); }},
            {"f6 again", Qt::Key_F6, {}, [] {}, [&] { return !tab->side_panel()->state().is_open(viewer::SidePanel::Thumbnails); }},
            {"f4 without an outline", Qt::Key_F4, {}, [] {},
             [&] { return !tab->side_panel()->state().is_open(viewer::SidePanel::Outline); }},
            {"ctrl-q", Qt::Key_Q, Qt::ControlModifier, [&] { s.set_zoom_mode(viewer::ViewZoomMode::FitPage); },
             [&] {
                 // The highlighted row must follow the current mode: the zoom was just set to fit
                 // page, and index 2 is the row expected for it. The popup stays open until the
                 // loop dismisses it before the next case.
                 auto* popup = app.view->toolbar()->zoom_popup();
                 return popup->isVisible() && popup->highlight() == std::optional<std::size_t>(2);
             }},
            {"f1", Qt::Key_F1, {}, [] {}, [&] { return view->keymap_popup()->is_open(); }},
            {"ctrl-; in fit width", Qt::Key_Semicolon, Qt::ControlModifier,
             [&] {
                 // The same step as ctrl-=, reached by another key. The scale is measured afresh
                 // because the rotation and page layout have changed since the earlier case.
                 s.set_zoom_mode(viewer::ViewZoomMode::FitWidth);
                 settle();
                 scale = s.layout().scale;
             },
             [&] { return s.zoom_mode == viewer::ViewZoomMode::Custom && std::fabs(s.zoom_factor - scale * 1.15f) < 1e-4f; }},
            {"ctrl-r", Qt::Key_R, Qt::ControlModifier,
             [&] {
                 at_page(5);
                 // The page is read back instead of assuming 5, since the layout has been a spread
                 // from the ctrl-l case on and the current page may be reported differently there.
                 page = s.current_page;
             },
             [&] { return app.settings->current().last_read(path_) == std::optional<std::uint64_t>(page); }},
            // Any resize still pending from earlier cases would cut the jump short.
            {"ctrl-j", Qt::Key_J, Qt::ControlModifier,
             [&] {
                 QApplication::processEvents();
                 at_page(1);
                 // Ctrl-j must end on the page stored by ctrl-r and leave this one on top of the
                 // back stack, so the starting page is noted after the move has settled.
                 from = s.current_page;
             },
             [&] { return settle(), s.current_page == page && !s.back_stack.empty() && s.back_stack.back() == from; }},
            {"alt-l", Qt::Key_L, Qt::AltModifier, [] {},
             [&] { return tab->side_panel()->state().is_open(viewer::SidePanel::HitList); }},
            {"alt-l again", Qt::Key_L, Qt::AltModifier, [] {},
             [&] { return !tab->side_panel()->state().is_open(viewer::SidePanel::HitList) && view->hasFocus(); }},
            {"ctrl-c after ctrl-a", Qt::Key_C, Qt::ControlModifier,
             [&] {
                 // The clipboard is emptied first, so text found in it afterwards comes from this
                 // copy and not from an earlier one. The effect waits because the text need not be
                 // there as soon as the key returns.
                 QGuiApplication::clipboard()->clear();
                 QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
             },
             [&] { return QTest::qWaitFor([] { return !QGuiApplication::clipboard()->text().isEmpty(); }, 5000); }},
            {"ctrl-h", Qt::Key_H, Qt::ControlModifier, [] {},
             [&] { return QTest::qWaitFor([&] { return app.view->toolbar()->history_popup()->isVisible(); }, 2000); }},
            {"ctrl-e", Qt::Key_E, Qt::ControlModifier, [] {},
             [&] { return QTest::qWaitFor([&] { return tab->editor_host()->editor() != nullptr; }, 5000); }},
            {"ctrl-,", Qt::Key_Comma, Qt::ControlModifier, [] {},
             [&] { return app.view->settings_sheet() && app.view->settings_sheet()->isVisible(); }},
        };
        for (const Case& c : cases) {
            // Whatever the previous case opened must be gone before the next key. Windows are
            // closed here, the editor is waited for since it may take some events to go away, and
            // the key map is closed through its own call.
            dismiss_windows(app.window.get());
            QTRY_VERIFY(!tab->editor_host()->editor());
            if (view->keymap_popup()->is_open()) view->keymap_popup()->close_map();
            // A widget reports focus only while its window is active, so the window is activated
            // before the view asks for focus.
            app.window->activateWindow();
            view->setFocus();
            // Failing here stops the whole table, which suits it, as later cases depend on earlier
            // ones. The label tells which case it was.
            QVERIFY2(QTest::qWaitFor([&] { return view->hasFocus(); }, 2000), c.keys);
            c.before();
            QTest::keyClick(view, c.key, c.mods);
            // One frame is enough for effects that read a mode, flag or target. Those that depend
            // on an animation or on later events settle or wait inside effect.
            view->run_frame();
            QVERIFY2(c.effect(), c.keys);
        }
    }

    // A panel that closes just before ctrl-j resizes the pages only once
    // events run, mid-jump: the resize cancels the jump, and the back stack
    // keeps where it came from. Once laid out, the same key reaches the page.
    void lastReadJumpRightAfterAPanelCloses() {
        QTemporaryDir dir;
        auto app = make_app(dir, true);
        MainView* view = viewer(app);
        auto& s = view->state();
        ui::shell::DocumentTab* tab = app.view->tabs()[0].document;
        const auto settle = [&] {
            view->run_frame();
            QTRY_VERIFY_WITH_TIMEOUT(!s.animating(), 5000);
            view->run_frame();
        };
        app.window->activateWindow();
        view->setFocus();
        QTRY_VERIFY(view->hasFocus());
        // Neither this move nor the one to page 0 below enters the back stack, which is what lets
        // the later check expect exactly one entry.
        s.go_to_page(5, false, viewer::Clock::now());
        settle();
        const std::uint64_t read = s.current_page;
        QTest::keyClick(view, Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(app.settings->current().last_read(path_), std::optional<std::uint64_t>(read));
        s.go_to_page(0, false, viewer::Clock::now());
        settle();
        QTest::keyClick(view, Qt::Key_L, Qt::AltModifier);
        // Lets the resize caused by the opening panel happen now, so that the closing one is the
        // sole resize left pending later.
        QApplication::processEvents();
        QTRY_VERIFY(tab->side_panel()->state().is_open(viewer::SidePanel::HitList));
        settle();
        view->setFocus();
        QTRY_VERIFY(view->hasFocus());
        QTest::keyClick(view, Qt::Key_L, Qt::AltModifier);
        QVERIFY(!tab->side_panel()->state().is_open(viewer::SidePanel::HitList));
        // The condition is tried before any waiting, so if the view already has focus no events
        // run and the resize stays pending. Processing events between closing the panel and ctrl-j
        // would lay the pages out early and the test would no longer meet the interrupted jump.
        QTRY_VERIFY(view->hasFocus());
        QTest::keyClick(view, Qt::Key_J, Qt::ControlModifier);
        view->run_frame();
        // Shows that the jump really started. The settle that follows then runs events while it is
        // under way, and the resize lands in the middle of it.
        QVERIFY(s.animating());
        settle();
        // The single entry 0 is the page the jump left, kept even though the jump did not arrive.
        QCOMPARE(s.back_stack, std::vector<std::uint64_t>{0});
        QVERIFY(s.current_page != read);
        // The layout is finished by now, so nothing interrupts the second press.
        QTest::keyClick(view, Qt::Key_J, Qt::ControlModifier);
        settle();
        QCOMPARE(s.current_page, read);
    }

    // The handlers run without a document as with one: no pages appear, no
    // page changes, nothing is selected or searched, and nothing crashes.
    void viewerCommandsOnAnEmptyTab() {
        QTemporaryDir dir;
        auto app = make_app(dir, false);
        MainView* view = viewer(app);
        // A command may open a modal window that runs its own event loop, and dispatch would not
        // return until it closes. The timer still fires inside such a loop and closes the window,
        // so the test goes on.
        QTimer dismiss;
        dismiss.setInterval(30);
        QWidget* window = app.window.get();
        connect(&dismiss, &QTimer::timeout, [window] { dismiss_windows(window); });
        dismiss.start();
        // Names without their common prefix; ZoomIn is looked up as pdf_viewer::ZoomIn.
        static const char* const kCommands[] = {
            "ScrollPageDown", "ScrollPageUp", "ScrollToStart", "ScrollToEnd", "ScrollLineDown", "ScrollLineUp",
            "ScrollLineLeft", "ScrollLineRight", "ZoomIn", "ZoomOut", "ZoomActualSize", "ZoomFitWidth", "ZoomFitPage",
            "OpenSearch", "CloseSearch", "FindNext", "FindPrevious", "CopySelection", "SelectAll", "ToggleBookmark",
            "SetLastRead", "JumpLastRead", "OpenSettings", "ShowKeymap", "OpenSearchHistory", "ToggleHitList",
            "GoToPrevPage", "GoToNextPage", "ToggleMatchCase", "ToggleWholeWord", "ToggleRegex", "OpenZoomPopup",
            "GoBack", "GoForward", "RotateClockwise", "RotateCounterClockwise", "ToggleInvert", "PrintDocument",
            "OpenPageEditor", "ReloadFile", "OpenFilePrompt", "FocusPageInput", "ToggleFullscreen", "ToggleOutline",
            "ToggleThumbnails", "ToggleBookmarks", "ToggleViewMode", "TogglePageLayout", "OpenHistoryPopup"};
        // Guards the list against losing an entry unnoticed; adding or removing a command means
        // changing this number too.
        QCOMPARE(std::size(kCommands), std::size_t{49});
        auto& keys = ui::kit::KeyDispatcher::instance();
        ui::shell::DocumentTab* tab = app.view->tabs()[0].document;
        for (const char* name : kCommands) {
            const commands::CommandRecord* record = nullptr;
            for (const auto& r : commands::command_registry())
                if (r.name == std::string("pdf_viewer::") + name) record = &r;
            // A name that the registry does not know fails here, so a renamed command cannot drop
            // out of the test silently.
            QVERIFY2(record, name);
            dismiss_windows(window);
            view->setFocus();
            // Commands are sent by id and not by key press, so the test does not depend on key
            // bindings. Dispatch must report true, meaning that the command found a handler even
            // with no document open.
            QVERIFY2(keys.dispatch(commands::Command::from_id(record->id), view), name);
            view->run_frame();
            // Work that a handler put off until later runs here, before the checks.
            QApplication::processEvents();
            const auto& s = view->state();
            // The tab is compared by address: a command such as ReloadFile or OpenFilePrompt must
            // neither add a tab nor put another document object in its place.
            QVERIFY2(app.view->tabs().size() == 1 && app.view->tabs()[0].document == tab, name);
            QVERIFY2(s.page_count() == 0 && view->model().page_count() == 0, name);
            QVERIFY2(s.current_page == 0 && s.back_stack.empty() && s.forward_stack.empty(), name);
            QVERIFY2(!tab->search()->bar()->isVisible() && !tab->search()->controller().bar_open(), name);
            QVERIFY2(!view->selection().selection(), name);
            QVERIFY2(!view->page_input()->hasFocus(), name);
            QVERIFY2(!tab->editor_host()->editor(), name);
            QVERIFY2(!tab->side_panel()->state().is_open(viewer::SidePanel::Outline), name);
            QVERIFY2(!view->window()->isHidden(), name);
        }
        dismiss.stop();
        // ToggleFullscreen is sent once and nothing in the loop undoes it, so the window is
        // brought back here.
        if (view->window()->isFullScreen()) view->window()->showNormal();
    }

    // Escape in the zoom popup closes the popup; the search bar under it stays.
    void escapeInTheZoomPopupKeepsTheSearchBar() {
        QTemporaryDir dir;
        auto app = make_app(dir, true);
        MainView* view = viewer(app);
        auto* bar = app.view->tabs()[0].document->search()->bar();
        auto* popup = app.view->toolbar()->zoom_popup();
        QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(bar->isVisible());
        // Focus leaves the search field, so the bar is open but idle when the zoom popup appears
        // over it.
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY(popup->isVisible());
        // Escape goes to whichever widget holds focus, as a real key press would. Sent straight to
        // the view it would bypass the popup and close the search bar, as the escape case in the
        // key table shows.
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        QTest::keyClick(focus, Qt::Key_Escape);
        QTRY_VERIFY(!popup->isVisible());
        QVERIFY(bar->isVisible());
        // The widget and the controller each keep their own idea of whether the bar is open, so
        // both are checked.
        QVERIFY(app.view->tabs()[0].document->search()->controller().bar_open());
    }

    // Home and End in the search field move its cursor; the pages stay put.
    void homeInTheSearchFieldMovesTheCursor() {
        QTemporaryDir dir;
        auto app = make_app(dir, true);
        MainView* view = viewer(app);
        auto& s = view->state();
        // Starting in the middle of the document means that a Home or End leaking through to the
        // viewer would move the pages and be noticed.
        s.go_to_page(4, false, viewer::Clock::now());
        view->run_frame();
        auto* bar = app.view->tabs()[0].document->search()->bar();
        QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
        QTRY_COMPARE(QApplication::focusWidget(), bar->input());
        QTest::keyClicks(bar->input(), "lorem");
        // Taken after the typing, so the comparison judges Home and End alone and not anything the
        // search text may have caused.
        const float top = s.scroll_target.y;
        QTest::keyClick(bar->input(), Qt::Key_Home);
        QCOMPARE(bar->input()->cursorPosition(), 0);
        QTest::keyClick(bar->input(), Qt::Key_End);
        QCOMPARE(bar->input()->cursorPosition(), 5);
        // A scroll begun by a leaked key would show after this frame.
        view->run_frame();
        QCOMPARE(s.scroll_target.y, top);
        QCOMPARE(s.current_page, std::uint64_t{4});
        QCOMPARE(bar->input()->text(), QStringLiteral("lorem"));
    }

private:
    using App = fixtures::TestApp;

    // Builds a window of fixed size and, if asked, opens the shared document in it. The directory
    // belongs to the caller and must outlive the returned window, whose settings file lies in it.
    App make_app(const QTemporaryDir& dir, bool with_document) {
        App app = fixtures::make_test_app(service_, SettingsFile::in(dir.path().toStdString()), QSize(900, 700));
        if (with_document) {
            // Two waits follow: first for the tab's model to have pages, then for the view's state
            // to have them, as the tests drive the latter. A timeout is not reported here; it
            // shows up as a failed check in the test itself.
            app.view->open_path(path_, 0);
            (void)QTest::qWaitFor([&] { return app.view->tabs()[0].document->model().page_count() > 0; }, 15000);
            (void)QTest::qWaitFor([&] { return viewer(app)->state().page_count() > 0; }, 5000);
        }
        // Key tests need a focused view, and focus may arrive only after the window becomes
        // active, hence the wait.
        app.view->active_viewer()->setFocus();
        (void)QTest::qWaitFor([&] { return app.view->active_viewer()->hasFocus(); }, 2000);
        return app;
    }

    // The cast is unchecked, so it holds only while the active viewer really is a MainView.
    static MainView* viewer(const App& app) { return static_cast<MainView*>(app.view->active_viewer()); }

    std::shared_ptr<engine::PdfiumService> service_;
    // Deletes the generated document along with itself when the test object is destroyed.
    QTemporaryDir files_;
    // Also the key under which the settings remember the last-read page, so the same string must
    // be used for opening and for looking up.
    std::string path_;
};

// Creates the application object and runs the private slots in the order they are declared. The
// moc include after it is needed because a class with Q_OBJECT is defined in this source file and
// not in a header.
QTEST_MAIN(ViewerKeysTest)
#include "viewer_keys_test.moc"
