#pragma once
// The colours of a box's own title bar and buttons, from the palette the
// theme gives the application: the box's fixed light colours where the
// palette is light, the palette's own where it is dark, and every text kept
// readable on what it is drawn on.

#include <QColor>
#include <QString>

class QPalette;
class QWidget;

namespace message_box {

struct BoxColors {
    QColor title_background;
    QColor title_border;
    QColor title_text;  // the title and the close cross
    QColor button_background;
    QColor button_hover;
    QColor button_pressed;
    QColor button_border;
    QColor button_text;
};

// Light: the text is darker than the window's background.
bool is_light(const QPalette& palette);

// Texts reach at least 4.5:1 against each background they are drawn on.
BoxColors box_colors(const QPalette& palette);

// The style sheet of the button row in these colours.
QString button_style_sheet(const BoxColors& colors);

// Styles `box` now and again whenever its palette changes (a theme change).
void follow_palette(QWidget* box);

}  // namespace message_box
