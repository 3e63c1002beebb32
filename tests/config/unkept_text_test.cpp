/*
 * Checks findUnkeptText on short texts, each with the flags it must raise for comments, unknown
 * keys and anchors. The rows go from texts that raise nothing, through those that raise one flag,
 * to one that raises all three, and several hold characters that merely look like a comment.
 * Results are compared as whole values, so a flag raised by mistake fails a row just as a missing
 * one does.
 */
#include "config/unkept_text.h"

#include <gtest/gtest.h>

#include <ostream>

namespace wendrel {
// googletest finds this by argument-dependent lookup, so it has to stand in the namespace of
// UnkeptText; a failed comparison then shows the flags by name instead of raw bytes.
void PrintTo(const UnkeptText& found, std::ostream* out)
{
    *out << "{comments " << found.comments << ", unknown keys " << found.unknownKeys << ", anchors " << found.anchors
         << "}";
}
} // namespace wendrel

using namespace wendrel;

namespace {

// What a save names when it keeps a file the window showed: which of the file's
// parts the fixed layout does not write again.
TEST(UnkeptText, findsCommentsUnknownKeysAndAnchorsAndNothingElse)
{
    struct Case {
        const char* name;
        const char* text;
        UnkeptText expected;
    };
    // The value with no flag set. The other rows name the flags they expect with designated
    // initializers and leave the rest at their defaults.
    const UnkeptText none{};
    // A number sign starts a comment at the start of a line or after a space, but not in quotes,
    // in a block text or within a word such as a#b. Keys are judged by where they stand: ANY_NAME
    // passes under env, while colour in a rule does not.
    const Case cases[] = {
        {"the writer's own layout", "control:\n  host: \"127.0.0.1\"\n  port: 46221\nrules: []\n", none},
        {"a layout of its own, flow and plain", "{control: {host: 127.0.0.1, port: 0x10}, rules: []}\n", none},
        {"a comment line", "# mine\nrules: []\n", {.comments = true}},
        {"a comment after a value", "rules: [] # none yet\n", {.comments = true}},
        {"a comment at the end without a line break", "rules: []\n# last", {.comments = true}},
        {"a number sign inside quotes", "control: {host: \"#1\", port: '#2'}\n", none},
        {"a number sign inside a plain text", "rules: [{name: a#b}]\n", none},
        {"a number sign inside a block text", "rules:\n  - name: |\n      # not a comment\n", none},
        {"a key at the root", "log_level: debug\n", {.unknownKeys = true}},
        {"a key of the control section", "control: {host: h, timeout: 3}\n", {.unknownKeys = true}},
        {"a key of the settings", "settings: {theme_mode: dark, font: x}\n", {.unknownKeys = true}},
        {"a key of a rule", "rules: [{name: a, colour: red}]\n", {.unknownKeys = true}},
        {"a key of a readiness check", "rules: [{readiness: {type: health_url, retries: 3}}]\n",
         {.unknownKeys = true}},
        {"a key that is not a text", "rules: [{1: a}]\n", {.unknownKeys = true}},
        {"the environment's keys are the user's own", "rules: [{env: {ANY_NAME: x}}]\n", none},
        {"known keys with values of the wrong kind", "control: [1, 2]\nrules: {a: b}\nsettings: 3\n", none},
        {"an anchor and its alias", "rules:\n  - &web {name: web}\n  - *web\n", {.anchors = true}},
        {"an anchor alone", "control: &c {host: h}\n", {.anchors = true}},
        {"all three", "# c\nx: 1\nrules: [&r {}, *r]\n", {.comments = true, .unknownKeys = true, .anchors = true}},
        {"a byte-order mark and a comment", "\xEF\xBB\xBF# c\nrules: []\n", {.comments = true}},
        {"text after a comment in another script", "# \xC3\xA9t\xC3\xA9\nrules: [] # \xE2\x9C\x93\n",
         {.comments = true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes the bare text, not a configuration, so rows with values of the wrong kind, such as
        // "settings: 3", are still answered.
        EXPECT_EQ(findUnkeptText(c.text), c.expected);
    }
}

} // namespace
