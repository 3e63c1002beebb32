#pragma once

#include "config/wendrel_config.h"
#include "theme/color_scheme.h"
#include "theme/theme.h"

#include <QWidget>

#include <memory>
#include <optional>

class QDBusConnection;

namespace wendrel::gui {

class AppearanceWatcher;
class HomePage;
class HomeServices;
class ThemeContext;

// The root of the window's content, for as long as the window lives. It owns the
// theme mode it applies (system until the first load reports the file's mode), the
// theme context every control paints with, the watcher of the desktop's
// appearance, and the home page, its only page. It stores nothing: the file is the
// only place the theme mode persists.
class WendrelGuiApp : public QWidget {
    Q_OBJECT

public:
    // Watches the desktop's appearance through the session bus.
    explicit WendrelGuiApp(std::shared_ptr<HomeServices> services, QWidget* parent = nullptr);
    // Watches it through `desktopBus` (tests give a private or an unconnected one).
    WendrelGuiApp(std::shared_ptr<HomeServices> services, const QDBusConnection& desktopBus,
                  QWidget* parent = nullptr);
    ~WendrelGuiApp() override;

    AppThemeMode themeMode() const { return m_appThemeMode; }
    HomePage& homePage() const { return *m_page; }
    ThemeContext& themeContext() const { return *m_themeContext; }
    AppearanceWatcher& appearance() const { return *m_appearance; }

    // Light and dark force their theme; system follows the desktop.
    static Brightness brightnessFor(AppThemeMode mode, Brightness desktop);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Applies every theme mode the home page reports, also one that has not changed.
    void setThemeMode(AppThemeMode mode);
    void applyTheme(bool animate);
    // The theme for a brightness and contrast, built the first time it is asked for.
    const Theme& themeFor(Brightness brightness, Contrast contrast);

    AppThemeMode m_appThemeMode = AppThemeMode::system;
    Theme m_light;
    Theme m_dark;
    std::optional<Theme> m_lightHigh;
    std::optional<Theme> m_darkHigh;
    ThemeContext* m_themeContext;
    AppearanceWatcher* m_appearance;
    HomePage* m_page;
};

} // namespace wendrel::gui
