#include "ui/app/run_application.h"
#include "core/util/paths.h"

#include <QApplication>
#include <QScreen>
#include <QWindow>

#include "common/message_box/program_boxes.h"
#include "common/message_box/window_helpers.h"
#include "core/commands/keymap.h"
#include "core/config/app_config.h"
#include "core/config/settings_store.h"
#include "core/config/system_integration.h"
#include "core/config/window_placement.h"
#include "core/engine/pdfium_service.h"
#include "core/i18n/translations.h"
#include "core/print/engine_runner.h"
#include "core/message_box/message_box_types.h"
#include "core/startup/single_instance.h"
#include "ui/kit/app_colors.h"
#include "ui/app/first_page_signal.h"
#include "ui/app/main_window.h"
#include "ui/kit/window_geometry.h"
#include "ui/kit/key_dispatcher.h"
#include "ui/kit/icon_source.h"
#include "ui/shell/app_view.h"
#include "ui/shell/tab_bar.h"
#include "ui/toolbar/toolbar.h"

namespace ui::app {

namespace {

// The render thread's replies reach the UI thread through the event loop.
void post_to_ui(std::function<void()> task) {
    QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
}

// The native window must exist for the title bar to be coloured; making it
// here is also where the system can refuse the window.
std::expected<void, std::string> create_native_window(QWidget& window) {
    if (!QGuiApplication::primaryScreen()) return std::unexpected(std::string("no display is attached"));
    window.winId();
    if (!window.windowHandle() || !window.windowHandle()->handle())
        return std::unexpected(std::string("the platform could not create a native window"));
    return {};
}

}  // namespace

std::expected<RunningApp, std::string> run_application(StartOptions options) {
    const std::string& exe = options.exe_folder;
    const SettingsFile settings = SettingsFile::in(exe);

    // 1. The kit: its key handling (its own bindings come with the program's table).
    ui::kit::KeyDispatcher::instance().install();
    // A window under a modal one never keeps the keyboard.
    message_box::keep_activation_on_modal_windows();

    // 2.-5. Settings and theme; the themes folder is read only later.
    auto store = std::make_shared<SettingsStore>(settings);
    const AppConfig& config = store->current();
    ui::kit::observe_theme_changes();
    ui::kit::apply_theme(config.theme);
    ui::kit::record_builtin_theme_names();

    // 6. Translations and the language.
    translations::load_locales(util::join_path(exe, "locales"));
    message_box::set_label_provider(&translated_message_box_labels);
    LocaleList locales;
    for (auto& choice : translations::available_locales())
        locales.emplace_back(std::move(choice.code), std::move(choice.display_name));
    translations::set_locale(choose_locale(config.locale, locales));

    // 7. Key bindings in one call.
    ui::kit::KeyDispatcher::instance().add_bindings(commands::default_key_bindings());

    // 8. The engine; blocks until the render thread has bound the library or failed.
    if (!options.engine.library_dir) options.engine.library_dir = exe;
    options.engine.sole_instance = options.owns_lock;
    if (!options.engine.print_runner)
        options.engine.print_runner = ::print::make_print_runner(platform::system_print_backend());
    auto engine = engine::PdfiumService::start(&post_to_ui, std::move(options.engine));

    // The toolbar's icons are drawn on a worker while the window is built
    // (after the engine: loading the icon support would hold up the library's).
    const qreal dpr = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->devicePixelRatio() : 1.0;
    std::vector<ui::kit::IconOrder> icon_orders = ui::toolbar::Toolbar::icon_orders(dpr);
    icon_orders.push_back(ui::shell::TabBar::close_icon_order());
    auto icons = std::make_shared<ui::kit::IconsDrawnAhead>(std::move(icon_orders));

    // 9.-10. The file argument, and hand-offs queue from now on.
    std::optional<std::string> file = pdf_argument(options.args);
    auto [path_sender, path_receiver] = util::make_channel<std::string>();
    std::shared_ptr<single_instance::ServerStop> server = single_instance::start_server(
        [sender = std::move(path_sender)](std::string path) { return sender.send(std::move(path)); },
        options.owns_lock);

    // 11. Placement.
    const auto displays = ui::kit::current_displays();
    const WindowPlacement placement =
        window_bounds_from_state(std::optional<WindowState>(config.window), displays, ui::kit::primary_display_index(displays));
    auto slot = std::make_shared<QPointer<ui::shell::AppView>>();

    // 12. The window and its content.
    auto* window = new MainWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    ui::kit::apply_window_placement(*window, placement);
    if (auto created = create_native_window(*window); !created) {
        delete window;
        return std::unexpected(created.error());
    }
    // The themes folder, read while the window is still empty: a theme
    // applied to a built window re-styles every widget in it.
    ui::kit::watch_themes_folder(window, settings, QString::fromStdString(util::join_path(exe, "themes")));
    ui::shell::AppView::Options view_options{
        .service = std::move(engine.service),
        .engine_error = std::move(engine.error),
        .file = std::move(file),
        .settings = store,
        .end_process = std::move(options.end_process),
        .quitting = [server, release = std::move(options.release_lock)] {
            server->stop();
            if (release) release();
        },
    };
    auto* view = new ui::shell::AppView(std::move(view_options), window);
    *slot = view;
    if (auto* document = view->tabs().front().document) signal_first_page_drawn(*document->view());
    ui::kit::color_title_bar(window);
    window->setCentralWidget(view);
    view->active_viewer()->setFocus();
    if (placement.kind == WindowKind::Maximized) window->showMaximized();
    else window->show();

    // 14. The hand-off poll.
    PipePoll::start(std::move(path_receiver), std::move(slot), window);

    return RunningApp{window, view, std::move(icons)};
}

void open_path_in_window(const std::string& path, ui::shell::AppView& view, QWidget& window) {
    if (window.isMinimized()) window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    // A modal window open over the main window keeps the front.
    QWidget* front = message_box::input_window(&window);
    front->raise();
    front->activateWindow();
    if (!path.empty()) view.open_path_from_active(path);
}

PipePoll* PipePoll::start(util::Receiver<std::string> paths, AppViewSlot slot, QWidget* window) {
    return new PipePoll(std::move(paths), std::move(slot), window);
}

PipePoll::PipePoll(util::Receiver<std::string> paths, AppViewSlot slot, QWidget* window)
    : QObject(qApp), paths_(std::move(paths)), slot_(std::move(slot)), window_(window) {
    timer_.setSingleShot(true);
    timer_.setInterval(kIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &PipePoll::pass);
    timer_.start();
}

void PipePoll::pass() {
    // Empty and disconnected alike end the pass: without a sender the channel
    // is simply found empty.
    while (auto path = paths_.try_receive()) {
        if (!window_ || QCoreApplication::closingDown()) {
            deleteLater();  // the receiving end and every waiting path go with it
            return;
        }
        ui::shell::AppView* view = slot_->data();
        if (!view) continue;
        open_path_in_window(*path, *view, *window_);
    }
    if (!window_ || QCoreApplication::closingDown()) {
        deleteLater();
        return;
    }
    timer_.start();
}

}  // namespace ui::app
