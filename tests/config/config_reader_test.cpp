#include "config/wendrel_config.h"

#include <gtest/gtest.h>

#include <functional>

using namespace wendrel;

namespace {

WendrelConfig read(const std::string& yaml)
{
    auto config = WendrelConfig::fromYaml(yaml);
    EXPECT_TRUE(config.has_value()) << (config ? "" : config.error().text());
    return config ? *config : WendrelConfig{};
}

// Reads one rule given as the body of a "rules:" item.
PortRule ruleFrom(const std::string& body)
{
    const WendrelConfig config = read("rules:\n  - " + body + "\n");
    EXPECT_EQ(config.rules.size(), 1u);
    return config.rules.empty() ? PortRule{} : config.rules[0];
}

} // namespace

TEST(ConfigReader, anEmptyMappingGivesEveryDefault)
{
    const WendrelConfig config = read("{}");
    EXPECT_EQ(config.host, "127.0.0.1");
    EXPECT_EQ(config.port, 46221);
    EXPECT_TRUE(config.rules.empty());
    EXPECT_EQ(config.settings.themeMode, AppThemeMode::system);
}

TEST(ConfigReader, anEmptyRuleItemGivesARuleWithEveryDefault)
{
    const PortRule expected{.name = "rule",
                            .sourceHost = "127.0.0.1",
                            .sourcePort = 0,
                            .targetHost = "127.0.0.1",
                            .targetPort = 0,
                            .command = "",
                            .args = {},
                            .cwd = std::nullopt,
                            .env = {},
                            .idleTimeoutSeconds = 900,
                            .startupTimeoutSeconds = 120,
                            .gracefulShutdownSeconds = 10,
                            .readiness = {.type = ReadinessType::healthUrl,
                                          .url = std::nullopt,
                                          .regex = std::nullopt,
                                          .intervalMs = 500,
                                          .expectedStatus = 200},
                            .enabled = true,
                            .mcp = false};
    for (const char* item : {"{}", "null", "42", "[a, b]", "text"}) {
        SCOPED_TRACE(item);
        EXPECT_EQ(ruleFrom(item), expected);
    }
}

TEST(ConfigReader, refusesARootThatIsNotAMapping)
{
    for (const char* yaml : {"", "# only a comment\n", "42", "text", "[a, b]", "- a\n- b\n", "null"}) {
        SCOPED_TRACE(yaml);
        const auto config = WendrelConfig::fromYaml(yaml);
        ASSERT_FALSE(config.has_value());
        EXPECT_EQ(config.error().kind, ConfigError::Kind::format);
        EXPECT_EQ(config.error().message, "Expected YAML map at config root.");
        EXPECT_EQ(config.error().text(), "Expected YAML map at config root.");
    }
}

TEST(ConfigReader, passesYamlErrorsOnUnchanged)
{
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string yaml;
        std::string message;
        int line;
        int column;
    };
    const Case cases[] = {
        {"duplicate key", "control:\n  host: a\n  host: b\n", "Duplicate mapping key.", 3, 3},
        // A NUL must not end the text early: the rules after it would be lost on the
        // next save.
        {"NUL in a comment after the first rule",
         "rules:\n  - name: a\n# \0 note\n  - name: b\n"s, "Character U+0000 is not allowed in YAML.", 3, 3},
        {"not UTF-8", "%\xE5", "Invalid UTF-8 byte 0xE5.", 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto config = WendrelConfig::fromYaml(c.yaml);
        ASSERT_FALSE(config.has_value());
        EXPECT_EQ(config.error().kind, ConfigError::Kind::yaml);
        EXPECT_EQ(config.error().message, c.message);
        EXPECT_EQ(config.error().line, c.line);
        EXPECT_EQ(config.error().column, c.column);
    }
}

