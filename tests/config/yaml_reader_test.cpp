/*
 * Feeds texts to readYaml and checks either the tree that comes back, by kind and value, or the
 * error, by message, line and column. Most tests are tables whose rows go through rootOf when the
 * text must read, and through expectRefused or a loop of the same shape when it must not; a trace
 * names the row that failed. The later tests hold the reader to its limits on nesting and alias
 * expansion, then hand it a callback that takes items out of the tree while it is read. The tests
 * share no state, so they can run in any order.
 */
#include "config/yaml_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string>

using namespace wendrel;

namespace {

// Reads a text that must be valid and returns its root. A fatal assertion cannot be used in a
// function that returns a value, so a refusal is recorded as a failure and a default AnyValue is
// returned, on which the caller's checks go on.
AnyValue rootOf(const std::string& yaml)
{
    auto value = readYaml(yaml);
    EXPECT_TRUE(value.has_value()) << yaml << " -> " << (value ? "" : value.error().text());
    return value ? *value : AnyValue();
}

// A text whose root reads to a value of `kind` whose text form is `text`.
struct TypedCase {
    const char* yaml;
    AnyValue::Kind kind;
    // What toText gives, which is the normalized form and not the source: 0x1F is expected as 31
    // and .5 as 0.5.
    std::string text;
};

// Checks kind and text form together, because the text form alone cannot tell them apart: the
// boolean true and the quoted text 'true' both print as true.
void expectRootsRead(std::span<const TypedCase> cases)
{
    for (const TypedCase& c : cases) {
        SCOPED_TRACE(c.yaml);
        const AnyValue value = rootOf(c.yaml);
        EXPECT_EQ(value.kind(), c.kind);
        EXPECT_EQ(value.toText(), c.text);
    }
}

// A text the reader refuses with `message` at `line` and `column`.
struct RefusalCase {
    const char* name;
    std::string yaml;
    std::string message;
    // Lines and columns count from 1, and a column counts characters, not bytes: in "a:
    // \xC3\xA9\xC2\x80" the two-byte é is column 4 and the refused character column 5.
    int line;
    int column;
};

// The ASSERT below returns from this helper, so the first text that reads although it should not
// ends the table; a wrong message or position lets the remaining rows run.
void expectRefused(std::span<const RefusalCase> cases)
{
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = readYaml(c.yaml);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, ConfigError::Kind::yaml);
        EXPECT_EQ(result.error().message, c.message);
        EXPECT_EQ(result.error().line, c.line);
        EXPECT_EQ(result.error().column, c.column);
    }
}

} // namespace

// Covers the border between numbers and texts: what does not match a number's form exactly, or
// does not fit, stays a text and raises no error.
TEST(YamlReader, typesPlainScalarsByTheCoreSchemaAndQuotedOnesAsText)
{
    using K = AnyValue::Kind;
    using Case = TypedCase;
    // A sign is taken before decimal digits only, so -17 is an integer and -0x10 a text, and the
    // prefixes are lower case while hex digits may be either. Leading zeros stay decimal: 007 is
    // 7, whereas 0o17 is 1*8+7 = 15. The 64-bit limit holds in each base: 0x7fffffffffffffff is
    // the largest integer, and 0x8000000000000000, one more, is a text. A real number has no such
    // way out, as 1e400 reads as Infinity.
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
        {"0xFfaA", K::integer, "65450"},
        {"-0", K::integer, "0"},
        {"-0x10", K::text, "-0x10"},
        {"+0x10", K::text, "+0x10"},
        {"0X1F", K::text, "0X1F"},
        {"0O17", K::text, "0O17"},
        {"0x", K::text, "0x"},
        {"0o", K::text, "0o"},
        {"0o8", K::text, "0o8"},
        {"0xg", K::text, "0xg"},
        {"0b101", K::text, "0b101"},
        {"9223372036854775807", K::integer, "9223372036854775807"},
        {"-9223372036854775808", K::integer, "-9223372036854775808"},
        {"0x7fffffffffffffff", K::integer, "9223372036854775807"},
        {"0o777777777777777777777", K::integer, "9223372036854775807"},
        {"9223372036854775808", K::text, "9223372036854775808"},
        {"-9223372036854775809", K::text, "-9223372036854775809"},
        {"18446744073709551616", K::text, "18446744073709551616"}, // 2^64: 0 if it wrapped
        {"0x8000000000000000", K::text, "0x8000000000000000"},
        {"0o1000000000000000000000", K::text, "0o1000000000000000000000"},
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
    expectRootsRead(cases);
}

