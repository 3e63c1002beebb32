/*
 * Combines two sources into one brightness: the portal's stated preference, if any, and the
 * application palette. Portal replies and SettingChanged signals both end in setting(), which
 * sorts them by key; palette and theme events arrive through the event filter. Either way update()
 * works out the brightness from m_portal and the palette and signals only a real change. Contrast
 * comes from the portal alone and bypasses update().
 */
#include "shell/appearance_watcher.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace wendrel::gui {
namespace {

constexpr QLatin1StringView portalService("org.freedesktop.portal.Desktop");
constexpr QLatin1StringView portalPath("/org/freedesktop/portal/desktop");
constexpr QLatin1StringView settingsInterface("org.freedesktop.portal.Settings");
constexpr QLatin1StringView appearanceGroup("org.freedesktop.appearance");
constexpr QLatin1StringView colorSchemeKey("color-scheme");
constexpr QLatin1StringView contrastKey("contrast");

// A setting's number, unwrapped from the variants it may come in (the older Read
// method adds one); none for any other kind of value.
std::optional<qlonglong> portalNumber(const QVariant& value)
{
    QVariant inner = value;
    // A loop, since the value can be wrapped more than once: readPortal() passes on a variant that
    // may hold another.
    while (inner.metaType() == QMetaType::fromType<QDBusVariant>())
        inner = inner.value<QDBusVariant>().variant();
    switch (inner.metaType().id()) {
    case QMetaType::UInt:
    case QMetaType::Int:
    case QMetaType::UShort:
    case QMetaType::Short:
    case QMetaType::UChar:
    case QMetaType::ULongLong:
    case QMetaType::LongLong:
        return inner.toLongLong();
    default:
        return std::nullopt;
    }
}

} // namespace

AppearanceWatcher::AppearanceWatcher(QObject* parent)
    : AppearanceWatcher(QDBusConnection::sessionBus(), parent)
{
}

AppearanceWatcher::AppearanceWatcher(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
    , m_brightness(fromPalette(QGuiApplication::palette()))
{
    // The application object sees ApplicationPaletteChange, and every window's
    // ThemeChange passes through its filters.
    qApp->installEventFilter(this);
    // Without a bus the palette stays the only source, through the filter installed above.
    if (!m_bus.isConnected())
        return;
    // Listen before asking, so a change between the answer and the subscription
    // cannot be missed. QtDBus matches a slot's parameters by their registered
    // types, and nothing else may have registered QDBusVariant yet this early:
    // without it, connect() fails and no change would ever arrive.
    qRegisterMetaType<QDBusVariant>();
    m_bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                  SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    readPortal(QStringLiteral("ReadOne"), colorSchemeKey);
    readPortal(QStringLiteral("ReadOne"), contrastKey);
}

AppearanceWatcher::~AppearanceWatcher()
{
    if (m_bus.isConnected())
        m_bus.disconnect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                         SLOT(onSettingChanged(QString, QString, QDBusVariant)));
}

std::optional<Brightness> AppearanceWatcher::fromPortalValue(const QVariant& value)
{
    // An unreadable value becomes 0 and so counts as no preference.
    switch (portalNumber(value).value_or(0)) {
    case 1:
        return Brightness::dark;
    case 2:
        return Brightness::light;
    default:
        return std::nullopt;
    }
}

Contrast AppearanceWatcher::fromPortalContrast(const QVariant& value)
{
    // An empty optional never equals 1, so an unreadable value gives the standard contrast.
    return portalNumber(value) == 1 ? Contrast::high : Contrast::standard;
}

Brightness AppearanceWatcher::fromPalette(const QPalette& palette)
{
    // Lightness runs from 0 to 255: a window grey of 32 is dark, one of 239 light, and 128 itself
    // is light.
    return palette.color(QPalette::Window).lightness() < 128 ? Brightness::dark : Brightness::light;
}

// Asks for one key without blocking and feeds the answer to setting(). A portal that does not know
// ReadOne is asked once more with Read; a failing Read does not pass the method check, so there is
// no third try. Any other error leaves the present values as they are.
void AppearanceWatcher::readPortal(const QString& method, const QString& key)
{
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, method);
    call << appearanceGroup << key;
    // A child of this object, so a call still pending is dropped with it.
    auto* pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, method, key](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *finished;
        if (reply.isError()) {
            // Portals before version 2 of the interface only have Read.
            if (method == QLatin1String("ReadOne") && reply.error().type() == QDBusError::UnknownMethod)
                readPortal(QStringLiteral("Read"), key);
            return;
        }
        setting(key, QVariant::fromValue(reply.value()));
    });
}

void AppearanceWatcher::onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    // The signal covers other groups of settings too.
    if (group == appearanceGroup)
        setting(key, value.variant());
}

void AppearanceWatcher::setting(const QString& key, const QVariant& value)
{
    if (key == colorSchemeKey) {
        setPortalPreference(fromPortalValue(value));
    } else if (key == contrastKey) {
        const Contrast contrast = fromPortalContrast(value);
        if (contrast == m_contrast)
            return;
        m_contrast = contrast;
        emit contrastChanged();
    }
}

bool AppearanceWatcher::eventFilter(QObject* watched, QEvent* event)
{
    // Several windows may each report ThemeChange; the repeats end in update(), which finds
    // nothing new.
    if ((event->type() == QEvent::ApplicationPaletteChange && watched == qApp) || event->type() == QEvent::ThemeChange)
        update();
    return QObject::eventFilter(watched, event);
}

void AppearanceWatcher::setPortalPreference(std::optional<Brightness> preference)
{
    // None is stored as well, which hands the decision back to the palette.
    m_portal = preference;
    update();
}

void AppearanceWatcher::update()
{
    const Brightness now = m_portal.value_or(fromPalette(QGuiApplication::palette()));
    if (now == m_brightness)
        return;
    // Set before the signal, so that slots calling brightness() read the new value.
    m_brightness = now;
    emit brightnessChanged();
}

} // namespace wendrel::gui
