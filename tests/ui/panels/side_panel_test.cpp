// The side panel of a tab with the real render thread: the toggles and the
// focus they move, the divider's limits, the bookmark keys and dialogs, the
// last-read jump, the thumbnail grid's keys and its wish for thumbnails, and
// the page area's right-click menu.
#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>

#include "box_harness.h"
#include "common/message_box/message_box_view.h"
#include "core/config/settings_store.h"
#include "core/engine/pdfium_service.h"
#include "core/i18n/translations.h"
#include "core/model/main_model.h"
#include "pdf_builder.h"
#include "../colour_check.h"
#include "../reader_events.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/keymap_popup.h"
#include "ui/kit/theme_registry.h"
#include "ui/panels/bookmark_actions.h"
#include "ui/panels/bookmark_dialogs.h"
#include "ui/panels/bookmark_panel.h"
#include "ui/shell/document_tab.h"
#include "ui/search/hit_list.h"
#include "ui/panels/outline_panel.h"
#include "ui/panels/side_panel.h"
#include "ui/panels/thumbnail_panel.h"
#include "ui/viewer/main_view.h"
#include "ui_service.h"

using Kind = viewer::SidePanel;

namespace {

using fixtures::take_box_message;

constexpr int kPages = 12;

using fixtures::contrast;

// The share of pixels whose colour differs between two pictures of one widget.
double changed_share(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull()) return 1.0;
    int changed = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) changed += a.pixel(x, y) != b.pixel(x, y);
    return static_cast<double>(changed) / (a.width() * a.height());
}

}  // namespace

class SidePanelTest : public QObject {
    Q_OBJECT

    struct Tab {
        std::unique_ptr<QWidget> widget;
        ui::shell::DocumentTab* tab = nullptr;
        std::shared_ptr<SettingsStore> store;
        SettingsFile file = SettingsFile::in("");
        ui::viewer::MainView* view() const { return tab->view(); }
        ui::panels::SidePanel* side() const { return tab->side_panel(); }
    };

private slots:
    void initTestCase() {
        const auto failed = fixtures::start_ui_test(service_);
        QVERIFY2(!failed, failed ? failed->c_str() : "");
        fixtures::DocSpec doc = fixtures::text_pages(kPages);
        doc.outline = {{"Intro\nwith a break", 0, {}},
                       {"Part one", 3, {{"Chapter 1.1", 4, {}}, {"No target", std::nullopt, {}}}},
                       {"Part two", 8, {}}};
        file_ = dir_.filePath(QStringLiteral("doc.pdf")).toStdString();
        QVERIFY(fixtures::write_pdf(file_, doc));
    }

    void cleanupTestCase() { service_.reset(); }

