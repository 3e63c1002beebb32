// The real wendrel_gui, as a user starts it, in a window on an X server of our
// own: it creates the default configuration in an empty home, draws its window,
// and ends with exit code 0 when the window is asked to close.
#include "config/config_store.h"
#include "temp_home.h"
#include "x11_client.h"
#include "xvfb.h"

#include <QDir>
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Reads the child's output while waiting, so a full pipe never stalls it.
bool waitForLine(QProcess& process, const QByteArray& prefix, std::chrono::milliseconds timeout, QByteArray& seen)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        seen += process.readAllStandardOutput();
        for (const QByteArray& line : seen.split('\n'))
            if (line.startsWith(prefix))
                return true;
        if (process.state() == QProcess::NotRunning)
            return false;
        process.waitForReadyRead(100);
    }
    return false;
}

template <typename Predicate>
bool waitUntil(Predicate done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

TEST(RealWindow, startsInAnEmptyHomeWritesTheDefaultConfigurationDrawsAndClosesWithExitCodeZero)
{
    auto xvfb = wendrel::test::Xvfb::start("1600x1000x24");
    ASSERT_TRUE(xvfb.has_value()) << xvfb.error();
    auto x11 = wendrel::test::X11Client::connect((*xvfb)->display());
    ASSERT_TRUE(x11.has_value()) << x11.error();

    wendrel::test::TempHome home;
    const std::filesystem::path runtimeDir = home.path() / "runtime";
    std::filesystem::create_directories(runtimeDir);
    std::filesystem::permissions(runtimeDir, std::filesystem::perms::owner_all);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), QString::fromStdString(home.path().string()));
    env.remove(QStringLiteral("USERPROFILE"));
    env.insert(QStringLiteral("DISPLAY"), QString::fromStdString((*xvfb)->display()));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtimeDir.string()));
    // No desktop session: the appearance comes from the palette, as on a bare X server.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QString::fromStdString("unix:path=" + (home.path() / "no-bus").string()));
    // A sanitizer build would otherwise end with a non-zero code for what system
    // libraries keep until exit.
    const QString lsan = env.value(QStringLiteral("LSAN_OPTIONS"));
    env.insert(QStringLiteral("LSAN_OPTIONS"),
               (lsan.isEmpty() ? QString() : lsan + QLatin1Char(':'))
                   + QStringLiteral("suppressions=" WENDREL_LSAN_SUPPRESSIONS));
    // Reports the first frame drawn after the configuration loaded, and keeps running.
    env.insert(QStringLiteral("WENDREL_STARTUP_PROBE"), QStringLiteral("report"));

    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::SeparateChannels);
    app.setWorkingDirectory(QString::fromStdString(home.path().string()));
    app.start(QStringLiteral(WENDREL_GUI_PROGRAM), {});
    ASSERT_TRUE(app.waitForStarted(10'000)) << app.errorString().toStdString();
    const auto diagnostics = [&] { return app.readAllStandardError().toStdString(); };

    auto window = (*x11)->waitForWindow(QStringLiteral("wendrel"), 60s);
    ASSERT_TRUE(window.has_value()) << window.error() << "\n" << diagnostics();

    const std::filesystem::path configFile = home.configFile();
    const std::string expected = wendrel::ConfigStore::defaultConfig().toYamlString();
    ASSERT_TRUE(waitUntil([&] { return wendrel::test::readFile(configFile) == expected; }, 60s))
        << "config.yaml holds:\n" << wendrel::test::readFile(configFile) << "\n" << diagnostics();

    QByteArray output;
    ASSERT_TRUE(waitForLine(app, "wendrel-startup-probe", 60s, output)) << output.toStdString() << diagnostics();

    auto picture = (*x11)->grab(*window);
    ASSERT_TRUE(picture.has_value()) << picture.error();
    EXPECT_EQ(picture->size(), QSize(1280, 820));
    const QString artefact = QStringLiteral(WENDREL_TEST_ARTEFACTS "/wendrel_gui_window.png");
    QDir().mkpath(QStringLiteral(WENDREL_TEST_ARTEFACTS));
    EXPECT_TRUE(picture->save(artefact)) << artefact.toStdString();
    // A drawn page, not an empty window: many colours (text, gradient, panels).
    QSet<QRgb> colours;
    for (int y = 0; y < picture->height(); y += 4)
        for (int x = 0; x < picture->width(); x += 4)
            colours.insert(picture->pixel(x, y));
    EXPECT_GT(colours.size(), 16) << "the window looks empty; see " << artefact.toStdString();

    auto closed = (*x11)->requestClose(*window);
    ASSERT_TRUE(closed.has_value()) << closed.error();
    ASSERT_TRUE(app.waitForFinished(60'000)) << "still running after the window was closed\n" << diagnostics();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << diagnostics();
    EXPECT_EQ(app.exitCode(), 0) << diagnostics();
    // Closing does not write the file: it still holds exactly the default text.
    EXPECT_EQ(wendrel::test::readFile(configFile), expected);
}

} // namespace
