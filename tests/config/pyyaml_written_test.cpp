// Configurations as PyYAML writes them, in its usual styles (quoted, folded at a
// narrow width with escaped line breaks, flow, block scalars), read to exactly the
// values PyYAML wrote: a wrong text here would go into the user's file at the next
// save.
#include "config/wendrel_config.h"
#include "config/yaml_reader.h"

#include "any_value_json.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

using namespace wendrel;
using Json = nlohmann::json;

namespace {

// Runs the command through the shell and returns what it writes to standard output; standard error
// is not captured and the exit status is dropped. A command that cannot start or prints nothing
// gives an empty string, which the callers' JSON parsing turns into a failed assertion.
std::string outputOf(const std::string& command)
{
    // The deleter makes pclose run on either way out of the function, which also waits for the
    // command to end. A null pipe from a failed popen is never handed to it, because unique_ptr
    // skips the deleter for null.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string out;
    if (!pipe)
        return out;
    char buffer[65536];
    // A short read is not the end: a pipe's output is appended as it comes until fread returns 0,
    // which it does at the end of the output and on a read error alike.
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
        out.append(buffer, got);
    return out;
}

} // namespace

// Aliases read as the value their anchor names, wherever they stand: the tree is
// what PyYAML's safe loader reads, and the configuration is the one read from the
// same value written out without aliases. The rule count guards both against
// agreeing on nothing, as "rules: *all" once read no rule.
TEST(PyYamlWritten, aliasesReadAsTheirAnchorsValueWhereverTheyStand)
{
    struct Case {
        const char* name;
        std::string yaml;
        // How many rules the configuration must hold; 0 in the rows whose rules are empty, null or
        // absent.
        std::size_t rules;
    };
    const Case cases[] = {
        {"the rules sequence", "shared: &all [ {name: web, source_port: 8080, target_port: 18080} ]\nrules: *all\n", 1},
        {"one rule", "base: &web {name: web, source_port: 8080}\nrules:\n  - *web\n  - name: api\n  - *web\n", 3},
        {"fields", "defaults: {host: &h 10.0.0.2, cmd: &c /usr/bin/app}\n"
                   "rules:\n  - {name: a, target_host: *h, command: *c, args: [*c, --port]}\n", 1},
        {"the readiness mapping", "probe: &ready {type: log_line, regex: 'ready$', interval_ms: 250}\n"
                                  "rules:\n  - {name: a, readiness: *ready}\n  - {name: b, readiness: *ready}\n", 2},
        {"env", "common: &env {LANG: C, TZ: UTC}\nrules:\n  - name: a\n    env: *env\n", 1},
        {"control", "net: &ctl {host: 0.0.0.0, port: 47000}\ncontrol: *ctl\nrules: []\n", 0},
        {"settings", "look: &s {theme_mode: dark}\nsettings: *s\n", 0},
        {"an anchored rules sequence named again", "rules: &r\n  - {name: a, source_port: 1}\nbackup: *r\n", 1},
        {"anchors inside one rule reused in the next",
         "rules:\n  - {name: &n web, source_port: &p 8080, args: &args [a, b]}\n"
         "  - {name: *n, source_port: *p, args: *args, enabled: false}\n", 2},
        {"an alias as a key", "k: &k name\nrules:\n  - {*k : web}\n", 1},
        {"aliases within an anchored sequence", "a: &a {name: x}\nb: &b [*a, *a]\nrules: *b\n", 2},
        {"an alias to null as the rules", "none: &n ~\nrules: *n\n", 0},
        {"a quoted port", "p: &p '8080'\nrules:\n - {name: a, source_port: *p, mcp: &t true}\nm: *t\n", 1},
    };
    // The process id in the name keeps test processes that run at the same time from writing over
    // each other's file.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("pyyaml_aliases_" + std::to_string(::getpid()) + ".json");
    {
        Json texts = Json::array();
        for (const Case& c : cases)
            texts.push_back(c.yaml);
        // The stream is a temporary that is flushed and closed at the end of this statement, so
        // the whole array is on disk before the command below reads it.
        std::ofstream(file) << texts.dump();
    }
    const std::string output =
        outputOf(std::string(WENDREL_PYTHON) + " " + WENDREL_PYYAML_ALIASES + " " + file.string());
    // Removed before the first assertion, so that a failure below leaves no file behind.
    std::filesystem::remove(file);
    // With exceptions switched off, text that is no JSON gives a discarded value, for which
    // is_array is false; a missing python3 thus ends in the message below and not in a parse
    // exception.
    const Json results = Json::parse(output, nullptr, false);
    // The script answers with one result per text in the same order, so equal sizes are what makes
    // results[i] belong to cases[i].
    ASSERT_TRUE(results.is_array() && results.size() == std::size(cases))
        << "python3 with PyYAML is needed: " << output.substr(0, 200);

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.name) + "\n" + c.yaml);
        const auto tree = readYaml(c.yaml);
        ASSERT_TRUE(tree.has_value()) << tree.error().text();
        // The first comparison is on the bare tree, before the configuration's own rules for keys
        // and types come into play.
        EXPECT_EQ(wendrel::test::toJson(*tree), results[i].at("value"));

        const std::string expanded = results[i].at("expanded").get<std::string>();
        const auto config = WendrelConfig::fromYaml(c.yaml);
        const auto expandedConfig = WendrelConfig::fromYaml(expanded);
        ASSERT_TRUE(config.has_value()) << config.error().text();
        // The expanded text comes from the script, so it is printed too when it does not read; the
        // case's own text is already in the trace.
        ASSERT_TRUE(expandedConfig.has_value()) << expanded << expandedConfig.error().text();
        EXPECT_EQ(config->rules.size(), c.rules);
        EXPECT_TRUE(*config == *expandedConfig) << "written without aliases:\n" << expanded;
    }
}

