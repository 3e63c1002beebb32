// The quick reader must never disagree with the general one (a JSON tree, then
// DaemonStatus::fromJson): it either gives the very status the tree gives, or steps
// aside. These tests hold it to both halves, and check that it does not step aside for
// the documents a daemon really sends. The reader in order, which takes every text the
// quick one leaves, must give exactly what the general one gives, message and all.
#include "status/status_document_reader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

using namespace wendrel;
using Json = nlohmann::ordered_json;
using Result = std::expected<DaemonStatus, StatusError>;

// What the answer decodes to the long way round.
Result throughTree(const std::string& text)
{
    // This path is built from the JSON library and fromJson alone, so it gives an expected result
    // that does not depend on the readers under test. It knows no limit on the number of entries,
    // so the limit tests compare with decodeStatusDocumentThroughTree instead.
    Json document;
    try {
        document = Json::parse(text);
    } catch (const Json::exception& e) {
        // The message is the library's bare text, while the client's own decoding puts words of
        // its own before it. Callers therefore compare just the kind for this failure.
        return std::unexpected(StatusError{.kind = StatusError::Kind::format, .message = e.what()});
    }
    // Valid JSON that is not an object, such as a top-level array, is a failure of kind type. Its
    // message is left empty because no caller compares it.
    if (!document.is_object())
        return std::unexpected(StatusError{.kind = StatusError::Kind::type, .message = {}});
    return DaemonStatus::fromJson(document);
}

// The opening leaves both the rules array and the document unclosed. withEntry closes them with
// the tail, while the cases that are cut short use the opening alone.
const std::string head = R"({"started_at":"2025-03-01T08:15:30.250Z","rules":[)";
const std::string tail = "]}";

std::string withEntry(const std::string& entry)
{
    return head + entry + tail;
}

// The plain flag states which reader must do the work, not whether the text decodes: a document
// can be false here and still decode through the slower reader, as one with a repeated name does.
struct Case {
    const char* name;
    std::string text;
    bool plain; // read by the quick reader, not handed on
};

// A plain pointer, so it has to be turned into a std::string before anything is added to it with a
// plus sign.
const char* const fullEntry = R"({"name":"ComfyUI","source_port":8189,"target_port":8188,"enabled":true,)"
                              R"("listener_bound":true,"process_running":true,"ready":true,)"
                              R"("active_connections":2,"last_activity_at":"2025-03-01T09:02:11.004Z",)"
                              R"("idle_timeout_seconds":900,"pid":812,"message":""})";

// `text` in a string with room after its end, as the client holds an answer, and that
// room filled with what would complete a text cut short: the quick reader reads such a
// text in place and must not take anything from beyond its end.
std::string withSpareRoom(const std::string& text)
{
    // For a text cut off after {"name":"a the characters "}]} would close the name, the entry, the
    // array and the document, so a reader that ran past the end would wrongly succeed. The run of
    // braces makes the room at least statusTextPadding bytes long.
    const std::string beyond = R"(0"}]}0"}]})" + std::string(statusTextPadding, '}');
    std::string held;
    // Reserving the full length first lets both appends land in one buffer. The resize then
    // shortens the string without giving up capacity, and its terminator replaces the leading 0 of
    // the filler, which is there to be lost; the bytes that could complete a text come after it.
    held.reserve(text.size() + beyond.size());
    held.append(text).append(beyond);
    held.resize(text.size());
    return held;
}

// This serves failure output alone. The comparisons are made on the whole results, so two statuses
// can differ even where both are described by the same number of rules.
std::string describe(const Result& result)
{
    return result ? "a status of " + std::to_string(result->rules.size()) + " rules" : result.error().message;
}

// The reader in order and decodeStatusDocument give exactly what the library's general
// way gives.
void expectSameAsTheGeneralWay(const std::string& text, std::size_t maxRules = maxStatusRules)
{
    const Result general = decodeStatusDocumentThroughTree(text, maxRules);
    const Result inOrder = decodeStatusDocumentInOrder(text, maxRules);
    const Result decoded = decodeStatusDocument(text, maxRules);
    EXPECT_EQ(inOrder, general) << describe(inOrder) << "\n  where the general way gives\n" << describe(general);
    EXPECT_EQ(decoded, general) << describe(decoded) << "\n  where the general way gives\n" << describe(general);
}

