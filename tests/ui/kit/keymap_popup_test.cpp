// The key map over a viewer with a document: opening and closing by key,
// moving the highlight, running the chosen command in the viewer, holding
// every other key while it is up, its colours after a theme switch; and every
// default key of the viewer reaching a handler.
#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QListWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>

#include "../colour_check.h"
#include "../reader_events.h"
#include "app_harness.h"
#include "core/commands/keymap_table.h"
#include "core/config/settings_store.h"
#include "core/engine/pdfium_service.h"
#include "pdf_builder.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/key_dispatcher.h"
#include "ui/kit/theme_registry.h"
#include "ui/kit/keymap_popup.h"
#include "ui/shell/app_view.h"
#include "ui/shell/document_tab.h"
#include "ui/viewer/main_view.h"
#include "ui_service.h"

using ui::kit::KeymapPopup;

namespace {

// The Qt key press a keystroke text stands for.
std::pair<Qt::Key, Qt::KeyboardModifiers> qt_key(const commands::Keystroke& ks) {
    Qt::KeyboardModifiers mods;
    if (ks.ctrl) mods |= Qt::ControlModifier;
    if (ks.alt) mods |= Qt::AltModifier;
    if (ks.shift) mods |= Qt::ShiftModifier;
    static const std::map<std::string, Qt::Key> named = {
        {"pageup", Qt::Key_PageUp}, {"pagedown", Qt::Key_PageDown}, {"home", Qt::Key_Home},
        {"end", Qt::Key_End},       {"up", Qt::Key_Up},             {"down", Qt::Key_Down},
        {"left", Qt::Key_Left},     {"right", Qt::Key_Right},       {"escape", Qt::Key_Escape},
        {"enter", Qt::Key_Return},  {"tab", Qt::Key_Tab},           {"space", Qt::Key_Space},
        {"delete", Qt::Key_Delete}, {"insert", Qt::Key_Insert},     {"backspace", Qt::Key_Backspace}};
    if (auto it = named.find(ks.key); it != named.end()) return {it->second, mods};
    if (ks.key.size() > 1 && ks.key[0] == 'f') return {Qt::Key(Qt::Key_F1 + std::stoi(ks.key.substr(1)) - 1), mods};
    const char c = ks.key[0];
    if (c >= 'a' && c <= 'z') return {Qt::Key(Qt::Key_A + (c - 'a')), mods};
    return {Qt::Key(c), mods};
}

using fixtures::contrast;

// The focus events that named a row of the map's list (the panel is heard
// taking the focus too when the map opens).
std::vector<fixtures::ReaderEvent> rows_focused(const fixtures::ReaderEvents& heard, const KeymapPopup* map) {
    std::vector<fixtures::ReaderEvent> out;
    for (const auto& e : heard.of(QAccessible::Focus))
        if (e.object == map->list()) out.push_back(e);
    return out;
}

}  // namespace

class KeymapPopupTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        auto started = fixtures::start_ui_service();
        QVERIFY2(!started.error, started.error ? started.error->detail.c_str() : "");
        service_ = std::move(started.service);
        path_ = files_.filePath("doc.pdf").toStdString();
        QVERIFY(fixtures::write_pdf(path_, fixtures::text_pages(4)));
    }

    void cleanupTestCase() { service_.reset(); }

    void f1TogglesAndListKeysMoveTheHighlight() {
        QTemporaryDir dir;
        auto app = make_app(dir);
        auto* view = app.view->active_viewer();
        KeymapPopup* map = static_cast<ui::viewer::MainView*>(view)->keymap_popup();
        QTest::keyClick(view, Qt::Key_F1);
        QVERIFY(map->is_open());
        QVERIFY(map->isVisible());
        QCOMPARE(map->panel()->objectName(), QStringLiteral("keymap"));
        QCOMPARE(QApplication::focusWidget(), map->panel());
        QCOMPARE(map->entry_count(), std::size_t{45});
        QCOMPARE(map->list()->count(), 52);
        QCOMPARE(map->list()->height(), 440);
        QCOMPARE(map->highlight(), std::size_t{0});

        QTest::keyClick(map->panel(), Qt::Key_Up);  // wraps to the last entry
        QCOMPARE(map->highlight(), std::size_t{44});
        QTest::keyClick(map->panel(), Qt::Key_Down);
        QTest::keyClick(map->panel(), Qt::Key_Down);
        QCOMPARE(map->highlight(), std::size_t{1});
        QVERIFY(map->is_open());

        QTest::keyClick(map->panel(), Qt::Key_F1);
        QVERIFY(!map->is_open());
        QVERIFY(!map->isVisible());
        QCOMPARE(QApplication::focusWidget(), view);

        QTest::keyClick(view, Qt::Key_F1);
        QCOMPARE(map->highlight(), std::size_t{0});
        QTest::keyClick(map->panel(), Qt::Key_Escape);
        QVERIFY(!map->is_open());
        QCOMPARE(QApplication::focusWidget(), view);
    }

    void confirmRunsTheHighlightedCommandInTheViewer() {
        QTemporaryDir dir;
        auto app = make_app(dir);
        auto* view = static_cast<ui::viewer::MainView*>(app.view->active_viewer());
        KeymapPopup* map = view->keymap_popup();
        QTest::keyClick(view, Qt::Key_F1);
        // Row 17 of the viewer's list toggles the inversion.
        for (int i = 0; i < 16; ++i) QTest::keyClick(map->panel(), Qt::Key_Down);
        const bool inverted = view->state().invert;
        QTest::keyClick(map->panel(), Qt::Key_Return);
        QVERIFY(!map->is_open());
        QCOMPARE(QApplication::focusWidget(), view);
        QCOMPARE(view->state().invert, inverted);  // runs after the key event
        QTRY_COMPARE(view->state().invert, !inverted);

        // A click on a row runs that row instead, without moving the highlight.
        QTest::keyClick(view, Qt::Key_F1);
        map->run_entry(16);
        QVERIFY(!map->is_open());
        QTRY_COMPARE(view->state().invert, inverted);
        // Past the end only closes.
        QTest::keyClick(view, Qt::Key_F1);
        map->run_entry(45);
        QVERIFY(!map->is_open());
    }

    // While the map is up it holds every key: another command's key runs
    // nothing behind it and leaves it open; F1, the key that opened it,
    // closes it. Each Down is heard once, as the row it lands on.
    void otherCommandKeysRunNothingWhileTheMapIsUp() {
        QTemporaryDir dir;
        auto app = make_app(dir);
        auto* view = static_cast<ui::viewer::MainView*>(app.view->active_viewer());
        KeymapPopup* map = view->keymap_popup();
        QTest::keyClick(view, Qt::Key_F1);
        const bool inverted = view->state().invert;
        QTest::keyClick(map->panel(), Qt::Key_I, Qt::ControlModifier);
        QVERIFY(map->is_open());
        QCOMPARE(view->state().invert, inverted);
        QTest::keyClick(map->panel(), Qt::Key_X);
        QVERIFY(map->is_open());

        fixtures::ReaderEvents heard;
        for (int step = 1; step <= 3; ++step) {
            heard.clear();
            QTest::keyClick(map->panel(), Qt::Key_Down);
            QApplication::processEvents();
            const auto focus = rows_focused(heard, map);
            QCOMPARE(focus.size(), std::size_t{1});
            QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(map->list());
            const int row = map->list()->currentRow();
            QCOMPARE(focus[0].child, row);
            QCOMPARE(rows->child(row)->text(QAccessible::Name),
                     map->list()->item(row)->data(Qt::AccessibleTextRole).toString());
        }
        // Opened again, on the first row, whether it was the current one or not.
        for (int round = 0; round < 2; ++round) {
            QTest::keyClick(map->panel(), Qt::Key_F1);
            QVERIFY(!map->is_open());
            heard.clear();
            QTest::keyClick(view, Qt::Key_F1);
            QVERIFY(map->is_open());
            const auto focus = rows_focused(heard, map);
            QCOMPARE(focus.size(), std::size_t{1});
            QCOMPARE(focus[0].child, map->list()->currentRow());
        }
        QTest::keyClick(map->panel(), Qt::Key_F1);
        QVERIFY(!map->is_open());
    }

    // Switched to the dark theme while the program runs, the map reads: its
    // panel and rows are drawn dark under the light text, never light.
    void theMapReadsAfterARuntimeSwitchToDark() {
        QTemporaryDir dir;
        ui::kit::apply_theme("Default Light");
        auto app = make_app(dir);
        auto* view = static_cast<ui::viewer::MainView*>(app.view->active_viewer());
        KeymapPopup* map = view->keymap_popup();
        QTest::keyClick(view, Qt::Key_F1);
        QVERIFY(map->is_open());
        QTest::keyClick(map->panel(), Qt::Key_F1);
        ui::kit::apply_theme("Default Dark");
        QTest::keyClick(view, Qt::Key_F1);
        QVERIFY(map->is_open());
        QApplication::processEvents();
        const ui::kit::AppColors colours = ui::kit::AppColors::global();
        const QColor text = ui::kit::to_qcolor(colours.panel_text);
        const QImage shown = map->panel()->grab().toImage();
        // The list's last row and the space below it: background only.
        const QRect list = map->list()->geometry();
        const QColor under_rows = shown.pixelColor(list.center().x(), list.bottom() - 2);
        const QColor header = shown.pixelColor(4, map->list()->geometry().top() / 2);
        for (const QColor& background : {under_rows, header})
            QVERIFY2(contrast(text, background) >= 4.5,
                     qPrintable(QStringLiteral("%1 on %2").arg(text.name(), background.name())));
        QTest::keyClick(map->panel(), Qt::Key_F1);
        ui::kit::apply_theme("");
    }

    // Each binding in force at the viewer, pressed there, reaches a handler of
    // that command on the viewer's path.
    void everyViewerKeyReachesItsHandler() {
        QTemporaryDir dir;
        auto app = make_app(dir);
        auto& keys = ui::kit::KeyDispatcher::instance();
        QSignalSpy ran(&keys, &ui::kit::KeyDispatcher::key_command_ran);
        // Dialogs a command opens are dismissed so that the next key goes on.
        QTimer dismiss;
        dismiss.setInterval(50);
        QWidget* window = app.window.get();
        shell_ = app.view;
        connect(&dismiss, &QTimer::timeout, [window] {
            if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
            while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w != window && w->isWindow() && w->isVisible() && !(w->windowFlags() & Qt::Popup)) {
                    if (w->objectName() == QStringLiteral("message-box")) QTest::keyClick(w, Qt::Key_Return);
                    else w->close();
                }
        });
        dismiss.start();
        std::set<std::string> unhandled;
        // Closing the tab and printing (which holds the window while it lists printers) go last.
        std::vector<commands::KeyBinding> last;
        for (const auto& binding : commands::default_key_bindings()) {
            if (binding.context && *binding.context != key_context::PdfViewer) continue;
            QWidget* view = app.view->active_viewer();
            const auto path = ui::kit::context_path(view);
            if (keys.keymap().resolve(binding.keystroke, path) != binding.command) continue;  // shadowed
            if (binding.command.is<pdf_viewer::CloseTab>()) {
                last.insert(last.begin(), binding);
                continue;
            }
            if (binding.command.is<pdf_viewer::PrintDocument>()) {
                last.push_back(binding);
                continue;
            }
            press(view, binding, ran, unhandled);
        }
        for (const auto& binding : last) press(app.view->active_viewer(), binding, ran, unhandled);
        dismiss.stop();
        shell_ = nullptr;
        std::string names;
        for (const auto& n : unhandled) names += n + " ";
        QVERIFY2(unhandled.empty(), names.c_str());
    }

