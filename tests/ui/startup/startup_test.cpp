// Start-up of the first instance on an offscreen screen of 1920 x 1080, with
// the settings, locales and hand-off endpoint in folders of the test's own.
#include <QApplication>
#include <QLabel>
#include <QTabBar>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <fstream>
#include <thread>

#include "common/message_box/message_box_view.h"
#include "core/commands/keymap.h"
#include "core/config/app_config.h"
#include "core/i18n/translations.h"
#include "core/startup/single_instance.h"
#include "ui/viewer/main_view.h"
#include "pdf_builder.h"
#include "ui/app/main_window.h"
#include "ui/app/run_application.h"
#include "ui/kit/key_dispatcher.h"
#include "ui/shell/app_view.h"
#include "ui/toolbar/toolbar.h"

using message_box::MessageBoxView;

namespace {

void write_text(const QString& path, std::string_view text) {
    std::ofstream(path.toStdString(), std::ios::binary) << text;
}

MessageBoxView* open_box() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<MessageBoxView*>(w); box && box->isVisible()) return box;
    return nullptr;
}

}  // namespace

class StartupTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> exe_;
    std::unique_ptr<QTemporaryDir> runtime_;
    QPointer<ui::app::MainWindow> window_;
    int ended_ = 0;

    std::string exe() const { return exe_->path().toStdString(); }
    SettingsFile settings() const { return SettingsFile::in(exe()); }

    ui::app::RunningApp start(std::vector<std::string> args = {}, engine::RenderThreadOptions engine = {}) {
        // The real library lies beside the test binary.
        if (!engine.library_dir && !engine.bind) engine.library_dir = QCoreApplication::applicationDirPath().toStdString();
        auto started = ui::app::run_application({.exe_folder = exe(),
                                        .args = std::move(args),
                                        .owns_lock = true,
                                        .engine = std::move(engine),
                                        .end_process = [this] { ++ended_; }});
        if (!started) qFatal("no window: %s", started.error().c_str());
        window_ = started->window;
        return *started;
    }