TEST(ConfigReader, readsTheControlAddressAndSettingsLeniently)
{
    struct Case {
        const char* yaml;
        std::string host;
        std::int64_t port;
        AppThemeMode theme;
    };
    const Case cases[] = {
        {"control: {host: example, port: 1}", "example", 1, AppThemeMode::system},
        {"control: {host: '', port: '  8080 '}", "", 8080, AppThemeMode::system},
        {"control: {host: ~, port: 8080.0}", "127.0.0.1", 46221, AppThemeMode::system},
        {"control: {host: 12, port: true}", "12", 46221, AppThemeMode::system},
        {"control: {port: -1}", "127.0.0.1", -1, AppThemeMode::system},
        {"control: {port: '0x1F'}", "127.0.0.1", 31, AppThemeMode::system},
        {"control: [host, port]", "127.0.0.1", 46221, AppThemeMode::system},
        {"settings: {theme_mode: dark}", "127.0.0.1", 46221, AppThemeMode::dark},
        {"settings: {theme_mode: light}", "127.0.0.1", 46221, AppThemeMode::light},
        {"settings: {theme_mode: Dark}", "127.0.0.1", 46221, AppThemeMode::system},
        {"settings: dark", "127.0.0.1", 46221, AppThemeMode::system},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yaml);
        const WendrelConfig config = read(c.yaml);
        EXPECT_EQ(config.host, c.host);
        EXPECT_EQ(config.port, c.port);
        EXPECT_EQ(config.settings.themeMode, c.theme);
    }
}

TEST(ConfigReader, rulesThatAreNotASequenceGiveNoRules)
{
    EXPECT_TRUE(read("rules: {a: {name: x}}").rules.empty());
    EXPECT_TRUE(read("rules: text").rules.empty());
    EXPECT_EQ(read("rules: [{name: a}, 5, {name: c}]").rules.size(), 3u);
}

