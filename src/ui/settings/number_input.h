#pragma once
// A number field of the settings sheet: it shows its text as it is (a stored
// value out of range too) and steps with the arrow keys and the wheel within
// its bounds; the text is read back by the form's parsing. UI thread.

#include <QAbstractSpinBox>

#include "core/settings/settings_form.h"

namespace ui::settings {

class NumberInput : public QAbstractSpinBox {
    Q_OBJECT
public:
    NumberInput(settings_form::NumberField field, const QString& text, QWidget* parent = nullptr);

    QString value_text() const { return text(); }
    void stepBy(int steps) override;

protected:
    StepEnabled stepEnabled() const override;

private:
    settings_form::NumberField field_;
};

}  // namespace ui::settings
