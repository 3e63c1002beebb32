/*
 * Checks how a status document is decoded from JSON into DaemonStatus and RuleStatus and written
 * back. Most tests start from one example, kept both as text and as C++ values, change one part of
 * it, decode the result and compare with a value changed the same way. Because the text and the
 * values stand for the same status, an edit to one needs the same edit in the other. Failures are
 * checked by their kind and by the path that starts the message, such as "rules[2].ready:".
 */
#include "status/status_models.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace wendrel {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using testing::StartsWith;

// Keeps the keys in the order of the text, since Json is the ordered variant; the comparisons of
// dumped text rely on that. Malformed text throws, which fails the running test.
Json parse(std::string_view text)
{
    return Json::parse(text);
}

// The daemon's own example: one rule whose process answers and holds two connections.
constexpr std::string_view exampleText = R"({
  "config_path": "/Users/tobren/.config/wendrel/config.yaml",
  "started_at": "2025-03-01T08:15:30.250Z",
  "rules": [
    {
      "name": "ComfyUI",
      "source_port": 8189,
      "target_port": 8188,
      "enabled": true,
      "listener_bound": true,
      "process_running": true,
      "ready": true,
      "active_connections": 2,
      "last_activity_at": "2025-03-01T09:02:11.004Z",
      "idle_timeout_seconds": 900,
      "pid": 812,
      "message": ""
    }
  ]
})";

// The entry in exampleText as a value. Tests also encode it with toJson() to get a complete, valid
// entry and then spoil or drop single keys.
const RuleStatus exampleRule{
    .name = "ComfyUI",
    .sourcePort = 8189,
    .targetPort = 8188,
    .enabled = true,
    .listenerBound = true,
    .processRunning = true,
    .ready = true,
    .activeConnections = 2,
    .lastActivityAt = Timestamp::utc(sys_days(2025y / March / 1) + 9h + 2min + 11s + 4ms),
    .idleTimeoutSeconds = 900,
    .pid = 812,
    .message = "",
};

// Has to stay below exampleRule: it copies that object, and within one source file such constants
// are initialized in the order of their definition.
const DaemonStatus exampleStatus{
    .configPath = "/Users/tobren/.config/wendrel/config.yaml",
    .startedAt = Timestamp::utc(sys_days(2025y / March / 1) + 8h + 15min + 30s + 250ms),
    .rules = {exampleRule},
};

// What a rule entry decodes to when it names nothing but its name and source port.
const RuleStatus defaultRule{
    .name = "ComfyUI",
    .sourcePort = 8189,
    .targetPort = 0,
    .enabled = true,
    .listenerBound = false,
    .processRunning = false,
    .ready = false,
    .activeConnections = 0,
    .lastActivityAt = std::nullopt,
    .idleTimeoutSeconds = 0,
    .pid = std::nullopt,
    .message = "",
};

// A document with the example's header and `rule` as its only entry.
Json documentWithRule(const Json& rule)
{
    // Starts from the valid example, so a failure while decoding can only come from the entry that
    // was put in.
    Json document = parse(exampleText);
    document["rules"] = Json::array({rule});
    return document;
}

// Decodes `document` and gives its only entry.
std::expected<RuleStatus, StatusError> decodeOnlyRule(const Json& document)
{
    // The whole document is decoded rather than the entry alone, so that error messages carry the
    // "rules[0]." prefix the callers look for.
    const auto status = DaemonStatus::fromJson(document);
    if (!status)
        return std::unexpected(status.error());
    EXPECT_EQ(status->rules.size(), 1U);
    return status->rules.front();
}

TEST(StatusDocument, decodesTheExample)
{
    const auto status = DaemonStatus::fromJson(parse(exampleText));
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(*status, exampleStatus);
    EXPECT_TRUE(status->startedAt.isUtc());
}

TEST(StatusDocument, encodesTheExampleWithEveryKeyInOrder)
{
    // Compares character by character: key order, the two-space indentation of dump(2) and the
    // lack of a final newline all count. Reformatting exampleText therefore breaks this test even
    // if the JSON means the same.
    EXPECT_EQ(exampleStatus.toJson().dump(2), exampleText);
}

