#pragma once

#include "wendrel_config.h"

#include "base/record_fields.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <tuple>

// The configuration file's keys, each with the member that holds it and what a missing
// or unreadable value reads as. The reader, the writer, toJson, the editor and its undo
// grouping all walk these tables; this is the one place a key is spelt.
namespace wendrel {

template <>
struct Fields<ReadinessCheck> {
    static constexpr std::tuple all{
        field("type", &ReadinessCheck::type, ReadinessType::healthUrl),
        field("url", &ReadinessCheck::url),
        field("regex", &ReadinessCheck::regex),
        field("interval_ms", &ReadinessCheck::intervalMs, std::int64_t{500}),
        field("expected_status", &ReadinessCheck::expectedStatus, std::int64_t{200}),
    };
};

template <>
struct Fields<PortRule> {
    // "mcp" reads as false only when the key is there; a rule that does not mention
    // it is marked by its name, command or arguments instead (see PortRule::fromMap).
    static constexpr std::tuple all{
        field("name", &PortRule::name, "rule"),
        field("source_host", &PortRule::sourceHost, "127.0.0.1"),
        field("source_port", &PortRule::sourcePort, std::int64_t{0}),
        field("target_host", &PortRule::targetHost, "127.0.0.1"),
        field("target_port", &PortRule::targetPort, std::int64_t{0}),
        field("command", &PortRule::command, ""),
        field("args", &PortRule::args),
        field("cwd", &PortRule::cwd),
        field("env", &PortRule::env),
        field("idle_timeout_seconds", &PortRule::idleTimeoutSeconds, std::int64_t{900}),
        field("startup_timeout_seconds", &PortRule::startupTimeoutSeconds, std::int64_t{120}),
        field("graceful_shutdown_seconds", &PortRule::gracefulShutdownSeconds, std::int64_t{10}),
        field("readiness", &PortRule::readiness),
        field("enabled", &PortRule::enabled, true),
        field("mcp", &PortRule::mcp, false),
    };
    // The file's own order: "enabled" right after the name, where a reader looks
    // first, and the readiness block, the only nested one, last.
    static constexpr std::array fileOrder = positionsOf(
        all, std::array<std::string_view, 15>{"name", "enabled", "source_host", "source_port", "target_host",
                                              "target_port", "command", "args", "cwd", "env",
                                              "idle_timeout_seconds", "startup_timeout_seconds",
                                              "graceful_shutdown_seconds", "mcp", "readiness"});
};

template <>
struct Fields<AppSettings> {
    static constexpr std::tuple all{field("theme_mode", &AppSettings::themeMode, AppThemeMode::system)};
};

template <>
struct Fields<WendrelConfig> {
    static constexpr std::tuple all{
        section("control", std::tuple{field("host", &WendrelConfig::host, "127.0.0.1"),
                                      field("port", &WendrelConfig::port, std::int64_t{46221})}),
        field("settings", &WendrelConfig::settings),
        field("rules", &WendrelConfig::rules),
    };
};

static_assert(describesEveryMember<ReadinessCheck>());
static_assert(describesEveryMember<PortRule>());
static_assert(describesEveryMember<AppSettings>());
static_assert(describesEveryMember<WendrelConfig>());

} // namespace wendrel