    // What the first frame does not show is made when first needed, by the
    // key that asks for it; until then the outline row is still followed.
    void hiddenPartsAreMadeOnFirstUse() {
        auto t = open_tab();
        QWidget* w = t.widget.get();
        const auto made = [w](const char* name) {
            // The bar's button shares the hit list's name.
            if (std::string_view(name) == "search-hit-list") return w->findChild<ui::search::HitList*>() != nullptr;
            return w->findChild<QWidget*>(QString::fromLatin1(name)) != nullptr;
        };
        for (const char* name : {"search-bar", "search-hit-list", "sidebar-content", "update-bar", "keymap-backdrop"})
            QVERIFY2(!made(name), name);
        go_to(t, 5);
        QTRY_COMPARE(t.side()->current_outline_row(), std::optional<std::size_t>(2));
        QVERIFY(!made("sidebar-content"));

        press(Qt::Key_F1);
        QVERIFY(made("keymap-backdrop"));
        QVERIFY(t.view()->keymap_popup()->is_open());
        press(Qt::Key_F1);
        QVERIFY(!t.view()->keymap_popup()->is_open());

        press(Qt::Key_F, Qt::ControlModifier);
        QVERIFY(made("search-bar"));
        QTRY_VERIFY(w->findChild<QWidget*>(QStringLiteral("search-bar"))->isVisible());
        QCOMPARE(QApplication::focusWidget(), w->findChild<QWidget*>(QStringLiteral("search-input")));
        QVERIFY(!made("search-hit-list"));
        QVERIFY(!made("sidebar-content"));
        press(Qt::Key_L, Qt::AltModifier);
        QVERIFY(made("search-hit-list"));
        QCOMPARE(t.side()->state().shown(), Kind::HitList);
        QTRY_VERIFY(w->findChild<ui::search::HitList*>()->isVisible());

        press(Qt::Key_F4);
        QCOMPARE(QApplication::focusWidget(), t.side()->outline_panel());
        QCOMPARE(t.side()->outline_panel()->rows().size(), std::size_t{5});
        QVERIFY(!made("update-bar"));

        // The changed-file bar comes with the first change the poll sees, above the search bar.
        const std::string copy = dir_.filePath(QStringLiteral("changing.pdf")).toStdString();
        QVERIFY(fixtures::write_pdf(copy, fixtures::text_pages(2)));
        t.tab->set_poll_interval(std::chrono::milliseconds(20));
        t.tab->open_document(copy);
        QTRY_COMPARE_WITH_TIMEOUT(t.view()->state().page_count(), std::uint64_t{2}, 15000);
        QTest::qWait(200);
        QVERIFY(!made("update-bar"));
        QVERIFY(fixtures::write_pdf(copy, fixtures::text_pages(3)));
        QTRY_VERIFY_WITH_TIMEOUT(made("update-bar") && t.tab->file_changed(), 5000);
        QTRY_VERIFY(w->findChild<QWidget*>(QStringLiteral("update-bar"))->isVisible());
        QVERIFY(w->findChild<QWidget*>(QStringLiteral("update-bar"))->y() <
                w->findChild<QWidget*>(QStringLiteral("search-bar"))->y());
    }

