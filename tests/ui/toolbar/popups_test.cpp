// The zoom and history popups over a real view and a real settings file,
// driven by the keys as a user would.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "toolbar_harness.h"
#include "ui/toolbar/history_popup.h"
#include "ui/toolbar/zoom_popup.h"

using namespace toolbar_test;

namespace {

// Keys go where a user's would: to the focus of the open popup, else the focus.
void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // A focus widget outside the open popup is not used: the key then goes to the popup's own
    // focus widget, or to the popup itself when it has none. Without this, a key meant for the
    // popup could land in the window behind it.
    QWidget* to = QApplication::focusWidget();
    if (QWidget* popup = QApplication::activePopupWidget()) {
        if (!to || !popup->isAncestorOf(to)) to = popup->focusWidget() ? popup->focusWidget() : popup;
    }
    // A failed check returns from this helper only, so the calling test method runs on to its next
    // check.
    QVERIFY(to);
    QTest::keyClick(to, static_cast<Qt::Key>(key), mods);
}

// Reads the paths from disk in stored order, so the tests check what was written and not what the
// store holds in memory. A file that cannot be opened gives the same empty list as an empty
// history.
QStringList history_paths(const QString& config) {
    QFile f(config);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList out;
    for (const auto& e : QJsonDocument::fromJson(f.readAll()).object().value("history").toArray())
        out << e.toObject().value("path").toString();
    return out;
}

}  // namespace

