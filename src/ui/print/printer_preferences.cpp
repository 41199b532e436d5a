/*
 * Lets the user change a print queue's options and turns the result into new printer settings. The
 * runner reads the queue's choices in the background, opens a dialog with one combo box per
 * option, and on OK encodes the chosen values and asks the backend, again in the background, for
 * the matching setup. The outcome reaches the caller through done as Accepted, Cancelled or
 * Failed. The steps are chained callbacks, so the runner itself returns at once.
 */
#include "ui/print/printer_preferences.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>

#include <memory>

#include "core/i18n/translations.h"
#include "ui/print/background.h"
#include "ui/print/print_host.h"

#ifndef _WIN32
#include "platform/posix/cups_module.h"
#endif

namespace ui::print {

#ifndef _WIN32
std::optional<std::vector<PreferenceChoice>> cups_preference_choices(const std::string& printer) {
    auto choices = platform::cups_option_choices(printer);
    if (!choices) return std::nullopt;
    std::vector<PreferenceChoice> out;
    out.reserve(choices->size());
    for (auto& c : *choices)
        out.push_back({.option = std::move(c.option), .label = std::move(c.label), .values = std::move(c.values)});
    return out;
}
#else
// On Windows there are no CUPS options to read; the empty result makes the runner below report
// Failed.
std::optional<std::vector<PreferenceChoice>> cups_preference_choices(const std::string&) { return std::nullopt; }
#endif

PrinterPreferencesDialog::PrinterPreferencesDialog(const std::string& printer, std::vector<PreferenceChoice> choices,
                                                   const platform::PrintOptions& current, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("print-preferences-dialog"));
    setWindowTitle(QString::fromStdString(translations::t("print.preferences") + " — " + printer));
    setWindowModality(Qt::WindowModal);
    auto* form = new QFormLayout(this);
    for (const auto& choice : choices) {
        auto* combo = new QComboBox(this);
        combo->setObjectName(QString::fromStdString("print-pref-" + choice.option));
        // The first value stands unless the current options name another: with values A4 and
        // Letter and a current Letter, the loop ends with 1. A current value the queue does not
        // list also falls back to the first.
        int selected = 0;
        const auto now = current.find(choice.option);
        for (std::size_t i = 0; i < choice.values.size(); ++i) {
            const auto& [value, label] = choice.values[i];
            // The label is what the user sees; the value travels as item data, and chosen() reads
            // it back from there.
            combo->addItem(QString::fromStdString(label), QString::fromStdString(value));
            if (now != current.end() && now->second == value) selected = static_cast<int>(i);
        }
        combo->setCurrentIndex(selected);
        form->addRow(QString::fromStdString(choice.label), combo);
        combos_.emplace_back(choice.option, combo);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("print-pref-ok"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("print-pref-cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

// Works on its own copy of the options, so those without a combo box pass through unchanged. A
// combo box with no values has index -1 and leaves its option as it was.
platform::PrintOptions PrinterPreferencesDialog::chosen(platform::PrintOptions current) const {
    for (const auto& [option, combo] : combos_)
        if (combo->currentIndex() >= 0) current[option] = combo->currentData().toString().toStdString();
    return current;
}

// Null when the dialog has no row for that option.
QComboBox* PrinterPreferencesDialog::combo(const std::string& option) const {
    for (const auto& [name, c] : combos_)
        if (name == option) return c;
    return nullptr;
}

PreferencesRunner system_preferences_runner(std::shared_ptr<platform::PrintBackend> backend) {
    return [backend](::print::PreferencesRequest request, QWidget* parent,
                     std::function<void(::print::PreferencesOutcome)> done) {
        using Kind = ::print::PreferencesOutcome::Kind;
        // The dialog's lifetime bounds every step: once it has gone, nothing more happens.
        QPointer<QWidget> owner(parent);
        // Only the weak pointer goes along with the work; holding a strong one would defeat the
        // check on the dialog's lifetime.
        const std::weak_ptr<int> weak = (new AliveAnchor(parent))->weak();
        run_in_background(
            weak, [name = request.name] { return cups_preference_choices(name); },
            [owner, backend, request, done, weak](std::optional<std::vector<PreferenceChoice>> choices) {
                const auto current = platform::parse_print_options(request.settings);
                // Unreadable choices, settings that do not parse and a vanished parent all end as
                // Failed. The tests come before the dereferences below.
                if (!choices || !current || !owner) {
                    done({.kind = Kind::Failed});
                    return;
                }
                auto* dialog = new PrinterPreferencesDialog(request.name, std::move(*choices), *current, owner);
                dialog->setAttribute(Qt::WA_DeleteOnClose);
                // The handler reads the combo boxes while the dialog still exists, as finished is
                // emitted before the deletion on close takes place. It keeps its own copy of the
                // current options, since the local one is gone by then.
                QObject::connect(dialog, &QDialog::finished, dialog,
                                 [dialog, backend, request, done, weak, current = *current](int result) {
                                     if (result != QDialog::Accepted) {
                                         done({.kind = Kind::Cancelled});
                                         return;
                                     }
                                     // Encoded here because widgets may be read on the UI thread
                                     // only; the worker gets plain copies of the name and the
                                     // bytes.
                                     const auto bytes = platform::encode_print_options(dialog->chosen(current));
                                     run_in_background(
                                         weak,
                                         [backend, name = request.name, bytes] {
                                             return backend->printer_setup(
                                                 name, platform::DriverSettings{.bytes = bytes, .result = 1});
                                         },
                                         [done](std::optional<platform::PrinterSetup> setup) {
                                             if (!setup) {
                                                 done({.kind = Kind::Failed});
                                             } else {
                                                 done({.kind = Kind::Accepted, .settings = std::move(*setup)});
                                             }
                                         });
                                 });
                // open() does not block: the answer comes through the finished handler, which
                // therefore has to be connected first.
                dialog->open();
            });
    };
}

}  // namespace ui::print
