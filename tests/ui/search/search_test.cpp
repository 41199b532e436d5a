// A tab's search with the real render thread on generated documents: the
// bar's keys and status, stepping and wrapping, the regex error, the history
// written at close and picked again from its popup, the hit list following
// the current hit, a hit list of 10,000 rows that paints only what shows, and
// one of millions that lays out none of its rows.
#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QAbstractItemView>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <memory>
#include <set>

#include "core/config/settings_store.h"
#include "core/engine/pdfium_service.h"
#include "core/i18n/translations.h"
#include "core/model/main_model.h"
#include "../reader_events.h"
#include "pdf_builder.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/theme_registry.h"
#include "ui/panels/bookmark_panel.h"
#include "ui/panels/outline_panel.h"
#include "ui/panels/side_panel.h"
#include "ui/panels/thumbnail_panel.h"
#include "ui/shell/document_tab.h"
#include "ui/search/hit_list.h"
#include "ui/search/search_bar.h"
#include "ui/search/search_history_popup.h"
#include "ui/search/tab_search.h"
#include "ui/viewer/main_view.h"
#include "ui_service.h"

namespace {

constexpr int kPages = 60;
constexpr int kTimeout = 20000;
// The pages with "needle" on them, 0-based.
constexpr int kNeedlePages[] = {3, 10, 20, 41};

fixtures::DocSpec needle_document() {
    fixtures::DocSpec doc;
    for (int i = 0; i < kPages; ++i) {
        fixtures::PageSpec page;
        for (int line = 0; line < 20; ++line) page.lines.push_back("Filler words on a plain page " + std::to_string(i));
        if (std::find(std::begin(kNeedlePages), std::end(kNeedlePages), i) != std::end(kNeedlePages))
            page.lines[12] = "Here lies the needle of page " + std::to_string(i + 1);
        if (i % 2 == 0) page.lines[5] = "a haystack line";
        doc.pages.push_back(std::move(page));
    }
    doc.outline = {{.title = "Start", .page = 0}, {.title = "Middle", .page = 30}};
    return doc;
}

// 100 pages of 25 lines with four "ab" each: 10,000 hits.
fixtures::DocSpec many_hits_document() {
    fixtures::DocSpec doc;
    for (int i = 0; i < 100; ++i) {
        fixtures::PageSpec page;
        for (int line = 0; line < 25; ++line) page.lines.push_back("ab cd ab cd ab cd ab cd");
        doc.pages.push_back(std::move(page));
    }
    return doc;
}

QString status_of(ui::shell::DocumentTab& tab) { return tab.search()->bar()->status_text(); }

// Searches `text` as typed, with the hit list open, and gives the list the
// keys on its current row; false when the rows or the keys do not come.
bool search_to_list(ui::shell::DocumentTab& tab, const QString& text, std::uint64_t rows) {
    auto* input = tab.search()->bar()->input();
    auto* hits = tab.search()->hit_list();
    tab.search()->open_search();
    if (!hits->isVisible()) tab.search()->toggle_hit_list(false);
    input->setText(text);
    QTest::keyClick(input, Qt::Key_Return);
    if (!QTest::qWaitFor([&] { return hits->row_count() == rows && hits->list()->isVisible(); }, kTimeout)) return false;
    hits->focus_list();
    return QTest::qWaitFor([&] { return hits->current().has_value() && hits->list()->hasFocus(); });
}

}  // namespace

class SearchTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        const auto failed = fixtures::start_ui_test(service_);
        QVERIFY2(!failed, failed ? failed->c_str() : "");
        file_ = dir_.filePath(QStringLiteral("needles.pdf"));
        QVERIFY(fixtures::write_pdf(file_.toStdString(), needle_document()));
        many_ = dir_.filePath(QStringLiteral("many.pdf"));
        QVERIFY(fixtures::write_pdf(many_.toStdString(), many_hits_document()));
    }

    void cleanupTestCase() { service_.reset(); }

    // ctrl-f, a word, Enter: the first hit of four; Enter again steps on;
    // shift-f3 from the first hit of a finished search wraps to the last.
    void enterSearchesAndStepsThroughTheHits() {
        auto holder = open_tab(file_);
        ui::shell::DocumentTab& tab = *holder.tab;
        auto* bar = tab.search()->bar();
        QTest::keyClick(tab.view(), Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(bar->isVisible());
        // A bar hidden until now draws its icons when it shows.
        for (const char* id : {"search-history", "search-prev", "search-next", "search-hit-list", "search-regex", "search-close"})
            QVERIFY2(!bar->findChild<QToolButton*>(QString::fromLatin1(id))->icon().isNull(), id);
        QCOMPARE(QApplication::focusWidget(), bar->input());
        QTest::keyClicks(bar->input(), QStringLiteral("needle"));
        QApplication::processEvents();
        QVERIFY2(status_of(tab).isEmpty(), "typing does not search");
        QTest::keyClick(bar->input(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(status_of(tab), QStringLiteral("1 / 4"), kTimeout);
        QCOMPARE(tab.view()->state().current_page, std::uint64_t(kNeedlePages[0]));
        // The current hit is painted in its own colour.
        const auto current = viewer::PaintColours{}.current_search_hit;
        QTRY_VERIFY(std::ranges::any_of(tab.view()->display_list(), [&](const viewer::PaintItem& item) {
            return item.kind == viewer::PaintItem::Kind::Fill && item.colour.h == current.h &&
                   item.colour.a < 1.0f;
        }));

        QTest::keyClick(bar->input(), Qt::Key_Return);
        QTRY_COMPARE(status_of(tab), QStringLiteral("2 / 4"));
        QTRY_COMPARE(tab.view()->state().current_page, std::uint64_t(kNeedlePages[1]));
        QTest::keyClick(bar->input(), Qt::Key_F3, Qt::ShiftModifier);
        QTRY_COMPARE(status_of(tab), QStringLiteral("1 / 4"));
        QTest::keyClick(bar->input(), Qt::Key_F3, Qt::ShiftModifier);
        QTRY_COMPARE(status_of(tab), QStringLiteral("4 / 4"));
        QTRY_COMPARE(tab.view()->state().current_page, std::uint64_t(kNeedlePages[3]));
        QTest::keyClick(bar->input(), Qt::Key_F3);
        QTRY_COMPARE(status_of(tab), QStringLiteral("1 / 4"));

        // An unclosed group under the regex option: the error, and the hits go.
        QTest::keyClick(bar->input(), Qt::Key_R, Qt::AltModifier);
        bar->input()->setText(QStringLiteral("("));
        QTest::keyClick(bar->input(), Qt::Key_Return);
        QTRY_VERIFY(bar->regex_error_shown());
        QVERIFY(tab.model().text().hits().empty());
        QVERIFY(status_of(tab).isEmpty());
        // At 800 px with the status and the error up, close stays in reach.
        bar->input()->setText(QStringLiteral("need(le)?"));
        QTest::keyClick(bar->input(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(status_of(tab), QStringLiteral("1 / 4"), kTimeout);
        auto* close = bar->findChild<QToolButton*>(QStringLiteral("search-close"));
        QVERIFY(close->isVisible());
        QVERIFY(close->geometry().right() < bar->width());

        // Escape closes the bar and writes the file's searches.
        QTest::keyClick(bar->input(), Qt::Key_Escape);
        QTRY_VERIFY(!bar->isVisible());
        QVERIFY(tab.model().text().hits().empty());
        const AppConfig written = AppConfig::load(holder.settings->file());
        QCOMPARE(written.searches(file_.toStdString()), (std::vector<std::string>{"need(le)?", "needle"}));
        QCOMPARE(bar->input()->text(), QStringLiteral("need(le)?"));
    }

    // After a search the field keeps the keys it edits with, and the pages'
    // keys (scrolling, zoom) reach the view from it; the focus stays there.
    void thePagesKeysReachTheViewFromTheField() {
        auto holder = open_tab(file_);
        ui::shell::DocumentTab& tab = *holder.tab;
        auto* bar = tab.search()->bar();
        QTest::keyClick(tab.view(), Qt::Key_F, Qt::ControlModifier);
        QTRY_COMPARE(QApplication::focusWidget(), bar->input());
        QTest::keyClicks(bar->input(), QStringLiteral("needle"));
        QTest::keyClick(bar->input(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(status_of(tab), QStringLiteral("1 / 4"), kTimeout);
        const viewer::ViewerState& s = tab.view()->state();
        float y = 0;
        float zoom = 0;
        const auto remember = [&] { y = s.scroll_target.y, zoom = s.zoom_factor; };
        struct Case {
            const char* name;
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            std::function<bool()> done;
        };
        const Case cases[] = {
            {"pagedown", Qt::Key_PageDown, {}, [&] { return s.scroll_target.y > y; }},
            {"pageup", Qt::Key_PageUp, {}, [&] { return s.scroll_target.y < y; }},
            {"down", Qt::Key_Down, {}, [&] { return s.scroll_target.y > y; }},
            {"up", Qt::Key_Up, {}, [&] { return s.scroll_target.y < y; }},
            {"ctrl--", Qt::Key_Minus, Qt::ControlModifier,
             [&] { return s.zoom_mode == viewer::ViewZoomMode::Custom && s.zoom_factor < zoom; }},
            {"ctrl-=", Qt::Key_Equal, Qt::ControlModifier, [&] { return s.zoom_factor > zoom; }},
            {"ctrl-0", Qt::Key_0, Qt::ControlModifier, [&] { return s.zoom_factor == viewer::kActualScale; }},
            {"ctrl-2", Qt::Key_2, Qt::ControlModifier, [&] { return s.zoom_mode == viewer::ViewZoomMode::FitPage; }},
            {"ctrl-1", Qt::Key_1, Qt::ControlModifier, [&] { return s.zoom_mode == viewer::ViewZoomMode::FitWidth; }},
        };
        for (const Case& c : cases) {
            remember();
            QTest::keyClick(bar->input(), c.key, c.modifiers);
            QTRY_VERIFY2(c.done(), c.name);
            QVERIFY2(QApplication::focusWidget() == bar->input(), c.name);
        }

        // The field's own keys stay in it: the view neither jumps to its
        // start nor selects its text.
        QTRY_VERIFY(s.scroll_target.y > 0);
        remember();
        QTest::keyClick(bar->input(), Qt::Key_Home);
        QCOMPARE(bar->input()->cursorPosition(), 0);
        QTest::keyClick(bar->input(), Qt::Key_End);
        QTest::keyClick(bar->input(), Qt::Key_Left);
        QCOMPARE(bar->input()->cursorPosition(), 5);
        QTest::keyClick(bar->input(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(bar->input()->selectedText(), QStringLiteral("needle"));
        QTest::keyClick(bar->input(), Qt::Key_End);
        QTest::keyClick(bar->input(), Qt::Key_Backspace);
        QCOMPARE(bar->input()->text(), QStringLiteral("needl"));
        QApplication::processEvents();
        QCOMPARE(s.scroll_target.y, y);
        QVERIFY(!tab.view()->selection().selection().has_value());
    }

    // A reload ends the run: the same text and Enter search the new file.
    void reloadStartsTheSearchAgain() {
        auto holder = open_tab(file_);
        ui::shell::DocumentTab& tab = *holder.tab;
        auto* bar = tab.search()->bar();
        tab.search()->open_search();
        bar->input()->setText(QStringLiteral("needle"));
        QTest::keyClick(bar->input(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(status_of(tab), QStringLiteral("1 / 4"), kTimeout);
        tab.reload();
        QTRY_VERIFY_WITH_TIMEOUT(tab.model().page_count() == kPages, kTimeout);
        QTRY_VERIFY(status_of(tab).isEmpty());
        QTest::keyClick(bar->input(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(status_of(tab), QStringLiteral("1 / 4"), kTimeout);
    }

    // alt-down opens the history on its first entry; Return re-runs an
    // earlier search; Delete forgets one; Backspace does nothing there.
    void historyPopupRerunsAndForgets() {
        auto holder = open_tab(file_);
        ui::shell::DocumentTab& tab = *holder.tab;
        auto* bar = tab.search()->bar();
        auto* popup = tab.search()->history_popup();
        tab.search()->open_search();
        for (const char* word : {"needle", "haystack"}) {
            bar->input()->setText(QString::fromLatin1(word));
            QTest::keyClick(bar->input(), Qt::Key_Return);
            QTRY_VERIFY_WITH_TIMEOUT(tab.search()->controller().search_done(), kTimeout);
        }
        QTest::keyClick(bar->input(), Qt::Key_Down, Qt::AltModifier);
        QTRY_VERIFY(popup->isVisible());
        QCOMPARE(popup->entries(), (std::vector<std::string>{"haystack", "needle"}));
        QCOMPARE(popup->highlight(), std::optional<std::size_t>(0));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(popup->highlight(), std::optional<std::size_t>(1));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        QCOMPARE(popup->entries().size(), 2u);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!popup->isVisible());
        QCOMPARE(bar->input()->text(), QStringLiteral("needle"));
        // From where "haystack" left the view: some hit of the four.
        QTRY_VERIFY_WITH_TIMEOUT(status_of(tab).endsWith(QStringLiteral(" / 4")), kTimeout);
        QCOMPARE(tab.search()->history(), (std::vector<std::string>{"needle", "haystack"}));

        // Delete on the last entry forgets it and writes the file.
        tab.search()->open_history(true);
        QTRY_VERIFY(popup->isVisible());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
        QCOMPARE(popup->entries(), std::vector<std::string>{"needle"});
        QCOMPARE(popup->highlight(), std::optional<std::size_t>(0));
        QCOMPARE(AppConfig::load(holder.settings->file()).searches(file_.toStdString()),
                 std::vector<std::string>{"needle"});
        // A forget click while the clear button is lit: the highlight stays on an entry.
        bar->input()->setText(QStringLiteral("haystack"));
        QTest::keyClick(bar->input(), Qt::Key_Return);
        tab.search()->open_history(true);
        QTRY_VERIFY(popup->isVisible());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        QCOMPARE(popup->highlight(), std::optional<std::size_t>(2));
        auto* forget = popup->findChild<QToolButton*>(QStringLiteral("search-history-forget0"));
        QVERIFY(forget);
        QTest::mouseClick(forget, Qt::LeftButton);
        QCOMPARE(popup->entries(), std::vector<std::string>{"needle"});
        QCOMPARE(popup->highlight(), std::optional<std::size_t>(0));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!popup->isVisible());
        QVERIFY2(bar->isVisible(), "escape in the popup closes only the popup");
    }

    // alt-l opens the hit list; Down steps the hits and keeps the row in view.
    void hitListFollowsTheCurrentHit() {
        auto holder = open_tab(file_);
        ui::shell::DocumentTab& tab = *holder.tab;
        auto* bar = tab.search()->bar();
        auto* hits = tab.search()->hit_list();
        tab.search()->open_search();
        QTest::keyClick(bar->input(), Qt::Key_L, Qt::AltModifier);
        QTRY_VERIFY(hits->isVisible());
        bar->input()->setText(QStringLiteral("needle"));
        QTest::keyClick(bar->input(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(hits->row_count(), std::uint64_t{4}, kTimeout);
        QTRY_VERIFY(hits->list()->isVisible());
        hits->focus_list();
        QTRY_COMPARE(hits->current(), std::optional<std::uint64_t>(0));
        QTest::keyClick(hits->list(), Qt::Key_Down);
        QTRY_COMPARE(status_of(tab), QStringLiteral("2 / 4"));
        QTRY_COMPARE(hits->current(), std::optional<std::uint64_t>(1));
        QCOMPARE(hits->list()->model()->data(hits->list()->model()->index(1, 0)).toString(),
                 QStringLiteral("Here lies the needle of page 11"));
        // A search without hits takes the list away; Escape in the list closes it for good.
        bar->input()->setText(QStringLiteral("nowhere"));
        QTest::keyClick(bar->input(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!hits->isVisible(), kTimeout);
        bar->input()->setText(QStringLiteral("needle"));
        QTest::keyClick(bar->input(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(hits->isVisible(), kTimeout);
        QTRY_VERIFY(hits->list()->isVisible());
        hits->focus_list();
        QTest::keyClick(hits->list(), Qt::Key_Escape);
        QTRY_VERIFY(!hits->isVisible());
        QVERIFY(!tab.search()->controller().hit_list_wanted());
    }

    // The side column's close button, and Escape in the outline, bookmark
    // or thumbnail panel, end the wish for the hit list: once a search
    // without hits has taken a shown list away, the next search with hits
    // does not bring it back.
    void closingTheColumnOrAnotherPanelEndsTheWishForTheHitList() {
        using Kind = viewer::SidePanel;
        struct Case {
            const char* name;
            std::optional<Kind> escape_in;
        };
        const Case cases[] = {{"close button", std::nullopt},
                              {"escape in the outline", Kind::Outline},
                              {"escape in the bookmarks", Kind::Bookmarks},
                              {"escape in the thumbnails", Kind::Thumbnails}};
        for (const auto& c : cases) {
            auto holder = open_tab(file_);
            ui::shell::DocumentTab& tab = *holder.tab;
            ui::panels::SidePanel* side = tab.side_panel();
            auto* bar = tab.search()->bar();
            const auto search = [&](const QString& text, std::uint64_t hits) {
                bar->input()->setText(text);
                QTest::keyClick(bar->input(), Qt::Key_Return);
                QTRY_VERIFY_WITH_TIMEOUT(tab.search()->controller().search_done() &&
                                             tab.search()->controller().hit_count() == hits,
                                         kTimeout);
                tab.view()->run_frame();
                tab.view()->run_frame();
            };
            tab.search()->open_search();
            if (c.escape_in) side->toggle(*c.escape_in);
            // The bar's hit-list button: the list shows over the other panel.
            tab.search()->toggle_hit_list(false);
            search(QStringLiteral("needle"), 4);
            QVERIFY2(side->state().shown() == Kind::HitList, c.name);
            if (c.escape_in) {
                side->show_kind(*c.escape_in);
                QWidget* panel = *c.escape_in == Kind::Outline     ? static_cast<QWidget*>(side->outline_panel())
                                 : *c.escape_in == Kind::Bookmarks ? static_cast<QWidget*>(side->bookmark_panel())
                                                                   : static_cast<QWidget*>(side->thumbnail_panel());
                QTRY_VERIFY(panel->isVisible());
                panel->setFocus();
                QTest::keyClick(panel, Qt::Key_Escape);
                QTRY_VERIFY2(!side->state().is_open(*c.escape_in), c.name);
            } else {
                QTest::mouseClick(side->findChild<QToolButton*>(QStringLiteral("sidebar-close-button")), Qt::LeftButton);
                QTRY_VERIFY2(side->state().open().empty(), c.name);
            }
            QVERIFY2(!tab.search()->controller().hit_list_wanted(), c.name);
            search(QStringLiteral("nowhere"), 0);
            QVERIFY2(!side->state().is_open(Kind::HitList), c.name);
            search(QStringLiteral("needle"), 4);
            QVERIFY2(!side->state().is_open(Kind::HitList), c.name);
        }
    }

    // A search that ends without hits takes the list away but not the focus:
    // the next key typed still reaches the field. Every key goes where the
    // window's focus is, as typed keys do.
    void aListTakenAwayLeavesTheKeysInTheField() {
        auto holder = open_tab(file_);
        ui::shell::DocumentTab& tab = *holder.tab;
        auto* bar = tab.search()->bar();
        auto* hits = tab.search()->hit_list();
        const auto type = [](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
            QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        };
        QTest::keyClick(tab.view(), Qt::Key_F, Qt::ControlModifier);
        QTRY_COMPARE(QApplication::focusWidget(), bar->input());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("needle"));
        type(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(status_of(tab), QStringLiteral("1 / 4"), kTimeout);
        type(Qt::Key_L, Qt::AltModifier);
        QTRY_VERIFY(hits->list()->isVisible());
        QTRY_VERIFY(hits->list()->hasFocus());
        type(Qt::Key_F, Qt::ControlModifier);
        QTRY_COMPARE(QApplication::focusWidget(), bar->input());
        type(Qt::Key_R, Qt::AltModifier);
        type(Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("a("));
        type(Qt::Key_Return);
        QTRY_VERIFY(bar->regex_error_shown());
        // The option off again: "a(" as plain text is nowhere.
        type(Qt::Key_R, Qt::AltModifier);
        QTRY_VERIFY_WITH_TIMEOUT(tab.search()->controller().search_done(), kTimeout);
        QTRY_VERIFY(!hits->isVisible());
        QCOMPARE(QApplication::focusWidget(), bar->input());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("x"));
        QCOMPARE(bar->input()->text(), QStringLiteral("a(x"));
        // The list itself had the keys: they go to the pages with it.
        bar->input()->setText(QStringLiteral("needle"));
        type(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(hits->list()->isVisible(), kTimeout);
        hits->focus_list();
        QTRY_VERIFY(hits->list()->hasFocus());
        bar->input()->setText(QStringLiteral("nowhere"));
        QTest::keyClick(bar->input(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!hits->isVisible(), kTimeout);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(tab.view()));
    }

    // 10,000 hits: only the rows in view are painted, scrolling paints a
    // view's worth again, and frames do not rebuild the rows.
    void tenThousandHitsPaintOnlyTheVisibleRows() {
        auto holder = open_tab(many_);
        ui::shell::DocumentTab& tab = *holder.tab;
        auto* bar = tab.search()->bar();
        auto* hits = tab.search()->hit_list();
        tab.search()->open_search();
        tab.search()->toggle_hit_list(false);
        bar->input()->setText(QStringLiteral("ab"));
        QTest::keyClick(bar->input(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(hits->row_count(), std::uint64_t{10'000}, 60000);
        QTRY_VERIFY(tab.search()->controller().search_done());
        QTRY_VERIFY(hits->list()->isVisible());
        QApplication::processEvents();
        const auto rebuilds = hits->rebuilds();
        auto painted = hits->painted_rows();
        hits->list()->viewport()->repaint();
        QVERIFY2(hits->painted_rows() - painted < 50, QByteArray::number(qulonglong(hits->painted_rows() - painted)));
        QScrollBar* scroll = hits->list()->verticalScrollBar();
        for (int step = 0; step < 20; ++step) {
            painted = hits->painted_rows();
            scroll->setValue(scroll->value() + scroll->maximum() / 20);
            hits->list()->viewport()->repaint();
            QVERIFY(hits->painted_rows() - painted < 50);
            tab.view()->run_frame();
        }
        QCOMPARE(hits->rebuilds(), rebuilds);

        // Down in the list steps the hits; the current row stays in view.
        hits->focus_list();
        for (int step = 0; step < 40; ++step) QTest::keyClick(hits->list(), Qt::Key_Down);
        QTRY_COMPARE(hits->current(), std::optional<std::uint64_t>(40));
        QApplication::processEvents();
        const QRect row = hits->list()->visualRect(hits->list()->model()->index(40, 0));
        QVERIFY2(hits->list()->viewport()->rect().contains(row), "the current row is in view");
        QCOMPARE(hits->rebuilds(), rebuilds);
    }

    // Millions of rows come at once: the list asks only for the rows it
    // shows, and its ends, the current row and a press stay where they are.
    void millionsOfRowsAskOnlyForTheRowsInView() {
        constexpr std::uint64_t kRows = 3'000'000;
        ui::search::HitList hits;
        std::uint64_t texts_read = 0;
        hits.set_row_source([&](std::uint64_t row) {
            ++texts_read;
            return ui::search::HitRowText{QString::number(row / 4 + 1), QStringLiteral("row %1").arg(row), 0, 3};
        });
        hits.resize(300, 560);
        hits.show();
        QVERIFY(QTest::qWaitForWindowExposed(&hits));
        QAbstractItemView* list = hits.list();
        const auto in_view = [&](std::uint64_t row) {
            return list->viewport()->rect().contains(list->visualRect(list->model()->index(int(row), 0)));
        };
        const auto asked = [&](std::uint64_t since) {
            return QByteArray::number(qulonglong(hits.indexes_made() - since)) + " rows asked for";
        };
        // One search, then another with a different count: the current row is in view each time.
        for (const auto& [generation, rows, current] :
             {std::tuple{1u, kRows, kRows - 1}, std::tuple{2u, kRows / 2, kRows / 4}}) {
            const std::uint64_t before = hits.indexes_made();
            hits.sync(generation, rows, false, current);
            list->viewport()->repaint();
            QApplication::processEvents();
            QVERIFY2(hits.indexes_made() - before < 200, asked(before));
            QCOMPARE(hits.row_count(), rows);
            QVERIFY(in_view(current));
        }
        QVERIFY(texts_read < 200);

        list->setFocus();
        const std::uint64_t before = hits.indexes_made();
        QTest::keyClick(list, Qt::Key_End);
        QVERIFY(in_view(kRows / 2 - 1));
        QCOMPARE(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
        QTest::keyClick(list, Qt::Key_Home);
        QVERIFY(in_view(0));
        QCOMPARE(list->verticalScrollBar()->value(), 0);
        QVERIFY2(hits.indexes_made() - before < 200, asked(before));

        // A press on the third row shown names that row.
        list->verticalScrollBar()->setValue(ui::search::HitList::kRowHeight * 1000);
        QSignalSpy pressed(&hits, &ui::search::HitList::row_pressed);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(40, ui::search::HitList::kRowHeight * 2 + 5));
        QCOMPARE(pressed.count(), 1);
        QCOMPARE(pressed.at(0).at(0).value<std::uint64_t>(), std::uint64_t{1002});

        // The rows scroll under a still mouse: the row under it is lit, not the one it lit before.
        const QColor lit = ui::kit::to_qcolor(ui::kit::AppColors::global().list_hover);
        const auto lit_rows = [&] {
            const QImage shown = list->viewport()->grab().toImage();
            std::vector<int> rows;
            for (int r = 0; r < 5; ++r)
                if (shown.pixelColor(1, r * ui::search::HitList::kRowHeight + 14) == lit) rows.push_back(r);
            return rows;
        };
        QTest::mouseMove(list->viewport(), QPoint(40, ui::search::HitList::kRowHeight * 3 + 5));
        QCOMPARE(lit_rows(), std::vector<int>{3});
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->value() + ui::search::HitList::kRowHeight);
        QCOMPARE(lit_rows(), std::vector<int>{3});
    }

    // For a screen reader the hit list is a list of its rows' texts, the
    // current row selected and focused as Down steps; the count reads as
    // text and the bar's buttons have names.
    void aScreenReaderReadsTheHitListAndTheCount() {
        auto holder = open_tab(file_);
        ui::shell::DocumentTab& tab = *holder.tab;
        auto* bar = tab.search()->bar();
        auto* hits = tab.search()->hit_list();
        QVERIFY(search_to_list(tab, QStringLiteral("needle"), 4));
        QCOMPARE(hits->current(), std::optional<std::uint64_t>(0));
        QTest::keyClick(hits->list(), Qt::Key_Down);
        QTRY_COMPARE(hits->current(), std::optional<std::uint64_t>(1));

        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(hits->list());
        QVERIFY(list);
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Search results"));
        QCOMPARE(list->childCount(), 4);
        QAccessibleInterface* row = list->child(1);
        QVERIFY(row);
        QCOMPARE(row->role(), QAccessible::ListItem);
        QCOMPARE(row->text(QAccessible::Name), QStringLiteral("11 Here lies the needle of page 11"));
        QCOMPARE(row->parent(), list);
        QCOMPARE(list->indexOfChild(row), 1);
        QVERIFY(row->state().selected);
        QVERIFY(row->state().focused);
        QCOMPARE(list->focusChild(), row);
        QVERIFY(!list->child(0)->state().selected);
        QCOMPARE(list->child(3)->text(QAccessible::Name), QStringLiteral("42 Here lies the needle of page 42"));
        QTest::keyClick(hits->list(), Qt::Key_Down);
        QTRY_COMPARE(hits->current(), std::optional<std::uint64_t>(2));
        QVERIFY(list->child(2)->state().focused);
        QVERIFY(!row->state().selected);

        QTRY_COMPARE(status_of(tab), QStringLiteral("3 / 4"));
        QAccessibleInterface* count = QAccessible::queryAccessibleInterface(bar->findChild<QWidget*>(QStringLiteral("search-status")));
        QCOMPARE(count->role(), QAccessible::StaticText);
        QCOMPARE(count->text(QAccessible::Name), QStringLiteral("3 / 4"));
        for (const auto& [id, name] : {std::pair{"search-next", "Next result"}, std::pair{"search-prev", "Previous result"},
                                       std::pair{"search-hit-list", "List of results"}, std::pair{"search-close", "Close search"}}) {
            QAccessibleInterface* button = QAccessible::queryAccessibleInterface(bar->findChild<QToolButton*>(QString::fromLatin1(id)));
            QCOMPARE(button->text(QAccessible::Name), QString::fromLatin1(name));
        }
    }

    // A new search is heard by its own hits: every row the list tells of
    // from the new search on is a row of that search, made afresh (a reader
    // keeps the text of a row it read before by its id).
    void aNewSearchIsHeardByItsOwnHits() {
        auto holder = open_tab(file_);
        ui::shell::DocumentTab& tab = *holder.tab;
        auto* hits = tab.search()->hit_list();
        QVERIFY(search_to_list(tab, QStringLiteral("needle"), 4));
        QCOMPARE(hits->current(), std::optional<std::uint64_t>(0));
        QTest::keyClick(hits->list(), Qt::Key_Down);
        QTest::keyClick(hits->list(), Qt::Key_Down);
        QTRY_COMPARE(hits->current(), std::optional<std::uint64_t>(2));

        fixtures::ReaderEvents heard;
        // A reader has read the first rows; it keeps their texts by their ids.
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(hits->list());
        std::set<QAccessible::Id> read;
        for (int row = 0; row < 4; ++row) read.insert(QAccessible::uniqueId(list->child(row)));
        QVERIFY(search_to_list(tab, QStringLiteral("haystack"), 30));
        const std::uint64_t first = *hits->current();  // the first hit from the page shown
        QTest::keyClick(hits->list(), Qt::Key_Down);
        QTRY_COMPARE(hits->current(), std::optional<std::uint64_t>(first + 1));
        QApplication::processEvents();
        int rows_heard = 0;
        for (const auto& e : heard.events()) {
            // The rows' events; the list's own focus names the list.
            if (e.object != hits->list() || e.child < 0 || (e.type != QAccessible::Focus && e.type != QAccessible::Selection))
                continue;
            ++rows_heard;
            QVERIFY2(e.name.contains(QStringLiteral("haystack")), qPrintable(e.name));
            QVERIFY(!read.count(e.id));
        }
        QVERIFY(rows_heard > 0);
        for (int row = 0; row < 4; ++row) QVERIFY(!read.count(QAccessible::uniqueId(list->child(row))));
    }

    // A screen reader asks for rows one by one: a list of millions answers
    // for a far row by reading that row alone.
    void aScreenReaderAsksOnlyForTheRowsItReads() {
        constexpr std::uint64_t kRows = 3'000'000;
        ui::search::HitList hits;
        std::uint64_t texts_read = 0;
        hits.set_row_source([&](std::uint64_t row) {
            ++texts_read;
            return ui::search::HitRowText{QString::number(row / 4 + 1), QStringLiteral("row %1").arg(row), 0, 3};
        });
        hits.resize(300, 560);
        hits.show();
        QVERIFY(QTest::qWaitForWindowExposed(&hits));
        hits.sync(1, kRows, false, kRows - 2);
        QApplication::processEvents();
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(hits.list());
        const std::uint64_t before = texts_read;
        QCOMPARE(list->childCount(), int(kRows));
        QAccessibleInterface* far = list->child(int(kRows - 2));
        QCOMPARE(far->text(QAccessible::Name), QStringLiteral("750000 row 2999998"));
        QVERIFY(far->state().selected);
        QCOMPARE(list->child(7)->text(QAccessible::Name), QStringLiteral("2 row 7"));
        QVERIFY(!list->child(7)->state().selected);
        QVERIFY2(texts_read - before < 10, QByteArray::number(qulonglong(texts_read - before)));
        // A new search with fewer rows: the far row is gone, not read.
        hits.sync(2, 10, false, 0);
        QCOMPARE(list->childCount(), 10);
        QVERIFY(!far->isValid());
        QVERIFY(list->child(0)->state().selected);
    }

    // A scroll of one row moves the painted rows and paints only the row
    // that comes into view; the row under a still mouse is still the lit one.
    void aOneRowScrollPaintsOneRow() {
        ui::search::HitList hits;
        hits.set_row_source([](std::uint64_t row) {
            return ui::search::HitRowText{QString::number(row + 1), QStringLiteral("row %1").arg(row), 0, 3};
        });
        hits.resize(300, 560);
        hits.show();
        QVERIFY(QTest::qWaitForWindowExposed(&hits));
        hits.sync(1, 10'000, false, std::nullopt);
        QAbstractItemView* list = hits.list();
        // No pointer over the rows yet: none is lit as they move.
        QCursor::setPos(hits.mapToGlobal(QPoint(-100, -100)));
        QScrollBar* bar = list->verticalScrollBar();
        bar->setValue(ui::search::HitList::kRowHeight * 1000);
        QTRY_VERIFY(hits.painted_rows() > 0);
        QApplication::processEvents();
        const auto scroll_by = [&](int rows) {
            const auto painted = hits.painted_rows();
            bar->setValue(bar->value() + rows * ui::search::HitList::kRowHeight);
            [&] { QTRY_VERIFY(hits.painted_rows() > painted); }();
            QApplication::processEvents();
            return hits.painted_rows() - painted;
        };
        for (const int step : {1, 1, -1})
            QCOMPARE(scroll_by(step), std::uint64_t{1});
        QTest::mouseMove(list->viewport(), QPoint(40, ui::search::HitList::kRowHeight * 3 + 5));
        QTRY_VERIFY(hits.painted_rows() > 0);
        QApplication::processEvents();
        const auto lit_rows = [&] {
            // What the window shows, blits and all, not a fresh paint.
            const QPoint at = list->viewport()->mapTo(list->window(), QPoint(0, 0));
            const QImage shown =
                list->screen()->grabWindow(list->window()->winId(), at.x(), at.y(), 4, list->viewport()->height()).toImage();
            const QColor lit = ui::kit::to_qcolor(ui::kit::AppColors::global().list_hover);
            std::vector<int> rows;
            for (int r = 0; r < 6; ++r)
                if (shown.pixelColor(1, r * ui::search::HitList::kRowHeight + 14) == lit) rows.push_back(r);
            return rows;
        };
        QCOMPARE(lit_rows(), std::vector<int>{3});
        for (const int step : {1, -1, 1}) {
            // The row that came in, the row the mouse left and the one it is on now.
            const auto painted = scroll_by(step);
            QVERIFY2(painted <= 3, QByteArray::number(qulonglong(painted)));
            QCOMPARE(lit_rows(), std::vector<int>{3});
        }
    }

    // ToggleOutline on a document without an outline does nothing at all:
    // the wish for the hit list stays.
    void toggleOutlineWithoutAnOutlineKeepsTheWishForTheHitList() {
        auto holder = open_tab(many_);
        ui::shell::DocumentTab& tab = *holder.tab;
        tab.search()->open_search();
        tab.search()->toggle_hit_list(false);
        QVERIFY(tab.search()->controller().hit_list_wanted());
        const auto open = tab.side_panel()->state().open();
        tab.view()->setFocus();
        QTest::keyClick(tab.view(), Qt::Key_F4);
        QCOMPARE(tab.side_panel()->state().open(), open);
        QVERIFY(tab.search()->controller().hit_list_wanted());
        // An outline toggle that does open one ends it.
        holder.tab->open_document(file_.toStdString());
        QTRY_VERIFY_WITH_TIMEOUT(!tab.model().document().outline().empty(), kTimeout);
        tab.view()->setFocus();
        QTest::keyClick(tab.view(), Qt::Key_F4);
        QVERIFY(tab.side_panel()->state().is_open(viewer::SidePanel::Outline));
        QVERIFY(!tab.search()->controller().hit_list_wanted());
    }

    // Placeholder and tooltips follow the language.
    void textsFollowTheLanguage() {
        auto holder = open_tab(file_);
        auto* bar = holder.tab->search()->bar();
        holder.tab->search()->open_search();
        QCOMPARE(bar->input()->placeholderText(), QStringLiteral("Search"));
        translations::set_locale("ja");
        QEvent change(QEvent::LanguageChange);
        QApplication::sendEvent(bar, &change);
        QCOMPARE(bar->input()->placeholderText(), QString::fromStdString(translations::t("search.placeholder")));
        QVERIFY(bar->input()->placeholderText() != QStringLiteral("Search"));
        QVERIFY(bar->findChild<QToolButton*>(QStringLiteral("search-close"))
                    ->toolTip()
                    .startsWith(QString::fromStdString(translations::t("search.close"))));
        translations::set_locale("en");
        QApplication::sendEvent(bar, &change);
    }

private:
    struct TabHolder {
        std::unique_ptr<QWidget> widget;
        ui::shell::DocumentTab* tab = nullptr;
        std::shared_ptr<SettingsStore> settings;
    };

    TabHolder open_tab(const QString& file) {
        const QString folder = settings_root_.filePath(QString::number(++settings_count_));
        QDir().mkpath(folder);
        TabHolder holder;
        holder.settings = std::make_shared<SettingsStore>(SettingsFile::in(folder.toStdString()));
        holder.tab = ui::shell::DocumentTab::create(service_->new_model<model::MainModel>(), holder.settings, nullptr);
        holder.widget.reset(holder.tab->widget());
        holder.widget->resize(800, 600);
        holder.widget->show();
        holder.widget->activateWindow();
        holder.tab->open_document(file.toStdString());
        [&] { QTRY_VERIFY_WITH_TIMEOUT(holder.tab->model().page_count() > 0, kTimeout); }();
        holder.tab->view()->setFocus();
        QApplication::processEvents();
        return holder;
    }

    QTemporaryDir dir_;
    QTemporaryDir settings_root_;
    int settings_count_ = 0;
    QString file_;
    QString many_;
    std::shared_ptr<engine::PdfiumService> service_;
};

QTEST_MAIN(SearchTest)
#include "search_test.moc"