// One engine service and one PDF serve the whole class, while each test method asks for its own
// settings and builds its own Harness.
class PopupsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        auto started = fixtures::start_ui_service();
        // The conditional keeps the message from reading an empty error when the start succeeded.
        QVERIFY2(!started.error, started.error ? started.error->detail.c_str() : "");
        service_ = std::move(started.service);
        QVERIFY(start_translations());
        file_ = dir_.filePath(QStringLiteral("doc.pdf"));
        QVERIFY(fixtures::write_pdf(file_.toStdString(), fixtures::text_pages(3)));
    }

    // By now each test's Harness, a local of its method, is gone, so this gives up the share the
    // class itself holds.
    void cleanupTestCase() { service_.reset(); }

    void zoomPopupByKeys() {
        Harness h(service_, settings());
        h.open(file_);
        // The document opens asynchronously, so the page count is awaited before any key is sent.
        QTRY_COMPARE_WITH_TIMEOUT(h.view->state().page_count(), std::uint64_t{3}, 15000);
        QVERIFY(h.activate());
        auto* popup = h.toolbar->zoom_popup();

        press(Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY(popup->isVisible());
        QCOMPARE(QApplication::activePopupWidget(), popup);
        // Rows count from 0: actual size, fit width, fit page. No highlight means the percentage
        // field has the keys.
        QCOMPARE(popup->highlight(), std::optional<std::size_t>(1));  // fit width
        QVERIFY(popup->list()->hasFocus());
        // Under its button.
        auto* trigger = h.toolbar->findChild<QToolButton*>("zoom-popup");
        // (the offscreen platform may add a small window frame)
        const QPoint below = trigger->mapToGlobal(QPoint(0, trigger->height()));
        // The distance is the sum of both offsets: 3 across and 5 down still passes, 4 and 5 does
        // not.
        QVERIFY((popup->geometry().topLeft() - below).manhattanLength() <= 8);

        press(Qt::Key_Up);
        QCOMPARE(popup->highlight(), std::optional<std::size_t>(0));
        press(Qt::Key_Up);
        QCOMPARE(popup->highlight(), std::nullopt);
        QLineEdit* input = h.view->zoom_input();
        QVERIFY(input->hasFocus());
        QVERIFY(!input->text().isEmpty());
        // The whole text is selected, so the typed 400 replaces it instead of being added to it.
        QCOMPARE(input->selectedText(), input->text());

        QTest::keyClicks(input, "400");
        QCOMPARE(input->text(), QStringLiteral("400"));
        press(Qt::Key_Return);
        QVERIFY(!popup->isVisible());
        QCOMPARE(h.view->state().zoom_mode, viewer::ViewZoomMode::Custom);
        // 400 percent is four times the actual-size scale, hence 4.0 and not 400.
        QCOMPARE(h.view->state().zoom_factor, 4.0f * viewer::kActualScale);

        // Reopening starts at the mode's row; Enter there applies actual size.
        press(Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY(popup->isVisible());
        // The mode is now Custom, which maps to row 0 although the zoom is 400 percent, so Enter
        // there does change the factor.
        QCOMPARE(popup->highlight(), std::optional<std::size_t>(0));
        press(Qt::Key_Return);
        QVERIFY(!popup->isVisible());
        QCOMPARE(h.view->state().zoom_factor, viewer::kActualScale);

        // Down from fit page returns to the field; Escape closes without a change.
        press(Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY(popup->isVisible());
        press(Qt::Key_Down);
        press(Qt::Key_Down);
        QCOMPARE(popup->highlight(), std::optional<std::size_t>(2));
        press(Qt::Key_Down);
        QVERIFY(input->hasFocus());
        press(Qt::Key_Escape);
        QVERIFY(!popup->isVisible());
        QCOMPARE(h.view->state().zoom_factor, viewer::kActualScale);
    }

    void historyPopupByKeysAndClicks() {
        auto store = settings();
        // Recorded oldest first, since the latest document goes to the front: c, b, a is stored as
        // a, b, c.
        for (const char* p : {"/docs/c.pdf", "/docs/b.pdf", "/docs/a.pdf"}) store->record_document(p, 2);
        Harness h(service_, store);
        QVERIFY(h.activate());
        auto* popup = h.toolbar->history_popup();
        const QString config = QString::fromStdString(store->file().path());
        QCOMPARE(history_paths(config), (QStringList{"/docs/a.pdf", "/docs/b.pdf", "/docs/c.pdf"}));

        press(Qt::Key_H, Qt::ControlModifier);
        QTRY_VERIFY(popup->isVisible());
        QCOMPARE(QApplication::activePopupWidget(), popup);
        QCOMPARE(popup->width(), ui::toolbar::HistoryPopup::kWidth);
        QCOMPARE(popup->rows().size(), std::size_t{3});
        QCOMPARE(popup->rows()[0].name, std::string("a.pdf"));
        QCOMPARE(popup->rows()[0].folder, std::string("/docs"));

        // Down twice, then Delete: the second entry goes from the file.
        press(Qt::Key_Down);
        // Nothing is highlighted on opening, so the first Down reaches row 0 and the second row 1,
        // b.pdf.
        press(Qt::Key_Down);
        press(Qt::Key_Delete);
        QCOMPARE(history_paths(config), (QStringList{"/docs/a.pdf", "/docs/c.pdf"}));
        // The index stays at 1, which now names c.pdf, the entry that moved up.
        QCOMPARE(popup->cursor().highlight, std::optional<std::size_t>(1));
        QVERIFY(popup->isVisible());

        // A forget click while "clear all" is highlighted leaves the highlight on an entry.
        press(Qt::Key_Down);
        // "Clear all" comes right after the entries, so its index equals their number, here 2.
        QCOMPARE(popup->cursor().highlight, std::optional<std::size_t>(2));
        QVERIFY(popup->findChild<QPushButton*>("history-clear")->isChecked());
        auto* forget = popup->findChild<QToolButton*>("history-forget0");
        QVERIFY(forget);
        forget->click();
        QCOMPARE(history_paths(config), (QStringList{"/docs/c.pdf"}));
        // One entry is left, so "clear all" has moved to index 1. A highlight merely clamped to
        // that would make the next Enter wipe the history.
        QCOMPARE(popup->cursor().highlight, std::optional<std::size_t>(0));
        press(Qt::Key_Return);  // opens the entry, does not clear the history
        QCOMPARE(h.opened, (std::vector<std::string>{"/docs/c.pdf"}));
        QCOMPARE(history_paths(config), (QStringList{"/docs/c.pdf"}));
        QVERIFY(!popup->isVisible());
    }

    void historyOpenAndClear() {
        auto store = settings();
        for (const char* p : {"/docs/b.pdf", "/docs/a.pdf"}) store->record_document(p, 0);
        Harness h(service_, store);
        QVERIFY(h.activate());
        auto* popup = h.toolbar->history_popup();
        // Written by another instance meanwhile: opening reads the file again.
        SettingsStore(store->file()).record_document("/docs/z.pdf", 0);

        h.toolbar->findChild<QToolButton*>("history")->click();
        QTRY_VERIFY(popup->isVisible());
        // The rows are z, a, b, so two Downs reach a.pdf at index 1.
        QCOMPARE(popup->rows().size(), std::size_t{3});
        press(Qt::Key_Down);
        press(Qt::Key_Down);
        press(Qt::Key_Return);
        QCOMPARE(h.opened, (std::vector<std::string>{"/docs/a.pdf"}));
        QVERIFY(!popup->isVisible());

        // Up from nothing reaches "clear all"; Enter empties the history and the popup stays.
        press(Qt::Key_H, Qt::ControlModifier);
        QTRY_VERIFY(popup->isVisible());
        while (popup->cursor().highlight != popup->rows().size()) press(Qt::Key_Up);
        press(Qt::Key_Return);
        QVERIFY(popup->isVisible());
        QVERIFY(popup->rows().empty());
        QVERIFY(popup->findChild<QWidget*>("history-empty")->isVisible());
        QVERIFY(history_paths(QString::fromStdString(store->file().path())).isEmpty());
        // With no entries left, neither Delete nor Enter may close the popup; Escape still does.
        press(Qt::Key_Down);
        press(Qt::Key_Delete);
        press(Qt::Key_Return);
        QVERIFY(popup->isVisible());
        press(Qt::Key_Escape);
        QVERIFY(!popup->isVisible());
    }

private:
    // Call this once per test and keep the pointer, because the file checks must look at the same
    // store the Harness uses.
    std::shared_ptr<SettingsStore> settings() { return fresh_settings(dir_); }

    // Declared first and so destroyed last, which keeps the folder with the PDF in place until the
    // service member is gone.
    QTemporaryDir dir_;
    QString file_;
    std::shared_ptr<engine::PdfiumService> service_;
};

QTEST_MAIN(PopupsTest)
#include "popups_test.moc"
