/*
 * Runs a private D-Bus session bus and the accessibility launcher as child processes, and reads
 * accessible names through a Python client. The order in start() is fixed: the daemon comes first
 * because it prints the address that the launcher and all later programs get through their
 * environment. The launcher follows, and then a probe is repeated until it answers. Each failure
 * returns a text, and destroying the half-built object stops what already runs.
 */
#include "accessibility_bus.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>

#include <thread>

namespace wendrel::test {
namespace {

// Debian's own interpreter: python3-pyatspi is installed for it, whatever other
// python3 comes first on PATH.
constexpr auto pythonWithPyatspi = "/usr/bin/python3";

// Asks the process to end, and kills it if it has not done so within five seconds. The second wait
// lets the killed process be collected before its QProcess is destroyed.
void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// The child keeps PATH and the rest of our environment; only the bus address is replaced, so it
// does not talk to the desktop's own session bus.
QProcessEnvironment environmentWith(const QString& address)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    return env;
}

} // namespace

std::expected<std::unique_ptr<AccessibilityBus>, std::string> AccessibilityBus::start(std::chrono::milliseconds timeout)
{
    // The constructor is private, so make_unique cannot call it. Ownership from the first line on
    // means that every early return runs the destructor.
    std::unique_ptr<AccessibilityBus> bus(new AccessibilityBus());
    bus->m_sessionBus.start(QStringLiteral("dbus-daemon"),
                            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!bus->m_sessionBus.waitForStarted(5000))
        return std::unexpected("dbus-daemon did not start (scripts/setup installs package dbus).");
    QByteArray printed;
    // The address may arrive in pieces, so output is gathered up to the first newline. The time
    // limit applies to each wait, and a daemon that exits also ends the loop.
    while (!printed.contains('\n') && bus->m_sessionBus.waitForReadyRead(static_cast<int>(timeout.count())))
        printed += bus->m_sessionBus.readAllStandardOutput();
    if (!printed.contains('\n'))
        return std::unexpected("dbus-daemon printed no address.");
    bus->m_address = QString::fromUtf8(printed.left(printed.indexOf('\n')).trimmed());

    bus->m_launcher.setProcessEnvironment(environmentWith(bus->m_address));
    bus->m_launcher.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {QStringLiteral("--launch-immediately")});
    if (!bus->m_launcher.waitForStarted(5000))
        return std::unexpected("at-spi-bus-launcher did not start (scripts/setup installs package at-spi2-core).");

    // Ready when the launcher answers for the accessibility bus on the session bus.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        QProcess ask;
        ask.setProcessEnvironment(environmentWith(bus->m_address));
        ask.start(QStringLiteral("dbus-send"),
                  {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.a11y.Bus"),
                   QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus.GetAddress")});
        // The exit status and code only mean something once the process has finished, so the wait
        // comes first. A failed try leads to another after 100 milliseconds.
        if (ask.waitForFinished(5000) && ask.exitStatus() == QProcess::NormalExit && ask.exitCode() == 0)
            return bus;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::unexpected("the accessibility bus did not answer within the time-out.");
}

AccessibilityBus::~AccessibilityBus()
{
    // The launcher goes first, while the bus it is connected to still runs.
    stop(m_launcher);
    stop(m_sessionBus);
}

std::expected<QStringList, std::string> AccessibilityBus::notificationsOf(const QString& application) const
{
    return namesOf(application, QStringLiteral("notifications"));
}

std::expected<QStringList, std::string> AccessibilityBus::allNamesOf(const QString& application) const
{
    return namesOf(application, QStringLiteral("all"));
}

std::expected<QStringList, std::string> AccessibilityBus::namesOf(const QString& application,
                                                                  const QString& which) const
{
    QProcess client;
    client.setProcessEnvironment(environmentWith(m_address));
    client.start(QString::fromLatin1(pythonWithPyatspi),
                 {QStringLiteral(WENDREL_ACCESSIBLE_NAMES_SCRIPT), application, which});
    // The client's error output becomes part of the message, so a Python traceback reaches the
    // test's report.
    if (!client.waitForFinished(30'000) || client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0)
        return std::unexpected("the AT-SPI client failed (scripts/setup installs python3-pyatspi): "
                               + client.readAllStandardError().toStdString());
    // The script's output is read as a JSON array; output of another shape gives an empty list.
    const QJsonDocument names = QJsonDocument::fromJson(client.readAllStandardOutput());
    QStringList result;
    for (const QJsonValue& name : names.array())
        result << name.toString();
    return result;
}

} // namespace wendrel::test
