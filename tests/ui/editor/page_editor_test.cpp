// The page editor dialog and its host, standalone over a window, with the
// real library on a ten-page document whose pages say "Page k", and with a
// model whose requests the test reads.
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMimeData>
#include <QUrl>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "ui/kit/emphasis.h"
#include "ui/kit/key_dispatcher.h"
#include "ui/kit/theme_registry.h"
#include "common/message_box/message_box_view.h"
#include "core/editor/editor_layout.h"
#include "core/engine/pdfium_service.h"
#include "core/i18n/translations.h"
#include "core/model/main_model.h"
#include "pdf_builder.h"
#include "ui/editor/editor_host.h"
#include "ui/editor/page_editor.h"
#include "ui/editor/page_editor_dialog.h"
#include "ui/editor/page_grid.h"
#include "ui_service.h"

using ui::editor::EditorHost;
using ui::editor::PageEditor;
namespace fs = std::filesystem;

namespace {

// Runs a shell command and returns what it wrote to standard output. The exit status is dropped
// and a failed popen gives an empty string, so a missing tool shows up as a failed comparison in
// the caller. Callers put paths in single quotes because the shell parses the line.
std::string capture(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    std::array<char, 4096> buf{};
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
    ::pclose(pipe);
    return out;
}

// "Page k" numbers of a file in reading order, joined by commas.
std::string page_texts(const std::string& file) {
    // The lone dash makes pdftotext write to standard output, where capture can read it.
    const std::string text = capture("pdftotext -layout '" + file + "' - 2>/dev/null");
    std::string out;
    // "Page " is five characters long, so the digits start at at + 5 and the next search does too.
    // For "Page 12" at offset 0, end stops at 7 and substr(5, 2) gives "12".
    for (std::size_t at = text.find("Page "); at != std::string::npos; at = text.find("Page ", at + 5)) {
        std::size_t end = at + 5;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        // The comma goes in before each number but the first, so the result has no trailing
        // separator and a file without page texts gives an empty string.
        if (!out.empty()) out += ',';
        out += text.substr(at + 5, end - at - 5);
    }
    return out;
}

// Reads in binary mode so that two files can be compared byte for byte. A file that cannot be
// opened reads as empty.
std::string slurp(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Names of the direct entries alone, without their folder; directory_iterator does not descend
// into subfolders.
std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

// Finds the message box among the top-level widgets. The visibility test matters because a
// dismissed box may still exist for a while; null means that no box is showing.
message_box::MessageBoxView* open_box() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<message_box::MessageBoxView*>(w); box && box->isVisible()) return box;
    return nullptr;
}

// A model whose requests land in a channel the test reads.
struct ChannelModel {
    // Builds a model with no render thread behind it. The test keeps the receiving end of the
    // channel and plays the service itself: it opens a path and at once hands the model the Opened
    // reply, so the document has its pages when the constructor returns.
    ChannelModel(std::size_t pages, bool can_edit) {
        auto [tx, rx] = util::make_channel<engine::EngineRequest>();
        requests = std::move(rx);
        // The 7 is the document id; the replies made in this file carry the same number.
        model = std::make_shared<model::MainModel>(7, std::move(tx));
        engine::DocumentInfo info;
        info.page_sizes.assign(pages, engine::PageSize{612, 792});
        info.page_labels.assign(pages, "");
        info.can_edit = can_edit;
        // The open has to come before the reply, because the reply quotes the request number that
        // this call produced.
        model->open("/nowhere/doc.pdf", std::nullopt, 0, 1);
        model->receive_reply(
            engine::EngineReply::Opened{.info = std::move(info), .document = 7, .request = model->last_open_request()});
    }
    // Drains the channel and keeps the requests of kind T, in the order they were sent. Requests
    // of other kinds are thrown away, so two kinds cannot be collected by two calls in a row, and
    // a second call sees just what was sent after the first.
    template <class T>
    std::vector<T> sent() {
        std::vector<T> out;
        while (auto r = requests.try_receive())
            if (auto* p = std::get_if<T>(&r->kind)) out.push_back(std::move(*p));
        return out;
    }
    util::Receiver<engine::EngineRequest> requests;
    std::shared_ptr<model::MainModel> model;
};

}  // namespace

// Each case gets a fresh window and builds its own host on it. The cases follow one of two
// patterns: open_model runs the real service on files in the temporary folder, while ChannelModel
// lets the case read the requests and decide when and how they are answered.
class PageEditorTest : public QObject {
    Q_OBJECT

private:
    // Shared by all cases and not emptied between them, so checks for a missing backup use a name
    // of their own, and a name used twice, such as doc.pdf, is written again by the later case.
    QTemporaryDir dir_;
    // One render service serves the whole run; initTestCase starts it and cleanupTestCase drops
    // it.
    std::shared_ptr<engine::PdfiumService> service_;
    // The window that the hosts are opened over, replaced before each case.
    std::unique_ptr<QWidget> window_;

    std::string path(const char* name) const { return dir_.filePath(name).toStdString(); }

    // Page k of the file carries the text "Page k", counted from 1, while the editor counts pages
    // from 0. Page index 3 therefore reads "Page 4".
    std::string write_ten(const char* name) {
        fixtures::DocSpec doc;
        for (int k = 1; k <= 10; ++k) doc.pages.push_back(fixtures::PageSpec{.lines = {"Page " + std::to_string(k)}});
        const std::string p = path(name);
        // QVERIFY expands to a bare return on failure, which would not compile in a function that
        // returns a string. The lambda gives it a void function to return from; the failure is
        // recorded, but the path is still returned.
        [&] { QVERIFY(fixtures::write_pdf(p, doc)); }();
        return p;
    }

    // Opens the file at page 0 and scale 1 through the real service, then spins the event loop
    // until the reply has given the model its pages. The hosts refuse a document without pages, so
    // this wait has to come before open_editor.
    std::shared_ptr<model::MainModel> open_model(const std::string& file) {
        auto m = service_->new_model<model::MainModel>();
        m->open(file, std::nullopt, 0, 1);
        [&] { QTRY_VERIFY_WITH_TIMEOUT(m->document().has_pages(), 10000); }();
        return m;
    }

    // Sends the key to whichever widget has the focus, as a real keyboard would, so the same
    // helper drives the editor and its position list. Without a focus widget the key goes to the
    // editor itself. Cases wait for the focus first, or the key could land elsewhere.
    static void key(PageEditor* editor, Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : editor;
        QTest::keyClick(target, k, mods);
    }

    static void click(PageEditor* editor, std::uint64_t position, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // Brings the grid up to date with the editor's state, so that cell_rect gives the place
        // where the cell is now.
        editor->render();
        QTest::mouseClick(editor->grid()->viewport(), Qt::LeftButton, mods,
                          editor->grid()->cell_rect(position).center());
    }

