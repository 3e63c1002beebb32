#include "wendrel_config.h"

#include <array>
#include <utility>

namespace wendrel {
namespace {

constexpr std::array readinessNames{std::pair{ReadinessType::healthUrl, std::string_view("health_url")},
                                    std::pair{ReadinessType::stdoutRegex, std::string_view("stdout_regex")}};
constexpr std::array themeNames{std::pair{AppThemeMode::system, std::string_view("system")},
                                std::pair{AppThemeMode::light, std::string_view("light")},
                                std::pair{AppThemeMode::dark, std::string_view("dark")}};

template <typename Enum, std::size_t N>
std::string_view nameOf(const std::array<std::pair<Enum, std::string_view>, N>& names, Enum value)
{
    for (const auto& [candidate, name] : names) {
        if (candidate == value)
            return name;
    }
    return names.front().second;
}

template <typename Enum, std::size_t N>
Enum valueOf(const std::array<std::pair<Enum, std::string_view>, N>& names, std::string_view text)
{
    for (const auto& [value, name] : names) {
        if (name == text)
            return value;
    }
    return names.front().first;
}

nlohmann::ordered_json optionalText(const std::optional<std::string>& text)
{
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

} // namespace

std::string_view wireName(ReadinessType type) { return nameOf(readinessNames, type); }
std::string_view wireName(AppThemeMode mode) { return nameOf(themeNames, mode); }

template <>
ReadinessType parse<ReadinessType>(std::string_view text)
{
    return valueOf(readinessNames, text);
}

template <>
AppThemeMode parse<AppThemeMode>(std::string_view text)
{
    return valueOf(themeNames, text);
}

std::string PortRule::id() const
{
    return sourceHost + "_" + std::to_string(sourcePort);
}

nlohmann::ordered_json ReadinessCheck::toJson() const
{
    nlohmann::ordered_json json;
    json["type"] = wireName(type);
    json["url"] = optionalText(url);
    json["regex"] = optionalText(regex);
    json["interval_ms"] = intervalMs;
    json["expected_status"] = expectedStatus;
    return json;
}

nlohmann::ordered_json PortRule::toJson() const
{
    nlohmann::ordered_json envJson = nlohmann::ordered_json::object();
    for (const auto& [key, value] : env)
        envJson[key] = value;
    nlohmann::ordered_json json;
    json["name"] = name;
    json["source_host"] = sourceHost;
    json["source_port"] = sourcePort;
    json["target_host"] = targetHost;
    json["target_port"] = targetPort;
    json["command"] = command;
    json["args"] = nlohmann::ordered_json::array();
    for (const std::string& arg : args)
        json["args"].push_back(arg);
    json["cwd"] = optionalText(cwd);
    json["env"] = std::move(envJson);
    json["idle_timeout_seconds"] = idleTimeoutSeconds;
    json["startup_timeout_seconds"] = startupTimeoutSeconds;
    json["graceful_shutdown_seconds"] = gracefulShutdownSeconds;
    json["readiness"] = readiness.toJson();
    json["enabled"] = enabled;
    json["mcp"] = mcp;
    return json;
}

nlohmann::ordered_json AppSettings::toJson() const
{
    nlohmann::ordered_json json;
    json["theme_mode"] = wireName(themeMode);
    return json;
}

nlohmann::ordered_json WendrelConfig::toJson() const
{
    nlohmann::ordered_json json;
    json["control"] = {{"host", host}, {"port", port}};
    json["settings"] = settings.toJson();
    json["rules"] = nlohmann::ordered_json::array();
    for (const PortRule& rule : rules)
        json["rules"].push_back(rule.toJson());
    return json;
}

WendrelConfig WendrelConfig::withRules(ImmutableList<PortRule> newRules) const
{
    return {.host = host, .port = port, .rules = std::move(newRules), .settings = settings};
}

WendrelConfig WendrelConfig::withSettings(AppSettings newSettings) const
{
    return {.host = host, .port = port, .rules = rules, .settings = newSettings};
}

} // namespace wendrel
