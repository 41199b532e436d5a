// Selecting and copying text, and following links, in the page view with
// the real render thread. External links go to a recorder, never a browser.

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "core/i18n/translations.h"
#include "ui/kit/emphasis.h"
#include "ui/kit/theme_registry.h"
#include "core/config/settings_store.h"
#include "core/engine/pdfium_service.h"
#include "core/model/main_model.h"
#include "pdf_builder.h"
#include "ui/kit/app_colors.h"
#include "ui/viewer/link_dialog.h"
#include "ui/viewer/main_view.h"
#include "ui_service.h"

using ui::viewer::MainView;

namespace {

constexpr int kLinesPerPage = 3;
constexpr double kPageHeight = 792;
// The builder writes the first baseline 60 points below the top, 20 apart.
double baseline(int line) { return kPageHeight - 60 - 20.0 * line; }

fixtures::LinkSpec link_on_line(int line) {
    return {.left = 50, .bottom = baseline(line) - 4, .right = 300, .top = baseline(line) + 14};
}

const std::string kWebLink = "https://example.org/docs?x=1";
const std::string kMisleadingLink = "https://good.example\\@evil.example/";

// Page 1: text lines, then lines covered by an internal link, a web link, a
// file link (which the engine drops) and a web link the strict check refuses.
fixtures::DocSpec linked_doc() {
    fixtures::DocSpec doc = fixtures::text_pages(3, kLinesPerPage);
    auto& page = doc.pages[0];
    for (const char* text : {"Go to page 3", "Web link", "File link", "Misleading link"}) page.lines.push_back(text);
    auto internal = link_on_line(3);
    internal.page = 2;
    auto web = link_on_line(4);
    web.uri = kWebLink;
    auto file = link_on_line(5);
    file.uri = "file:///etc/passwd";
    auto misleading = link_on_line(6);
    misleading.uri = kMisleadingLink;
    page.links = {internal, web, file, misleading};
    return doc;
}

// The view point over a point of page 0 (PDF points, y up).
QPoint area_point_of(MainView& view, double x, double y) {
    auto& s = view.state();
    const auto layout = s.layout();
    const viewer::Rect r = viewer::page_rect_to_view({float(x), float(y), float(x), float(y)}, s.pages()[0],
                                                     s.rotation, layout.scale,
                                                     viewer::page_left(layout, 0, s.scroll_offset.x),
                                                     layout.page_tops[0] - s.scroll_offset.y);
    return QPoint(static_cast<int>(std::lround(r.left)), static_cast<int>(std::lround(r.top)));
}

void mouse(QWidget* target, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(local), QPointF(target->mapToGlobal(local)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

void click(MainView& view, QPoint at) {
    mouse(view.page_area(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    mouse(view.page_area(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

QPoint on_line(MainView& view, int line) { return area_point_of(view, 120, baseline(line) + 5); }

QWidget* visible_top_level(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(name) && w->isVisible()) return w;
    return nullptr;
}

// A visible link dialog, also when it sits inside the view's window.
QWidget* link_dialog() {
    for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == QStringLiteral("link-dialog") && w->isVisible()) return w;
    return nullptr;
}

std::string expected_line(int page, int line) {
    return "Page " + std::to_string(page + 1) + " line " + std::to_string(line) +
           " The quick brown fox jumps over the lazy dog";
}

}  // namespace

class SelectionLinkTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        auto started = fixtures::start_ui_service();
        QVERIFY2(!started.error, started.error ? started.error->detail.c_str() : "");
        service_ = std::move(started.service);
        linked_ = dir_.filePath(QStringLiteral("linked.pdf"));
        QVERIFY(fixtures::write_pdf(linked_.toStdString(), linked_doc()));
        long_ = dir_.filePath(QStringLiteral("long.pdf"));
        QVERIFY(fixtures::write_pdf(long_.toStdString(), fixtures::text_pages(60, kLinesPerPage)));
        ui::viewer::set_url_handler([this](const std::string& uri) { opened_.push_back(uri); });
    }

    void cleanupTestCase() {
        ui::viewer::set_url_handler({});
        service_.reset();
    }

    // Dragging over the first line selects it, paints it and ctrl-c copies it.
    void dragAcrossTheFirstLineCopiesIt() {
        auto view = open_view(linked_);
        QVERIFY(wait_for_text(*view, 0));
        QGuiApplication::clipboard()->clear();
        QWidget* area = view->page_area();
        const QPoint from = area_point_of(*view, 40, baseline(0) + 5);  // in the margin before the line
        const QPoint to = area_point_of(*view, 590, baseline(0) + 5);   // past its end
        mouse(area, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        mouse(area, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
        mouse(area, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        mouse(area, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        QVERIFY(view->selection().selection());
        QVERIFY(!view->selection().selecting());

        view->run_frame();
        const auto fill = viewer::with_alpha(ui::kit::AppColors::global().selection, 0.35f);
        int quads = 0;
        for (const auto& item : view->display_list())
            if (item.kind == viewer::PaintItem::Kind::Fill && item.colour == fill) ++quads;
        QCOMPARE(quads, 1);

        QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromStdString(expected_line(0, 0)));
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        QVERIFY(mime && !mime->hasHtml());

        // A plain click removes the selection again.
        click(*view, from);
        QVERIFY(!view->selection().selection());
    }

    // Select all on 60 pages waits for the whole text, then copies it once.
    void selectAllCopiesEveryPage() {
        auto view = open_view(long_);
        QTRY_VERIFY_WITH_TIMEOUT(view->state().page_count() == 60, 15000);
        view->run_frame();
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        view->setFocus();
        QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
        QVERIFY(view->selection().copy_pending() || view->model().text().all_text_complete());
        QTRY_VERIFY_WITH_TIMEOUT(!view->selection().copy_pending(), 30000);
        QVERIFY(view->model().text().all_text_complete());

        std::string want;
        for (int page = 0; page < 60; ++page)
            for (int line = 0; line < kLinesPerPage; ++line) {
                if (!want.empty()) want += '\n';
                want += expected_line(page, line);
            }
        QCOMPARE(QGuiApplication::clipboard()->text().toStdString(), want);
    }

    // A copy still waiting when another document opens is dropped.
    void openingDropsAWaitingCopy() {
        auto view = open_view(long_);
        QTRY_VERIFY_WITH_TIMEOUT(view->state().page_count() == 60, 15000);
        view->run_frame();
        QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
        view->select_all();
        view->copy_selection();
        QVERIFY(view->selection().copy_pending());
        open_in(*view, linked_);
        QVERIFY(!view->selection().copy_pending());
        QVERIFY(!view->selection().selection());
        QTRY_VERIFY_WITH_TIMEOUT(view->state().page_count() == 3, 15000);
        QTest::qWait(200);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    }

    // The hand over a link, the I-beam elsewhere; an internal link jumps and Alt+Left comes back.
    void internalLinkJumpsAndBackReturns() {
        auto view = open_view(linked_);
        QVERIFY(wait_for_text(*view, 0));
        auto& s = view->state();
        view->page_move({float(on_line(*view, 3).x()), float(on_line(*view, 3).y())});
        QVERIFY(view->link_hovered());
        QCOMPARE(view->page_area()->cursor().shape(), Qt::PointingHandCursor);
        view->page_move({float(on_line(*view, 1).x()), float(on_line(*view, 1).y())});
        QVERIFY(!view->link_hovered());
        QCOMPARE(view->page_area()->cursor().shape(), Qt::IBeamCursor);

        click(*view, on_line(*view, 3));
        QVERIFY(!view->selection().selection());
        QTRY_VERIFY_WITH_TIMEOUT(!s.animating(), 5000);
        view->run_frame();
        QCOMPARE(s.current_page, std::uint64_t{2});
        QCOMPARE(s.back_stack, std::vector<std::uint64_t>{0});

        QTest::keyClick(view.get(), Qt::Key_Left, Qt::AltModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!s.animating(), 5000);
        view->run_frame();
        QCOMPARE(s.current_page, std::uint64_t{0});
        QCOMPARE(s.forward_stack, std::vector<std::uint64_t>{2});
    }

    // Refused links never reach the handler: the engine drops file links,
    // and the viewer's stricter check refuses the rest with a message.
    void refusedLinksOpenNothing() {
        auto view = open_view(linked_);
        QVERIFY(wait_for_text(*view, 0));
        opened_.clear();
        click(*view, on_line(*view, 5));  // the file link: plain text to the view
        QTest::qWait(100);
        QVERIFY(!link_dialog());
        QVERIFY(!visible_top_level("message-box"));

        click(*view, on_line(*view, 6));
        QWidget* box = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (box = visible_top_level("message-box")) != nullptr; }, 5000));
        QVERIFY(!link_dialog());
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_VERIFY(!box->isVisible());
        QVERIFY(opened_.empty());
    }

    // Skip + Cancel keeps asking; skip + Open opens once and from then on
    // links open without the dialog, in another tab too. Last: the choice
    // holds for the rest of the process.
    void externalLinkAsksUntilSkipped() {
        auto view = open_view(linked_);
        QVERIFY(wait_for_text(*view, 0));
        opened_.clear();
        QVERIFY(!ui::viewer::link_confirmation_skipped());

        click(*view, on_line(*view, 4));
        QWidget* dialog = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (dialog = link_dialog()) != nullptr; }, 5000));
        auto* uri = dialog->findChild<QLabel*>(QStringLiteral("link-uri"));
        QVERIFY(uri);
        QCOMPARE(uri->text(), QString::fromStdString(kWebLink));
        QCOMPARE(uri->textFormat(), Qt::PlainText);
        // Open is the emphasised button, drawn on the theme's primary colour.
        auto* open = dialog->findChild<QPushButton*>(QStringLiteral("link-open"));
        // The keys start on Open, not on the box a Space would tick, and a
        // reader hears the question as the dialog's description.
        QCOMPARE(dialog->focusWidget(), static_cast<QWidget*>(open));
        QAccessibleInterface* asked = QAccessible::queryAccessibleInterface(dialog);
        QVERIFY(asked->text(QAccessible::Description).startsWith(QString::fromStdString(translations::t("link.message"))));
        QVERIFY(asked->text(QAccessible::Description).contains(QString::fromStdString(kWebLink)));
        const QImage drawn = open->grab().toImage();
        QVERIFY(ui::kit::is_emphasised(open));
        QCOMPARE(drawn.pixelColor(drawn.width() / 2, 3),
                 ui::kit::to_qcolor(ui::kit::Theme::instance().state().color(theme::ColorKey::PrimaryBackground)));
        QVERIFY(!ui::kit::is_emphasised(dialog->findChild<QPushButton*>(QStringLiteral("link-cancel"))));
        dialog->findChild<QCheckBox*>(QStringLiteral("link-skip-confirm"))->setChecked(true);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("link-cancel")), Qt::LeftButton);
        QTRY_VERIFY(!link_dialog());
        QVERIFY(opened_.empty());
        QVERIFY(!ui::viewer::link_confirmation_skipped());

        click(*view, on_line(*view, 4));
        QVERIFY(QTest::qWaitFor([&] { return (dialog = link_dialog()) != nullptr; }, 5000));
        QVERIFY(!dialog->findChild<QCheckBox*>(QStringLiteral("link-skip-confirm"))->isChecked());
        dialog->findChild<QCheckBox*>(QStringLiteral("link-skip-confirm"))->setChecked(true);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("link-open")), Qt::LeftButton);
        QTRY_VERIFY(!link_dialog());
        QCOMPARE(opened_, std::vector<std::string>{kWebLink});
        QVERIFY(ui::viewer::link_confirmation_skipped());

        auto second = open_view(linked_);
        QVERIFY(wait_for_text(*second, 0));
        click(*second, on_line(*second, 4));
        QTest::qWait(100);
        QVERIFY(!link_dialog());
        QCOMPARE(opened_, (std::vector<std::string>{kWebLink, kWebLink}));

        // The skip choice does not reach refused links.
        click(*second, on_line(*second, 6));
        QWidget* box = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (box = visible_top_level("message-box")) != nullptr; }, 5000));
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_VERIFY(!box->isVisible());
        QCOMPARE(opened_.size(), std::size_t{2});
    }

