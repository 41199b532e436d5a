/*
 * Runs the process-wide theme singleton through its life: defaults picked from the appearance,
 * themes loaded from a watched folder, and folder reads done on a worker. The slots run in
 * declaration order and share that singleton and the TARVOK_APPEARANCE variable, so what one
 * leaves behind is the start of the next. The folder tests use temporary directories of their own,
 * change files there and let the event loop run until the registry follows. Its names are then
 * compared with the two built-in themes plus whatever the folder holds.
 */
#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QSemaphore>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <sys/resource.h>

#include <atomic>

#include "core/config/app_config.h"
#include "platform/system.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/theme_registry.h"

namespace {

// QVERIFY returns from this helper only, so after a failed open the calling test still runs on.
// The file closes as f goes out of scope, which puts the bytes on disk before the caller waits for
// a reload.
void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The colours differ from one another so that a check can tell which key fed which field: link
// becomes the accent, title_bar.background the caption. input.border is one step per channel from
// the background, a contrast of about 1.01 by the WCAG formula.
const QByteArray kNight = R"({"name": "Night", "themes": [{"name": "Night", "mode": "dark", "colors": {
    "background": "#101418", "foreground": "#e0e0e0", "title_bar.background": "#202830",
    "window.border": "#405060", "link": "#33cc99", "input.border": "#111519"}}]})";

// Sets the length to 1 << 30 = 1073741824 bytes without writing data, so on a file system with
// sparse files it takes next to no disk space.
void sparse(const QString& path) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(f.resize(qint64{1} << 30));
}

// A high-water mark that does not fall when memory is freed, so the growth between two calls also
// shows a buffer that was read and released in between. Linux reports it in KiB.
long peak_rss_kib() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

}  // namespace

class ThemeTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        qputenv("TARVOK_APPEARANCE", "light");
        ui::kit::observe_theme_changes();
        ui::kit::apply_theme("");
        ui::kit::record_builtin_theme_names();
    }

    // An empty name and an unknown one both end at the default theme for the appearance. The
    // variable is changed between the two calls, so the second must see its new value.
    void defaultsFollowTheAppearance() {
        ui::kit::apply_theme("");
        QCOMPARE(ui::kit::Theme::instance().mode(), theme::ThemeMode::Light);
        QCOMPARE(theme::to_rgb_hex(ui::kit::AppColors::global().accent), 0xFE4E4Eu);
        qputenv("TARVOK_APPEARANCE", "dark");
        ui::kit::apply_theme("No Such Theme");
        QCOMPARE(ui::kit::Theme::instance().mode(), theme::ThemeMode::Dark);
        QCOMPARE(theme::to_rgb_hex(ui::kit::AppColors::global().accent), 0x5AC1FEu);
        QCOMPARE(QApplication::palette().color(QPalette::Window),
                 ui::kit::to_qcolor(ui::kit::Theme::instance().state().color(theme::ColorKey::Background)));
        // Later tests count on light defaults, such as the Light mode expected before Night is
        // loaded.
        qputenv("TARVOK_APPEARANCE", "light");
        ui::kit::apply_theme("");
        QCOMPARE(ui::kit::builtin_theme_names(), (std::vector<std::string>{"Default Dark", "Default Light"}));
    }

    void droppedThemeFileIsPickedUp() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QWidget window;
        window.show();
        int loaded = 0;
        // The first read ends before this call returns: the count is checked next with no event
        // loop in between.
        ui::kit::Theme::instance().watch_folder(dir.path(), [&] { ++loaded; });
        QCOMPARE(loaded, 1);
        QCOMPARE(ui::kit::sorted_theme_names().size(), std::size_t(2));

        // A spy records only signals sent after it is made, so it has to exist before the file is
        // written.
        QSignalSpy reloaded(&ui::kit::Theme::instance(), &ui::kit::Theme::registryReloaded);
        write(dir.filePath("night.json"), kNight);
        QVERIFY(reloaded.wait(5000));
        QCOMPARE(ui::kit::sorted_theme_names(), (std::vector<std::string>{"Default Dark", "Default Light", "Night"}));
        QCOMPARE(loaded, 1);  // the first-load callback runs once only
        // Built-in names stay as recorded before the folder was read.
        QCOMPARE(ui::kit::builtin_theme_names().size(), std::size_t(2));

        // A file removed leaves the registry too.
        reloaded.clear();
        QFile::remove(dir.filePath("night.json"));
        QVERIFY(reloaded.wait(5000));
        QCOMPARE(ui::kit::sorted_theme_names().size(), std::size_t(2));
    }

    void missingFolderIsQuietAndWatchedOnceItAppears() {
        QTemporaryDir exe;
        QVERIFY(exe.isValid());
        const QString folder = exe.filePath("themes");
        // Static because a message handler is a plain function pointer: the lambda may not
        // capture, so it cannot reach a local list.
        static QStringList warnings;
        warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type != QtDebugMsg) warnings << text;
        });
        int loaded = 0;
        ui::kit::Theme::instance().watch_folder(folder, [&] { ++loaded; });
        // Put back before the checks, since a failing one returns at once and would leave the
        // handler installed.
        qInstallMessageHandler(previous);
        QCOMPARE(loaded, 1);
        QCOMPARE(warnings, QStringList());
        QCOMPARE(ui::kit::sorted_theme_names().size(), std::size_t(2));

        QSignalSpy reloaded(&ui::kit::Theme::instance(), &ui::kit::Theme::registryReloaded);
        // Files beside the missing folder are not theme changes.
        write(exe.filePath("config.json"), "{}");
        // Passes by timing out, so it costs the full 300 ms.
        QVERIFY(!reloaded.wait(300));
        QVERIFY(QDir(exe.path()).mkdir("themes"));
        write(QDir(folder).filePath("night.json"), kNight);
        // Polls the names instead of waiting for one signal: a reload may come after the mkdir,
        // while the folder is still empty.
        QTRY_COMPARE_WITH_TIMEOUT(ui::kit::sorted_theme_names().size(), std::size_t(3), 5000);

        // From then on the folder itself is watched.
        reloaded.clear();
        QFile::remove(QDir(folder).filePath("night.json"));
        QVERIFY(reloaded.wait(5000));
        QTRY_COMPARE_WITH_TIMEOUT(ui::kit::sorted_theme_names().size(), std::size_t(2), 5000);
    }

    void configuredThemeFromTheFolderIsAppliedAfterTheFirstRead() {
        QTemporaryDir exe;
        QVERIFY(QDir(exe.path()).mkpath("themes"));
        write(exe.filePath("themes/night.json"), kNight);
        AppConfig config;
        config.theme = "Night";
        QVERIFY(config.save(SettingsFile::in(exe.path().toStdString())).has_value());

        QWidget window;
        window.show();
        ui::kit::apply_theme(config.theme);  // not in the registry yet: defaults
        QCOMPARE(ui::kit::Theme::instance().mode(), theme::ThemeMode::Light);

        // No apply_theme call follows: the watch itself brings in Night, and does so before it
        // returns.
        ui::kit::watch_themes_folder(&window, SettingsFile::in(exe.path().toStdString()), exe.filePath("themes"));
        QCOMPARE(ui::kit::Theme::instance().mode(), theme::ThemeMode::Dark);
        const ui::kit::AppColors c = ui::kit::AppColors::global();
        QCOMPARE(theme::to_rgb_hex(c.accent), 0x33CC99u);
        QCOMPARE(theme::to_rgb_hex(c.title_bar_caption), 0x202830u);
        const auto bar = platform::last_title_bar_colors();
        QVERIFY(bar.has_value());
        QCOMPARE(bar->caption, 0x202830u);
        QCOMPARE(bar->text, 0xE0E0E0u);
        QCOMPARE(bar->border, 0x405060u);
        // input.border was nearly the background: raised to a readable contrast.
        const auto& s = ui::kit::Theme::instance().state();
        const theme::Hsla bgs[] = {s.color(theme::ColorKey::Background), s.color(theme::ColorKey::PopoverBackground),
                                   s.color(theme::ColorKey::TitleBarBackground), s.color(theme::ColorKey::SidebarBackground)};
        QVERIFY(theme::contrast_ratio(c.input_border, bgs) >= 3.0f);

        // Applying it again changes nothing and does not loop.
        QSignalSpy changed(&ui::kit::Theme::instance(), &ui::kit::Theme::changed);
        ui::kit::apply_theme("Night", &window);
        // Leaves room for a notification or two from the one call, but not for a handler that
        // applies the theme again on each change.
        QVERIFY(changed.count() <= 2);
        QCOMPARE(ui::kit::AppColors::global(), c);
        ui::kit::apply_theme("");
    }

    // A 1 GB sparse theme file, at start and dropped into the folder while
    // the program runs, is left out unread; the themes beside it load.
    void largeThemeFilesAreLeftOutUnread() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        write(dir.filePath("night.json"), kNight);
        sparse(dir.filePath("huge.json"));
        const long before = peak_rss_kib();
        int loaded = 0;
        ui::kit::Theme::instance().watch_folder(dir.path(), [&] { ++loaded; });
        QCOMPARE(loaded, 1);
        QCOMPARE(ui::kit::sorted_theme_names(), (std::vector<std::string>{"Default Dark", "Default Light", "Night"}));

        QSignalSpy reloaded(&ui::kit::Theme::instance(), &ui::kit::Theme::registryReloaded);
        sparse(dir.filePath("huge2.json"));
        // The replace works on a copy and renames both the file's name and the theme's, so Dusk is
        // a separate entry beside Night.
        write(dir.filePath("dusk.json"), QByteArray(kNight).replace("Night", "Dusk"));
        QVERIFY(reloaded.wait(5000));
        QTRY_VERIFY_WITH_TIMEOUT(ui::kit::Theme::instance().registry().find("Dusk"), 5000);
        // Measured once Dusk is found, as huge2.json was written before it. The limit is 256 MiB
        // in KiB, a quarter of one huge file, so reading either whole would break it.
        QVERIFY(peak_rss_kib() - before < 256 * 1024);
        QCOMPARE(ui::kit::sorted_theme_names().size(), std::size_t(4));
    }

    // A change of the folder is read on a worker: while it reads, the
    // window's events run; the registry changes once the read is done.
    void changedFolderIsReadOffTheWindowsThread() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The first read is over before the blocking reader goes in, so the semaphore cannot hold
        // it up.
        ui::kit::Theme::instance().watch_folder(dir.path(), nullptr);
        // Set on the worker and polled on the test's thread, hence atomic.
        std::atomic<bool> reading{false};
        QSemaphore release;
        ui::kit::Theme::instance().set_folder_reader([&](const std::string& folder, const std::atomic<bool>& stop) {
            reading = true;
            release.tryAcquire(1, 60000);  // a guard against a hang only
            return theme::read_theme_folder(folder, &stop);
        });
        QSignalSpy reloaded(&ui::kit::Theme::instance(), &ui::kit::Theme::registryReloaded);
        write(dir.filePath("night.json"), kNight);
        QTRY_VERIFY_WITH_TIMEOUT(reading.load(), 10000);

        QLineEdit field;
        field.show();
        // Typed from a timer, so the text arrives only if the event loop turns while the reader is
        // still parked on the semaphore.
        QTimer::singleShot(0, &field, [&] { QTest::keyClicks(&field, "typed"); });
        QTRY_COMPARE(field.text(), QStringLiteral("typed"));
        QVERIFY(reloaded.isEmpty());
        QVERIFY(!ui::kit::Theme::instance().registry().find("Night"));

        // One permit lets one parked read go on.
        release.release();
        QVERIFY(reloaded.wait(10000));
        QVERIFY(ui::kit::Theme::instance().registry().find("Night"));
        // The blocking reader refers to locals of this test, while the singleton outlives them, so
        // a reader without captures takes its place.
        ui::kit::Theme::instance().set_folder_reader(
            [](const std::string& folder, const std::atomic<bool>& stop) { return theme::read_theme_folder(folder, &stop); });
    }
};

QTEST_MAIN(ThemeTest)
#include "theme_test.moc"
