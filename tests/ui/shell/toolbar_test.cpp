// The toolbar over a real view: buttons following the document, groups
// collapsing into the overflow menu as the window narrows, and back.

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QToolButton>

#include "toolbar_harness.h"
#include "ui/kit/popup_menu.h"

using namespace toolbar_test;

namespace {

// The ids are Qt object names. The result is null when no tool button under the toolbar has that
// name, and callers use it unchecked, so a renamed button needs its id changed here too.
QToolButton* button(shell::Toolbar* t, const char* id) { return t->findChild<QToolButton*>(QString::fromLatin1(id)); }

// Flattens a menu for comparing as one list: a separator becomes "-", and text is cut at the first
// tab, so "Print\tCtrl+P" would give "Print".
QStringList menu_texts(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text().section('\t', 0, 0));
    return out;
}

QString tr(const char* key) { return QString::fromStdString(translations::t(key)); }

}  // namespace

// Each test builds its own harness with new settings; the service and the six-page document are
// shared.
class ToolbarTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        auto started = fixtures::start_ui_service();
        // The message may be evaluated even when the check passes, so the error is read only if
        // there is one.
        QVERIFY2(!started.error, started.error ? started.error->detail.c_str() : "");
        service_ = std::move(started.service);
        start_translations();
        file_ = dir_.filePath(QStringLiteral("doc.pdf"));
        QVERIFY(fixtures::write_pdf(file_.toStdString(), fixtures::text_pages(6)));
    }

    void cleanupTestCase() { service_.reset(); }

    void buttonsFollowTheDocument() {
        Harness h(service_, settings());
        auto* t = h.toolbar;
        QCOMPARE(t->height(), shell::Toolbar::kHeight);
        QVERIFY(!button(t, "print")->isEnabled());
        QVERIFY(!button(t, "zoom-popup")->isEnabled());
        // Zooming in needs no document, unlike printing and the zoom popup.
        QVERIFY(button(t, "zoom-in")->isEnabled());
        QVERIFY(!h.view->page_input()->isEnabled());
        QCOMPARE(t->findChild<QLabel*>("page-count")->text(), QStringLiteral("/ -"));
        QCOMPARE(button(t, "print")->toolTip(), tr("toolbar.print") + QStringLiteral(" (Ctrl+P)"));
        // isVisibleTo ignores whether the window itself is on screen, so this tests the button's
        // own hidden state.
        QVERIFY(!button(t, "page-last")->isVisibleTo(t->window()));

        h.open(file_);
        QTRY_COMPARE_WITH_TIMEOUT(h.view->state().page_count(), std::uint64_t{6}, 15000);
        // The toolbar may catch up with the view an event-loop pass later, so wait for one button
        // before checking the others directly.
        QTRY_VERIFY(button(t, "print")->isEnabled());
        QCOMPARE(t->findChild<QLabel*>("page-count")->text(), QStringLiteral("/ 6"));
        QVERIFY(button(t, "page-last")->isVisibleTo(t->window()));
        QCOMPARE(button(t, "page-last")->text(), QStringLiteral("6"));
        QVERIFY(h.view->page_input()->isEnabled());
        QVERIFY(t->isAncestorOf(h.view->page_input()));

        // The page buttons: a named jump records where it came from.
        button(t, "page-next")->click();
        QTRY_COMPARE(h.view->state().current_page, std::uint64_t{1});
        button(t, "page-last")->click();
        QTRY_COMPARE(h.view->state().current_page, std::uint64_t{5});
        // Pages count from 0. The step from 0 to 1 pushed nothing, the jump from 1 to 5 pushed 1,
        // and the jump back to 0 below adds 5.
        QCOMPARE(h.view->state().back_stack, (std::vector<std::uint64_t>{1}));
        QTRY_VERIFY(!button(t, "page-last")->isEnabled());
        button(t, "page-first")->click();
        QTRY_COMPARE(h.view->state().current_page, std::uint64_t{0});
        QCOMPARE(h.view->state().back_stack, (std::vector<std::uint64_t>{1, 5}));

        // Toggles and modes act on the view and show its state.
        button(t, "toggle-invert")->click();
        QVERIFY(h.view->state().invert);
        // The view has changed by the time click returns, while the toolbar's model is given time
        // to follow.
        QTRY_VERIFY(t->model()[toolbar::Button::ToggleInvert].selected);
        button(t, "view-mode")->click();
        QTRY_COMPARE(button(t, "view-mode")->text(), tr("toolbar.mode_single"));
        button(t, "rotate-cw")->click();
        QCOMPARE(h.view->state().rotation, std::uint8_t{1});
        button(t, "zoom-in")->click();
        QCOMPARE(h.view->state().zoom_mode, viewer::ViewZoomMode::Custom);
        QTRY_VERIFY(button(t, "zoom-popup")->text().endsWith('%'));
    }

    void groupsCollapseInOrderAndComeBack() {
        Harness h(service_, settings());
        h.open(file_);
        QTRY_COMPARE_WITH_TIMEOUT(h.view->state().page_count(), std::uint64_t{6}, 15000);
        auto* t = h.toolbar;
        auto* overflow = button(t, "toolbar-overflow");
        using V = std::vector<std::uint8_t>;
        // Groups go lowest number first, from all four listed to none.
        const std::vector<V> order{{0, 1, 2, 3}, {1, 2, 3}, {2, 3}, {3}, {}};

        std::vector<V> seen;
        for (int w = 1400; w >= 800; w -= 10) {
            h.window->resize(w, 700);
            // Lets the resize and the layout it causes finish before the groups are read.
            QCoreApplication::processEvents();
            QCOMPARE(t->width(), w);
            // Only changes are kept: neighbouring widths with the same groups add one entry.
            if (seen.empty() || seen.back() != t->visible_groups()) seen.push_back(t->visible_groups());
            // The groups shown are those the rule lets through, and the overflow button goes with any hidden.
            for (std::uint8_t g = 0; g < 5; ++g)
                QCOMPARE(t->group(g)->isVisibleTo(t), toolbar::group_shown(g, t->visible_groups()));
            // Four is the full list, so {1, 2, 3} already calls for the button.
            QCOMPARE(overflow->isVisibleTo(t), t->visible_groups().size() < 4);
        }
        // Without this, a toolbar that never collapsed would pass, since its single entry matches
        // the start of the order.
        QVERIFY2(seen.size() >= 2, "800 px hides at least one group");
        // The narrowest width need not reach the empty set, but no step may be skipped: {0, 1, 2,
        // 3} straight to {2, 3} fails at index 1.
        for (std::size_t i = 0; i < seen.size(); ++i) QCOMPARE(seen[i], order[i]);

        // The menu lists the hidden groups' entries in sections.
        const V hidden = toolbar::hidden_toolbar_groups(t->visible_groups());
        QStringList expected;
        for (const auto& e : toolbar::toolbar_overflow_entries(hidden, true, false))
            expected << (e.separator ? QStringLiteral("-") : tr(std::string(e.label_key).c_str()));
        QMenu* menu = t->overflow_menu();
        // popup returns at once, where exec would block the test until the menu closed.
        menu->popup(overflow->mapToGlobal(QPoint(0, overflow->height())));
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(menu_texts(menu), expected);
        QAction* first = menu->actions().front();
        QVERIFY(first->isCheckable() && first->isChecked());  // continuous view
        menu->close();
        // The entry was checked for continuous view, so triggering it switches to single pages.
        first->trigger();
        QCOMPARE(h.view->state().view_mode, ViewMode::Single);

        std::vector<V> back;
        for (int w = 800; w <= 1400; w += 10) {
            h.window->resize(w, 700);
            QCoreApplication::processEvents();
            if (back.empty() || back.back() != t->visible_groups()) back.push_back(t->visible_groups());
        }
        QCOMPARE(back.size(), seen.size());
        // Widening must replay the same sets backwards. Only their sequence is compared, not the
        // widths at which groups return.
        for (std::size_t i = 0; i < back.size(); ++i) QCOMPARE(back[i], seen[seen.size() - 1 - i]);
        QVERIFY(!overflow->isVisibleTo(t));
    }

private:
    // A new numbered folder for each call, "1" then "2", keeps one test's stored settings out of
    // the next.
    std::shared_ptr<SettingsStore> settings() {
        const QString folder = dir_.filePath(QString::number(++count_));
        QDir().mkpath(folder);
        return std::make_shared<SettingsStore>(SettingsFile::in(folder.toStdString()));
    }

    // Deletes its folder when destroyed. Declared first, it goes last, after the service reference
    // below.
    QTemporaryDir dir_;
    int count_ = 0;
    QString file_;
    std::shared_ptr<engine::PdfiumService> service_;
};

// The moc output is included because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(ToolbarTest)
#include "toolbar_test.moc"
