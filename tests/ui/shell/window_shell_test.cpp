// The real window root over the real render thread, as a user meets it: the
// side panel's tabs and thumbnail grid at their widths, a theme switched from
// the settings sheet while a panel is open, alt-down before the search bar
// is open, and the hit list's rows on real hits.
#include <QApplication>
#include <QComboBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string_view>

#include "app_harness.h"
#include "core/config/settings_store.h"
#include "core/engine/pdfium_service.h"
#include "core/i18n/translations.h"
#include "core/model/main_model.h"
#include "pdf_builder.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/theme_registry.h"
#include "ui/settings/settings_sheet.h"
#include "ui/shell/app_view.h"
#include "ui/shell/document_tab.h"
#include "ui/search/hit_list.h"
#include "ui/search/search_bar.h"
#include "ui/search/search_history_popup.h"
#include "ui/panels/side_panel.h"
#include "ui/shell/status_bar.h"
#include "ui/search/tab_search.h"
#include "ui/panels/thumbnail_panel.h"
#include "ui/viewer/main_view.h"
#include "ui_service.h"

using Kind = viewer::SidePanel;

namespace {

constexpr int kPages = 12;
// Each line a little more than the hit list's row holds, the word last.
const char* const kLongLine = "alpha beta gamma delta epsilon zeta eta theta needle";

QColor pixel(QWidget* w, QPoint at) { return w->grab().toImage().pixelColor(at * w->devicePixelRatioF()); }

QColor colour(const theme::Hsla& c) { return ui::kit::to_qcolor(c); }

}  // namespace

class WindowShellTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        const auto failed = fixtures::start_ui_test(service_);
        QVERIFY2(!failed, failed ? failed->c_str() : "");
        ui::kit::observe_theme_changes();  // as the program does at start
        translations::load_locales(TARVOK_BIN_DIR "/locales");
        translations::set_locale("en");
        fixtures::DocSpec doc = fixtures::text_pages(kPages);
        doc.pages[0].lines = {kLongLine, kLongLine};
        doc.pages[0].font_size = 9;
        doc.pages[0].column_lines = {"omega", "omega"};
        doc.outline = {{"Start", 0, {}}, {"Later", 6, {}}};
        file_ = dir_.filePath(QStringLiteral("doc.pdf")).toStdString();
        QVERIFY(fixtures::write_pdf(file_, doc));
    }

    void cleanupTestCase() { service_.reset(); }

    // All four panels open: every tab shows its whole label or a cut one
    // ending in "…", never a word cut off by the edge and never less than
    // its first two characters, and its tooltip has the whole label; at the
    // first width in English the padding of 10 on each side stays. The grid
    // takes two columns from a panel 360 wide, one below, with the scroll
    // bar laid over it.
    void panelTabsAndThumbnailColumns() {
        struct Tab {
            const char* id;
            const char* key;
        };
        const Tab tabs[] = {{"sidebar-tab-outline", "sidebar.outline"},
                            {"sidebar-tab-bookmarks", "sidebar.bookmarks"},
                            {"sidebar-tab-thumbnails", "sidebar.thumbnails"},
                            {"sidebar-tab-search", "sidebar.search_hits"}};
        for (const char* language : {"ja", "en"}) {
            translations::set_locale(language);
            auto app = open_app();
            ui::shell::DocumentTab* tab = app.view->tabs()[0].document;
            ui::panels::SidePanel* side = tab->side_panel();
            press(Qt::Key_R, Qt::ControlModifier);  // a last-read row opens the bookmarks
            press(Qt::Key_F4);
            press(Qt::Key_F5);
            search(tab, "needle");
            press(Qt::Key_L, Qt::AltModifier);
            press(Qt::Key_F6);
            QCOMPARE(side->state().open().size(), std::size_t{4});
            QTRY_COMPARE(side->width(), 240);
            for (const int width : {240, 160, 600}) {
                tab->panels()->setSizes({width, 900 - width});
                QTRY_COMPARE(side->width(), width);
                for (const Tab& t : tabs) {
                    const QString where = QStringLiteral("%1 %2 at %3").arg(language, t.id).arg(width);
                    auto* label = side->findChild<QLabel*>(QString::fromLatin1(t.id));
                    QVERIFY2(label, qPrintable(where));
                    const QString full = QString::fromStdString(translations::t(t.key));
                    const QString shown = label->text();
                    // Cut: the start of the label and "…", or at the narrowest its first two characters alone.
                    const QString kept = shown.endsWith(QChar(0x2026)) ? shown.chopped(1) : shown;
                    QVERIFY2(shown == full || (full.startsWith(kept) && kept.size() >= 2),
                             qPrintable(where + QStringLiteral(": ") + shown));
                    if (width >= 240) QVERIFY2(shown == full || shown.endsWith(QChar(0x2026)), qPrintable(where));
                    QCOMPARE(label->toolTip(), full);
                    // The text fits inside its padding, and the tab in the panel.
                    QVERIFY2(QFontMetricsF(label->font()).horizontalAdvance(shown) <= label->contentsRect().width(),
                             qPrintable(where));
                    if (width == 240 && std::string_view(language) == "en")
                        QCOMPARE(label->contentsMargins().left(), 10);
                    QVERIFY2(label->mapTo(side, QPoint(label->width(), 0)).x() <= side->width(), qPrintable(where));
                }
            }
        }
        translations::set_locale("en");
        auto app = open_app();
        ui::shell::DocumentTab* tab = app.view->tabs()[0].document;
        ui::panels::SidePanel* side = tab->side_panel();
        press(Qt::Key_F6);
        QTRY_COMPARE(side->width(), 240);

        auto* grid = side->thumbnail_panel();
        for (const auto& [width, columns] : {std::pair{360, std::uint64_t{2}}, std::pair{359, std::uint64_t{1}}}) {
            tab->panels()->setSizes({width, 900 - width});
            QTRY_COMPARE(side->width(), width);
            QTRY_COMPARE(side->state().thumbnail_columns(), columns);
            QCOMPARE(grid->geometry_now().cell_width, columns == 2 ? 168.0f : 343.0f);
        }
        auto* bar = grid->findChild<QWidget*>(QStringLiteral("thumbnail-scroll"));
        QVERIFY(bar->isVisible());
        // The bar lies in the grid's outer gap: no cell goes under it.
        QVERIFY(bar->width() <= 8);
        QCOMPARE(bar->geometry().right(), grid->width() - 1);
    }

    // Light, dark, light from the sheet with the bookmarks panel open: the
    // status bar and the panel take each theme's colours at once.
    void themeSwitchRecoloursStatusBarAndPanel() {
        auto app = open_app();
        ui::shell::DocumentTab* tab = app.view->tabs()[0].document;
        press(Qt::Key_R, Qt::ControlModifier);
        press(Qt::Key_F5);
        QTRY_VERIFY(tab->side_panel()->isVisible());
        for (const char* theme : {"Default Light", "Default Dark", "Default Light"}) {
            choose_theme(app, theme);
            const ui::kit::AppColors c = ui::kit::AppColors::global();
            ui::shell::StatusBar& bar = app.view->status_bar();
            QCOMPARE(pixel(&bar, QPoint(2, 2)), colour(c.status_bar_background));
            auto* item = bar.findChild<QWidget*>(QStringLiteral("status-item0"));
            QVERIFY(item);
            QCOMPARE(item->palette().color(QPalette::WindowText), colour(c.toolbar_text));
            ui::panels::SidePanel* side = tab->side_panel();
            auto* header = side->findChild<QWidget*>(QStringLiteral("sidebar-header"));
            QCOMPARE(pixel(header, QPoint(header->width() - 2, 4)), colour(c.panel_tab_bar));
            auto* panel = side->findChild<QWidget*>(QStringLiteral("bookmark-panel"));
            QCOMPARE(pixel(panel, QPoint(panel->width() - 4, panel->height() / 2)), colour(c.panel_background));
        }
    }

    // alt-down before the bar is open: the popup comes with the bar, on its
    // first entry, and has the keys.
    void altDownBeforeTheBarOpens() {
        auto app = open_app();
        ui::shell::DocumentTab* tab = app.view->tabs()[0].document;
        for (const char* text : {"beta", "needle"}) search(tab, text);
        press(Qt::Key_Escape);
        QVERIFY(!tab->search()->bar()->isVisible());
        auto* popup = tab->search()->history_popup();
        press(Qt::Key_Down, Qt::AltModifier);
        QVERIFY(!popup->isVisible());
        press(Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(popup->isVisible());
        QCOMPARE(popup->highlight(), std::optional<std::size_t>(0));
        QCOMPARE(QApplication::focusWidget(), popup);
        press(Qt::Key_Return);  // the first entry, the newest
        QTRY_VERIFY(!popup->isVisible());
        QCOMPARE(tab->search()->bar()->input()->text(), QStringLiteral("needle"));
    }

    // Hits at the end of a line a little too long for the row: the row shows
    // the match, after "…", and nothing of the column beside it.
    void hitRowsShowTheMatch() {
        auto app = open_app();
        ui::shell::DocumentTab* tab = app.view->tabs()[0].document;
        search(tab, "needle");
        press(Qt::Key_L, Qt::AltModifier);
        ui::search::HitList* list = tab->search()->hit_list();
        QTRY_COMPARE(list->row_count(), std::uint64_t{2});
        QTRY_VERIFY(list->isVisible());
        const QString shown = list->shown_text(0);
        QVERIFY2(shown.contains(QStringLiteral("needle")), qPrintable(shown));
        QVERIFY2(shown.startsWith(QChar(0x2026)), qPrintable(shown));
        QVERIFY2(!shown.contains(QStringLiteral("omega")), qPrintable(shown));
    }

private:
    fixtures::TestApp open_app() {
        const QString folder = settings_root_.filePath(QString::number(++settings_count_));
        QDir().mkpath(folder);
        auto app = fixtures::make_test_app(service_, SettingsFile::in(folder.toStdString()), QSize(900, 700));
        window_ = app.window.get();
        app.view->open_path(file_, 0);
        auto* view = app.view->tabs()[0].document->view();
        if (!QTest::qWaitFor([&] { return view->state().page_count() == kPages; }, 15000)) qWarning("not open");
        view->setFocus();
        return app;
    }

    void search(ui::shell::DocumentTab* tab, const char* text) {
        press(Qt::Key_F, Qt::ControlModifier);
        QLineEdit* input = tab->search()->bar()->input();
        input->selectAll();
        QTest::keyClicks(input, QString::fromLatin1(text));
        QTest::keyClick(input, Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return tab->model().text().search_done(); }, 15000));
        QCoreApplication::processEvents();
    }

    void choose_theme(fixtures::TestApp& app, const char* name) {
        app.view->open_settings_sheet();
        auto* sheet = app.view->settings_sheet();
        QVERIFY(sheet);
        auto* themes = sheet->findChild<QComboBox*>(QStringLiteral("settings-theme"));
        const int index = themes->findText(QString::fromLatin1(name));
        QVERIFY2(index >= 0, name);
        themes->setCurrentIndex(index);
        QTest::mouseClick(sheet->findChild<QWidget*>(QStringLiteral("settings-apply")), Qt::LeftButton);
        QTRY_VERIFY(!app.view->settings_sheet());
        QCOMPARE(ui::kit::Theme::instance().state().mode,
                 QByteArray(name).contains("Dark") ? theme::ThemeMode::Dark : theme::ThemeMode::Light);
    }

    void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        if (!QApplication::activeWindow() && window_) QApplication::setActiveWindow(window_);
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : window_.data(), key, mods);
        QCoreApplication::processEvents();
    }

    QPointer<QWidget> window_;
    QTemporaryDir dir_;
    QTemporaryDir settings_root_;
    int settings_count_ = 0;
    std::string file_;
    std::shared_ptr<engine::PdfiumService> service_;
};

QTEST_MAIN(WindowShellTest)
#include "window_shell_test.moc"
