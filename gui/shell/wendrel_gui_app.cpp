#include "shell/wendrel_gui_app.h"

#include "home/home_page.h"
#include "home/home_page_state.h"
#include "shell/appearance_watcher.h"
#include "theme/theme_context.h"

#include <QDBusConnection>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace wendrel::gui {
namespace {

// How long the window waits for the first load before it is drawn regardless.
constexpr std::chrono::milliseconds firstFrameHoldLimit{400};

} // namespace

WendrelGuiApp::WendrelGuiApp(std::shared_ptr<HomeServices> services, QWidget* parent)
    : WendrelGuiApp(std::move(services), QDBusConnection::sessionBus(), parent)
{
}

WendrelGuiApp::WendrelGuiApp(std::shared_ptr<HomeServices> services, const QDBusConnection& desktopBus,
                             QWidget* parent)
    : QWidget(parent)
    , m_light(Theme::build(Brightness::light))
    , m_dark(Theme::build(Brightness::dark))
    , m_themeContext(new ThemeContext(this))
    , m_appearance(new AppearanceWatcher(desktopBus, this))
{
    setObjectName(QStringLiteral("wendrelGuiApp"));
    setAccessibleName(QStringLiteral("wendrel"));
    // The page background covers every pixel: the window behind need not be drawn.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The texts, numbers and the one date format are those of US English alone.
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));

    m_themeContext->install(this);
    // Until the first load reports the file's mode, the desktop's appearance
    // decides; the first theme appears at once, not animated from another.
    applyTheme(false);
    connect(m_themeContext, &ThemeContext::themeChanged, this, qOverload<>(&QWidget::update));
    connect(m_appearance, &AppearanceWatcher::brightnessChanged, this, [this] {
        if (m_appThemeMode == AppThemeMode::system)
            applyTheme(true);
    });
    // The contrast the desktop asks for holds whatever the theme mode.
    connect(m_appearance, &AppearanceWatcher::contrastChanged, this, [this] { applyTheme(true); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_page = new HomePage(std::move(services), this);
    layout->addWidget(m_page);

    // The window's first frame shows the loaded page. Drawing before the first
    // load has finished would cost as much as drawing the loaded page, and those
    // pixels would keep the display server busy just when the loaded page needs
    // it; so the window, all of whose content is ours, draws nothing until the
    // load has reported. A slow file system still gets its page after a short
    // while.
    const HomePageState& state = m_page->state();
    const QPointer<QWidget> top = window();
    if (!state.hasReported()) {
        top->setUpdatesEnabled(false);
        const auto draw = [top] {
            if (top)
                top->setUpdatesEnabled(true);
        };
        connect(&state, &HomePageState::changed, this, draw, Qt::SingleShotConnection);
        QTimer::singleShot(firstFrameHoldLimit, this, draw);
    }

    connect(&state, &HomePageState::themeModeChanged, this, &WendrelGuiApp::setThemeMode);
    // A load that finished while the page was being built reported its mode
    // before anything was connected.
    if (const auto& config = state.config())
        setThemeMode(config->settings.themeMode);
}

WendrelGuiApp::~WendrelGuiApp() = default;

Brightness WendrelGuiApp::brightnessFor(AppThemeMode mode, Brightness desktop)
{
    switch (mode) {
    case AppThemeMode::light:
        return Brightness::light;
    case AppThemeMode::dark:
        return Brightness::dark;
    case AppThemeMode::system:
        break;
    }
    return desktop;
}

void WendrelGuiApp::setThemeMode(AppThemeMode mode)
{
    m_appThemeMode = mode;
    applyTheme(true);
}

void WendrelGuiApp::applyTheme(bool animate)
{
    const Brightness brightness = brightnessFor(m_appThemeMode, m_appearance->brightness());
    m_themeContext->setTheme(themeFor(brightness, m_appearance->contrast()), animate);
}

const Theme& WendrelGuiApp::themeFor(Brightness brightness, Contrast contrast)
{
    const bool dark = brightness == Brightness::dark;
    if (contrast == Contrast::standard)
        return dark ? m_dark : m_light;
    std::optional<Theme>& high = dark ? m_darkHigh : m_lightHigh;
    if (!high)
        high = Theme::build(brightness, Contrast::high);
    return *high;
}

void WendrelGuiApp::paintEvent(QPaintEvent*)
{
    // Behind everything the page draws; the page covers it with its gradient.
    QPainter painter(this);
    painter.fillRect(rect(), ThemeContext::of(this).pageBackground);
}

} // namespace wendrel::gui
