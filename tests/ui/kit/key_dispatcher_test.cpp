/*
 * Tests how a key press becomes a command: the event is turned into candidate keystrokes, these
 * are looked up in the key bindings under the contexts of the focused widget and its ancestors,
 * and a handler registered on one of those widgets runs. One widget tree, built in initTestCase,
 * serves the whole class, and its recording handlers append command names to the shared list ran.
 * KeyDispatcher is a single instance, so bindings, handlers and the layout lookup carry over from
 * one test to the next. Tests that read ran therefore empty it first, mostly through focus(), and
 * the shared window has to be active for focus to work.
 */
#include <QLineEdit>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QtTest>

#include <map>
#include <optional>

#include "core/commands/keymap.h"
#include "ui/kit/key_dispatcher.h"
#include "ui/kit/popup_menu.h"

using ui::kit::KeyDispatcher;

namespace {

// Keeps the order of the strokes, which matters to the comparisons below. No strokes give an empty
// string, the expected value for keys that cannot form one.
QString texts(const std::vector<commands::Keystroke>& strokes) {
    QStringList out;
    for (const auto& k : strokes) out << QString::fromStdString(k.text());
    return out.join(' ');
}

}  // namespace

class KeyDispatcherTest : public QObject {
    Q_OBJECT

    QWidget* window = nullptr;
    QWidget* viewer = nullptr;   // PdfViewer
    QWidget* popup = nullptr;    // HistoryPopup inside the viewer
    QWidget* row = nullptr;      // focusable, inside the popup
    QLineEdit* field = nullptr;  // a text field inside the viewer
    // Names of the commands run through record(), in the order they ran.
    QStringList ran;

    // The handler is registered under the command's type id and logs the name of the command it is
    // handed, so a test sees what was really dispatched.
    void record(QWidget* w, commands::Command c) {
        KeyDispatcher::instance().on(w, c.type_id(), [this](const commands::Command& cmd) { ran << QString::fromUtf8(cmd.name().data(), cmd.name().size()); });
    }

    // Focus may arrive only after events are processed, hence the retrying comparison. The list is
    // emptied last, so nothing that ran before or during the move counts towards the test.
    void focus(QWidget* w) {
        w->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), w);
        ran.clear();
    }

