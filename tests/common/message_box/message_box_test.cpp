/*
 * Opens message boxes over a shown owner window and checks their answers, their looks and what a
 * screen reader gets from them. The usual path is init, which makes the owner, then show_box,
 * whose callback fills answer_, then an input, then expect_answer, which also proves that the
 * owner takes clicks again. Input that must respect modality goes through the native window, other
 * input straight to a widget. The tests run in the order written and share the label provider and
 * locale, which stay set from one test to the next.
 */
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "common/message_box/busy_cursor.h"
#include "common/message_box/message_box.h"
#include "common/message_box/message_box_view.h"
#include "common/message_box/program_boxes.h"
#include "core/i18n/translations.h"
#include "core/theme/color.h"
#include "ui/kit/app_colors.h"

using message_box::MessageBoxView;

namespace {

// Hidden boxes do not count, so nullptr means that none is on screen. The order of topLevelWidgets
// is not defined, so a test must end one box before it looks for the next.
MessageBoxView* open_box() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<MessageBoxView*>(w); box && box->isVisible()) return box;
    return nullptr;
}

QStringList button_texts(MessageBoxView* box) {
    QStringList out;
    for (std::size_t i = 0; i < box->button_count(); ++i) out << box->button_at(i)->text();
    return out;
}

// Records the answer and whether the owner took input again when it came.
struct Answer {
    // Empty until an answer comes.
    std::optional<MessageBoxButton> button;
    // A count and not a flag, so that a second answer shows as 2.
    int calls = 0;
    // Read inside the callback: a box that is still modal at that moment leaves it false.
    bool owner_free_at_callback = false;
};

// Input as the window system delivers it, so a window that a modal one
// blocks does not get it.
void system_click(QWidget* w) {
    // The native window gets the event and finds the widget under it, so the button's centre is
    // mapped to window coordinates first.
    QTest::mouseClick(w->window()->windowHandle(), Qt::LeftButton, {}, w->mapTo(w->window(), w->rect().center()));
}
void system_key(QWidget* window, Qt::Key k) { QTest::keyClick(window->windowHandle(), k); }

// Whether a click that the window system delivers reaches `button`.
bool takes_click(QPushButton* button) {
    // A blocked click leaves the count at 0. A delivered one really clicks the button, so its
    // other handlers run as well. The connection must end before the return, because the lambda
    // refers to this local.
    int clicks = 0;
    const auto c = QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    system_click(button);
    QCoreApplication::processEvents();
    QObject::disconnect(c);
    return clicks == 1;
}

// What a box shows: the title strip's colour and its bottom edge, the
// first button's face, and the strongest contrast that the title's and the
// buttons' letters reach on their ground (a glyph's core has the text's
// own colour).
struct BoxLook {
    QColor strip, strip_edge, button;
    float title_contrast = 0, button_contrast = 0;
};

// Both colours are taken as opaque: alpha is set to 1 whatever the pixel holds.
float contrast(QColor a, QColor b) {
    const auto hsla = [](QColor c) {
        return theme::to_hsla({static_cast<float>(c.redF()), static_cast<float>(c.greenF()),
                               static_cast<float>(c.blueF()), 1});
    };
    const std::array<theme::Hsla, 1> ground{hsla(b)};
    return theme::contrast_ratio(hsla(a), ground);
}

QColor pixel(const QImage& image, int x, int y) {
    // x and y are widget coordinates, while a grabbed image can be denser: at a ratio of 2, (2, 2)
    // reads the image's pixel (4, 4).
    const qreal dpr = image.devicePixelRatio();
    return image.pixelColor(static_cast<int>(x * dpr), static_cast<int>(y * dpr));
}

float strongest(const QImage& image, QRect area, QColor ground) {
    // Two equal colours have the ratio 1, so an area without letters gives 1. The loops include
    // bottom() and right(), which for a QRect are the last row and column inside it.
    float best = 1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) best = std::max(best, contrast(pixel(image, x, y), ground));
    return best;
}

