// A tab's document with the real render thread: what an open brings (saved
// page, history, errors), which drops it takes, and how the window shell
// hands files to tabs.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QToolButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "box_harness.h"
#include "core/config/settings_store.h"
#include "core/engine/pdfium_service.h"
#include "core/i18n/translations.h"
#include "core/model/main_model.h"
#include "common/message_box/message_box_view.h"
#include "pdf_builder.h"
#include "ui/shell/app_view.h"
#include "ui/shell/changed_file_bar.h"
#include "ui/shell/document_tab.h"
#include "ui/viewer/main_view.h"
#include "ui/viewer/password_dialog.h"
#include "ui_service.h"

namespace {

using fixtures::visible_box;
using fixtures::take_box_message;
using fixtures::dismiss_box;

constexpr int kPages = 6;
constexpr const char* kUserPassword = "open sesame";
constexpr std::chrono::milliseconds kFastPoll{20};

std::string open_error_text(const char* key, const std::string& name) {
    return translations::replace_arg(translations::t(key), "name", name);
}

// The tab's prompt once it is up and waits for an answer.
ui::viewer::PasswordDialog* wait_for_prompt(const ui::shell::DocumentTab& tab) {
    const auto up = [&] {
        auto* p = tab.password_prompt();
        return p && p->isVisible() && !p->settled();
    };
    return QTest::qWaitFor(up, 15000) ? tab.password_prompt() : nullptr;
}

bool wrong_line_shown(const ui::viewer::PasswordDialog& prompt) {
    return prompt.findChild<QLabel*>(QStringLiteral("password-wrong")) != nullptr;
}

void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }

QFileDialog* visible_file_dialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
}

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every tile the view wants is in, and the page area draws tiles pixel for
// pixel, not a thumbnail stretched over the page.
bool sharp(ui::viewer::MainView& view) {
    const auto& images = view.model().images();
    if (images.wanted_tiles().empty()) return false;
    for (const auto& key : images.wanted_tiles())
        if (!images.tile(key)) return false;
    const double d = view.devicePixelRatioF();
    return std::ranges::any_of(view.display_list(), [&](const viewer::PaintItem& item) {
        const QImage* image = item.kind == viewer::PaintItem::Kind::Image ? view.image(item.image) : nullptr;
        return image && image->width() == std::lround(item.rect.width() * d) &&
               image->height() == std::lround(item.rect.height() * d);
    });
}

// The page area's point over a point of page 0 (PDF points, y up).
viewer::Point on_first_page(ui::viewer::MainView& view, double x, double y) {
    auto& s = view.state();
    const auto layout = s.layout();
    const viewer::Rect r = viewer::page_rect_to_view({float(x), float(y), float(x), float(y)}, s.pages()[0],
                                                     s.rotation, layout.scale,
                                                     viewer::page_left(layout, 0, s.scroll_offset.x),
                                                     layout.page_tops[0] - s.scroll_offset.y);
    return {r.left, r.top};
}

}  // namespace

class DocumentTabTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        const auto failed = fixtures::start_ui_test(service_);
        QVERIFY2(!failed, failed ? failed->c_str() : "");
        file_ = dir_.filePath(QStringLiteral("doc.pdf"));
        QVERIFY(fixtures::write_pdf(file_.toStdString(), fixtures::text_pages(kPages)));
        // AES-256 with a user password, made by qpdf from our own document.
        const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
        QVERIFY2(!qpdf.isEmpty(), "qpdf is needed for the encrypted fixture");
        locked_ = dir_.filePath(QStringLiteral("locked.pdf"));
        QCOMPARE(QProcess::execute(qpdf, {QStringLiteral("--encrypt"), QString::fromLatin1(kUserPassword),
                                          QStringLiteral("owner-pw"), QStringLiteral("256"), QStringLiteral("--"),
                                          file_, locked_}),
                 0);
    }

    void cleanupTestCase() { service_.reset(); }

    void dropOpensTheFirstPdf() {
        QCOMPARE(ui::shell::DocumentTab::first_pdf({"a/notes.txt", "b/x.PDF", "c.pdf"}), std::optional<QString>("b/x.PDF"));
        QCOMPARE(ui::shell::DocumentTab::first_pdf({"a.pdfx", "pdf", "b.pd"}), std::nullopt);
        QCOMPARE(ui::shell::DocumentTab::first_pdf({"c.Pdf"}), std::optional<QString>("c.Pdf"));
        QCOMPARE(ui::shell::DocumentTab::first_pdf({"/a/.pdf", "d.pdf"}), std::optional<QString>("d.pdf"));

        auto tab = make_tab();
        auto* view = tab->view();
        connect(tab.get(), &ui::shell::DocumentTab::open_requested, tab.get(),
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
        QSignalSpy requested(tab.get(), &ui::shell::DocumentTab::open_requested);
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
        QCOMPARE(take_box_message(), std::optional(open_error_text("error.open_format", "broken.pdf")));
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


    // Each wrong password asks again, now saying it was wrong; the right one
    // opens at the page the first attempt chose, and the history is written
    // once. The password itself is kept nowhere in the settings.
    void passwordPromptRetriesUntilTheDocumentOpens() {
        QTemporaryDir dir;
        const SettingsFile settings = SettingsFile::in(dir.path().toStdString());
        AppConfig config;
        config.record_document(locked_.toStdString(), 3);
        QVERIFY(config.save(settings).has_value());
        auto store = std::make_shared<SettingsStore>(settings);
        QVERIFY(QFile::remove(QString::fromStdString(settings.path())));
        int writes = 0;
        store->subscribe([&](const AppConfig&) { ++writes; });
        auto tab = make_tab(store);
        tab->open_document(locked_.toStdString());

        auto* prompt = wait_for_prompt(*tab.get());
        QVERIFY(prompt);
        QVERIFY(!wrong_line_shown(*prompt));
        QTest::keyClicks(prompt->input(), QStringLiteral("guess-1"));
        click(prompt->findChild<QPushButton*>(QStringLiteral("password-ok")));

        prompt = wait_for_prompt(*tab.get());
        QVERIFY(prompt);
        QVERIFY(wrong_line_shown(*prompt));
        QVERIFY(prompt->input()->text().isEmpty());
        QTest::keyClicks(prompt->input(), QStringLiteral("guess-2"));
        QTest::keyClick(prompt->input(), Qt::Key_Return);

        prompt = wait_for_prompt(*tab.get());
        QVERIFY(prompt);
        QVERIFY(wrong_line_shown(*prompt));
        QCOMPARE(writes, 0);
        QTest::keyClicks(prompt->input(), QString::fromLatin1(kUserPassword));
        QTest::keyClick(prompt->input(), Qt::Key_Return, Qt::ControlModifier);

        QTRY_COMPARE_WITH_TIMEOUT(tab->model().page_count(), std::size_t{kPages}, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(tab->view()->state().current_page, std::uint64_t{3}, 15000);
        QVERIFY(!tab->password_prompt() || !tab->password_prompt()->isVisible());
        QCOMPARE(writes, 1);
        const AppConfig written = AppConfig::load(settings);
        QCOMPARE(written.history.size(), std::size_t{1});
        QCOMPARE(written.history[0].path, locked_.toStdString());
        QCOMPARE(written.history[0].page, std::uint64_t{3});
        const std::string text = read_all(settings.path());
        for (const char* typed : {"guess-1", "guess-2", kUserPassword}) QVERIFY(text.find(typed) == std::string::npos);
    }

    // Giving up the prompt closes a tab made for the file and brings back the
    // tab that asked; a tab that took the file while empty stays, empty.
    void abandonedPromptClosesOnlyATabMadeForTheFile() {
        {
            QTemporaryDir dir;
            auto app = make_app(dir);
            app.view->open_path(file_.toStdString(), 0);
            QTRY_COMPARE_WITH_TIMEOUT(app.view->tabs()[0].document->model().page_count(), std::size_t{kPages}, 15000);
            app.view->open_path(locked_.toStdString(), 0);
            QCOMPARE(app.view->tabs().size(), std::size_t{2});
            QCOMPARE(app.view->active_index(), std::size_t{1});
            auto* prompt = wait_for_prompt(*app.view->tabs()[1].document);
            QVERIFY(prompt);
            click(prompt->findChild<QPushButton*>(QStringLiteral("password-cancel")));
            QTRY_COMPARE(app.view->tabs().size(), std::size_t{1});
            QCOMPARE(app.view->active_index(), std::size_t{0});
            QCOMPARE(app.view->tabs()[0].path(), std::optional(file_.toStdString()));
        }
        const std::function<void(ui::viewer::PasswordDialog*)> endings[] = {
            [](ui::viewer::PasswordDialog* p) { QTest::keyClick(p->input(), Qt::Key_Escape); },
            [](ui::viewer::PasswordDialog* p) { p->close(); },
        };
        for (const auto& end : endings) {
            QTemporaryDir dir;
            auto app = make_app(dir);
            app.view->open_path(locked_.toStdString(), 0);
            auto* document = app.view->tabs()[0].document;
            auto* prompt = wait_for_prompt(*document);
            QVERIFY(prompt);
            end(prompt);
            QTRY_VERIFY(!document->password_prompt());
            QCOMPARE(app.view->tabs().size(), std::size_t{1});
            QVERIFY(!app.view->tabs()[0].path());
            QVERIFY(!document->bookkeeping().history_pending_path());
            QVERIFY(app.settings->current().history.empty());
        }
    }

    // A file rewritten on disk raises the bar above the pages, which then get
    // 34 px less; dismiss hides it until the next change, and reload reopens
    // where the reader was.
    void changedFileBarDismissAndReload() {
        QTemporaryDir dir;
        const std::string copy = dir.filePath(QStringLiteral("copy.pdf")).toStdString();
        QVERIFY(fixtures::write_pdf(copy, fixtures::text_pages(kPages)));
        auto tab = make_tab();
        tab->set_poll_interval(kFastPoll);
        auto* view = tab->view();
        auto* bar = tab->changed_file_bar();
        tab->open_document(copy);
        // The view's pages, not only the model's: a page asked for before
        // the view has taken them is lost.
        QTRY_COMPARE_WITH_TIMEOUT(view->state().page_count(), std::uint64_t{kPages}, 15000);
        view->state().set_zoom(2.0f);
        view->state().go_to_page(2, false, viewer::Clock::now());
        view->run_frame();
        const int full = view->height();
        const float viewport = view->state().viewport.height;
        QTest::qWait(10 * kFastPoll.count());
        QVERIFY(!bar->isVisible());

        QVERIFY(fixtures::write_pdf(copy, fixtures::text_pages(kPages + 1)));
        QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible(), 15000);
        QTRY_COMPARE(view->height(), full - ui::shell::ChangedFileBar::kHeight);
        QCOMPARE(bar->height(), ui::shell::ChangedFileBar::kHeight);
        QVERIFY(!bar->findChild<QToolButton*>(QStringLiteral("update-dismiss"))->icon().isNull());
        QCOMPARE(view->mapTo(tab->widget(), QPoint()).y(), ui::shell::ChangedFileBar::kHeight);  // the view sits in the panels splitter
        QTRY_COMPARE(view->state().viewport.height, viewport - ui::shell::ChangedFileBar::kHeight);

        click(bar->findChild<QToolButton*>(QStringLiteral("update-dismiss")));
        QVERIFY(!bar->isVisible());
        QTRY_COMPARE(view->height(), full);
        QTest::qWait(10 * kFastPoll.count());
        QVERIFY(!bar->isVisible());

        QVERIFY(fixtures::write_pdf(copy, fixtures::text_pages(kPages + 2)));
        QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible(), 15000);
        click(bar->findChild<QToolButton*>(QStringLiteral("update-reload")));
        QVERIFY(!bar->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(tab->model().page_count(), std::size_t{kPages + 2}, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(view->state().current_page, std::uint64_t{2}, 15000);
        QCOMPARE(view->state().zoom_mode, viewer::ViewZoomMode::Custom);
        QCOMPARE(view->state().zoom_factor, 2.0f);
        QTest::qWait(10 * kFastPoll.count());
        QVERIFY(!bar->isVisible());
    }

    // A reload that meets the file half written, gone or no PDF reports it
    // and keeps the document as it was, in a tab made for the file too: its
    // pages, the reader's page, the back and forward pages and its file (the
    // title, the page the history gets). The bar comes back once the file
    // changes again, and that reload opens the whole file at the reader's
    // page, with no back or forward pages of the file before.
    void reloadThatDoesNotOpenKeepsTheDocument() {
        QTemporaryDir dir;
        auto app = make_app(dir);
        const std::string first = dir.filePath(QStringLiteral("first.pdf")).toStdString();
        const std::string second = dir.filePath(QStringLiteral("second.pdf")).toStdString();
        QVERIFY(fixtures::write_pdf(first, fixtures::text_pages(2)));
        QVERIFY(fixtures::write_pdf(second, fixtures::text_pages(30)));
        app.view->open_path(first, 0);
        app.view->open_path(second, 0);
        auto* tab = app.view->tabs()[1].document;
        auto* view = tab->view();
        tab->set_poll_interval(kFastPoll);
        QTRY_COMPARE_WITH_TIMEOUT(view->state().page_count(), std::uint64_t{30}, 15000);
        view->state().go_to_page(20, false, viewer::Clock::now());
        view->run_frame();
        QCOMPARE(view->state().current_page, std::uint64_t{20});
        view->state().back_stack = {3, 11};
        view->state().forward_stack = {25};
        auto* reload = tab->changed_file_bar()->findChild<QToolButton*>(QStringLiteral("update-reload"));

        const std::string whole = fixtures::build_pdf(fixtures::text_pages(32));
        const struct {
            const char* name;
            const char* message;
            std::function<bool()> spoil;
            bool raises_bar;
        } cases[] = {
            {"half written", "error.open_format", [&] { return fixtures::write_bytes(second, whole.substr(0, whole.size() / 2)); }, true},
            {"no PDF", "error.open_format", [&] { return fixtures::write_bytes(second, "not a PDF\n"); }, true},
            // A removed file raises no bar; the reader reloads by key.
            {"gone", "error.open_other", [&] { return std::filesystem::remove(second); }, false},
        };
        for (const auto& c : cases) {
            const QByteArray name(c.name);
            QVERIFY2(c.spoil(), name);
            if (c.raises_bar) {
                QTRY_VERIFY2_WITH_TIMEOUT(tab->file_changed(), name, 5000);
                click(reload);
            } else {
                tab->reload();
            }
            QCOMPARE(take_box_message(), std::optional(open_error_text(c.message, "second.pdf")));
            QCOMPARE(app.view->tabs().size(), std::size_t{2});
            QCOMPARE(app.view->tabs()[1].document, tab);
            QCOMPARE(tab->path(), std::optional(second));
            QCOMPARE(app.view->tab_titles()[1].title, std::string("second.pdf"));
            QCOMPARE(tab->model().page_count(), std::size_t{30});
            view->run_frame();
            QCOMPARE(view->state().page_count(), std::uint64_t{30});
            QCOMPARE(view->state().current_page, std::uint64_t{20});
            QCOMPARE(view->state().back_stack, (std::vector<std::uint64_t>{3, 11}));
            QCOMPARE(view->state().forward_stack, (std::vector<std::uint64_t>{25}));
            QCOMPARE(tab->recorded_document(), std::optional(std::pair(second, std::uint64_t{20})));
            QVERIFY2(!tab->file_changed(), name);
            // The kept pages are drawn again: the render thread still holds them.
            QVERIFY2(QTest::qWaitFor([&] { return sharp(*view); }, 15000), name);
        }

        QVERIFY(fixtures::write_bytes(second, whole));
        QTRY_VERIFY_WITH_TIMEOUT(tab->file_changed(), 5000);
        click(reload);
        QTRY_COMPARE_WITH_TIMEOUT(tab->model().page_count(), std::size_t{32}, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(view->state().page_count(), std::uint64_t{32}, 15000);
        QTRY_COMPARE(view->state().current_page, std::uint64_t{20});
        QVERIFY(view->state().back_stack.empty());
        QVERIFY(view->state().forward_stack.empty());
        QVERIFY(!visible_box());
        app.view->close_tab(1);
        const auto& history = app.settings->current().history;
        const auto entry = std::ranges::find(history, second, &HistoryEntry::path);
        QVERIFY(entry != history.end());
        QCOMPARE(entry->page, std::uint64_t{20});

        // A reload of nothing does nothing.
        auto empty = make_tab();
        empty->reload();
        QTest::qWait(100);
        QVERIFY(!visible_box());
    }

    // A reload of a removed file whose tab closes after the failure came in
    // but before its box was shown: the box never comes, over another tab,
    // and no prompt either.
    void reloadOfAClosedTabShowsNothing() {
        QTemporaryDir dir;
        auto app = make_app(dir);
        const std::string first = dir.filePath(QStringLiteral("first.pdf")).toStdString();
        const std::string removed = dir.filePath(QStringLiteral("t3.pdf")).toStdString();
        QVERIFY(fixtures::write_pdf(first, fixtures::text_pages(2)));
        QVERIFY(fixtures::write_pdf(removed, fixtures::text_pages(3)));
        app.view->open_path(first, 0);
        app.view->open_path(removed, 0);
        QPointer<ui::shell::DocumentTab> tab = app.view->tabs()[1].document;
        QTRY_COMPARE_WITH_TIMEOUT(tab->model().page_count(), std::size_t{3}, 15000);
        QVERIFY(std::filesystem::remove(removed));
        tab->reload();
        QVERIFY(tab->bookkeeping().reloading());
        // ctrl+w lands in the turn the failure was taken in.
        connect(tab->view(), &ui::viewer::MainView::frame_done, tab.data(), [&] {
            if (!tab->bookkeeping().reloading() && app.view->tabs().size() == 2) app.view->close_tab(1);
        });
        QTRY_VERIFY_WITH_TIMEOUT(!tab, 15000);
        QCOMPARE(app.view->tabs().size(), std::size_t{1});
        QCOMPARE(app.view->tabs()[0].path(), std::optional(first));
        QVERIFY(!visible_box());
    }

    // A reload that finds the file locked asks for its password with the
    // document kept behind the prompt; cancelling leaves the document, the
    // reader's page and the tab as they were.
    void reloadsPromptCancelledKeepsTheDocument() {
        QTemporaryDir dir;
        const std::string copy = dir.filePath(QStringLiteral("locked-later.pdf")).toStdString();
        QVERIFY(fixtures::write_pdf(copy, fixtures::text_pages(kPages)));
        auto tab = make_tab();
        auto* view = tab->view();
        tab->open_document(copy);
        QTRY_COMPARE_WITH_TIMEOUT(view->state().page_count(), std::uint64_t{kPages}, 15000);
        view->state().go_to_page(4, false, viewer::Clock::now());
        view->run_frame();
        QCOMPARE(view->state().current_page, std::uint64_t{4});

        QVERIFY(fixtures::write_bytes(copy, read_all(locked_.toStdString())));
        tab->reload();
        const QPointer<ui::viewer::PasswordDialog> first(wait_for_prompt(*tab.get()));
        QVERIFY(first);
        QCOMPARE(tab->model().page_count(), std::size_t{kPages});
        // Reloading again makes that prompt moot; the file still asks.
        tab->reload();
        QVERIFY(!first);
        auto* prompt = wait_for_prompt(*tab.get());
        QVERIFY(prompt);
        click(prompt->findChild<QPushButton*>(QStringLiteral("password-cancel")));
        QTRY_VERIFY(!tab->password_prompt());
        QCOMPARE(tab->path(), std::optional(copy));
        QCOMPARE(tab->model().page_count(), std::size_t{kPages});
        view->run_frame();
        QCOMPARE(view->state().current_page, std::uint64_t{4});
        QCOMPARE(tab->recorded_document(), std::optional(std::pair(copy, std::uint64_t{4})));
        QVERIFY(QTest::qWaitFor([&] { return sharp(*view); }, 15000));
    }

    // The pages come back sharp after a reload: of the same file, and of a
    // file with as many pages at another size.
    void reloadDrawsThePagesSharpAgain() {
        QTemporaryDir dir;
        const std::string copy = dir.filePath(QStringLiteral("sharp.pdf")).toStdString();
        QVERIFY(fixtures::write_pdf(copy, fixtures::text_pages(kPages)));
        auto tab = make_tab();
        auto* view = tab->view();
        tab->open_document(copy);
        QVERIFY(QTest::qWaitFor([&] { return sharp(*view); }, 15000));

        tab->reload();
        QVERIFY2(QTest::qWaitFor([&] { return sharp(*view); }, 15000), "the same file");

        fixtures::DocSpec wider = fixtures::text_pages(kPages);
        for (auto& page : wider.pages) page.width = 800;
        QVERIFY(fixtures::write_pdf(copy, wider));
        tab->reload();
        const auto wider_and_sharp = [&] {
            const auto& pages = view->state().pages();
            return !pages.empty() && pages[0].width == 800.0f && sharp(*view);
        };
        QVERIFY2(QTest::qWaitFor(wider_and_sharp, 15000), "wider pages");
    }

    // A reload and a password retry drop the selection with its drag, the
    // link hover and a copy still waiting for text.
    void reloadAndPasswordRetryDropTheSelection() {
        QTemporaryDir dir;
        const std::string copy = dir.filePath(QStringLiteral("linked.pdf")).toStdString();
        // Builder lines: the first baseline 60 points below the top, 20 apart.
        fixtures::DocSpec doc = fixtures::text_pages(40, 3);
        doc.pages[0].links.push_back({.left = 50, .bottom = 792 - 80 - 4, .right = 300, .top = 792 - 80 + 14, .page = 2});
        QVERIFY(fixtures::write_pdf(copy, doc));
        auto tab = make_tab();
        auto* view = tab->view();
        tab->open_document(copy);
        const auto first_page_ready = [&] {
            const auto& links = tab->model().text().page_links();
            const auto text = tab->model().page_text(0);
            return text && *text && links.contains(0) && links.at(0);
        };
        QVERIFY(QTest::qWaitFor(first_page_ready, 15000));
        view->run_frame();

        // Pressed on line 0, dragged onto the link of line 1 with the button down.
        view->page_press(on_first_page(*view, 120, 792 - 60 + 5));
        view->page_move(on_first_page(*view, 120, 792 - 80 + 5));
        QVERIFY(view->selection().selecting());
        QVERIFY(view->selection().selection());
        QVERIFY(view->link_hovered());
        tab->reload();
        QVERIFY(!view->selection().selection());
        QVERIFY(!view->selection().selecting());
        QVERIFY(!view->link_hovered());
        QCOMPARE(view->page_area()->cursor().shape(), Qt::IBeamCursor);

        QVERIFY(QTest::qWaitFor(first_page_ready, 15000));
        view->select_all();
        view->copy_selection();
        QVERIFY(view->selection().copy_pending());
        tab->reload();
        QVERIFY(!view->selection().copy_pending());
        QVERIFY(!view->selection().selection());

        // The file now asks for a password. A copy asked for while the reload
        // was under way would otherwise finish with the next file's text.
        QVERIFY(QTest::qWaitFor([&] { return tab->model().page_count() == 40; }, 15000));
        view->run_frame();
        QCOMPARE(view->state().page_count(), std::uint64_t{40});
        QVERIFY(fixtures::write_bytes(copy, read_all(locked_.toStdString())));
        tab->reload();
        view->select_all();
        view->copy_selection();
        QVERIFY(view->selection().copy_pending());
        auto* prompt = wait_for_prompt(*tab.get());
        QVERIFY(prompt);
        QTest::keyClicks(prompt->input(), QString::fromLatin1(kUserPassword));
        QTest::keyClick(prompt->input(), Qt::Key_Return);
        QVERIFY(!view->selection().copy_pending());
        QVERIFY(!view->selection().selection());
        QTRY_COMPARE_WITH_TIMEOUT(tab->model().page_count(), std::size_t{kPages}, 15000);
    }

    // History entries: a file that is there goes the open road; a missing
    // one or a folder is forgotten in the settings file and reported by its path.
    void historyEntriesOfMissingFilesAreForgotten() {
        QTemporaryDir dir;
        const SettingsFile settings = SettingsFile::in(dir.path().toStdString());
        const std::string missing = dir.filePath(QStringLiteral("gone.pdf")).toStdString();
        const std::string folder = dir.filePath(QStringLiteral("folder.pdf")).toStdString();
        QVERIFY(QDir().mkpath(QString::fromStdString(folder)));
        AppConfig config;
        for (const auto& path : {file_.toStdString(), missing, folder}) config.record_document(path, 1);
        QVERIFY(config.save(settings).has_value());
        auto tab = make_tab(std::make_shared<SettingsStore>(settings));
        QSignalSpy requested(tab.get(), &ui::shell::DocumentTab::open_requested);

        tab->open_history_entry(file_.toStdString());
        QCOMPARE(requested.count(), 1);
        QCOMPARE(requested[0][0].toString(), file_);
        for (const auto& path : {missing, folder}) {
            tab->open_history_entry(path);
            const auto message = take_box_message();
            QVERIFY(message);
            QVERIFY2(message->find(path) != std::string::npos, message->c_str());
            const AppConfig written = AppConfig::load(settings);
            QVERIFY(std::ranges::none_of(written.history, [&](const auto& e) { return e.path == path; }));
        }
        QCOMPARE(requested.count(), 1);
        QCOMPARE(AppConfig::load(settings).history.size(), std::size_t{1});
    }

    // Ctrl+O opens the open dialog without blocking; the chosen file goes the
    // open road. A tab closed while its dialog is up drops the choice.
    void openDialogHandsTheChosenFileOn() {
        QTemporaryDir dir;
        auto app = make_app(dir);
        auto* tab = app.view->tabs()[0].document;
        QApplication::setActiveWindow(app.window.get());
        tab->view()->setFocus();
        QTRY_VERIFY(tab->view()->hasFocus());
        QTest::keyClick(tab->view(), Qt::Key_O, Qt::ControlModifier);
        QFileDialog* dialog = visible_file_dialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QString::fromStdString(translations::t("dialog.open_title")));
        QVERIFY(dialog->nameFilters().join(QString()).contains(QString::fromStdString(translations::t("dialog.pdf_filter"))));
        QVERIFY(dialog->nameFilters().join(QString()).contains(QStringLiteral("*.pdf")));
        dialog->selectFile(file_);
        static_cast<QDialog*>(dialog)->accept();
        QCOMPARE(app.view->tabs()[0].path(), std::optional(file_.toStdString()));
        QTRY_COMPARE_WITH_TIMEOUT(tab->model().page_count(), std::size_t{kPages}, 15000);

        app.view->open_path(locked_.toStdString(), 0);
        auto* second = app.view->tabs()[1].document;
        QVERIFY(wait_for_prompt(*second));
        second->password_prompt()->reject();
        QTRY_COMPARE(app.view->tabs().size(), std::size_t{1});
        tab->open_file_prompt();
        dialog = visible_file_dialog();
        QVERIFY(dialog);
        QPointer<QFileDialog> alive(dialog);
        QPointer<ui::shell::DocumentTab> closed(tab);
        app.view->close_tab(0);
        QTRY_VERIFY(closed.isNull());
        QVERIFY(alive);  // the window's, not the tab's
        alive->selectFile(file_);
        static_cast<QDialog*>(alive.data())->accept();
        QTest::qWait(50);
        QCOMPARE(app.view->tabs().size(), std::size_t{1});
        QVERIFY(!app.view->tabs()[0].path());
    }

private:
    struct App {
        std::unique_ptr<QWidget> window;
        std::shared_ptr<SettingsStore> settings;
        ui::shell::AppView* view = nullptr;
    };

    App make_app(const QTemporaryDir& dir) {
        App app;
        app.window = std::make_unique<QWidget>();
        app.settings = std::make_shared<SettingsStore>(SettingsFile::in(dir.path().toStdString()));
        app.view = new ui::shell::AppView({.service = service_, .settings = app.settings}, app.window.get());
        app.window->resize(800, 600);
        app.view->resize(800, 600);
        app.window->show();
        return app;
    }

    // The tab's widget is a window of its own; deleting it deletes the tab.
    struct TabHolder {
        std::unique_ptr<QWidget> widget;
        ui::shell::DocumentTab* tab = nullptr;
        ui::shell::DocumentTab* operator->() const { return tab; }
        ui::shell::DocumentTab* get() const { return tab; }
    };

    TabHolder make_tab(std::shared_ptr<SettingsStore> settings = nullptr) {
        if (!settings) {
            const QString folder = settings_root_.filePath(QString::number(++settings_count_));
            QDir().mkpath(folder);
            settings = std::make_shared<SettingsStore>(SettingsFile::in(folder.toStdString()));
        }
        TabHolder holder;
        holder.tab = ui::shell::DocumentTab::create(service_->new_model<model::MainModel>(), std::move(settings), nullptr);
        holder.widget.reset(holder.tab->widget());
        holder.widget->resize(800, 600);
        holder.widget->show();
        return holder;
    }

    QTemporaryDir dir_;
    QTemporaryDir settings_root_;
    int settings_count_ = 0;
    QString file_;
    QString locked_;
    std::shared_ptr<engine::PdfiumService> service_;
};

QTEST_MAIN(DocumentTabTest)
#include "document_tab_test.moc"