// Decodes `c.text` both ways, held with and without room after it, and compares.
void expectAgreement(const Case& c)
{
    // The expected result is worked out once from the case's text, since the two copies below hold
    // the same characters and differ just in the room after them.
    const Result expected = throughTree(c.text);
    // Copies would drop the spare room: the two are used where they are.
    const std::string unpadded(c.text.data(), c.text.size());
    // Concatenation may have left spare capacity in the case's own string, so the unpadded copy
    // above is built afresh from its characters, and this one gets its room on purpose.
    const std::string padded = withSpareRoom(c.text);
    // Without this room the second pass would not exercise reading in place, and the test would
    // pass without checking it.
    ASSERT_GE(padded.capacity() - padded.size(), statusTextPadding);
    for (const std::string* held : {&unpadded, &padded}) {
        SCOPED_TRACE(held == &padded ? "read in place" : "copied first");
        const std::string& text = *held;
        const std::optional<DaemonStatus> quick = readPlainStatusDocument(text);
        const Result decoded = decodeStatusDocument(text);

        // Both directions matter. Reading a text marked false means the quick reader took
        // something it should leave, and stepping aside from a plain one fails too, although the
        // slower reader would still have given the right status.
        EXPECT_EQ(quick.has_value(), c.plain);
        if (quick) {
            // A quick result for a text the tree refuses is a failure in itself, and the assertion
            // also keeps the next line from dereferencing an expected that holds an error.
            ASSERT_TRUE(expected.has_value()) << expected.error().message;
            EXPECT_EQ(*quick, *expected);
        }
        // The message shown belongs to whichever side failed: if decoding succeeded, the tree's
        // error explains the difference, otherwise the decoder's does.
        ASSERT_EQ(decoded.has_value(), expected.has_value())
            << (decoded ? expected.error().message : decoded.error().message);
        if (expected) {
            EXPECT_EQ(*decoded, *expected);
        } else {
            EXPECT_EQ(decoded.error().kind, expected.error().kind);
            // Messages are compared for kind document alone, since throughTree leaves the type
            // message empty and gives the format one without the client's words. The call below
            // compares those against the client's general way.
            if (expected.error().kind == StatusError::Kind::document) {
                EXPECT_EQ(decoded.error().message, expected.error().message);
            }
        }
        expectSameAsTheGeneralWay(text);
    }
}

