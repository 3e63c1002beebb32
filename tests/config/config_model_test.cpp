/*
 * Checks the configuration records in memory: how wire names become enum values, how a rule's id
 * and the JSON form are put together, and how copied and edited configurations share their lists.
 * Apart from the wire names, the tests start from ConfigStore::defaultConfig() and change copies
 * of it, so the values expected below are those of its one rule. Equality says whether two records
 * hold the same values; the shares...With() calls say whether they hold the same storage, which
 * equality cannot tell.
 */
#include "config/config_store.h"
#include "config/wendrel_config.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace wendrel;

// Each text is parsed as both enums, so a row also shows what one enum makes of the other's names:
// "dark" is a theme but no readiness type, and gives healthUrl. Case and blanks count, so "Dark"
// and " dark" give system.
TEST(ConfigModel, parsesWireNamesExactlyAndFallsBackToTheFirstValue)
{
    struct Case {
        std::string text;
        ReadinessType readiness;
        AppThemeMode theme;
    };
    const Case cases[] = {
        {"stdout_regex", ReadinessType::stdoutRegex, AppThemeMode::system},
        {"health_url", ReadinessType::healthUrl, AppThemeMode::system},
        {"stdoutRegex", ReadinessType::healthUrl, AppThemeMode::system},
        {"STDOUT_REGEX", ReadinessType::healthUrl, AppThemeMode::system},
        {"", ReadinessType::healthUrl, AppThemeMode::system},
        {"dark", ReadinessType::healthUrl, AppThemeMode::dark},
        {"light", ReadinessType::healthUrl, AppThemeMode::light},
        {"Dark", ReadinessType::healthUrl, AppThemeMode::system},
        {" dark", ReadinessType::healthUrl, AppThemeMode::system},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse<ReadinessType>(c.text), c.readiness);
        EXPECT_EQ(parse<AppThemeMode>(c.text), c.theme);
    }
    EXPECT_EQ(wireName(ReadinessType::stdoutRegex), "stdout_regex");
    EXPECT_EQ(wireName(AppThemeMode::light), "light");
}

// The parts are joined as they stand: an empty host leaves the underscore in front, and a port out
// of range, such as -5, is neither refused nor replaced.
TEST(ConfigModel, ruleIdJoinsSourceHostAndPort)
{
    PortRule rule = ConfigStore::defaultConfig().rules[0];
    EXPECT_EQ(rule.id(), "127.0.0.1_8189");
    rule.sourceHost = "";
    rule.sourcePort = 0;
    EXPECT_EQ(rule.id(), "_0");
    rule.sourcePort = -5;
    EXPECT_EQ(rule.id(), "_-5");
}

TEST(ConfigModel, toJsonKeepsKeyOrderAndWritesAbsentTextsAsNull)
{
    PortRule rule = ConfigStore::defaultConfig().rules[0];
    // Out of alphabetical order, so that a JSON type or a map that sorted its keys would write "a"
    // first and fail the comparison of the dumped text.
    rule.env = {{"b", "1"}, {"a", "2"}};
    const WendrelConfig config = ConfigStore::defaultConfig().withRules({rule});
    const std::string expected =
        R"({"control":{"host":"127.0.0.1","port":46221},"settings":{"theme_mode":"system"},"rules":[)"
        R"({"name":"ComfyUI","source_host":"127.0.0.1","source_port":8189,"target_host":"127.0.0.1",)"
        R"("target_port":8188,"command":"python3","args":["main.py","--listen","127.0.0.1","--port","8188"],)"
        R"("cwd":"/home/tobren/Projects/ComfyUI","env":{"b":"1","a":"2"},"idle_timeout_seconds":900,)"
        R"("startup_timeout_seconds":180,"graceful_shutdown_seconds":10,"readiness":{"type":"stdout_regex",)"
        R"("url":null,"regex":"To see the GUI go to:","interval_ms":500,"expected_status":200},)"
        R"("enabled":true,"mcp":false}]})";
    EXPECT_EQ(config.toJson().dump(), expected);

    rule.cwd = std::nullopt;
    rule.readiness.regex = std::nullopt;
    const auto json = rule.toJson();
    // contains() goes first because operator[] on a const json must not be given a key that is
    // missing.
    EXPECT_TRUE(json.contains("cwd") && json["cwd"].is_null());
    EXPECT_TRUE(json["readiness"]["url"].is_null() && json["readiness"]["regex"].is_null());
}

TEST(ConfigModel, copiesShareListsAndMapsAndEditsShareUntouchedRules)
{
    const PortRule source = ConfigStore::defaultConfig().rules[0];
    PortRule renamed = source;
    renamed.name = "Other";
    EXPECT_TRUE(renamed.args.sharesStorageWith(source.args));
    EXPECT_TRUE(renamed.env.sharesStorageWith(source.env));
    EXPECT_NE(renamed, source);

    const WendrelConfig config = ConfigStore::defaultConfig().withRules({source, source, source});
    // The three rules are equal, so comparing values could not show which elements were copied.
    // Replacing index 1 must give a new element there and leave 0 and 2 the very same objects.
    const WendrelConfig edited = config.withRules(config.rules.replaced(1, renamed));
    EXPECT_TRUE(edited.rules.sharesElementWith(config.rules, 0));
    EXPECT_FALSE(edited.rules.sharesElementWith(config.rules, 1));
    EXPECT_TRUE(edited.rules.sharesElementWith(config.rules, 2));
    EXPECT_EQ(config.rules[1].name, "ComfyUI") << "the original configuration is unchanged";
    EXPECT_EQ(edited.rules[1].name, "Other");

    const ImmutableList<PortRule> removed = edited.rules.removed(0);
    EXPECT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0].name, "Other");
    EXPECT_EQ(edited.rules.appended(source).size(), 4u);
}

// Every call gives a record of its own that shares the one list of default rules:
// changing what one call gave, its rules included, reaches neither another call's
// record nor the next call.
TEST(ConfigModel, defaultConfigGivesEqualRecordsSharingTheirRulesThatChangeApart)
{
    WendrelConfig a = ConfigStore::defaultConfig();
    const WendrelConfig b = ConfigStore::defaultConfig();
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a.rules.sharesStorageWith(b.rules));

    PortRule renamed = a.rules[0];
    renamed.name = "Renamed";
    a.host = "example";
    // Both calls return a new list, here of two rules, and the assignment changes which list `a`
    // holds; the list it shared with `b` still has its single rule.
    a.rules = a.rules.replaced(0, renamed).appended(renamed);
    EXPECT_NE(a, b);
    EXPECT_EQ(b.host, "127.0.0.1");
    ASSERT_EQ(b.rules.size(), 1u);
    EXPECT_EQ(b.rules[0].name, "ComfyUI");
    const WendrelConfig next = ConfigStore::defaultConfig();
    EXPECT_EQ(next, b);
    EXPECT_TRUE(next.rules.sharesStorageWith(b.rules));
}
