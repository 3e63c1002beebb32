#include "config/yaml_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace wendrel;

namespace {

AnyValue rootOf(const std::string& yaml)
{
    auto value = readYaml(yaml);
    EXPECT_TRUE(value.has_value()) << yaml << " -> " << (value ? "" : value.error().text());
    return value ? *value : AnyValue();
}

} // namespace

TEST(YamlReader, typesPlainScalarsByTheCoreSchemaAndQuotedOnesAsText)
{
    using K = AnyValue::Kind;
    struct Case {
        const char* yaml;
        K kind;
        std::string text; // the value's text form
    };
    const Case cases[] = {
        {"", K::null, "null"},
        {"~", K::null, "null"},
        {"Null", K::null, "null"},
        {"NULL", K::null, "null"},
        {"true", K::boolean, "true"},
        {"False", K::boolean, "false"},
        {"TRUE", K::boolean, "true"},
        {"yes", K::text, "yes"},
        {"off", K::text, "off"},
        {"tRue", K::text, "tRue"},
        {"42", K::integer, "42"},
        {"-17", K::integer, "-17"},
        {"+5", K::integer, "5"},
        {"007", K::integer, "7"},
        {"0o17", K::integer, "15"},
        {"0x1F", K::integer, "31"},
        {"0xff", K::integer, "255"},
        {"-0x10", K::text, "-0x10"},
        {"0b101", K::text, "0b101"},
        {"9223372036854775807", K::integer, "9223372036854775807"},
        {"-9223372036854775808", K::integer, "-9223372036854775808"},
        {"9223372036854775808", K::text, "9223372036854775808"},
        {"0x10000000000000000", K::text, "0x10000000000000000"},
        {"8080.0", K::real, "8080.0"},
        {"1.5", K::real, "1.5"},
        {".5", K::real, "0.5"},
        {"1e3", K::real, "1000.0"},
        {"-2.5E-3", K::real, "-0.0025"},
        {"1e400", K::real, "Infinity"},
        {".inf", K::real, "Infinity"},
        {"-.Inf", K::real, "-Infinity"},
        {".NaN", K::real, "NaN"},
        {"1.2.3", K::text, "1.2.3"},
        {"12:30", K::text, "12:30"},
        {"\"46221\"", K::text, "46221"},
        {"'true'", K::text, "true"},
        {"\"\"", K::text, ""},
        {"!!str 12", K::text, "12"},
        {"|\n  block\n", K::text, "block\n"},
        {">-\n  folded\n  text\n", K::text, "folded text"},
        {"\"esc \\x41 \\u00e9 \\U0001F600\"", K::text, "esc A é \xF0\x9F\x98\x80"},
        {"[1, a, null]", K::sequence, "[1, a, null]"},
        {"{k: v, n: 2}", K::mapping, "{k: v, n: 2}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yaml);
        const AnyValue value = rootOf(c.yaml);
        EXPECT_EQ(value.kind(), c.kind);
        EXPECT_EQ(value.toText(), c.text);
    }
}

TEST(YamlReader, keepsMappingEntriesInDocumentOrderAndResolvesAliases)
{
    const AnyValue root = rootOf("z: 1\na: &x [1, 2]\nm: *x\nk: &s text\nt: *s\n");
    ASSERT_TRUE(root.isMapping());
    std::string keys;
    for (const MapEntry& entry : root.asMapping())
        keys += entry.key.asText();
    EXPECT_EQ(keys, "zamkt");
    EXPECT_EQ(root["m"], root["a"]);
    EXPECT_EQ(root["t"].asText(), "text");
    EXPECT_TRUE(root["missing"].isNull());
}

TEST(YamlReader, reportsErrorsWithTheirPosition)
{
    struct Case {
        const char* name;
        std::string yaml;
        std::string message; // empty: any message from the parser
        int line;
        int column;
    };
    std::string deep;
    for (int i = 0; i < 1001; ++i)
        deep += '[';
    const Case cases[] = {
        {"second document", "a: 1\n---\nb: 2\n", "Only expected one document.", 2, 1},
        {"duplicate key", "a: 1\nb: 2\na: 3\n", "Duplicate mapping key.", 3, 1},
        {"duplicate key written differently", "x:\n  1: a\n  0x1: b\n", "Duplicate mapping key.", 3, 3},
        {"duplicate null key", "~: a\nnull: b\n", "Duplicate mapping key.", 2, 1},
        {"duplicate among many keys", [] {
             std::string s;
             for (int i = 0; i < 40; ++i)
                 s += "k" + std::to_string(i) + ": " + std::to_string(i) + "\n";
             return s + "k7: again\n";
         }(), "Duplicate mapping key.", 41, 1},
        {"unknown alias", "a: *nowhere\n", "", 1, 5},
        {"unclosed flow sequence", "a: [1, 2\n", "", 0, 0},
        {"bad indentation", "a:\n  b: 1\n c: 2\n", "", 0, 0},
        {"tab indentation", "a:\n\tb: 1\n", "", 0, 0},
        {"nesting too deep", deep, "", 1, 1001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = readYaml(c.yaml);
        ASSERT_FALSE(result.has_value());
        const ConfigError& error = result.error();
        EXPECT_EQ(error.kind, ConfigError::Kind::yaml);
        EXPECT_FALSE(error.message.empty());
        if (!c.message.empty()) {
            EXPECT_EQ(error.message, c.message);
        }
        if (c.line > 0) {
            EXPECT_EQ(error.line, c.line);
            EXPECT_EQ(error.column, c.column);
        } else {
            EXPECT_GT(error.line, 0) << "every parser error carries a position";
        }
        EXPECT_NE(error.text().find("(line "), std::string::npos);
    }
}

TEST(YamlReader, failsFastOnAnAliasBomb)
{
    std::string bomb = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
    for (int i = 1; i < 10; ++i) {
        const std::string prev = "*a" + std::to_string(i - 1);
        bomb += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [" + prev;
        for (int k = 1; k < 10; ++k)
            bomb += ", " + prev;
        bomb += "]\n";
    }
    const auto result = readYaml(bomb);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().message.find("Aliases expand"), std::string::npos);
}

TEST(YamlReader, readsTextThatIsNotNulTerminated)
{
    const std::string text = "a: 1\nb: 2\n";
    const auto result = readYaml(std::string_view(text).substr(0, 5));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->asMapping().size(), 1u);
}
