// The desktop's light or dark preference: the portal's value, the palette when the
// portal has none, and changes of either while running. The portal is a fake one
// on a private session bus (a dbus-daemon of the test's own).
#include "shell/appearance_watcher.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QPalette>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

using wendrel::gui::AppearanceWatcher;
using wendrel::gui::Brightness;

// Changes the Window colour alone, the one that counts as light or dark when the portal gives no
// answer.
QPalette paletteWithWindow(QColor window)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    return palette;
}

// A near-white and a near-black grey, well apart on either side of any sensible limit between
// light and dark.
const QPalette lightPalette = paletteWithWindow(QColor(0xEF, 0xEF, 0xEF));
const QPalette darkPalette = paletteWithWindow(QColor(0x20, 0x20, 0x22));

// Sets the application palette for the lifetime of the object.
class ScopedAppPalette {
public:
    // The old palette is saved in the initialiser, before the body replaces it. As it is put back
    // on destruction, a test may call setPalette freely while one of these is alive.
    explicit ScopedAppPalette(const QPalette& palette) : m_old(QApplication::palette()) { QApplication::setPalette(palette); }
    ~ScopedAppPalette() { QApplication::setPalette(m_old); }

private:
    QPalette m_old;
};

// Runs the event loop in turns of at most 20 ms until the condition holds or the time is up. The
// condition is asked once more at the end, so one that came true in the last turn still counts.
template <typename Predicate>
bool spinUntil(Predicate done, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Lets queued bus traffic arrive when the test expects nothing to change.
void settle()
{
    // Always takes the full 300 ms, as there is no event to wait for when nothing should happen.
    QDeadlineTimer deadline(300);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(AppearanceWatcher, readsThePortalsColorSchemeValue)
{
    struct Case {
        const char* name;
        QVariant value;
        std::optional<Brightness> expected;
    };
    // Adds one D-Bus variant layer per call, so a value can be nested as ReadOne and Read return
    // it.
    const auto wrapped = [](QVariant v) { return QVariant::fromValue(QDBusVariant(v)); };
    // An empty result means no preference, which leaves the choice to the palette. The text "1"
    // and the boolean true would both convert to the number 1 in a QVariant, so the type has to be
    // looked at, not just the converted value. A signed 1 is still accepted.
    const Case cases[] = {
        {"1 prefers dark", QVariant(1u), Brightness::dark},
        {"2 prefers light", QVariant(2u), Brightness::light},
        {"0 states no preference", QVariant(0u), std::nullopt},
        {"an unknown number", QVariant(7u), std::nullopt},
        {"a signed number", QVariant(1), Brightness::dark},
        {"wrapped once (ReadOne)", wrapped(QVariant(1u)), Brightness::dark},
        {"wrapped twice (Read)", wrapped(wrapped(QVariant(2u))), Brightness::light},
        {"a text", QVariant(QStringLiteral("1")), std::nullopt},
        {"a boolean", QVariant(true), std::nullopt},
        {"nothing", QVariant(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppearanceWatcher::fromPortalValue(c.value), c.expected);
    }
}

TEST(AppearanceWatcher, withoutAPortalThePalettesWindowColourDecidesAndChangesWithIt)
{
    ScopedAppPalette light(lightPalette);
    // No connection of this name was ever made, so the watcher gets one that is not connected and
    // has only the palette to go by.
    AppearanceWatcher watcher(QDBusConnection(QStringLiteral("not connected")));
    EXPECT_EQ(watcher.brightness(), Brightness::light);

    QSignalSpy changed(&watcher, &AppearanceWatcher::brightnessChanged);
    QApplication::setPalette(darkPalette);
    // Checked without running the event loop, so the new palette must have taken effect by the
    // time setPalette returns.
    EXPECT_EQ(watcher.brightness(), Brightness::dark);
    EXPECT_EQ(changed.count(), 1);

    // Another light palette is no change of brightness.
    QApplication::setPalette(paletteWithWindow(Qt::white));
    // Dark to white is the second change. White to light grey stays light, so the count is 2 and
    // not 3.
    QApplication::setPalette(lightPalette);
    EXPECT_EQ(watcher.brightness(), Brightness::light);
    EXPECT_EQ(changed.count(), 2);
}

// --- On a private session bus -------------------------------------------------

// A dbus-daemon of our own, ended with the object.
class PrivateBus {
public:
    // Leaves the address empty when the daemon is not installed, does not start or prints nothing
    // in time. isUp() reports that, so the constructor itself never fails a test.
    PrivateBus()
    {
        m_daemon.setProgram(QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")));
        // Without forking, the daemon stays the process that QProcess started and can be ended by
        // it. Its address goes to descriptor 1, the standard output read below.
        m_daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                               QStringLiteral("--print-address=1")});
        if (m_daemon.program().isEmpty())
            return;
        m_daemon.start();
        if (!m_daemon.waitForStarted(5000))
            return;
        QDeadlineTimer deadline(10'000);
        // Waits for a complete line, since the address may arrive in pieces.
        while (!m_daemon.canReadLine() && !deadline.hasExpired())
            m_daemon.waitForReadyRead(100);
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    // The connections go first, while the daemon is still there. Dropping their names matters too:
    // connectToBus returns an existing connection for a name already in use, so the next test
    // would otherwise get one to a bus that has ended.
    ~PrivateBus()
    {
        for (const QString& name : m_connections)
            QDBusConnection::disconnectFromBus(name);
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }

    bool isUp() const { return !m_address.isEmpty(); }
    // Remembers the name for the destructor. Two names give two separate connections, so portal
    // and watcher talk over the bus as two programs would.
    QDBusConnection connect(const QString& name)
    {
        m_connections << name;
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};

// The portal's Settings interface as the test wants it to be: with ReadOne (version
// 2) or only with Read (older portals), with a color-scheme value or none at all.
class FakePortalSettings : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // Empty means that the portal does not know the setting, and reading it is answered with an
    // error.
    std::optional<uint> colorScheme;
    std::optional<uint> contrast;

    // Stores the value before announcing it, so a read made in answer to the signal already gets
    // the new one.
    void change(uint value)
    {
        colorScheme = value;
        emit SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                            QDBusVariant(value));
    }
    void changeContrast(uint value)
    {
        contrast = value;
        emit SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("contrast"),
                            QDBusVariant(value));
    }
    // Same group and the value 1, which would mean dark for color-scheme. A watcher that did not
    // look at the key would change its brightness here.
    void changeOtherSetting()
    {
        emit SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"),
                            QDBusVariant(1u));
    }

public slots:
    // For an unknown setting ReadOne has by then sent the error reply, and QtDBus ignores the
    // value returned here.
    QDBusVariant Read(const QString& group, const QString& key)
    {
        // Read wraps the value in one more variant.
        return QDBusVariant(QVariant::fromValue(ReadOne(group, key)));
    }
    QDBusVariant ReadOne(const QString& group, const QString& key)
    {
        // Null for a key this portal does not have, otherwise a pointer to a setting that may
        // itself be empty. Both end in the same error below, where the null check has to come
        // before the pointer is followed.
        const std::optional<uint>* setting = key == QLatin1String("color-scheme") ? &colorScheme
            : key == QLatin1String("contrast")                                   ? &contrast
                                                                                  : nullptr;
        if (group != QLatin1String("org.freedesktop.appearance") || !setting || !*setting) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("not found"));
            return {};
        }
        return QDBusVariant(**setting);
    }

