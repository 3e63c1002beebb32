/*
 * Checks how WendrelConfig::fromYaml() and PortRule::fromMap() turn YAML into records. Two kinds
 * of text are refused: one that is not valid YAML, with the position of the error, and one whose
 * root is not a mapping. Within a valid root, a value of the wrong kind gives the field's default
 * or is converted to text, and does not fail the read. The tests go through read() for a whole
 * file and ruleFrom() for a single rule, and compare rules with emptyItemRule(), which spells out
 * the defaults.
 */
#include "config/wendrel_config.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace wendrel;

namespace {

// A failed read is recorded but does not stop the test: the caller gets a default-constructed
// configuration, so comparisons after it may fail as well. The first message, with the reader's
// error, is the one to look at.
WendrelConfig read(const std::string& yaml)
{
    auto config = WendrelConfig::fromYaml(yaml);
    EXPECT_TRUE(config.has_value()) << (config ? "" : config.error().text());
    return config ? *config : WendrelConfig{};
}

// Reads one rule given as the body of a "rules:" item.
PortRule ruleFrom(const std::string& body)
{
    // The body follows the dash directly, so "name: a" becomes a block mapping of one key, "{name:
    // a, mcp: }" a flow mapping and "42" a plain scalar. It has to fit on one line, as nothing
    // here indents a second one.
    const WendrelConfig config = read("rules:\n  - " + body + "\n");
    EXPECT_EQ(config.rules.size(), 1u);
    return config.rules.empty() ? PortRule{} : config.rules[0];
}

// Every field's default, as the reader fills it in for an item that sets none.
PortRule emptyItemRule()
{
    // These are the defaults for keys missing from an item, not the values of the rule in
    // ConfigStore::defaultConfig(), which for instance has a startup timeout of 180 seconds
    // instead of 120. Both tables of rule fields rest on this record, so a changed default needs
    // changing here once.
    return PortRule{.name = "rule",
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
    // An item that is no mapping still counts as a rule: it is neither dropped nor an error, which
    // ruleFrom() checks by the list's size of one.
    for (const char* item : {"{}", "null", "42", "[a, b]", "text"}) {
        SCOPED_TRACE(item);
        EXPECT_EQ(ruleFrom(item), emptyItemRule());
    }
}

TEST(ConfigReader, refusesARootThatIsNotAMapping)
{
    // All of these are YAML without a syntax error, the empty text included, so the error is of
    // kind format and not yaml, and text() adds no position to the message.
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
    // The quoted port '  8080 ' is trimmed and read as a number, and '0x1F' gives 31, but the real
    // 8080.0 and the boolean fall back to 46221. A port of -1 passes, as no range is checked here.
    // For the host, null means the default while an empty text is kept as written.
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
    // The 5 between two mappings becomes a rule with the defaults, so the sequence gives three
    // rules and the third keeps its place.
    EXPECT_EQ(read("rules: [{name: a}, 5, {name: c}]").rules.size(), 3u);
}

// Rules are made while the file is read, so a rule that reaches the reader only
// through an alias must still be made, and as the items written, not as what the
// reader kept of them.
TEST(ConfigReader, rulesGivenByAliasesAreReadAsTheirAnchorsItems)
{
    struct Case {
        const char* name;
        std::string yaml;
        std::string names; // of the rules read, in order
    };
    const Case cases[] = {
        {"the whole sequence", "shared: &all [{name: web, source_port: 8080}, {name: api}]\nrules: *all\n", "web,api,"},
        {"single rules", "base: &b {name: web}\nrules: [*b, {name: api}, *b]\n", "web,api,web,"},
        {"a sequence of aliases", "a: &a {name: x}\nb: &b [*a, *a]\nrules: *b\n", "x,x,"},
        {"the rules named again elsewhere", "rules: &r [{name: a}]\nsettings: {copy: *r}\n", "a,"},
        {"an alias to something else", "m: &m {name: x}\nrules: *m\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string names;
        // The comma after each name puts count and order into one string: "web,api,web," shows
        // that an alias used twice gives two rules, and "" that an alias to a mapping gives none,
        // just as a mapping written there directly would.
        for (const PortRule& rule : read(c.yaml).rules)
            names += rule.name + ",";
        EXPECT_EQ(names, c.names);
    }
}

// Each case names the fields its body changes, with the values they are read as, in
// the form toJson() writes them (the file's keys); every other field must keep the
// value an empty item gives it. A failure shows the field and what was read.
TEST(ConfigReader, convertsEachFieldLeniently)
{
    using Json = nlohmann::ordered_json;
    struct Case {
        const char* body;
        const char* fields;
    };
    // Some rows turn on what YAML makes of a plain word: `no`, `off` and 0 do not count as false
    // here, and 1.50 is a real whose text is "1.5". The keys 1 and '1' differ in YAML but both
    // become the text "1", so the later value "b" wins in the place of the first.
    const Case cases[] = {
        // integers
        {"source_port: ' 8189 '", R"({"source_port": 8189})"},
        {"source_port: 8189.0", R"({"source_port": 0})"},
        {"source_port: true", R"({"source_port": 0})"},
        {"source_port: -1", R"({"source_port": -1})"},
        {"source_port: 0x10", R"({"source_port": 16})"},
        {"source_port: '-0x10'", R"({"source_port": -16})"},
        {"source_port: 0o10", R"({"source_port": 8})"},
        {"source_port: 99999", R"({"source_port": 99999})"},
        {"source_port: 99999999999999999999", R"({"source_port": 0})"},
        {"idle_timeout_seconds: ''", R"({"idle_timeout_seconds": 900})"},
        {"startup_timeout_seconds: 8a", R"({"startup_timeout_seconds": 120})"},
        {"graceful_shutdown_seconds: [1]", R"({"graceful_shutdown_seconds": 10})"},
        // booleans
        {"enabled: 'TRUE'", R"({"enabled": true})"},
        {"enabled: False", R"({"enabled": false})"},
        {"enabled: 'fAlSe'", R"({"enabled": false})"},
        {"enabled: no", R"({"enabled": true})"},
        {"enabled: off", R"({"enabled": true})"},
        {"enabled: 0", R"({"enabled": true})"},
        {"enabled: ' false'", R"({"enabled": true})"},
        // texts
        {"name: ''", R"({"name": ""})"},
        {"name: ~", R"({"name": "rule"})"},
        {"name: 8080", R"({"name": "8080"})"},
        {"name: 1.50", R"({"name": "1.5"})"},
        {"name: [a, b]", R"({"name": "[a, b]"})"},
        {"command: true", R"({"command": "true"})"},
        // optional texts
        {"cwd: 'null'", R"({"cwd": null})"},
        {"cwd: ''", R"({"cwd": null})"},
        {"cwd: 12", R"({"cwd": "12"})"},
        {"cwd: /srv", R"({"cwd": "/srv"})"},
        {"cwd: 'NULL'", R"({"cwd": "NULL"})"},
        // lists
        {"args: text", R"({"args": []})"},
        {"args: [1, true, null, '', x]", R"({"args": ["1", "true", "null", "", "x"]})"},
        {"args: {a: b}", R"({"args": []})"},
        // maps, in the order of their first keys
        {"env: [a, b]", R"({"env": {}})"},
        {"env: {PORT: 8080, EMPTY: , 'null': ~}", R"({"env": {"PORT": "8080", "EMPTY": "null", "null": "null"}})"},
        {"env: {1: a, '1': b, z: c}", R"({"env": {"1": "b", "z": "c"}})"},
        // readiness
        {"readiness: {type: stdout_regex}", R"({"readiness": {"type": "stdout_regex"}})"},
        {"readiness: {type: STDOUT_REGEX}", R"({"readiness": {"type": "health_url"}})"},
        {"readiness: text", R"({"readiness": {"url": null, "interval_ms": 500}})"},
        {"readiness: {url: 'http://x/', regex: 'a+', interval_ms: '250', expected_status: 204}",
         R"({"readiness": {"url": "http://x/", "regex": "a+", "interval_ms": 250, "expected_status": 204}})"},
        // mcp: an explicit key decides, otherwise name, command or arguments
        {"name: mcp-files", R"({"name": "mcp-files", "mcp": true})"},
        {"name: MCP-files", R"({"name": "MCP-files", "mcp": false})"},
        {"name: my-mcp-files", R"({"name": "my-mcp-files", "mcp": false})"},
        {"command: /usr/bin/mcp-proxy", R"({"command": "/usr/bin/mcp-proxy", "mcp": true})"},
        {"command: MCP-PROXY", R"({"command": "MCP-PROXY", "mcp": false})"},
        {"args: [--run, uvx mcp-proxy]", R"({"args": ["--run", "uvx mcp-proxy"], "mcp": true})"},
        {"{name: mcp-files, mcp: }", R"({"name": "mcp-files", "mcp": false})"},
        {"{name: mcp-files, mcp: false}", R"({"name": "mcp-files", "mcp": false})"},
        {"{name: plain, mcp: 'True'}", R"({"name": "plain", "mcp": true})"},
        {"{name: mcp-x, mcp: maybe}", R"({"name": "mcp-x", "mcp": false})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        Json expected = emptyItemRule().toJson();
        // Merging goes into nested objects, so a row that names just readiness.type keeps the
        // other readiness defaults, such as 500 for interval_ms. Without it the whole readiness
        // object would be replaced by the few keys of the row.
        expected.update(Json::parse(c.fields), /*merge_objects=*/true);
        const Json read = ruleFrom(c.body).toJson();
        // Walking all the expected fields, not just those of the row, catches a value that changed
        // another field by mistake. A field missing from what was read compares as null.
        // ordered_json compares objects with their key order, so the order of env is checked too.
        for (const auto& [field, wanted] : expected.items())
            EXPECT_EQ(read.value(field, Json()), wanted) << "field " << field;
    }
}

TEST(ConfigReader, fromMapAcceptsMappingsBuiltByHand)
{
    // No text is parsed here, so the values arrive with the types given: the integer 7 becomes the
    // name "7", the default-constructed AnyValue is a null that the list turns into "null", and
    // the entry whose key is an integer is passed over.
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
