// The print dialog over a window, with the real render thread on a
// three-page document: what a reader is told of its fields, where the keys
// go, and how the range field is framed. The dialog is shown from a printer
// list made here; no scheduler is asked.
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

#include "core/i18n/translations.h"
#include "core/model/main_model.h"
#include "pdf_builder.h"
#include "platform/printing.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/key_dispatcher.h"
#include "ui/kit/theme_registry.h"
#include "ui/print/print_dialog.h"
#include "ui/print/print_preview.h"
#include "ui_service.h"

namespace {

QString name_of(QWidget* w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); }

// The labels a reader says with a field.
QStringList labels_of(QWidget* w) {
    QStringList out;
    for (const auto& [other, relation] : QAccessible::queryAccessibleInterface(w)->relations(QAccessible::Label))
        out << other->text(QAccessible::Name);
    return out;
}

// A4 at 72 dpi with a quarter inch all round.
::print::PrinterList two_printers() {
    ::print::PrinterList list;
    list.names = {"other", "pdf"};
    list.selected = 1;
    list.settings.metrics = {.physical_width = 595,
                             .physical_height = 842,
                             .physical_offset_x = 18,
                             .physical_offset_y = 18,
                             .printable_width = 559,
                             .printable_height = 806,
                             .dpi_x = 72,
                             .dpi_y = 72};
    return list;
}

}  // namespace

class PrintDialogTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::shared_ptr<engine::PdfiumService> service_;
    std::shared_ptr<model::MainModel> model_;
    std::unique_ptr<QWidget> window_;
    ui::print::PrintDialog* dialog_ = nullptr;

    template <class T>
    T* child(const char* name) const {
        T* found = dialog_->findChild<T*>(QString::fromLatin1(name));
        [&] { QVERIFY2(found, name); }();
        return found;
    }

