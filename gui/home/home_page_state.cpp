#include "home/home_page_state.h"

#include <algorithm>

namespace wendrel::gui {

HomePageState::HomePageState(std::shared_ptr<HomeServices> services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
}

HomePageState::~HomePageState() = default;

const PortRule* HomePageState::selectedRule() const
{
    if (!m_config || m_selectedIndex < 0 || static_cast<std::size_t>(m_selectedIndex) >= m_config->rules.size())
        return nullptr;
    return &m_config->rules[static_cast<std::size_t>(m_selectedIndex)];
}

std::optional<RuleStatus> HomePageState::findRuleStatus(const PortRule& rule) const
{
    if (!m_status)
        return std::nullopt;
    for (const RuleStatus& entry : m_status->rules) {
        if (entry.sourcePort == rule.sourcePort)
            return entry;
    }
    return std::nullopt;
}

// Every wait below may end after the page is gone: `self` tells whether this
// object still exists, `m_shown` whether the page still shows it. The services are
// held by the coroutine itself, so they outlive the page if they must.

QCoro::Task<> HomePageState::load()
{
    const QPointer<HomePageState> self(this);
    const std::shared_ptr<HomeServices> services = m_services;

    auto loading = services->loadOrCreateDefault();
    auto loaded = co_await loading;
    if (!loaded) {
        if (!self || !m_shown)
            co_return;
        m_error = loaded.error().text();
        emit changed();
        co_return;
    }
    // The daemon named by the configuration just read, not the working one. Any
    // failure here only means there is no status to show.
    auto fetching = services->fetchStatus(*loaded);
    auto status = co_await fetching;
    if (!self || !m_shown)
        co_return;

    m_config = std::move(*loaded);
    m_status = status ? std::optional<DaemonStatus>(std::move(*status)) : std::nullopt;
    m_error.reset();
    notifyThemeMode(m_config->settings.themeMode);
    const auto count = static_cast<std::int64_t>(m_config->rules.size());
    if (m_selectedIndex >= count)
        m_selectedIndex = count == 0 ? 0 : count - 1;
    emit changed();
}

QCoro::Task<> HomePageState::save()
{
    if (!m_config)
        co_return;
    const QPointer<HomePageState> self(this);
    const std::shared_ptr<HomeServices> services = m_services;

    m_saving = true;
    m_error.reset();
    emit changed();

    // What is written is the configuration as it is now; edits made while the
    // save runs are replaced by the reload that follows it.
    auto saving = services->save(*m_config);
    const auto saved = co_await saving;
    if (saved) {
        if (self) {
            auto reloading = load();
            co_await reloading;
        }
    } else if (self && m_shown) {
        m_error = saved.error().text();
        emit changed();
    }
    if (!self || !m_shown)
        co_return;
    m_saving = false;
    emit changed();
}

QCoro::Task<> HomePageState::openSettings()
{
    if (!m_config)
        co_return;
    const QPointer<HomePageState> self(this);
    const std::shared_ptr<HomeServices> services = m_services;
    // The configuration as the dialog opens: a load that finishes while the dialog
    // is open is replaced by the choice.
    const WendrelConfig opened = *m_config;

    auto choosing = services->chooseThemeMode(opened.settings.themeMode, m_dialogParent);
    const std::optional<AppThemeMode> chosen = co_await choosing;
    if (!chosen || !self || !m_shown)
        co_return;
    m_config = opened.withSettings({.themeMode = *chosen});
    emit changed();
    notifyThemeMode(*chosen);
}

void HomePageState::addRule()
{
    const WendrelConfig base = m_config ? *m_config : m_services->defaultConfig();
    const ImmutableList<PortRule> rules = base.rules.appended(newRuleTemplate());
    m_config = base.withRules(rules);
    m_selectedIndex = static_cast<std::int64_t>(rules.size()) - 1;
    emit changed();
}

void HomePageState::removeRule(std::int64_t index)
{
    if (!m_config || m_config->rules.size() <= 1)
        return;
    if (index < 0 || static_cast<std::size_t>(index) >= m_config->rules.size())
        return; // the list passes only its rows' positions; anything else is ignored
    const ImmutableList<PortRule> rules = m_config->rules.removed(static_cast<std::size_t>(index));
    m_config = m_config->withRules(rules);
    m_selectedIndex = std::clamp<std::int64_t>(m_selectedIndex, 0, static_cast<std::int64_t>(rules.size()) - 1);
    emit changed();
}

void HomePageState::updateSelectedRule(PortRule rule)
{
    if (!selectedRule())
        return;
    m_config = m_config->withRules(m_config->rules.replaced(static_cast<std::size_t>(m_selectedIndex), std::move(rule)));
    emit changed();
}

void HomePageState::select(std::int64_t index)
{
    m_selectedIndex = index;
    emit changed();
}

void HomePageState::notifyThemeMode(AppThemeMode mode)
{
    if (m_onThemeModeChanged)
        m_onThemeModeChanged(mode);
}

PortRule HomePageState::newRuleTemplate()
{
    static const PortRule rule{
        .name = "New rule",
        .sourceHost = "127.0.0.1",
        .sourcePort = 9000,
        .targetHost = "127.0.0.1",
        .targetPort = 9001,
        .command = "python3",
        .args = {"-m", "http.server", "9001"},
        .cwd = std::nullopt,
        .env = {},
        .idleTimeoutSeconds = 300,
        .startupTimeoutSeconds = 60,
        .gracefulShutdownSeconds = 5,
        .readiness = {.type = ReadinessType::healthUrl,
                      .url = "http://127.0.0.1:9001/",
                      .regex = std::nullopt,
                      .intervalMs = 500,
                      .expectedStatus = 200},
        .enabled = true,
        .mcp = false,
    };
    return rule;
}

} // namespace wendrel::gui