signals:
    void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);
};

// Has no ReadOne, so that call fails on the bus and the watcher has to turn to Read. It gives the
// same value for every group and key, wrapped twice as Read does.
class FakeOldPortalSettings : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    uint colorScheme = 0;

public slots:
    QDBusVariant Read(const QString&, const QString&)
    {
        return QDBusVariant(QVariant::fromValue(QDBusVariant(colorScheme)));
    }
};

// Each test gets a bus of its own with one connection for the portal and one for the watcher, and
// no portal until servePortal is called.
class AppearanceWatcherOnABus : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test's body from running, so no test goes on without
        // a bus.
        if (!bus.isUp())
            GTEST_FAIL() << "no private dbus-daemon (scripts/setup installs package dbus)";
        portalConnection = bus.connect(QStringLiteral("portal"));
        appConnection = bus.connect(QStringLiteral("app"));
        ASSERT_TRUE(portalConnection.isConnected());
        ASSERT_TRUE(appConnection.isConnected());
    }

    void servePortal(QObject* settings)
    {
        // The object is registered before the name, so whoever finds the service on the bus also
        // finds its settings.
        ASSERT_TRUE(portalConnection.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), settings,
                                                    QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        ASSERT_TRUE(portalConnection.registerService(QStringLiteral("org.freedesktop.portal.Desktop")))
            << portalConnection.lastError().message().toStdString();
    }

    // Declared first and so destroyed last, after the connections made from it. These have no
    // default constructor and hold placeholders until SetUp assigns them.
    PrivateBus bus;
    QDBusConnection portalConnection{QString()};
    QDBusConnection appConnection{QString()};
};