BoxLook look_of(MessageBoxView* box) {
    BoxLook look;
    auto* bar = box->findChild<QWidget*>(QStringLiteral("message-box-title-bar"));
    // grab renders the widget itself, so other windows lying over the box do not matter.
    const QImage strip = bar->grab().toImage();
    // (2, 2) lies left of the area searched for letters below, so it gives the plain ground.
    look.strip = pixel(strip, 2, 2);
    look.strip_edge = pixel(strip, 2, bar->height() - 1);
    // The bottom row is left out because its edge colour differs from the ground and could pass
    // for a letter. The area also stops 40 short of the right end: a bar 300 wide is read from x =
    // 6 to x = 259.
    look.title_contrast = strongest(strip, QRect(6, 0, bar->width() - 6 - 40, bar->height() - 1), look.strip);
    // Starts above any real ratio, which ends at 21 for black on white, so the weakest button
    // decides the result.
    look.button_contrast = 99;
    for (std::size_t i = 0; i < box->button_count(); ++i) {
        QPushButton* b = box->button_at(i);
        const QImage face = b->grab().toImage();
        // The ground is read near the top edge, above the letters, and the search below is inset
        // by 4 so that the button's edge does not count as contrast.
        const QColor ground = pixel(face, b->width() / 2, 4);
        if (i == 0) look.button = ground;
        look.button_contrast = std::min(look.button_contrast, strongest(face, b->rect().adjusted(4, 4, -4, -4), ground));
    }
    return look;
}

}  // namespace

class MessageBoxTest : public QObject {
    Q_OBJECT

private:
    // Made by init and destroyed by cleanup; the busy cursor test also destroys it midway and
    // calls init again.
    std::unique_ptr<QWidget> owner_;
    // Belongs to owner_, so it is not valid between the reset of owner_ and the next init.
    QPushButton* owner_button_ = nullptr;
    // Shared by the boxes that show_box opens, which clears it each time; an earlier box must be
    // answered before the next one is shown.
    Answer answer_;

    MessageBoxView* show_box(MessageBoxOptions options) {
        answer_ = {};
        message_box::show(owner_.get(), options, [this](MessageBoxButton b) {
            answer_.button = b;
            ++answer_.calls;
            answer_.owner_free_at_callback = QApplication::activeModalWidget() == nullptr;
        });
        MessageBoxView* box = nullptr;
        // A failing QTRY_VERIFY returns without a value, which a function that returns a pointer
        // does not allow, so the lambda takes that return. After a failed wait the result is
        // nullptr.
        [&] { QTRY_VERIFY((box = open_box()) != nullptr); }();
        return box;
    }
    // Without `def` the box picks the default itself. The tests below expect Yes for YesNo, but
    // the second button, Retry, for AbortRetryIgnore.
    MessageBoxView* show_box(MessageBoxButtons set, std::optional<MessageBoxButton> def = std::nullopt,
                             std::string message = "Message") {
        MessageBoxOptions o;
        o.title = "Title";
        o.message = std::move(message);
        o.buttons = set;
        o.default_button = def;
        return show_box(o);
    }
    // The box focuses its first button two event-loop turns after it shows.
    static bool wait_for_focus(MessageBoxView* box, std::size_t position) {
        // `position` is the place of the default button, which need not be 0. hasFocus also needs
        // the box's window to be active, so this waits for that too; after two seconds it gives
        // false.
        return QTest::qWaitFor([&] { return box->button_at(position)->hasFocus(); }, 2000);
    }
    static void key(MessageBoxView* box, Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // Before the focus step has run there is no focus widget, and the box itself gets the key.
        QWidget* target = box->focusWidget() ? box->focusWidget() : box;
        QTest::keyClick(target, k, mods);
    }
    // Waits for the answer before reading it, then for the box to go, and clicks the owner last,
    // since the click can arrive only after the modal block has ended. A failed check returns from
    // this helper alone; the calling test goes on.
    void expect_answer(MessageBoxButton b) {
        QTRY_COMPARE(answer_.calls, 1);
        QCOMPARE(answer_.button, std::optional(b));
        QVERIFY(answer_.owner_free_at_callback);
        QTRY_VERIFY(open_box() == nullptr);
        QVERIFY(takes_click(owner_button_));
    }

private slots:
    // Qt Test calls this before each test and each data row. The window has to be shown before a
    // test uses system_click, because windowHandle is null until the native window exists.
    void init() {
        owner_ = std::make_unique<QWidget>();
        owner_->resize(800, 600);
        owner_button_ = new QPushButton("owner", owner_.get());
        owner_->show();
        QVERIFY(QTest::qWaitForWindowExposed(owner_.get()));
    }
    void cleanup() {
        // Some tests end with their box still open, and open_box would find it in the next test.
        // The list is a copy, so deleting from it while looping does no harm.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<MessageBoxView*>(w)) delete w;
        owner_.reset();
    }