TEST(StatusDocumentReaderTest, givesWhatTheJsonTreeGivesOrStepsAside)
{
    // Many cases sit on either side of a boundary. Under an unknown key 18446744073709551615, the
    // largest unsigned 64-bit value, is plain, and one more is not. In source_port,
    // 18446744073709551619 is 2 to the 64th plus 3, so an unchecked last digit would wrap it to a
    // believable port 3. An integer field takes -0 but leaves -0.0, which is a float. A known key
    // given twice steps aside, even when the second is null or spelled with an escape, while an
    // unknown key given twice stays plain.
    const Case cases[] = {
        // What daemons send: read quickly.
        {"every field", withEntry(fullEntry), true},
        {"white space everywhere",
             " \n{ \"config_path\" : \"/c\" ,\r\n\t\"started_at\":\"2025-03-01\" , \"rules\" : [ "
             "{ \"name\" : \"a\" , \"pid\" : null } , { } ] } \n",
             true},
        {"no rules key", R"({"started_at":"2025-03-01"})", true},
        {"rules null, config path null", R"({"config_path":null,"started_at":"2025-03-01","rules":null})", true},
        {"nulls read as missing keys, enabled stays true",
             withEntry(R"({"name":null,"source_port":null,"enabled":null,"ready":null,"last_activity_at":null,)"
                       R"("pid":null,"message":null})"),
             true},
        {"false booleans and a local time",
             withEntry(R"({"enabled":false,"ready":false,"last_activity_at":"2025-03-01 09:02"})"), true},
        {"integers at the ends of 64 bits and minus zero",
             withEntry(R"({"source_port":-9223372036854775808,"target_port":9223372036854775807,)"
                       R"("active_connections":-0,"pid":0})"),
             true},
        {"unknown keys of every kind, nested",
             withEntry(R"({"x":{"y":[1,-2.5,0.0,true,false,null,"s\n",{}]},"name":"a","z":[]})"), true},
        {"unknown keys with exponents and integers past the signed range",
             withEntry(R"({"x":[1e5,-2E-3,0e999999999,9223372036854775808,18446744073709551615],"name":"a"})"), true},
        {"an unknown key given twice", withEntry(R"({"x":1,"x":"two","name":"a"})"), true},
        {"escapes in texts",
             withEntry(R"({"name":"q\"b\\s\/ \b\f\n\r\t \u00e9 \uD83D\uDE00 \udbff\udfff \u0000 end"})"), true},
        {"UTF-8 in texts and keys", withEntry("{\"name\":\"Grüße 東京 😀\",\"ключ\":1}"), true},
        {"an unknown top-level key", R"({"version":"1.2","started_at":"2025-03-01"})", true},
        {"an escaped key, read as the key it spells", withEntry(R"({"na\u006de":"a","\u0000":1})"), true},
        {"a byte order mark", "\xEF\xBB\xBF" + withEntry("{}"), true},

        // Correct JSON of another shape: the general reader's answer, whatever it is.
        {"a text field holding a number", withEntry(R"({"name":7,"message":[1]})"), false},
        {"text fields holding arrays and objects of every kind",
             withEntry(R"({"name":{"b":[1,-2,1.5e3,1E-7,0.1,-0.0,true,null],"a":{},"c":[],"d":"\u00e9\n\"\\\/"},)"
                       R"("message":[[[{"x":[{}]}]],18446744073709551615,-9223372036854775808,"\u0000"]})"),
             false},
        {"a key given twice inside a text field's object, and again inside that",
             withEntry(R"({"message":{"a":1,"b":{"x":1,"y":2,"x":3},"a":[2],"c":3,"b":"again"}})"), false},
        {"keys that differ only in escapes inside a text field's object",
             withEntry(R"({"message":{"\u0061":1,"a":2,"\/":3,"/":4}})"), false},
        {"the document's own fields holding objects",
             R"({"config_path":{"k":1,"k":2},"started_at":"2025-03-01","rules":[]})", false},
        {"a start time holding an object", R"({"started_at":{"t":"2025-03-01","t":1}})", false},
        {"an activity time holding an array", withEntry(R"({"last_activity_at":["2025-03-01"]})"), false},
        {"an integer field holding an object, given twice",
             withEntry(R"({"pid":{"x":[1,2]},"pid":[],"ready":{"y":1}})"), false},
        {"a key given twice", withEntry(R"({"name":"first","name":"second"})"), false},
        {"a key given twice, the second time null", withEntry(R"({"name":"first","name":null})"), false},
        {"a key given twice, once escaped", withEntry(R"({"name":"first","na\u006de":"second"})"), false},
        {"a top-level key given twice", R"({"started_at":"2025-03-01","started_at":"2025-03-02"})", false},
        {"a float where an integer belongs", withEntry(R"({"source_port":8189.0})"), false},
        {"an exponent where an integer belongs", withEntry(R"({"source_port":8.189e3})"), false},
        {"minus zero as a float where an integer belongs", withEntry(R"({"active_connections":-0.0})"), false},
        {"an integer beyond 64 bits", withEntry(R"({"pid":9223372036854775808})"), false},
        {"a negative integer beyond 64 bits", withEntry(R"({"pid":-9223372036854775809})"), false},
        {"an integer whose last digit passes 64 unsigned bits",
             R"({"started_at":"1970-01-01","rules":[{"source_port":18446744073709551619}]})", false},
        {"a negative integer whose last digit passes 64 unsigned bits",
             withEntry(R"({"pid":-18446744073709551617})"), false},
        {"the largest unsigned 64-bit integer", withEntry(R"({"target_port":18446744073709551615})"), false},
        {"unknown keys with integers past 64 bits, which the general way takes as floats",
             withEntry(R"({"x":18446744073709551616,"y":-9223372036854775809})"), false},
        {"a text where a boolean belongs", withEntry(R"({"ready":"true"})"), false},
        {"a number where a boolean belongs", withEntry(R"({"enabled":1})"), false},
        {"an entry that is not an object", withEntry("[]"), false},
        {"rules that are not an array", R"({"started_at":"2025-03-01","rules":{}})", false},
        {"no start time", R"({"rules":[]})", false},
        {"a start time that does not read", R"({"started_at":"yesterday"})", false},
        {"a start time that is not a text", R"({"started_at":20250301})", false},
        {"an activity time that does not read", withEntry(R"({"last_activity_at":"2025-13-01"})"), false},
        {"a top-level array", "[" + withEntry("{}") + "]", false},
        {"a NUL byte after the document, where the general way stops reading",
             withEntry("{}") + std::string(1, '\0') + "?", false},

        // Not JSON at all.
        {"a number too large for a double", withEntry(R"({"x":1e400})"), false},
        {"a number just past the largest double", withEntry(R"({"x":1.7976931348623159e308})"), false},
        {"a leading zero", withEntry(R"({"x":01})"), false},
        {"a lone high surrogate", withEntry(R"({"name":"\ud800"})"), false},
        {"a lone low surrogate", withEntry(R"({"name":"\udc00x"})"), false},
        {"a lone low surrogate under an unknown key", withEntry(R"({"x":"\udc00"})"), false},
        {"a lone low surrogate in a key", withEntry(R"({"\udc00":1})"), false},
        {"a high surrogate before a plain escape", withEntry(R"({"name":"\ud800\u0041"})"), false},
        {"a high surrogate before a character past the low ones", withEntry(R"({"name":"\ud800\ue000"})"), false},
        {"two high surrogates", withEntry(R"({"name":"\ud800\udbff"})"), false},
        {"a raw control character", withEntry("{\"name\":\"a\tb\"}"), false},
        {"a raw control character under an unknown key", withEntry("{\"x\":[\"a\x01\"]}"), false},
        {"an overlong UTF-8 form", withEntry("{\"name\":\"\xC0\x80\"}"), false},
        {"an encoded surrogate", withEntry("{\"name\":\"\xED\xA0\x80\"}"), false},
        {"an unknown escape", withEntry(R"({"name":"\x41"})"), false},
        {"a short unicode escape", withEntry(R"({"x":"\u00zz"})"), false},
        {"a broken value under an unknown key", withEntry(R"({"x":[1,2,}],"name":"a"})"), false},
        {"a bad literal under an unknown key", withEntry(R"({"x":tru,"name":"a"})"), false},
        {"a trailing comma", withEntry(R"({"name":"a",})"), false},
        {"text after the document", withEntry("{}") + " {}", false},
        {"two byte order marks", "\xEF\xBB\xBF\xEF\xBB\xBF" + withEntry("{}"), false},
        {"a byte order mark after white space", " \xEF\xBB\xBF" + withEntry("{}"), false},
        {"cut short inside a text", head + R"({"name":"a)", false},
        {"cut short inside a number", head + R"({"pid":12)", false},
        {"cut short after a value", head + R"({"pid":12})", false},
        {"nothing", "", false},
        {"only white space", " \n", false},
        {"True in capitals", withEntry(R"({"ready":True})"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectAgreement(c);
    }
}

