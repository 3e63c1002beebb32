// Configurations as PyYAML writes them, in its usual styles (quoted, folded at a
// narrow width with escaped line breaks, flow, block scalars), read to exactly the
// values PyYAML wrote: a wrong text here would go into the user's file at the next
// save.
#include "config/wendrel_config.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

using namespace wendrel;
using Json = nlohmann::json;

namespace {

std::string outputOf(const std::string& command)
{
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string out;
    if (!pipe)
        return out;
    char buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
        out.append(buffer, got);
    return out;
}

} // namespace

TEST(PyYamlWritten, readsBackExactlyWhatPyYamlWrote)
{
    constexpr int count = 400;
    const std::string output =
        outputOf(std::string(WENDREL_PYTHON) + " " + WENDREL_PYYAML_SAMPLES + " " + std::to_string(count));
    const Json samples = Json::parse(output, nullptr, false);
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
        ASSERT_EQ(config->rules.size(), 1u);
        const PortRule& rule = config->rules[0];
        const Json& expected = value["rules"][0];
        EXPECT_EQ(rule.name, expected["name"].get<std::string>());
        ASSERT_EQ(rule.args.size(), expected["args"].size());
        for (std::size_t i = 0; i < rule.args.size(); ++i)
            EXPECT_EQ(rule.args[i], expected["args"][i].get<std::string>());
        ASSERT_EQ(rule.env.size(), expected["env"].size());
        for (const auto& [key, text] : expected["env"].items()) {
            const std::string* found = rule.env.find(key);
            ASSERT_NE(found, nullptr) << key;
            EXPECT_EQ(*found, text.get<std::string>()) << key;
        }
    }
}
