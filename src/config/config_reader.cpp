// Turns a parsed document into configuration records. The reader is lenient on
// purpose: the daemon's file is edited by hand, so a missing or malformed value
// takes its default instead of refusing the whole file.
#include "wendrel_config.h"
#include "yaml_reader.h"

#include "base/text.h"

#include <algorithm>
#include <cctype>

namespace wendrel {
namespace {

std::string textWithDefault(const AnyValue& value, std::string_view fallback)
{
    return value.isNull() ? std::string(fallback) : value.toText();
}

std::int64_t intOrDefault(const AnyValue& value, std::int64_t fallback)
{
    switch (value.kind()) {
    case AnyValue::Kind::integer:
        return value.asInteger();
    case AnyValue::Kind::null:
        return fallback;
    case AnyValue::Kind::text:
        return text::parseInteger(value.asText()).value_or(fallback);
    default:
        return text::parseInteger(value.toText()).value_or(fallback);
    }
}

bool boolOrDefault(const AnyValue& value, bool fallback)
{
    if (value.kind() == AnyValue::Kind::boolean)
        return value.asBoolean();
    if (value.isNull())
        return fallback;
    std::string lowered = value.toText();
    std::ranges::transform(lowered, lowered.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lowered == "true")
        return true;
    if (lowered == "false")
        return false;
    return fallback;
}

std::optional<std::string> stringOrNull(const AnyValue& value)
{
    if (value.isNull())
        return std::nullopt;
    std::string text = value.toText();
    if (text.empty() || text == "null")
        return std::nullopt;
    return text;
}

ImmutableList<std::string> stringList(const AnyValue& value)
{
    if (!value.isSequence())
        return {};
    ImmutableList<std::string>::Builder list;
    list.reserve(value.asSequence().size());
    for (const AnyValue& item : value.asSequence())
        list.append(item.toText());
    return std::move(list).build();
}

const AnyValue& mapOrEmpty(const AnyValue& value)
{
    static const AnyValue empty = AnyValue::mapping({});
    return value.isMapping() ? value : empty;
}

TextMap textMap(const AnyValue& value)
{
    if (!value.isMapping())
        return {};
    std::vector<TextMap::Entry> entries;
    entries.reserve(value.asMapping().size());
    for (const MapEntry& entry : value.asMapping())
        entries.emplace_back(entry.key.toText(), entry.value.toText());
    return TextMap::fromEntries(std::move(entries));
}

bool mentionsMcp(const PortRule& rule)
{
    constexpr std::string_view proxy = "mcp-proxy";
    return rule.name.starts_with("mcp-") || rule.command.find(proxy) != std::string::npos
        || std::ranges::any_of(rule.args, [&](const std::string& arg) { return arg.find(proxy) != std::string::npos; });
}

} // namespace

ReadinessCheck ReadinessCheck::fromMap(const AnyValue& mapping)
{
    return {
        .type = parse<ReadinessType>(textWithDefault(mapping["type"], "health_url")),
        .url = stringOrNull(mapping["url"]),
        .regex = stringOrNull(mapping["regex"]),
        .intervalMs = intOrDefault(mapping["interval_ms"], 500),
        .expectedStatus = intOrDefault(mapping["expected_status"], 200),
    };
}

AppSettings AppSettings::fromMap(const AnyValue& mapping)
{
    return {.themeMode = parse<AppThemeMode>(textWithDefault(mapping["theme_mode"], "system"))};
}

PortRule PortRule::fromMap(const AnyValue& mapping)
{
    PortRule rule{
        .name = textWithDefault(mapping["name"], "rule"),
        .sourceHost = textWithDefault(mapping["source_host"], "127.0.0.1"),
        .sourcePort = intOrDefault(mapping["source_port"], 0),
        .targetHost = textWithDefault(mapping["target_host"], "127.0.0.1"),
        .targetPort = intOrDefault(mapping["target_port"], 0),
        .command = textWithDefault(mapping["command"], ""),
        .args = stringList(mapping["args"]),
        .cwd = stringOrNull(mapping["cwd"]),
        .env = textMap(mapping["env"]),
        .idleTimeoutSeconds = intOrDefault(mapping["idle_timeout_seconds"], 900),
        .startupTimeoutSeconds = intOrDefault(mapping["startup_timeout_seconds"], 120),
        .gracefulShutdownSeconds = intOrDefault(mapping["graceful_shutdown_seconds"], 10),
        .readiness = ReadinessCheck::fromMap(mapOrEmpty(mapping["readiness"])),
        .enabled = boolOrDefault(mapping["enabled"], true),
        .mcp = false,
    };
    // An explicit key always decides, even when empty; only a file that says
    // nothing lets the rule's name, command or arguments mark it as an MCP proxy.
    rule.mcp = mapping.contains("mcp") ? boolOrDefault(mapping["mcp"], false) : mentionsMcp(rule);
    return rule;
}

std::expected<WendrelConfig, ConfigError> WendrelConfig::fromYaml(std::string_view text)
{
    // Each rule becomes a record as soon as it is read, and only an empty place of
    // it stays in the tree.
    ImmutableList<PortRule>::Builder rules;
    const auto takeRule = [&rules](std::string_view key, AnyValue item) {
        if (key != "rules")
            return item;
        rules.append(PortRule::fromMap(mapOrEmpty(item)));
        return AnyValue();
    };
    auto root = readYaml(text, takeRule);
    if (!root)
        return std::unexpected(std::move(root.error()));
    if (!root->isMapping())
        return std::unexpected(ConfigError{.kind = ConfigError::Kind::format,
                                           .message = "Expected YAML map at config root."});

    const AnyValue& control = mapOrEmpty((*root)["control"]);
    return WendrelConfig{
        .host = textWithDefault(control["host"], "127.0.0.1"),
        .port = intOrDefault(control["port"], 46221),
        .rules = std::move(rules).build(),
        .settings = AppSettings::fromMap(mapOrEmpty((*root)["settings"])),
    };
}

} // namespace wendrel