TEST(StatusDocument, fillsDefaultsForMissingKeysAndWritesThemAllBack)
{
    // Leaves out config_path and ten of the twelve keys of the entry, keeping just name and
    // source_port.
    const auto status = DaemonStatus::fromJson(parse(R"({
        "started_at": "2025-03-01T08:15:30.250Z",
        "rules": [{"name": "ComfyUI", "source_port": 8189}]
    })"));
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(status->configPath, "");
    ASSERT_EQ(status->rules.size(), 1U);
    EXPECT_EQ(status->rules[0], defaultRule);

    // Defaults are written out, not dropped: the two optional fields, last_activity_at and pid,
    // appear as null, while absent texts appear as "" and absent numbers as 0.
    EXPECT_EQ(status->toJson().dump(), R"({"config_path":"","started_at":"2025-03-01T08:15:30.250Z","rules":[)"
                                       R"({"name":"ComfyUI","source_port":8189,"target_port":0,"enabled":true,)"
                                       R"("listener_bound":false,"process_running":false,"ready":false,)"
                                       R"("active_connections":0,"last_activity_at":null,"idle_timeout_seconds":0,)"
                                       R"("pid":null,"message":""}]})");
}

TEST(StatusDocument, needsOnlyAStartTime)
{
    const auto status = DaemonStatus::fromJson(parse(R"({"started_at": "2025-03-01"})"));
    ASSERT_TRUE(status) << status.error().message;
    // The extra parentheses keep the commas inside the braces from being taken as separators of
    // macro arguments.
    EXPECT_EQ(*status, (DaemonStatus{
                           .configPath = "",
                           .startedAt = Timestamp::local(local_days(2025y / March / 1)),
                           .rules = {},
                       }));
}

TEST(StatusDocument, takesTheStartTimeInAnyForm)
{
    // The middle column is JSON text, not a plain string, so quotes decide the kind: 20250301
    // without quotes arrives as an integer. In the first case 08:15:30 at +02:00 becomes 06:15:30
    // UTC.
    const std::tuple<const char*, const char*, Timestamp> cases[] = {
        {"offset taken away", R"("2025-03-01T08:15:30+02:00")",
         Timestamp::utc(sys_days(2025y / March / 1) + 6h + 15min + 30s)},
        {"date alone is local midnight", R"("2025-03-01")", Timestamp::local(local_days(2025y / March / 1))},
        {"an integer is read as its digits", "20250301", Timestamp::local(local_days(2025y / March / 1))},
    };
    for (const auto& [name, value, expected] : cases) {
        SCOPED_TRACE(name);
        Json document = parse(exampleText);
        document["started_at"] = parse(value);
        const auto status = DaemonStatus::fromJson(document);
        ASSERT_TRUE(status) << status.error().message;
        EXPECT_EQ(status->startedAt, expected);
    }
    Json offset = parse(exampleText);
    offset["started_at"] = "2025-03-01T08:15:30+02:00";
    // The original offset is not kept. What is written back is the UTC time with a Z and three
    // fractional digits, even when these are zero.
    EXPECT_EQ(DaemonStatus::fromJson(offset)->toJson()["started_at"], "2025-03-01T06:15:30.000Z");
}

struct FailureCase {
    const char* name;
    Json document;
    // It is the path of the offending value up to and including the colon; the words after it are
    // left open, so they can change without touching the tests.
    const char* where; // the start of the message
};

