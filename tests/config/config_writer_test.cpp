/*
 * Pins down the YAML text that toYamlString writes for a whole configuration and for a single
 * rule, then checks that WendrelConfig::fromYaml can read that text back. Tests start from
 * plainRule, change the fields they care about, write the result and compare it with literal text,
 * so key order, indentation and quoting are all part of the contract. The later tests turn to
 * string escaping, first with a table and then against nlohmann-json, and to the round trip, where
 * reading back must give an equal configuration except for a few texts that come back as absent.
 */
#include "config/config_store.h"
#include "config/wendrel_config.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

using namespace wendrel;

namespace {

// Compares two texts line by line so a failure names the first line that differs.
void expectSameLines(const std::string& actual, const std::string& expected)
{
    // A failed ASSERT in here returns from this helper only, so the calling test carries on.
    std::istringstream a(actual);
    std::istringstream e(expected);
    std::string lineA;
    std::string lineE;
    int number = 1;
    while (true) {
        // Both texts are read before either result is tested, which keeps the two streams on the
        // same line number. When one text ends first, the flags differ and the next check reports
        // it.
        const bool moreA = static_cast<bool>(std::getline(a, lineA));
        const bool moreE = static_cast<bool>(std::getline(e, lineE));
        if (!moreA && !moreE)
            break;
        ASSERT_EQ(moreA, moreE) << "texts differ in length at line " << number;
        ASSERT_EQ(lineA, lineE) << "first difference at line " << number;
        ++number;
    }
    // getline drops the line feed, so "a" and "a\n" pass the loop as equal; only this comparison
    // tells them apart.
    EXPECT_EQ(actual, expected); // line endings and the final line feed
}

// The base rule has no arguments, environment, cwd or readiness regex. The expected texts below
// repeat its values, so a change here must also be made in head, timeouts and the cases that spell
// out their own block. Designated initializers have to follow the order in which the fields are
// declared.
PortRule plainRule()
{
    return {.name = "web",
            .sourceHost = "127.0.0.1",
            .sourcePort = 9000,
            .targetHost = "127.0.0.1",
            .targetPort = 9001,
            .command = "serve",
            .args = {},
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
            .mcp = false};
}

WendrelConfig configWith(std::vector<PortRule> rules)
{
    return {.host = "127.0.0.1",
            .port = 46221,
            .rules = ImmutableList<PortRule>(std::move(rules)),
            .settings = {.themeMode = AppThemeMode::system}};
}

} // namespace

TEST(ConfigWriter, writesTheDefaultConfigurationExactly)
{
    // The raw string starts right after its opening parenthesis and ends with a line feed, so the
    // expected text has no blank first line and does end its last line. Changing a default value
    // means changing this text too.
    const std::string expected = R"(control:
  host: "127.0.0.1"
  port: 46221
settings:
  theme_mode: "system"
rules:
  - name: "ComfyUI"
    enabled: true
    source_host: "127.0.0.1"
    source_port: 8189
    target_host: "127.0.0.1"
    target_port: 8188
    command: "python3"
    args:
      - "main.py"
      - "--listen"
      - "127.0.0.1"
      - "--port"
      - "8188"
    cwd: "/home/tobren/Projects/ComfyUI"
    env: {}
    idle_timeout_seconds: 900
    startup_timeout_seconds: 180
    graceful_shutdown_seconds: 10
    mcp: false
    readiness:
      type: "stdout_regex"
      regex: "To see the GUI go to:"
      interval_ms: 500
      expected_status: 200
)";
    expectSameLines(ConfigStore::defaultConfig().toYamlString(), expected);
}

TEST(ConfigWriter, writesSevenLinesWithoutRules)
{
    // A port of -1 is written as it stands: the writer does no range check. An empty rule list
    // becomes an indented [] below its key.
    const WendrelConfig config{.host = "::1", .port = -1, .rules = {}, .settings = {.themeMode = AppThemeMode::dark}};
    expectSameLines(config.toYamlString(), "control:\n  host: \"::1\"\n  port: -1\nsettings:\n"
                                           "  theme_mode: \"dark\"\nrules:\n  []\n");
}

