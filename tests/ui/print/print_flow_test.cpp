// A tab's print flow with the real render thread against a private CUPS
// scheduler: the dialog's guards, the refusal boxes, jobs with copies, a
// printer change, the preferences, cancelling and a failing queue.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <cups/cups.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "common/message_box/message_box_view.h"
#include "common/message_box/program_boxes.h"
#include "core/config/settings_store.h"
#include "core/engine/pdfium_service.h"
#include "core/i18n/translations.h"
#include "core/model/main_model.h"
#include "core/print/engine_runner.h"
#include "core/print/stored_settings.h"
#include "cupsd.h"
#include "pdf_builder.h"
#include "platform/printing_bytes.h"
#include "ui/editor/editor_host.h"
#include "ui/kit/theme_registry.h"
#include "ui/print/print_host.h"
#include "ui/print/print_preview.h"
#include "ui/print/printer_preferences.h"
#include "ui/shell/document_tab.h"
#include "ui/viewer/main_view.h"
#include "ui_service.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using translations::t;

// Looks through the top-level widgets by object name, so it finds a box whichever window raised
// it. It returns the first visible match, or null when none is up, which lets the tests use it
// both to wait for a box and to prove that there is none.
QWidget* visible_box() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("message-box") && w->isVisible()) return w;
    return nullptr;
}

// Waits up to 20 seconds for a box, answers it with Return and gives back what it said. No box in
// that time gives nullopt, which callers turn into "none" so that the comparison fails with a
// readable value.
std::optional<std::string> take_box_message() {
    QWidget* box = nullptr;
    if (!QTest::qWaitFor([&] { return (box = visible_box()) != nullptr; }, 20000)) return std::nullopt;
    // The text is copied before Return is pressed, because the box may not outlive its answer. The
    // cast relies on the object name "message-box" belonging to a MessageBoxView.
    std::string message = qobject_cast<message_box::MessageBoxView*>(box)->state().message;
    QTest::keyClick(box, Qt::Key_Return);
    QTest::qWaitFor([&] { return !box->isVisible(); }, 5000);
    return message;
}

std::string run_output(const std::string& command) { return fixtures::command_output(command); }

std::vector<fs::path> outputs(const std::string& dir) {
    std::vector<fs::path> files;
    // With an error code, a folder that does not exist yet gives an empty list instead of an
    // exception, so counting before the first job works.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".pdf") files.push_back(e.path());
    return files;
}

// Reads the count from pdfinfo's "Pages:" line. The 6 skips the label and atoi skips the blanks
// after it, so "Pages:   6" gives 6. A file without that line gives -1, which matches no expected
// count, so a polling check goes on while the file is still being written.
int pdf_pages(const fs::path& file) {
    const std::string info = run_output("pdfinfo '" + file.string() + "'");
    const auto at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// Where the first page of a PDF holds ink, by poppler at 20 dpi.
fixtures::Ink ink_of(const fs::path& file, const std::string& scratch) { return fixtures::ink_of(file.string(), scratch); }

// The newest job of a queue.
ipp_jstate_t newest_job_state(const std::string& queue) {
    cups_job_t* jobs = nullptr;
    // The 0 asks for the jobs of all users, and CUPS_WHICHJOBS_ALL includes finished and cancelled
    // jobs. Without it a cancelled job would drop out of the list before its state could be read.
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    // An empty queue reports PENDING, so a wait for CANCELED keeps polling until a job is there.
    ipp_jstate_t state = IPP_JSTATE_PENDING;
    int newest = -1;
    // The highest id decides, not the place in the list, so the order in which the scheduler
    // returns the jobs does not matter.
    for (int i = 0; i < count; ++i)
        if (newest < 0 || jobs[i].id > jobs[newest].id) newest = i;
    // The state is copied out before cupsFreeJobs releases the array.
    if (newest >= 0) state = jobs[newest].state;
    cupsFreeJobs(count, jobs);
    return state;
}

// The printers are never listed empty here; the box test needs a system without any.
class NoPrinters : public platform::PrintBackend {
public:
    // The one answer the box test depends on: listing fails with NoPrinter, which the host has to
    // turn into its "no printer" message. The other overrides exist to complete the interface and
    // report nothing or a failure.
    std::expected<std::vector<std::string>, platform::PrinterListError> printer_names() override {
        return std::unexpected(platform::PrinterListError::NoPrinter);
    }
    std::optional<std::string> default_printer() override { return std::nullopt; }
    std::optional<platform::DriverSettings> driver_settings(const std::string&,
                                                            const std::optional<std::vector<std::uint8_t>>&) override {
        return std::nullopt;
    }
    std::optional<platform::PrinterSetup> printer_setup(const std::string&, platform::DriverSettings) override {
        return std::nullopt;
    }
    // Hands the settings back unchanged, ignoring the copies.
    std::vector<std::uint8_t> with_copies(std::span<const std::uint8_t> s, std::uint32_t, bool) override {
        return {s.begin(), s.end()};
    }
    std::expected<std::unique_ptr<platform::PrintDocument>, platform::StartError> start_document(
        const std::string&, std::span<const std::uint8_t>, const std::string&) override {
        return std::unexpected(platform::StartError::Printer);
    }
};

}  // namespace