private slots:
    void initTestCase() {
        auto started = fixtures::start_ui_service();
        QVERIFY2(!started.error, started.error ? started.error->detail.c_str() : "");
        service_ = std::move(started.service);
        translations::load_locales(TARVOK_BIN_DIR "/locales");
        translations::set_locale("en");
        const std::string file = dir_.filePath("three.pdf").toStdString();
        QVERIFY(fixtures::write_pdf(file, fixtures::text_pages(3)));
        model_ = service_->new_model<model::MainModel>();
        model_->open(file, std::nullopt, 0, 1);
        QTRY_VERIFY_WITH_TIMEOUT(model_->document().has_pages(), 10000);
    }

    void init() {
        window_ = std::make_unique<QWidget>();
        window_->resize(1000, 700);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        dialog_ = new ui::print::PrintDialog(two_printers(), 3, 0, 0, model_, platform::system_print_backend(), {},
                                             window_.get());
        dialog_->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog_));
        QApplication::setActiveWindow(dialog_);
        QTRY_VERIFY(dialog_->isActiveWindow());
    }

    void cleanup() {
        delete dialog_;
        dialog_ = nullptr;
        window_.reset();
        ui::kit::Theme::instance().set_mode(theme::ThemeMode::Light);
    }

    void cleanupTestCase() {
        model_.reset();
        service_.reset();
    }

    // Each field is said with its label; the range field and the preview
    // have names of their own, and the preview says the page it shows.
    void fieldsAreToldByTheirLabels() {
        struct Field {
            const char* id;
            QString name;  // empty: the field's own value (a drop-down on this system)
            QString label;
        };
        const Field fields[] = {{"print-printer", {}, "Printer"},
                                {"print-copies", "Copies", "Copies"},
                                {"print-range", {}, "Pages"}};
        for (const Field& f : fields) {
            QWidget* w = child<QWidget>(f.id);
            QCOMPARE(labels_of(w), QStringList{f.label});
            QCOMPARE(w->accessibleName(), f.label);
            if (!f.name.isEmpty()) QCOMPARE(name_of(w), f.name);
        }
        child<QComboBox>("print-range")->setCurrentIndex(2);
        auto* range = child<QLineEdit>("print-range-input");
        QCOMPARE(name_of(range), QStringLiteral("Custom range"));
        // The message under an unusable range is said with the field.
        range->setText("7-3");
        QCOMPARE(QAccessible::queryAccessibleInterface(range)->text(QAccessible::Description),
                 QString::fromStdString(translations::t("print.error_invalid")));
        range->setText("2-3");
        QVERIFY(QAccessible::queryAccessibleInterface(range)->text(QAccessible::Description) !=
                QString::fromStdString(translations::t("print.error_invalid")));

        auto* preview = dialog_->preview();
        QVERIFY(!name_of(preview).isEmpty());
        QCOMPARE(QAccessible::queryAccessibleInterface(preview)->text(QAccessible::Description),
                 QStringLiteral("Page 2, 1 / 2"));
    }

    // Choosing "Custom range" with the keys puts them in the range field;
    // the other choices leave them on the drop-down.
    void customRangeTakesTheKeys() {
        auto* range = child<QComboBox>("print-range");
        range->setFocus();
        QTRY_VERIFY(range->hasFocus());
        QTest::keyClick(range, Qt::Key_Down);
        QCOMPARE(dialog_->state().range_choice(), ::print::RangeChoice::Custom);
        QTRY_VERIFY(child<QLineEdit>("print-range-input")->hasFocus());
        range->setFocus();
        QTest::keyClick(range, Qt::Key_Up);
        QCOMPARE(dialog_->state().range_choice(), ::print::RangeChoice::Current);
        QVERIFY(range->hasFocus());
    }

    // Tab and shift+Tab go round the dialog's fields and buttons and come
    // back, and no key reaches the window behind, in either direction.
    void tabGoesRoundTheDialog() {
        int behind = 0;
        ui::kit::KeyDispatcher::instance().on<pdf_viewer::CloseTab>(window_.get(), [&] { ++behind; });
        child<QComboBox>("print-range")->setCurrentIndex(2);
        child<QLineEdit>("print-range-input")->setText("2");  // Print takes the keys only when it can print
        child<QComboBox>("print-printer")->setFocus();
        QTRY_VERIFY(child<QComboBox>("print-printer")->hasFocus());
        for (const Qt::KeyboardModifiers mods : {Qt::NoModifier, Qt::ShiftModifier}) {
            QStringList visited;
            for (int i = 0; i < 20; ++i) {
                QWidget* at = QApplication::focusWidget();
                QVERIFY(at);
                QCOMPARE(at->window(), static_cast<QWidget*>(dialog_));
                if (!visited.isEmpty() && at->objectName() == visited.front()) break;
                visited << at->objectName();
                QTest::keyClick(at, Qt::Key_Tab, mods);
            }
            const QStringList round = {"print-printer", "print-copies", "print-range", "print-range-input",
                                       "print-preferences", "print-dialog-cancel", "print-dialog-ok", "print-preview"};
            QStringList expected = round;
            if (mods == Qt::ShiftModifier) {
                std::reverse(expected.begin() + 1, expected.end());
            }
            QCOMPARE(visited, expected);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(behind, 0);
        ui::kit::KeyDispatcher::instance().remove_handlers(window_.get());
    }

    // The range field's edge: the theme's focus ring while it has the keys
    // and its range is good, the error colour only around a bad range.
    void theRangeIsFramedRedOnlyWhileItIsBad_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void theRangeIsFramedRedOnlyWhileItIsBad() {
        QFETCH(bool, dark);
        ui::kit::Theme::instance().set_mode(dark ? theme::ThemeMode::Dark : theme::ThemeMode::Light);
        child<QComboBox>("print-range")->setCurrentIndex(2);
        auto* field = child<QLineEdit>("print-range-input");
        auto* box = child<QWidget>("print-range-box");
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        const QColor danger = ui::kit::to_qcolor(ui::kit::AppColors::global().danger);
        const QColor ring = ui::kit::to_qcolor(ui::kit::Theme::instance().state().color(theme::ColorKey::Ring));
        // The field's own edge, and the box's just outside it.
        const auto edges = [&] {
            const QImage image = box->grab().toImage();
            const QPoint at = field->mapTo(box, QPoint(0, field->height() / 2));
            return std::pair{image.pixelColor(at), image.pixelColor(0, image.height() / 2)};
        };
        for (const char* good : {"", "2-3", "1, 3"}) {
            field->setText(good);
            const auto [own, around] = edges();
            QVERIFY2(own == ring, good);
            QVERIFY2(around != danger, good);
        }
        field->setText("9");
        QCOMPARE(edges().second, danger);
        field->setText("2-3");
        QVERIFY(edges().second != danger);
    }
};

QTEST_MAIN(PrintDialogTest)
#include "print_dialog_test.moc"