TEST(StatusDocument, failsAsAWholeAndSaysWhere)
{
    // Replaces a top-level key of the example, or adds it if absent, and leaves the rest valid, so
    // that just one thing is wrong per case.
    const auto withTop = [](const char* key, Json value) {
        Json document = parse(exampleText);
        document[key] = std::move(value);
        return document;
    };
    const auto withoutTop = [](const char* key) {
        Json document = parse(exampleText);
        document.erase(key);
        return document;
    };
    // Entries 0 and 1 stay good and entry 2 gets a text where a boolean belongs. This shows that
    // good entries do not rescue the document and that the index in the message counts from zero.
    Json thirdRuleBad = parse(exampleText);
    thirdRuleBad["rules"].push_back(exampleRule.toJson());
    thirdRuleBad["rules"].push_back(exampleRule.toJson());
    thirdRuleBad["rules"][2]["ready"] = "true";

    // An integer start time such as 20250301 is accepted elsewhere in these tests, but the same
    // number as a float is refused here. Likewise "[]" in quotes is a text, not an empty list.
    const FailureCase cases[] = {
        {"not an object", Json::array(), "status:"},
        {"empty object", Json::object(), "started_at:"},
        {"start time missing", withoutTop("started_at"), "started_at:"},
        {"start time null", withTop("started_at", nullptr), "started_at:"},
        {"start time empty", withTop("started_at", ""), "started_at:"},
        {"start time not a timestamp", withTop("started_at", "yesterday"), "started_at:"},
        {"start time a boolean", withTop("started_at", true), "started_at:"},
        {"start time a float", withTop("started_at", 20250301.0), "started_at:"},
        {"rules an object", withTop("rules", Json::object()), "rules:"},
        {"rules a text", withTop("rules", "[]"), "rules:"},
        {"a null entry", withTop("rules", parse("[null]")), "rules[0]:"},
        {"an entry that is a number", withTop("rules", parse("[1]")), "rules[0]:"},
        {"one bad entry among many", thirdRuleBad, "rules[2].ready:"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto status = DaemonStatus::fromJson(c.document);
        ASSERT_FALSE(status) << c.document.dump();
        EXPECT_EQ(status.error().kind, StatusError::Kind::document);
        EXPECT_THAT(status.error().message, StartsWith(c.where));
    }
}

TEST(StatusDocument, readsRulesNullOrEmptyAsNoEntries)
{
    for (const char* rules : {"null", "[]"}) {
        SCOPED_TRACE(rules);
        Json document = parse(exampleText);
        // A null list counts as an empty one, unlike an object or a text in its place, which fails
        // the document.
        document["rules"] = parse(rules);
        const auto status = DaemonStatus::fromJson(document);
        ASSERT_TRUE(status) << status.error().message;
        EXPECT_TRUE(status->rules.empty());
    }
}

TEST(StatusDocument, keepsEntriesWithTheSamePortInOrder)
{
    // Both entries keep source port 8189 and differ just in name, so merging by port or reordering
    // would show up in the checks below.
    Json first = exampleRule.toJson();
    Json second = exampleRule.toJson();
    second["name"] = "Second";
    Json document = parse(exampleText);
    document["rules"] = Json::array({first, second});
    const auto status = DaemonStatus::fromJson(document);
    ASSERT_TRUE(status) << status.error().message;
    ASSERT_EQ(status->rules.size(), 2U);
    EXPECT_EQ(status->rules[0].name, "ComfyUI");
    EXPECT_EQ(status->rules[1].name, "Second");
}

TEST(StatusDocument, ignoresKeysItDoesNotNameAndComparesKeysExactly)
{
    Json document = parse(exampleText);
    document["uptime"] = "long";
    // The misspelt keys hold values that would be noticed if they were matched without regard to
    // case: a number for the path here, and a text for the port below, which would fail the
    // decoding.
    document["Config_Path"] = 7;
    Json rule = exampleRule.toJson();
    rule["extra"] = Json::array();
    rule["Source_Port"] = "not a port";
    // With the real key gone, target_port has to fall back to 0; a result of 9 would mean that
    // Target_Port had been taken for it.
    rule.erase("target_port");
    rule["Target_Port"] = 9;
    document["rules"] = Json::array({rule});

    const auto status = DaemonStatus::fromJson(document);
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(status->configPath, exampleStatus.configPath);
    EXPECT_EQ(status->rules[0].sourcePort, 8189);
    EXPECT_EQ(status->rules[0].targetPort, 0) << "Target_Port is not target_port";
}

// Every kind that a field must refuse, and where the failure is reported.
TEST(RuleStatusDecoding, refusesValuesOfTheWrongKind)
{
    const std::vector<std::string> integerKeys = {"source_port", "target_port", "active_connections",
                                                  "idle_timeout_seconds", "pid"};
    const std::vector<std::string> booleanKeys = {"enabled", "listener_bound", "process_running", "ready"};
    struct KeyValue {
        std::string key;
        const char* value;
    };
    std::vector<KeyValue> cases;
    for (const std::string& key : integerKeys) {
        // Floats are refused even when whole: 8189.0 and 8.189e3 both equal 8189. The last two
        // probe the range: 9223372036854775808 is 2^63, one above the largest signed 64-bit value,
        // and 18446744073709551616 is 2^64, too large even for an unsigned one.
        for (const char* value : {"8189.0", "8.189e3", R"("8189")", "true", "[8189]", R"({"port": 8189})",
                                  "9223372036854775808", "18446744073709551616"})
            cases.push_back({key, value});
    }
    for (const std::string& key : booleanKeys) {
        // Numbers do not stand in for booleans, not even 0 and 1, nor do the words in quotes.
        for (const char* value : {R"("true")", R"("false")", "1", "0", "1.0", "[]", "{}"})
            cases.push_back({key, value});
    }
    // An empty text is refused here, while null would mean "no activity". The last value has an
    // offset with a single digit, "+2", where the accepted forms in these tests write "+02:00".
    for (const char* value : {R"("")", R"("yesterday")", "true", "1.5", "[]", "{}", R"("2025-03-01T08:15:30+2")"})
        cases.push_back({"last_activity_at", value});

    for (const KeyValue& c : cases) {
        SCOPED_TRACE(c.key + " = " + c.value);
        Json rule = exampleRule.toJson();
        rule[c.key] = parse(c.value);
        const auto decoded = decodeOnlyRule(documentWithRule(rule));
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().kind, StatusError::Kind::document);
        EXPECT_THAT(decoded.error().message, StartsWith("rules[0]." + c.key + ":"));
        // Without a document around it, the entry has no index to report, so the message starts at
        // the bare key, for example "pid:" instead of "rules[0].pid:".
        EXPECT_THAT(RuleStatus::fromJson(rule).error().message, StartsWith(c.key + ":"))
            << "an entry decoded on its own says where too";
    }
}