// Drives whole print jobs through the widgets and then checks them from outside, by the
// scheduler's job list, the PDF files its queues write and the tab's config file. The queues,
// their output folders and the job history are shared by the test methods, so checks compare with
// a count or list taken just before the job. Tabs get their own settings folder, so a printer
// remembered in one test does not show up in the next.
class PrintFlowTest : public QObject {
    Q_OBJECT

private slots:
    // Starts the scheduler first, since the print backend and all jobs need it, then the queues,
    // the key bindings, the render thread and the test files.
    void initTestCase() {
        auto started_cupsd = fixtures::PrivateCupsd::start();
        if (!started_cupsd) {
            const std::string reason = started_cupsd.error();
            // Where the scheduler is required a failed start fails the run. Elsewhere QSKIP in
            // initTestCase skips the whole class, with the reason on stderr.
            if (fixtures::PrivateCupsd::required())
                QFAIL(("the private print server did not start: " + reason).c_str());
            std::fprintf(stderr, "cups tests skipped: %s\n", reason.c_str());
            QSKIP("cups tests skipped");
        }
        cupsd_ = std::move(*started_cupsd);
        const std::string a4 = "iso_a4_210x297mm";
        // "pdf" is the default queue that a fresh dialog starts with, "letter" differs in its
        // paper, and "later" is kept apart so that one test can make it reject jobs without
        // touching the others.
        QVERIFY(cupsd_->add_pdf_queue("pdf", a4) && cupsd_->add_pdf_queue("letter", "na_letter_8.5x11in") &&
                cupsd_->add_pdf_queue("later", a4) && cupsd_->run("lpadmin -d pdf"));

        ui::kit::AppColors::rebuild();
        ui::kit::KeyDispatcher::instance().install();
        // The dispatcher and its default bindings must be in place before the ctrl-p test, which
        // opens the dialog by key press and not by a call.
        ui::kit::KeyDispatcher::instance().add_bindings(commands::default_key_bindings());
        engine::RenderThreadOptions options;
        options.library_dir = TARVOK_BIN_DIR;
        // The render thread gets a runner on the system's print backend, so jobs pass through the
        // real CUPS client code.
        options.print_runner = print::make_print_runner(platform::system_print_backend());
        auto started = engine::PdfiumService::start(
            [](std::function<void()> fn) { QMetaObject::invokeMethod(qApp, std::move(fn), Qt::QueuedConnection); },
            std::move(options));
        QVERIFY(!started.error);
        service_ = std::move(started.service);
        translations::load_locales(TARVOK_BIN_DIR "/locales");
        // Fixes the language, so that the texts on screen and the expected texts from t() come
        // from the same locale.
        translations::set_locale("en");

        ten_ = dir_.filePath("ten.pdf").toStdString();
        QVERIFY(fixtures::write_pdf(ten_, fixtures::text_pages(10)));
        sixty_ = dir_.filePath("sixty.pdf").toStdString();
        QVERIFY(fixtures::write_pdf(sixty_, fixtures::text_pages(60)));
        forbidden_ = dir_.filePath("forbidden.pdf").toStdString();
        // The forbidden file is made from ten.pdf, so it must come after it. It denies printing by
        // its permissions, and refusals() relies on that.
        QCOMPARE(std::system(("qpdf --encrypt '' owner 256 --print=none -- '" + ten_ + "' '" + forbidden_ + "'")
                                 .c_str()),
                 0);
    }

    // Takes things down in the reverse order of their making: the tabs hold models of the service,
    // and the service's print jobs talk to the scheduler. After a skipped start all three are
    // empty and this does nothing.
    void cleanupTestCase() {
        tabs_.clear();
        service_.reset();
        cupsd_.reset();
    }

