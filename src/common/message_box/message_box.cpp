/*
 * Prepares and opens a message box. show resolves the labels and answers, measures the texts,
 * computes the layout and hands a filled state to a MessageBoxView, which is then placed over its
 * owner. A shared ModalOwner ties the two ends together: it names the window to stand over, and
 * the view's answer callback calls its complete. It is therefore created before the layout, and
 * modality and the transient parent are set before the box is placed.
 */
#include "common/message_box/message_box.h"

#include <QApplication>
#include <QBuffer>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QIcon>
#include <QPointer>
#include <QImage>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <memory>

#include "common/message_box/message_box_view.h"
#include "common/message_box/modal_owner.h"
#include "common/message_box/window_helpers.h"
#include "core/i18n/translations.h"

namespace message_box {

namespace {

// The length is passed along because a string_view need not end in a null character.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

RectF to_rect(const QRect& r) {
    return {static_cast<float>(r.x()), static_cast<float>(r.y()), static_cast<float>(r.width()),
            static_cast<float>(r.height())};
}

// A text of the table, or none while the table has no such key.
std::string translated_or_empty(const std::string& key) {
    // The texts serve as accessible names, where an untranslated key would be read aloud.
    std::string text = translations::t(key);
    return text == key ? std::string() : text;
}

std::string icon_name(MessageBoxIcon icon) {
    switch (icon) {
        case MessageBoxIcon::Information: return translated_or_empty("message_box.icon_information");
        case MessageBoxIcon::Warning: return translated_or_empty("message_box.icon_warning");
        case MessageBoxIcon::Error: return translated_or_empty("message_box.icon_error");
        case MessageBoxIcon::Question: return translated_or_empty("message_box.icon_question");
        case MessageBoxIcon::None: break;
    }
    return {};
}

std::optional<QByteArray> encode_png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The format is named because a buffer has no file extension to tell it from.
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return std::nullopt;
    return bytes;
}

}  // namespace

float measure_text(std::string_view text, const QFont& font) {
    return static_cast<float>(QFontMetricsF(font).horizontalAdvance(qs(text)));
}

std::uint64_t count_wrapped_lines(std::string_view text, const QFont& font, float width) {
    const QFontMetricsF fm(font);
    // Hands over to the general count with a measuring function for this font; the metrics are
    // built once and shared by all the pieces.
    return message_box::count_wrapped_lines(
        text, [&](std::string_view piece) { return static_cast<float>(fm.horizontalAdvance(qs(piece))); }, width);
}

QFont button_font() {
    QFont f(QStringLiteral("Yu Gothic UI"));
    f.setPixelSize(10);
    f.setWeight(QFont::Normal);
    f.setStyle(QFont::StyleNormal);
    return f;
}

QFont text_font() { return QApplication::font(); }

float line_height_for(const QFont& text) {
    // One rem of the window, and never less than the font needs.
    return std::max(16.0f, static_cast<float>(std::ceil(QFontMetricsF(text).height())));
}

