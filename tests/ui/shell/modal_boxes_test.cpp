// A box that a hand-off or a failed reload raises while a modal window of
// the program is open: it stands over that window, is answered by Return
// and by a click as the window system delivers them, and leaves the modal
// window taking input.
// The main window is never brought in front of the modal one. Last, SIGTERM
// ends the event loop with a box over the page editor.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <csignal>
#include <functional>

#include "app_harness.h"
#include "common/message_box/message_box_view.h"
#include "core/engine/pdfium_service.h"
#include "pdf_builder.h"
#include "ui/app/quit_signals.h"
#include "ui/app/run_application.h"
#include "ui/editor/editor_host.h"
#include "ui/editor/page_editor.h"
#include "ui/panels/bookmark_actions.h"
#include "ui/shell/document_tab.h"
#include "ui/panels/side_panel.h"
#include "ui/viewer/link_dialog.h"
#include "ui/viewer/password_dialog.h"
#include "ui_service.h"

using message_box::MessageBoxView;

namespace {

MessageBoxView* open_box(const QWidget* except = nullptr) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<MessageBoxView*>(w); box && box != except && box->isVisible()) return box;
    return nullptr;
}

// Counts the keys the window system hands to a window: a window that a
// modal one blocks gets none.
class KeyCount : public QObject {
public:
    int keys = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) ++keys;
        return false;
    }
};

bool takes_key(QWidget* window) {
    KeyCount count;
    QWindow* handle = window->window()->windowHandle();
    handle->installEventFilter(&count);
    QTest::keyClick(handle, Qt::Key_Shift);
    QCoreApplication::processEvents();
    handle->removeEventFilter(&count);
    return count.keys > 0;
}

void system_click(QWidget* w) {
    QTest::mouseClick(w->window()->windowHandle(), Qt::LeftButton, {}, w->mapTo(w->window(), w->rect().center()));
}

}  // namespace

class ModalBoxesTest : public QObject {
    Q_OBJECT

    std::shared_ptr<engine::PdfiumService> service_;
    QTemporaryDir dir_;
    QString doc_, locked_, locked_two_, damaged_, damaged_two_, folder_;
    fixtures::TestApp app_;

    ui::shell::DocumentTab& tab() { return *app_.view->tabs()[app_.view->active_index()].document; }

    // The modal window the row opens, and the widget that takes input in it.
    struct Opened {
        QWidget* modal = nullptr;
    };
    Opened open_modal(const QString& kind) {
        const auto modal_up = [] {
            (void)QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 15000);
            return Opened{QApplication::activeModalWidget()};
        };
        if (kind == "editor") {
            tab().editor_host()->open_editor(0);
            return modal_up();
        }
        if (kind == "editor question") {
            tab().editor_host()->open_editor(0);
            auto opened = modal_up();
            auto* editor = tab().editor_host()->editor();
            (void)QTest::qWaitFor([&] { return editor->hasFocus(); }, 5000);
            QTest::keyClick(editor, Qt::Key_Delete);
            (void)editor->request_close();  // the discard question, a box over the editor
            (void)QTest::qWaitFor([] { return open_box() != nullptr; }, 5000);
            return Opened{open_box()};
        }
        if (kind == "editor save dialog") {
            tab().editor_host()->open_editor(0);
            (void)modal_up();
            tab().editor_host()->editor()->save_as();
            (void)QTest::qWaitFor([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); }, 5000);
            return Opened{QApplication::activeModalWidget()};
        }
        if (kind == "password prompt") {
            app_.view->open_path_from_active(locked_.toStdString());
            return modal_up();
        }
        if (kind == "link dialog") {
            ui::viewer::LinkDialog::ask(app_.window.get(), "https://example.org/");
            return modal_up();
        }
        if (kind == "bookmark dialog") {
            tab().side_panel()->bookmark_actions()->toggle_bookmark();
            return modal_up();
        }
        if (kind == "open dialog") {
            tab().open_file_prompt();
            return modal_up();
        }
        if (kind == "settings sheet") {
            app_.view->open_settings_sheet();
            return Opened{app_.view->settings_sheet()};
        }
        return {};
    }

    void close_everything() {
        while (QWidget* modal = QApplication::activeModalWidget()) {
            if (auto* box = qobject_cast<MessageBoxView*>(modal)) {
                // Yes to the editor's question: its changes may go.
                box->finish(MessageBoxButton::Yes);
            } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                dialog->done(QDialog::Rejected);
            } else {
                modal->close();
            }
            QCoreApplication::processEvents();
        }
        while (auto* box = open_box()) {
            box->finish(MessageBoxButton::Yes);
            QCoreApplication::processEvents();
        }
        if (auto* sheet = app_.view->settings_sheet()) sheet->close();
        QTRY_VERIFY(QApplication::activeModalWidget() == nullptr && open_box() == nullptr);
        QTRY_VERIFY(app_.view->settings_sheet() == nullptr);
    }

