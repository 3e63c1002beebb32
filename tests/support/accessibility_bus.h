#pragma once

#include <QProcess>
#include <QStringList>

#include <chrono>
#include <expected>
#include <memory>
#include <string>

namespace wendrel::test {

// A session bus of our own with the accessibility bus on it, for the lifetime of
// the object: what a desktop gives assistive technology, so that a test can read
// what a screen reader is told. Programs started with sessionAddress() as their
// DBUS_SESSION_BUS_ADDRESS (and Qt's QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1) put their
// accessible tree on it.
class AccessibilityBus {
public:
    // Starts dbus-daemon and at-spi-bus-launcher (package at-spi2-core) and waits
    // until the accessibility bus answers. The error says why it could not.
    static std::expected<std::unique_ptr<AccessibilityBus>, std::string> start(
        std::chrono::milliseconds timeout = std::chrono::seconds(20));
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    const QString& sessionAddress() const { return m_address; }

    // The names of the notifications the application called `application` shows
    // to assistive technology now, read through the bus by an AT-SPI client
    // (Debian's python3 with python3-pyatspi).
    std::expected<QStringList, std::string> notificationsOf(const QString& application) const;
    // The names of every object of its accessible tree, shown or not: the cards'
    // and the editor's texts among them.
    std::expected<QStringList, std::string> allNamesOf(const QString& application) const;

private:
    AccessibilityBus() = default;
    // What the AT-SPI client finds: `which` is "notifications" or "all".
    std::expected<QStringList, std::string> namesOf(const QString& application, const QString& which) const;

    QProcess m_sessionBus;
    QProcess m_launcher;
    QString m_address;
};

} // namespace wendrel::test