    // Presses the named button of the message box. The box may open later than the key that asked
    // for it, so the helper waits for it, and then waits for it to go, so that the next call
    // cannot find the same box. A failed check returns from this helper, not from the calling
    // case.
    static void answer_box(const char* button) {
        message_box::MessageBoxView* box = nullptr;
        QTRY_VERIFY((box = open_box()) != nullptr);
        auto* b = box->findChild<QPushButton*>(button);
        QVERIFY(b);
        b->click();
        QTRY_VERIFY(open_box() == nullptr);
    }

    // A file of n pages reading "Page first", "Page first+1", ...
    std::string write_pages(const char* name, int first, int n) {
        // The pages are 200 by 400, twice as tall as wide, so that their thumbnails can be told
        // from those of the 612 by 792 pages.
        fixtures::DocSpec doc;
        for (int k = 0; k < n; ++k)
            doc.pages.push_back(fixtures::PageSpec{.width = 200, .height = 400, .lines = {"Page " + std::to_string(first + k)}});
        const std::string p = path(name);
        [&] { QVERIFY(fixtures::write_pdf(p, doc)); }();
        return p;
    }

    // The open dialog answers with these paths.
    static void answer_open(PageEditor* editor, QStringList paths, bool* multiple = nullptr) {
        // Replaces the file dialog with a function that answers before it returns, so a load has
        // already begun when the key or call that asked for it comes back. The paths are copied
        // into the function, but multiple is kept as a pointer, so the caller's variable must live
        // as long as the chooser may run.
        editor->set_open_chooser([paths, multiple](const QString&, bool many, const QString&, auto done) {
            if (multiple) *multiple = many;
            done(paths);
        });
    }

    static QStringList qpaths(std::initializer_list<std::string> paths) {
        QStringList out;
        for (const auto& p : paths) out << QString::fromStdString(p);
        return out;
    }

    // Labels of the cells from a position to the end, joined by spaces. With five pages added to
    // ten, starting at 9 gives "10 11+" and so on, where the plus marks pages that came from
    // another file.
    static std::string cell_labels(const PageEditor* editor, std::size_t from) {
        std::string out;
        const auto& pages = editor->state().pages();
        for (std::size_t i = from; i < pages.size(); ++i) {
            if (!out.empty()) out += ' ';
            out += editor::cell_label(i, pages[i]);
        }
        return out;
    }

    // The label takes its text when the editor renders, so it is rendered first; otherwise the
    // text could lag behind the state.
    static QString notice_of(PageEditor* editor) {
        editor->render();
        return editor->findChild<QLabel*>("editor-notice")->text();
    }

    // The page index each cell has within its own source, in cell order. Pages from different
    // files can share an index, so a case that mixes files has to look at source_id as well.
    static std::vector<std::uint64_t> pages_of(const PageEditor* editor) {
        std::vector<std::uint64_t> out;
        for (const auto& p : editor->state().pages()) out.push_back(p.page);
        return out;
    }

private slots:
    void initTestCase() {
        auto started = fixtures::start_ui_service();
        // The message argument may be evaluated even when the check passes, so it tests for an
        // error before reading its detail.
        QVERIFY2(!started.error, started.error ? started.error->detail.c_str() : "");
        service_ = std::move(started.service);
        translations::load_locales(TARVOK_BIN_DIR "/locales");
    }

    void init() {
        window_ = std::make_unique<QWidget>();
        window_->resize(1280, 800);
        window_->show();
        // The cases depend on keyboard focus and on real geometry, which a window has once it is
        // exposed.
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }

    // The hosts are locals of the cases, so they are gone before the window they were built on is
    // destroyed.
    void cleanup() { window_.reset(); }

    // Drops the service while the application is still running, instead of leaving that to the
    // destruction of the test object.
    void cleanupTestCase() { service_.reset(); }

    void opensOnTheViewersPageWithItsThumbnails() {
        const std::string file = write_ten("open.pdf");
        auto m = open_model(file);
        // The last argument answers whether an overwrite should keep a backup. The harness passes
        // a function that reads the backup_on_overwrite setting; here it is fixed.
        EditorHost host(window_.get(), m, [] { return true; });
        QVERIFY(host.open_editor(3));
        QVERIFY(!host.open_editor(3));  // one editor at a time
        PageEditor* editor = host.editor();
        QTRY_VERIFY(editor->isVisible());
        editor->render();
        QCOMPARE(editor->state().pages().size(), 10u);
        // The cursor starts on the page handed to open_editor, counted from 0.
        QCOMPARE(editor->state().cursor(), std::optional<std::uint64_t>(3));
        QCOMPARE(editor->layout().columns, 7u);
        QCOMPARE(editor->objectName(), QString("page-editor"));
        QCOMPARE(editor->grid()->objectName(), QString("page-editor-grid"));
        // Every cell's thumbnail at its fitted size (612 x 792 in a 112 x 150 box).
        QTRY_VERIFY_WITH_TIMEOUT(m->editor().images().size() == 10, 10000);
        // Images are keyed by source and page. Source 0 is the open document, so this is the
        // thumbnail of its first page.
        const auto& first = m->editor().images().at({0, 0});
        // The width is the tighter limit: 112 / 612 is about 0.183 and 150 / 792 about 0.189. The
        // image is therefore 112 wide and about 145 tall, times the device pixel ratio.
        QCOMPARE(first.width, static_cast<int>(std::lround(112 * editor->devicePixelRatioF())));
        // Buttons never take the keyboard.
        for (auto* b : editor->findChildren<QPushButton*>()) QCOMPARE(b->focusPolicy(), Qt::NoFocus);
        // The editor opens at a zoom that cannot go lower, so the button has nothing to do yet.
        QVERIFY(editor->findChild<QPushButton*>("editor-zoom-out")->isEnabled() == false);

        // Zooming keeps the old images until the larger ones come.
        const auto old_image = first.image;
        QTest::keyClick(editor, Qt::Key_Equal, Qt::ControlModifier);
        editor->render();
        QVERIFY(editor->state().zoom() > 1.1f);
        QCOMPARE(m->editor().images().at({0, 0}).image, old_image);
        // The entry is looked up again on each try, since the new image takes the place of the old
        // one in the map.
        QTRY_VERIFY_WITH_TIMEOUT(m->editor().images().at({0, 0}).image != old_image, 10000);

        // Escape on an unchanged editor closes at once.
        QSignalSpy closed(&host, &EditorHost::editor_closed);
        key(editor, Qt::Key_Escape);
        // The close signal may come after the key has been handled, so the count is polled.
        QTRY_COMPARE(closed.count(), 1);
        QVERIFY(!host.is_open());
        QVERIFY(open_box() == nullptr);
        QVERIFY(m->editor().images().empty());  // the sources and thumbnails went
    }

