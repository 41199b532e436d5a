// A window with one page view and the page editor's host, for looking at
// the editor under Xvfb before the tabs carry it: ctrl-e opens the editor
// on the view's page, a save over the file reloads the view, and "open the
// saved file" prints the path. Arguments: the PDF, a settings folder.
#include <QApplication>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

#include "core/config/settings_file.h"
#include "core/config/settings_store.h"
#include "core/i18n/translations.h"
#include "core/util/paths.h"
#include "ui/editor/editor_host.h"
#include "ui/kit/key_dispatcher.h"
#include "ui/viewer/main_view.h"
#include "ui_service.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: editor_harness file.pdf settings-folder\n");
        return 2;
    }
    translations::load_locales(util::join_path(util::exe_dir(), "locales"));
    auto started = fixtures::start_ui_service();
    if (started.error) {
        std::fprintf(stderr, "render thread: %s\n", started.error->detail.c_str());
        return 1;
    }
    auto service = std::move(started.service);
    auto settings = std::make_shared<SettingsStore>(SettingsFile::in(argv[2]));
    const std::string file = argv[1];

    QWidget window;
    window.setWindowTitle("Tarvok editor harness");
    window.resize(1280, 800);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto model = service->new_model<model::MainModel>();
    auto* view = new ui::viewer::MainView(model, settings, &window);
    layout->addWidget(view);
    ui::editor::EditorHost host(&window, model, [settings] { return settings->current().backup_on_overwrite; });
    ui::kit::KeyDispatcher::instance().on<pdf_viewer::OpenPageEditor>(
        view, [&] { host.open_editor(view->state().current_page); });
    QObject::connect(&host, &ui::editor::EditorHost::editor_opened, view, [view] { view->set_accepts_drops(false); });
    QObject::connect(&host, &ui::editor::EditorHost::editor_closed, view, [view] { view->set_accepts_drops(true); });
    QObject::connect(&host, &ui::editor::EditorHost::reload_requested, view, [&, view](quint64 last_page) {
        const std::uint64_t page = std::min<std::uint64_t>(view->state().current_page, last_page);
        const float scale = view->begin_document();
        model->open(file, std::nullopt, page, scale);
    });
    QObject::connect(&host, &ui::editor::EditorHost::open_requested, &window, [](const QString& path) {
        std::printf("open: %s\n", path.toUtf8().constData());
        std::fflush(stdout);
    });
    window.show();
    const float scale = view->begin_document();
    model->open(file, std::nullopt, 0, scale);
    view->setFocus();
    const int code = app.exec();
    service.reset();
    return code;
}