    void dialogGuardsAndCancel() {
        auto& tab = open_tab(ten_);
        // ctrl-p, as the user presses it.
        tab->view()->setFocus();
        QTest::keyClick(tab->view(), Qt::Key_P, Qt::ControlModifier);
        auto* dialog = wait_dialog(tab);
        QVERIFY(dialog);
        QCOMPARE(dialog->state().range_choice(), print::RangeChoice::Current);
        // Page numbers are zero-based here, so the current page of a newly opened file is 0.
        QCOMPARE(dialog->state().pages(), std::vector<std::uint64_t>{0});
        auto* ok = dialog->findChild<QPushButton*>("print-dialog-ok");
        QVERIFY(ok->isEnabled());

        // The preview panel lies on the theme's muted background.
        const auto theme_colour = [](theme::ColorKey k) { return ui::kit::to_qcolor(ui::kit::Theme::instance().state().color(k)); };
        auto* panel = dialog->findChild<QWidget*>("print-preview-panel");
        const QImage panel_image = panel->grab().toImage();
        // The sample is taken in the middle, three pixels above the bottom edge, where the panel's
        // background is expected and not the sheet.
        QCOMPARE(panel_image.pixelColor(panel_image.width() / 2, panel_image.height() - 3),
                 theme_colour(theme::ColorKey::MutedBackground));

        // Index 2 is the typed range, the choice that brings the range field into use. The long
        // jobs below use index 0, the whole document.
        dialog->findChild<QComboBox*>("print-range")->setCurrentIndex(2);
        auto* range = dialog->findChild<QLineEdit*>("print-range-input");
        // The box around the range: no visible border while empty, the
        // error colour for a range that cannot be used.
        auto* box = dialog->findChild<QWidget*>("print-range-box");
        QVERIFY(box);
        // Grabs the box anew at each call, because the colour changes with the typed text, and
        // reads the middle of its top pixel row, where the border runs.
        const auto border = [&] {
            const QImage image = box->grab().toImage();
            return image.pixelColor(image.width() / 2, 0);
        };
        const QColor danger = ui::kit::to_qcolor(ui::kit::AppColors::global().danger);
        // An empty range is already an error in the state, but it must not be painted as one
        // before the user has typed anything.
        QCOMPARE(dialog->state().range_error(), std::optional(print::RangeError::Empty));
        QVERIFY(border() != danger);
        // A range that runs backwards is invalid: the border turns to the danger colour, the
        // message appears and OK is switched off.
        range->setText("7-3");
        QCOMPARE(border(), danger);
        QCOMPARE(dialog->findChild<QLabel*>("print-range-error")->text().toStdString(), t("print.error_invalid"));
        QVERIFY(!ok->isEnabled());
        // A valid range brings OK back first, so that the next check can only fail the dialog
        // because of the copies.
        range->setText("2-4");
        QVERIFY(ok->isEnabled());
        dialog->findChild<QLineEdit*>("print-copies")->setText("0");
        QVERIFY(!ok->isEnabled());

        QTest::mouseClick(dialog->findChild<QPushButton*>("print-dialog-cancel"), Qt::LeftButton);
        // The host becomes free through the event loop after the click, so this polls instead of
        // checking once.
        QTRY_VERIFY(!tab->print_host()->busy());
        // A cancelled dialog must leave no preview requests behind for the render thread.
        QVERIFY(tab->model().printing().wanted_previews().empty());
        // Cancelling must not remember a printer. A missing key and an empty value both count as
        // nothing remembered.
        QVERIFY(!read_config(tab).contains("print_printer") || read_config(tab).value("print_printer").toString().isEmpty());
        // Opening and cancelling again shows that the first cancel left the host able to start
        // anew.
        tab->print_host()->print_document();
        QVERIFY(wait_dialog(tab));
        QTest::mouseClick(wait_dialog(tab)->findChild<QPushButton*>("print-dialog-cancel"), Qt::LeftButton);
        QTRY_VERIFY(!tab->print_host()->busy());
    }

    void dialogsAreSizedFromTheWholeWindow() {
        auto& tab = open_tab(ten_, QSize(1000, 700));
        auto* dialog = open_dialog(tab);
        QVERIFY(dialog);
        // The frame, title bar and edges included, is the dialog's size,
        // centred: a window manager's frame does not push it down.
        QTRY_COMPARE(dialog->frameGeometry().size(), QSize(800, 560));
        // The distance is measured from the outer window and not from the tab inside it, which
        // starts 90 pixels lower.
        QCOMPARE(dialog->frameGeometry().y() - tab.frame->mapToGlobal(QPoint(0, 0)).y(), 70);
        QCOMPARE(dialog->frameGeometry().x() - tab.frame->mapToGlobal(QPoint(0, 0)).x(), 100);
        QTest::mouseClick(dialog->findChild<QPushButton*>("print-dialog-cancel"), Qt::LeftButton);
        QTRY_VERIFY(!tab->print_host()->busy());

        QVERIFY(tab->editor_host()->open_editor(0));
        QWidget* editor = tab->editor_host()->dialog();
        QTRY_VERIFY(editor->isVisible());
        // The editor takes 85 percent of the same window: 850 by 595. The rest of the height, 105,
        // is split into the 52.5 above and below.
        QCOMPARE(editor->size(), QSize(850, 595));
        // 52.5 from the window's top, rounded.
        QCOMPARE(editor->y() - tab.frame->mapToGlobal(QPoint(0, 0)).y(), 53);
        tab->editor_host()->dialog()->reject();
        QTRY_VERIFY(!tab->editor_host()->is_open());
    }

    // On the dark theme the copies and range fields keep a visible edge
    // without focus: the theme's input border.
    void fieldsHaveAnEdgeOnTheDarkTheme() {
        // The theme is shared by the whole process, so the last line of this test sets Light again
        // for the tests that follow.
        ui::kit::Theme::instance().set_mode(theme::ThemeMode::Dark);
        auto& tab = open_tab(ten_, QSize(1000, 700));
        auto* dialog = open_dialog(tab);
        QVERIFY(dialog);
        dialog->findChild<QComboBox*>("print-range")->setCurrentIndex(2);
        // The focus is moved to a button, because a focused field could show a focus edge and hide
        // a missing border.
        dialog->findChild<QPushButton*>("print-dialog-cancel")->setFocus();
        // Lets the focus change be handled before the picture is taken.
        QCoreApplication::processEvents();
        const QImage shot = dialog->grab().toImage();
        for (const char* name : {"print-copies", "print-range-input"}) {
            auto* field = dialog->findChild<QLineEdit*>(name);
            QVERIFY(field && field->isVisible() && !field->hasFocus());
            // The picture is of the whole dialog, so the middle of the field's left edge is
            // converted to the dialog's coordinates.
            const QPoint at = field->mapTo(dialog, QPoint(0, field->height() / 2));
            // The field's left edge against the dialog just beside it.
            const int edge = shot.pixelColor(at).lightness();
            const int outside = shot.pixelColor(at - QPoint(4, 0)).lightness();
            // Lightness runs from 0 to 255 and a step of 20 is asked for: an edge of 60 beside 30
            // passes, one of 45 beside 30 does not. The message names the field and both values.
            QVERIFY2(std::abs(edge - outside) >= 20, qPrintable(QStringLiteral("%1: edge %2, beside %3").arg(name).arg(edge).arg(outside)));
        }
        QTest::mouseClick(dialog->findChild<QPushButton*>("print-dialog-cancel"), Qt::LeftButton);
        QTRY_VERIFY(!tab->print_host()->busy());
        ui::kit::Theme::instance().set_mode(theme::ThemeMode::Light);
    }