TEST(ConfigWriter, writesTheRuleBlockForEveryShapeOfRule)
{
    struct Case {
        const char* name;
        PortRule rule;
        std::string expected;
    };
    PortRule minimal = plainRule();
    PortRule emptyOptionals = plainRule();
    // Empty optional texts give the same output as absent ones: the whole line is dropped.
    emptyOptionals.cwd = "";
    emptyOptionals.readiness.url = "";
    emptyOptionals.readiness.regex = "";
    PortRule flags = plainRule();
    flags.enabled = false;
    flags.mcp = true;
    flags.sourcePort = -80;
    flags.idleTimeoutSeconds = -1;
    // The type stays health_url while its url is absent, so the url line depends on the value
    // being there, not on the readiness type.
    flags.readiness.url = std::nullopt;
    PortRule sortedEnv = plainRule();
    // "lang" is listed before "PATH" to catch a writer that keeps the given order. The last two
    // keys are already in the expected order and catch one that sorts by UTF-8 bytes.
    sortedEnv.env = {{"lang", "C"}, {"PATH", "/bin"}, {"\xF0\x9F\x98\x80", "emoji"}, {"\xEF\xBD\x81", "wide a"}};
    // Both url and regex are set, and both are expected in the output whatever the type is.
    sortedEnv.readiness = {.type = ReadinessType::stdoutRegex, .url = "u", .regex = "r", .intervalMs = 1, .expectedStatus = 2};
    PortRule longKeys = plainRule();
    const std::string fits(1022, 'a');  // 1,024 characters with its quotes
    const std::string tooLong(1022, 'b');
    // The line feed is written as two characters, so this key takes 1022 + 2 + 2 = 1026 with its
    // quotes and passes the limit.
    longKeys.env = {{fits, "1"}, {tooLong + "\n", "2"}};

    // Covers a rule block from its name to args. Each case adds the env part between head and
    // timeouts; the flags case spells out its block because enabled and source_port differ.
    const std::string head = "  - name: \"web\"\n    enabled: true\n    source_host: \"127.0.0.1\"\n"
                             "    source_port: 9000\n    target_host: \"127.0.0.1\"\n    target_port: 9001\n"
                             "    command: \"serve\"\n    args: []\n";
    const std::string timeouts = "    idle_timeout_seconds: 300\n    startup_timeout_seconds: 60\n"
                                 "    graceful_shutdown_seconds: 5\n";
    const Case cases[] = {
        {"no args, no cwd, health url", minimal,
         head + "    env: {}\n" + timeouts + "    mcp: false\n    readiness:\n      type: \"health_url\"\n"
                "      url: \"http://127.0.0.1:9001/\"\n      interval_ms: 500\n      expected_status: 200\n"},
        {"empty cwd, url and regex are left out", emptyOptionals,
         head + "    env: {}\n" + timeouts + "    mcp: false\n    readiness:\n      type: \"health_url\"\n"
                "      interval_ms: 500\n      expected_status: 200\n"},
        {"disabled mcp rule with negative numbers", flags,
         "  - name: \"web\"\n    enabled: false\n    source_host: \"127.0.0.1\"\n    source_port: -80\n"
         "    target_host: \"127.0.0.1\"\n    target_port: 9001\n    command: \"serve\"\n    args: []\n"
         "    env: {}\n    idle_timeout_seconds: -1\n    startup_timeout_seconds: 60\n"
         "    graceful_shutdown_seconds: 5\n    mcp: true\n    readiness:\n      type: \"health_url\"\n"
         "      interval_ms: 500\n      expected_status: 200\n"},
        // UTF-16 order: capitals before small letters, and U+1F600 (a surrogate pair
        // starting 0xD83D) before U+FF41, though its UTF-8 bytes sort after.
        {"environment sorted by UTF-16 code units", sortedEnv,
         head + "    env:\n      \"PATH\": \"/bin\"\n      \"lang\": \"C\"\n"
                "      \"\xF0\x9F\x98\x80\": \"emoji\"\n      \"\xEF\xBD\x81\": \"wide a\"\n"
                + timeouts + "    mcp: false\n    readiness:\n      type: \"stdout_regex\"\n      url: \"u\"\n"
                "      regex: \"r\"\n      interval_ms: 1\n      expected_status: 2\n"},
        // YAML holds keys of at most 1,024 characters before a colon.
        {"a longer environment key goes after a question mark", longKeys,
         head + "    env:\n      \"" + fits + "\": \"1\"\n      ? \"" + tooLong + "\\n\"\n      : \"2\"\n" + timeouts
             + "    mcp: false\n    readiness:\n      type: \"health_url\"\n"
               "      url: \"http://127.0.0.1:9001/\"\n      interval_ms: 500\n      expected_status: 200\n"},
    };
    for (const Case& c : cases) {
        // Names the case in any failure, which matters because the loop goes on after one case
        // fails.
        SCOPED_TRACE(c.name);
        expectSameLines(c.rule.toYamlString(), c.expected);
    }
}