// Ties the quick reader to the encoder: whatever toJson writes must be read without stepping aside
// and must give back the same status.
TEST(StatusDocumentReaderTest, readsBackWhatTheEncoderWrites)
{
    // The times cover an offset, UTC and a local time with a fraction. The second entry leaves out
    // several fields, so the form the encoder chooses for absent values has to be plain as well.
    const std::string text = R"({"config_path":"/home/ana/.config/wendrel/config.yaml",)"
                             R"("started_at":"2025-03-01T08:15:30+02:00","rules":[)"
                             + std::string(fullEntry) + ","
                             + R"({"name":"idle","source_port":9000,"last_activity_at":"2025-03-01T09:02:11.123456",)"
                               R"("enabled":false,"message":"stopped after 900 s"}]})";
    // The starting status comes through the tree, so a mistake in the quick reader cannot cancel
    // itself out on both sides of the comparison.
    const Result original = throughTree(text);
    ASSERT_TRUE(original.has_value()) << original.error().message;

    // An indent of -1 makes dump write one line without white space, and 2 makes it write line
    // breaks and indentation, so both layouts are read.
    for (const int indent : {-1, 2}) {
        const std::string encoded = original->toJson().dump(indent);
        const std::optional<DaemonStatus> quick = readPlainStatusDocument(encoded);
        ASSERT_TRUE(quick.has_value()) << encoded;
        EXPECT_EQ(*quick, *original);
    }
}

