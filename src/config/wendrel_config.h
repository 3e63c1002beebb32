#pragma once

#include "any_value.h"
#include "config_error.h"

#include "base/immutable_list.h"
#include "base/text_map.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace wendrel {

enum class ReadinessType { healthUrl, stdoutRegex };
enum class AppThemeMode { system, light, dark };

// The text form each value has in the file.
std::string_view wireName(ReadinessType type);
std::string_view wireName(AppThemeMode mode);

// The value whose wire name equals `text` exactly; the first value (healthUrl,
// system) when none does. Never fails.
template <typename Enum>
Enum parse(std::string_view text);
template <>
ReadinessType parse<ReadinessType>(std::string_view text);
template <>
AppThemeMode parse<AppThemeMode>(std::string_view text);

// Records are plain values. They are built from all their fields (no defaults live
// here: those belong to the reader, the default configuration and the new-rule
// template), and a change is a copy with some fields replaced. Copies are cheap:
// lists and maps are shared, never changed after they are built.

struct ReadinessCheck {
    ReadinessType type;
    std::optional<std::string> url;
    std::optional<std::string> regex;
    std::int64_t intervalMs;
    std::int64_t expectedStatus;

    [[nodiscard]] static ReadinessCheck fromMap(const AnyValue& mapping);
    [[nodiscard]] nlohmann::ordered_json toJson() const;

    friend bool operator==(const ReadinessCheck&, const ReadinessCheck&) = default;
};

struct PortRule {
    std::string name;
    std::string sourceHost;
    std::int64_t sourcePort;
    std::string targetHost;
    std::int64_t targetPort;
    std::string command;
    ImmutableList<std::string> args;
    std::optional<std::string> cwd;
    TextMap env;
    std::int64_t idleTimeoutSeconds;
    std::int64_t startupTimeoutSeconds;
    std::int64_t gracefulShutdownSeconds;
    ReadinessCheck readiness;
    bool enabled;
    bool mcp;

    // Source host, "_" and source port: what the editor panel is keyed by.
    [[nodiscard]] std::string id() const;

    [[nodiscard]] static PortRule fromMap(const AnyValue& mapping);
    [[nodiscard]] nlohmann::ordered_json toJson() const;
    // The rule's block in the file, every line ending in a line feed.
    [[nodiscard]] std::string toYamlString() const;
    void appendYaml(std::string& out) const;

    friend bool operator==(const PortRule&, const PortRule&) = default;
};

struct AppSettings {
    AppThemeMode themeMode;

    [[nodiscard]] static AppSettings fromMap(const AnyValue& mapping);
    [[nodiscard]] nlohmann::ordered_json toJson() const;
    [[nodiscard]] std::string toYamlString() const;

    friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

struct WendrelConfig {
    std::string host;
    std::int64_t port;
    ImmutableList<PortRule> rules;
    AppSettings settings;

    // Reads the whole text of a configuration file.
    [[nodiscard]] static std::expected<WendrelConfig, ConfigError> fromYaml(std::string_view text);
    [[nodiscard]] nlohmann::ordered_json toJson() const;
    // The whole file in its fixed layout.
    [[nodiscard]] std::string toYamlString() const;

    [[nodiscard]] WendrelConfig withRules(ImmutableList<PortRule> newRules) const;
    [[nodiscard]] WendrelConfig withSettings(AppSettings newSettings) const;

    friend bool operator==(const WendrelConfig&, const WendrelConfig&) = default;
};

} // namespace wendrel
