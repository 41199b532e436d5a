/*
 * Steps a settings number by replacing the field's text with the new value, and leaves the text as
 * given until a step is made.
 */
#include "ui/settings/number_input.h"

#include <QLineEdit>

#include <algorithm>

namespace ui::settings {

NumberInput::NumberInput(settings_form::NumberField field, const QString& text, QWidget* parent)
    : QAbstractSpinBox(parent), field_(field) {
    lineEdit()->setText(text);
    setAccelerated(false);
}

void NumberInput::stepBy(int steps) {
    const auto limits = settings_form::number_limits(field_);
    const auto value = static_cast<long long>(settings_form::parse_number(text().toStdString(), field_));
    // Clamping the sum brings the result within the limits even when the text was outside them.
    const long long next = std::clamp<long long>(value + steps, static_cast<long long>(limits.minimum),
                                                 static_cast<long long>(limits.maximum));
    lineEdit()->setText(QString::number(next));
}

// Both directions stay enabled at the bounds, where stepBy() does the limiting.
QAbstractSpinBox::StepEnabled NumberInput::stepEnabled() const { return StepUpEnabled | StepDownEnabled; }

}  // namespace ui::settings