private slots:
    void init() {
        exe_ = std::make_unique<QTemporaryDir>();
        runtime_ = std::make_unique<QTemporaryDir>();
        // Each test's hand-off endpoint is its own.
        qputenv("XDG_RUNTIME_DIR", runtime_->path().toUtf8());
        QDir(exe_->path()).mkpath("locales");
        QDir(exe_->path()).mkpath("themes");
        write_text(exe_->path() + "/locales/en.json", R"({"app": {"drop_message": "Drop here"},
            "error": {"pdfium_title": "Engine", "pdfium_message": "No engine: %{detail}"}})");
        write_text(exe_->path() + "/locales/xx.json", R"({"app": {"drop_message": "XX drop"}})");
        ended_ = 0;
    }
    void cleanup() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<MessageBoxView*>(w)) delete w;
        delete window_.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void firstStartWithoutSettings() {
        const ui::app::RunningApp app = start();
        QVERIFY(QTest::qWaitForWindowExposed(app.window.data()));
        QCOMPARE(app.window->windowTitle(), QStringLiteral("Tarvok PDF Viewer  Ver. 1.3.0"));
        QCOMPARE(app.window->geometry(), QRect(460, 190, 1000, 700));
        QCOMPARE(app.window->minimumSize(), QSize(800, 600));
        QCOMPARE(app.view->tabs().size(), std::size_t{1});
        QVERIFY(!app.view->tabs()[0].path());
        // Nothing is written just by starting.
        QVERIFY(!QFile::exists(exe_->path() + "/config.json"));
        QCOMPARE(ended_, 0);
    }

    void startsFromTheSettings() {
        AppConfig saved;
        saved.locale = "xx";
        saved.window = WindowState{100, 80, 1200, 800, false, std::nullopt};
        QVERIFY(saved.save(settings()));

        const ui::app::RunningApp app = start();
        QVERIFY(QTest::qWaitForWindowExposed(app.window.data()));
        QCOMPARE(app.view->config().locale, std::string("xx"));
        QCOMPARE(app.window->geometry(), QRect(100, 80, 1200, 800));
        // The locales came from the given folder and the configured language won.
        QCOMPARE(translations::t("app.drop_message"), std::string("XX drop"));
        // The empty viewer draws that hint itself.
        QCOMPARE(app.view->active_viewer()->objectName(), QStringLiteral("pdf-root"));
        // The program's bindings are in the key map.
        QVERIFY(ui::kit::KeyDispatcher::instance().binding_for(pdf_viewer::NextTab{}, key_context::PdfViewer));
    }

    void viewerHasTheFocusAndItsKeysWork() {
        const ui::app::RunningApp app = start();
        QVERIFY(QTest::qWaitForWindowActive(app.window.data()));
        QWidget* viewer = app.view->active_viewer();
        QCOMPARE(viewer->objectName(), QStringLiteral("pdf-root"));
        QTRY_COMPARE(QApplication::focusWidget(), viewer);
        app.view->open_path_from_active("/docs/a.pdf");
        app.view->open_path_from_active("/docs/b.pdf");
        QCOMPARE(app.view->active_index(), std::size_t{1});
        // ctrl-tab and ctrl-shift-tab under the viewer, without a click.
        const auto next = ui::kit::KeyDispatcher::instance().binding_for(pdf_viewer::NextTab{}, key_context::PdfViewer);
        QVERIFY(next);
        QVERIFY(ui::kit::KeyDispatcher::instance().dispatch(pdf_viewer::NextTab{}, QApplication::focusWidget()));
        QCOMPARE(app.view->active_index(), std::size_t{0});
    }

    // The settings key pressed before the window is active, its toolbar built
    // or its first document open is kept, not dropped.
    void settingsKeyRightAfterStartOpensTheSheet() {
        const std::string pdf = exe() + "/big.pdf";
        QVERIFY(fixtures::write_pdf(pdf, fixtures::text_pages(40)));
        const ui::app::RunningApp app = start({pdf});
        QTest::keyClick(app.window->windowHandle(), Qt::Key_Comma, Qt::ControlModifier);
        QTRY_VERIFY(app.view->settings_sheet() != nullptr);
    }

    void fileArgumentOpensInTheFirstTab() {
        const std::string pdf = exe() + "/x.PDF";
        QVERIFY(fixtures::write_pdf(pdf, std::vector<fixtures::PageSpec>(1)));
        const ui::app::RunningApp app = start({"notes.txt", pdf});
        QCOMPARE(app.view->tabs().size(), std::size_t{1});
        QCOMPARE(app.view->tabs()[0].path(), std::optional(pdf));
    }

    // The toolbar is built after the first paint; with a file, while page 1's
    // tiles are drawn, so that it is on screen when they are, and also when the
    // file shows no page. The page does not move when it comes.
    void toolbarComesAfterTheFirstPaint_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("no file") << QString();
        QTest::newRow("a document") << QStringLiteral("good.pdf");
        QTest::newRow("not a document") << QStringLiteral("bad.pdf");
    }
    void toolbarComesAfterTheFirstPaint() {
        QFETCH(QString, file);
        std::vector<std::string> args;
        if (!file.isEmpty()) args.push_back(exe() + "/" + file.toStdString());
        if (file == "good.pdf") QVERIFY(fixtures::write_pdf(args[0], std::vector<fixtures::PageSpec>(1)));
        if (file == "bad.pdf") write_text(QString::fromStdString(args[0]), "not a pdf");
        const ui::app::RunningApp app = start(args);
        QVERIFY(!app.view->toolbar());
        QWidget* viewer = app.view->active_viewer();
        std::optional<QRect> viewer_before;
        connect(app.view.data(), &ui::shell::AppView::toolbar_built, this, [&] {
            viewer_before = QRect(viewer->mapTo(app.window.data(), QPoint()), viewer->size());
        });
        // Page 1 drawn pixel for pixel, not a thumbnail stretched over it.
        std::optional<bool> toolbar_with_page;
        if (auto* main = qobject_cast<ui::viewer::MainView*>(viewer))
            connect(main, &ui::viewer::MainView::first_tiles_painted, this, [&] {
                toolbar_with_page = app.view->toolbar() && app.view->toolbar()->isVisible();
            });
        QTRY_VERIFY(app.view->toolbar());
        QVERIFY(app.view->toolbar()->isVisible());
        if (file == "good.pdf") {
            QTRY_VERIFY(toolbar_with_page.has_value());
            QVERIFY(*toolbar_with_page);
        }
        QCoreApplication::processEvents();
        QCOMPARE(QRect(viewer->mapTo(app.window.data(), QPoint()), viewer->size()), *viewer_before);
    }

    // Hand-offs that arrive before the first pass wait in the channel; one
    // pass opens them in arrival order, restoring the window first.
    void handOffsArriveInOrder() {
        // Real files: a file that fails to open leaves its tab empty.
        const std::string a = exe() + "/a.pdf";
        const std::string b = exe() + "/b.pdf";
        QVERIFY(fixtures::write_pdf(a, std::vector<fixtures::PageSpec>(1)));
        QVERIFY(fixtures::write_pdf(b, std::vector<fixtures::PageSpec>(1)));
        const ui::app::RunningApp app = start();
        // The server makes its endpoint on its own thread.
        QTRY_VERIFY_WITH_TIMEOUT(single_instance::send_path(a), 150);
        QVERIFY(single_instance::send_path(std::nullopt));
        QVERIFY(single_instance::send_path(b));
        QVERIFY(QTest::qWaitForWindowExposed(app.window.data()));
        app.window->showMinimized();
        QTRY_VERIFY_WITH_TIMEOUT(app.view->tabs().size() == 2, 3000);
        QCOMPARE(app.view->tabs()[0].path(), std::optional(a));
        QCOMPARE(app.view->tabs()[1].path(), std::optional(b));
        QCOMPARE(app.view->active_index(), std::size_t{1});
        QVERIFY(!app.window->isMinimized());
        // A path already open only brings its tab forward.
        QVERIFY(single_instance::send_path(exe() + "//a.pdf"));
        QTRY_COMPARE_WITH_TIMEOUT(app.view->active_index(), std::size_t{0}, 3000);
        QCOMPARE(app.view->tabs().size(), std::size_t{2});
    }

    // 200 later starts at once, each with its own file: 200 tabs, and the
    // window still answers a key at once when the last one shows.
    void burstOfHandOffsLeavesAWindowThatAnswers() {
        constexpr int kFiles = 200;
        std::vector<std::string> files;
        for (int i = 0; i < kFiles; ++i) {
            files.push_back(exe() + "/burst-" + std::to_string(i) + ".pdf");
            QVERIFY(fixtures::write_pdf(files.back(), std::vector<fixtures::PageSpec>(2)));
        }
        const ui::app::RunningApp app = start();
        QVERIFY(QTest::qWaitForWindowExposed(app.window.data()));
        QTRY_VERIFY_WITH_TIMEOUT(single_instance::send_path(std::nullopt), 150);
        std::atomic<int> next = 0;
        std::vector<std::thread> senders;
        for (int s = 0; s < 8; ++s)
            senders.emplace_back([&] {
                // A start whose send fails would run on its own; here it tries again.
                for (int i = next++; i < kFiles; i = next++)
                    while (!single_instance::send_path(files[static_cast<std::size_t>(i)]))
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
        const auto* row = app.view->findChild<QTabBar*>(QStringLiteral("document-tabs"));
        const bool all_shown = QTest::qWaitFor([&] {
            if (row->count() != kFiles) return false;
            for (int i = 0; i < kFiles; ++i)
                if (!row->tabText(i).startsWith(QStringLiteral("burst-"))) return false;
            return true;
        }, 120000);
        for (auto& t : senders) t.join();
        QVERIFY(all_shown);
        QCOMPARE(app.view->active_index(), std::size_t{kFiles - 1});
        QTest::keyClick(app.window->windowHandle(), Qt::Key_Tab, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(app.view->active_index(), std::size_t{0}, 1000);
        QTRY_COMPARE_WITH_TIMEOUT(row->currentIndex(), 0, 1000);
    }

    // A quit can take seconds (a large search to write): from its start the
    // instance takes no hand-off and lets its lock go, so a later start runs
    // as the first instance and its file opens there.
    void aLaterStartWhileTheWindowClosesRunsOnItsOwn() {
        const std::string file = exe() + "/later.pdf";
        QVERIFY(fixtures::write_pdf(file, std::vector<fixtures::PageSpec>(1)));
        platform::InstanceCheck instance = single_instance::acquire();
        QVERIFY(instance.first && instance.lock);
        auto started = ui::app::run_application({.exe_folder = exe(),
                                                 .owns_lock = true,
                                                 .engine = {.library_dir = QCoreApplication::applicationDirPath().toStdString()},
                                                 .end_process = [] {},
                                                 .release_lock = [&instance] { instance.lock.reset(); }});
        QVERIFY(started);
        window_ = started->window;
        QTRY_VERIFY_WITH_TIMEOUT(single_instance::send_path(std::nullopt), 150);
        QVERIFY(!single_instance::acquire().first);
        // The rest of the quit comes after this, with the window gone.
        started->window->close();
        QVERIFY2(!single_instance::send_path(file), "the later start handed its file to a window that is going");
        QVERIFY2(single_instance::acquire().first, "the later start would run beside the going one, without the lock");
    }

    void pollEndsWithTheWindow() {
        ui::app::RunningApp app = start();
        delete app.window.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(ui::app::PipePoll::kIntervalMs + 100);
        QVERIFY(!qApp->findChild<ui::app::PipePoll*>());
    }

    void tabRules() {
        QWidget window;
        ui::shell::AppView view({.settings = std::make_shared<SettingsStore>(settings())}, &window);
        view.open_path("/d/a.pdf", 0);  // the empty requester takes it
        QCOMPARE(view.tabs().size(), std::size_t{1});
        view.open_path("/d/b.pdf", 0);  // the requester shows a document: a new tab
        QCOMPARE(view.tabs().size(), std::size_t{2});
        QCOMPARE(view.active_index(), std::size_t{1});
        view.open_path("/d//a.pdf", 1);  // shown already, compared by component
        QCOMPARE(view.tabs().size(), std::size_t{2});
        QCOMPARE(view.active_index(), std::size_t{0});
        view.open_path("/d/A.pdf", 0);  // letter case counts
        QCOMPARE(view.tabs().size(), std::size_t{3});

        view.prev_tab();
        QCOMPARE(view.active_index(), std::size_t{1});
        view.close_tab(1);  // records its document first
        QCOMPARE(AppConfig::load(settings()).history.at(0).path, std::string("/d/b.pdf"));
        QCOMPARE(view.tab_bar().count(), 2);
        QCOMPARE(view.tab_bar().tabText(1), QStringLiteral("A.pdf"));
        view.close_tab(0);
        view.close_tab(0);
        QCOMPARE(view.tabs().size(), std::size_t{1});  // one empty tab stays
        QVERIFY(!view.tabs()[0].path());
        QCOMPARE(view.tab_bar().count(), 1);
        QCOMPARE(view.tab_bar().tabText(0), QString::fromStdString(translations::t("tab.untitled")));
    }

    // Closing the window writes the documents, first tab most recent, and the
    // placement it was last left in, keeping the rest of the file.
    void closeWritesPlacementAndHistory() {
        AppConfig saved;
        saved.theme = "Kept";
        QVERIFY(saved.save(settings()));
        const std::string a = exe() + "/a.pdf";
        const std::string b = exe() + "/b.pdf";
        const std::string missing = exe() + "/missing.pdf";
        QVERIFY(fixtures::write_pdf(a, std::vector<fixtures::PageSpec>(2)));
        QVERIFY(fixtures::write_pdf(b, std::vector<fixtures::PageSpec>(1)));
        const ui::app::RunningApp app = start();
        QVERIFY(QTest::qWaitForWindowExposed(app.window.data()));
        app.view->open_path_from_active(a);
        app.view->open_path_from_active(b);
        app.view->open_path_from_active(missing);  // never has pages: not recorded
        for (std::size_t i = 0; i < 2; ++i)
            QTRY_VERIFY_WITH_TIMEOUT(
                qobject_cast<ui::viewer::MainView*>(app.view->tabs()[i].view)->model().page_count() > 0, 15000);
        app.window->setGeometry(150, 120, 1100, 750);
        QTRY_COMPARE(app.view->window_state().x, 150.0f);
        app.window->close();

        const AppConfig written = AppConfig::load(settings());
        QCOMPARE(written.theme, std::string("Kept"));
        QVERIFY(written.window);
        QCOMPARE(written.window->x, 150.0f);
        QCOMPARE(written.window->y, 120.0f);
        QCOMPARE(written.window->width, 1100.0f);
        QCOMPARE(written.window->height, 750.0f);
        QVERIFY(!written.window->maximized);
        QVERIFY(written.window->display);
        QCOMPARE(written.history.size(), std::size_t{2});
        QCOMPARE(written.history[0].path, a);
        QCOMPARE(written.history[1].path, b);
    }

    void engineErrorBoxEndsTheProgram() {
        engine::RenderThreadOptions failing;
        failing.bind = [] { return std::expected<void, std::string>(std::unexpected("libpdfium.so: not found")); };
        const ui::app::RunningApp app = start({}, std::move(failing));
        MessageBoxView* box = nullptr;
        QTRY_VERIFY((box = open_box()) != nullptr);
        QVERIFY(box->state().message.find("libpdfium.so: not found") != std::string::npos);
        QCOMPARE(ended_, 0);
        QTest::mouseClick(box->findChild<QWidget*>("close"), Qt::LeftButton);
        QTRY_COMPARE(ended_, 1);
        QVERIFY(app.window->isEnabled());
        // Once only.
        QTest::qWait(100);
        QVERIFY(!open_box());
        // Neither the box nor the way out touches the settings.
        app.window->close();
        QVERIFY(!QFile::exists(QString::fromStdString(settings().path())));
    }

    void engineStartFailuresAreWordedByTheWindow() {
        using engine::EngineStartError;
        const std::string fixed = "レンダリングスレッドの起動に失敗しました";
        QCOMPARE(fixed.size(), std::size_t{60});
        QCOMPARE(ui::shell::engine_start_text({.kind = EngineStartError::NoReport}), fixed);
        QCOMPARE(ui::shell::engine_start_text({.kind = EngineStartError::ThreadCreation, .detail = "Resource busy"}),
                 fixed + ": Resource busy");
        QCOMPARE(ui::shell::engine_start_text({.kind = EngineStartError::Binding, .detail = "libpdfium.so: not found"}),
                 std::string("libpdfium.so: not found"));
    }
};

int main(int argc, char** argv) {
    QTemporaryDir dir;
    const QString config = dir.filePath("screens.json");
    write_text(config, R"({"screens": [
        {"name": "A", "x": 0, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
    ]})");
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
    QApplication app(argc, argv);
    StartupTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "startup_test.moc"
