#pragma once

#include "home/home_services.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QObject>

#include <chrono>
#include <functional>
#include <vector>

namespace wendrel::test {

// A wait that a test ends when it chooses. Opening it resumes the waiting
// coroutine before open() returns (QCoro resumes signal waits by a queued call).
class Gate : public QObject {
    Q_OBJECT

public:
    void open()
    {
        m_open = true;
        emit opened();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }
    bool isOpen() const { return m_open; }

signals:
    void opened();

private:
    bool m_open = false;
};

// Home services whose answers and timing the test controls. Each answer is taken
// when the call starts (what the file held when it was read); a gate set for the
// next call makes that call wait until the test opens it.
class FakeHomeServices : public gui::HomeServices {
public:
    std::expected<std::string, ConfigError> path = std::string("/home/test/.config/wendrel/config.yaml");
    std::expected<WendrelConfig, ConfigError> fileContent =
        std::unexpected(ConfigError{.kind = ConfigError::Kind::fileSystem, .message = "no file yet"});
    std::optional<ConfigError> saveFailure;
    // What a successful save reports, e.g. that it kept the previous file.
    SaveOutcome saveOutcome;
    std::expected<DaemonStatus, StatusError> daemon =
        std::unexpected(StatusError{.kind = StatusError::Kind::network, .message = "Connection refused"});
    std::optional<AppThemeMode> dialogAnswer;
    gui::CloseAnswer closeAnswer = gui::CloseAnswer::cancel;
    // The time the page reads; it moves only when a test moves it.
    std::chrono::steady_clock::time_point clock{};

    Gate* nextLoadGate = nullptr;
    Gate* nextSaveGate = nullptr;
    Gate* nextStatusGate = nullptr;
    Gate* nextDialogGate = nullptr;
    Gate* nextCloseQuestionGate = nullptr;

    // What happened, in order: "load", "save", "status", "dialog", "ask".
    std::vector<std::string> calls;
    std::vector<WendrelConfig> saved;
    // Where each status was asked for: "host:port".
    std::vector<std::string> statusAskedAt;
    // What the page said it last applied, for each save.
    std::vector<std::optional<WendrelConfig>> savedShown;
    std::vector<AppThemeMode> dialogOpenedWith;
    // What each question before closing said was at stake.
    std::vector<QString> closeQuestions;

    std::expected<std::string, ConfigError> configPath() const override { return path; }
    WendrelConfig defaultConfig() const override;
    QCoro::Task<std::expected<WendrelConfig, ConfigError>> loadOrCreateDefault() override;
    QCoro::Task<std::expected<SaveOutcome, ConfigError>> save(WendrelConfig config,
                                                              std::optional<WendrelConfig> shown) override;
    QCoro::Task<std::expected<DaemonStatus, StatusError>> fetchStatus(WendrelConfig config) override;
    QCoro::Task<std::optional<AppThemeMode>> chooseThemeMode(AppThemeMode initial, QWidget* parent) override;
    QCoro::Task<gui::CloseAnswer> askBeforeClosing(QString text, QWidget* parent) override;
    std::chrono::steady_clock::time_point now() const override { return clock; }
};

// Status documents for tests: entries by (source port, message).
DaemonStatus statusWith(std::vector<std::pair<std::int64_t, std::string>> entries);
// A configuration with rules named by `names` (source ports 1, 2, 3, ...).
WendrelConfig configWithRules(std::vector<std::string> names);

} // namespace wendrel::test