TEST(ConfigReader, convertsEachFieldLeniently)
{
    struct Case {
        const char* body;
        std::function<bool(const PortRule&)> holds;
    };
    const Case cases[] = {
        // integers
        {"source_port: ' 8189 '", [](const PortRule& r) { return r.sourcePort == 8189; }},
        {"source_port: 8189.0", [](const PortRule& r) { return r.sourcePort == 0; }},
        {"source_port: true", [](const PortRule& r) { return r.sourcePort == 0; }},
        {"source_port: -1", [](const PortRule& r) { return r.sourcePort == -1; }},
        {"source_port: 0x10", [](const PortRule& r) { return r.sourcePort == 16; }},
        {"source_port: '-0x10'", [](const PortRule& r) { return r.sourcePort == -16; }},
        {"source_port: 0o10", [](const PortRule& r) { return r.sourcePort == 8; }},
        {"source_port: 99999", [](const PortRule& r) { return r.sourcePort == 99999; }},
        {"source_port: 99999999999999999999", [](const PortRule& r) { return r.sourcePort == 0; }},
        {"idle_timeout_seconds: ''", [](const PortRule& r) { return r.idleTimeoutSeconds == 900; }},
        {"startup_timeout_seconds: 8a", [](const PortRule& r) { return r.startupTimeoutSeconds == 120; }},
        {"graceful_shutdown_seconds: [1]", [](const PortRule& r) { return r.gracefulShutdownSeconds == 10; }},
        // booleans
        {"enabled: 'TRUE'", [](const PortRule& r) { return r.enabled; }},
        {"enabled: False", [](const PortRule& r) { return !r.enabled; }},
        {"enabled: 'fAlSe'", [](const PortRule& r) { return !r.enabled; }},
        {"enabled: no", [](const PortRule& r) { return r.enabled; }},
        {"enabled: off", [](const PortRule& r) { return r.enabled; }},
        {"enabled: 0", [](const PortRule& r) { return r.enabled; }},
        {"enabled: ' false'", [](const PortRule& r) { return r.enabled; }},
        // texts
        {"name: ''", [](const PortRule& r) { return r.name.empty(); }},
        {"name: ~", [](const PortRule& r) { return r.name == "rule"; }},
        {"name: 8080", [](const PortRule& r) { return r.name == "8080"; }},
        {"name: 1.50", [](const PortRule& r) { return r.name == "1.5"; }},
        {"name: [a, b]", [](const PortRule& r) { return r.name == "[a, b]"; }},
        {"command: true", [](const PortRule& r) { return r.command == "true"; }},
        // optional texts
        {"cwd: 'null'", [](const PortRule& r) { return !r.cwd; }},
        {"cwd: ''", [](const PortRule& r) { return !r.cwd; }},
        {"cwd: 12", [](const PortRule& r) { return r.cwd == "12"; }},
        {"cwd: /srv", [](const PortRule& r) { return r.cwd == "/srv"; }},
        {"cwd: 'NULL'", [](const PortRule& r) { return r.cwd == "NULL"; }},
        // lists
        {"args: text", [](const PortRule& r) { return r.args.empty(); }},
        {"args: [1, true, null, '', x]",
         [](const PortRule& r) { return r.args == ImmutableList<std::string>{"1", "true", "null", "", "x"}; }},
        {"args: {a: b}", [](const PortRule& r) { return r.args.empty(); }},
        // maps
        {"env: [a, b]", [](const PortRule& r) { return r.env.empty(); }},
        {"env: {PORT: 8080, EMPTY: , 'null': ~}",
         [](const PortRule& r) { return r.env == TextMap{{"PORT", "8080"}, {"EMPTY", "null"}, {"null", "null"}}; }},
        {"env: {1: a, '1': b, z: c}", [](const PortRule& r) { return r.env == TextMap{{"1", "b"}, {"z", "c"}}; }},
        // readiness
        {"readiness: {type: stdout_regex}", [](const PortRule& r) { return r.readiness.type == ReadinessType::stdoutRegex; }},
        {"readiness: {type: STDOUT_REGEX}", [](const PortRule& r) { return r.readiness.type == ReadinessType::healthUrl; }},
        {"readiness: text", [](const PortRule& r) { return r.readiness.intervalMs == 500 && !r.readiness.url; }},
        {"readiness: {url: 'http://x/', regex: 'a+', interval_ms: '250', expected_status: 204}",
         [](const PortRule& r) {
             return r.readiness.url == "http://x/" && r.readiness.regex == "a+" && r.readiness.intervalMs == 250
                 && r.readiness.expectedStatus == 204;
         }},
        // mcp: an explicit key decides, otherwise name, command or arguments
        {"name: mcp-files", [](const PortRule& r) { return r.mcp; }},
        {"name: MCP-files", [](const PortRule& r) { return !r.mcp; }},
        {"name: my-mcp-files", [](const PortRule& r) { return !r.mcp; }},
        {"command: /usr/bin/mcp-proxy", [](const PortRule& r) { return r.mcp; }},
        {"command: MCP-PROXY", [](const PortRule& r) { return !r.mcp; }},
        {"args: [--run, uvx mcp-proxy]", [](const PortRule& r) { return r.mcp; }},
        {"{name: mcp-files, mcp: }", [](const PortRule& r) { return !r.mcp; }},
        {"{name: mcp-files, mcp: false}", [](const PortRule& r) { return !r.mcp; }},
        {"{name: plain, mcp: 'True'}", [](const PortRule& r) { return r.mcp; }},
        {"{name: mcp-x, mcp: maybe}", [](const PortRule& r) { return !r.mcp; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_TRUE(c.holds(ruleFrom(c.body)));
    }
}

TEST(ConfigReader, fromMapAcceptsMappingsBuiltByHand)
{
    AnyValue::Mapping entries;
    entries.push_back({AnyValue::text("name"), AnyValue::integer(7)});
    entries.push_back({AnyValue::integer(1), AnyValue::text("ignored: key is not a text")});
    entries.push_back({AnyValue::text("args"), AnyValue::sequence({AnyValue::real(2.5), AnyValue()})});
    entries.push_back({AnyValue::text("enabled"), AnyValue::text("FALSE")});
    const PortRule rule = PortRule::fromMap(AnyValue::mapping(std::move(entries)));
    EXPECT_EQ(rule.name, "7");
    EXPECT_EQ(rule.args, (ImmutableList<std::string>{"2.5", "null"}));
    EXPECT_FALSE(rule.enabled);
}