    // Runs before any provider is stored.
    void englishTextsWithoutAProvider() {
        auto* box = show_box(MessageBoxButtons::YesNoCancel);
        QCOMPARE(button_texts(box), (QStringList{"Yes", "No", "Cancel"}));
        QCOMPARE(box->button_at(0)->objectName(), QString("yes"));
        QCOMPARE(box->button_at(2)->objectName(), QString("cancel"));
        QVERIFY(box->findChild<QWidget*>("close"));
        // One width for all buttons, whatever their text.
        QCOMPARE(box->button_at(0)->width(), box->button_at(2)->width());
    }

    void enterAnswersTheDefaultAndOwnerIsDisabledMeanwhile() {
        // No is the second button, so the answer shows that Enter follows the chosen default and
        // not the first place.
        auto* box = show_box(MessageBoxButtons::YesNo, MessageBoxButton::No);
        QVERIFY(!takes_click(owner_button_));
        QVERIFY(box->windowHandle());
        // The transient parent is what tells the window system to keep the box above its owner.
        QCOMPARE(box->windowHandle()->transientParent(), owner_->windowHandle());
        QVERIFY(wait_for_focus(box, 1));
        key(box, Qt::Key_Return);
        expect_answer(MessageBoxButton::No);
    }

    void enterBeforeAnyFocusAnswersTheDefault() {
        // No wait_for_focus here: with no button focused, the box has to find its default, Retry,
        // by itself.
        auto* box = show_box(MessageBoxButtons::RetryCancel);
        QTest::keyClick(box, Qt::Key_Return);  // the focus step has not run yet
        expect_answer(MessageBoxButton::Retry);
    }

    void escapeAnswers_data() {
        QTest::addColumn<int>("set");
        QTest::addColumn<int>("def");  // -1: none
        QTest::addColumn<int>("expected");
        using B = MessageBoxButton;
        using S = MessageBoxButtons;
        // Escape gives Cancel where the set has it, even though the focus starts on Yes. A set
        // without Cancel gives its default: Yes or the chosen No for YesNo, Retry for
        // AbortRetryIgnore.
        QTest::newRow("YesNo") << int(S::YesNo) << -1 << int(B::Yes);
        QTest::newRow("YesNo default No") << int(S::YesNo) << int(B::No) << int(B::No);
        QTest::newRow("YesNoCancel") << int(S::YesNoCancel) << -1 << int(B::Cancel);
        QTest::newRow("AbortRetryIgnore") << int(S::AbortRetryIgnore) << -1 << int(B::Retry);
        // A default the set lacks is still the Escape answer.
        QTest::newRow("Ok default Cancel") << int(S::Ok) << int(B::Cancel) << int(B::Cancel);
    }
    void escapeAnswers() {
        QFETCH(int, set);
        QFETCH(int, def);
        QFETCH(int, expected);
        auto* box = show_box(static_cast<MessageBoxButtons>(set),
                             def < 0 ? std::nullopt : std::optional(static_cast<MessageBoxButton>(def)));
        // Waits for the button that the row's box focuses. No is second in YesNo, hence 1; a
        // default that the set lacks leaves the focus on the first button, hence 0.
        QVERIFY(wait_for_focus(box, def == int(MessageBoxButton::No) ? 1 : set == 5 ? 1 : 0));
        key(box, Qt::Key_Escape);
        expect_answer(static_cast<MessageBoxButton>(expected));
    }