TEST_F(AppearanceWatcherOnABus, thePortalsPreferenceDecidesOverThePalette)
{
    struct Case {
        const char* name;
        QPalette palette;
        std::optional<uint> portalValue;  // none: the portal has no such setting
        Brightness expected;
    };
    // In the first two cases the palette says the opposite of the portal, so the result shows
    // which one won. In the last two the portal has nothing to say and the dark palette decides.
    const Case cases[] = {
        {"portal prefers dark, palette light", lightPalette, 1u, Brightness::dark},
        {"portal prefers light, palette dark", darkPalette, 2u, Brightness::light},
        {"portal states no preference", darkPalette, 0u, Brightness::dark},
        {"portal without the setting", darkPalette, std::nullopt, Brightness::dark},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedAppPalette palette(c.palette);
        FakePortalSettings portal;
        portal.colorScheme = c.portalValue;
        servePortal(&portal);

        AppearanceWatcher watcher(appConnection);
        EXPECT_TRUE(spinUntil([&] { return watcher.brightness() == c.expected; }))
            << "brightness stayed " << static_cast<int>(watcher.brightness());
        // Where the palette alone gives the expected brightness, the wait above ends at once,
        // before the portal has answered. This leaves time for the answer and checks that it
        // changes nothing.
        settle();
        EXPECT_EQ(watcher.brightness(), c.expected);

        // The next turn registers a new portal under the same name and path, and this one is
        // destroyed at the end of the turn.
        portalConnection.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        portalConnection.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
    }
}

TEST_F(AppearanceWatcherOnABus, anOlderPortalIsReadThroughReadAndItsExtraVariant)
{
    // A light palette, so dark can only have come from the portal.
    ScopedAppPalette palette(lightPalette);
    FakeOldPortalSettings portal;
    portal.colorScheme = 1;
    servePortal(&portal);

    AppearanceWatcher watcher(appConnection);
    EXPECT_TRUE(spinUntil([&] { return watcher.brightness() == Brightness::dark; }));
    EXPECT_EQ(watcher.portalPreference(), Brightness::dark);
}

TEST_F(AppearanceWatcherOnABus, withNoPortalOnTheBusThePaletteDecides)
{
    ScopedAppPalette palette(darkPalette);
    AppearanceWatcher watcher(appConnection);
    // Leaves time for the read to fail before the result is checked.
    settle();
    EXPECT_EQ(watcher.brightness(), Brightness::dark);
    EXPECT_EQ(watcher.portalPreference(), std::nullopt);
}