private slots:
    void initTestCase() {
        const auto failed = fixtures::start_ui_test(service_);
        QVERIFY2(!failed, failed ? failed->c_str() : "");
        ui::app::quit_on_termination_signals();
        doc_ = dir_.filePath(QStringLiteral("doc.pdf"));
        QVERIFY(fixtures::write_pdf(doc_.toStdString(), fixtures::text_pages(4, 3)));
        const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
        QVERIFY2(!qpdf.isEmpty(), "qpdf is needed for the encrypted fixture");
        locked_ = dir_.filePath(QStringLiteral("locked.pdf"));
        QCOMPARE(QProcess::execute(qpdf, {QStringLiteral("--encrypt"), QStringLiteral("pw"), QStringLiteral("owner-pw"),
                                          QStringLiteral("256"), QStringLiteral("--"), doc_, locked_}),
                 0);
        locked_two_ = dir_.filePath(QStringLiteral("locked-two.pdf"));
        QVERIFY(QFile::copy(locked_, locked_two_));
        damaged_ = dir_.filePath(QStringLiteral("damaged.pdf"));
        QFile f(damaged_);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("this is no PDF\n");
        f.close();
        damaged_two_ = dir_.filePath(QStringLiteral("damaged-two.pdf"));
        QVERIFY(QFile::copy(damaged_, damaged_two_));
        folder_ = dir_.filePath(QStringLiteral("folder.pdf"));
        QDir().mkpath(folder_);
        const QString folder = dir_.filePath(QStringLiteral("settings"));
        QDir().mkpath(folder);
        app_ = fixtures::make_test_app(service_, SettingsFile::in(folder.toStdString()), QSize(1000, 700));
        app_.view->open_path_from_active(doc_.toStdString());
        QTRY_COMPARE_WITH_TIMEOUT(tab().model().page_count(), std::size_t{4}, 15000);
    }

    void cleanupTestCase() {
        app_ = {};
        service_.reset();
    }

    void boxFromAHandOffIsAnsweredOverTheModalWindow_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("by_click");
        for (const char* kind : {"editor", "editor question", "editor save dialog", "password prompt", "link dialog",
                                 "bookmark dialog", "open dialog", "settings sheet"}) {
            QTest::addRow("%s, Return", kind) << QString::fromLatin1(kind) << false;
            QTest::addRow("%s, click", kind) << QString::fromLatin1(kind) << true;
        }
    }
    void boxFromAHandOffIsAnsweredOverTheModalWindow() {
        QFETCH(QString, kind);
        QFETCH(bool, by_click);
        const Opened opened = open_modal(kind);
        QVERIFY(opened.modal);
        QWidget* modal_window = opened.modal->window();
        QTRY_VERIFY(modal_window->isActiveWindow());

        // A damaged file fails on the render thread; the prompt's own tab would
        // take that file in its place, so there a folder is handed over, which
        // is refused at once.
        const QString handed = kind == "password prompt" ? folder_ : damaged_;
        ui::app::open_path_in_window(handed.toStdString(), *app_.view, *app_.window);
        // The main window stays behind the modal one.
        if (modal_window != app_.window.get()) QVERIFY(!app_.window->isActiveWindow());
        MessageBoxView* box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((box = open_box(opened.modal)) != nullptr, 15000);
        QCOMPARE(box->windowHandle()->transientParent(), modal_window->windowHandle());
        QTRY_VERIFY(box->button_at(0)->hasFocus());
        QVERIFY(!takes_key(modal_window) || modal_window == box);
        // An answered box is deleted later, maybe inside the wait below.
        const QPointer<MessageBoxView> answered(box);
        if (by_click) system_click(box->button_at(0));
        else QTest::keyClick(box->windowHandle(), Qt::Key_Return);
        QTRY_VERIFY(!answered || !answered->isVisible());

        QVERIFY(takes_key(modal_window));
        QTRY_VERIFY(modal_window->isActiveWindow());
        QTRY_VERIFY(opened.modal->isAncestorOf(QApplication::focusWidget()));
    }
    void cleanup() {
        close_everything();
        app_.window->activateWindow();
        QTRY_VERIFY(app_.window->isActiveWindow());
    }

    // The reload after the editor wrote over the file fails (the file is
    // damaged now): its box too stands over the editor and is answered there.
    void reloadErrorOverTheEditorIsAnswered() {
        const QString copy = dir_.filePath(QStringLiteral("reloaded.pdf"));
        QVERIFY(QFile::copy(doc_, copy));
        app_.view->open_path_from_active(copy.toStdString());
        QTRY_COMPARE_WITH_TIMEOUT(tab().model().page_count(), std::size_t{4}, 15000);
        QWidget* editor = open_modal("editor").modal;
        QVERIFY(editor);
        QTRY_VERIFY(editor->isActiveWindow());
        QFile f(copy);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("no longer a PDF\n");
        f.close();
        tab().reload();
        MessageBoxView* box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((box = open_box()) != nullptr, 15000);
        QCOMPARE(box->windowHandle()->transientParent(), editor->windowHandle());
        QTRY_VERIFY(box->button_at(0)->hasFocus());
        const QPointer<MessageBoxView> answered(box);
        QTest::keyClick(box->windowHandle(), Qt::Key_Return);
        QTRY_VERIFY(!answered || !answered->isVisible());
        QTRY_VERIFY(editor->isActiveWindow());
        QVERIFY(takes_key(editor));
        close_everything();
        app_.view->close_tab(app_.view->active_index());  // the next test edits the document
    }

    // Two encrypted files handed over in one pass, or damaged ones with an
    // encrypted one between them: a prompt waits while another question is
    // up, the newest question has the keyboard as the window system
    // delivers it, and each prompt takes its password by keys alone.
    void questionsFromOnePassComeOneAtATime_data() {
        QTest::addColumn<QStringList>("handed");
        QTest::addRow("two prompts") << QStringList{locked_, locked_two_};
        QTest::addRow("boxes and a prompt") << QStringList{damaged_, locked_, damaged_two_};
    }
    void questionsFromOnePassComeOneAtATime() {
        QFETCH(QStringList, handed);
        for (const QString& path : handed) ui::app::open_path_in_window(path.toStdString(), *app_.view, *app_.window);
        const auto up = [](auto is) {
            int n = 0;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && is(w)) ++n;
            return n;
        };
        const auto prompts_up = [&] { return up([](QWidget* w) { return qobject_cast<ui::viewer::PasswordDialog*>(w); }); };
        const auto questions_up = [&] {
            return prompts_up() + up([](QWidget* w) { return qobject_cast<MessageBoxView*>(w) != nullptr; });
        };
        const auto locked_count = handed.count(locked_) + handed.count(locked_two_);
        int prompts = 0;
        int boxes = 0;
        for (int answered = 0; answered < handed.size(); ++answered) {
            QTRY_VERIFY_WITH_TIMEOUT(questions_up() > 0, 15000);
            QVERIFY(prompts_up() <= 1);
            QWidget* front = QApplication::activeModalWidget();
            QVERIFY(front);
            const QPointer<QWidget> front_seen(front);  // deleted later once answered
            QTRY_VERIFY(front->isActiveWindow());
            if (auto* prompt = qobject_cast<ui::viewer::PasswordDialog*>(front)) {
                // It opened once the questions before it were answered.
                QCOMPARE(questions_up(), 1);
                ++prompts;
                QTRY_VERIFY(prompt->input()->hasFocus());
                for (const char c : {'p', 'w'}) QTest::keyClick(prompt->windowHandle(), c);
                QCOMPARE(prompt->input()->text(), QStringLiteral("pw"));
                QTest::keyClick(prompt->windowHandle(), Qt::Key_Return);
            } else {
                ++boxes;
                auto* box = qobject_cast<MessageBoxView*>(front);
                QVERIFY(box);
                QTRY_VERIFY(box->button_at(0)->hasFocus());
                QTest::keyClick(box->windowHandle(), Qt::Key_Return);
            }
            QTRY_VERIFY(!front_seen || !front_seen->isVisible());
        }
        QCOMPARE(prompts, locked_count);
        QCOMPARE(boxes, handed.size() - locked_count);
        for (const QString& path : {locked_, locked_two_}) {
            if (!handed.contains(path)) continue;
            const auto& tabs = app_.view->tabs();
            const auto it = std::find_if(tabs.begin(), tabs.end(), [&](const auto& t) {
                return t.document && t.document->path() == path.toStdString();
            });
            QVERIFY(it != tabs.end());
            QTRY_COMPARE_WITH_TIMEOUT(it->document->model().page_count(), std::size_t{4}, 15000);
        }
        QCOMPARE(questions_up(), 0);
        while (app_.view->tabs().size() > 1) app_.view->close_tab(app_.view->tabs().size() - 1);
    }

    // Runs last: once the event loops have been told to end, none runs again.
    void sigtermEndsTheLoopWithABoxOverTheEditor() {
        QVERIFY(open_modal("editor").modal);
        ui::app::open_path_in_window(damaged_.toStdString(), *app_.view, *app_.window);
        QTRY_VERIFY_WITH_TIMEOUT(open_box() != nullptr, 15000);
        QEventLoop loop;
        QTimer::singleShot(3000, &loop, [&] { loop.exit(7); });
        QElapsedTimer clock;
        clock.start();
        QTimer::singleShot(0, [] { std::raise(SIGTERM); });
        QCOMPARE(loop.exec(), 0);
        QVERIFY(clock.elapsed() < 1000);
    }
};

QTEST_MAIN(ModalBoxesTest)
#include "modal_boxes_test.moc"