private:
    // Set while every key is pressed: the settings sheet a key opens holds
    // the keys as a modal window does, so it is closed before the next.
    ui::shell::AppView* shell_ = nullptr;

    void press(QWidget* view, const commands::KeyBinding& binding, QSignalSpy& ran, std::set<std::string>& unhandled) {
        if (shell_) {
            if (QWidget* sheet = shell_->settings_sheet()) sheet->close();
            QVERIFY(QTest::qWaitFor([&] { return !shell_->settings_sheet(); }));
        }
        (void)QTest::qWaitFor([&] { return view->window()->isEnabled() && !QApplication::activePopupWidget(); }, 1000);
        view->window()->activateWindow();
        // The key map F1 opened holds every key while it is up, as a modal
        // window does: it is closed before the next.
        if (auto* map = view->findChild<KeymapPopup*>(); map && map->is_open()) map->close_map();
        view->setFocus();
        QApplication::processEvents();
        ran.clear();
        // As a real key: to the widget that has the focus when it comes.
        QWidget* focus = QApplication::focusWidget();
        const auto [key, mods] = qt_key(binding.keystroke);
        if (focus) QTest::keyClick(focus, key, mods);
        const bool reached = !ran.isEmpty() && ran.first().first().value<commands::CommandId>() == binding.command.type_id();
        if (!reached) {
            unhandled.insert(binding.keystroke.text() + "=" + std::string(binding.command.name()) + " (at " +
                             (focus ? focus->objectName().toStdString() : std::string("no focus")) + ")");
        }
        QTest::qWait(20);
    }

    using App = fixtures::TestApp;

    App make_app(const QTemporaryDir& dir) {
        App app = fixtures::make_test_app(service_, SettingsFile::in(dir.path().toStdString()), QSize(900, 700));
        app.view->open_path(path_, 0);
        (void)QTest::qWaitFor([&] { return app.view->tabs()[0].document->model().page_count() > 0; }, 15000);
        app.view->active_viewer()->setFocus();
        return app;
    }

    std::shared_ptr<engine::PdfiumService> service_;
    QTemporaryDir files_;
    std::string path_;
};

QTEST_MAIN(KeymapPopupTest)
#include "keymap_popup_test.moc"