// CTest runs this case in a process of its own, where nothing has used QtDBus's
// variant type before the watcher subscribes: it must see the changes all the same.
TEST_F(AppearanceWatcherOnABus, followsThePortalsChangesWhileRunning)
{
    ScopedAppPalette palette(lightPalette);
    FakePortalSettings portal;
    portal.colorScheme = 2u;
    servePortal(&portal);
    AppearanceWatcher watcher(appConnection);
    // Asks for the portal's own preference, because the brightness is light from the palette alone
    // and would not show that the first read is done. Only after that does the spy start counting.
    ASSERT_TRUE(spinUntil([&] { return watcher.portalPreference() == Brightness::light; }));
    QSignalSpy changed(&watcher, &AppearanceWatcher::brightnessChanged);

    struct Step {
        const char* name;
        std::function<void()> act;
        Brightness expected;
        // Counted over all steps so far, not per step.
        int changesSoFar;
    };
    // The steps build on each other. Dropping the preference makes the light palette count again
    // (2), the dark palette then changes the result (3) and the portal's light overrides it (4).
    // In between, another setting and a palette set while the portal prefers dark leave the count
    // at 1.
    const Step steps[] = {
        {"portal switches to dark", [&] { portal.change(1u); }, Brightness::dark, 1},
        {"another appearance setting changes", [&] { portal.changeOtherSetting(); }, Brightness::dark, 1},
        {"the palette changes while the portal prefers dark", [&] { QApplication::setPalette(lightPalette); },
         Brightness::dark, 1},
        {"portal drops its preference: the light palette decides", [&] { portal.change(0u); }, Brightness::light, 2},
        {"the palette turns dark", [&] { QApplication::setPalette(darkPalette); }, Brightness::dark, 3},
        {"portal prefers light again", [&] { portal.change(2u); }, Brightness::light, 4},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        // For a step without a change this holds at once, and settle() then gives an unwanted
        // signal time to arrive.
        EXPECT_TRUE(spinUntil([&] { return changed.count() >= s.changesSoFar; }));
        settle();
        EXPECT_EQ(watcher.brightness(), s.expected);
        EXPECT_EQ(changed.count(), s.changesSoFar);
    }
}

TEST(AppearanceWatcher, readsThePortalsContrastValue)
{
    struct Case {
        const char* name;
        QVariant value;
        wendrel::gui::Contrast expected;
    };
    using wendrel::gui::Contrast;
    const auto wrapped = [](QVariant v) { return QVariant::fromValue(QDBusVariant(v)); };
    // Contrast has no empty result: unlike the brightness, an unknown number or a wrong type
    // counts as standard, the same as no preference.
    const Case cases[] = {
        {"1 asks for higher contrast", QVariant(1u), Contrast::high},
        {"0 states no preference", QVariant(0u), Contrast::standard},
        {"an unknown number", QVariant(5u), Contrast::standard},
        {"wrapped twice (Read)", wrapped(wrapped(QVariant(1u))), Contrast::high},
        {"a text", QVariant(QStringLiteral("1")), Contrast::standard},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppearanceWatcher::fromPortalContrast(c.value), c.expected);
    }
}

// The contrast the desktop asks for, read at start and followed while running,
// apart from the brightness.
TEST_F(AppearanceWatcherOnABus, followsThePortalsContrast)
{
    using wendrel::gui::Contrast;
    ScopedAppPalette palette(lightPalette);
    FakePortalSettings portal;
    portal.colorScheme = 2u;
    portal.contrast = 1u;
    servePortal(&portal);
    AppearanceWatcher watcher(appConnection);
    // Waiting here also keeps the first read out of the spies made below.
    EXPECT_TRUE(spinUntil([&] { return watcher.contrast() == Contrast::high; })) << "not read at start";
    QSignalSpy contrastChanged(&watcher, &AppearanceWatcher::contrastChanged);
    QSignalSpy brightnessChanged(&watcher, &AppearanceWatcher::brightnessChanged);

    portal.changeContrast(0u);
    // Each value is awaited before the next is sent, so high to standard and back makes exactly
    // two changes.
    EXPECT_TRUE(spinUntil([&] { return watcher.contrast() == Contrast::standard; }));
    portal.changeContrast(1u);
    EXPECT_TRUE(spinUntil([&] { return watcher.contrast() == Contrast::high; }));
    settle();
    EXPECT_EQ(contrastChanged.count(), 2);
    // The contrast comes by the same signal and group as the color scheme, so this shows that the
    // two are kept apart.
    EXPECT_EQ(brightnessChanged.count(), 0);
    EXPECT_EQ(watcher.brightness(), Brightness::light);
}

} // namespace

#include "appearance_watcher_test.moc"
