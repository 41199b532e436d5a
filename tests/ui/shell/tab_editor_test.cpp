// The page editor from a tab: ctrl-e on the view opens it, an overwrite
// reloads the tab at the right page without the changed-file bar, and drops
// are refused while it is open.
#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "core/config/settings_store.h"
#include "core/engine/pdfium_service.h"
#include "core/i18n/translations.h"
#include "core/model/main_model.h"
#include "pdf_builder.h"
#include "ui/editor/editor_host.h"
#include "ui/editor/page_editor.h"
#include "ui/shell/changed_file_bar.h"
#include "ui/shell/document_tab.h"
#include "ui/viewer/main_view.h"
#include "ui_service.h"

namespace {

constexpr std::chrono::milliseconds kFastPoll{20};

void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    QVERIFY(target);
    QTest::keyClick(target, k, mods);
}

}  // namespace

class TabEditorTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        const auto failed = fixtures::start_ui_test(service_);
        QVERIFY2(!failed, failed ? failed->c_str() : "");
    }

    void cleanupTestCase() { service_.reset(); }

    void overwriteFromTheTabReloadsWithoutTheBar() {
        const std::string file = dir_.filePath(QStringLiteral("doc.pdf")).toStdString();
        QVERIFY(fixtures::write_pdf(file, fixtures::text_pages(10, 2)));
        const QString folder = dir_.filePath(QStringLiteral("settings"));
        QDir().mkpath(folder);
        auto settings = std::make_shared<SettingsStore>(SettingsFile::in(folder.toStdString()));
        auto* tab = ui::shell::DocumentTab::create(service_->new_model<model::MainModel>(), settings, nullptr);
        std::unique_ptr<QWidget> widget(tab->widget());
        widget->resize(800, 600);
        widget->show();
        tab->set_poll_interval(kFastPoll);
        auto* view = tab->view();
        tab->open_document(file);
        QTRY_COMPARE_WITH_TIMEOUT(tab->model().page_count(), std::size_t{10}, 15000);
        // The view takes the pages at its next frame, which may come after the model has them.
        QTRY_COMPARE(view->state().page_count(), std::uint64_t{10});
        view->state().go_to_page(8, false, viewer::Clock::now());
        view->run_frame();
        view->setFocus();
        QTRY_VERIFY(view->hasFocus());

        auto* host = tab->editor_host();
        QSignalSpy opened(host, &ui::editor::EditorHost::editor_opened);
        key(Qt::Key_E, Qt::ControlModifier);
        QTRY_COMPARE(opened.count(), 1);
        ui::editor::PageEditor* editor = host->editor();
        QVERIFY(editor);
        QTRY_VERIFY(editor->hasFocus());
        QCOMPARE(editor->state().cursor(), std::optional<std::uint64_t>(8));
        // The editor owns the file while it is open: no drops.
        QVERIFY(!view->accepts_drops());

        // Delete pages 9 and 10, then overwrite (with a backup, the default).
        key(Qt::Key_End, Qt::ShiftModifier);
        key(Qt::Key_Delete);
        key(Qt::Key_S, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(tab->model().page_count(), std::size_t{8}, 15000);
        // Reloaded as the tab's own change, at the last page left.
        QTRY_COMPARE_WITH_TIMEOUT(view->state().current_page, std::uint64_t{7}, 15000);
        QTest::qWait(10 * kFastPoll.count());
        QVERIFY(!tab->changed_file_bar()->isVisible());

        QSignalSpy closed(host, &ui::editor::EditorHost::editor_closed);
        key(Qt::Key_Escape);
        QTRY_COMPARE(closed.count(), 1);
        QTRY_VERIFY(view->accepts_drops());
        QTest::qWait(10 * kFastPoll.count());
        QVERIFY(!tab->changed_file_bar()->isVisible());
    }

private:
    QTemporaryDir dir_;
    std::shared_ptr<engine::PdfiumService> service_;
};

QTEST_MAIN(TabEditorTest)
#include "tab_editor_test.moc"
