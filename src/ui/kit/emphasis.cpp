/*
 * Gives a push button a style sheet built from the current theme and marks it with a dynamic
 * property, which also tells whether it was already styled.
 */
#include "ui/kit/emphasis.h"

#include <QPushButton>

#include "ui/kit/theme_registry.h"

namespace ui::kit {

namespace {

constexpr const char* kProperty = "emphasised";

void style(QPushButton* button) {
    const auto& state = Theme::instance().state();
    // HexArgb keeps the alpha, as #AARRGGBB, which style sheets accept.
    const auto hex = [&](theme::ColorKey k) { return to_qcolor(state.color(k)).name(QColor::HexArgb); };
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: #ffffff; border: 1px solid %1; border-radius: 4px;"
                       " padding: 4px 12px; font-weight: bold; }"
                       "QPushButton:disabled { background: %2; color: %3; border-color: %2; }")
            .arg(hex(theme::ColorKey::PrimaryBackground), hex(theme::ColorKey::ButtonActiveBackground),
                 hex(theme::ColorKey::MutedForeground)));
}

}  // namespace

void make_emphasised(QPushButton* button) {
    // Without this check a repeated call would connect a second restyle to every theme change.
    if (is_emphasised(button)) return;
    button->setProperty(kProperty, true);
    style(button);
    QObject::connect(&Theme::instance(), &Theme::changed, button, [button] { style(button); });
}

// A button without the property yields an invalid QVariant, which reads as false.
bool is_emphasised(const QPushButton* button) { return button && button->property(kProperty).toBool(); }

}  // namespace ui::kit
