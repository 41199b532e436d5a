/*
 * Derives the colours of a box from a widget's palette, writes them into a style sheet and sets it
 * again when the palette changes. follow_palette puts an event filter on the box; its restyle
 * reads the palette, runs it through box_colors and button_style_sheet, and sets the outcome. In
 * box_colors the backgrounds must be filled in before the text colours, because each text is
 * fitted to the backgrounds already chosen.
 */
#include "common/message_box/box_colors.h"

#include <QEvent>
#include <QPalette>
#include <QWidget>
#include <algorithm>
#include <initializer_list>
#include <vector>

#include "core/theme/color.h"

namespace message_box {

namespace {

// An edge the eye finds: the WCAG minimum for parts of a control.
constexpr float kEdgeContrast = 3.0f;

theme::Hsla to_hsla(const QColor& c) {
    return theme::to_hsla({static_cast<float>(c.redF()), static_cast<float>(c.greenF()), static_cast<float>(c.blueF()),
                           static_cast<float>(c.alphaF())});
}

// The channels are clamped because a conversion can land slightly outside 0 to 1, and Qt returns
// an invalid colour for an alpha out of that range.
QColor to_qcolor(theme::Hsla c) {
    const theme::Rgba rgb = theme::to_rgba(c);
    return QColor::fromRgbF(std::clamp(rgb.r, 0.0f, 1.0f), std::clamp(rgb.g, 0.0f, 1.0f), std::clamp(rgb.b, 0.0f, 1.0f),
                            std::clamp(rgb.a, 0.0f, 1.0f));
}

// The backgrounds go into one call together, so a single colour has to serve for them all.
QColor readable(const QColor& color, std::initializer_list<QColor> backgrounds, float minimum) {
    std::vector<theme::Hsla> bgs;
    for (const QColor& b : backgrounds) bgs.push_back(to_hsla(b));
    return to_qcolor(theme::readable_on(to_hsla(color), bgs, minimum));
}

// Blends in plain RGB: t = 0 gives `from`, t = 1 gives `to`. The result is opaque, as alpha is not
// carried over.
QColor mixed(const QColor& from, const QColor& to, float t) {
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t, from.greenF() + (to.greenF() - from.greenF()) * t,
                            from.blueF() + (to.blueF() - from.blueF()) * t);
}

// The #RRGGBB form drops alpha.
QString hex(const QColor& c) { return c.name(QColor::HexRgb); }

class PaletteFollower : public QObject {
public:
    // The box is the parent, so the follower dies with it and box_ cannot outlive its target.
    explicit PaletteFollower(QWidget* box) : QObject(box), box_(box) {}

    void restyle() {
        const QString sheet = button_style_sheet(box_colors(box_->palette()));
        // Setting the same sheet again would restyle the children for nothing.
        if (box_->styleSheet() != sheet) box_->setStyleSheet(sheet);
        // Whatever is painted straight from the palette needs a repaint even when the sheet is
        // unchanged.
        box_->update();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == box_ && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange))
            restyle();
        // The event is only observed; the box still has to handle it.
        return false;
    }

private:
    QWidget* box_;
};

}  // namespace

bool is_light(const QPalette& palette) {
    const QColor window = palette.color(QPalette::Window), text = palette.color(QPalette::WindowText);
    // Equal lightness counts as light.
    return window.lightnessF() >= text.lightnessF();
}

BoxColors box_colors(const QPalette& palette) {
    BoxColors c;
    const QColor window = palette.color(QPalette::Window);
    if (is_light(palette)) {
        c.title_background = QColor(0xF0, 0xF0, 0xF0);
        c.title_border = QColor(0xE0, 0xE0, 0xE0);
        c.button_background = QColor(0xFD, 0xFD, 0xFD);
        c.button_hover = QColor(0xF3, 0xF8, 0xFD);
        c.button_pressed = QColor(0xE1, 0xEA, 0xF3);
        c.button_border = QColor(0xC4, 0xC4, 0xC4);
    } else {
        // The fixed light strip and buttons would glare in a dark window:
        // the theme's title bar, border and control colours instead.
        const QColor text = palette.color(QPalette::ButtonText);
        c.title_background = palette.color(QPalette::Button);
        c.title_border = palette.color(QPalette::Mid);
        c.button_background = palette.color(QPalette::Button);
        // Moves towards the text colour: a channel of 0.2 with text at 1.0 gives 0.28 for hover
        // and 0.36 for pressed.
        c.button_hover = mixed(c.button_background, text, 0.10f);
        c.button_pressed = mixed(c.button_background, text, 0.20f);
        // The border lies between the window and the button face, so it must stand out from both.
        c.button_border = readable(palette.color(QPalette::Mid), {window, c.button_background}, kEdgeContrast);
    }
    c.title_text = readable(palette.color(QPalette::WindowText), {c.title_background}, theme::kTextContrast);
    // One colour for three states, since the sheet sets the text colour once and changes only the
    // background on hover and press.
    c.button_text = readable(palette.color(QPalette::ButtonText),
                             {c.button_background, c.button_hover, c.button_pressed}, theme::kTextContrast);
    return c;
}

// The arguments fill %1 to %5 in order, so hover is %4 and pressed %5. The frame's transparent
// border reserves the 2 pixels that hovering colours, which keeps the button from shifting.
QString button_style_sheet(const BoxColors& c) {
    return QStringLiteral(
               "QFrame#message-box-button-frame { border: 2px solid transparent; border-radius: 4px; }"
               "QFrame#message-box-button-frame:hover { border-color: #0078D7; }"
               "QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 3px; padding: 0 8px; }"
               "QPushButton:hover { background: %4; }"
               "QPushButton:pressed { background: %5; }"
               "QPushButton:focus { border: 1px solid #0078D7; }")
        .arg(hex(c.button_background), hex(c.button_text), hex(c.button_border), hex(c.button_hover),
             hex(c.button_pressed));
}

void follow_palette(QWidget* box) {
    auto* follower = new PaletteFollower(box);
    box->installEventFilter(follower);
    // No change event comes for the palette the box already has, so the first styling is done by
    // hand.
    follower->restyle();
}

}  // namespace message_box