    // A box that the window raises while the print dialog is open (an open
    // error of a hand-off) stands over the dialog, takes Return as the window
    // system delivers it, and gives the keyboard back to the dialog.
    void boxOverThePrintDialogIsAnswered() {
        auto& tab = open_tab(ten_);
        auto* dialog = open_dialog(tab);
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isActiveWindow());
        // The error is raised for the tab's window, not for the dialog, as the window itself would
        // do it. Finding the right parent is left to the message box code.
        message_box::show_open_error(tab->view()->window(), "/docs/damaged.pdf", values::OpenErrorKind::Format);
        QWidget* box = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (box = visible_box()) != nullptr; }, 5000));
        // The window system keeps a window above its transient parent, so the parent has to be the
        // dialog. With the main window as parent the box could end up behind the dialog.
        QCOMPARE(box->windowHandle()->transientParent(), dialog->windowHandle());
        QTRY_VERIFY(box->isActiveWindow());
        // The key goes to the window and not to a chosen widget, so it reaches the button only if
        // the box really directs its keys there.
        QTest::keyClick(box->windowHandle(), Qt::Key_Return);
        QTRY_VERIFY(!box->isVisible());
        QTRY_VERIFY(dialog->isActiveWindow());
        QTest::mouseClick(dialog->findChild<QPushButton*>("print-dialog-cancel"), Qt::LeftButton);
        QTRY_VERIFY(!tab->print_host()->busy());
    }

    void refusals() {
        auto& tab = open_tab(forbidden_);
        // The second round shows that a refusal leaves the host free: the same request gets the
        // same box again, and busy() is false after each.
        for (int i = 0; i < 2; ++i) {
            tab->print_host()->print_document();
            QCOMPARE(take_box_message().value_or("none"), t("print.not_allowed"));
            QVERIFY(!tab->print_host()->busy());
        }

        auto& plain = open_tab(ten_);
        QWidget window;
        auto store = std::make_shared<SettingsStore>(SettingsFile::in(settings_dir().toStdString()));
        // This host is built by hand so that it can be given a backend without printers. The tab
        // keeps ownership of the model, hence the shared pointer with an empty deleter. Page and
        // rotation are fixed at 0, as no view is involved.
        ui::print::PrintHost host(&window, std::shared_ptr<model::MainModel>(&plain->model(), [](auto*) {}), store,
                                 {.current_page = [] { return 0; }, .rotation = [] { return 0; }},
                                 std::make_shared<NoPrinters>());
        host.print_document();
        QCOMPARE(take_box_message().value_or("none"), t("print.failed_no_printer"));
        QVERIFY(!host.busy());
    }

    void printsPagesWithCopiesAndRemembersThePrinter() {
        auto& tab = open_tab(ten_);
        auto* dialog = open_dialog(tab);
        dialog->findChild<QComboBox*>("print-range")->setCurrentIndex(2);
        dialog->findChild<QLineEdit*>("print-range-input")->setText("1-3");
        dialog->findChild<QLineEdit*>("print-copies")->setText("2");
        // Earlier tests may have left files in this folder, so the job is recognised by one file
        // more than before.
        const auto before = outputs(cupsd_->output_dir("pdf")).size();
        QTest::mouseClick(dialog->findChild<QPushButton*>("print-dialog-ok"), Qt::LeftButton);
        auto* progress = tab->print_host()->progress_dialog();
        QVERIFY(progress);
        // The progress counts the chosen pages once: range 1-3 with 2 copies shows 3, not 6.
        QCOMPARE(progress->progress_text(), QStringLiteral("0 / 3"));
        // The progress window may be deleted when the job ends. The QPointer then turns null,
        // where a plain pointer would dangle.
        QPointer<QWidget> watched(progress);
        QTRY_VERIFY_WITH_TIMEOUT(!tab->print_host()->busy(), 60000);
        QTRY_VERIFY(!watched || !watched->isVisible());
        // Gives a late box time to appear before the test claims that there is none.
        QTest::qWait(200);
        QVERIFY(!visible_box());

        // The host is free once the job is handed over, but the queue writes its file later, so
        // the file needs a wait of its own.
        QTRY_COMPARE_WITH_TIMEOUT(outputs(cupsd_->output_dir("pdf")).size(), before + 1, 60000);
        // Three pages times two copies make 6 pages in one file. The count is polled too, since
        // the file can be seen before it is complete.
        QTRY_COMPARE_WITH_TIMEOUT(pdf_pages(newest(cupsd_->output_dir("pdf"))), 6, 20000);
        const auto config = read_config(tab);
        QCOMPARE(config.value("print_printer").toString(), QStringLiteral("pdf"));
        // The settings are stored by printer name, as hex text of the platform's option bytes, so
        // they are decoded in two steps before they can be checked.
        const auto hex = config.value("print_settings").toObject().value("pdf").toString().toStdString();
        const auto bytes = print::decode_hex(hex);
        QVERIFY(bytes);
        const auto options = platform::parse_print_options(*bytes);
        QVERIFY(options && options->contains("media"));
        // The number of copies belongs to one job and must not come back with the remembered
        // settings.
        QVERIFY(!options->contains("copies"));
    }

    void letterQueueChangesTheSheetAndGetsTheJob() {
        auto& tab = open_tab(ten_);
        auto* dialog = open_dialog(tab);
        QVERIFY(dialog);
        const auto a4 = dialog->preview()->sheet();
        auto* printers = dialog->findChild<QComboBox*>("print-printer");
        printers->setCurrentIndex(printers->findText("letter"));
        // Checked right after the change, before events run: OK stays off until the new printer's
        // setup has arrived, so that no job can start with the old printer's settings.
        QVERIFY(!dialog->findChild<QPushButton*>("print-dialog-ok")->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(dialog->state().printer_name()), QStringLiteral("letter"),
                                  20000);
        const auto letter = dialog->preview()->sheet();
        // Letter is wider and lower than A4, about 216 by 279 mm against 210 by 297. Height to
        // width is therefore about 1.29 instead of 1.41, and the preview sheet comes out clearly
        // lower.
        QVERIFY(letter.paper_height / 1 < a4.paper_height - 20);
        QVERIFY(dialog->findChild<QPushButton*>("print-dialog-ok")->isEnabled());
        const auto before = outputs(cupsd_->output_dir("letter")).size();
        QTest::mouseClick(dialog->findChild<QPushButton*>("print-dialog-ok"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!tab->print_host()->busy(), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(outputs(cupsd_->output_dir("letter")).size(), before + 1, 60000);
    }

    void monochromePreferencesMakeTheNextPreviewGrey() {
        auto& tab = open_tab(ten_);
        auto* dialog = open_dialog(tab);
        // Preview parameters come only after the dialog has worked out its first preview, so their
        // presence is awaited before their content is read.
        QTRY_VERIFY(tab->model().printing().preview_params().has_value());
        QVERIFY(!tab->model().printing().preview_params()->grey);
        QTest::mouseClick(dialog->findChild<QPushButton*>("print-preferences"), Qt::LeftButton);
        ui::print::PrinterPreferencesDialog* prefs = nullptr;
        // The preferences open after the click as a child of the print dialog, so the search is
        // repeated until the child exists.
        QTRY_VERIFY_WITH_TIMEOUT((prefs = dialog->findChild<ui::print::PrinterPreferencesDialog*>()) != nullptr, 20000);
        auto* colour = prefs->combo("print-color-mode");
        QVERIFY2(colour, "the test queue offers a colour mode");
        // Looks the entry up by its option value, not by its label, so the test does not depend on
        // the wording shown.
        const int mono = colour->findData("monochrome");
        QVERIFY(mono >= 0);
        colour->setCurrentIndex(mono);
        QTest::mouseClick(prefs->findChild<QPushButton*>("print-pref-ok"), Qt::LeftButton);
        // The choice first reaches the dialog's settings and from there the next preview request,
        // so the two are awaited in that order.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->state().settings().color, 20000);
        QTRY_VERIFY(tab->model().printing().preview_params()->grey);
        QTest::mouseClick(dialog->findChild<QPushButton*>("print-dialog-cancel"), Qt::LeftButton);
        QTRY_VERIFY(!tab->print_host()->busy());
    }

    void landscapePreferencesTurnTheSheetAndThePrintedPages() {
        // One line at the top of each page shows which way the page lies.
        fixtures::DocSpec spec;
        for (int i = 0; i < 5; ++i) spec.pages.push_back({.lines = {"Across page " + std::to_string(i + 1)}});
        const std::string across = dir_.filePath("across.pdf").toStdString();
        QVERIFY(fixtures::write_pdf(across, spec));
        auto& tab = open_tab(across);
        auto* dialog = open_dialog(tab);
        QVERIFY(dialog);
        QTRY_VERIFY(tab->model().printing().preview_params().has_value());
        const auto upright = dialog->preview()->sheet();
        QTest::mouseClick(dialog->findChild<QPushButton*>("print-preferences"), Qt::LeftButton);
        ui::print::PrinterPreferencesDialog* prefs = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((prefs = dialog->findChild<ui::print::PrinterPreferencesDialog*>()) != nullptr, 20000);
        auto* orientation = prefs->combo("orientation-requested");
        QVERIFY(orientation);
        QCOMPARE(orientation->currentData().toString(), QStringLiteral("portrait"));
        const int landscape = orientation->findData("landscape");
        QVERIFY(landscape >= 0);
        orientation->setCurrentIndex(landscape);
        QTest::mouseClick(prefs->findChild<QPushButton*>("print-pref-ok"), Qt::LeftButton);
        // The new setup has arrived once the paper is wider than high. Reading the sheet earlier
        // would still give the upright one.
        QTRY_VERIFY_WITH_TIMEOUT(dialog->state().settings().metrics.physical_width >
                                     dialog->state().settings().metrics.physical_height,
                                 20000);
        // A4 across: the sheet is as wide as before and about half as high.
        const auto turned = dialog->preview()->sheet();
        // A4 at 300 dpi is 2480 by 3508 pixels. At equal width w the upright sheet is w * 3508 /
        // 2480 high and the turned one w * 2480 / 3508, so their ratio is (2480 / 3508) squared,
        // about 0.5.
        QVERIFY(std::abs(turned.paper_height / upright.paper_height - 2480.0f * 2480.0f / (3508.0f * 3508.0f)) < 0.01f);

        dialog->findChild<QComboBox*>("print-range")->setCurrentIndex(2);
        dialog->findChild<QLineEdit*>("print-range-input")->setText("2-4");
        const auto before = outputs(cupsd_->output_dir("pdf")).size();
        QTest::mouseClick(dialog->findChild<QPushButton*>("print-dialog-ok"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!tab->print_host()->busy(), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(outputs(cupsd_->output_dir("pdf")).size(), before + 1, 60000);
        const auto file = newest(cupsd_->output_dir("pdf"));
        QTRY_COMPARE_WITH_TIMEOUT(pdf_pages(file), 3, 20000);
        // The fed paper stays upright; the page's line runs up it near the
        // left edge, where the page's top lies.
        const fixtures::Ink ink = ink_of(file, cupsd_->dir() + "/ink");
        // The box of the ink must be a real one, so a blank page fails here and does not slip
        // through the comparisons below.
        QVERIFY(ink.right >= ink.left);
        // A line of text is much wider than high. Turned by a quarter it is much higher than wide,
        // and three times is a wide margin for that.
        QVERIFY(ink.bottom - ink.top > 3 * (ink.right - ink.left));
        QVERIFY(ink.right < ink.width / 2);
        // The landscape choice is what the printer remembers.
        const auto hex = read_config(tab).value("print_settings").toObject().value("pdf").toString().toStdString();
        const auto bytes = print::decode_hex(hex);
        QVERIFY(bytes);
        const auto options = platform::parse_print_options(*bytes);
        QVERIFY(options);
        QCOMPARE(QString::fromStdString(options->at("orientation-requested")), QStringLiteral("landscape"));
    }

    // Cancel, and Escape in the progress window as every dialog's Escape.
    void cancelStopsALongJob_data() {
        // The test below runs once for each row, with the row's value fetched as "escape".
        QTest::addColumn<bool>("escape");
        QTest::newRow("cancel button") << false;
        QTest::newRow("escape") << true;
    }
    void cancelStopsALongJob() {
        QFETCH(bool, escape);
        auto& tab = open_tab(sixty_);
        // A changed file prints as bitmaps, page by page.
        fs::last_write_time(sixty_, fs::last_write_time(sixty_) + 1s);
        auto* dialog = open_dialog(tab);
        dialog->findChild<QComboBox*>("print-range")->setCurrentIndex(0);
        QTest::mouseClick(dialog->findChild<QPushButton*>("print-dialog-ok"), Qt::LeftButton);
        auto* progress = tab->print_host()->progress_dialog();
        QVERIFY(progress);
        auto* cancel = progress->findChild<QPushButton*>("print-cancel");
        if (escape) {
            // As the window system gives it: to what has the keys in the active progress window.
            QVERIFY(QTest::qWaitForWindowActive(progress));
            // Falls back to the window itself when no widget has the focus. The next check makes
            // sure that the key goes to the progress window and not to another one.
            QWidget* keys = QApplication::focusWidget() ? QApplication::focusWidget() : progress;
            QCOMPARE(keys->window(), progress);
            QTest::keyClick(keys, Qt::Key_Escape);
        } else {
            QTest::mouseClick(cancel, Qt::LeftButton);
        }
        // The three checks follow the click without a wait: the button must change its text and
        // switch off at once, so that cancelling cannot be asked twice, while the window stays up.
        QCOMPARE(cancel->text().toStdString(), t("print.cancelling"));
        QVERIFY(!cancel->isEnabled());
        QVERIFY2(progress->isVisible(), "the dialog waits for the job to end");
        QTRY_VERIFY_WITH_TIMEOUT(!tab->print_host()->busy(), 120000);
        QTest::qWait(200);
        QVERIFY(!visible_box());
        // The scheduler may record the end of the job a little after the host is free, so its
        // state is polled.
        QTRY_COMPARE_WITH_TIMEOUT(newest_job_state("pdf"), IPP_JSTATE_CANCELED, 20000);
    }

    // Cancel while the pages go as bands (a changed file, to a queue that
    // takes PDF): once the first page has gone, the next is being drawn and
    // sent. The window closes, the job ends cancelled at the scheduler,
    // nothing of it waits there or is printed, and the tab is free again.
    void cancelDuringBandsEndsTheJobCleanly() {
        auto& tab = open_tab(sixty_);
        fs::last_write_time(sixty_, fs::last_write_time(sixty_) + 1s);
        auto* dialog = open_dialog(tab);
        QVERIFY(dialog);
        dialog->findChild<QComboBox*>("print-range")->setCurrentIndex(0);
        // The scheduler still lists the jobs of earlier tests, so their ids are noted to tell the
        // new job from them.
        const auto jobs_before = job_states("pdf");
        const auto outputs_before = outputs(cupsd_->output_dir("pdf")).size();
        QTest::mouseClick(dialog->findChild<QPushButton*>("print-dialog-ok"), Qt::LeftButton);
        QPointer<ui::print::PrintProgressDialog> progress(tab->print_host()->progress_dialog());
        QVERIFY(progress);
        // Counts the finished pages, with 0 while the model has no progress to report.
        const auto done = [&] {
            const auto p = tab->model().printing().progress();
            return p ? p->done : 0;
        };
        // Waiting for the first finished page places the cancel in the middle of the sending and
        // not before it.
        QVERIFY(QTest::qWaitFor([&] { return done() >= 1; }, 120000));
        QVERIFY2(done() < 60, "the job is still under way");
        QTest::mouseClick(progress->findChild<QPushButton*>("print-cancel"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!progress || !progress->isVisible(), 60000);
        QTRY_VERIFY(!tab->print_host()->busy());
        QVERIFY(!visible_box());
        // lpstat -o lists the jobs that are not finished, so empty output means that none waits or
        // runs.
        QTRY_VERIFY_WITH_TIMEOUT(run_output("lpstat -o pdf").empty(), 20000);
        int made = 0;
        // Goes through the jobs that are not in the list from before. Each of them has to be
        // cancelled, and exactly one must have been made, so a job silently sent again would be
        // noticed.
        for (const auto& [id, state] : job_states("pdf")) {
            bool old = false;
            for (const auto& job : jobs_before) old = old || job.first == id;
            if (old) continue;
            ++made;
            QCOMPARE(state, IPP_JSTATE_CANCELED);
        }
        QCOMPARE(made, 1);
        // The number of files is unchanged: not even the pages sent before the cancel were
        // printed.
        QCOMPARE(outputs(cupsd_->output_dir("pdf")).size(), outputs_before);
    }

    // Cancel and Escape while a direct job's PDF is going to the scheduler
    // (its spool is growing): the window stays up, the job ends cancelled
    // there, and nothing of it is left there or printed.
    void cancelWhileADirectJobIsSent_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("cancel button") << false;
        QTest::newRow("escape") << true;
    }
    void cancelWhileADirectJobIsSent() {
        QFETCH(bool, escape);
        // 24 pages of 4 MiB images: the unchanged file goes direct, in many parts.
        const std::string images = dir_.filePath("images.pdf").toStdString();
        // The file is made in the first row and used again in the second. At 24 times 4 MiB it
        // holds about 96 MiB of images, enough for the sending to last until the cancel.
        if (!fs::exists(images)) QVERIFY(fixtures::write_bytes(images, fixtures::pages_with_large_images(24, 4 << 20)));
        auto& tab = open_tab(images);
        auto* dialog = open_dialog(tab);
        QVERIFY(dialog);
        dialog->findChild<QComboBox*>("print-range")->setCurrentIndex(0);
        const auto jobs_before = job_states("pdf");
        const auto outputs_before = outputs(cupsd_->output_dir("pdf")).size();
        // Earlier jobs may still have files in the spool, so only the growth from here counts.
        const std::uintmax_t spooled_before = spooled();
        QTest::mouseClick(dialog->findChild<QPushButton*>("print-dialog-ok"), Qt::LeftButton);
        QPointer<ui::print::PrintProgressDialog> progress(tab->print_host()->progress_dialog());
        QVERIFY(progress);
        // The scheduler has been given a part of the document.
        QVERIFY(QTest::qWaitFor([&] { return spooled() > spooled_before + (1u << 20); }, 60000));
        QVERIFY(progress && progress->isVisible());
        auto* cancel = progress->findChild<QPushButton*>("print-cancel");
        if (escape) {
            QVERIFY(QTest::qWaitForWindowActive(progress));
            // The data() call gives both branches of the choice a plain pointer type.
            QWidget* keys = QApplication::focusWidget() ? QApplication::focusWidget() : progress.data();
            QCOMPARE(keys->window(), progress.data());
            QTest::keyClick(keys, Qt::Key_Escape);
        } else {
            QTest::mouseClick(cancel, Qt::LeftButton);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!tab->print_host()->busy(), 60000);
        QTRY_VERIFY(!progress || !progress->isVisible());
        QVERIFY(!visible_box());
        // Every job that came of it is cancelled, none waits or runs.
        QTRY_VERIFY_WITH_TIMEOUT(run_output("lpstat -o pdf").empty(), 20000);
        int made = 0;
        for (const auto& [id, state] : job_states("pdf")) {
            bool old = false;
            for (const auto& job : jobs_before) old = old || job.first == id;
            if (old) continue;
            ++made;
            QCOMPARE(state, IPP_JSTATE_CANCELED);
        }
        QCOMPARE(made, 1);
        QCOMPARE(outputs(cupsd_->output_dir("pdf")).size(), outputs_before);
        // The tab still holds its document.
        QCOMPARE(tab->model().page_count(), std::size_t{24});
    }

    void aQueueThatStartsRejectingFailsAfterTheProgress() {
        auto& tab = open_tab(ten_);
        auto* dialog = open_dialog(tab);
        auto* printers = dialog->findChild<QComboBox*>("print-printer");
        printers->setCurrentIndex(printers->findText("later"));
        // The dialog must have finished taking up the printer before the queue is closed. The
        // refusal then comes when the job starts and not while the printer's setup is being read.
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(dialog->state().printer_name()), QStringLiteral("later"),
                                  20000);
        QVERIFY(cupsd_->run("cupsreject later"));
        QTest::mouseClick(dialog->findChild<QPushButton*>("print-dialog-ok"), Qt::LeftButton);
        // The progress window goes away when the job fails, possibly before the box is answered,
        // so it is watched through a QPointer.
        QPointer<QWidget> progress(tab->print_host()->progress_dialog());
        QCOMPARE(take_box_message().value_or("none"), t("print.failed_printer"));
        QVERIFY(!progress || !progress->isVisible());
        QVERIFY(!tab->print_host()->busy());
        // Opens the queue again, so the scheduler is left as initTestCase set it up.
        QVERIFY(cupsd_->run("cupsaccept later"));
    }

private:
    // Every job of a queue at the scheduler, with its state.
    static std::vector<std::pair<int, ipp_jstate_t>> job_states(const std::string& queue) {
        std::vector<std::pair<int, ipp_jstate_t>> states;
        cups_job_t* jobs = nullptr;
        const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
        for (int i = 0; i < count; ++i) states.emplace_back(jobs[i].id, jobs[i].state);
        cupsFreeJobs(count, jobs);
        return states;
    }

    // The bytes in the scheduler's spool, where a document lands as it is received.
    std::uintmax_t spooled() const {
        std::uintmax_t total = 0;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(cupsd_->dir() + "/spool", ec))
            if (e.is_regular_file(ec)) total += e.file_size(ec);
        return total;
    }

    // One opened tab with what keeps it alive. With a window, frame owns the tab's widget as its
    // child and widget stays empty. Without one, widget owns it directly. Setting both would give
    // the widget two owners.
    struct Tab {
        std::unique_ptr<QWidget> frame;  // the window around the tab, when it has one
        std::unique_ptr<QWidget> widget;
        ui::shell::DocumentTab* tab = nullptr;
        QString settings;
        // Lets a test write tab->view() for the document tab, while tab.frame and tab.settings
        // reach the members here.
        ui::shell::DocumentTab* operator->() const { return tab; }
    };

    // Makes a new numbered folder at each call, "1", "2" and so on, so no two stores share a
    // config file.
    QString settings_dir() {
        const QString folder = settings_root_.filePath(QString::number(++settings_count_));
        QDir().mkpath(folder);
        return folder;
    }

    // With `window`, the tab lies in a window of that size below 90 px of bars.
    Tab& open_tab(const std::string& path, QSize window = {}) {
        auto holder = std::make_shared<Tab>();
        holder->settings = settings_dir();
        holder->tab = ui::shell::DocumentTab::create(service_->new_model<model::MainModel>(),
                                          std::make_shared<SettingsStore>(SettingsFile::in(holder->settings.toStdString())),
                                          nullptr);
        if (window.isValid()) {
            holder->frame = std::make_unique<QWidget>();
            holder->frame->resize(window);
            holder->tab->widget()->setParent(holder->frame.get());
            // Leaves 90 pixels above the tab and 30 below it: a window 700 high gives a tab 580
            // high.
            holder->tab->widget()->setGeometry(0, 90, window.width(), window.height() - 120);
            holder->frame->show();
        } else {
            holder->widget.reset(holder->tab->widget());
            holder->widget->resize(1000, 800);
            holder->widget->show();
        }
        holder->tab->open_document(path);
        // Loading runs on the render thread, so the tab is of use to a test only when the model
        // knows its pages.
        QTest::qWaitFor([&] { return holder->tab->model().page_count() > 0; }, 20000);
        // Holders stay in the list until cleanupTestCase, so the returned reference stays valid
        // for the rest of the test, even when another tab is opened.
        tabs_.push_back(holder);
        return *holder;
    }

    // Returns null when no visible dialog appears within 20 seconds. Existing is not enough, since
    // the tests click in the dialog and take pictures of it.
    ui::print::PrintDialog* wait_dialog(const Tab& tab) {
        if (!QTest::qWaitFor([&] { return tab->print_host()->dialog() && tab->print_host()->dialog()->isVisible(); },
                             20000))
            return nullptr;
        return tab->print_host()->dialog();
    }

    ui::print::PrintDialog* open_dialog(const Tab& tab) {
        tab->print_host()->print_document();
        return wait_dialog(tab);
    }

    QString config_path(const Tab& tab) { return tab.settings + "/config.json"; }

    // A file that is missing or does not parse gives an empty object, so looking up a key yields
    // an empty text and not an error.
    QJsonObject read_config(const Tab& tab) {
        QFile file(config_path(tab));
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    // Chooses by the time of the last change, because the file names are the queue's own. An empty
    // folder gives an empty path.
    static fs::path newest(const std::string& dir) {
        fs::path best;
        for (const auto& f : outputs(dir))
            if (best.empty() || fs::last_write_time(f) > fs::last_write_time(best)) best = f;
        return best;
    }

    std::unique_ptr<fixtures::PrivateCupsd> cupsd_;
    std::shared_ptr<engine::PdfiumService> service_;
    QTemporaryDir dir_;
    QTemporaryDir settings_root_;
    int settings_count_ = 0;
    std::string ten_;
    std::string sixty_;
    std::string forbidden_;
    // Shared pointers, so that growth of the vector moves the pointers and not the tabs that the
    // tests hold references to.
    std::vector<std::shared_ptr<Tab>> tabs_;
};

// Supplies a main function with a QApplication, which the widgets and the posted render results
// need.
QTEST_MAIN(PrintFlowTest)
#include "print_flow_test.moc"