TEST(YamlReader, keepsMappingEntriesInDocumentOrderAndResolvesAliases)
{
    // The keys are one letter each, so that joining them below spells out their order; z before a
    // would show up if the mapping were sorted.
    const AnyValue root = rootOf("z: 1\na: &x [1, 2]\nm: *x\nk: &s text\nt: *s\n");
    ASSERT_TRUE(root.isMapping());
    std::string keys;
    for (const MapEntry& entry : root.asMapping())
        keys += entry.key.asText();
    EXPECT_EQ(keys, "zamkt");
    // The alias gives a value equal to its anchor's, for a sequence here and for a scalar in the
    // next line.
    EXPECT_EQ(root["m"], root["a"]);
    EXPECT_EQ(root["t"].asText(), "text");
    // Looking up a key that is not there gives null and no failure, so a lookup alone cannot tell
    // a missing key from one set to null.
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
    // One level more than allowed. Each "- " opens a level and takes two columns, so the 1001st
    // dash stands at column 1000*2+1 = 2001, the position expected below.
    std::string deepBlock;
    for (int i = 0; i < 1001; ++i)
        deepBlock += "- ";
    const Case cases[] = {
        {"second document", "a: 1\n---\nb: 2\n", "Only expected one document.", 2, 1},
        {"duplicate key", "a: 1\nb: 2\na: 3\n", "Duplicate mapping key.", 3, 1},
        {"duplicate key written differently", "x:\n  1: a\n  0x1: b\n", "Duplicate mapping key.", 3, 3},
        {"duplicate quoted key", "'a': 1\n\"a\": 2\n", "Duplicate mapping key.", 2, 1},
        {"duplicate null key", "~: a\nnull: b\n", "Duplicate mapping key.", 2, 1},
        {"duplicate among many keys", [] {
             std::string s;
             for (int i = 0; i < 40; ++i)
                 s += "k" + std::to_string(i) + ": " + std::to_string(i) + "\n";
             return s + "k7: again\n";
         }(), "Duplicate mapping key.", 41, 1},
        {"unknown alias", "a: *nowhere\n", "Alias *nowhere refers to no earlier anchor.", 1, 4},
        {"unclosed flow sequence", "a: [1, 2\n", "", 2, 1},
        {"bad indentation", "a:\n  b: 1\n c: 2\n", "", 3, 2},
        {"tab indentation", "a:\n\tb: 1\n", "", 2, 1},
        {"nesting too deep", deepBlock, "Nesting deeper than 1000 levels.", 1, 2001},
        {"flow nesting too deep", std::string(100'000, '['), "Flow collections nested deeper than 32 levels.", 1, 33},
        {"a document after the first one's end", "a: 1\n...\n---\nb\n", "Only expected one document.", 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = readYaml(c.yaml);
        ASSERT_FALSE(result.has_value());
        const ConfigError& error = result.error();
        EXPECT_EQ(error.kind, ConfigError::Kind::yaml);
        EXPECT_FALSE(error.message.empty());
        // Rows with an empty message still check the position and that some message is there,
        // which leaves the parser's own wording free to change.
        if (!c.message.empty()) {
            EXPECT_EQ(error.message, c.message);
        }
        EXPECT_EQ(error.line, c.line);
        EXPECT_EQ(error.column, c.column);
        // The text form has to carry the position too, since that is what gets printed for a
        // person to read.
        EXPECT_NE(error.text().find("(line "), std::string::npos);
    }
}

TEST(YamlReader, quotedAndFoldedScalarsReadExactlyAsYamlSaysThem)
{
    struct Case {
        const char* name;
        // Put after "v: " by the loop, so continuation lines need at least one space of
        // indentation to belong to the value.
        std::string yaml; // the value of key v
        std::string text;
    };
    // In 'x''''y' the four inner quotes are two pairs, each standing for one quote. In the row
    // with an escaped backslash, the first two backslashes give one, the third escapes the line
    // break, and the break goes with the next line's indentation, leaving x\y. A plain fold gives
    // one space and drops the blanks around it, but a space before an escaped break stays. The
    // expected NUL is added as a std::string, because a bare literal would end there.
    const Case cases[] = {
        {"two escaped quotes in a row", "'x''''y'", "x''y"},
        {"escaped quotes before a multi-byte character", "',''''&9]9\xE6\x9C\xAC'", ",''&9]9\xE6\x9C\xAC"},
        {"single quotes folded", "'a\n  b'", "a b"},
        {"single quotes with an empty line", "'a\n\n  b'", "a\nb"},
        {"single quotes drop spaces around a fold", "'a  \n   b'", "a b"},
        {"escaped backslash, then an escaped line break", "\"x\\\\\\\n  y\"", "x\\y"},
        {"escaped line break keeps the space before it", "\"aaa bbb \\\n  ccc\"", "aaa bbb ccc"},
        {"escaped space starts the continuation", "\"aaa\\\n  \\ ccc\"", "aaa ccc"},
        {"double quotes folded", "\"a\n  b\"", "a b"},
        {"double quotes drop blanks before a fold", "\"a \t\n  b\"", "a b"},
        {"double quotes with an empty line", "\"a\n\n  b\"", "a\nb"},
        {"escapes", "\"\\x41\\u00e9\\U0001F600\\/\\t\\0\\a\\e\"",
         "A\xC3\xA9\xF0\x9F\x98\x80/\t" + std::string(1, '\0') + "\a\x1B"},
        {"escaped NEL, no-break space, line and paragraph separators", "\"\\N\\_\\L\\P\"",
         "\xC2\x85\xC2\xA0\xE2\x80\xA8\xE2\x80\xA9"},
        {"backslash and a literal tab", "\"a\\\tb\"", "a\tb"},
        {"a hash inside quotes", "'a #b'", "a #b"},
        {"empty single quotes", "''", ""},
        {"empty double quotes", "\"\"", ""},
        {"literal block", "|\n  a\n   b\n\n", "a\n b\n"},
        {"literal block kept", "|+\n  a\n\n", "a\n\n"},
        {"folded block stripped", ">-\n  a\n  b\n\n  c\n", "a b\nc"},
        {"literal block ending in a line of spaces without a line break", "|\n  x\n   ", "x\n \n"},
        {"literal block ending without a line break", "|\n  x", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AnyValue root = rootOf("v: " + c.yaml);
        // Fatal, so that asText below is reached only with a text.
        ASSERT_TRUE(root["v"].isText());
        EXPECT_EQ(root["v"].asText(), c.text);
    }
}

// NEL, U+2028 and U+2029 break lines in YAML 1.1, which the parser reads; in 1.2
// they are text, and the writer puts U+2028 and U+2029 into quotes as they are.
TEST(YamlReader, yaml11LineBreaksAreTextWhereverTheyStand)
{
    const std::string nel = "\xC2\x85", ls = "\xE2\x80\xA8", ps = "\xE2\x80\xA9";
    // Row five puts this character and U+F0001 next to a line separator: they are the text's own
    // and must come back unchanged, while the separator must come back as itself.
    const std::string privateUse = "\xF3\xB0\x80\x80"; // U+F0000, the first stand-in
    struct Case {
        const char* name;
        // The loop adds a key w after the value; reading w as 1 shows that the value ended where
        // it should and that the break characters did not disturb the next line.
        std::string yaml; // the value of key v
        std::string text;
    };
    // The double-quoted row keeps both spaces around U+2028. If the character were taken as a line
    // break, the break and its spaces would be folded away.
    const Case cases[] = {
        {"plain", "a" + nel + "b" + ls + "c" + ps + "d", "a" + nel + "b" + ls + "c" + ps + "d"},
        {"double quotes, spaces kept around them", "\"a " + ls + " b\"", "a " + ls + " b"},
        {"single quotes", "'" + nel + "x" + nel + "'", nel + "x" + nel},
        {"literal block", "|\n  a" + ps + "\n  b\n", "a" + ps + "\nb\n"},
        {"beside private-use characters of the text", "\"" + privateUse + ls + "\\U000F0001\"",
         privateUse + ls + "\xF3\xB0\x80\x81"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AnyValue root = rootOf("v: " + c.yaml + "\nw: 1\n");
        ASSERT_TRUE(root["v"].isText());
        EXPECT_EQ(root["v"].asText(), c.text);
        EXPECT_EQ(root["w"].asInteger(), 1);
    }
    // Lines are counted without them, as YAML 1.2 counts.
    const auto error = readYaml("a: x" + ls + "y\nb: 1\nb: 2\n");
    ASSERT_FALSE(error.has_value());
    EXPECT_EQ(error.error().line, 3);
}

TEST(YamlReader, refusesEveryCharacterYamlForbidsWithItsPosition)
{
    using Case = RefusalCase;
    using namespace std::string_literals;
    // Texts with a NUL need the s suffix, since a string built from a plain literal stops at the
    // first NUL. Literals are split after some bytes because a hex escape takes in every hex digit
    // that follows: "\xFE" joined to "a" would become one escape. For broken UTF-8 the error names
    // the byte it starts with, 0xC0 for an overlong form and 0xED for a surrogate, and not a code
    // point.
    const Case cases[] = {
        {"NUL in a comment", "a: 1\n# x\0y\nb: 2\n"s, "Character U+0000 is not allowed in YAML.", 2, 4},
        {"NUL in quotes", "a: \"x\0\"\n"s, "Character U+0000 is not allowed in YAML.", 1, 6},
        {"C0 control", "a: \x01\n", "Character U+0001 is not allowed in YAML.", 1, 4},
        {"form feed", "a: b\n\x0C\n", "Character U+000C is not allowed in YAML.", 2, 1},
        {"DEL", "a: b\x7F\n", "Character U+007F is not allowed in YAML.", 1, 5},
        {"C1 control", "a: \xC3\xA9\xC2\x80\n", "Character U+0080 is not allowed in YAML.", 1, 5},
        {"U+FFFE", "a: \xEF\xBF\xBE\n", "Character U+FFFE is not allowed in YAML.", 1, 4},
        {"U+FFFF after a CRLF", "a: 1\r\nb: \xEF\xBF\xBF\n", "Character U+FFFF is not allowed in YAML.", 2, 4},
        {"a lone lead byte", "%\xE5", "Invalid UTF-8 byte 0xE5.", 1, 2},
        {"an overlong form", "a: \xC0\xAF\n", "Invalid UTF-8 byte 0xC0.", 1, 4},
        {"a surrogate", "a: \xED\xA0\x80\n", "Invalid UTF-8 byte 0xED.", 1, 4},
        {"a byte-order mark of UTF-16", "\xFF\xFE" "a\0:\0"s, "Invalid UTF-8 byte 0xFF.", 1, 1},
        // Columns as the parser counts them, which is without the mark.
        {"C0 control after a byte-order mark", "\xEF\xBB\xBF" "a: \x01\n", "Character U+0001 is not allowed in YAML.", 1, 4},
    };
    expectRefused(cases);
    // Tab, carriage return, NEL and a leading byte-order mark are allowed.
    EXPECT_EQ(rootOf("\xEF\xBB\xBFv: \"a\tb\"\r\nw: x\xC2\x85\n")["w"].asText(), "x\xC2\x85");
}

// Texts on which YAML 1.1 syntax, which the parser reads, gives other values than
// YAML 1.2: refused, never read differently.
TEST(YamlReader, refusesWhatYaml11WouldReadToAnotherValue)
{
    struct Case {
        const char* name;
        std::string yaml;
        int line;
        int column;
    };
    // The position is that of the character at fault: in a: [1, ?"x"] the question mark is column
    // 8, for a name with a colon it is the & or *, and for an indentation indicator the digit,
    // column 6 in "--- |1". A root block scalar with text in the first column is reported at that
    // text's line. A leading byte-order mark is not counted, so &a:b after "k: " is at column 4.
    const Case cases[] = {
        {"? before a flow key", "{ ?foo: bar }\n", 1, 3},
        {"? before a flow item", "[?x]\n", 1, 2},
        {"? before a quoted flow key", "a: [1, ?\"x\"]\n", 1, 8},
        {"? before a colon in flow", "{?: x}\n", 1, 2},
        {"anchor name with a colon", "key: &an:chor value\n", 1, 6},
        {"anchor name after a tag", "key: !!str &an:x value\n", 1, 6},
        {"alias name with a colon", "a: &x 1\nb: [*x:y]\n", 2, 5},
        {"anchor name with a colon after a byte-order mark", "\xEF\xBB\xBFk: &a:b v\n", 1, 4},
        {"root block scalar whose only line is in the first column", "|\n# end\n", 2, 1},
        {"root folded scalar with text in the first column", "--- >\n# end\n", 2, 1},
        {"root block scalar after a line of spaces", "!!str |\n  \n# end\n", 3, 1},
        {"root block scalar with an indentation indicator", "--- |1\n  x\n", 1, 6},
        {"root block scalar with an indentation indicator after chomping", "&a |-2\n   x\n", 1, 6},
        {"root block scalar with an indentation indicator and a line of spaces", "|1+\n \n", 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = readYaml(c.yaml);
        ASSERT_FALSE(result.has_value());
        // The loop looks for a shared part of the message, which is enough to tell these refusals
        // from an ordinary syntax error at the same place.
        EXPECT_NE(result.error().message.find("YAML 1.1 and"), std::string::npos) << result.error().message;
        EXPECT_EQ(result.error().line, c.line);
        EXPECT_EQ(result.error().column, c.column);
    }
    // The same keys and anchors written as both versions read them.
    EXPECT_EQ(rootOf("{ ? foo : bar }")["foo"].asText(), "bar");
    // An explicit key with nothing after it is allowed in block style; the entry is reached
    // through front() because it has no text to look it up by.
    EXPECT_EQ(rootOf("? \n: x\n").asMapping().front().value.asText(), "x");
    EXPECT_EQ(rootOf("{\"?x\": 1}")["?x"].asInteger(), 1);
    EXPECT_EQ(rootOf("a: &an-chor_1 v\nb: *an-chor_1\n")["b"].asText(), "v");
    // A question mark within a word is ordinary text, inside flow brackets as well as outside.
    EXPECT_EQ(rootOf("a: q?x\nb: [q?x]\n")["b"].asSequence().front().asText(), "q?x");
    EXPECT_EQ(rootOf("\xEF\xBB\xBFk: &a-b v\nl: *a-b\n")["l"].asText(), "v");
    // Root block scalars that both versions read alike: indented, ended by a
    // document marker, or with an indicator and no line to apply it to.
    EXPECT_EQ(rootOf("|\n  x\n# comment\n").asText(), "x\n");
    EXPECT_EQ(rootOf("--- >\n\n  a\n  b\n...\n").asText(), "\na b\n");
    // The indicator is accepted here because no line follows for it to measure, and the scalar is
    // empty.
    EXPECT_EQ(rootOf("--- |1-\n").asText(), "");
    EXPECT_EQ(rootOf("|\n...\n").asText(), "");
    // Below the root an indicator is read. In the second item |1 sets the indentation to one
    // column, so two of the three spaces before y belong to the text; the comma's own space makes
    // the third one printed.
    EXPECT_EQ(rootOf("- |\n x\n- |1\n   y\n").toText(), "[x\n,   y\n]");
}

// YAML 1.2 allows U+FEFF only as the text's first character and inside quotes.
// libyaml skips one at the start of a line and keeps one in plain and block scalars,
// so everywhere but inside quotes it is refused where it stands.
TEST(YamlReader, aByteOrderMarkOnlyStartsTheTextOrStandsInsideQuotes)
{
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        const char* name;
        std::string yaml;
        int line;
        int column;
    };
    const Case refused[] = {
        {"at the start of a later line", "a: 1\n" + bom + "b: 2\n", 2, 1},
        {"at the start of an indented line", "a:\n" + bom + "  b: 2\n", 2, 1},
        {"a second one at the start", bom + bom + "a: 1\n", 1, 1},
        {"inside a plain scalar", "a: x" + bom + "y\n", 1, 5},
        {"starting a plain scalar", "a: " + bom + "y\nb: 1\n", 1, 4},
        {"inside a block scalar", "a: |\n  x" + bom + "\n", 2, 4},
        {"in a comment", "a: 1 # " + bom + "\n", 1, 8},
        {"right after quotes", "a: 'x'" + bom + "\n", 1, 7},
        {"between quoted scalars", "['x',\n" + bom + " 'y']\n", 2, 1},
        {"as the last character", "a: 1\n" + bom, 2, 1},
        {"after a line ending in CRLF", "a: 1\r\nb: 'q'\r\n" + bom, 3, 1},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        const auto result = readYaml(c.yaml);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, "U+FEFF (a byte-order mark) may only start the text or stand inside quotes.");
        EXPECT_EQ(result.error().line, c.line);
        EXPECT_EQ(result.error().column, c.column);
    }
    // One text with the mark in each place where it may stand: at the start, where it is dropped,
    // and in a quoted key, at the start of a quoted continuation line and as a whole quoted value,
    // where it is kept. The line break after x still folds to one space.
    const AnyValue root = rootOf(bom + "'" + bom + "k': \"x\n" + bom + "y\"\nl: '" + bom + "'\n");
    EXPECT_EQ(root[bom + "k"].asText(), "x " + bom + "y");
    EXPECT_EQ(root["l"].asText(), bom);
}

TEST(YamlReader, coreTagsDecideTheTypeOfWhatTheyTag)
{
    using K = AnyValue::Kind;
    using Case = TypedCase;
    // A core tag overrides the quotes and the plain form alike: !!int "12" is an integer, !!str 12
    // a text, and !!float 1 prints as 1.0. The long form and a handle declared with %TAG name the
    // same tags as the !! shorthand. In {!!int '1': a, !!str 1: b} the keys are an integer and a
    // text, so they do not clash although both print as 1.
    const Case cases[] = {
        {"!!int \"12\"", K::integer, "12"},
        {"!!int '0x1F'", K::integer, "31"},
        {"!<tag:yaml.org,2002:int> '7'", K::integer, "7"},
        {"%TAG !e! tag:yaml.org,2002:\n--- !e!int '8'", K::integer, "8"},
        {"!!float 1", K::real, "1.0"},
        {"!!float '-.5e1'", K::real, "-5.0"},
        {"!!float .inf", K::real, "Infinity"},
        {"!!float \"12\"", K::real, "12.0"},
        {"!!bool 'true'", K::boolean, "true"},
        {"!!bool False", K::boolean, "false"},
        {"!!null ''", K::null, "null"},
        {"!!null ~", K::null, "null"},
        {"!!null", K::null, "null"},
        {"!!str 12", K::text, "12"},
        {"!!str true", K::text, "true"},
        {"!!str", K::text, ""},
        {"!!str ~", K::text, "~"},
        {"! 12", K::text, "12"},
        {"!!map {a: !!int '1'}", K::mapping, "{a: 1}"},
        {"!!seq [!!bool 'TRUE']", K::sequence, "[true]"},
        {"{!!int '1': a, !!str 1: b}", K::mapping, "{1: a, 1: b}"},
        // Tags beyond the core schema leave the node as it would be without them.
        {"!port 12", K::integer, "12"},
        {"!!binary aGVsbG8=", K::text, "aGVsbG8="},
        {"!!timestamp 2001-12-14", K::text, "2001-12-14"},
        {"!!set {a, b}", K::mapping, "{a: null, b: null}"},
        {"!local [1]", K::sequence, "[1]"},
    };
    expectRootsRead(cases);
    // A key typed by its tag is the same key as the one written plainly.
    const auto duplicate = readYaml("1: a\n!!int '1': b\n");
    // The tagged key has the value of the plain 1, so it is a duplicate, reported where the tag
    // begins and not at the quoted digit.
    ASSERT_FALSE(duplicate.has_value());
    EXPECT_EQ(duplicate.error().message, "Duplicate mapping key.");
    EXPECT_EQ(duplicate.error().line, 2);
    EXPECT_EQ(duplicate.error().column, 1);
}

TEST(YamlReader, refusesWhatACoreTagCannotHoldAtTheTag)
{
    using Case = RefusalCase;
    // A core tag that does not fit is an error, whereas an untagged scalar of the same form would
    // quietly be a text. The position is where the node's properties begin: in "a: &n !!null x"
    // that is the anchor at column 4, not the tag at column 7. A tag on a block mapping is
    // reported on the tag's line, above the first key, and messages use the short name even if the
    // long form was written.
    const Case cases[] = {
        {"text as an integer", "a: !!int abc\n", "A !!int scalar holds an integer: decimal, 0o octal or 0x hex.", 1, 4},
        {"signed octal as an integer", "a: !!int -0o7\n", "A !!int scalar holds an integer: decimal, 0o octal or 0x hex.", 1, 4},
        {"a real number as an integer", "a: !!int 1.5\n", "A !!int scalar holds an integer: decimal, 0o octal or 0x hex.", 1, 4},
        {"nothing as an integer", "a: !!int\nb: 1\n", "A !!int scalar holds an integer: decimal, 0o octal or 0x hex.", 1, 4},
        {"an integer beyond 64 bits", "- !!int '9223372036854775808'\n", "This !!int does not fit 64 bits.", 1, 3},
        {"hex as a real number", "a: !!float 0x1F\n", "A !!float scalar holds a number, .inf or .nan.", 1, 4},
        {"yes as a boolean", "a: [1, !!bool yes]\n", "A !!bool scalar holds true or false.", 1, 8},
        {"text as null", "a: &n !!null x\n", "A !!null scalar holds null, ~ or nothing.", 1, 4},
        {"the tag as a key's", "!!bool 1: x\n", "A !!bool scalar holds true or false.", 1, 1},
        {"a mapping tag on a scalar", "a: !!map x\n", "!!map is the tag of a collection, not of a scalar.", 1, 4},
        {"a sequence tag on a scalar", "a:\n  !!seq 'x'\n", "!!seq is the tag of a collection, not of a scalar.", 2, 3},
        {"a text tag on a mapping", "!!str {a: 1}\n", "!!str does not fit a mapping.", 1, 1},
        {"a text tag on a block mapping", "x:\n  !!str\n  a: 1\n", "!!str does not fit a mapping.", 2, 3},
        {"an integer tag on a sequence", "a: !!int [1]\n", "!!int does not fit a sequence.", 1, 4},
        {"a mapping tag on a sequence", "a: !!map\n- 1\n", "!!map does not fit a sequence.", 1, 4},
        {"a sequence tag on a mapping", "a: !!seq {}\n", "!!seq does not fit a mapping.", 1, 4},
        {"a verbatim core tag", "a: !<tag:yaml.org,2002:null> 0\n", "A !!null scalar holds null, ~ or nothing.", 1, 4},
    };
    expectRefused(cases);
}

// Inputs that crashed or hung earlier readers end as errors.
TEST(YamlReader, hostileInputsEndAsErrors)
{
    using namespace std::string_literals;
    // Among them are brackets and dashes nested thousands of levels deep, a text that ends in the
    // middle of a character, and a sequence that contains an alias to itself, which has no finite
    // value.
    const std::string inputs[] = {
        "? -:\t-",
        "%\xE5"s,
        "[" + std::string(3000, '{'),
        [] {
            std::string s;
            for (int i = 0; i < 5000; ++i)
                s += "- ";
            return s;
        }(),
        "&a [*a]",
    };
    for (const std::string& input : inputs) {
        // Shows the first 20 bytes at most, printed with escapes, so that a failure does not flood
        // the log with thousands of brackets.
        SCOPED_TRACE(testing::PrintToString(input.substr(0, 20)));
        // Reaching this line at all is half of the check; which error it is does not matter here.
        EXPECT_FALSE(readYaml(input).has_value());
    }
}

TEST(YamlReader, failsFastOnAnAliasBomb)
{
    // Each level is a sequence of ten aliases to the one before: a0 holds 10 scalars, a1 100, and
    // a9 would hold 10^10. The text itself is tiny, so a limit on input size would not stop it;
    // the expansion has to be counted while reading.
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
    // Matches the start of the message only, so the test does not depend on which limit on
    // expansion is reached first.
    EXPECT_NE(result.error().message.find("Aliases expand"), std::string::npos);
}

// An alias copies its anchor's value; a large text repeated by many aliases must end
// at the alias that goes past 64 MiB, not after gigabytes of copies.
TEST(YamlReader, aliasesThatWouldCopyMoreThan64MiBOfTextFailAtTheAlias)
{
    // Exactly 2^20 bytes, so that the number of aliases is also the number of MiB they copy.
    const std::string mebibyte(std::size_t{1} << 20, 'x');
    // Writes one alias per line as an item of the sequence under l, which makes the line number of
    // an error tell which alias it was.
    const auto aliases = [](const std::string& alias, int count) {
        std::string lines;
        for (int i = 0; i < count; ++i)
            lines += "- " + alias + "\n";
        return lines;
    };
    struct Case {
        const char* name;
        std::string anchored; // lines that anchor 1 MiB of text, keys included, as "a", then "l:"
        int firstAliasLine;
    };
    // The mapping row takes one byte off the text because its key k counts too: 1 + (2^20 - 1) is
    // again 1 MiB. The last row anchors a key, which is copied and counted like a value.
    const Case cases[] = {
        {"a scalar", "big: &a " + mebibyte + "\nl:\n", 3},
        {"a mapping holding it", "m: &a\n  k: " + mebibyte.substr(1) + "\nl:\n", 4},
        {"a key", "? &a " + mebibyte + "\n: v\nl:\n", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The limit is inclusive and covers the copies alone: 64 aliases copy exactly 64 MiB and
        // are read, although the anchored text itself brings the total to 65.
        const auto within = readYaml(c.anchored + aliases("*a", 64));
        ASSERT_TRUE(within.has_value()) << within.error().text();
        EXPECT_EQ((*within)["l"].asSequence().size(), 64u);
        const auto result = readYaml(c.anchored + aliases("*a", 100));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, "Aliases expand to more than 64 MiB of text.");
        EXPECT_EQ(result.error().line, c.firstAliasLine + 64);
        EXPECT_EQ(result.error().column, 3);
    }
}

TEST(YamlReader, readsTextThatIsNotNulTerminated)
{
    const std::string text = "a: 1\nb: 2\n";
    // The view ends after "a: 1\n", but the bytes behind it go on with "b: 2\n". A reader that
    // looked for a terminator instead of using the view's length would find two entries.
    const auto result = readYaml(std::string_view(text).substr(0, 5));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->asMapping().size(), 1u);
}

TEST(YamlReader, handsTheItemsOfTheRootMappingsSequencesToTheTaker)
{
    // Each taken item is written down as key=item and left in the tree as "taken".
    struct Case {
        std::string yaml;
        std::string taken;    // in the order taken
        std::string treeText; // the root as left behind, in flow style
    };
    // In the first row the taker sees {a: 1}, then [x, y], then 3, in document order, and the tree
    // keeps three placeholders. In the last row the alias to s under m and the one used as a key
    // give the original [1] and not the placeholder, so an anchor must keep its items as written
    // even after they were taken. An alias to a mapping is not a sequence, so nothing is taken
    // from it.
    const Case cases[] = {
        {"rules:\n  - {a: 1}\n  - [x, y]\nother: [3]\n", "rules={a: 1};rules=[x, y];other=3;",
         "{rules: [taken, taken], other: [taken]}"},
        // Only the root mapping's own sequences: not deeper ones, not a root sequence.
        {"m: {rules: [1]}\nrules: [[2, 3]]\n", "rules=[2, 3];", "{m: {rules: [1]}, rules: [taken]}"},
        {"- 1\n- [2]\n", "", "[1, [2]]"},
        {"? [k]\n: [1]\n", "", "{[k]: [1]}"},
        // An alias delivers a copy of its anchor, taken like any other item.
        {"base: &b {port: 1}\nrules: [*b, *b]\n", "rules={port: 1};rules={port: 1};",
         "{base: {port: 1}, rules: [taken, taken]}"},
        // A whole sequence given by an alias hands over its items as written, even
        // when the anchored sequence's own items were taken.
        {"shared: &all [{a: 1}, {b: 2}]\nrules: *all\n", "shared={a: 1};shared={b: 2};rules={a: 1};rules={b: 2};",
         "{shared: [taken, taken], rules: [taken, taken]}"},
        {"rules: &r [[1], 2]\nx: *r\n", "rules=[1];rules=2;x=[1];x=2;", "{rules: [taken, taken], x: [taken, taken]}"},
        {"m: &m {a: 1}\nrules: *m\n", "", "{m: {a: 1}, rules: {a: 1}}"},
        {"s: &s [1]\nm: {k: *s}\n? *s\n: v\n", "s=1;", "{s: [taken], m: {k: [1]}, [1]: v}"},
    };
    for (const Case& c : cases) {
        std::string taken;
        // Gets the key of the root entry and the item itself, and what it returns takes the item's
        // place in the tree. It writes into the string declared above through a reference, so that
        // string has to outlive the call to readYaml.
        const auto take = [&taken](std::string_view key, AnyValue item) {
            taken += std::string(key) + "=" + item.toText() + ";";
            return AnyValue::text("taken");
        };
        const auto root = readYaml(c.yaml, take);
        ASSERT_TRUE(root.has_value()) << c.yaml;
        // Compares order as well as content, since the items were joined in the order of the
        // calls.
        EXPECT_EQ(taken, c.taken) << c.yaml;
        EXPECT_EQ(root->toText(), c.treeText) << c.yaml;
    }
}