private slots:
    void initTestCase() {
        KeyDispatcher::instance().add_bindings(commands::default_key_bindings());
        KeyDispatcher::instance().install();
        window = new QWidget;
        auto* layout = new QVBoxLayout(window);
        viewer = new QWidget;
        viewer->setFocusPolicy(Qt::StrongFocus);
        // Only viewer and popup get a key context. The window, row and field have none and so add
        // nothing to a context path.
        ui::kit::set_key_context(viewer, key_context::PdfViewer);
        auto* vl = new QVBoxLayout(viewer);
        popup = new QWidget;
        ui::kit::set_key_context(popup, key_context::HistoryPopup);
        auto* pl = new QVBoxLayout(popup);
        row = new QWidget;
        row->setFocusPolicy(Qt::StrongFocus);
        pl->addWidget(row);
        field = new QLineEdit;
        vl->addWidget(popup);
        vl->addWidget(field);
        layout->addWidget(viewer);
        // Wrapping each one in commands::Command lets different command types share one list.
        for (commands::Command c : {commands::Command(pdf_viewer::ScrollLineUp{}), commands::Command(pdf_viewer::ScrollToStart{}),
                                    commands::Command(pdf_viewer::FindNext{}), commands::Command(pdf_viewer::RotateClockwise{}),
                                    commands::Command(pdf_viewer::RotateCounterClockwise{}), commands::Command(pdf_viewer::CloseSearch{})}) {
            record(viewer, c);
        }
        // The popup handles just these two list commands. ListNext is left without a handler on
        // purpose: unhandledBindingFallsToTheNext depends on it.
        record(popup, pdf_viewer::ListPrev{});
        record(popup, pdf_viewer::ListClose{});
        window->show();
        window->activateWindow();
        // QApplication::focusWidget() stays null while no window of the program is active, so
        // focus() would time out without this wait.
        QVERIFY(QTest::qWaitForWindowActive(window));
    }

    // The layouts made every other widget a descendant of window, so this one delete frees the
    // whole tree.
    void cleanupTestCase() { delete window; }

    void keystrokesOfKeyEvents() {
        const auto ks = [](int key, Qt::KeyboardModifiers mods) { return texts(ui::kit::keystrokes_for(QKeyEvent(QEvent::KeyPress, key, mods))); };
        // Ctrl+Shift with plus gives two candidates: first the key without shift, '=', then the
        // character typed, '+'. A binding written either way can then match.
        QCOMPARE(ks(Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier), QStringLiteral("ctrl-shift-= ctrl-shift-+"));
        QCOMPARE(ks(Qt::Key_Underscore, Qt::ControlModifier | Qt::ShiftModifier), QStringLiteral("ctrl-shift-- ctrl-shift-_"));
        // The keypad flag is dropped, and without shift there is only one candidate, so keypad
        // plus and the main plus key give the same stroke.
        QCOMPARE(ks(Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier), QStringLiteral("ctrl-+"));
        QCOMPARE(ks(Qt::Key_Plus, Qt::ControlModifier), QStringLiteral("ctrl-+"));
        QCOMPARE(ks(Qt::Key_Minus, Qt::ControlModifier), QStringLiteral("ctrl--"));
        // Qt reports Shift+Tab as Key_Backtab; it has to come out as tab with shift to match a
        // binding written that way.
        QCOMPARE(ks(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier), QStringLiteral("ctrl-shift-tab"));
        QCOMPARE(ks(Qt::Key_Tab, Qt::ControlModifier), QStringLiteral("ctrl-tab"));
        QCOMPARE(ks(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier), QStringLiteral("ctrl-shift-z"));
        QCOMPARE(ks(Qt::Key_Return, Qt::NoModifier), QStringLiteral("enter"));
        QCOMPARE(ks(Qt::Key_Enter, Qt::KeypadModifier), QStringLiteral("enter"));
        QCOMPARE(ks(Qt::Key_F11, Qt::NoModifier), QStringLiteral("f11"));
        QCOMPARE(ks(Qt::Key_Down, Qt::AltModifier), QStringLiteral("alt-down"));
        QCOMPARE(ks(Qt::Key_Comma, Qt::ControlModifier), QStringLiteral("ctrl-,"));
        // A press with Meta held, or of a modifier key alone, gives no keystroke at all.
        QCOMPARE(ks(Qt::Key_A, Qt::MetaModifier), QString());
        QCOMPARE(ks(Qt::Key_Shift, Qt::ShiftModifier), QString());
    }

    void shiftedKeysFollowTheLayout() {
        // X11 key presses as each layout reports them: key code, the keysym
        // typed (with shift) and Qt's key; the layout answers level 0 of the code.
        using Layout = std::map<quint32, char32_t>;
        const Layout us{{20, U'-'}, {21, U'='}, {47, U';'}};
        const Layout jis{{20, U'-'}, {21, U'^'}, {47, U';'}, {48, U':'}};
        const Layout de{{20, U'\u00DF'}, {35, U'+'}, {61, U'-'}};
        // An empty layout makes the lookup return nullopt. The last row shows the fallback:
        // Key_Plus still yields '=' and '+', as on the US layout.
        const Layout none{};
        // Each row pairs a press with its expected strokes and commands. For "JIS shift+-", code
        // 20 gives '-' in the layout and keysym 0x3d is '=', so the strokes are "ctrl-shift--
        // ctrl-shift-=" and RotateCounterClockwise runs, once. For "German shift+sharp s" the
        // layout answers U+00DF, which yields no candidate, and only the typed '?' remains.
        const struct {
            const char* what;
            const Layout* layout;
            quint32 code, keysym;
            int key;
            const char* strokes;
            QStringList ran;
        } cases[] = {
            {"US shift+=", &us, 21, 0x2b, Qt::Key_Plus, "ctrl-shift-= ctrl-shift-+", {"pdf_viewer::RotateClockwise"}},
            {"US shift+-", &us, 20, 0x5f, Qt::Key_Underscore, "ctrl-shift-- ctrl-shift-_", {"pdf_viewer::RotateCounterClockwise"}},
            {"JIS shift+-", &jis, 20, 0x3d, Qt::Key_Equal, "ctrl-shift-- ctrl-shift-=", {"pdf_viewer::RotateCounterClockwise"}},
            {"JIS shift+;", &jis, 47, 0x2b, Qt::Key_Plus, "ctrl-shift-; ctrl-shift-+", {"pdf_viewer::RotateClockwise"}},
            {"JIS shift+:", &jis, 48, 0x2a, Qt::Key_Asterisk, "ctrl-shift-: ctrl-shift-*", {}},
            {"German shift++", &de, 35, 0x2a, Qt::Key_Asterisk, "ctrl-shift-+ ctrl-shift-*", {"pdf_viewer::RotateClockwise"}},
            {"German shift+-", &de, 61, 0x5f, Qt::Key_Underscore, "ctrl-shift-- ctrl-shift-_", {"pdf_viewer::RotateCounterClockwise"}},
            {"German shift+sharp s", &de, 20, 0x3f, Qt::Key_Question, "ctrl-shift-?", {}},
            {"no layout known", &none, 0, 0, Qt::Key_Plus, "ctrl-shift-= ctrl-shift-+", {"pdf_viewer::RotateClockwise"}},
        };
        focus(viewer);
        for (const auto& c : cases) {
            const Layout& layout = *c.layout;
            // Stands in for the system's layout query: it finds the unshifted character by the
            // native scan code the event carries. It refers to the row's map and does not copy it.
            const ui::kit::LayoutLookup lookup = [&layout](const QKeyEvent& e) -> std::optional<char32_t> {
                const auto found = layout.find(e.nativeScanCode());
                return found == layout.end() ? std::nullopt : std::optional(found->second);
            };
            const auto mods = Qt::ControlModifier | Qt::ShiftModifier;
            QKeyEvent press(QEvent::KeyPress, c.key, mods, c.code, c.keysym, 0x5 /* shift and control */);
            // The same lookup is checked twice: passed directly to keystrokes_for here, then set
            // on the dispatcher, where a real event must lead to the expected command.
            QCOMPARE(texts(ui::kit::keystrokes_for(press, lookup)), QString::fromLatin1(c.strokes));
            KeyDispatcher::instance().set_layout(lookup);
            ran.clear();
            // sendEvent delivers synchronously, so ran can be compared straight away.
            QCoreApplication::sendEvent(viewer, &press);
            QVERIFY2(ran == c.ran, c.what);
        }
        // The dispatcher outlives this test while the layout maps are local to it, so the system
        // lookup goes back in for the tests that follow.
        KeyDispatcher::instance().set_layout(ui::kit::system_unshifted_character);
        ran.clear();
    }

    // The path runs from the outermost context to the innermost, and widgets without a context are
    // left out: row lies below four levels of interest but contributes no entry.
    void contextPathFromRoot() {
        const auto path = ui::kit::context_path(row);
        QCOMPARE(path.size(), std::size_t(2));
        QCOMPARE(path[0], std::string("PdfViewer"));
        QCOMPARE(path[1], std::string("HistoryPopup"));
    }

    // The same key means different things by focus: Up is ListPrev from the popup's row but
    // ScrollLineUp from the viewer, and Escape is ListClose or CloseSearch. Each comparison is
    // with a one-element list, so the outer command must not run as well.
    void keyRunsInnermostHandler() {
        focus(row);
        QTest::keyClick(row, Qt::Key_Up);
        QCOMPARE(ran, QStringList{"pdf_viewer::ListPrev"});
        ran.clear();
        QTest::keyClick(row, Qt::Key_Escape);
        QCOMPARE(ran, QStringList{"pdf_viewer::ListClose"});

        focus(viewer);
        QTest::keyClick(viewer, Qt::Key_Up);
        QCOMPARE(ran, QStringList{"pdf_viewer::ScrollLineUp"});
        ran.clear();
        QTest::keyClick(viewer, Qt::Key_Escape);
        QCOMPARE(ran, QStringList{"pdf_viewer::CloseSearch"});
        ran.clear();
        QTest::keyClick(viewer, Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(viewer, Qt::Key_Underscore, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(ran, (QStringList{"pdf_viewer::RotateClockwise", "pdf_viewer::RotateCounterClockwise"}));
    }

    void unhandledBindingFallsToTheNext() {
        // Down under the popup is ListNext, which nobody handles here: the
        // viewer's binding of down has no handler either, so nothing runs.
        focus(row);
        QTest::keyClick(row, Qt::Key_Down);
        QVERIFY(ran.isEmpty());
        // Home is ScrollToStart everywhere, handled by the viewer outside the popup.
        QTest::keyClick(row, Qt::Key_Home);
        // Neither row nor popup handles ScrollToStart, so the search for a handler climbs from row
        // to the viewer.
        QCOMPARE(ran, QStringList{"pdf_viewer::ScrollToStart"});
    }

    // Both commands have a handler on the same widget, so the result depends on which binding of
    // Escape wins, not on which handler exists. In the PageEditor context that is EditClose, and
    // CloseSearch must stay silent.
    void pageEditorEscapeClosesTheEditor() {
        QWidget editor;
        ui::kit::set_key_context(&editor, key_context::PageEditor);
        editor.setFocusPolicy(Qt::StrongFocus);
        QStringList got;
        KeyDispatcher::instance().on<pdf_viewer::EditClose>(&editor, [&] { got << "close"; });
        KeyDispatcher::instance().on<pdf_viewer::CloseSearch>(&editor, [&] { got << "search"; });
        editor.show();
        editor.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&editor));
        editor.setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), &editor);
        QTest::keyClick(&editor, Qt::Key_Escape);
        QCOMPARE(got, QStringList{"close"});
        // The editor was a window of its own and took activation; later tests need the shared
        // window active again before they can set focus.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }

    void unboundKeysReachTheTextField() {
        focus(field);
        field->clear();
        QTest::keyClicks(field, "ab");
        QTest::keyClick(field, Qt::Key_Home);  // bound, but the field keeps it for editing
        QTest::keyClick(field, Qt::Key_X);
        // The text proves that Home moved the cursor: "ab", then Home, then x gives "xab". Had the
        // field not received Home, the result would be "abx".
        QCOMPARE(field->text(), QStringLiteral("xab"));
        QVERIFY(ran.isEmpty());
        QTest::keyClick(field, Qt::Key_F3);  // not an editing key: the viewer's FindNext
        QCOMPARE(ran, QStringList{"pdf_viewer::FindNext"});
        ran.clear();
        QTest::keyClick(field, Qt::Key_Q, Qt::AltModifier);  // bound nowhere
        QVERIFY(ran.isEmpty());
    }

    // The return value tells whether a handler was found from the given widget upwards.
    // ScrollLineUp starts at row and is found on the viewer; ListRename has no handler on that
    // path, so the answer is false.
    void dispatchFromKeymapRow() {
        QVERIFY(KeyDispatcher::instance().dispatch(pdf_viewer::ScrollLineUp{}, row));
        QVERIFY(!KeyDispatcher::instance().dispatch(pdf_viewer::ListRename{}, row));
    }

    void shortcutTextReadsBindingsBack() {
        auto& d = KeyDispatcher::instance();
        QCOMPARE(d.shortcut_text(pdf_viewer::ZoomIn{}, "PdfViewer"), QStringLiteral("Ctrl++"));
        QCOMPARE(d.shortcut_text(pdf_viewer::EditRedo{}, "PageEditor"), QStringLiteral("Ctrl+Shift+Z"));
        // EditUndo has no binding under PdfViewer, and the answer is then an empty string.
        QCOMPARE(d.shortcut_text(pdf_viewer::EditUndo{}, "PdfViewer"), QString());
        // Under the contexts of a focus path.
        QCOMPARE(d.binding_for(pdf_viewer::CloseTab{}, row)->text(), std::string("ctrl-w"));
    }

    // The menu is driven by real key presses while the viewer behind it has handlers for Up and
    // Escape. The checks on ran show that those keys stay with the menu.
    void popupMenuKeysUseTheMenuCommands() {
        ui::kit::PopupMenu menu(viewer);
        // This test does not call focus(), and dispatchFromKeymapRow has left an entry in ran.
        ran.clear();
        QString triggered;
        for (const char* name : {"one", "two", "three"}) {
            // name is captured by value because it changes with each turn of the loop; triggered
            // is shared by reference.
            menu.addAction(name, [&triggered, name] { triggered = name; });
        }
        menu.actions()[1]->setEnabled(false);
        // popup() returns at once, unlike exec(), so the test can go on to send keys to the open
        // menu.
        menu.popup(QPoint(0, 0));
        QTRY_VERIFY(menu.isVisible());
        // The menu is a window of its own, yet its path continues through its parent widget, so
        // the viewer's context comes first.
        QCOMPARE(ui::kit::context_path(&menu), (std::vector<std::string>{"PdfViewer", "PopupMenu"}));
        QTest::keyClick(&menu, Qt::Key_Down);
        QCOMPARE(menu.activeAction(), menu.actions()[0]);
        QTest::keyClick(&menu, Qt::Key_Down);  // the disabled item is skipped
        QCOMPARE(menu.activeAction(), menu.actions()[2]);
        QTest::keyClick(&menu, Qt::Key_Down);  // wraps
        QCOMPARE(menu.activeAction(), menu.actions()[0]);
        QTest::keyClick(&menu, Qt::Key_Up);
        QCOMPARE(menu.activeAction(), menu.actions()[2]);
        QTest::keyClick(&menu, Qt::Key_Return);
        QCOMPARE(triggered, QStringLiteral("three"));
        QTRY_VERIFY(!menu.isVisible());
        QVERIFY(ran.isEmpty());  // nothing reached the viewer

        menu.popup(QPoint(0, 0));
        QTRY_VERIFY(menu.isVisible());
        QTest::keyClick(&menu, Qt::Key_Escape);
        QTRY_VERIFY(!menu.isVisible());
        QVERIFY(ran.isEmpty());
    }

    void handlersGoWithTheirWidget() {
        auto* temp = new QWidget(viewer);
        bool called = false;
        // The handler refers to the local variable called, which is fine as long as it goes with
        // temp, deleted before the test ends.
        KeyDispatcher::instance().on<pdf_viewer::ListRename>(temp, [&] { called = true; });
        QVERIFY(KeyDispatcher::instance().dispatch(pdf_viewer::ListRename{}, temp));
        QVERIFY(called);
        delete temp;
        // Dispatch starts from the viewer, temp's former parent, because the pointer to temp is no
        // longer valid.
        QVERIFY(!KeyDispatcher::instance().dispatch(pdf_viewer::ListRename{}, viewer));
    }
};

QTEST_MAIN(KeyDispatcherTest)
#include "key_dispatcher_test.moc"