TEST(PyYamlWritten, readsBackExactlyWhatPyYamlWrote)
{
    constexpr int count = 400;
    const std::string output =
        outputOf(std::string(WENDREL_PYTHON) + " " + WENDREL_PYYAML_SAMPLES + " " + std::to_string(count));
    const Json samples = Json::parse(output, nullptr, false);
    // Too few samples fail here, since a loop over an empty array would pass without checking
    // anything.
    ASSERT_TRUE(samples.is_array() && samples.size() == count)
        << "python3 with PyYAML is needed: " << output.substr(0, 200);
    for (const Json& sample : samples) {
        const std::string yaml = sample.at("yaml").get<std::string>();
        SCOPED_TRACE(sample.at("style").get<std::string>() + "\n" + yaml);
        const auto config = WendrelConfig::fromYaml(yaml);
        ASSERT_TRUE(config.has_value()) << config.error().text();
        const Json& value = sample.at("value");
        EXPECT_EQ(config->host, value["control"]["host"].get<std::string>());
        EXPECT_EQ(config->port, value["control"]["port"].get<std::int64_t>());
        // Stops the test when the count is wrong, because rules[0] below needs a rule to exist.
        ASSERT_EQ(config->rules.size(), 1u);
        const PortRule& rule = config->rules[0];
        const Json& expected = value["rules"][0];
        EXPECT_EQ(rule.name, expected["name"].get<std::string>());
        // Arguments are compared by position, so the order counts; the equal sizes keep the index
        // inside both lists.
        ASSERT_EQ(rule.args.size(), expected["args"].size());
        for (std::size_t i = 0; i < rule.args.size(); ++i)
            EXPECT_EQ(rule.args[i], expected["args"][i].get<std::string>());
        // With equal sizes, finding each expected key also proves that no other key was read. The
        // order of the variables is not compared.
        ASSERT_EQ(rule.env.size(), expected["env"].size());
        for (const auto& [key, text] : expected["env"].items()) {
            const std::string* found = rule.env.find(key);
            ASSERT_NE(found, nullptr) << key;
            EXPECT_EQ(*found, text.get<std::string>()) << key;
        }
    }
}