    void tabMovesTheFocusAround() {
        auto* box = show_box(MessageBoxButtons::AbortRetryIgnore);
        // The positions run 1, 2 (Tab), 0 (Right wraps), 2 (Backtab wraps), 0 (Left twice), 2 (Tab
        // twice). Enter there answers Ignore, though the default is Retry: the focused button wins
        // over the default.
        QVERIFY(wait_for_focus(box, 1));
        key(box, Qt::Key_Tab);
        QVERIFY(box->button_at(2)->hasFocus());
        key(box, Qt::Key_Right);  // past the last: the first
        QVERIFY(box->button_at(0)->hasFocus());
        key(box, Qt::Key_Backtab, Qt::ShiftModifier);  // before the first: the last
        QVERIFY(box->button_at(2)->hasFocus());
        key(box, Qt::Key_Left);
        key(box, Qt::Key_Left);
        QVERIFY(box->button_at(0)->hasFocus());
        key(box, Qt::Key_Tab);
        key(box, Qt::Key_Tab);
        // Key_Enter is the key on the number pad; the other tests press Key_Return.
        key(box, Qt::Key_Enter);
        expect_answer(MessageBoxButton::Ignore);
    }

    void closeButtonAndSystemCloseGiveTheEscapeAnswer() {
        auto* box = show_box(MessageBoxButtons::YesNoCancel);
        QTest::mouseClick(box->findChild<QWidget*>("close"), Qt::LeftButton);
        expect_answer(MessageBoxButton::Cancel);

        // This set has no Cancel, so closing falls back to the default, as Escape does.
        box = show_box(MessageBoxButtons::AbortRetryIgnore);
        box->close();  // as from the window manager
        expect_answer(MessageBoxButton::Retry);
    }

    void clickAnswersOnceEvenIfACloseFollows() {
        auto* box = show_box(MessageBoxButtons::OkCancel);
        // The click may already have deleted the box; the QPointer turns null in that case and the
        // close is skipped.
        QPointer<MessageBoxView> guard(box);
        QTest::mouseClick(box->button_at(1), Qt::LeftButton);
        if (guard) guard->close();
        expect_answer(MessageBoxButton::Cancel);
        // Read again after expect_answer has let the event loop run, so that a late second answer
        // from the close would show as 2.
        QCOMPARE(answer_.calls, 1);
    }

