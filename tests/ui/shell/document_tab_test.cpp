// A tab's document with the real render thread: what an open brings (saved
// page, history, errors), which drops it takes, and how the window shell
// hands files to tabs.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QSignalSpy>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "core/config/settings_store.h"
#include "core/engine/pdfium_service.h"
#include "core/i18n/translations.h"
#include "core/model/main_model.h"
#include "pdf_builder.h"
#include "ui/shell/app_view.h"
#include "ui/shell/document_tab.h"
#include "ui/viewer/main_view.h"
#include "ui_service.h"

namespace {

constexpr int kPages = 6;

QWidget* visible_box() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("message-box") && w->isVisible()) return w;
    return nullptr;
}

// Waits for the open-error box and closes it.
bool dismiss_box() {
    QWidget* box = nullptr;
    if (!QTest::qWaitFor([&] { return (box = visible_box()) != nullptr; }, 15000)) return false;
    QTest::keyClick(box, Qt::Key_Return);
    return QTest::qWaitFor([&] { return !box->isVisible(); }, 5000);
}

}  // namespace

class DocumentTabTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        auto started = fixtures::start_ui_service();
        QVERIFY2(!started.error, started.error ? started.error->detail.c_str() : "");
        service_ = std::move(started.service);
        file_ = dir_.filePath(QStringLiteral("doc.pdf"));
        QVERIFY(fixtures::write_pdf(file_.toStdString(), fixtures::text_pages(kPages)));
    }

    void cleanupTestCase() { service_.reset(); }

    void dropOpensTheFirstPdf() {
        QCOMPARE(DocumentTab::first_pdf({"a/notes.txt", "b/x.PDF", "c.pdf"}), std::optional<QString>("b/x.PDF"));
        QCOMPARE(DocumentTab::first_pdf({"a.pdfx", "pdf", "b.pd"}), std::nullopt);
        QCOMPARE(DocumentTab::first_pdf({"c.Pdf"}), std::optional<QString>("c.Pdf"));
        QCOMPARE(DocumentTab::first_pdf({"/a/.pdf", "d.pdf"}), std::optional<QString>("d.pdf"));

        auto tab = make_tab();
        auto* view = tab->view();
        connect(tab.get(), &DocumentTab::open_requested, tab.get(),
                [t = tab.get()](const QString& path) { t->open_document(path.toStdString()); });
        const QString text = dir_.filePath(QStringLiteral("notes.txt"));
        QVERIFY(fixtures::write_bytes(text.toStdString(), "not a pdf"));
        view->drop_files({text});
        QCOMPARE(tab->path(), std::nullopt);
        // Files dragged over the view show the border (the drop hint hides);
        // not while the page editor is open.
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(file_)});
        const auto drag_enter = [&] {
            QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(view, &enter);
        };
        tab->set_page_editor_open(true);
        drag_enter();
        QVERIFY(!view->drag_over());
        tab->set_page_editor_open(false);
        drag_enter();
        QVERIFY(view->drag_over());
        QDragLeaveEvent leave;
        QApplication::sendEvent(view, &leave);
        QVERIFY(!view->drag_over());

        // Neither the page editor nor a print takes a dropped file away from its work.
        QSignalSpy requested(tab.get(), &DocumentTab::open_requested);
        tab->set_page_editor_open(true);
        view->drop_files({file_});
        tab->set_page_editor_open(false);
        tab->set_print_busy(true);
        view->drop_files({file_});
        tab->set_print_busy(false);
        QCOMPARE(requested.count(), 0);
        QCOMPARE(tab->path(), std::nullopt);

        // A folder named like a PDF is no PDF.
        const QString folder = dir_.filePath(QStringLiteral("folder.pdf"));
        QVERIFY(QDir().mkpath(folder));
        view->drop_files({text, folder, file_});
        QCOMPARE(tab->path(), std::optional<std::string>(file_.toStdString()));
        QTRY_VERIFY_WITH_TIMEOUT(view->state().page_count() == kPages, 15000);
    }

    // A reopened document starts at its saved page (clamped to its pages) and
    // enters the history once it has pages.
    void openRestoresTheSavedPageAndEntersTheHistory() {
        const SettingsFile settings = SettingsFile::in(dir_.path().toStdString());
        for (const std::uint64_t saved : {std::uint64_t{4}, std::uint64_t{99}}) {
            // The store holds the entry, the file does not: the open must write it.
            AppConfig config;
            config.record_document(file_.toStdString(), saved);
            QVERIFY(config.save(settings).has_value());
            auto store = std::make_shared<SettingsStore>(settings);
            QVERIFY(QFile::remove(QString::fromStdString(settings.path())));
            auto tab = make_tab(store);
            tab->open_document(file_.toStdString());
            const std::uint64_t want = std::min<std::uint64_t>(saved, kPages - 1);
            QTRY_COMPARE_WITH_TIMEOUT(tab->view()->state().current_page, want, 15000);
            const AppConfig file = AppConfig::load(settings);
            QCOMPARE(file.history.size(), std::size_t{1});
            QCOMPARE(file.history[0].path, file_.toStdString());
            QCOMPARE(file.history[0].page, saved);
            QCOMPARE(tab->recorded_document(), std::optional(std::pair{file_.toStdString(), want}));
        }
    }

    // A file that is not a PDF is reported in a box, never enters the
    // history, and leaves the tab empty in every respect.
    void failedOpenShowsTheErrorBox() {
        QTemporaryDir dir;
        const SettingsFile settings = SettingsFile::in(dir.path().toStdString());
        const QString bad = dir.filePath(QStringLiteral("broken.pdf"));
        std::ofstream(bad.toStdString()) << "not a pdf";
        auto tab = make_tab(std::make_shared<SettingsStore>(settings));
        tab->open_document(bad.toStdString());
        QVERIFY(dismiss_box());
        QCOMPARE(tab->model().page_count(), std::size_t{0});
        QCOMPARE(tab->path(), std::nullopt);
        QCOMPARE(tab->recorded_document(), std::nullopt);
        QVERIFY(AppConfig::load(settings).history.empty());
    }

    // A failed file repaired and handed over again opens in the same tab,
    // which meanwhile is untitled.
    void failedOpenCanBeRetried() {
        QTemporaryDir dir;
        auto app = make_app(dir);
        const std::string retry = dir.filePath(QStringLiteral("retry.pdf")).toStdString();
        std::ofstream(retry) << "garbage";
        app.view->open_path(retry, 0);
        QVERIFY(dismiss_box());
        QTRY_VERIFY(!app.view->tabs()[0].path());
        QCOMPARE(app.view->tab_bar().tabText(0), QString::fromStdString(translations::t("tab.untitled")));

        std::filesystem::copy_file(file_.toStdString(), retry, std::filesystem::copy_options::overwrite_existing);
        app.view->open_path(retry, 0);
        QCOMPARE(app.view->tabs().size(), std::size_t{1});
        auto* document = app.view->tabs()[0].document;
        QTRY_COMPARE_WITH_TIMEOUT(document->model().page_count(), std::size_t{kPages}, 15000);
        QCOMPARE(app.view->tab_bar().tabText(0), QStringLiteral("retry.pdf"));
    }

    // One file is one tab and one history entry, however its path is spelled.
    void relativeAndAbsolutePathsAreOneDocument() {
        QTemporaryDir dir;
        auto app = make_app(dir);
        const QString old_cwd = QDir::currentPath();
        QDir::setCurrent(dir_.path());
        app.view->open_path("doc.pdf", 0);
        QDir::setCurrent(QDir::rootPath());
        app.view->open_path(file_.toStdString(), 0);
        app.view->open_path(dir_.path().toStdString() + "/./sub/../doc.pdf", 0);
        QDir::setCurrent(old_cwd);
        QCOMPARE(app.view->tabs().size(), std::size_t{1});
        QCOMPARE(app.view->tabs()[0].path(), std::optional(file_.toStdString()));
        auto* document = app.view->tabs()[0].document;
        QTRY_COMPARE_WITH_TIMEOUT(document->model().page_count(), std::size_t{kPages}, 15000);
        app.view->record_session();
        const AppConfig written = app.settings->current();
        QCOMPARE(written.history.size(), std::size_t{1});
        QCOMPARE(written.history[0].path, file_.toStdString());
    }

    // A FIFO named like a PDF would block the render thread for good: it is
    // refused before any tab takes it, and the engine stays responsive.
    void nonRegularFilesAreRefused() {
        QTemporaryDir dir;
        auto app = make_app(dir);
        const std::string fifo = dir.filePath(QStringLiteral("pipe.pdf")).toStdString();
        QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
        app.view->open_path(fifo, 0);
        QVERIFY(dismiss_box());
        QVERIFY(!app.view->tabs()[0].path());
        app.view->open_path(dir.path().toStdString(), 0);  // a folder
        QVERIFY(dismiss_box());
        QVERIFY(!app.view->tabs()[0].path());
        app.view->open_path(file_.toStdString(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(app.view->tabs()[0].document->model().page_count(), std::size_t{kPages}, 15000);
    }

    // A tab that becomes active asks again for what it left unfinished.
    void activatingATabSendsItsViewAgain() {
        QTemporaryDir dir;
        auto app = make_app(dir);
        const std::string second = dir.filePath(QStringLiteral("second.pdf")).toStdString();
        QVERIFY(fixtures::write_pdf(second, fixtures::text_pages(2)));
        app.view->open_path(file_.toStdString(), 0);
        app.view->open_path(second, 0);
        auto* first = app.view->tabs()[0].document->view();
        QTRY_VERIFY_WITH_TIMEOUT(first->model().page_count() == kPages, 15000);
        app.view->prev_tab();
        QTRY_VERIFY_WITH_TIMEOUT(first->state().last_viewport_report.has_value(), 15000);
        first->run_frame();
        const auto before = first->view_requests();
        app.view->next_tab();
        app.view->prev_tab();
        first->run_frame();
        QCOMPARE(first->view_requests(), before + 1);
    }

private:
    struct App {
        std::unique_ptr<QWidget> window;
        std::shared_ptr<SettingsStore> settings;
        AppView* view = nullptr;
    };

    App make_app(const QTemporaryDir& dir) {
        App app;
        app.window = std::make_unique<QWidget>();
        app.settings = std::make_shared<SettingsStore>(SettingsFile::in(dir.path().toStdString()));
        app.view = new AppView({.service = service_, .settings = app.settings}, app.window.get());
        app.window->resize(800, 600);
        app.view->resize(800, 600);
        app.window->show();
        return app;
    }

    // The tab's widget is a window of its own; deleting it deletes the tab.
    struct TabHolder {
        std::unique_ptr<QWidget> widget;
        DocumentTab* tab = nullptr;
        DocumentTab* operator->() const { return tab; }
        DocumentTab* get() const { return tab; }
    };

    TabHolder make_tab(std::shared_ptr<SettingsStore> settings = nullptr) {
        if (!settings) {
            const QString folder = settings_root_.filePath(QString::number(++settings_count_));
            QDir().mkpath(folder);
            settings = std::make_shared<SettingsStore>(SettingsFile::in(folder.toStdString()));
        }
        TabHolder holder;
        holder.tab = DocumentTab::create(service_->new_model<model::MainModel>(), std::move(settings), nullptr);
        holder.widget.reset(holder.tab->widget());
        holder.widget->resize(800, 600);
        holder.widget->show();
        return holder;
    }

    QTemporaryDir dir_;
    QTemporaryDir settings_root_;
    int settings_count_ = 0;
    QString file_;
    std::shared_ptr<engine::PdfiumService> service_;
};

QTEST_MAIN(DocumentTabTest)
#include "document_tab_test.moc"
