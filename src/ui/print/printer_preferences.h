#pragma once
// The printer preferences on Linux: our own dialog over the CUPS options a
// queue supports (paper, sides, colour, quality, resolution, orientation), with the
// labels of CUPS's own localisation. Reading the choices and the new
// settings' metrics talk to the scheduler, so they run off the UI thread;
// the dialog itself sits over the print dialog.

#include <QDialog>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/printing_bytes.h"

class QComboBox;

namespace ui::print {

struct PreferenceChoice {
    std::string option;
    std::string label;
    std::vector<std::pair<std::string, std::string>> values;  // value, label
};

// What the queue offers, in a fixed option order; none when the scheduler or
// the queue cannot be reached. Blocking.
std::optional<std::vector<PreferenceChoice>> cups_preference_choices(const std::string& printer);

class PrinterPreferencesDialog : public QDialog {
    Q_OBJECT
public:
    // Each option shows its value from `current`, else its first value.
    PrinterPreferencesDialog(const std::string& printer, std::vector<PreferenceChoice> choices,
                             const platform::PrintOptions& current, QWidget* parent);

    // `current` with the chosen values.
    platform::PrintOptions chosen(platform::PrintOptions current) const;
    QComboBox* combo(const std::string& option) const;

private:
    std::vector<std::pair<std::string, QComboBox*>> combos_;
};

}  // namespace ui::print