    void ctrlCCopiesAndStaysOpen() {
        auto* box = show_box(MessageBoxButtons::Ok, std::nullopt, "Line one");
        QVERIFY(wait_for_focus(box, 0));
        key(box, Qt::Key_C, Qt::ControlModifier);
        // The title, an empty line, then the message; the button's text is not copied.
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("Title\n\nLine one"));
        QVERIFY(open_box() == box);
        // Copying must not count as an answer. The Escape that follows gives the one answer that
        // expect_answer waits for.
        QCOMPARE(answer_.calls, 0);
        key(box, Qt::Key_Escape);
        expect_answer(MessageBoxButton::Ok);
    }

    void longMessageScrolls() {
        std::string message;
        // Enough lines to outgrow the viewport, which the check on content_height confirms before
        // anything is scrolled.
        for (int i = 1; i <= 200; ++i) message += "Line " + std::to_string(i) + "\n";
        auto* box = show_box(MessageBoxButtons::Ok, std::nullopt, message);
        auto* thumb = box->findChild<QWidget*>("message-box-scroll-thumb");
        QVERIFY(thumb && thumb->isVisible());
        QVERIFY(box->content_height() > box->viewport_height());
        QCOMPARE(box->scroll_offset(), 0.0f);
        const int top = thumb->y();

        auto wheel = [&](int dy) {
            // An angle delta of 120 is one notch of a common wheel, and a negative one turns
            // towards the user, which scrolls down.
            QWheelEvent e(QPointF(50, 80), box->mapToGlobal(QPointF(50, 80)), QPoint(), QPoint(0, dy), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(box, &e);
        };
        wheel(-120);
        wheel(-120);
        // One notch moves the text by one line.
        QCOMPARE(box->scroll_offset(), 2 * box->state().line_height);
        QVERIFY(thumb->y() > top);
        // Three notches up after two down: the offset must stop at 0 and not reach minus one line.
        wheel(120);
        wheel(120);
        wheel(120);
        QCOMPARE(box->scroll_offset(), 0.0f);

        // Dragging the thumb to the bottom reaches the last line.
        QTest::mousePress(thumb, Qt::LeftButton, {}, QPoint(5, 5));
        // Built by hand so that the event says the left button is held. The 2000 pixels go far
        // past the track's end, so the offset has to be held at its largest value, the content
        // height less the viewport height.
        QMouseEvent move(QEvent::MouseMove, QPointF(5, 5 + 2000), thumb->mapToGlobal(QPointF(5, 5 + 2000)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(thumb, &move);
        QTest::mouseRelease(thumb, Qt::LeftButton, {}, QPoint(5, 2005));
        QCOMPARE(box->scroll_offset(), box->content_height() - box->viewport_height());
    }

    void shortMessageHasNoThumb() {
        auto* box = show_box(MessageBoxButtons::Ok);
        auto* thumb = box->findChild<QWidget*>("message-box-scroll-thumb");
        // The box may leave the thumb out or keep it hidden; both pass.
        QVERIFY(!thumb || !thumb->isVisible());
    }

    // The title strip, its title and the buttons as drawn, in the light
    // theme (the box's own light colours) and the dark one (readable: at
    // least 4.5:1), for a box opened in either and one the theme changes
    // under.
    void titleAndButtonsAreReadableInEitherTheme() {
        // The next tests see the palette they started with, whatever this one's outcome.
        struct RestorePalette {
            // Saved before the first apply_theme and put back by the destructor, so the early
            // return in the loop restores it too.
            QPalette saved = QApplication::palette();
            ~RestorePalette() { QApplication::setPalette(saved); }
        } restore;
        // The light look is pinned to exact colours as well as to the contrast.
        const auto expect_light = [](MessageBoxView* box) {
            const BoxLook look = look_of(box);
            QCOMPARE(look.strip, QColor(0xF0, 0xF0, 0xF0));
            QCOMPARE(look.strip_edge, QColor(0xE0, 0xE0, 0xE0));
            QCOMPARE(look.button, QColor(0xFD, 0xFD, 0xFD));
            QVERIFY2(look.title_contrast >= 4.5f, qPrintable(QString::number(look.title_contrast)));
            QVERIFY2(look.button_contrast >= 4.5f, qPrintable(QString::number(look.button_contrast)));
        };
        // In the dark theme the colours are free to change as long as the letters stay readable.
        const auto expect_dark = [](MessageBoxView* box) {
            const BoxLook look = look_of(box);
            QVERIFY2(look.title_contrast >= 4.5f, qPrintable(QString::number(look.title_contrast)));
            QVERIFY2(look.button_contrast >= 4.5f, qPrintable(QString::number(look.button_contrast)));
        };
        const struct {
            const char* opened_in;
            const char* changed_to;
        } cases[] = {{"Default Light", "Default Dark"}, {"Default Dark", "Default Light"}};
        for (const auto& c : cases) {
            ui::kit::apply_theme(c.opened_in);
            MessageBoxView* box = show_box(MessageBoxButtons::OkCancel);
            // The first round applies the theme that is already set and so checks the box as it
            // opened; the second changes the theme under the open box.
            for (const char* theme : {c.opened_in, c.changed_to}) {
                ui::kit::apply_theme(theme);
                // The string_view compares the characters, where == on two char pointers would
                // compare addresses.
                if (std::string_view(theme) == "Default Dark") expect_dark(box);
                else expect_light(box);
                // A failed check inside the lambdas returns from the lambda alone, so the loop has
                // to ask and stop. The warning names the pair of themes, and cleanup removes the
                // open box.
                if (QTest::currentTestFailed()) {
                    qWarning("in %s, opened in %s", theme, c.opened_in);
                    return;
                }
            }
            // The box must be gone before the next case, or show_box could return this one again.
            box->finish(MessageBoxButton::Ok);
            QTRY_VERIFY(open_box() == nullptr);
        }
    }

    void iconsComeFromTheSystem() {
        // No icon gives an empty result, and the box at the end of this test has no icon widget
        // either.
        QVERIFY(!message_box::stock_icon_png(MessageBoxIcon::None));
        for (auto icon : {MessageBoxIcon::Information, MessageBoxIcon::Warning, MessageBoxIcon::Error,
                          MessageBoxIcon::Question}) {
            const auto png = message_box::stock_icon_png(icon);
            QVERIFY(png);
            QImage image;
            // With the format named, the bytes have to decode as a PNG and not as some other image
            // type.
            QVERIFY(image.loadFromData(*png, "PNG"));
            QCOMPARE(image.size(), QSize(64, 64));
        }
        // The buttons stay at the options' own default, which answers Ok on Escape.
        MessageBoxOptions o;
        o.icon = MessageBoxIcon::Warning;
        auto* box = show_box(o);
        QVERIFY(box->findChild<QWidget*>("message-box-icon"));
        key(box, Qt::Key_Escape);
        expect_answer(MessageBoxButton::Ok);
        box = show_box(MessageBoxButtons::Ok);
        QVERIFY(!box->findChild<QWidget*>("message-box-icon"));
    }

    void translatedLabelsOnceAProviderIsSet() {
        // The locales, the provider and the locale set here outlast this test.
        translations::load_locales(TARVOK_SOURCE_DIR "/locales");
        message_box::set_label_provider(translated_message_box_labels);
        // Set before the box is shown, so that its labels are made in this language.
        translations::set_locale("ja");
        auto* box = show_box(MessageBoxButtons::YesNoCancel);
        QCOMPARE(button_texts(box), (QStringList{"はい", "いいえ", "キャンセル"}));
        key(box, Qt::Key_Escape);
        expect_answer(MessageBoxButton::Cancel);
        // Later tests depend on this return to English: openErrorNamesTheFile expects "OK" without
        // choosing a locale.
        translations::set_locale("en");
        box = show_box(MessageBoxButtons::AbortRetryIgnore);
        QCOMPARE(button_texts(box), (QStringList{"Abort", "Retry", "Ignore"}));
    }

    // A box raised while a window-modal dialog is open over the calling
    // window belongs to the dialog: it stands over it and takes Return and
    // clicks, and the dialog takes input again once the box is answered.
    void boxOverAModalDialogIsAnswerable_data() {
        QTest::addColumn<bool>("by_click");
        QTest::newRow("Return") << false;
        QTest::newRow("click") << true;
    }
    void boxOverAModalDialogIsAnswerable() {
        QFETCH(bool, by_click);
        auto* dialog = new QDialog(owner_.get());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        auto* dialog_button = new QPushButton("in the dialog", dialog);
        dialog->resize(300, 200);
        // open makes the dialog window-modal, so it blocks owner_ before the box comes up.
        dialog->open();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));

        auto* box = show_box(MessageBoxButtons::OkCancel);
        // show_box passes owner_, yet the box must attach to the dialog; attached to the blocked
        // owner it could not be answered.
        QCOMPARE(box->windowHandle()->transientParent(), dialog->windowHandle());
        QVERIFY(!takes_click(dialog_button));
        QVERIFY(!takes_click(owner_button_));
        QVERIFY(wait_for_focus(box, 0));
        // The two rows end differently, so each shows which input arrived: the click lands on the
        // second button, Cancel, while Return takes the focused first one, Ok.
        if (by_click) system_click(box->button_at(1));
        else system_key(box, Qt::Key_Return);
        // expect_answer does not fit here: it wants no active modal widget and an owner that takes
        // clicks, and the open dialog rules out both.
        QTRY_COMPARE(answer_.calls, 1);
        QCOMPARE(answer_.button, std::optional(by_click ? MessageBoxButton::Cancel : MessageBoxButton::Ok));
        QTRY_VERIFY(open_box() == nullptr);
        QVERIFY(takes_click(dialog_button));
        QVERIFY(!takes_click(owner_button_));  // the dialog still holds the owner
        dialog->close();
    }

    // The other order: a box is up, and a dialog opens over the same window
    // (a password prompt after a hand-off). The dialog is answered first,
    // then the box; neither is left disabled.
    void dialogOpenedOverABoxGoesFirst() {
        auto* box = show_box(MessageBoxButtons::Ok);
        QVERIFY(wait_for_focus(box, 0));
        auto* dialog = new QDialog(owner_.get());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        auto* dialog_button = new QPushButton("in the dialog", dialog);
        // One click on this button ends the dialog, which is how the test answers it.
        QObject::connect(dialog_button, &QPushButton::clicked, dialog, &QDialog::accept);
        dialog->open();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QVERIFY(dialog->isEnabled());
        // The later modal window blocks the earlier box, although both stand over the same owner.
        QVERIFY(!takes_click(box->button_at(0)));
        system_click(dialog_button);
        QTRY_VERIFY(!dialog->isVisible());
        // The same kind of click that was refused above now arrives and answers the box.
        system_click(box->button_at(0));
        QTRY_COMPARE(answer_.calls, 1);
        QVERIFY(takes_click(owner_button_));
    }

    void discardQuestionOnlyYesDiscards() {
        translations::set_locale("en");
        // A list and not a flag, so that a missing or doubled answer shows along with a wrong one.
        std::vector<bool> heard;
        const auto answered = [&](bool discard) { heard.push_back(discard); };
        message_box::show_discard_question(owner_.get(), answered);
        MessageBoxView* box = nullptr;
        QTRY_VERIFY((box = open_box()) != nullptr);
        QCOMPARE(box->state().title, translations::t("editor.title"));
        // The focus starts on the second button, so a hasty Return keeps the changes and reports
        // false.
        QVERIFY(wait_for_focus(box, 1));  // No
        key(box, Qt::Key_Return);
        QTRY_VERIFY(open_box() == nullptr);
        QCOMPARE(heard, std::vector<bool>{false});
        QVERIFY(takes_click(owner_button_));

        message_box::show_discard_question(owner_.get(), answered);
        QTRY_VERIFY((box = open_box()) != nullptr);
        QTest::mouseClick(box->button_at(0), Qt::LeftButton);
        // The first answer is still in the list, so one new `true` makes it {false, true}.
        QTRY_COMPARE(heard, (std::vector<bool>{false, true}));
    }

    void pdfiumErrorEndsOnAnyAnswer() {
        int ended = 0;
        message_box::show_pdfium_error(owner_.get(), "libpdfium.so: missing", [&] {
            // A failed check returns before the count goes up, so a box that is still modal here
            // also makes the wait for `ended` fail.
            QVERIFY(QApplication::activeModalWidget() == nullptr);
            ++ended;
        });
        MessageBoxView* box = nullptr;
        QTRY_VERIFY((box = open_box()) != nullptr);
        // The error's detail has to appear somewhere in the message; the wording around it is left
        // open.
        QVERIFY(box->state().message.find("libpdfium.so: missing") != std::string::npos);
        QTest::mouseClick(box->findChild<QWidget*>("close"), Qt::LeftButton);
        QTRY_COMPARE(ended, 1);
    }

    void openErrorNamesTheFile() {
        message_box::show_open_error(owner_.get(), "/docs/report.pdf", values::OpenErrorKind::File);
        MessageBoxView* box = nullptr;
        QTRY_VERIFY((box = open_box()) != nullptr);
        QCOMPARE(box->state().title, translations::t("error.open_title"));
        // The full path goes in, but the message names just its last part. The expected text is
        // built from the same translation entry, so a change of wording does not break the test.
        QCOMPARE(box->state().message,
                 translations::replace_arg(translations::t("error.open_file"), "name", "report.pdf"));
        QCOMPARE(button_texts(box), (QStringList{"OK"}));
    }

    // A screen reader meets an alert named by the title whose description
    // and text are the message, and a close button named by what it does.
    void aReaderHearsTheMessage() {
        translations::load_locales(TARVOK_SOURCE_DIR "/locales");
        translations::set_locale("en");
        message_box::show_open_error(owner_.get(), "/docs/report.pdf", values::OpenErrorKind::Format);
        MessageBoxView* box = nullptr;
        QTRY_VERIFY((box = open_box()) != nullptr);
        const QString message = QString::fromStdString(box->state().message);
        // This checks the English words themselves, which is why the locale is set above.
        QVERIFY(message.contains(QStringLiteral("is not a PDF file or is damaged.")));
        QAccessibleInterface* alert = QAccessible::queryAccessibleInterface(box);
        QVERIFY(alert);
        QCOMPARE(alert->role(), QAccessible::AlertMessage);
        QCOMPARE(alert->text(QAccessible::Name), QString::fromStdString(translations::t("error.open_title")));
        QCOMPARE(alert->text(QAccessible::Description), message);
        QStringList texts, unnamed_buttons;
        // A std::function because the walk calls itself, which a plain lambda held in auto cannot
        // do by its own name. It visits everything below the alert but not the alert itself.
        const std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
            for (int i = 0; i < node->childCount(); ++i) {
                QAccessibleInterface* child = node->child(i);
                if (!child) continue;
                if (child->role() == QAccessible::StaticText) texts << child->text(QAccessible::Name);
                // A button without a name has nothing else to show in a failure, so its object
                // name is collected.
                if (child->role() == QAccessible::Button && child->text(QAccessible::Name).isEmpty())
                    unnamed_buttons << child->object()->objectName();
                walk(child);
            }
        };
        walk(alert);
        // The list has to hold the whole message as one text; a message split over several texts
        // would not match.
        QVERIFY2(texts.contains(message), qPrintable(texts.join(QStringLiteral(" | "))));
        QVERIFY2(unnamed_buttons.isEmpty(), qPrintable(unnamed_buttons.join(QStringLiteral(", "))));
        QCOMPARE(QAccessible::queryAccessibleInterface(box->findChild<QWidget*>("close"))->text(QAccessible::Name),
                 QString::fromStdString(translations::t("keymap.close")));
        key(box, Qt::Key_Return);
    }

    void busyCursorFollowsThePointerAndGoesWithTheWindow() {
        // The owner is 800 by 600, so this puts the pointer inside it, and the cursor request can
        // take effect at once.
        QCursor::setPos(owner_->mapToGlobal(QPoint(100, 100)));
        QVERIFY(!QGuiApplication::overrideCursor());
        set_window_cursor(owner_.get(), CursorKind::Wait);
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        // Qt keeps override cursors on a stack. If the repeated call pushed a second one, the
        // single clear below would leave one behind.
        set_window_cursor(owner_.get(), CursorKind::Wait);  // once is enough
        clear_window_cursor(owner_.get());
        QVERIFY(!QGuiApplication::overrideCursor());
        clear_window_cursor(owner_.get());  // nothing to clear

        // A disabled window shows its own cursor until enabled again.
        set_window_cursor(owner_.get(), CursorKind::Wait);
        // The request outlives the disabled spell: enabling the window brings the override back
        // without another set_window_cursor.
        owner_->setEnabled(false);
        QVERIFY(!QGuiApplication::overrideCursor());
        owner_->setEnabled(true);
        QVERIFY(QGuiApplication::overrideCursor());
        // Destroying the window ends the override.
        owner_.reset();
        QVERIFY(!QGuiApplication::overrideCursor());

        // Outside the window nothing changes until the pointer comes in.
        init();
        // 50 pixels left of and above the window, so the request is kept but nothing is overridden
        // yet.
        QCursor::setPos(owner_->mapToGlobal(QPoint(-50, -50)));
        set_window_cursor(owner_.get(), CursorKind::Wait);
        QVERIFY(!QGuiApplication::overrideCursor());
        // The pointer itself stays where it is; the Enter event alone has to bring the override.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(owner_.get(), &enter);
        QVERIFY(QGuiApplication::overrideCursor());
        clear_window_cursor(owner_.get());
        QVERIFY(!QGuiApplication::overrideCursor());
    }
};

// Supplies main with a QApplication and runs the test class. The moc include has to come after the
// class, because the generated code needs its full definition and the class stands in this source
// file.
QTEST_MAIN(MessageBoxTest)
#include "message_box_test.moc"