private:
    std::shared_ptr<SettingsStore> fresh_settings() {
        const QString folder = settings_root_.filePath(QString::number(++settings_count_));
        QDir().mkpath(folder);
        return std::make_shared<SettingsStore>(SettingsFile::in(folder.toStdString()));
    }

    static void open_in(MainView& view, const QString& file) {
        const float scale = view.begin_document();
        view.model().open(file.toStdString(), std::nullopt, 0, scale);
    }

    std::unique_ptr<MainView> open_view(const QString& file) {
        auto view = std::make_unique<MainView>(service_->new_model<model::MainModel>(), fresh_settings());
        view->resize(800, 600);
        view->show();
        open_in(*view, file);
        return view;
    }

    // The page's text and links are in the model and the view has laid it out.
    static bool wait_for_text(MainView& view, std::uint64_t page) {
        const bool ok = QTest::qWaitFor(
            [&] { return view.state().page_count() > 0 && view.model().text().page_links().contains(page); }, 15000);
        view.run_frame();
        return ok && view.model().has_page_text(page);
    }

    QTemporaryDir dir_;
    QTemporaryDir settings_root_;
    int settings_count_ = 0;
    QString linked_;
    QString long_;
    std::vector<std::string> opened_;
    std::shared_ptr<engine::PdfiumService> service_;
};

QTEST_MAIN(SelectionLinkTest)
#include "selection_link_test.moc"
