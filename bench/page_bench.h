#pragma once

// What the page's benchmarks share: services that answer from memory, the page
// shown in a window as the application shows it, and the figures of a series of
// timings.
#include "home/home_page.h"
#include "home/home_services.h"
#include "theme/theme_context.h"

#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace wendrel::bench {

// Qt's offscreen platform unless the environment names another one: call before
// the QApplication is made.
inline void preferOffscreenPlatform()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Home services that answer at once from memory: benchmarks time the page, not the
// disk or the network.
class MemoryServices : public gui::HomeServices {
public:
    explicit MemoryServices(WendrelConfig config) : m_config(std::move(config)) {}
    std::expected<std::string, ConfigError> configPath() const override { return std::string("/bench/config.yaml"); }
    WendrelConfig defaultConfig() const override { return m_config; }
    QCoro::Task<std::expected<WendrelConfig, ConfigError>> loadOrCreateDefault() override { co_return m_config; }
    QCoro::Task<std::expected<SaveOutcome, ConfigError>> save(WendrelConfig, std::optional<WendrelConfig>) override
    {
        co_return SaveOutcome{};
    }
    QCoro::Task<std::expected<DaemonStatus, StatusError>> fetchStatus(WendrelConfig) override
    {
        co_return std::unexpected(StatusError{.kind = StatusError::Kind::network, .message = "no daemon"});
    }
    QCoro::Task<std::optional<AppThemeMode>> chooseThemeMode(AppThemeMode, QWidget*) override { co_return std::nullopt; }
    QCoro::Task<gui::CloseAnswer> askBeforeClosing(QString, QWidget*) override
    {
        co_return gui::CloseAnswer::closeWithoutSaving;
    }

private:
    WendrelConfig m_config;
};

// The home page over `config`, the whole content of a window with the app's theme,
// shown at 1280x820 (on Qt's offscreen platform unless told otherwise).
class ShownPage {
public:
    explicit ShownPage(WendrelConfig config)
    {
        theme.install(&window);
        window.resize(1280, 820);
        // Laid out as the application lays it out, so that resizing the window
        // resizes the page.
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        page = new gui::HomePage(std::make_shared<MemoryServices>(std::move(config)), &window);
        layout->addWidget(page);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            std::fprintf(stderr, "the window was never exposed\n");
    }

    QWidget window;
    gui::ThemeContext theme;
    gui::HomePage* page;
};

struct Figures {
    double median;
    double p99;
    double worst;
};

inline Figures figuresOf(std::vector<double> times)
{
    std::ranges::sort(times);
    return {times[times.size() / 2], times[times.size() * 99 / 100], times.back()};
}

} // namespace wendrel::bench