// Every way of breaking a real document by one byte: whatever the result, both
// readers agree on it.
TEST(StatusDocumentReaderTest, agreesOnEveryOneByteChangeOfADocument)
{
    // The assertions inside return from this lambda and not from the test, so one disagreement
    // does not stop the remaining changes. The trace prints the changed document, which is the one
    // way to tell which change failed.
    const auto expectSameResult = [](const std::string& text) {
        SCOPED_TRACE(text);
        const Result expected = throughTree(text);
        const Result decoded = decodeStatusDocument(text);
        ASSERT_EQ(decoded.has_value(), expected.has_value());
        if (expected) {
            ASSERT_EQ(*decoded, *expected);
        }
        expectSameAsTheGeneralWay(text);
    };
    // The second entry adds what the full one lacks: an escape, a surrogate pair, a float, a
    // nested object under an unknown key and the largest unsigned 64-bit integer. A one-byte
    // change then also breaks escapes in the middle and pushes numbers over their edges.
    const std::string original = withEntry(std::string(fullEntry)
                                           + R"(,{"name":"b\u00e9\ud83d\ude00","x":[1.5,{"y":null}],"z":18446744073709551615})");
    // The bytes are those that change how JSON reads: structure, signs and digits, the letters of
    // escapes and literals, and control characters. C3 and A9 make a character together but are
    // malformed alone, and FF never occurs in UTF-8. The NUL is added as a char because a literal
    // would end at it.
    const std::string replacements = std::string("\"\\{}[],:.-+e0129 tfnud\n\x01\x7f") + "\xC3\xA9\xFF" + '\0';
    for (std::size_t at = 0; at < original.size(); ++at) {
        for (const char replacement : replacements) {
            // Each change starts from a fresh copy, so exactly one byte is touched. Where the
            // replacement equals the byte already there, the document stays valid and both sides
            // must decode it.
            std::string changed = original;
            changed[at] = replacement;
            expectSameResult(changed);
        }
        // Removing a byte covers what a replacement cannot, such as a lost quote or comma that
        // brings its neighbours together.
        std::string removed = original;
        removed.erase(at, 1);
        expectSameResult(removed);
    }
}

// The quick reader takes 64 levels (the document's own object counts as one), the
// general one 256; whatever lies between is decoded the general way.
TEST(StatusDocumentReaderTest, deepNestingIsLeftToTheGeneralReaderWhichRefusesTheDeepest)
{
    // Two flags are needed because a document can be too deep for the quick reader and still
    // decode, as the one of 65 levels does.
    struct Depth {
        int levels;
        bool plain;
        bool decoded;
    };
    // 64 and 65 stand on either side of the quick reader's limit, and 300 lies past the general
    // reader's 256.
    const Depth depths[] = {{40, true, true}, {64, true, true}, {65, false, true}, {300, false, false}};
    for (const Depth& d : depths) {
        SCOPED_TRACE(d.levels);
        // The document's own object is the first level, so 64 levels are made of 63 arrays. They
        // sit under an unknown key, where nothing but their depth can cause a refusal.
        const auto arrays = static_cast<std::size_t>(d.levels - 1);
        const std::string text = R"({"started_at":"2025-03-01","x":)" + std::string(arrays, '[')
                                 + std::string(arrays, ']') + "}";
        EXPECT_EQ(readPlainStatusDocument(text).has_value(), d.plain);
        const Result decoded = decodeStatusDocument(text);
        ASSERT_EQ(decoded.has_value(), d.decoded);
        if (!decoded) {
            EXPECT_EQ(decoded.error().kind, StatusError::Kind::format);
        }
    }
}

// An empty message marks a case that decodes. Then the number of rules is checked and the kind is
// ignored; otherwise kind and message are checked and the number of rules is ignored.
struct LimitCase {
    const char* name;
    std::string text;
    StatusError::Kind kind; // of the failure, when `message` is not empty
    std::string message;    // empty: decodes
    std::size_t rules = 0;  // when it decodes
};

