#pragma once

#include "home/home_services.h"

#include <string>

namespace wendrel::bench {

// Home services that answer at once from memory: benchmarks time the page, not the
// disk or the network.
class MemoryServices : public gui::HomeServices {
public:
    explicit MemoryServices(WendrelConfig config) : m_config(std::move(config)) {}
    std::expected<std::string, ConfigError> configPath() const override { return std::string("/bench/config.yaml"); }
    WendrelConfig defaultConfig() const override { return m_config; }
    QCoro::Task<std::expected<WendrelConfig, ConfigError>> loadOrCreateDefault() override { co_return m_config; }
    QCoro::Task<std::expected<void, ConfigError>> save(WendrelConfig) override { co_return std::expected<void, ConfigError>(); }
    QCoro::Task<std::expected<DaemonStatus, StatusError>> fetchStatus(WendrelConfig) override
    {
        co_return std::unexpected(StatusError{.kind = StatusError::Kind::network, .message = "no daemon"});
    }
    QCoro::Task<std::optional<AppThemeMode>> chooseThemeMode(AppThemeMode, QWidget*) override { co_return std::nullopt; }

private:
    WendrelConfig m_config;
};

} // namespace wendrel::bench
