/*
 * Sets up a window that a test can drive like the application: the constructor stacks toolbar and
 * view, joins them through a target object, registers the commands on the window and shows it. A
 * test file calls start_translations once, then gives each harness a store from fresh_settings.
 * Opening a file only sends the request; its pages arrive later through the event loop, so callers
 * poll for them.
 */
#pragma once
// A window with the toolbar above a real MainView on the real render thread,
// for the toolbar and popup tests.

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "core/engine/pdfium_service.h"
#include "core/i18n/translations.h"
#include "core/model/main_model.h"
#include "pdf_builder.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/key_dispatcher.h"
#include "ui/toolbar/toolbar.h"
#include "ui/toolbar/toolbar_target.h"
#include "ui/viewer/main_view.h"
#include "ui_service.h"

namespace toolbar_test {

struct Harness {
    Harness(const std::shared_ptr<engine::PdfiumService>& service, std::shared_ptr<SettingsStore> store)
        : settings(std::move(store)) {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // The callback holds this harness's address, so the harness must stay where it was built;
        // moving it would leave the toolbar writing to the old object.
        toolbar = new ui::toolbar::Toolbar(settings, [this](const std::string& path) { opened.push_back(path); },
                                     window.get());
        layout->addWidget(toolbar);
        view = new ui::viewer::MainView(service->new_model<model::MainModel>(), settings, window.get());
        layout->addWidget(view, 1);
        target = std::make_unique<ui::toolbar::MainViewTarget>(view);
        toolbar->set_target(target.get());
        toolbar->register_commands(window.get());
        window->resize(1000, 700);
        window->show();
    }

    void open(const QString& file) {
        // begin_document must come first, as the open request carries the scale it returns.
        const float scale = view->begin_document();
        view->model().open(file.toStdString(), std::nullopt, 0, scale);
    }

    bool activate() {
        window->activateWindow();
        // Focus holds only in an active window, so a desktop that refuses activation yields false.
        if (!QTest::qWaitForWindowActive(window.get())) return false;
        view->setFocus();
        return view->hasFocus();
    }

    std::shared_ptr<SettingsStore> settings;
    std::unique_ptr<QWidget> window;
    // Both raw pointers are children of the window, which deletes them.
    ui::toolbar::Toolbar* toolbar = nullptr;
    ui::viewer::MainView* view = nullptr;
    std::unique_ptr<ui::toolbar::MainViewTarget> target;
    std::vector<std::string> opened;
};

inline bool start_translations() {
    translations::load_locales(TARVOK_BIN_DIR "/locales");
    translations::set_locale("en");
    // A lookup that gives back its own key means the locale files were not found.
    return translations::t("toolbar.print") != "toolbar.print";
}

// A settings store of its own, in a new folder below `dir`, for each harness.
inline std::shared_ptr<SettingsStore> fresh_settings(const QTemporaryDir& dir) {
    static int count = 0;
    const QString folder = dir.filePath(QString::number(++count));
    QDir().mkpath(folder);
    return std::make_shared<SettingsStore>(SettingsFile::in(folder.toStdString()));
}

}  // namespace toolbar_test