TEST(ConfigWriter, escapesTextsAsJsonStrings)
{
    struct Case {
        const char* name;
        std::string text;
        std::string written;
    };
    // The text with a zero byte needs an explicit length, or it would end at that byte. The
    // literals split before "b" keep that letter from being read as another hex digit of the
    // escape. An encoded surrogate, ED A0 80, gives three replacement characters, one for each
    // byte.
    const Case cases[] = {
        {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
        {"short escapes", "\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {"other controls", std::string("\x01\x1f\0", 3), R"("\u0001\u001f\u0000")"},
        {"solidus and non-ASCII letters kept", "/path/é/日本", "\"/path/é/日本\""},
        {"delete is escaped for YAML", "a\x7f", R"("a\u007f")"},
        {"C1 controls are escaped for YAML", "\xC2\x80\xC2\x85\xC2\x9F\xC2\xA0", "\"\\u0080\\u0085\\u009f\xC2\xA0\""},
        {"non-characters FFFE and FFFF are escaped", "\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD",
         "\"\\ufffe\\uffff\xEF\xBF\xBD\""},
        {"bytes that are not UTF-8 become U+FFFD", "a\xFF" "b\xED\xA0\x80", "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"text that looks like other scalars stays quoted", "8080", R"("8080")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PortRule rule = plainRule();
        rule.name = c.text;
        const std::string block = rule.toYamlString();
        // The name is on the block's first line. A line feed inside it must be escaped, or this
        // cut would end too early and the comparison fail.
        const std::string firstLine = block.substr(0, block.find('\n'));
        EXPECT_EQ(firstLine, "  - name: " + c.written);
    }
}

TEST(ConfigWriter, agreesWithNlohmannJsonOnEveryCharacterJsonAllows)
{
    // Outside the characters YAML forbids, our string form is nlohmann-json's.
    std::string all;
    // Stops at 0x7E because delete is where the two forms part: the writer escapes it and
    // nlohmann-json does not. Adding one character at a time lets the zero byte in.
    for (int c = 0; c < 0x7F; ++c)
        all += static_cast<char>(c);
    all += "é€\xF0\x9F\x98\x80";
    PortRule rule = plainRule();
    rule.command = all;
    const std::string block = rule.toYamlString();
    const std::string prefix = "    command: ";
    // Takes the rest of the command line, quotes included, since dump() also returns its text with
    // quotes.
    const auto start = block.find(prefix) + prefix.size();
    EXPECT_EQ(block.substr(start, block.find('\n', start) - start), nlohmann::json(all).dump());
}

TEST(ConfigWriter, outputReadsBackToAnEqualConfiguration)
{
    PortRule tricky = plainRule();
    tricky.name = "quote \" backslash \\ newline \n tab \t del \x7f nel \xC2\x85 ls \xE2\x80\xA8 bom \xEF\xBB\xBF"
                  " ffff \xEF\xBF\xBF emoji \xF0\x9F\x98\x80 true";
    // From here on the texts would read as a number, a null, a list item, a comment or a mapping
    // if they were written without quotes.
    tricky.sourceHost = "8080";
    tricky.command = "null";
    tricky.args = {"", " spaced ", "- dash", "#hash", "key: value", "'single'", "\xC2\x9F"};
    tricky.cwd = "~";
    tricky.env = {{"Z", "1"}, {"a", "~"}, {"", "empty key"}, {std::string(2000, 'k'), "long key"}};
    // The two ends of the 64-bit range show that numbers are not passed through a double, which
    // could not hold INT64_MAX exactly.
    tricky.sourcePort = INT64_MIN;
    tricky.targetPort = INT64_MAX;
    tricky.readiness = {.type = ReadinessType::stdoutRegex, .url = "x", .regex = "^\\d+$", .intervalMs = 0, .expectedStatus = -200};
    tricky.mcp = true;
    tricky.enabled = false;
    const WendrelConfig config{.host = "[::1]", .port = 0, .rules = {plainRule(), tricky},
                               .settings = {.themeMode = AppThemeMode::light}};

    const auto read = WendrelConfig::fromYaml(config.toYamlString());
    ASSERT_TRUE(read.has_value()) << read.error().text();
    // The environment comes back sorted by key; everything else as written.
    PortRule sortedTricky = tricky;
    // The empty key comes first and capitals precede small letters. The 2000-character key also
    // proves that the question mark form can be read.
    sortedTricky.env = {{"", "empty key"}, {"Z", "1"}, {"a", "~"}, {std::string(2000, 'k'), "long key"}};
    const WendrelConfig expected{.host = config.host, .port = config.port, .rules = {plainRule(), sortedTricky},
                                 .settings = config.settings};
    EXPECT_EQ(*read, expected);
}

TEST(ConfigWriter, absentAndNullTextsReadBackAsAbsent)
{
    PortRule rule = plainRule();
    // The text "null" in an optional field is lost on reading, whereas the round trip above keeps
    // "~" as a cwd and "null" as a command.
    rule.cwd = "null";
    // Reaches the same result by another way: an empty url is never written, so there is nothing
    // to read.
    rule.readiness.url = "";
    rule.readiness.regex = "null";
    const auto read = WendrelConfig::fromYaml(configWith({rule}).toYamlString());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->rules[0].cwd, std::nullopt);
    EXPECT_EQ(read->rules[0].readiness.url, std::nullopt);
    EXPECT_EQ(read->rules[0].readiness.regex, std::nullopt);
}