    // F4, F5 and F6 open and close their panels; the newest shows; closing
    // gives the focus back to the pages.
    void togglesOpenAndClose() {
        auto t = open_tab();
        auto* side = t.side();
        QVERIFY(side->isHidden());
        press(Qt::Key_F4);
        QCOMPARE(side->state().shown(), Kind::Outline);
        QVERIFY(side->isVisible());
        QCOMPARE(QApplication::focusWidget(), side->outline_panel());
        QCOMPARE(side->outline_panel()->rows()[0].title, QStringLiteral("Intro with a break"));
        QCOMPARE(side->state().outline_highlight(), std::optional<std::uint64_t>(0));

        press(Qt::Key_F6);  // from the outline panel's focus
        QCOMPARE(side->state().shown(), Kind::Thumbnails);
        QCOMPARE(QApplication::focusWidget(), side->thumbnail_panel());
        press(Qt::Key_F4);
        QCOMPARE(side->state().open(), (std::vector<Kind>{Kind::Thumbnails}));
        QVERIFY(!side->findChild<QWidget*>(QStringLiteral("sidebar-tab-outline")));
        QVERIFY(side->findChild<QWidget*>(QStringLiteral("sidebar-tab-thumbnails")));
        press(Qt::Key_F6);
        QVERIFY(side->isHidden());
        QCOMPARE(QApplication::focusWidget(), t.view());

        // No bookmarks: the panel opens without a highlight, showing the empty text.
        press(Qt::Key_F5);
        QCOMPARE(side->state().shown(), Kind::Bookmarks);
        QCOMPARE(side->state().bookmark_highlight(), std::nullopt);
        QVERIFY(side->bookmark_panel()->findChild<QWidget*>(QStringLiteral("bookmark-empty"))->isVisible());
        press(Qt::Key_F5);
        QVERIFY(side->isHidden());

        // The outline's keys: down twice, then Enter goes to entry 2 (page 4)
        // with the back history.
        press(Qt::Key_F4);
        press(Qt::Key_Down);
        press(Qt::Key_Down);
        press(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(t.view()->state().current_page, std::uint64_t{4}, 5000);
        QCOMPARE(t.view()->state().back_stack, (std::vector<std::uint64_t>{0}));
        QTRY_COMPARE(side->current_outline_row(), std::optional<std::size_t>(2));
        press(Qt::Key_Escape);
        QVERIFY(side->isHidden());

        // Another document with as many entries gets its own rows.
        fixtures::DocSpec other = fixtures::text_pages(6);
        other.outline = {{"A", 0, {}}, {"B", 1, {}}, {"C", 2, {}}, {"D", 3, {}}, {"E", std::nullopt, {}}};
        const std::string second = dir_.filePath(QStringLiteral("other.pdf")).toStdString();
        QVERIFY(fixtures::write_pdf(second, other));
        QCOMPARE(side->outline_panel()->rows().size(), std::size_t{5});
        t.tab->open_document(second);
        QTRY_COMPARE_WITH_TIMEOUT(side->outline_panel()->rows().size() == 5 &&
                                      side->outline_panel()->rows()[0].title == QStringLiteral("A"),
                                  true, 15000);
    }

    // For a screen reader the outline is a tree of its entries, the
    // thumbnails a list of page labels, the bookmarks a list of names with
    // their pages; the keys' highlight is the selected and focused item.
    void aScreenReaderReadsThePanels() {
        auto t = open_tab();
        auto* side = t.side();
        const auto name = [](QAccessibleInterface* i) { return i ? i->text(QAccessible::Name) : QStringLiteral("(none)"); };

        press(Qt::Key_F4);
        QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(side->outline_panel());
        QCOMPARE(tree->role(), QAccessible::Tree);
        QCOMPARE(name(tree), QStringLiteral("Outline"));
        QCOMPARE(tree->childCount(), 3);
        QCOMPARE(name(tree->child(0)), QStringLiteral("Intro with a break"));
        QAccessibleInterface* part = tree->child(1);
        QCOMPARE(name(part), QStringLiteral("Part one"));
        QCOMPARE(part->role(), QAccessible::TreeItem);
        QCOMPARE(part->childCount(), 2);
        QCOMPARE(name(part->child(0)), QStringLiteral("Chapter 1.1"));
        QCOMPARE(name(part->child(1)), QStringLiteral("No target"));
        QVERIFY(part->child(1)->state().disabled);
        QCOMPARE(part->child(0)->parent(), part);
        QCOMPARE(part->indexOfChild(part->child(1)), 1);
        QCOMPARE(part->parent(), tree);
        QCOMPARE(tree->indexOfChild(tree->child(2)), 2);
        QCOMPARE(name(tree->child(2)), QStringLiteral("Part two"));
        QVERIFY(tree->child(0)->state().focused);
        press(Qt::Key_Down);
        press(Qt::Key_Down);
        QVERIFY(part->child(0)->state().selected);
        QVERIFY(part->child(0)->state().focused);
        QCOMPARE(tree->focusChild(), part->child(0));
        QVERIFY(!tree->child(0)->state().selected);
        press(Qt::Key_F4);

        press(Qt::Key_F6);
        QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(side->thumbnail_panel());
        QCOMPARE(grid->role(), QAccessible::List);
        QCOMPARE(name(grid), QStringLiteral("Thumbnails"));
        QCOMPARE(grid->childCount(), kPages);
        QCOMPARE(name(grid->child(3)), QStringLiteral("4"));
        QVERIFY(grid->child(0)->state().focused);
        press(Qt::Key_Right);
        QVERIFY(grid->child(1)->state().selected);
        QVERIFY(grid->child(1)->state().focused);
        QVERIFY(!grid->child(0)->state().selected);
        press(Qt::Key_F6);

        t.side()->bookmark_actions()->add_bookmark(3, "Intro");
        press(Qt::Key_F5);
        QWidget* rows = side->bookmark_panel()->findChild<QWidget*>(QStringLiteral("bookmark-rows"));
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(rows);
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(name(list), QStringLiteral("Bookmarks"));
        QAccessibleInterface* row =
            QAccessible::queryAccessibleInterface(side->bookmark_panel()->findChild<QWidget*>(QStringLiteral("bookmark-row-0")));
        QCOMPARE(row->role(), QAccessible::ListItem);
        QCOMPARE(name(row), QStringLiteral("Intro"));
        QCOMPARE(row->text(QAccessible::Description), QStringLiteral("4"));
        QCOMPARE(row->parent(), list);
        QVERIFY(row->state().selected);
        QVERIFY(row->state().focused);
        QAccessibleInterface* remove =
            QAccessible::queryAccessibleInterface(side->bookmark_panel()->findChild<QWidget*>(QStringLiteral("bookmark-remove-0")));
        QCOMPARE(name(remove), QString::fromStdString(translations::t("bookmark.remove")));
        press(Qt::Key_Down);  // to the clear button
        QVERIFY(!row->state().selected);

        QAccessibleInterface* pages = QAccessible::queryAccessibleInterface(t.view()->page_area());
        QCOMPARE(pages->role(), QAccessible::Document);
        QCOMPARE(name(pages), QStringLiteral("doc.pdf"));
    }

    // Down past the last row puts the highlight on the clear button: in the
    // light and the dark theme it is then drawn selected, standing out from
    // the panel, and a reader hears it focused, before Enter clears all.
    void theClearPositionShowsBeforeEnterActs() {
        for (const char* theme_name : {"Default Light", "Default Dark"}) {
            ui::kit::apply_theme(theme_name);
            auto t = open_tab();
            t.side()->bookmark_actions()->add_bookmark(3, "Intro");
            t.side()->bookmark_actions()->add_bookmark(7, "Later");
            press(Qt::Key_F5);
            auto* panel = t.side()->bookmark_panel();
            QCOMPARE(QApplication::focusWidget(), panel);
            QCOMPARE(panel->rows().size(), std::size_t{2});
            auto* clear = panel->findChild<QPushButton*>(QStringLiteral("bookmark-clear"));
            QVERIFY(clear && clear->isVisible());
            const QImage plain = clear->grab().toImage();
            fixtures::ReaderEvents heard;
            for (int i = 0; i < 3 && t.side()->state().bookmark_highlight() != std::optional<std::uint64_t>(2); ++i)
                press(Qt::Key_Down);
            QCOMPARE(t.side()->state().bookmark_highlight(), std::optional<std::uint64_t>(2));

            const QImage selected = clear->grab().toImage();
            QVERIFY2(changed_share(plain, selected) > 0.2, theme_name);
            const QColor panel_colour = ui::kit::to_qcolor(ui::kit::AppColors::global().panel_background);
            const QColor edge = selected.pixelColor(0, selected.height() / 2);
            QVERIFY2(contrast(edge, panel_colour) >= 3.0,
                     qPrintable(QStringLiteral("%1: edge %2 on %3").arg(theme_name, edge.name(), panel_colour.name())));
            const auto focus = heard.of(QAccessible::Focus);
            QVERIFY2(!focus.empty(), theme_name);
            QCOMPARE(focus.back().object.data(), clear);
            QCOMPARE(focus.back().name, QString::fromStdString(translations::t("bookmark.clear")));
            QVERIFY(focus.back().state.focused);
            QAccessibleInterface* button = QAccessible::queryAccessibleInterface(clear);
            QCOMPARE(button->role(), QAccessible::Button);
            QVERIFY(button->state().focused);

            press(Qt::Key_Return);
            QVERIFY(AppConfig::load(t.file).bookmarks(file_).empty());
            QVERIFY(panel->rows().empty());
        }
        ui::kit::apply_theme("");
    }

    // The header reads as a tab list: each open panel a page tab by its
    // whole label, the shown one selected, a press on another showing it;
    // the close button says what it does.
    void aScreenReaderReadsTheHeader() {
        auto t = open_tab();
        auto* side = t.side();
        press(Qt::Key_F4);
        press(Qt::Key_F6);
        const auto tab = [&](const char* id) {
            return QAccessible::queryAccessibleInterface(side->findChild<QWidget*>(QString::fromLatin1(id)));
        };
        QAccessibleInterface* outline = tab("sidebar-tab-outline");
        QAccessibleInterface* thumbnails = tab("sidebar-tab-thumbnails");
        QVERIFY(outline && thumbnails);
        QCOMPARE(outline->role(), QAccessible::PageTab);
        QCOMPARE(outline->parent()->role(), QAccessible::PageTabList);
        QCOMPARE(outline->text(QAccessible::Name), QStringLiteral("Outline"));
        QCOMPARE(thumbnails->text(QAccessible::Name), QStringLiteral("Thumbnails"));
        QVERIFY(thumbnails->state().selected);
        QVERIFY(!outline->state().selected);
        // A narrow column cuts the labels, never the names.
        side->resize(160, side->height());
        QCoreApplication::processEvents();
        QCOMPARE(tab("sidebar-tab-thumbnails")->text(QAccessible::Name), QStringLiteral("Thumbnails"));

        outline->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(side->state().shown(), Kind::Outline);
        QVERIFY(tab("sidebar-tab-outline")->state().selected);
        QVERIFY(!tab("sidebar-tab-thumbnails")->state().selected);

        QAccessibleInterface* close = QAccessible::queryAccessibleInterface(
            side->findChild<QWidget*>(QStringLiteral("sidebar-close-button")));
        QCOMPARE(close->role(), QAccessible::Button);
        QVERIFY(!close->text(QAccessible::Name).isEmpty());
    }

    // With the focus in a panel the viewer's keys still work; the keys a
    // panel binds itself keep their meaning there.
    void viewerKeysWorkFromThePanels() {
        auto t = open_tab();
        auto* side = t.side();
        auto& s = t.view()->state();
        press(Qt::Key_F6);
        QCOMPARE(QApplication::focusWidget(), side->thumbnail_panel());
        press(Qt::Key_M, Qt::ControlModifier);
        QCOMPARE(s.view_mode, ViewMode::Single);
        press(Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(s.page_layout, PageLayout::Spread);
        press(Qt::Key_I, Qt::ControlModifier);
        QVERIFY(s.invert);
        press(Qt::Key_M, Qt::ControlModifier);
        press(Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(s.view_mode, ViewMode::Continuous);
        const viewer::Point offset = s.scroll_offset;
        press(Qt::Key_Right);  // the grid's, not the pages' scroll
        QCOMPARE(side->state().thumbnail_cursor(), std::optional<std::uint64_t>(1));
        QCOMPARE(s.scroll_offset.x, offset.x);
        QCOMPARE(QApplication::focusWidget(), side->thumbnail_panel());

        press(Qt::Key_F4);
        QCOMPARE(QApplication::focusWidget(), side->outline_panel());
        press(Qt::Key_Down);  // the outline's highlight, not a line of scrolling
        QCOMPARE(side->state().outline_highlight(), std::optional<std::uint64_t>(1));
        QCOMPARE(s.scroll_offset.y, offset.y);
        press(Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(AppConfig::load(t.file).last_read(file_), std::optional<std::uint64_t>(s.current_page));
        press(Qt::Key_B, Qt::ControlModifier);
        auto* actions = side->bookmark_actions();
        QTRY_VERIFY(actions->dialog() && actions->dialog()->isVisible());
        actions->dialog()->reject();
        QTRY_VERIFY(!actions->dialog());
    }

    // The divider keeps the column within 160..600 px, and the column comes
    // back at the width it had.
    void splitterClampsAndKeepsWidth() {
        auto t = open_tab();
        auto* side = t.side();
        auto* panels = t.tab->panels();
        QCOMPARE(panels->objectName(), QStringLiteral("pdf-main-panels"));
        press(Qt::Key_F6);
        QTRY_COMPARE(side->width(), 240);
        panels->setSizes({100, 700});
        QTRY_COMPARE(side->width(), 160);
        panels->setSizes({700, 100});
        QTRY_COMPARE(side->width(), 600);
        panels->setSizes({300, 500});
        QTRY_COMPARE(side->width(), 300);
        press(Qt::Key_F6);
        QVERIFY(side->isHidden());
        press(Qt::Key_F6);
        QTRY_COMPARE(side->width(), 300);
    }

    // ctrl-b asks for a label and stores it trimmed; ctrl-b again removes the
    // bookmark without asking; a label in use is refused in a box.
    void bookmarkAddRemoveAndRefusal() {
        auto t = open_tab();
        go_to(t, 3);
        press(Qt::Key_B, Qt::ControlModifier);
        auto* actions = t.side()->bookmark_actions();
        QTRY_VERIFY(actions->dialog() && actions->dialog()->isVisible());
        QCOMPARE(actions->dialog()->input()->text(), QString());
        // A reader hears the field by a name, not by its placeholder alone.
        QAccessibleInterface* field = QAccessible::queryAccessibleInterface(actions->dialog()->input());
        QCOMPARE(field->text(QAccessible::Name), QString::fromStdString(translations::t("bookmark.name_placeholder")));
        QCOMPARE(field->text(QAccessible::Description), QString::fromStdString(translations::t("bookmark.dialog_message")));
        QTest::keyClicks(actions->dialog()->input(), "  Intro  ");
        QTest::keyClick(actions->dialog()->input(), Qt::Key_Return);
        QTRY_VERIFY(!actions->dialog());
        QCOMPARE(AppConfig::load(t.file).bookmarks(file_), (std::vector<Bookmark>{{3, "Intro"}}));

        press(Qt::Key_B, Qt::ControlModifier);
        QVERIFY(!actions->dialog());
        QVERIFY(AppConfig::load(t.file).bookmarks(file_).empty());

        // A second page with the label of the first is refused once the dialog closed.
        actions->add_bookmark(3, "Intro");
        go_to(t, 5);
        press(Qt::Key_B, Qt::ControlModifier);
        QTRY_VERIFY(actions->dialog());
        QTest::keyClicks(actions->dialog()->input(), "Intro");
        QTest::mouseClick(actions->dialog()->findChild<QPushButton*>(QStringLiteral("bookmark-ok")), Qt::LeftButton);
        QCOMPARE(take_box_message(), std::optional<std::string>(translations::t("bookmark.error_name")));
        QCOMPARE(AppConfig::load(t.file).bookmarks(file_), (std::vector<Bookmark>{{3, "Intro"}}));

        // The panel: a last-read row and two bookmarks; Delete on the last row
        // moves the highlight to the new last row.
        actions->add_bookmark(7, "intro");  // another letter case is another label
        go_to(t, 1);
        press(Qt::Key_R, Qt::ControlModifier);
        press(Qt::Key_F5);
        auto* panel = t.side()->bookmark_panel();
        QCOMPARE(panel->rows().size(), std::size_t{3});
        QVERIFY(panel->rows()[0].is_last_read);
        QVERIFY(!panel->findChild<QWidget*>(QStringLiteral("bookmark-rename-0")));
        press(Qt::Key_Up);  // from row 0 to the clear position
        QCOMPARE(t.side()->state().bookmark_highlight(), std::optional<std::uint64_t>(3));
        press(Qt::Key_Up);
        press(Qt::Key_Delete);
        QCOMPARE(panel->rows().size(), std::size_t{2});
        QCOMPARE(t.side()->state().bookmark_highlight(), std::optional<std::uint64_t>(1));
        // The remove button does not also jump to the row's page.
        QTest::mouseClick(panel->findChild<QWidget*>(QStringLiteral("bookmark-remove-1")), Qt::LeftButton);
        QCOMPARE(t.view()->state().current_page, std::uint64_t{1});
        QCOMPARE(panel->rows().size(), std::size_t{1});
        QCOMPARE(t.side()->state().bookmark_highlight(), std::optional<std::uint64_t>(0));
        // The last row goes: the panel closes and the pages take the focus.
        press(Qt::Key_Delete);
        QVERIFY(!t.side()->state().is_open(Kind::Bookmarks));
        QCOMPARE(QApplication::focusWidget(), t.view());
    }

    // The jump to the last-read page records where it came from.
    void lastReadJumpPushesHistory() {
        auto t = open_tab();
        go_to(t, 3);
        press(Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(AppConfig::load(t.file).last_read(file_), std::optional<std::uint64_t>(3));
        go_to(t, 10);
        t.view()->state().back_stack.clear();
        press(Qt::Key_J, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(t.view()->state().current_page, std::uint64_t{3}, 5000);
        QCOMPARE(t.view()->state().back_stack, (std::vector<std::uint64_t>{10}));
        press(Qt::Key_J, Qt::ControlModifier);  // on the page itself: nothing
        QCOMPARE(t.view()->state().back_stack, (std::vector<std::uint64_t>{10}));
    }

    // Right then Return goes to the next page; the model hears of the
    // thumbnail range only while the grid shows, and the images come.
    void thumbnailKeysAndRange() {
        auto t = open_tab();
        auto& images = t.view()->model().images();
        press(Qt::Key_F6);
        QTRY_VERIFY_WITH_TIMEOUT(!images.thumbnail_pages().empty(), 5000);
        QCOMPARE(images.thumbnail_pages().first, std::uint64_t{0});
        QTRY_VERIFY_WITH_TIMEOUT(t.view()->thumbnail_image(0) != nullptr, 15000);
        press(Qt::Key_Right);
        QCOMPARE(t.side()->state().thumbnail_cursor(), std::optional<std::uint64_t>(1));
        press(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(t.view()->state().current_page, std::uint64_t{1}, 5000);
        QCOMPARE(QApplication::focusWidget(), t.side()->thumbnail_panel());
        press(Qt::Key_F5);  // bookmarks on top of the thumbnails
        QTRY_VERIFY_WITH_TIMEOUT(images.thumbnail_pages().empty(), 5000);
        press(Qt::Key_F5);
        QTRY_VERIFY_WITH_TIMEOUT(!images.thumbnail_pages().empty(), 5000);
    }

    // A new width or column count keeps the first visible page at the top of
    // the grid, not the pixel offset (which showed unrelated pages).
    void thumbnailGridKeepsItsFirstPageOnResize() {
        constexpr std::uint64_t kLong = 240;
        const std::string long_file = dir_.filePath(QStringLiteral("long.pdf")).toStdString();
        QVERIFY(fixtures::write_pdf(long_file, fixtures::text_pages(kLong)));
        auto t = open_tab(long_file, kLong);
        press(Qt::Key_F6);
        auto* panels = t.widget->findChild<QSplitter*>(QStringLiteral("pdf-main-panels"));
        auto* grid = t.side()->thumbnail_panel();
        QVERIFY(panels && grid);
        panels->setSizes({240, 660});
        QTRY_COMPARE(grid->geometry_now().columns, std::uint64_t{1});
        const auto first_page = [grid] {
            const viewer::ThumbnailGeometry g = grid->geometry_now();
            return static_cast<std::uint64_t>(static_cast<float>(grid->verticalScrollBar()->value()) / g.row_height) *
                   g.columns;
        };
        grid->verticalScrollBar()->setValue(
            static_cast<int>(std::lround(120.25f * grid->geometry_now().row_height)));
        QCOMPARE(first_page(), std::uint64_t{120});
        const struct {
            int width;
            std::uint64_t columns;
        } steps[] = {{420, 2}, {300, 1}, {500, 2}, {240, 1}};
        for (const auto& step : steps) {
            panels->setSizes({step.width, 900 - step.width});
            QTRY_COMPARE(grid->geometry_now().columns, step.columns);
            QTRY_COMPARE(t.side()->width(), step.width);
            QCOMPARE(first_page(), std::uint64_t{120});
        }
    }

    // Clicks in the panels reach the column: an outline row and a thumbnail
    // go to their pages, a bookmark row too, and its pencil asks for a label.
    void panelClicksGoWhereTheyPoint() {
        auto t = open_tab();
        auto& s = t.view()->state();
        press(Qt::Key_F4);
        auto* outline = t.side()->outline_panel();
        const QPoint part_one(40, ui::panels::OutlinePanel::kRowHeight + ui::panels::OutlinePanel::kRowHeight / 2);
        QCOMPARE(outline->row_at(part_one), std::optional<std::size_t>(1));
        QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, part_one);
        QTRY_COMPARE_WITH_TIMEOUT(s.current_page, std::uint64_t{3}, 5000);

        press(Qt::Key_F6);
        auto* grid = t.side()->thumbnail_panel();
        std::optional<QPoint> third;
        for (int y = 0; y < grid->viewport()->height() && !third; y += 4)
            for (int x = 0; x < grid->viewport()->width() && !third; x += 4)
                if (grid->page_at({x, y}) == std::optional<std::uint64_t>(2)) third = QPoint(x, y);
        QVERIFY(third);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, *third);
        QTRY_COMPARE_WITH_TIMEOUT(s.current_page, std::uint64_t{2}, 5000);

        go_to(t, 7);
        t.view()->setFocus();
        press(Qt::Key_B, Qt::ControlModifier);
        auto* actions = t.side()->bookmark_actions();
        QTRY_VERIFY(actions->dialog() && actions->dialog()->isVisible());
        QTest::keyClicks(actions->dialog()->input(), "Seven");
        QTest::keyClick(actions->dialog()->input(), Qt::Key_Return);
        QTRY_VERIFY(!actions->dialog());
        go_to(t, 0);
        press(Qt::Key_F5);
        auto* marks = t.side()->bookmark_panel();
        QTRY_VERIFY(marks->findChild<QWidget*>(QStringLiteral("bookmark-row-0")));
        QWidget* row = marks->findChild<QWidget*>(QStringLiteral("bookmark-row-0"));
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(4, row->height() / 2));
        QTRY_COMPARE_WITH_TIMEOUT(s.current_page, std::uint64_t{7}, 5000);
        QTest::mouseClick(marks->findChild<QWidget*>(QStringLiteral("bookmark-rename-0")), Qt::LeftButton);
        QTRY_VERIFY(actions->dialog() && actions->dialog()->isVisible());
        QCOMPARE(actions->dialog()->page(), std::uint64_t{7});
        actions->dialog()->reject();
        QTRY_VERIFY(!actions->dialog());
    }

    // A right click on another page than the current one bookmarks the current one.
    void contextMenuActsOnTheCurrentPage() {
        auto t = open_tab();
        auto* view = t.view();
        view->state().set_zoom(0.25f);
        view->state().go_to_page(2, false, viewer::Clock::now());
        view->run_frame();
        view->run_frame();
        const std::uint64_t current = view->state().current_page;
        auto* area = view->page_area();
        const QPoint near_bottom(area->width() / 2, area->height() - 5);
        QContextMenuEvent event(QContextMenuEvent::Mouse, near_bottom, area->mapToGlobal(near_bottom));
        QApplication::sendEvent(area, &event);
        QMenu* menu = view->context_menu();
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 2);  // no selection: no copy
        QCOMPARE(menu->actions()[0]->text(), QString::fromStdString(translations::t("menu.bookmark_add")));
        menu->actions()[0]->trigger();
        menu->close();
        auto* actions = t.side()->bookmark_actions();
        QTRY_VERIFY(actions->dialog());
        QCOMPARE(actions->dialog()->page(), current);
        QTest::keyClicks(actions->dialog()->input(), "Menu");
        QTest::keyClick(actions->dialog()->input(), Qt::Key_Return);
        QTRY_COMPARE(AppConfig::load(t.file).bookmarks(file_), (std::vector<Bookmark>{{current, "Menu"}}));

        QApplication::sendEvent(area, &event);
        QTRY_VERIFY(view->context_menu());
        QCOMPARE(view->context_menu()->actions()[0]->text(),
                 QString::fromStdString(translations::t("menu.bookmark_remove")));
        view->context_menu()->close();
    }

private:
    Tab open_tab() { return open_tab(file_, kPages); }
    Tab open_tab(const std::string& file, std::uint64_t pages) {
        Tab t;
        const QString folder = settings_root_.filePath(QString::number(++settings_count_));
        QDir().mkpath(folder);
        t.file = SettingsFile::in(folder.toStdString());
        t.store = std::make_shared<SettingsStore>(t.file);
        t.tab = ui::shell::DocumentTab::create(service_->new_model<model::MainModel>(), t.store, nullptr);
        t.widget.reset(t.tab->widget());
        t.widget->resize(900, 700);
        t.widget->show();
        QApplication::setActiveWindow(t.widget.get());
        if (!QTest::qWaitForWindowActive(t.widget.get())) qWarning("window not active");
        window_ = t.widget.get();
        t.tab->open_document(file);
        if (!QTest::qWaitFor([&] { return t.view()->state().page_count() == pages && t.store->current().history.size() == 1; },
                             15000))
            qWarning("document not open");
        t.view()->setFocus();
        return t;
    }

    void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // Offscreen, nothing activates the window again after a dialog closed.
        if (!QApplication::activeWindow() && window_) QApplication::setActiveWindow(window_);
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : window_.data(), key, mods);
        QCoreApplication::processEvents();
    }

    static void go_to(Tab& t, std::uint64_t page) {
        t.view()->state().go_to_page(page, false, viewer::Clock::now());
        t.view()->run_frame();
        QTRY_COMPARE(t.view()->state().current_page, page);
    }

    QPointer<QWidget> window_;
    QTemporaryDir dir_;
    QTemporaryDir settings_root_;
    int settings_count_ = 0;
    std::string file_;
    std::shared_ptr<engine::PdfiumService> service_;
};

QTEST_MAIN(SidePanelTest)
#include "side_panel_test.moc"
