// The password prompt on its own: what it shows, and that every way of
// ending it settles it exactly once and leaves no typed text behind.
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>

#include "core/i18n/translations.h"
#include "core/theme/color.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/theme_registry.h"
#include "ui/viewer/password_dialog.h"

using ui::viewer::PasswordDialog;

// Builds password dialogs directly, without a viewer window or a PDF, and checks their widgets,
// signals and colours. Child widgets are looked up by object name, so renaming one in the dialog
// breaks these tests. Input goes in as simulated clicks and key presses, and signal spies count
// what the dialog reports back. The theme, the app colours and the locale are shared by all the
// tests, so they are set before a dialog is built.
class PasswordDialogTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs this once before the tests. The expected strings are fetched with the same
    // translation keys at run time, so rewording a text needs no change here.
    void initTestCase() {
        ui::kit::AppColors::rebuild();
        translations::load_locales(TARVOK_BIN_DIR "/locales");
        translations::set_locale("en");
    }

    void showsTheFileAsPlainTextAndTheWrongLineOnlyAfterAWrongPassword() {
        for (const bool wrong : {false, true}) {
            // The name holds a tag and an entity on purpose. Rendered as rich text it would turn
            // bold and show "&"; the message must keep "<b>report &amp; co.pdf" letter for letter
            // and leave out the folder.
            PasswordDialog dialog("/docs/<b>report &amp; co.pdf", wrong);
            QCOMPARE(dialog.objectName(), QStringLiteral("password-dialog"));
            QCOMPARE(dialog.windowTitle(), QString::fromStdString(translations::t("password.title")));
            QCOMPARE(dialog.width(), PasswordDialog::kWidth);
            auto* message = dialog.findChild<QLabel*>(QStringLiteral("password-message"));
            QVERIFY(message);
            QCOMPARE(message->textFormat(), Qt::PlainText);
            QVERIFY(message->text().contains(QStringLiteral("<b>report &amp; co.pdf")));
            QVERIFY(!message->text().contains(QStringLiteral("/docs")));
            // Without a wrong password the label must not exist at all; a hidden one would still
            // be found and fail the comparison.
            QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("password-wrong")) != nullptr, wrong);
            QCOMPARE(dialog.input()->echoMode(), QLineEdit::Password);
            QCOMPARE(dialog.input()->placeholderText(),
                     QString::fromStdString(translations::t("password.placeholder")));
            QVERIFY(dialog.findChild<QPushButton*>(QStringLiteral("password-ok")));
            QVERIFY(dialog.findChild<QPushButton*>(QStringLiteral("password-cancel")));
            // A reader hears the field by a name, not a placeholder, and
            // after a wrong password hears that first when the field has the keys.
            QAccessibleInterface* field = QAccessible::queryAccessibleInterface(dialog.input());
            QCOMPARE(field->text(QAccessible::Name), QString::fromStdString(translations::t("password.placeholder")));
            const QString told = field->text(QAccessible::Description);
            // Checked in both directions: the description opens with the wrong-password line on
            // the second pass and must not on the first.
            QCOMPARE(told.startsWith(QString::fromStdString(translations::t("password.wrong"))), wrong);
            QVERIFY(told.contains(message->text()));
        }
    }

    void everyEndingSettlesOnceAndClearsTheInput() {
        const auto button = [](PasswordDialog& d, const char* name) {
            QTest::mouseClick(d.findChild<QPushButton*>(QString::fromLatin1(name)), Qt::LeftButton);
        };
        // Each row is one way to end the dialog. The name labels a failure, and submits says which
        // of the two signals must fire.
        const struct {
            const char* name;
            std::function<void(PasswordDialog&)> end;
            bool submits;
        } cases[] = {
            {"ok", [&](PasswordDialog& d) { button(d, "password-ok"); }, true},
            {"enter", [](PasswordDialog& d) { QTest::keyClick(d.input(), Qt::Key_Return); }, true},
            {"ctrl+enter", [](PasswordDialog& d) { QTest::keyClick(d.input(), Qt::Key_Return, Qt::ControlModifier); },
             true},
            {"keypad enter", [](PasswordDialog& d) { QTest::keyClick(d.input(), Qt::Key_Enter, Qt::KeypadModifier); },
             true},
            {"cancel", [&](PasswordDialog& d) { button(d, "password-cancel"); }, false},
            {"escape", [](PasswordDialog& d) { QTest::keyClick(d.input(), Qt::Key_Escape); }, false},
            {"close", [](PasswordDialog& d) { d.close(); }, false},
        };
        for (const auto& c : cases) {
            PasswordDialog dialog("/d/a.pdf", false);
            QSignalSpy submitted(&dialog, &PasswordDialog::submitted);
            QSignalSpy abandoned(&dialog, &PasswordDialog::abandoned);
            // open() returns at once, unlike exec(), so the test can go on to type and end the
            // dialog itself.
            dialog.open();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            // The spaces at both ends would show up any trimming of the password.
            QTest::keyClicks(dialog.input(), QStringLiteral(" s3cret "));
            c.end(dialog);
            QVERIFY2(!dialog.isVisible(), c.name);
            QVERIFY2(dialog.input()->text().isEmpty(), c.name);
            // Anything after the first ending does nothing more.
            dialog.close();
            dialog.reject();
            QTest::keyClick(dialog.input(), Qt::Key_Return);
            // The counts cover the first ending and the three later attempts together: "ok" must
            // give 1 and 0, "escape" 0 and 1.
            QCOMPARE(submitted.count(), c.submits ? 1 : 0);
            QCOMPARE(abandoned.count(), c.submits ? 0 : 1);
            // The spy keeps its own copy of the argument, so the text can still be read after the
            // field was cleared.
            if (c.submits) QCOMPARE(submitted[0][0].toString(), QStringLiteral(" s3cret "));  // as typed
        }
    }

    // The line that says the password was wrong reads on the dialog as
    // text must (4.5:1), on the light theme and on the dark one.
    void theWrongLineIsReadableInEitherTheme() {
        const auto hsla = [](const QColor& c) {
            return theme::to_hsla({static_cast<float>(c.redF()), static_cast<float>(c.greenF()),
                                   static_cast<float>(c.blueF()), static_cast<float>(c.alphaF())});
        };
        for (const auto mode : {theme::ThemeMode::Light, theme::ThemeMode::Dark}) {
            const char* name = mode == theme::ThemeMode::Light ? "light" : "dark";
            // The mode comes first, then the colours are rebuilt from it, and only then is the
            // dialog made.
            ui::kit::Theme::instance().set_mode(mode);
            ui::kit::AppColors::rebuild();
            PasswordDialog dialog("/d/a.pdf", true);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            auto* wrong = dialog.findChild<QLabel*>(QStringLiteral("password-wrong"));
            QVERIFY(wrong);
            // What lies under the line where no letter is: its right end.
            const QImage shot = dialog.grab().toImage();
            // The label's own coordinates are mapped to the dialog's, since the picture is of the
            // whole dialog. The point is just inside the right edge at half height.
            const QColor under = shot.pixelColor(wrong->mapTo(&dialog, QPoint(wrong->width() - 2, wrong->height() / 2)));
            // Taken from the palette because smoothed letter edges in the picture blend text and
            // background.
            const QColor text = wrong->palette().color(wrong->foregroundRole());
            const theme::Hsla background[] = {hsla(under)};
            const float ratio = theme::contrast_ratio(hsla(text), background);
            QVERIFY2(ratio >= 4.5f, qPrintable(QStringLiteral("%1: %2 on %3 is %4:1")
                                                   .arg(QLatin1String(name), text.name(QColor::HexArgb), under.name())
                                                   .arg(ratio)));
        }
        // The loop ends on Dark, and the theme instance outlives the test, so Light is set for the
        // one that follows.
        ui::kit::Theme::instance().set_mode(theme::ThemeMode::Light);
        ui::kit::AppColors::rebuild();
    }

    // OK with nothing typed must still submit, not be ignored. QString's comparison treats null
    // and empty as equal, so either passes.
    void anEmptyInputIsAnEmptyPassword() {
        PasswordDialog dialog("/d/a.pdf", true);
        QSignalSpy submitted(&dialog, &PasswordDialog::submitted);
        dialog.open();
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("password-ok")), Qt::LeftButton);
        QCOMPARE(submitted.count(), 1);
        QCOMPARE(submitted[0][0].toString(), QString());
    }
};

QTEST_MAIN(PasswordDialogTest)
#include "password_dialog_test.moc"