    // Covers the whole path of an overwrite: select by mouse and keyboard, delete, save over the
    // open file with a backup, and then go on editing the new file after the tab has reloaded it.
    void deleteWithKeysAndMouseThenOverwriteWithBackup() {
        const std::string file = write_ten("doc.pdf");
        const std::string original = slurp(file);
        auto m = open_model(file);
        EditorHost host(window_.get(), m, [] { return true; });
        QSignalSpy reload(&host, &EditorHost::reload_requested);
        QVERIFY(host.open_editor(0));
        PageEditor* editor = host.editor();
        QTRY_VERIFY(editor->hasFocus());
        click(editor, 1);
        // Shift-click extends from the cell clicked before, which selects positions 1 and 2.
        click(editor, 2, Qt::ShiftModifier);
        QCOMPARE(editor->state().selection(), (std::set<std::uint64_t>{1, 2}));
        // Ten pages become eight when indexes 1 and 2 go. End, Space and Delete then remove the
        // last cell alone, index 9, which leaves 0 and 3 to 8.
        key(editor, Qt::Key_Delete);
        key(editor, Qt::Key_End);
        key(editor, Qt::Key_Space);
        key(editor, Qt::Key_Delete);
        QCOMPARE(pages_of(editor), (std::vector<std::uint64_t>{0, 3, 4, 5, 6, 7, 8}));
        editor->render();
        QVERIFY(editor->findChild<QPushButton*>("editor-overwrite")->isEnabled());
        key(editor, Qt::Key_S, Qt::ControlModifier);
        // Read straight after the key: the busy state is set while the key is handled, and the
        // write itself finishes later.
        QCOMPARE(editor->state().busy(), editor::EditBusy::Overwriting);
        QTRY_VERIFY_WITH_TIMEOUT(editor->state().busy() == editor::EditBusy::Idle, 10000);
        QVERIFY(editor->state().notice());
        QCOMPARE(editor->state().notice()->kind, editor::EditNotice::Kind::OverwrittenWithBackup);
        editor->render();
        QCOMPARE(editor->findChild<QLabel*>("editor-notice")->text(),
                 QString("The original file was overwritten. Backup: doc.bak.pdf"));

        // The match includes the spaces with which pdfinfo pads its column, so it depends on that
        // tool's output format.
        QVERIFY(capture("pdfinfo '" + file + "'").find("Pages:           7") != std::string::npos);
        // qpdf exits with 0 when it finds neither errors nor warnings, so the rewritten file has
        // to be well formed and not just readable.
        QCOMPARE(std::system(("qpdf --check '" + file + "' >/dev/null 2>&1").c_str()), 0);
        // The backup must hold the old file byte for byte, not a copy written anew.
        QVERIFY(slurp(path("doc.bak.pdf")) == original);
        // The texts count from 1, so the kept indexes 0 and 3 to 8 read as 1 and 4 to 9.
        QCOMPARE(page_texts(file), std::string("1,4,5,6,7,8,9"));
        // The whole folder is listed, because the name of a leftover temporary file is not known
        // in advance.
        const std::set<std::string> files = names_in(dir_.path().toStdString());
        for (const auto& name : files) QVERIFY2(name.find(".tmp") == std::string::npos, name.c_str());

        // The tab reloads at the page it is told; the editor starts afresh.
        QCOMPARE(reload.count(), 1);
        // Index 6 is the last page of the new seven-page file. A tab that stood further on would
        // otherwise reload at a page that no longer exists; the harness takes the smaller of its
        // current page and this number.
        QCOMPARE(reload[0][0].toULongLong(), 6ull);
        // The test plays the tab's part here, since no viewer is connected to the host's signal.
        m->open(file, std::nullopt, reload[0][0].toULongLong(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(m->page_count() == 7, 10000);
        // The cells are numbered by the new file now, 0 to 6, and no longer by the pages of the
        // old one.
        QCOMPARE(pages_of(editor), (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6}));
        QVERIFY(editor->state().unchanged());
        // Undo steps made before the save name pages of the old file, so none may be left.
        QVERIFY(!editor->state().can_undo());
        QTRY_VERIFY_WITH_TIMEOUT(m->editor().images().size() == 7, 10000);  // of the new file

        QSignalSpy closed(&host, &EditorHost::editor_closed);
        key(editor, Qt::Key_Escape);
        QTRY_COMPARE(closed.count(), 1);
    }

    void overwriteWithoutBackupLeavesNoBackup() {
        const std::string file = write_ten("plain.pdf");
        auto m = open_model(file);
        // The same save as with a backup, except that the host is told not to keep one.
        EditorHost host(window_.get(), m, [] { return false; });
        QVERIFY(host.open_editor(0));
        PageEditor* editor = host.editor();
        QTRY_VERIFY(editor->hasFocus());
        key(editor, Qt::Key_Delete);
        // A click on a disabled button does nothing, so the render has to enable Overwrite for the
        // changed list first.
        editor->render();
        editor->findChild<QPushButton*>("editor-overwrite")->click();
        QTRY_VERIFY_WITH_TIMEOUT(editor->state().notice().has_value(), 10000);
        QCOMPARE(editor->state().notice()->kind, editor::EditNotice::Kind::Overwritten);
        // The cursor started on position 0, so Delete took the first page.
        QCOMPARE(page_texts(file), std::string("2,3,4,5,6,7,8,9,10"));
        QCOMPARE(names_in(dir_.path().toStdString()).count("plain.bak.pdf"), 0u);
    }

    // Another program rewrote the file under the editor: the save is
    // refused and the notice says why and what to do, in each language.
    void aFileChangedOnDiskIsRefusedWithWhatToDo() {
        const std::string file = write_ten("changed.pdf");
        auto m = open_model(file);
        EditorHost host(window_.get(), m, [] { return true; });
        QVERIFY(host.open_editor(0));
        PageEditor* editor = host.editor();
        QTRY_VERIFY(editor->hasFocus());
        // Gives the editor an unsaved change, so that the save has something to write.
        key(editor, Qt::Key_Delete);
        const std::string rewritten = slurp(write_pages("other.pdf", 50, 3));
        // The stream is a temporary and closes at the end of this statement, so all the new bytes
        // are on disk before the save is asked for.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << rewritten;  // in place
        key(editor, Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(editor->state().busy() == editor::EditBusy::Idle, 10000);
        QVERIFY(editor->state().notice());
        QCOMPARE(editor->state().notice()->error, editor::EditError::DocumentChanged);
        QCOMPARE(notice_of(editor), QString("The file changed on disk, so nothing was saved. Reload it first."));
        // A refused save must leave the other program's bytes alone, and the next check shows that
        // no backup was made of them either.
        QVERIFY(slurp(file) == rewritten);
        QCOMPARE(names_in(dir_.path().toStdString()).count("changed.bak.pdf"), 0u);

        translations::set_locale("ja");
        // The notice is turned into text at render time, so the same notice reads in the new
        // language without another save.
        const QString japanese = notice_of(editor);
        // The locale goes back before the comparison, because a failed QCOMPARE returns from the
        // case and would leave the later cases running in Japanese.
        translations::set_locale("en");
        QCOMPARE(japanese, QString::fromUtf8("ファイルが変更されたため保存しませんでした。再読み込みしてください。"));
    }

    // Runs extract and Save As on one editor. The chooser notes the name it was offered and gives
    // back whatever answer holds at that moment, so each step sets answer before it starts.
    void extractAndSaveAsKeepThePositionOrder() {
        const std::string file = write_ten("order.pdf");
        auto m = open_model(file);
        EditorHost host(window_.get(), m, [] { return true; });
        QSignalSpy opened(&host, &EditorHost::open_requested);
        QVERIFY(host.open_editor(0));
        PageEditor* editor = host.editor();
        QString proposed;
        QString answer;
        // Both strings are captured by reference, so they have to outlive the last use of the
        // chooser.
        editor->set_save_chooser([&](const QString&, const QString& name, const QString&, auto done) {
            proposed = name;
            done(answer);
        });
        QTRY_VERIFY(editor->hasFocus());
        // The cells are clicked in the order 7, 2, 4, but the extracted file must read 3, 5, 8:
        // pages are written by their position in the grid and not by the order of selection.
        click(editor, 7);
        click(editor, 2, Qt::ControlModifier);
        click(editor, 4, Qt::ControlModifier);
        answer = QString::fromStdString(path("picked"));  // no extension: ".pdf" is added
        key(editor, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
        // The proposed path is the document's own folder and stem with "_extracted" added. Save As
        // below proposes "_edited" instead.
        QCOMPARE(proposed, QString::fromStdString(path("order_extracted.pdf")));
        QTRY_VERIFY_WITH_TIMEOUT(editor->state().notice().has_value(), 10000);
        QCOMPARE(editor->state().notice()->kind, editor::EditNotice::Kind::Saved);
        QCOMPARE(page_texts(path("picked.pdf")), std::string("3,5,8"));
        editor->render();
        QVERIFY(editor->findChild<QPushButton*>("page-editor-open")->isVisible());
        // The shortcut does what the Open button of the notice offers: it asks the tab to open the
        // file just saved.
        key(editor, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened[0][0].toString(), QString::fromStdString(path("picked.pdf")));

        // Keep only those pages, then Save As the whole list.
        key(editor, Qt::Key_A, Qt::ControlModifier);
        // With everything selected, each ctrl-click takes one cell out again. Delete then removes
        // the other seven pages and leaves indexes 2, 4 and 7.
        click(editor, 7, Qt::ControlModifier);
        click(editor, 2, Qt::ControlModifier);
        click(editor, 4, Qt::ControlModifier);
        key(editor, Qt::Key_Delete);
        QCOMPARE(pages_of(editor), (std::vector<std::uint64_t>{2, 4, 7}));
        answer = QString::fromStdString(path("kept.pdf"));
        key(editor, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(proposed, QString::fromStdString(path("order_edited.pdf")));
        // The wait asks for the name of the file, so that a notice left from the extraction cannot
        // end it early.
        QTRY_VERIFY_WITH_TIMEOUT(editor->state().notice() && editor->state().notice()->name == "kept.pdf", 10000);
        QCOMPARE(page_texts(path("kept.pdf")), std::string("3,5,8"));
        // Neither the extraction nor Save As may touch the open document.
        QCOMPARE(page_texts(file), std::string("1,2,3,4,5,6,7,8,9,10"));

        // The document chosen through a link is overwritten, not written over.
        fs::create_symlink(file, path("link.pdf"));
        // Position 0 now holds page index 2, so the file written next must read "3".
        click(editor, 0);
        answer = QString::fromStdString(path("link.pdf"));
        editor->extract();
        // The notice about kept.pdf has to be gone by now, or the wait would end on it and the
        // next check would fail.
        QTRY_VERIFY_WITH_TIMEOUT(editor->state().notice().has_value(), 10000);
        QCOMPARE(editor->state().notice()->kind, editor::EditNotice::Kind::OverwrittenWithBackup);
        QCOMPARE(page_texts(file), std::string("3"));
        // The link must still be a link: the save replaced the file it points to, not the link
        // itself.
        QVERIFY(fs::is_symlink(path("link.pdf")));

        // Saved whole: Escape asks nothing.
        QSignalSpy closed(&host, &EditorHost::editor_closed);
        key(editor, Qt::Key_Escape);
        QTRY_COMPARE(closed.count(), 1);
    }

    // Three ways to close a changed editor are tried: Escape, the dialog's own reject and the
    // Close button. Each must ask first, and the one that is answered with yes closes the editor.
    void closingAsksWhenChangedAndSendsOneCloseOfSources() {
        ChannelModel fake(10, true);
        EditorHost host(window_.get(), fake.model, [] { return true; });
        QVERIFY(host.open_editor(4));
        PageEditor* editor = host.editor();
        QTRY_VERIFY(editor->hasFocus());
        QCOMPARE(editor->state().cursor(), std::optional<std::uint64_t>(4));
        key(editor, Qt::Key_Delete);
        // Empties the channel, so that the count at the end covers just the requests sent from
        // here on.
        fake.sent<engine::EngineRequest::CloseSources>();

        key(editor, Qt::Key_Escape);
        answer_box("no");
        // Answering no keeps the editor and its edited list, so nine of the ten pages are still
        // there.
        QVERIFY(host.is_open());
        QCOMPARE(editor->state().pages().size(), 9u);
        // The dialog's own close goes through the editor too.
        host.dialog()->reject();
        answer_box("no");
        QVERIFY(host.is_open());

        QSignalSpy closed(&host, &EditorHost::editor_closed);
        editor->findChild<QPushButton*>("editor-close")->click();
        answer_box("yes");
        QTRY_COMPARE(closed.count(), 1);
        // This reads everything sent since the channel was emptied. One request in total means
        // that the two refused closes sent none and that the real close did not send it twice.
        QCOMPARE(fake.sent<engine::EngineRequest::CloseSources>().size(), 1u);
    }

    // No service reads the channel, so the save stays unanswered for as long as the case wants,
    // and each state between the request and the reply can be checked without racing a render
    // thread.
    void aRunningSaveHoldsTheEditorOpenWithTheBusyCursor() {
        ChannelModel fake(5, true);
        EditorHost host(window_.get(), fake.model, [] { return true; });
        QVERIFY(host.open_editor(0));
        PageEditor* editor = host.editor();
        QTRY_VERIFY(editor->hasFocus());
        key(editor, Qt::Key_Delete);
        key(editor, Qt::Key_S, Qt::ControlModifier);
        // Kept for its request number, which the replies below must quote.
        const auto saves = fake.sent<engine::EngineRequest::SaveEdited>();
        QCOMPARE(saves.size(), 1u);
        QVERIFY(saves[0].overwrite);
        // The backup goes beside the document, with ".bak" between its stem and its extension.
        QCOMPARE(saves[0].overwrite->backup_path, std::optional<std::string>("/nowhere/doc.bak.pdf"));
        editor->render();
        // While the save runs, an object of this name exists below the dialog's window. The case
        // looks for it again after the reply, when it must be gone.
        QVERIFY(editor->window()->findChild<QObject*>("tarvok-cursor-override"));
        QCOMPARE(editor->findChild<QLabel*>("editor-busy-text")->text(), QString("Saving…"));
        QVERIFY(!editor->findChild<QPushButton*>("editor-save-as")->isEnabled());
        QVERIFY(!editor->findChild<QPushButton*>("editor-delete")->isEnabled());

        key(editor, Qt::Key_Escape);
        // Proving that nothing happens takes some time: the event loop runs for 50 ms, so that a
        // close or a question box set off by Escape would have appeared.
        QTest::qWait(50);
        QVERIFY(host.is_open());
        QVERIFY(open_box() == nullptr);

        // Only its own answer ends the save.
        fake.model->receive_reply(engine::EngineReply::Saved{
            .outcome = {engine::SaveOutcome::Failed{.kind = engine::EditError::WriteFailed}},
            .document = 7,
            .request = saves[0].request + 1});
        // The reply above quotes a request number one too high, so it belongs to no save of this
        // editor and must leave the busy state as it was.
        QCOMPARE(editor->state().busy(), editor::EditBusy::Overwriting);
        fake.model->receive_reply(engine::EngineReply::Saved{
            .outcome = {engine::SaveOutcome::Failed{.kind = engine::EditError::WriteFailed}},
            .document = 7,
            .request = saves[0].request});
        // No wait is needed, because receive_reply passes the result on to the editor before it
        // returns.
        QCOMPARE(editor->state().busy(), editor::EditBusy::Idle);
        editor->render();
        QVERIFY(!editor->window()->findChild<QObject*>("tarvok-cursor-override"));
        QCOMPARE(editor->findChild<QLabel*>("editor-notice")->text(), QString("The file could not be written."));
        // A failed save keeps the edits and their undo history, so the user can try again: five
        // pages less the deleted one.
        QCOMPARE(editor->state().pages().size(), 4u);
        QVERIFY(editor->state().can_undo());
    }

    // The system reported an error as it closed a file already renamed into
    // place: the notice says the file is saved, and an overwrite starts the
    // editor afresh on the new file as any other.
    void aCloseThatFailedAfterTheRenameStillSaysSaved() {
        ChannelModel fake(5, true);
        EditorHost host(window_.get(), fake.model, [] { return true; });
        QVERIFY(host.open_editor(0));
        PageEditor* editor = host.editor();
        // The fixed answer makes Save As send its request within the click.
        editor->set_save_chooser([](const QString&, const QString&, const QString&, auto done) {
            done(QString("/nowhere/copy.pdf"));
        });
        QTRY_VERIFY(editor->hasFocus());
        editor->findChild<QPushButton*>("editor-save-as")->click();
        auto saves = fake.sent<engine::EngineRequest::SaveEdited>();
        QCOMPARE(saves.size(), 1u);
        // The true after the result is the flag for the error on close. It changes the wording of
        // the notice but not the result, so the save still counts as done.
        fake.model->receive_reply(engine::EngineReply::Saved{
            .outcome = {engine::SaveOutcome::Written{.files = 1}, true}, .document = 7, .request = saves[0].request});
        QCOMPARE(notice_of(editor), QString("Saved copy.pdf, but closing the file reported an error."));
        // The copy exists under its name, so the notice offers to open it as after any other save.
        QVERIFY(editor->findChild<QPushButton*>("page-editor-open")->isVisible());

        QSignalSpy reload(editor, &PageEditor::reload_requested);
        key(editor, Qt::Key_Delete);
        key(editor, Qt::Key_S, Qt::ControlModifier);
        // The first request was already taken out of the channel, so a size of 1 here counts the
        // overwrite alone.
        saves = fake.sent<engine::EngineRequest::SaveEdited>();
        QCOMPARE(saves.size(), 1u);
        fake.model->receive_reply(engine::EngineReply::Saved{
            .outcome = {engine::SaveOutcome::OverwrittenWithBackup{.backup_path = "/nowhere/doc.bak.pdf"}, true},
            .document = 7,
            .request = saves[0].request});
        QCOMPARE(notice_of(editor), QString("The original file was overwritten, but closing the new file reported an "
                                            "error. Backup: doc.bak.pdf"));
        QCOMPARE(reload.count(), 1);
        // The list left after the delete is the new starting point: four pages and no unsaved
        // change.
        QVERIFY(editor->state().unchanged());
        QCOMPARE(editor->state().pages().size(), 4u);
    }

    // For a screen reader the dialog is named by its title, its grid is a
    // list of the pages by their labels (the document's page as the
    // description), the cursor's page the focused item and the selection
    // the selected ones, read afresh after a delete; the icon buttons have
    // names.
    void aScreenReaderReadsTheEditor() {
        ChannelModel fake(10, true);
        EditorHost host(window_.get(), fake.model, [] { return true; });
        QVERIFY(host.open_editor(4));
        PageEditor* editor = host.editor();
        QTRY_VERIFY(editor->hasFocus());
        QCOMPARE(host.dialog()->windowTitle(), QStringLiteral("Page editor"));
        QCOMPARE(QAccessible::queryAccessibleInterface(host.dialog())->text(QAccessible::Name),
                 QStringLiteral("Page editor"));
        // Qt caches accessible interfaces and owns them, so the test does not delete this one and
        // can go on using it after the pages change.
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(editor->grid());
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Pages"));
        QCOMPARE(list->childCount(), 10);
        // Fetches the child anew at each use, so that the checks after an edit read the present
        // cells and not an item kept from before.
        const auto item = [&](int i) { return list->child(i); };
        QCOMPARE(item(3)->role(), QAccessible::ListItem);
        // The name is the position counted from 1, and the description the page in the document.
        // They agree until pages are deleted or moved.
        QCOMPARE(item(3)->text(QAccessible::Name), QStringLiteral("4"));
        QCOMPARE(item(3)->text(QAccessible::Description), QStringLiteral("Page 4"));
        QCOMPARE(item(3)->parent(), list);
        QCOMPARE(list->indexOfChild(item(7)), 7);
        // Opening on page 4 puts both the cursor and the selection there.
        QVERIFY(item(4)->state().focused && item(4)->state().selected);
        QCOMPARE(list->focusChild(), item(4));

        // Right moves the cursor from 4 to 5, and Right with Shift goes on to 6 while extending
        // the selection.
        key(editor, Qt::Key_Right);
        key(editor, Qt::Key_Right, Qt::ShiftModifier);
        editor->render();
        QVERIFY(item(6)->state().focused);
        QVERIFY(!item(4)->state().focused);
        // Collected in rising order, which is also the order in which the state's std::set is
        // walked, so the two lists can be compared directly.
        std::vector<int> selected;
        for (int i = 0; i < list->childCount(); ++i)
            if (item(i)->state().selected) selected.push_back(i);
        std::vector<int> expected;
        for (const auto p : editor->state().selection()) expected.push_back(static_cast<int>(p));
        QCOMPARE(selected, expected);
        // The cursor's page must be among them; without this check two empty lists would pass as
        // equal.
        QVERIFY(std::find(selected.begin(), selected.end(), 6) != selected.end());

        key(editor, Qt::Key_Delete);
        editor->render();
        QCOMPARE(list->childCount(), static_cast<int>(editor->state().pages().size()));
        QVERIFY(list->childCount() < 10);
        for (int i = 0; i < list->childCount(); ++i) {
            // After the delete the names run from 1 again without a gap, while each description
            // still gives the page number in the document.
            QCOMPARE(item(i)->text(QAccessible::Name), QString::number(i + 1));
            QCOMPARE(item(i)->text(QAccessible::Description),
                     QStringLiteral("Page %1").arg(editor->state().pages()[i].page + 1));
        }
        // A position past the end is no item any more.
        QVERIFY(!list->child(9));

        // Icon buttons show no text to take a name from, so one has to be set for them.
        for (const char* id : {"editor-zoom-out", "editor-zoom-in"})
            QVERIFY(!QAccessible::queryAccessibleInterface(editor->findChild<QPushButton*>(id))
                         ->text(QAccessible::Name)
                         .isEmpty());
    }

    // Tab and shift+Tab keep the keys on the pages, inside the dialog; a key
    // the window behind binds never reaches it.
    void theKeysStayInTheDialog() {
        ChannelModel fake(10, true);
        // Counts how often the window behind the dialog gets to run its CloseTab handler.
        int behind = 0;
        ui::kit::KeyDispatcher::instance().on<pdf_viewer::CloseTab>(window_.get(), [&] { ++behind; });
        EditorHost host(window_.get(), fake.model, [] { return true; });
        QVERIFY(host.open_editor(0));
        PageEditor* editor = host.editor();
        QTRY_VERIFY(editor->hasFocus());
        // Several presses each way, since a focus that wandered off could be back on the editor
        // after some other number of steps.
        for (const Qt::KeyboardModifiers mods : {Qt::NoModifier, Qt::ShiftModifier}) {
            for (int i = 0; i < 3; ++i) {
                key(editor, Qt::Key_Tab, mods);
                QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(editor));
            }
        }
        // The key goes to the focused editor. The dialog must neither pass it to the window behind
        // nor close on it.
        key(editor, Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(behind, 0);
        QVERIFY(host.is_open());
        // The dispatcher is one shared instance that outlives this case, and the handler holds a
        // reference to the local counter, so it has to be removed before the counter goes away.
        ui::kit::KeyDispatcher::instance().remove_handlers(window_.get());
    }

    // Qt Test runs the private slots in the order they are declared, so these five run before
    // refusalsAndFrames although their bodies follow the class.
    void combineTwoFilesThenSaveAsAndUndo();
    void insertBeforeThroughThePositionList();
    void dropsLandInDropOrderThenTheUnreadableNotice();
    void sourcesThatCannotBeTaken();
    void aClosedEditorsLateSourceNeverReachesTheNext();

    // First the reasons to refuse an editor, which are a document that may not be edited, one
    // without pages, and a print under way. Then the size, place and colours of the dialog once it
    // does open.
    void refusalsAndFrames() {
        ChannelModel locked(10, false);
        // The empty function stands in for the backup question, which is not needed because no
        // case here starts an overwrite.
        QVERIFY(!EditorHost(window_.get(), locked.model, {}).open_editor(0));
        ChannelModel empty(0, true);
        QVERIFY(!EditorHost(window_.get(), empty.model, {}).open_editor(0));
        ChannelModel fine(3, true);
        // As in the program, the host is the tab's area below the bars, and
        // the dialog is sized from the whole window.
        window_->resize(1000, 700);
        QWidget area(window_.get());
        area.setGeometry(0, 90, 1000, 580);
        area.show();
        EditorHost printing(&area, fine.model, {});
        printing.set_print_busy(true);
        QVERIFY(!printing.open_editor(0));
        // The same host opens once the flag is lifted, so the refusal leaves nothing behind.
        printing.set_print_busy(false);

        QVERIFY(printing.open_editor(0));
        auto* dialog = printing.dialog();
        QTRY_VERIFY(dialog->isVisible());
        // The dialog takes 85 percent of the window each way: 1000 x 0.85 = 850 and 700 x 0.85 =
        // 595.
        QCOMPARE(dialog->size(), QSize(850, 595));
        // Centred on the whole window, 52.5 (rounded) from its top: over the
        // bars and the tab row, not pushed down to the tab's area at 90.
        const auto top = [&] { return dialog->y() - window_->mapToGlobal(QPoint(0, 0)).y(); };
        QCOMPARE(top(), 53);
        // The editor gets the dialog's 595 less 32. The layout follows the size with a delay,
        // hence the retry.
        QTRY_COMPARE(printing.editor()->layout().editor_height, 563.0f);
        // Close alone is the emphasised button, drawn on the theme's primary colour.
        auto* close = dialog->findChild<QPushButton*>("editor-close");
        const QImage drawn = close->grab().toImage();
        QVERIFY(ui::kit::is_emphasised(close));
        // Sampled in the middle, three pixels below the top edge, to hit the button's fill above
        // its label.
        QCOMPARE(drawn.pixelColor(drawn.width() / 2, 3),
                 ui::kit::to_qcolor(ui::kit::Theme::instance().state().color(theme::ColorKey::PrimaryBackground)));
        for (const char* other : {"editor-save-as", "editor-overwrite", "editor-combine"})
            QVERIFY(!ui::kit::is_emphasised(dialog->findChild<QPushButton*>(other)));
        // The dialog is still open, so this checks that it follows a resize of the window.
        window_->resize(700, 600);
        // At 700 wide, 85 percent would be just 595; the dialog is given 668 instead, which is the
        // window less 32.
        QTRY_COMPARE(dialog->width(), 668);
        // The height keeps to the share of 85 percent: 600 x 0.85 = 510, and (600 - 510) / 2 = 45
        // from the top.
        QCOMPARE(top(), 45);  // D = 510
        QVERIFY(dialog->isModal() || dialog->windowModality() == Qt::WindowModal);
    }
};

// Two files picked in one go are added at the end, one after the other, saved under a new name,
// and then taken back by undo one file at a time.
void PageEditorTest::combineTwoFilesThenSaveAsAndUndo() {
    const std::string file = write_ten("doc.pdf");
    const std::string a = write_pages("a.pdf", 101, 3);
    const std::string b = write_pages("b.pdf", 201, 2);
    auto m = open_model(file);
    EditorHost host(window_.get(), m, [] { return true; });
    QVERIFY(host.open_editor(0));
    PageEditor* editor = host.editor();
    QTRY_VERIFY(editor->hasFocus());
    // Starts as false, so that the check below proves that the dialog was asked to allow several
    // files.
    bool multiple = false;
    answer_open(editor, qpaths({a, b}), &multiple);
    key(editor, Qt::Key_M, Qt::ControlModifier);
    QVERIFY(multiple);
    QCOMPARE(editor->state().busy(), editor::EditBusy::Loading);
    QTRY_VERIFY_WITH_TIMEOUT(!editor->state().is_busy(), 10000);
    QCOMPARE(editor->state().pages().size(), 15u);
    // Position 9 is the document's own last page and has no plus; the five pages after it came
    // from the two files.
    QCOMPARE(cell_labels(editor, 9), std::string("10 11+ 12+ 13+ 14+ 15+"));
    QCOMPARE(notice_of(editor), QString::fromStdString(translations::replace_arg(translations::t("editor.inserted"), "count", "5")));
    // Just the pages of the last file stay selected: the first file took positions 10 to 12 and
    // the second 13 and 14.
    QCOMPARE(editor->state().selection(), (std::set<std::uint64_t>{13, 14}));
    // The inserted pages get their thumbnails at their own shape.
    QTRY_VERIFY_WITH_TIMEOUT(m->editor().images().size() == 15, 10000);
    // Position 12 holds the third page of the first added file. Its source id and page index
    // together make the key of its thumbnail.
    const auto ref = editor->state().pages()[12];
    const auto& image = m->editor().images().at({ref.source_id, ref.page});
    // Here the height is the tighter limit: 150 x 200 / 400 = 75, against a full 112 for the
    // document's own pages.
    QVERIFY(image.width < 90 * editor->devicePixelRatioF());  // 75 wide, where an A4 page would be 106

    editor->set_save_chooser([&](const QString&, const QString&, const QString&, auto done) {
        done(QString::fromStdString(path("combined.pdf")));
    });
    key(editor, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY_WITH_TIMEOUT(editor->state().notice() && editor->state().notice()->kind == editor::EditNotice::Kind::Saved, 10000);
    QCOMPARE(page_texts(path("combined.pdf")), std::string("1,2,3,4,5,6,7,8,9,10,101,102,103,201,202"));

    // Each file went in as a step of its own, so one undo takes back the second file's two pages
    // and leaves 10 + 3 = 13.
    key(editor, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(editor->state().pages().size(), 13u);
    QCOMPARE(cell_labels(editor, 10), std::string("11+ 12+ 13+"));
}

// Covers the choice between inserting before and after the selection, made first by keyboard and
// then by mouse, and the insert that follows it. In the list, row 0 means before and row 1 after.
void PageEditorTest::insertBeforeThroughThePositionList() {
    const std::string file = write_ten("doc2.pdf");
    const std::string a = write_pages("three.pdf", 101, 3);
    auto m = open_model(file);
    EditorHost host(window_.get(), m, [] { return true; });
    QVERIFY(host.open_editor(3));  // the cursor and selection on the fourth cell
    PageEditor* editor = host.editor();
    QTRY_VERIFY(editor->hasFocus());
    editor->render();
    auto* trigger = editor->findChild<QPushButton*>("editor-insert-position");
    QCOMPARE(trigger->text(), QString::fromStdString(translations::t("editor.insert_after")));
    key(editor, Qt::Key_I, Qt::AltModifier);
    editor->render();
    auto* list = editor->findChild<QWidget*>("editor-position-popover");
    QVERIFY(list->isVisible());
    // The list opens with the present choice highlighted, which is row 1 at the start.
    QCOMPARE(editor->state().position_highlight(), 1u);
    // The key helper sends to the focused widget, so Up must wait until the list has the focus.
    QTRY_VERIFY(list->hasFocus());
    key(editor, Qt::Key_Up);
    QCOMPARE(editor->state().position_highlight(), 0u);
    key(editor, Qt::Key_Return);
    editor->render();
    QVERIFY(!list->isVisible());
    // Choosing a row gives the focus back to the editor, which the keys that follow rely on.
    QVERIFY(editor->hasFocus());
    QCOMPARE(trigger->text(), QString::fromStdString(translations::t("editor.insert_before")));

    // Starts as true, so that the check proves that Insert asks for a single file, unlike combine.
    bool multiple = true;
    answer_open(editor, qpaths({a}), &multiple);
    key(editor, Qt::Key_Insert);
    QVERIFY(!multiple);
    QTRY_VERIFY_WITH_TIMEOUT(!editor->state().is_busy(), 10000);
    // The selection was on position 3, so the three new pages, with their own indexes 0 to 2,
    // stand before the document's page 3.
    QCOMPARE(pages_of(editor), (std::vector<std::uint64_t>{0, 1, 2, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    QCOMPARE(editor->state().pages()[3].source_id, editor->state().pages()[5].source_id);
    // Source 0 is the open document, so an inserted page must carry another id; the line above
    // shows that the new pages share one.
    QVERIFY(editor->state().pages()[3].source_id != 0);
    QCOMPARE(editor->state().selection(), (std::set<std::uint64_t>{3, 4, 5}));

    // Escape closes the list and keeps the choice; a click on a row chooses it.
    key(editor, Qt::Key_I, Qt::AltModifier);
    QTRY_VERIFY(list->hasFocus());
    // Down moves the highlight to row 1, but Escape drops it without choosing, so the choice stays
    // at 0. That Escape closes the list and must not reach the dialog.
    key(editor, Qt::Key_Down);
    key(editor, Qt::Key_Escape);
    QCOMPARE(editor->state().insert_choice(), 0u);
    QVERIFY(host.is_open());
    key(editor, Qt::Key_I, Qt::AltModifier);
    editor->render();
    // Row 1 is clicked directly, without moving the highlight first.
    QTest::mouseClick(editor->findChild<QWidget*>("editor-position-choice-1"), Qt::LeftButton);
    QCOMPARE(editor->state().insert_choice(), 1u);
    QVERIFY(!editor->state().position_list_open());
    QVERIFY(editor->hasFocus());
    // Nothing selected: neither the list nor the insert dialog opens.
    editor->set_open_chooser([](const QString&, bool, const QString&, auto) { QFAIL("no dialog expected"); });
    key(editor, Qt::Key_Space);  // the cursor leaves the selection
    key(editor, Qt::Key_Space);
    key(editor, Qt::Key_Space);
    key(editor, Qt::Key_A, Qt::ControlModifier);
    key(editor, Qt::Key_Delete);
    key(editor, Qt::Key_I, Qt::AltModifier);
    QVERIFY(!editor->state().position_list_open());
    // The chooser set above fails the case if it is called, so the key and the button need no
    // check of their own.
    key(editor, Qt::Key_Insert);
    editor->findChild<QPushButton*>("editor-insert")->click();
}

// A drop can mix files that are fit to insert with ones that are not: the good ones go in, in the
// order they were dropped, and the notice tells of the rest.
void PageEditorTest::dropsLandInDropOrderThenTheUnreadableNotice() {
    const std::string file = write_ten("doc3.pdf");
    const std::string a = write_pages("a.pdf", 101, 3);
    // The upper-case extension checks that a PDF is accepted whatever the case of its suffix.
    const std::string b = write_pages("B.PDF", 201, 2);
    const std::string notes = path("notes.txt");
    std::ofstream(notes) << "not a pdf";
    auto m = open_model(file);
    EditorHost host(window_.get(), m, [] { return true; });
    QVERIFY(host.open_editor(0));
    PageEditor* editor = host.editor();
    editor->render();
    // Sends the enter and drop events to the viewport by hand, with no real drag. The mime data is
    // a local, so the editor has to take the paths during the event. The enter must be accepted
    // each time, even for drops that add nothing.
    auto drop = [&](QStringList paths, QPoint at) {
        QMimeData data;
        QList<QUrl> urls;
        for (const auto& p : paths) urls << QUrl::fromLocalFile(p);
        data.setUrls(urls);
        QWidget* viewport = editor->grid()->viewport();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    };
    const QRect cell = editor->grid()->cell_rect(3);
    // Five pixels inside the right edge is past the middle of cell 3, so the pages go in after it,
    // at position 4.
    drop(qpaths({a, b, notes}), QPoint(cell.right() - 5, cell.center().y()));
    QCOMPARE(editor->state().busy(), editor::EditBusy::Loading);
    drop(qpaths({a}), QPoint(5, 5));  // nothing while busy
    QTRY_VERIFY_WITH_TIMEOUT(!editor->state().is_busy(), 10000);
    // After index 3 come the first file's pages 0 to 2, then the second file's 0 and 1, and then
    // the rest of the document from 4 on.
    QCOMPARE(pages_of(editor), (std::vector<std::uint64_t>{0, 1, 2, 3, 0, 1, 2, 0, 1, 4, 5, 6, 7, 8, 9}));
    QCOMPARE(editor->state().selection(), (std::set<std::uint64_t>{7, 8}));
    // The text file leaves its notice although the other two files went in.
    QCOMPARE(notice_of(editor), QString::fromStdString(translations::t("editor.error_unreadable")));

    // Only a text file: the notice at once, nothing else.
    key(editor, Qt::Key_Z, Qt::ControlModifier);
    // Taken after the undo, so the next drop is compared with the list as it stands now.
    const auto before = pages_of(editor);
    drop(qpaths({notes}), QPoint(5, 5));
    // Checked without a wait: a drop with nothing to load must not enter the busy state at all.
    QVERIFY(!editor->state().is_busy());
    QCOMPARE(pages_of(editor), before);
    QCOMPARE(notice_of(editor), QString::fromStdString(translations::t("editor.error_unreadable")));
}

// Five files that cannot be combined, each made to fail for a reason of its own. Two give the
// password notice and three the unreadable one, and none may change the page list.
void PageEditorTest::sourcesThatCannotBeTaken() {
    const std::string file = write_ten("doc4.pdf");
    const std::string plain = write_pages("plain.pdf", 101, 2);
    // Gives the command's status and throws its output away; 0 means that qpdf made the file.
    auto run = [](const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); };
    const std::string aes = path("aes.pdf");
    const std::string no_assembly = path("noassembly.pdf");
    const std::string empty = path("empty.pdf");
    const std::string garbage = path("garbage.pdf");
    const std::string sparse = path("sparse.pdf");
    // A file that cannot be opened without its password.
    QCOMPARE(run("qpdf --encrypt secret owner 256 -- '" + plain + "' '" + aes + "'"), 0);
    // Here the permission to assemble pages is withdrawn, and the editor answers with the password
    // notice as well.
    QCOMPARE(run("qpdf --encrypt '' owner 256 --assemble=n -- '" + plain + "' '" + no_assembly + "'"), 0);
    // A valid PDF without a single page, so there is nothing to insert.
    QCOMPARE(run("qpdf --empty '" + empty + "'"), 0);
    // Starts with a PDF header but has no objects behind it, so it gets past a look at the first
    // bytes and fails when it is parsed.
    std::ofstream(garbage) << "%PDF-1.7 nothing here";
    {
        std::ofstream out(sparse, std::ios::binary);
        // Seeking to 3 GiB and writing one byte gives a file of 3221225473 bytes, past the range
        // of a signed 32-bit size, with almost nothing to write where the file system keeps holes.
        // The cast is needed because 3 << 30 does not fit a 32-bit int.
        out.seekp(std::streamoff{3} << 30);
        out.put('x');
    }
    auto m = open_model(file);
    EditorHost host(window_.get(), m, [] { return true; });
    QVERIFY(host.open_editor(0));
    PageEditor* editor = host.editor();
    const std::string password = translations::t("editor.error_password");
    const std::string unreadable = translations::t("editor.error_unreadable");
    const std::pair<std::string, std::string> cases[] = {
        {aes, password}, {no_assembly, password}, {empty, unreadable}, {garbage, unreadable}, {sparse, unreadable},
    };
    // All sources go through the same editor, so the count of 10 also shows that nothing was left
    // behind by the ones before.
    for (const auto& [source, expected] : cases) {
        answer_open(editor, qpaths({source}));
        editor->pick_combine();
        QTRY_VERIFY_WITH_TIMEOUT(!editor->state().is_busy(), 20000);
        QCOMPARE(notice_of(editor).toStdString(), expected);
        QCOMPARE(editor->state().pages().size(), 10u);
    }
}

// Closes an editor while a large file is still loading, then opens another on the same model and
// checks that the first one's answer neither adds pages nor stays in the model.
void PageEditorTest::aClosedEditorsLateSourceNeverReachesTheNext() {
    const std::string file = write_ten("doc5.pdf");
    // 600 pages make the load long enough to be still under way when the editor is closed.
    const std::string big = write_pages("big.pdf", 1000, 600);
    const std::string small = write_pages("small.pdf", 201, 2);
    auto m = open_model(file);
    {
        // The inner block ends this host before the second one is built on the same window and
        // model.
        EditorHost host(window_.get(), m, [] { return true; });
        QVERIFY(host.open_editor(0));
        answer_open(host.editor(), qpaths({big}));
        host.editor()->pick_combine();
        // The bytes are on their way to the render thread.
        QTRY_VERIFY_WITH_TIMEOUT(m->editor().source_results().empty() && host.editor()->state().is_busy(), 1000);
        QTest::qWait(5);
        QSignalSpy closed(&host, &EditorHost::editor_closed);
        // No page has been added yet, so the list is unchanged and the close asks nothing.
        host.dialog()->reject();
        QTRY_COMPARE(closed.count(), 1);
    }
    EditorHost host(window_.get(), m, [] { return true; });
    QVERIFY(host.open_editor(0));
    PageEditor* editor = host.editor();
    answer_open(editor, qpaths({small}));
    editor->pick_combine();
    QTRY_VERIFY_WITH_TIMEOUT(!editor->state().is_busy(), 20000);
    // Ten pages and the two of the small file; any page of the big one would push the count
    // higher.
    QCOMPARE(editor->state().pages().size(), 12u);
    QTest::qWait(300);  // a late answer for the big file would land now
    QCOMPARE(editor->state().pages().size(), 12u);
    // The late result must not wait in the model either, where the next editor could pick it up.
    QVERIFY(m->editor().source_results().empty());
}

QTEST_MAIN(PageEditorTest)
#include "page_editor_test.moc"
