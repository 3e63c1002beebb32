#pragma once

#include "theme/color_scheme.h"

#include <QDBusConnection>
#include <QObject>

#include <optional>

class QDBusVariant;
class QPalette;
class QVariant;

namespace wendrel::gui {

// Whether the desktop prefers a light or a dark appearance, and whether it asks
// for more contrast, kept up to date while the application runs. The desktop
// portal's org.freedesktop.appearance color-scheme and contrast settings decide
// (read over the session bus, then followed through its SettingChanged signal);
// without a portal, or when the portal states no preference, the lightness of the
// application palette's window colour decides the brightness, which the platform
// theme changes with the desktop's, and the contrast is the standard one.
//
// The portal is asked asynchronously, so a slow or absent portal never holds up
// the window: until it answers, the palette decides.
class AppearanceWatcher : public QObject {
    Q_OBJECT

public:
    // Watches the portal on the session bus.
    explicit AppearanceWatcher(QObject* parent = nullptr);
    // Watches the portal on `bus` (tests give a private one).
    explicit AppearanceWatcher(const QDBusConnection& bus, QObject* parent = nullptr);
    ~AppearanceWatcher() override;

    Brightness brightness() const { return m_brightness; }
    Contrast contrast() const { return m_contrast; }
    // The portal's stated preference, or none (no portal, no answer yet, or no
    // preference).
    std::optional<Brightness> portalPreference() const { return m_portal; }

    // The portal's color-scheme value as a brightness: 1 prefers dark, 2 prefers
    // light; 0 (no preference), other numbers and other kinds of values give none.
    // The value may come wrapped in variants, as the older Read method sends it.
    static std::optional<Brightness> fromPortalValue(const QVariant& value);
    // Dark when the palette's window colour is dark.
    static Brightness fromPalette(const QPalette& palette);
    // The portal's contrast value: 1 asks for higher contrast; 0 (no preference),
    // other numbers and other kinds of values are the standard contrast.
    static Contrast fromPortalContrast(const QVariant& value);

signals:
    // brightness() changed.
    void brightnessChanged();
    // contrast() changed.
    void contrastChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void readPortal(const QString& method, const QString& key);
    void setting(const QString& key, const QVariant& value);
    void setPortalPreference(std::optional<Brightness> preference);
    void update();

    QDBusConnection m_bus;
    std::optional<Brightness> m_portal;
    Brightness m_brightness;
    Contrast m_contrast = Contrast::standard;
};

} // namespace wendrel::gui