TEST(RuleStatusDecoding, takesValuesOfTheRightKind)
{
    struct Case {
        const char* key;
        const char* value;
        RuleStatus expected;
    };
    // Copies exampleRule and applies one change to the copy, so each expected value also states
    // that the other fields stay as they were.
    const auto with = [](auto change) {
        RuleStatus rule = exampleRule;
        change(rule);
        return rule;
    };
    // Integers are checked for fitting 64 bits, not for making sense as a port, so -1 passes. Text
    // fields take other kinds as their compact JSON: [1, "a"] becomes [1,"a"] without the space.
    // The time 10:02:11,004 +01:00 is 09:02:11.004 UTC, hence the unchanged exampleRule.
    const Case cases[] = {
        {"source_port", "-1", with([](RuleStatus& r) { r.sourcePort = -1; })},
        {"idle_timeout_seconds", "9223372036854775807",
         with([](RuleStatus& r) { r.idleTimeoutSeconds = 9223372036854775807; })},
        {"active_connections", "-9223372036854775808",
         with([](RuleStatus& r) { r.activeConnections = std::numeric_limits<std::int64_t>::min(); })},
        {"pid", "0", with([](RuleStatus& r) { r.pid = 0; })},
        {"enabled", "false", with([](RuleStatus& r) { r.enabled = false; })},
        {"last_activity_at", R"("2025-03-01 10:02:11,004 +01:00")", exampleRule},
        {"last_activity_at", "20250301",
         with([](RuleStatus& r) { r.lastActivityAt = Timestamp::local(local_days(2025y / March / 1)); })},
        {"name", "7", with([](RuleStatus& r) { r.name = "7"; })},
        {"name", "-7", with([](RuleStatus& r) { r.name = "-7"; })},
        {"name", "true", with([](RuleStatus& r) { r.name = "true"; })},
        {"name", "false", with([](RuleStatus& r) { r.name = "false"; })},
        {"name", "1.5", with([](RuleStatus& r) { r.name = "1.5"; })},
        {"name", R"([1, "a"])", with([](RuleStatus& r) { r.name = R"([1,"a"])"; })},
        {"message", R"({"a": 1})", with([](RuleStatus& r) { r.message = R"({"a":1})"; })},
        {"message", R"("  Grüße \n ")", with([](RuleStatus& r) { r.message = "  Grüße \n "; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        Json rule = exampleRule.toJson();
        rule[c.key] = parse(c.value);
        const auto decoded = decodeOnlyRule(documentWithRule(rule));
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_EQ(*decoded, c.expected);
    }
}

TEST(RuleStatusDecoding, readsMissingAndNullKeysAlikeAsTheirDefaults)
{
    const char* keys[] = {"name", "source_port", "target_port", "enabled", "listener_bound",
                          "process_running", "ready", "active_connections", "last_activity_at",
                          "idle_timeout_seconds", "pid", "message"};
    // Every field differs from its default, so each key is seen to count.
    RuleStatus nothingDefault = exampleRule;
    // In exampleRule these two fields, enabled and message, already equal their defaults of true
    // and ""; left so, dropping their keys would prove nothing.
    nothingDefault.enabled = false;
    nothingDefault.message = "busy";
    const Json filled = nothingDefault.toJson();
    const auto defaults = RuleStatus::fromJson(Json::object());
    ASSERT_TRUE(defaults) << defaults.error().message;
    const Json defaultJson = defaults->toJson();
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        // Guards the premise of the loop: if a key's filled value equalled its default, the
        // comparison below would pass whether or not the key was read.
        ASSERT_NE(filled[key], defaultJson[key]);
        // Just the key under test falls back to its default; the other eleven must keep their
        // filled values.
        Json expected = filled;
        expected[key] = defaultJson[key];

        Json missing = filled;
        missing.erase(key);
        Json null = filled;
        null[key] = nullptr;
        for (const Json& rule : {missing, null}) {
            const auto decoded = decodeOnlyRule(documentWithRule(rule));
            ASSERT_TRUE(decoded) << decoded.error().message;
            EXPECT_EQ(decoded->toJson(), expected);
        }
    }
    // An empty object lacks even the two keys that defaultRule takes as given, so name and source
    // port are reset to "" and 0.
    RuleStatus nameless = defaultRule;
    nameless.name = "";
    nameless.sourcePort = 0;
    EXPECT_EQ(*defaults, nameless);
}

TEST(StatusEncoding, decodingAnEncodedStatusGivesItBack)
{
    // Gathers values that are easily lost on the way: local times, microseconds, quotes, a newline
    // and non-ASCII letters in texts, both ends of the 64-bit range, and a pid of 0, which must
    // not turn into an absent one. The 1969 time lies before the epoch, so its count is negative.
    const DaemonStatus local{
        .configPath = "/home/ana/.config/wendrel/config.yaml",
        .startedAt = Timestamp::local(local_days(2025y / March / 1) + 8h + 15min + 30s + 250001us),
        .rules = {defaultRule, exampleRule,
                  RuleStatus{.name = "Mäuse \"quoted\"",
                             .sourcePort = -1,
                             .targetPort = 65535,
                             .enabled = false,
                             .listenerBound = true,
                             .processRunning = false,
                             .ready = true,
                             .activeConnections = std::numeric_limits<std::int64_t>::max(),
                             .lastActivityAt = Timestamp::local(local_days(1969y / December / 31) + 23h + 1us),
                             .idleTimeoutSeconds = std::numeric_limits<std::int64_t>::min(),
                             .pid = 0,
                             .message = "line one\nline two"}},
    };
    for (const DaemonStatus& status : {exampleStatus, local}) {
        SCOPED_TRACE(status.configPath);
        // Through the text, as a producer and this client would exchange it.
        const auto decoded = DaemonStatus::fromJson(parse(status.toJson().dump()));
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_EQ(*decoded, status);
        // Checked apart from equality, so that a local time coming back as UTC, or the reverse, is
        // reported by itself.
        EXPECT_EQ(decoded->startedAt.isUtc(), status.startedAt.isUtc());
    }
    // Local times are written without Z or offset. Six fractional digits appear here because
    // 250001 microseconds do not fit in whole milliseconds; the example's 250 ms is written with
    // three.
    EXPECT_EQ(local.toJson()["started_at"], "2025-03-01T08:15:30.250001");
    EXPECT_EQ(local.rules[2].toJson()["last_activity_at"], "1969-12-31T23:00:00.000001");
}

} // namespace
} // namespace wendrel
