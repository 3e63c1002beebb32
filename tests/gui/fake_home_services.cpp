/*
 * Scripted answers for the home page's service calls, plus builders for the status and
 * configuration values tests feed in. Each coroutine logs its call first, then waits on the gate
 * set for it, if there is one, and then answers from the fake's public fields. A successful save
 * writes back into the field that loads read, so the two behave like one file.
 */
#include "fake_home_services.h"

#include "config/config_store.h"
#include "home/home_page_state.h"

namespace wendrel::test {
namespace {

// A null or already open gate finishes without suspending. The isOpen() check matters because a
// signal emitted before the wait began would never resume it.
QCoro::Task<> passThrough(Gate* gate)
{
    if (gate && !gate->isOpen())
        co_await qCoro(gate, &Gate::opened);
}

} // namespace

WendrelConfig FakeHomeServices::defaultConfig() const
{
    return ConfigStore::defaultConfig();
}

QCoro::Task<std::expected<WendrelConfig, ConfigError>> FakeHomeServices::loadOrCreateDefault()
{
    calls.push_back("load");
    // Copied before the wait, so changing fileContent while the gate is shut does not alter this
    // load's answer.
    auto answer = fileContent;
    // The exchange clears the field, so a gate holds one call and an overlapping second load runs
    // straight through.
    auto waiting = passThrough(std::exchange(nextLoadGate, nullptr));
    co_await waiting;
    co_return answer;
}

QCoro::Task<std::expected<SaveOutcome, ConfigError>> FakeHomeServices::save(WendrelConfig config,
                                                                            std::optional<WendrelConfig> shown)
{
    calls.push_back("save");
    savedShown.push_back(std::move(shown));
    // Outcome and failure are both fixed before the wait; setting saveFailure later affects only
    // the next save.
    const SaveOutcome outcome = saveOutcome;
    const std::optional<ConfigError> failure = saveFailure;
    auto waiting = passThrough(std::exchange(nextSaveGate, nullptr));
    co_await waiting;
    // A failed save still appears in calls and savedShown, but leaves saved and fileContent
    // untouched.
    if (failure)
        co_return std::unexpected(*failure);
    saved.push_back(config);
    fileContent = config; // the file now holds it; later loads read it back
    co_return outcome;
}

QCoro::Task<std::expected<DaemonStatus, StatusError>> FakeHomeServices::fetchStatus(WendrelConfig config)
{
    calls.push_back("status");
    statusAskedAt.push_back(config.host + ":" + std::to_string(config.port));
    auto answer = daemon;
    auto waiting = passThrough(std::exchange(nextStatusGate, nullptr));
    co_await waiting;
    co_return answer;
}

QCoro::Task<std::optional<AppThemeMode>> FakeHomeServices::chooseThemeMode(AppThemeMode initial, QWidget*)
{
    calls.push_back("dialog");
    dialogOpenedWith.push_back(initial);
    auto waiting = passThrough(std::exchange(nextDialogGate, nullptr));
    co_await waiting;
    // Read after the wait, unlike the load and status answers, so a test can choose it while the
    // dialog is held open.
    co_return dialogAnswer;
}

QCoro::Task<gui::CloseAnswer> FakeHomeServices::askBeforeClosing(QString text, QWidget*)
{
    calls.push_back("ask");
    closeQuestions.push_back(std::move(text));
    auto waiting = passThrough(std::exchange(nextCloseQuestionGate, nullptr));
    co_await waiting;
    co_return closeAnswer;
}

DaemonStatus statusWith(std::vector<std::pair<std::int64_t, std::string>> entries)
{
    ImmutableList<RuleStatus>::Builder rules;
    for (auto& [port, message] : entries) {
        // An entry {8080, "x"} becomes a rule from port 8080 to 8081 with message "x"; every rule
        // shares the name "r".
        rules.append(RuleStatus{.name = "r",
                                .sourcePort = port,
                                .targetPort = port + 1,
                                .enabled = true,
                                .listenerBound = true,
                                .processRunning = false,
                                .ready = false,
                                .activeConnections = 0,
                                .lastActivityAt = std::nullopt,
                                .idleTimeoutSeconds = 900,
                                .pid = std::nullopt,
                                .message = message});
    }
    return {.configPath = "/c", .startedAt = *Timestamp::parse("2025-03-01T08:15:30Z"),
            .rules = std::move(rules).build()};
}

WendrelConfig configWithRules(std::vector<std::string> names)
{
    ImmutableList<PortRule>::Builder rules;
    std::int64_t port = 0;
    for (std::string& name : names) {
        PortRule rule = gui::HomePageState::newRuleTemplate();
        rule.name = std::move(name);
        // Incremented before use, so {"a", "b"} gives a port 1 and b port 2.
        rule.sourcePort = ++port;
        rules.append(std::move(rule));
    }
    return ConfigStore::defaultConfig().withRules(std::move(rules).build());
}

} // namespace wendrel::test