// The entry one past the limit fails as one too many, where it begins: whatever is
// wrong before it (the document's own fields, an entry within the limit) is reported
// instead, and nothing after it is looked at but whether it is JSON. A limit of two
// entries stands for the real one.
TEST(StatusDocumentReaderTest, refusesTheEntryPastTheLimitInItsPlace)
{
    // Ends in a comma so that a case can go on with its rules. Cases about the start time itself
    // do not use it.
    const std::string start = R"({"started_at":"2025-03-01",)";
    const std::string tooMany = "rules: more than 2 entries, the most this client reads";
    using Kind = StatusError::Kind;
    // With a limit of 2, a wrong entry at index 1 is reported as such, but one at index 2 is the
    // third and counts as one too many. A bad start time wins even when it follows the rules, and
    // a later rules key can undo an earlier failure, so a reader in order has to hold back a rules
    // error until the document ends. Broken JSON wins over all of these. Its column 54 is the
    // closing brace right after tru, counted from 1.
    const LimitCase cases[] = {
        {"at the limit", start + R"("rules":[{},{"name":"b"}]})", Kind::document, "", 2},
        {"one past the limit", start + R"("rules":[{},{},{}]})", Kind::tooLarge, tooMany},
        {"a wrong entry within the limit is reported first", start + R"("rules":[{},0,{}]})", Kind::document,
         "rules[1]: expected an object, found an integer"},
        {"a wrong field within the limit is reported first", start + R"("rules":[{"pid":"1"},{},{}]})", Kind::document,
         "rules[0].pid: expected an integer, found a text"},
        {"a wrong entry past the limit is never read", start + R"("rules":[{},{},0,"x"]})", Kind::tooLarge, tooMany},
        {"a wrong field past the limit is never read", start + R"("rules":[{},{},{"pid":"1"}]})", Kind::tooLarge,
         tooMany},
        {"a missing start time comes before the entries", R"({"rules":[{},{},{}]})", Kind::document,
         "started_at: missing; a timestamp is required"},
        {"a start time after the rules still comes first", R"({"rules":[0],"started_at":"yesterday"})", Kind::document,
         "started_at: not a timestamp: \"yesterday\""},
        {"text that is not JSON after the entries", start + R"("rules":[{},{},{}],"x":tru})", Kind::format,
         "the daemon's answer is not JSON: [json.exception.parse_error.101] parse error at line 1, column 54: "
         "syntax error while parsing value - invalid literal; last read: '\"x\":tru}'"},
        {"nesting too deep after a wrong entry", start + R"("rules":[0,)" + std::string(300, '[') + std::string(300, ']')
                                                     + "]}",
         Kind::format, "the daemon's answer is nested more than 256 levels deep"},
        {"a later rules key replaces one past the limit", start + R"("rules":[{},{},{}],"rules":[{}]})",
         Kind::document, "", 1},
        {"a later rules key replaces one with a wrong entry", start + R"("rules":[0],"rules":null})", Kind::document,
         "", 0},
        {"a later rules key of the wrong kind replaces good ones", start + R"("rules":[{}],"rules":{}})",
         Kind::document, "rules: expected an array, found an object"},
        {"rules inside an entry are not the document's", start + R"("rules":[{"rules":[{},{},{}]}]})",
         Kind::document, "", 1},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The limit has to be passed in both calls: left out, the real one would apply and three
        // entries would decode.
        expectSameAsTheGeneralWay(c.text, 2);
        const Result decoded = decodeStatusDocument(c.text, 2);
        if (c.message.empty()) {
            ASSERT_TRUE(decoded) << decoded.error().message;
            EXPECT_EQ(decoded->rules.size(), c.rules);
        } else {
            ASSERT_FALSE(decoded);
            EXPECT_EQ(decoded.error().kind, c.kind);
            EXPECT_EQ(decoded.error().message, c.message);
        }
    }
}

// The real limit: the quick reader takes a document at it, and one entry more is
// refused by the client's way whichever reader it reaches.
TEST(StatusDocumentReaderTest, takesAsManyEntriesAsTheLimitAndNoMore)
{
    // The first entry is written without a comma and the loop starts at 1, so the array holds
    // exactly maxStatusRules entries.
    std::string atLimit = head + "{}";
    for (std::size_t i = 1; i < maxStatusRules; ++i)
        atLimit += ",{}";
    // The longer document has to be built before the tail is added to the shorter one, as nothing
    // can be appended to the array once it is closed.
    const std::string overLimit = atLimit + ",{}" + tail;
    atLimit += tail;

    const std::optional<DaemonStatus> quick = readPlainStatusDocument(atLimit);
    ASSERT_TRUE(quick.has_value());
    EXPECT_EQ(quick->rules.size(), maxStatusRules);
    // The quick reader has no way to report an error, so past the limit it steps aside and leaves
    // the refusal to the reader that follows.
    EXPECT_FALSE(readPlainStatusDocument(overLimit).has_value());
    // Both the usual entry point and the reader in order are called with their default limit. The
    // expected message spells out 100000, so a change to maxStatusRules has to be made there too.
    for (const Result& refused : {decodeStatusDocument(overLimit), decodeStatusDocumentInOrder(overLimit)}) {
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, StatusError::Kind::tooLarge);
        EXPECT_EQ(refused.error().message, "rules: more than 100000 entries, the most this client reads");
    }
}

} // namespace
