// The settings sheet over a real window root with the render thread: its
// groups, Apply through the store, the live strength preview and its end on
// every close, the language switch, and keys that stay inside the sheet.
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>
#include <QLineEdit>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string_view>

#include "app_harness.h"
#include "core/config/settings_store.h"
#include "core/engine/pdfium_service.h"
#include "core/i18n/translations.h"
#include "pdf_builder.h"
#include "platform/system.h"
#include "ui/kit/keymap_popup.h"
#include "ui/settings/number_input.h"
#include "ui/settings/settings_sheet.h"
#include "ui/shell/document_tab.h"
#include "ui/shell/app_view.h"
#include "ui/kit/app_colors.h"
#include "ui/panels/side_panel.h"
#include "ui/search/search_bar.h"
#include "ui/search/tab_search.h"
#include "ui/toolbar/toolbar.h"
#include "ui/viewer/main_view.h"
#include "ui_service.h"

using ui::settings::SettingsSheet;

namespace {

AppConfig stored_config(const std::vector<std::string>& paths) {
    AppConfig c;
    for (const auto& p : paths) c.history.push_back(HistoryEntry{.path = p, .page = 1});
    c.window = WindowState{.x = 40, .y = 50, .width = 900, .height = 640, .maximized = false, .display = "disp-1"};
    c.print_printer = "office";
    c.print_settings = {{"office", "0a0b0c"}, {"lab", "ff"}};
    return c;
}

SettingsSheet* sheet_of(ui::shell::AppView& view) { return qobject_cast<SettingsSheet*>(view.settings_sheet()); }

template <typename T>
T* child(QWidget* in, const char* name) {
    return in->findChild<T*>(QString::fromLatin1(name));
}

}  // namespace

class SettingsSheetTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        const auto failed = fixtures::start_ui_test(service_);
        QVERIFY2(!failed, failed ? failed->c_str() : "");
        for (const char* name : {"A", "B", "C", "D"}) {
            const std::string path = files_.filePath(QString::fromLatin1(name) + ".pdf").toStdString();
            QVERIFY(fixtures::write_pdf(path, fixtures::text_pages(6)));
            paths_.push_back(path);
        }
    }

    void cleanupTestCase() { service_.reset(); }

    // ctrl-, opens four closed groups; history then other leaves only
    // other open, and closing it leaves none.
    void opensWithClosedGroupsAndOneOpenAtATime() {
        QTemporaryDir dir;
        auto app = make_app(dir);
        QTest::keyClick(app.view->active_viewer(), Qt::Key_Comma, Qt::ControlModifier);
        SettingsSheet* sheet = sheet_of(*app.view);
        QVERIFY(sheet);
        QVERIFY(child<QWidget>(sheet, "settings-groups")->isVisible());
        QCOMPARE(sheet->open_groups(), std::uint8_t{0});
        QTest::mouseClick(child<QToolButton>(sheet, "settings-group-history"), Qt::LeftButton);
        QCOMPARE(sheet->open_groups(), std::uint8_t{2});
        QVERIFY(child<QWidget>(sheet, "settings-history-limit")->isVisible());
        QTest::mouseClick(child<QToolButton>(sheet, "settings-group-other"), Qt::LeftButton);
        QCOMPARE(sheet->open_groups(), std::uint8_t{8});
        QVERIFY(!child<QWidget>(sheet, "settings-history-limit")->isVisible());
        QVERIFY(child<QWidget>(sheet, "default-pdf-app")->isVisible());
        // The engine is loaded, but its library carries no file version.
        QCOMPARE(child<QLabel>(sheet, "settings-pdfium-version")->text(), QStringLiteral("-"));
        QTest::mouseClick(child<QToolButton>(sheet, "settings-group-other"), Qt::LeftButton);
        QCOMPARE(sheet->open_groups(), std::uint8_t{0});

        // The toolbar's button opens the same sheet, once.
        QTest::mouseClick(child<QWidget>(sheet, "settings-cancel"), Qt::LeftButton);
        QTRY_VERIFY(!app.view->settings_sheet());
        QTest::mouseClick(child<QToolButton>(app.view->toolbar(), "open-settings"), Qt::LeftButton);
        QVERIFY(sheet_of(*app.view));
    }

    // History limit 2 and Apply: the file keeps the placement and printer
    // settings, the history is cut to 2, and the other tab has the record.
    void applyWritesTheRecordWithTheProgramsOwnParts() {
        QTemporaryDir dir;
        auto app = make_app(dir);
        app.view->open_path(paths_[0], 0);
        app.view->open_path(paths_[1], 0);
        app.view->activate_tab(0);
        app.view->open_settings_sheet();
        SettingsSheet* sheet = sheet_of(*app.view);
        auto* limit = child<ui::settings::NumberInput>(sheet, "settings-history-limit");
        limit->selectAll();
        QTest::keyClicks(limit, QStringLiteral("2"));
        QCOMPARE(limit->value_text(), QStringLiteral("2"));
        QTest::mouseClick(child<QWidget>(sheet, "settings-apply"), Qt::LeftButton);
        QTRY_VERIFY(!app.view->settings_sheet());

        SettingsStore reread(SettingsFile::in(dir.path().toStdString()));
        const AppConfig& written = reread.current();
        const AppConfig before = stored_config(paths_);
        QCOMPARE(written.history_limit, std::uint64_t{2});
        QCOMPARE(written.history.size(), std::size_t{2});
        QCOMPARE(written.window, before.window);
        QCOMPARE(written.print_printer, before.print_printer);
        QCOMPARE(written.print_settings, before.print_settings);
        QCOMPARE(app.view->tabs()[1].document->view()->config(), written);
    }

    // Inversion on: 100 → 70 reaches the view's report after the debounce,
    // Cancel brings 100 back; Escape ends a preview the same way.
    void strengthPreviewsAndEveryCloseEndsIt() {
        QTemporaryDir dir;
        auto app = make_app(dir);
        app.view->open_path(paths_[0], 0);
        auto* view = app.view->tabs()[0].document->view();
        QVERIFY(QTest::qWaitFor([&] { return view->model().page_count() > 0; }, 15000));
        view->state().toggle_invert();
        view->schedule_frame();
        const auto reported = [&] {
            const auto& r = view->state().last_viewport_report;
            return r ? int(r->invert) : -1;
        };
        QTRY_COMPARE(reported(), 100);

        for (const bool by_escape : {false, true}) {
            app.view->open_settings_sheet();
            SettingsSheet* sheet = sheet_of(*app.view);
            QVERIFY(sheet->strength_enabled());
            auto* slider = child<QSlider>(sheet, "invert-strength-slider");
            const auto before = view->view_requests();
            slider->setValue(70);
            QCOMPARE(reported(), 100);  // the debounce still waits
            QTRY_COMPARE(reported(), 70);
            QVERIFY(view->view_requests() > before);
            if (by_escape) {
                slider->setFocus();
                QTest::keyClick(slider, Qt::Key_Escape);
            }
            else QTest::mouseClick(child<QWidget>(sheet, "settings-cancel"), Qt::LeftButton);
            QTRY_VERIFY(!app.view->settings_sheet());
            QTRY_COMPARE(reported(), 100);
            QVERIFY(!view->state().invert_override);
        }

        // A move still in its debounce when the sheet closes never shows.
        app.view->open_settings_sheet();
        child<QSlider>(sheet_of(*app.view), "invert-strength-slider")->setValue(65);
        sheet_of(*app.view)->cancel();
        QTest::qWait(80);
        QCOMPARE(reported(), 100);
        QVERIFY(!view->state().invert_override);
    }

    // The strength row: keys step it once per change, it follows the
    // inversion behind the sheet, and a focused enabled row drops the backdrop.
    void strengthRowKeysAndItsEnabledState() {
        QTemporaryDir dir;
        auto app = make_app(dir);
        app.view->open_path(paths_[0], 0);
        auto* view = app.view->tabs()[0].document->view();
        QVERIFY(QTest::qWaitFor([&] { return view->model().page_count() > 0; }, 15000));
        app.view->open_settings_sheet();
        SettingsSheet* sheet = sheet_of(*app.view);
        sheet->toggle_group(0);
        auto* slider = child<QSlider>(sheet, "invert-strength-slider");
        QVERIFY(!sheet->strength_enabled());
        QVERIFY(!slider->isEnabled());

        view->state().toggle_invert();
        view->schedule_frame();
        QTRY_VERIFY(slider->isEnabled());
        slider->setFocus();
        QTRY_VERIFY(!sheet->backdrop_shown());

        struct Step {
            Qt::Key key;
            Qt::KeyboardModifiers mods;
            int want;
        } const steps[] = {{Qt::Key_Home, {}, 60},  {Qt::Key_Left, {}, 60},  {Qt::Key_Up, {}, 61},
                           {Qt::Key_End, {}, 100},  {Qt::Key_PageDown, {}, 90}, {Qt::Key_PageUp, {}, 100},
                           {Qt::Key_Down, Qt::ShiftModifier, 100}, {Qt::Key_Right, {}, 100}};
        int changes = 0;
        connect(slider, &QSlider::valueChanged, this, [&] { ++changes; });
        for (const auto& s : steps) {
            QTest::keyClick(slider, s.key, s.mods);
            QCOMPARE(slider->value(), s.want);
        }
        QCOMPARE(changes, 5);

        // A step key with a modifier is not the row's: it travels on, past
        // the slider, to the panels around it.
        struct Seen : QObject {
            std::vector<std::pair<int, Qt::KeyboardModifiers>> keys;
            bool eventFilter(QObject*, QEvent* e) override {
                const auto* k = static_cast<QKeyEvent*>(e);
                if (e->type() == QEvent::KeyPress && k->key() != Qt::Key_Shift && k->key() != Qt::Key_Control)
                    keys.emplace_back(k->key(), k->modifiers());
                return false;
            }
        } seen;
        sheet->installEventFilter(&seen);
        for (const auto mods : {Qt::KeyboardModifiers(Qt::ShiftModifier), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
            QTest::keyClick(slider, Qt::Key_Home, mods);
            QCOMPARE(slider->value(), 100);
        }
        QTest::keyClick(slider, Qt::Key_Home);
        QCOMPARE(slider->value(), 60);
        sheet->removeEventFilter(&seen);
        const auto reached = [&](Qt::KeyboardModifiers mods) {
            return std::count(seen.keys.begin(), seen.keys.end(), std::pair<int, Qt::KeyboardModifiers>(Qt::Key_Home, mods));
        };
        QVERIFY(reached(Qt::ShiftModifier) > 0);
        QVERIFY(reached(Qt::ControlModifier) > 0);
        QCOMPARE(reached(Qt::NoModifier), 0);  // the plain step was the row's
        QCOMPARE(changes, 6);

        view->state().toggle_invert();
        view->schedule_frame();
        QTRY_VERIFY(!slider->isEnabled());
        QVERIFY(sheet->backdrop_shown());
        sheet->cancel();
    }

    // Up in the history-limit box steps it and leaves the page where it was.
    void upInANumberBoxDoesNotScrollThePage() {
        QTemporaryDir dir;
        auto app = make_app(dir);
        app.view->open_path(paths_[0], 0);
        auto* view = app.view->tabs()[0].document->view();
        QVERIFY(QTest::qWaitFor([&] { return view->model().page_count() > 0; }, 15000));
        view->state().scroll_by({0, 400}, viewer::Clock::now());
        QTRY_VERIFY(view->state().scroll_offset.y > 300);
        QTest::qWait(400);
        const auto offset = view->state().scroll_offset;
        app.view->open_settings_sheet();
        SettingsSheet* sheet = sheet_of(*app.view);
        sheet->toggle_group(1);
        auto* limit = child<ui::settings::NumberInput>(sheet, "settings-history-limit");
        limit->setFocus();
        QCOMPARE(limit->value_text(), QStringLiteral("20"));
        QTest::keyClick(limit, Qt::Key_Up);
        QCOMPARE(limit->value_text(), QStringLiteral("21"));
        QTest::qWait(200);
        QCOMPARE(view->state().scroll_offset.y, offset.y);
        sheet->cancel();
    }

    // A tab closed under the sheet while it previews a strength takes the
    // sheet along, unapplied: nothing is written.
    void closingTheSheetsTabClosesItUnapplied() {
        QTemporaryDir dir;
        auto app = make_app(dir);
        app.view->open_path(paths_[0], 0);
        QPointer<ui::viewer::MainView> view = app.view->tabs()[0].document->view();
        QVERIFY(QTest::qWaitFor([&] { return view->model().page_count() > 0; }, 15000));
        view->state().toggle_invert();
        view->schedule_frame();
        app.view->open_settings_sheet();
        SettingsSheet* sheet = sheet_of(*app.view);
        QTRY_VERIFY(sheet->strength_enabled());
        child<QSlider>(sheet, "invert-strength-slider")->setValue(70);
        QTRY_VERIFY(view->state().invert_override);
        auto* limit = child<ui::settings::NumberInput>(sheet, "settings-history-limit");
        limit->selectAll();
        QTest::keyClicks(limit, QStringLiteral("3"));
        // Closed from outside the sheet: ctrl+w pressed in it reaches no tab.
        app.view->close_tab(0);
        QTRY_VERIFY(!app.view->settings_sheet());
        QTRY_VERIFY(!view);
        QCOMPARE(AppConfig::load(SettingsFile::in(dir.path().toStdString())).history_limit, std::uint64_t{20});
    }

    // However the sheet closes, the keyboard is the pages' again: PageDown
    // scrolls, F6 opens the thumbnails and ctrl-, the sheet once more.
    void keysReachThePagesAfterTheSheetCloses() {
        QTemporaryDir dir;
        auto app = make_app(dir);
        app.view->open_path(paths_[0], 0);
        auto* view = app.view->tabs()[0].document->view();
        QVERIFY(QTest::qWaitFor([&] { return view->model().page_count() > 0; }, 15000));
        view->setFocus();
        const auto key = [&](Qt::Key k, Qt::KeyboardModifiers mods = {}) {
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus ? focus : app.window.get(), k, mods);
        };
        for (const char* way : {"escape", "settings-cancel", "settings-apply"}) {
            key(Qt::Key_Comma, Qt::ControlModifier);
            SettingsSheet* sheet = sheet_of(*app.view);
            QVERIFY2(sheet, way);
            if (std::string_view(way) == "escape") key(Qt::Key_Escape);
            else {
                // By keyboard: the button takes the focus and space presses it.
                auto* button = child<QPushButton>(sheet, way);
                button->setFocus(Qt::TabFocusReason);
                key(Qt::Key_Space);
            }
            QTRY_VERIFY2(!app.view->settings_sheet(), way);
            QWidget* focus = QApplication::focusWidget();
            QVERIFY2(focus && (focus == view || view->isAncestorOf(focus)), way);
            const float before = view->state().scroll_target.y;
            key(Qt::Key_PageDown);
            QTRY_VERIFY2(view->state().scroll_target.y > before, way);
            key(Qt::Key_F6);
            QTRY_VERIFY2(app.view->tabs()[0].document->side_panel()->isVisible(), way);
            key(Qt::Key_F6);
            QTRY_VERIFY2(!app.view->tabs()[0].document->side_panel()->isVisible(), way);
            view->state().go_to_page(0, false, viewer::Clock::now());
        }
        key(Qt::Key_Comma, Qt::ControlModifier);
        QVERIFY(sheet_of(*app.view));
        sheet_of(*app.view)->cancel();
    }

    // Tab and shift+Tab go round the sheet's controls, past its last button
    // to its first and back, and never to the toolbar or the pages behind.
    void tabGoesRoundTheSheet() {
        QTemporaryDir dir;
        auto app = make_app(dir);
        auto* view = open_document(app);
        QVERIFY(view);
        QTest::keyClick(view, Qt::Key_Comma, Qt::ControlModifier);
        SettingsSheet* sheet = sheet_of(*app.view);
        QVERIFY(sheet);
        sheet->toggle_group(1);
        const std::set<QWidget*> wanted = {child<QWidget>(sheet, "settings-close"),
                                           child<QWidget>(sheet, "settings-group-display"),
                                           child<QWidget>(sheet, "settings-group-other"),
                                           child<QWidget>(sheet, "settings-history-limit"),
                                           child<QWidget>(sheet, "settings-apply"),
                                           child<QWidget>(sheet, "settings-cancel")};
        for (const bool forward : {true, false}) {
            std::set<QWidget*> seen;
            for (int i = 0; i < 24; ++i) {
                QTest::keyClick(QApplication::focusWidget(), forward ? Qt::Key_Tab : Qt::Key_Backtab,
                                forward ? Qt::NoModifier : Qt::ShiftModifier);
                QWidget* focus = QApplication::focusWidget();
                QVERIFY2(focus && sheet->isAncestorOf(focus),
                         qPrintable(QStringLiteral("%1 step %2: %3").arg(forward ? "Tab" : "shift+Tab").arg(i)
                                        .arg(focus ? focus->objectName() : QStringLiteral("none"))));
                seen.insert(focus);
            }
            for (QWidget* w : wanted) QVERIFY2(seen.count(w), qPrintable(w->objectName()));
        }
        sheet->cancel();
    }

    // While the sheet is open the widgets behind it never get the keys: the
    // focus sent to the search field, the page field or the pages comes back
    // to the sheet, and a space, 8 and Return typed then change nothing there.
    void keysNeverReachTheWidgetsBehind() {
        QTemporaryDir dir;
        auto app = make_app(dir);
        app.view->open_path(paths_[0], 0);
        auto* view = app.view->tabs()[0].document->view();
        QVERIFY(QTest::qWaitFor([&] { return view->model().page_count() > 0; }, 15000));
        QTRY_VERIFY_WITH_TIMEOUT(view->state().page_count() > 0, 15000);
        view->setFocus();
        QTRY_VERIFY(view->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
        auto* search = app.view->tabs()[0].document->search()->bar()->input();
        QTRY_VERIFY_WITH_TIMEOUT(search->isVisible() && search->hasFocus(), 15000);
        search->setText(QStringLiteral("fox"));
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Comma, Qt::ControlModifier);
        SettingsSheet* sheet = sheet_of(*app.view);
        QVERIFY(sheet);
        const QString page_text = view->page_input()->text();
        const auto page = view->state().current_page;
        for (QWidget* behind : {static_cast<QWidget*>(search), static_cast<QWidget*>(view->page_input()),
                                static_cast<QWidget*>(view)}) {
            behind->setFocus();
            QWidget* focus = QApplication::focusWidget();
            QVERIFY2(focus && sheet->isAncestorOf(focus), qPrintable(behind->objectName()));
            for (const Qt::Key k : {Qt::Key_Space, Qt::Key_8, Qt::Key_Return}) QTest::keyClick(QApplication::focusWidget(), k);
        }
        QVERIFY(app.view->settings_sheet());
        QCOMPARE(search->text(), QStringLiteral("fox"));
        QCOMPARE(view->page_input()->text(), page_text);
        QCOMPARE(view->state().current_page, page);
        sheet->cancel();
    }

    // The sheet and the key map hold every key as a modal window does,
    // shortcuts included: ctrl+w, ctrl+o and ctrl+i reach nothing behind
    // them (no tab closed, no open dialog, the inversion unchanged). F1
    // closes the map it opened.
    void shortcutsReachNothingBehindTheSheetOrTheKeyMap() {
        QTemporaryDir dir;
        auto app = make_app(dir);
        auto* view = open_document(app);
        QVERIFY(view);
        const bool inverted = view->state().invert;
        const auto nothing_behind_moved = [&] {
            QCOMPARE(app.view->tabs().size(), std::size_t{1});
            QCOMPARE(app.view->tabs()[0].path(), std::optional(paths_[0]));
            for (QWidget* w : QApplication::topLevelWidgets())
                QVERIFY2(!(qobject_cast<QFileDialog*>(w) && w->isVisible()), "an open dialog came");
            QCOMPARE(view->state().invert, inverted);
        };
        const auto press_shortcuts = [] {
            for (const Qt::Key k : {Qt::Key_W, Qt::Key_O, Qt::Key_I}) {
                QTest::keyClick(QApplication::focusWidget(), k, Qt::ControlModifier);
                QCoreApplication::processEvents();
            }
        };

        view->setFocus();
        QTest::keyClick(view, Qt::Key_Comma, Qt::ControlModifier);
        SettingsSheet* sheet = sheet_of(*app.view);
        QVERIFY(sheet);
        QVERIFY(sheet->isAncestorOf(QApplication::focusWidget()));
        press_shortcuts();
        nothing_behind_moved();
        QCOMPARE(sheet_of(*app.view), sheet);
        sheet->cancel();
        QTRY_VERIFY(!app.view->settings_sheet());

        view->setFocus();
        QTest::keyClick(view, Qt::Key_F1);
        auto* map = view->keymap_popup();
        QVERIFY(map->is_open());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(map->panel()));
        press_shortcuts();
        nothing_behind_moved();
        QVERIFY(map->is_open());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
        QVERIFY(!map->is_open());
    }

    // Tab reaches the strength: while the inversion is off the row is the
    // stop (its keys change nothing), and once it is on the slider is, whose
    // keys then set the strength.
    void tabReachesTheStrength() {
        QTemporaryDir dir;
        auto app = make_app(dir);
        auto* view = open_document(app);
        QVERIFY(view);
        QTest::keyClick(view, Qt::Key_Comma, Qt::ControlModifier);
        SettingsSheet* sheet = sheet_of(*app.view);
        QVERIFY(sheet);
        auto* slider = child<QSlider>(sheet, "invert-strength-slider");
        auto* row = child<QWidget>(sheet, "invert-strength");
        QVERIFY(!sheet->strength_enabled());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);  // opens the display group
        QCOMPARE(sheet->open_groups(), std::uint8_t{1});
        const auto tab_to = [](QWidget* wanted) {
            for (int i = 0; i < 20; ++i) {
                if (QApplication::focusWidget() == wanted) return true;
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            }
            return QApplication::focusWidget() == wanted;
        };
        QVERIFY(tab_to(row));
        const int stored = slider->value();
        QTest::keyClick(row, Qt::Key_Home);
        QCOMPARE(slider->value(), stored);
        QVERIFY(sheet->backdrop_shown());

        view->state().toggle_invert();
        view->schedule_frame();
        QTRY_VERIFY(sheet->strength_enabled());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(slider));
        // Once round the sheet: the slider is a stop again, the row no more.
        bool on_slider = false;
        for (int i = 0; i < 20; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY(QApplication::focusWidget() != row);
            on_slider = on_slider || QApplication::focusWidget() == slider;
        }
        QVERIFY(on_slider);
        slider->setFocus();
        QTest::keyClick(slider, Qt::Key_Home);
        QCOMPARE(slider->value(), 60);
        sheet->cancel();
        view->state().toggle_invert();
    }

    // To a screen reader the panel is a dialog named by its title, each
    // field is named by its label, a group's header is a heading that says
    // whether its group is open, and the close button says what it does.
    void aReaderHearsTheFieldsByTheirLabels() {
        QTemporaryDir dir;
        auto app = make_app(dir);
        app.view->open_settings_sheet();
        SettingsSheet* sheet = sheet_of(*app.view);
        const auto iface = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w); };
        QAccessibleInterface* panel = iface(child<QWidget>(sheet, "settings-panel"));
        QCOMPARE(panel->role(), QAccessible::Dialog);
        QCOMPARE(panel->text(QAccessible::Name), QString::fromStdString(translations::t("settings.title")));
        QCOMPARE(iface(child<QWidget>(sheet, "settings-close"))->text(QAccessible::Name),
                 QString::fromStdString(translations::t("keymap.close")));

        QAccessibleInterface* history = iface(child<QWidget>(sheet, "settings-group-history"));
        QCOMPARE(history->role(), QAccessible::Heading);
        QCOMPARE(history->text(QAccessible::Name), QString::fromStdString(translations::t("settings.group_history")));
        QVERIFY(history->state().expandable && history->state().collapsed && !history->state().expanded);
        QVERIFY(!history->state().checkable);
        history->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QCOMPARE(sheet->open_groups(), std::uint8_t{2});
        QVERIFY(history->state().expanded && !history->state().collapsed);

        struct Field {
            const char* id;
            const char* label;
        } const fields[] = {{"settings-language", "locale.language"},
                            {"settings-theme", "settings.theme"},
                            {"invert-strength-slider", "settings.invert_strength"},
                            {"settings-history-limit", "settings.history_limit"},
                            {"settings-scroll-easing", "settings.scroll_easing"}};
        for (const auto& f : fields) {
            QWidget* field = child<QWidget>(sheet, f.id);
            const QString label = QString::fromStdString(translations::t(f.label));
            QAccessibleInterface* made = iface(field);
            // A combo box on Linux is named by its value; its label is tied to it.
            QString heard = made->role() == QAccessible::ComboBox ? QString() : made->text(QAccessible::Name);
            for (const auto& [other, relation] : made->relations(QAccessible::Label))
                if (heard.isEmpty()) heard = other->text(QAccessible::Name);
            QCOMPARE(heard, label);
            QCOMPARE(field->accessibleName(), label);
        }
        sheet->cancel();
    }

    // The default-application check runs a system command: the sheet opens
    // while it runs (a stand-in that sleeps 2 s) and its row follows the answer.
    void theDefaultAppCheckDoesNotHoldTheSheet() {
        QTemporaryDir bin;
        const QString done = bin.filePath(QStringLiteral("done"));
        {
            std::ofstream script(bin.filePath(QStringLiteral("xdg-mime")).toStdString());
            script << "#!/bin/sh\n"
                   << "[ \"$1 $2\" = \"query default\" ] || exit 1\n"
                   << "sleep 2\n"
                   << "echo " << platform::pdf_handler_id() << "\n"
                   << "touch '" << done.toStdString() << "'\n";
        }
        QFile::setPermissions(bin.filePath(QStringLiteral("xdg-mime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", bin.path().toLocal8Bit() + ':' + path);

        QTemporaryDir dir;
        auto app = make_app(dir);
        app.view->open_settings_sheet();
        SettingsSheet* sheet = sheet_of(*app.view);
        const bool answered_before_open = QFile::exists(done);
        auto* button = child<QPushButton>(sheet, "default-pdf-app");
        QCOMPARE(button->text(), QString::fromStdString(translations::t("settings.default_pdf_set")));
        QTRY_COMPARE_WITH_TIMEOUT(button->text(), QString::fromStdString(translations::t("settings.default_pdf_unset")),
                                  15000);
        QVERIFY(QFile::exists(done));
        sheet->cancel();
        qputenv("PATH", path);
        QVERIFY(!answered_before_open);
    }

    // Two checks of the default application in flight, the opening's held
    // back by the stand-in until the click's has answered: the label keeps
    // the later check's answer when the earlier one comes after it.
    void theLaterDefaultAppCheckWins() {
        QTemporaryDir bin;
        const QString started = bin.filePath(QStringLiteral("started"));
        const QString release = bin.filePath(QStringLiteral("release"));
        {
            std::ofstream script(bin.filePath(QStringLiteral("xdg-mime")).toStdString());
            script << "#!/bin/sh\n"
                   << "[ \"$1\" = default ] && exit 0\n"
                   << "[ \"$1 $2\" = \"query default\" ] || exit 1\n"
                   << "if [ ! -e '" << started.toStdString() << "' ]; then\n"
                   << "  touch '" << started.toStdString() << "'\n"
                   << "  n=0\n"  // a minute at most, should the test stop before it releases
                   << "  while [ ! -e '" << release.toStdString() << "' ] && [ $n -lt 3000 ]; do sleep 0.02; n=$((n+1)); done\n"
                   << "  echo other.desktop\n"
                   << "  exit 0\n"
                   << "fi\n"
                   << "echo " << platform::pdf_handler_id() << "\n";
        }
        QFile::setPermissions(bin.filePath(QStringLiteral("xdg-mime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The click registers: its desktop file goes to a folder of the test's own.
        QTemporaryDir data;
        const QByteArray path = qgetenv("PATH"), data_home = qgetenv("XDG_DATA_HOME");
        qputenv("PATH", bin.path().toLocal8Bit() + ':' + path);
        qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
        auto* pool = QThreadPool::globalInstance();
        if (pool->maxThreadCount() < 2) pool->setMaxThreadCount(2);  // both checks run at once

        QTemporaryDir dir;
        auto app = make_app(dir);
        app.view->open_settings_sheet();
        SettingsSheet* sheet = sheet_of(*app.view);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), 15000);
        QTest::mouseClick(child<QToolButton>(sheet, "settings-group-other"), Qt::LeftButton);
        auto* button = child<QPushButton>(sheet, "default-pdf-app");
        QTest::mouseClick(button, Qt::LeftButton);
        const QString later = QString::fromStdString(translations::t("settings.default_pdf_unset"));
        QTRY_COMPARE_WITH_TIMEOUT(button->text(), later, 15000);
        QFile(release).open(QIODevice::WriteOnly);
        // The earlier check has ended and its answer has been delivered.
        QVERIFY(pool->waitForDone(15000));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(button->text(), later);
        sheet->cancel();
        qputenv("PATH", path);
        if (data_home.isNull()) qunsetenv("XDG_DATA_HOME");
        else qputenv("XDG_DATA_HOME", data_home);
    }

    // Apply with another language: the toolbar's tooltips and the next
    // sheet's group titles follow it.
    void applyingALanguageSwitchesTheTexts() {
        QTemporaryDir locales;
        std::filesystem::copy_file(TARVOK_BIN_DIR "/locales/en.json", locales.filePath("en.json").toStdString());
        std::ofstream(locales.filePath("de.json").toStdString())
            << R"({"locale": {"language_name": "Deutsch"}, "toolbar": {"settings": "Einstellungen"},)"
               R"( "settings": {"group_display": "Anzeige"}})";
        translations::load_locales(locales.path().toStdString());
        translations::set_locale("en");

        QTemporaryDir dir;
        auto app = make_app(dir);
        auto* button = child<QToolButton>(app.view->toolbar(), "open-settings");
        const QString before = button->toolTip();
        app.view->open_settings_sheet();
        SettingsSheet* sheet = sheet_of(*app.view);
        auto* language = child<QComboBox>(sheet, "settings-language");
        QCOMPARE(language->itemText(0), QStringLiteral("Deutsch"));
        language->setCurrentIndex(0);
        sheet->apply();
        QTRY_VERIFY(!app.view->settings_sheet());
        QTRY_VERIFY(button->toolTip().startsWith(QStringLiteral("Einstellungen")));
        QVERIFY(button->toolTip() != before);
        app.view->open_settings_sheet();
        QCOMPARE(child<QToolButton>(sheet_of(*app.view), "settings-group-display")->text(), QStringLiteral("Anzeige"));
        QCOMPARE(AppConfig::load(SettingsFile::in(dir.path().toStdString())).locale, std::string("de"));
        sheet_of(*app.view)->cancel();

        translations::load_locales(TARVOK_BIN_DIR "/locales");
        translations::set_locale("en");
    }

    // A Japanese system and no language stored: the list opens with nothing
    // chosen, and Apply (of a theme here) keeps Japanese on screen and
    // stores no language.
    void applyLeavesALanguageNobodyChose() {
        translations::set_locale("ja");  // what the start chose from the system
        const std::string japanese = translations::t("toolbar.settings");
        QVERIFY(japanese != "Settings");

        QTemporaryDir dir;
        auto app = make_app(dir);
        auto* button = child<QToolButton>(app.view->toolbar(), "open-settings");
        const QString tooltip = button->toolTip();
        app.view->open_settings_sheet();
        SettingsSheet* sheet = sheet_of(*app.view);
        auto* language = child<QComboBox>(sheet, "settings-language");
        QCOMPARE(language->currentIndex(), -1);
        auto* theme = child<QComboBox>(sheet, "settings-theme");
        const int dark = theme->findText(QStringLiteral("Default Dark"));
        QVERIFY(dark >= 0);
        theme->setCurrentIndex(dark);
        QTest::mouseClick(child<QWidget>(sheet, "settings-apply"), Qt::LeftButton);
        QTRY_VERIFY(!app.view->settings_sheet());

        const AppConfig written = AppConfig::load(SettingsFile::in(dir.path().toStdString()));
        QCOMPARE(written.theme, std::string("Default Dark"));
        QCOMPARE(written.locale, std::string());
        QCOMPARE(translations::t("toolbar.settings"), japanese);
        QCOMPARE(button->toolTip(), tooltip);

        translations::set_locale("en");
        ui::kit::apply_theme("");
    }

private:
    using App = fixtures::TestApp;

    // The first file opened in the first tab, its view with the keys; null
    // when it shows no pages.
    ui::viewer::MainView* open_document(App& app) {
        app.view->open_path(paths_[0], 0);
        auto* view = app.view->tabs()[0].document->view();
        if (!QTest::qWaitFor([&] { return view->model().page_count() > 0; }, 15000)) return nullptr;
        view->setFocus();
        return view;
    }

    App make_app(const QTemporaryDir& dir) {
        const SettingsFile file = SettingsFile::in(dir.path().toStdString());
        (void)stored_config(paths_).save(file);
        App app = fixtures::make_test_app(service_, file, QSize(900, 600));
        return app;
    }

    std::shared_ptr<engine::PdfiumService> service_;
    QTemporaryDir files_;
    std::vector<std::string> paths_;
};

QTEST_MAIN(SettingsSheetTest)
#include "settings_sheet_test.moc"