std::optional<QByteArray> stock_icon_png(MessageBoxIcon icon) {
    if (icon == MessageBoxIcon::None) return std::nullopt;
    if (platform::has_native_windows()) {
        const auto rgba = platform::stock_icon_rgba(static_cast<std::uint8_t>(icon));
        // QImage reads the raw bytes without knowing their length, so anything but 16384 bytes (64
        // x 64 pixels of 4) is turned down.
        if (!rgba || rgba->size() != 64 * 64 * 4) return std::nullopt;
        // The image borrows the pixels without copying them, so `rgba` must stay alive until the
        // PNG is encoded.
        const QImage image(rgba->data(), 64, 64, 64 * 4, QImage::Format_RGBA8888);
        return encode_png(image);
    }
    // Information has no case below and keeps this value; None has already returned.
    QStyle::StandardPixmap which = QStyle::SP_MessageBoxInformation;
    switch (icon) {
        case MessageBoxIcon::Warning: which = QStyle::SP_MessageBoxWarning; break;
        case MessageBoxIcon::Error: which = QStyle::SP_MessageBoxCritical; break;
        case MessageBoxIcon::Question: which = QStyle::SP_MessageBoxQuestion; break;
        default: break;
    }
    const QIcon qicon = QApplication::style()->standardIcon(which);
    if (qicon.isNull()) return std::nullopt;
    // An icon may give a pixmap of another size than asked, so the size is checked again below. A
    // 48 x 24 one would be scaled to 64 x 32, keeping its shape.
    const QImage image = qicon.pixmap(64, 64).toImage().convertToFormat(QImage::Format_RGBA8888);
    if (image.isNull()) return std::nullopt;
    return encode_png(image.size() == QSize(64, 64) ? image
                                                    : image.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// Nothing here waits for the answer. The box lives on after the return and deletes itself on
// closing, while the callback stored in it keeps the ModalOwner alive.
void show(QWidget* window, const MessageBoxOptions& options, AnswerCallback on_answer) {
    const MessageBoxLabels standard = button_labels();
    const ResolvedMessageBox resolved = resolve(options, standard);
    auto owner = std::make_shared<ModalOwner>(window, std::move(on_answer));

    auto icon_png = stock_icon_png(options.icon);

    const QFont bfont = button_font();
    const QFont tfont = text_font();
    const QFontMetricsF bfm(bfont), tfm(tfont);
    // Placed over the owner: the calling window, or the modal window over it.
    QWidget* top = owner->owner_widget();

    BoxLayoutInput in;
    // The measuring functions hold references to local metrics, so `in` must not be used beyond
    // this call.
    in.measure_button = [&](std::string_view s) { return static_cast<float>(bfm.horizontalAdvance(qs(s))); };
    in.measure_text = [&](std::string_view s) { return static_cast<float>(tfm.horizontalAdvance(qs(s))); };
    in.standard_labels = standard;
    in.resolved = resolved;
    in.message = options.message;
    in.has_icon = icon_png.has_value();
    in.line_height = line_height_for(tfont);
    QScreen* screen = top ? top->screen() : nullptr;
    // The owner's screen comes first, then the primary one. Without an owner the box is laid out
    // against the display, or against 800 x 600 when there is no screen either.
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) in.display = to_rect(screen->geometry());
    in.window = top ? to_rect(top->geometry()) : in.display.value_or(RectF{0, 0, 800, 600});
    const BoxLayout layout = compute_layout(in);

    MessageBoxViewState state;
    state.title = options.title;
    state.message = options.message;
    state.labels = resolved.labels;
    // The icon is moved away here, so has_icon had to be read from it earlier.
    state.icon_png = std::move(icon_png);
    state.icon_name = icon_name(options.icon);
    state.close_name = translated_or_empty("keymap.close");
    // The shared pointer is captured by value, which keeps the owner alive as long as the view can
    // still answer.
    state.on_answer = [owner](MessageBoxButton b) { owner->complete(b); };
    state.button_width = layout.button_width;
    // The view advances its rows by the same height the layout was computed with.
    state.line_height = in.line_height;
    state.viewport_height = layout.viewport_height;
    state.content_height = layout.content_height;
    state.buttons = options.buttons;
    state.enter_answer = resolved.enter_answer;
    state.escape_answer = resolved.escape_answer;

    auto* box = new MessageBoxView(std::move(state));
    box->setFont(tfont);
    if (top && top->windowHandle()) {
        // Modal to its owner: the owner and the windows under it take no
        // input, and a dialog opened over them later is answered first.
        box->setWindowModality(Qt::WindowModal);
        // Asking for the id creates the native window; before that windowHandle() is null and
        // there would be nothing to give a transient parent.
        box->winId();
        if (box->windowHandle()) box->windowHandle()->setTransientParent(top->windowHandle());
        // Both widgets are held by guarded pointers, since either may be gone by the time this
        // runs.
        owner->set_release([guard = QPointer<MessageBoxView>(box), back = QPointer<QWidget>(top)] {
            if (!guard) return;
            // Read before hiding, as a hidden window is no longer active. If the user has gone to
            // another window, the keyboard is not pulled back.
            const bool had_keyboard = guard->isActiveWindow();
            guard->hide();
            // The keyboard goes back to the window the box stood over, with
            // or without a window manager to hand it on.
            if (had_keyboard && back && back->isVisible()) back->activateWindow();
        });
    }
    // Without an owner the scale is taken as 1.
    const float scale = top ? static_cast<float>(top->devicePixelRatioF()) : 1.0f;
    place_window(box, owner->owner_disabled(), owner->native_owner(),
                 RectF{layout.x, layout.y, layout.width, layout.height}, scale, resolved.focus_position);
}

}  // namespace message_box
