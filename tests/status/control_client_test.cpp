/*
 * Drives ControlClient::fetchStatus against scripted HTTP servers on the loopback interface and
 * checks the decoded status, or the error's kind and wording, for sound, broken, oversized and
 * slow answers. A test scripts a server first, then calls a fetch helper, which builds a
 * WendrelConfig for that server and waits for the coroutine. Tests with a single exchange mostly
 * use the fixture's server; tests that loop over answers create one server per case, so connection
 * and request counts belong to that case alone. Checks that a connection has gone must keep
 * processing events, because the server learns of the closing only that way.
 */
#include "status/control_client.h"

#include "config/wendrel_config.h"
#include "loopback_http_server.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QTcpServer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace wendrel {
namespace {

using namespace std::chrono_literals;
using test::answer;
using test::Close;
using test::httpResponse;
using test::LoopbackHttpServer;
using test::Pause;
using test::Send;
using test::Stream;
using testing::HasSubstr;
using Kind = StatusError::Kind;
using Result = std::expected<DaemonStatus, StatusError>;

// The text is 156 bytes long, and tests depend on its layout. They cut it after 20, 30 or 40
// bytes, all inside the config_path value, and replace "ComfyUI" and "/home/ana", which each occur
// once. A change here must keep those cuts in the middle of a value and those words present.
const QByteArray document = R"({"config_path":"/home/ana/.config/wendrel/config.yaml",)"
                            R"("started_at":"2025-03-01T08:15:30.250Z",)"
                            R"("rules":[{"name":"ComfyUI","source_port":8189,"ready":true}]})";

// The port is 64 bits wide so that tests can pass values no TCP port can have, such as 65536 or
// -1. The rules stay empty: those a test checks come from the daemon's answer, not from this
// record.
WendrelConfig configFor(std::string host, std::int64_t port)
{
    return WendrelConfig{.host = std::move(host),
                         .port = port,
                         .rules = {},
                         .settings = AppSettings{.themeMode = AppThemeMode::system}};
}

// Short limits keep the tests of silent servers quick; the defaults have a test of
// their own.
const ControlLimits shortLimits{.connect = 1s, .exchange = 1s};

// Takes a ready config, for tests that choose the host or port themselves. A client given as a
// temporary, like the default one, lives until the whole call expression ends, so it outlasts the
// wait inside.
Result fetch(const WendrelConfig& config, const ControlClient& client = ControlClient(shortLimits))
{
    // waitFor runs an event loop until the task has finished. Simply blocking the thread would
    // stall the socket and timers, which live on it.
    return QCoro::waitFor(client.fetchStatus(config));
}

// Asks the given server at its own address and goes through the overload above, so both forms
// share one way of waiting.
Result fetch(const LoopbackHttpServer& server, const ControlClient& client = ControlClient(shortLimits))
{
    return fetch(configFor(server.host(), server.port()), client);
}

// A port on which nothing listens: bound by the system, then released.
std::uint16_t closedPort()
{
    QTcpServer server;
    // Port 0 lets the system pick a free port. The number is read while the socket is still bound;
    // the destructor then releases it on return.
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// GoogleTest builds a new fixture object for each test, so the script, the recorded requests and
// the connection counts start afresh every time.
class ControlClientTest : public testing::Test {
protected:
    LoopbackHttpServer server;
};

TEST_F(ControlClientTest, getsTheStatusDocumentFromSlashStatus)
{
    server.setScript(answer(200, document, {{"Content-Type", "application/json"}}));
    const Result result = fetch(server);
    // An assertion rather than an expectation: the lines below dereference the result, which is
    // undefined when it holds an error. The same guard precedes the dereferences in the other
    // tests.
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->configPath, "/home/ana/.config/wendrel/config.yaml");
    ASSERT_EQ(result->rules.size(), 1U);
    EXPECT_EQ(result->rules[0].sourcePort, 8189);
    EXPECT_TRUE(result->rules[0].ready);

    ASSERT_EQ(server.requests().size(), 1U);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].target, "/status");
    EXPECT_EQ(server.requests()[0].header("Host"), "127.0.0.1:" + std::to_string(server.port()));
    // Nothing compressed is asked for, and the connection is not kept for another request.
    EXPECT_EQ(server.requests()[0].header("Accept-Encoding"), std::nullopt);
    // Asking for "close" matches the client's use of one connection per call; the tests further
    // down check that it also closes the connection when the server would keep it.
    EXPECT_EQ(server.requests()[0].header("Connection"), "close");
}

// The document stays the same while its framing varies: by chunks, by length, by closing, with
// lenient line endings or with interim answers first. Each form must decode to the same rule name.
TEST_F(ControlClientTest, acceptsEveryWayOfDeliveringAWholeBody)
{
    const QByteArray chunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Cutting at byte 40 splits the document inside the config_path string, so neither part is
    // valid JSON. The parts are 40 and 116 bytes, announced in hexadecimal as 28 and 74.
    const QByteArray half = document.left(40);
    const QByteArray rest = document.mid(40);
    // Scripts without a Close step leave the connection open after the last byte. There the client
    // has to see the end of the body from its length or from the final zero chunk; waiting for the
    // connection to close would run into the one second limit.
    const std::pair<const char*, test::Script> cases[] = {
        {"chunked, in pieces with pauses",
         {Send{chunkedHead}, Pause{50ms},
          Send{QByteArray::number(half.size(), 16) + "\r\n" + half + "\r\n"}, Pause{50ms},
          Send{QByteArray::number(rest.size(), 16) + "\r\n" + rest + "\r\n0\r\n\r\n"}, Close{}}},
        {"no length, ended by closing",
         {Send{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + document}, Close{}}},
        {"head and body apart, after a pause",
         {Pause{100ms}, Send{"HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(document.size()) + "\r\n\r\n"},
          Pause{50ms}, Send{document}, Close{}}},
        {"kept alive", {Send{httpResponse(200, document, {{"Connection", "keep-alive"}})}}},
        {"HTTP/1.0", {Send{"HTTP/1.0 200 OK\r\n\r\n" + document}, Close{}}},
        {"after interim answers", {Send{"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n"
                                        + httpResponse(200, document)}, Close{}}},
        {"in no content coding but identity", answer(200, document, {{"Content-Encoding", "identity"}})},
        {"chunked, with extensions and a trailer",
         {Send{chunkedHead + QByteArray::number(half.size(), 16) + ";name=value\r\n" + half + "\r\n"
               + QByteArray::number(rest.size(), 16) + " ; x\r\n" + rest + "\r\n0\r\nX-Checksum: 1\r\n\r\n"}}},
        {"with its length folded onto a second line",
         {Send{"HTTP/1.1 200 OK\r\nContent-Length:\r\n " + QByteArray::number(document.size()) + "\r\n\r\n" + document}}},
        {"lines ended by line feeds alone",
         {Send{"HTTP/1.1 200 OK\nContent-Length: " + QByteArray::number(document.size()) + "\n\n" + document}}},
        {"the same length twice", answer(200, document, {{"Content-Length", QByteArray::number(document.size())},
                                                         {"Content-Length", QByteArray::number(document.size())}})},
    };
    for (const auto& [name, script] : cases) {
        SCOPED_TRACE(name);
        LoopbackHttpServer own;
        own.setScript(script);
        const Result result = fetch(own);
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(result->rules[0].name, "ComfyUI");
    }
}

TEST_F(ControlClientTest, readsTheBodyAsUtf8WhateverCharsetTheHeadersName)
{
    QByteArray body = document;
    // The last letter becomes the two bytes C3 A9, its UTF-8 form. A client that obeyed the
    // ISO-8859-1 label would read them as two separate characters, and the comparison below would
    // fail.
    body.replace("ComfyUI", "Caf\xC3\xA9");
    server.setScript(answer(200, body, {{"Content-Type", "application/json; charset=ISO-8859-1"}}));
    const Result result = fetch(server);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->rules[0].name, "Caf\xC3\xA9");
}

// One row of the table below: an answer and the error it has to produce. An empty message means
// that only the kind is compared.
struct FailureCase {
    const char* name;
    test::Script script;
    Kind kind;
    std::string message; // exact when not empty
};

TEST_F(ControlClientTest, failsForEveryBrokenOrUnwantedAnswer)
{
    // The counterpart of the charset test above: here the label is truthful and the letter is the
    // single byte E9, which is not valid UTF-8. The answer must still fail, since the label has no
    // say in how the body is read.
    QByteArray latin1 = document;
    latin1.replace("ComfyUI", "Caf\xE9");
    // The table also fixes which reason wins. Only 200 counts as success, so 201 with a valid
    // document is an http error. A 500 whose body is not UTF-8 is an encoding error, so the body
    // is decoded before the status is reported. A top-level value of the wrong sort is a type
    // error, while an object with missing or wrong fields is a document error.
    const FailureCase cases[] = {
        {"503 with its body", answer(503, "busy"), Kind::http, "wendrel daemon returned 503: busy"},
        {"204 with no body", answer(204, ""), Kind::http, "wendrel daemon returned 204: "},
        {"404 keeps its body untrimmed", answer(404, "  not here\r\n\n"), Kind::http,
         "wendrel daemon returned 404:   not here\r\n\n"},
        {"201 with a valid document", answer(201, document), Kind::http,
         "wendrel daemon returned 201: " + document.toStdString()},
        {"500 whose body is not UTF-8", answer(500, "broken \xFF"), Kind::encoding, ""},
        {"Latin-1 body labelled Latin-1", answer(200, latin1, {{"Content-Type", "application/json; charset=ISO-8859-1"}}),
         Kind::encoding, ""},
        {"200 with no body", answer(200, ""), Kind::format, ""},
        {"200 with a broken document", answer(200, document.left(30)), Kind::format, ""},
        {"200 with a float beyond range", answer(200, "1e999"), Kind::format, ""},
        {"200 with an array", answer(200, "[]"), Kind::type, ""},
        {"200 with a text", answer(200, "\"status\""), Kind::type, ""},
        {"200 with null", answer(200, "null"), Kind::type, ""},
        {"200 with a number", answer(200, "46221"), Kind::type, ""},
        {"200 nested deep enough to overflow a recursive reader",
         answer(200, R"({"started_at":"2025-03-01","config_path":)" + QByteArray(100000, '[')
                         + QByteArray(100000, ']') + "}"),
         Kind::format, ""},
        {"200 with an empty object", answer(200, "{}"), Kind::document, ""},
        {"200 with a bad entry", answer(200, R"({"started_at":"2025-03-01","rules":[{"source_port":"8189"}]})"),
         Kind::document, ""},
        {"closed without an answer", {Close{}}, Kind::network, ""},
        {"closed in the middle of the body",
         {Send{"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + document}, Close{}}, Kind::network, ""},
        {"closed in the middle of the head", {Send{"HTTP/1.1 200 OK\r\nContent-"}, Close{}}, Kind::network, ""},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer own;
        own.setScript(c.script);
        const Result result = fetch(own);
        // This ends the whole test at the first case that wrongly succeeds, because reading the
        // error of a successful result is undefined.
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, c.kind) << result.error().message;
        if (!c.message.empty()) {
            EXPECT_EQ(result.error().message, c.message);
        }
        // One request, never sent again after a connection that closed without an answer.
        EXPECT_EQ(own.requests().size(), 1U);
    }
}

// `body` in one chunk of a chunked answer.
QByteArray chunkedAnswer(int status, const QByteArray& body)
{
    // The size line is hexadecimal and counts the body alone, not the line ends around it. A body
    // of 1 MiB is announced as 100000 and one byte more as 100001.
    return "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nTransfer-Encoding: chunked\r\n\r\n"
           + QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n0\r\n\r\n";
}

// One row of the size table: a padded document in some framing, and whether it must decode or be
// refused.
struct SizeCase {
    const char* name;
    test::Script script;
    bool decodes; // or fails as too large
};

TEST_F(ControlClientTest, readsABodyUpToTheLimitAndRefusesOneByteMore)
{
    // The exchange gets five seconds instead of the usual one, so that the size and not the time
    // decides the outcome while a megabyte is being sent.
    const ControlLimits limits{.connect = 1s, .exchange = 5s, .maxBodyBytes = 1024 * 1024};
    const auto padded = [&](std::int64_t size) {
        // JSON allows white space after the document, so padding changes the size but not the
        // meaning. For the limit of 1048576 bytes this adds 1048420 spaces to the 156 bytes of
        // text. The size asked for must not be below the document's own.
        return document + QByteArray(static_cast<qsizetype>(size) - document.size(), ' ');
    };
    const QByteArray full = padded(limits.maxBodyBytes);
    const QByteArray over = padded(limits.maxBodyBytes + 1);
    // Each framing is tried at the limit and one byte above it. The chunked answer at the limit
    // carries more than 1 MiB on the wire, yet must pass: the limit counts body bytes without the
    // chunk framing. The 503 shows that size is judged before status, as it fails as too large and
    // not as an http error.
    const SizeCase cases[] = {
        {"at the limit, with its length", answer(200, full), true},
        {"at the limit, chunked", {Send{chunkedAnswer(200, full)}, Close{}}, true},
        {"at the limit, ended by closing", {Send{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + full}, Close{}}, true},
        {"one byte more, with its length", answer(200, over), false},
        {"one byte more, chunked", {Send{chunkedAnswer(200, over)}, Close{}}, false},
        {"one byte more, ended by closing", {Send{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + over}, Close{}}, false},
        {"one byte more with an error status", answer(503, over), false},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer own;
        own.setScript(c.script);
        const Result result = fetch(own, ControlClient(limits));
        if (c.decodes) {
            ASSERT_TRUE(result) << result.error().message;
            EXPECT_EQ(result->rules[0].name, "ComfyUI");
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().kind, Kind::tooLarge) << result.error().message;
            // The full text is compared, which also pins how the limit is written: 1048576 bytes
            // must appear as 1 MiB.
            EXPECT_EQ(result.error().message, "the daemon's answer from http://127.0.0.1:" + std::to_string(own.port())
                                                  + "/status is larger than 1 MiB, the most this client reads");
        }
    }
}

// A daemon that never stops sending: the call ends on the default limit of 16 MiB, long
// before the exchange limit would, and the rest of the answer is never fetched.
TEST_F(ControlClientTest, stopsReadingAnEndlessAnswerOnceItPassesTheLimit)
{
    // maxBodyBytes is not named, so it keeps its default, which is what this test measures. With
    // 60 seconds for the exchange, a timeout cannot be mistaken for the size check.
    const ControlLimits patient{.connect = 1s, .exchange = 60s};
    const QByteArray piece(64 * 1024, ' ');
    const std::int64_t pieces = 16 * 1024; // 1 GiB
    const QByteArray chunk = QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    const std::pair<const char*, test::Script> cases[] = {
        {"announced by its length",
         {Send{"HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(pieces * piece.size()) + "\r\n\r\n"},
          Stream{piece, pieces}, Close{}}},
        {"chunked", {Send{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"}, Stream{chunk, pieces}, Close{}}},
        {"until the connection closes",
         {Send{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"}, Stream{piece, pieces}, Close{}}},
    };
    for (const auto& [name, script] : cases) {
        SCOPED_TRACE(name);
        LoopbackHttpServer own;
        own.setScript(script);
        const Result result = fetch(own, ControlClient(patient));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, Kind::tooLarge) << result.error().message;
        EXPECT_THAT(result.error().message, HasSubstr("is larger than 16 MiB"));
        // The limit, plus what the system's socket buffers took in the meantime.
        EXPECT_LT(own.bytesSent(), 64 * 1024 * 1024);
        // The client has dropped the connection by now, but the server notices only while events
        // are processed. Checking the count once without waiting could still find it open.
        EXPECT_TRUE(test::processEventsUntil([&] { return own.openConnectionCount() == 0; }))
            << "the abandoned connection was left open";
    }
}

TEST_F(ControlClientTest, failsWhenAChunkedBodyIsCutShort)
{
    // The chunk announces hexadecimal 20, which is 32 bytes, but only 26 follow before the
    // connection closes. The client must report the cut and not hand the partial text to the JSON
    // reader, which would give a format error.
    server.setScript({Send{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                           "20\r\n{\"started_at\":\"2025-03-01\""},
                      Close{}});
    const Result result = fetch(server);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, Kind::network) << result.error().message;
    EXPECT_EQ(result.error().message, "cannot reach the wendrel daemon at http://127.0.0.1:" + std::to_string(server.port())
                                          + "/status: the connection closed in the middle of the chunked body");
}

// `body` as gzip sends it, in stored blocks: a valid encoding, which a client that
// inflates what it is sent would take as the body itself.
QByteArray gzipped(const QByteArray& body)
{
    // Writes the lowest byte first, as gzip and deflate store their numbers. The value 156 in two
    // bytes becomes 9C 00.
    const auto littleEndian = [](std::uint32_t value, int bytes) {
        QByteArray out;
        for (int i = 0; i < bytes; ++i)
            out += static_cast<char>((value >> (8 * i)) & 0xFF);
        return out;
    };
    // The checksum is the CRC-32 that gzip uses, worked out bit by bit: it starts with all bits
    // set and is inverted when written at the end. Inside the loop, 0 - (crc & 1) is either zero
    // or all ones, so the polynomial is mixed in only when the bit shifted out was 1.
    std::uint32_t crc = 0xFFFFFFFF;
    for (const char c : body) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    // The explicit length of 10 is needed because the header contains zero bytes; without it the
    // array would end at the first of them.
    QByteArray out("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\xFF", 10);
    qsizetype at = 0;
    // A stored block has a 16-bit length, so it holds at most 65535 bytes and longer bodies take
    // several blocks. The loop tests its condition at the end so that an empty body still gets one
    // block, marked as the last; a deflate stream without a final block would be incomplete.
    do {
        const qsizetype size = std::min<qsizetype>(body.size() - at, 0xFFFF);
        const bool last = at + size == body.size();
        out += static_cast<char>(last ? 1 : 0);
        // The length is followed by its bitwise complement, as the format demands. For the
        // 156-byte document the block starts 01 9C 00 63 FF.
        out += littleEndian(static_cast<std::uint32_t>(size), 2) + littleEndian(static_cast<std::uint32_t>(~size & 0xFFFF), 2);
        out += body.mid(at, size);
        at += size;
    } while (at < body.size());
    // The trailer is the inverted checksum and the unpacked length, four bytes each. The document
    // comes to 179 bytes: 10 of header, 5 of block header, 156 of text and 8 of trailer.
    return out + littleEndian(~crc, 4) + littleEndian(static_cast<std::uint32_t>(body.size()), 4);
}

// A status document whose rules are `entry` as often as fits in `size` bytes.
QByteArray documentOfEntries(const QByteArray& entry, qsizetype size)
{
    QByteArray text = R"({"started_at":"2025-03-01T08:15:30.250Z","rules":[)" + entry;
    // The 3 counts the comma before the next entry and the closing "]}". The finished text
    // therefore stays below the size asked for, provided the first entry fits, so a document built
    // for 1 MiB does not trip a body limit of 1 MiB and the entries themselves decide the result.
    while (text.size() + entry.size() + 3 < size)
        text += ',' + entry;
    return text + "]}";
}

// `head`, then `bytes` one at a time, 50 ms apart: longer than the one second the
// limits below give a whole exchange.
test::Script dripped(const QByteArray& head, const QByteArray& bytes)
{
    test::Script script{Send{head}};
    // Forty bytes take two seconds, twice the limit, yet the line is never quiet for longer than
    // about 50 ms. A limit that restarted with every byte received would not end such a call; one
    // for the whole exchange does.
    for (const char byte : bytes) {
        script.push_back(Send{QByteArray(1, byte)});
        script.push_back(Pause{50ms});
    }
    // The script ends without closing, so it is the client's deadline that must end the call and
    // not the server hanging up.
    return script;
}

// One row of the table below. Unlike in the failure table above, the message is compared in every
// case, so that an answer refused for the wrong reason is noticed.
struct HostileCase {
    const char* name;
    test::Script script;
    Kind kind;
    std::string message; // "<url>" stands for the address asked
};

// Answers that a broken or hostile daemon could give, each refused for its own reason,
// within the limits, and with the connection closed once the call has returned. None
// is followed elsewhere: the stand-in the redirects point to must see no connection.
TEST_F(ControlClientTest, refusesEveryHostileAnswerForItsOwnReason)
{
    const ControlLimits limits{.connect = 1s, .exchange = 1s, .maxBodyBytes = 1024 * 1024, .maxRules = 1000};
    // This server holds a valid document on purpose: a client that followed a redirect to it would
    // succeed, and the case would fail visibly. Its connection count is checked after all cases
    // have run.
    LoopbackHttpServer elsewhere;
    elsewhere.setScript(answer(200, document));
    const QByteArray port = QByteArray::number(elsewhere.port());
    // A redirect is an answer like any other: its body is the message, nothing is followed.
    const auto redirect = [](const char* name, int status, const QByteArray& location) {
        return HostileCase{name, answer(status, "moved", {{"Location", location}}), Kind::http,
                           "wendrel daemon returned " + std::to_string(status) + ": moved"};
    };
    const auto endless = [](const QByteArray& head, const QByteArray& piece) {
        // With a piece of 64 KiB this amounts to 1 GiB, far beyond both the head and the body
        // limit, so the client has to stop reading by itself.
        return test::Script{Send{head}, Stream{piece, 16 * 1024}, Close{}};
    };
    // Whole lines of 28 bytes are added until 64 KiB is reached, which gives 2341 lines. As the
    // piece ends on a line end, repeating it yields only complete header lines, and no single line
    // is long: the limit must cover the head as a whole.
    QByteArray headerLines;
    while (headerLines.size() < 64 * 1024)
        headerLines += "X-Filler: aaaaaaaaaaaaaaaa\r\n";
    // Each interim answer is 25 bytes and complete in itself. They must count together towards the
    // head limit; if the count started again with each one, the client would go on reading them.
    QByteArray interimAnswers;
    while (interimAnswers.size() < 64 * 1024)
        interimAnswers += "HTTP/1.1 100 Continue\r\n\r\n";
    // The document plus 1 MiB of spaces is 156 bytes over the body limit, and would decode if the
    // limit did not stop it.
    const QByteArray over = document + QByteArray(1024 * 1024, ' ');
    const QByteArray spaces(64 * 1024, ' ');
    const std::string headTooLarge = "the head of the daemon's answer from <url> is larger than 64 KiB, the most this client reads";
    const std::string bodyTooLarge = "the daemon's answer from <url> is larger than 1 MiB, the most this client reads";
    const std::string tooSlow = "no whole answer from the wendrel daemon at <url> within 1000 ms";
    const std::string notHttp = "cannot reach the wendrel daemon at <url>: ";
    // Takes the whole header field, name and value, because the message quotes it as received. The
    // same wording thus serves Content-Encoding and Transfer-Encoding.
    const auto compressed = [](const std::string& coding) {
        return "the daemon's answer from <url> comes with " + coding + ", which this client neither asks for nor reads";
    };
    // Some rows settle which check comes first. Some 349,000 empty entries fail on the rule limit,
    // but integer entries fail at rules[0] although there are far more than 1000 of them. The zstd
    // and deflate rows carry gzip data, since the header alone must cause the refusal. The chunk
    // size 40000000 is hexadecimal for 1 GiB, so it must be refused as too large, not as
    // malformed.
    const HostileCase cases[] = {
        {"a header line that never ends", endless("HTTP/1.1 200 OK\r\nX-Filler: ", QByteArray(64 * 1024, 'a')),
         Kind::tooLarge, headTooLarge},
        {"header lines without end", endless("HTTP/1.1 200 OK\r\n", headerLines), Kind::tooLarge, headTooLarge},
        {"interim answers without end", endless("", interimAnswers), Kind::tooLarge, headTooLarge},
        {"a header line dripped past the deadline", dripped("HTTP/1.1 200 OK\r\nX-Filler: ", QByteArray(40, 'a')),
         Kind::timeout, tooSlow},

        redirect("301 to another port", 301, "http://127.0.0.1:" + port + "/status"),
        redirect("302 to another port", 302, "http://127.0.0.1:" + port + "/status"),
        redirect("303 to another port", 303, "http://127.0.0.1:" + port + "/status"),
        redirect("307 to another port", 307, "http://127.0.0.1:" + port + "/status"),
        redirect("308 to another port", 308, "http://127.0.0.1:" + port + "/status"),
        redirect("302 to another loopback address", 302, "http://127.0.0.2:" + port + "/status"),
        redirect("302 to localhost", 302, "http://localhost:" + port + "/status"),
        redirect("302 to https", 302, "https://127.0.0.1:" + port + "/status"),

        {"a megabyte of empty entries", answer(200, documentOfEntries("{}", 1024 * 1024)), Kind::tooLarge,
         "rules: more than 1000 entries, the most this client reads"},
        {"a megabyte of integer entries", answer(200, documentOfEntries("0", 1024 * 1024)), Kind::document,
         "rules[0]: expected an object, found an integer"},
        {"a text among empty entries", answer(200, R"({"started_at":"2025-03-01","rules":[{},{},"x",{}]})"),
         Kind::document, "rules[2]: expected an object, found a text"},

        {"a gzip-encoded body", answer(200, gzipped(document), {{"Content-Encoding", "gzip"}}), Kind::encoding,
         compressed("Content-Encoding: gzip")},
        {"a brotli-encoded body", answer(200, "\x8b\x03\x80", {{"Content-Encoding", "br"}}), Kind::encoding,
         compressed("Content-Encoding: br")},
        {"a zstd-encoded body", answer(200, gzipped(document), {{"Content-Encoding", "zstd"}}), Kind::encoding,
         compressed("Content-Encoding: zstd")},
        {"a deflate-encoded body", answer(200, gzipped(document), {{"Content-Encoding", "deflate"}}), Kind::encoding,
         compressed("Content-Encoding: deflate")},
        {"an unknown coding after identity", answer(200, document, {{"Content-Encoding", "identity, x-private"}}),
         Kind::encoding, compressed("Content-Encoding: identity, x-private")},
        {"an error page gzip-encoded", answer(503, gzipped("busy"), {{"Content-Encoding", "gzip"}}), Kind::encoding,
         compressed("Content-Encoding: gzip")},
        {"a gzip transfer coding",
         {Send{"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"
               + QByteArray::number(gzipped(document).size(), 16) + "\r\n" + gzipped(document) + "\r\n0\r\n\r\n"},
          Close{}},
         Kind::encoding, compressed("Transfer-Encoding: gzip, chunked")},

        {"a body over the limit, by its length", answer(200, over), Kind::tooLarge, bodyTooLarge},
        {"a body over the limit, chunked", {Send{chunkedAnswer(200, over)}, Close{}}, Kind::tooLarge, bodyTooLarge},
        {"a body over the limit, until closed",
         {Send{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + over}, Close{}}, Kind::tooLarge, bodyTooLarge},
        {"an endless body announced by its length",
         endless("HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n", spaces), Kind::tooLarge, bodyTooLarge},
        {"a chunk larger than the limit", endless("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n40000000\r\n", spaces),
         Kind::tooLarge, bodyTooLarge},
        {"a body dripped past the deadline",
         dripped("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(document.size()) + "\r\n\r\n", document.left(40)),
         Kind::timeout, tooSlow},

        {"not HTTP", {Send{"SSH-2.0-OpenSSH_9.2\r\n"}, Close{}}, Kind::network,
         notHttp + "the answer does not begin with an HTTP/1 status line but with \"SSH-2.0-OpenSSH_9.2\""},
        {"HTTP/2", {Send{"HTTP/2 200\r\n\r\n" + document}, Close{}}, Kind::network,
         notHttp + "the answer does not begin with an HTTP/1 status line but with \"HTTP/2 200\""},
        {"a header line without a colon", {Send{"HTTP/1.1 200 OK\r\nContent-Length 3\r\n\r\n{}}"}, Close{}},
         Kind::network, notHttp + "a header line that is not a field: \"Content-Length 3\""},
        {"a line folded onto no field", {Send{"HTTP/1.1 200 OK\r\n X-A: b\r\n\r\n"}, Close{}}, Kind::network,
         notHttp + "white space before the first header field"},
        {"chunked, with a length beside it",
         {Send{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n"
               + QByteArray::number(document.size(), 16) + "\r\n" + document + "\r\n0\r\n\r\n"}},
         Kind::network, notHttp + "both a Content-Length and a Transfer-Encoding"},
        {"two different lengths", answer(200, document, {{"Content-Length", "2"}, {"Content-Length", "3"}}),
         Kind::network, notHttp + "two different Content-Length values"},
        {"a length that is not a number", answer(200, document, {{"Content-Length", "-1"}}), Kind::network,
         notHttp + "a Content-Length that is not a number: \"-1\""},
        {"a chunk without a size", {Send{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"}, Close{}},
         Kind::network, notHttp + "a chunk without a valid size: \"zz\""},
        {"a chunk longer than its size",
         {Send{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}}\r\n0\r\n\r\n"}, Close{}},
         Kind::network, notHttp + "a chunk longer than its size"},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer own;
        own.setScript(c.script);
        const Result result = fetch(own, ControlClient(limits));
        // An expectation followed by continue, not an assertion, so that one wrongly accepted
        // answer does not keep the remaining cases from running.
        EXPECT_FALSE(result) << "the answer was taken";
        if (result)
            continue;
        EXPECT_EQ(result.error().kind, c.kind) << result.error().message;
        // The server's port is known only now, so the address is filled in here, on a copy because
        // the table is constant. The 5 is the length of "<url>". Messages about rules contain no
        // placeholder and are compared as they stand.
        std::string message = c.message;
        if (const auto at = message.find("<url>"); at != std::string::npos)
            message.replace(at, 5, "http://127.0.0.1:" + std::to_string(own.port()) + "/status");
        EXPECT_EQ(result.error().message, message);
        EXPECT_TRUE(test::processEventsUntil([&] { return own.openConnectionCount() == 0; }))
            << "the connection was left open";
    }
    // Checked once for all redirects. The cases above have already waited for their own
    // connections to close, which gave a stray connection time to show up here.
    EXPECT_EQ(elsewhere.connectionCount(), 0);
}

int threadCount()
{
    // On Linux this directory holds one subdirectory per thread of the process, so counting them
    // counts the threads.
    return static_cast<int>(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// A call's socket and timers live on the calling thread and go with the call: a daemon
// whose head never ends leaves nothing of it reading once the call has returned, and
// the calling thread waited for nothing to stop.
TEST_F(ControlClientTest, leavesNoThreadBehindWhenTheHeadNeverEnds)
{
    const int before = threadCount();
    // Two heads that never end: one single line that grows without limit, and a run of short
    // lines, 4096 of 13 bytes in each piece. Neither script closes the connection, so a connection
    // count of zero has to be the client's doing.
    for (const QByteArray& filler : {QByteArray(64 * 1024, 'a'), QByteArray("X-Filler: a\r\n").repeated(4096)}) {
        LoopbackHttpServer own;
        own.setScript({Send{"HTTP/1.1 200 OK\r\nX-Filler: "}, Stream{filler, 16 * 1024}});
        const Result result = fetch(own, ControlClient(ControlLimits{.connect = 1s, .exchange = 60s}));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, Kind::tooLarge) << result.error().message;
        // At most as many, not exactly as many: a thread counted before the call may have ended in
        // the meantime, and only an extra one would mean that the call left something behind.
        EXPECT_LE(threadCount(), before);
        EXPECT_TRUE(test::processEventsUntil([&] { return own.openConnectionCount() == 0; }));
    }
}

TEST_F(ControlClientTest, refusesHostsThatFormNoUrlBeforeConnecting)
{
    const auto port = server.port();
    const std::pair<std::string, std::int64_t> cases[] = {
        {"", port},
        {"::1", port},
        {"127.0.0.1/x", port},
        {"user@127.0.0.1", port},
        {"127.0.0.1?q", port},
        {"127.0.0.1:1", port},
        {"127.0.0.1", 65536},
        {"127.0.0.1", -1},
        {"127.0.0.\xFF", port},
    };
    for (const auto& [host, badPort] : cases) {
        SCOPED_TRACE(host + " port " + std::to_string(badPort));
        // The failure must be of the address kind. A network error would mean that the client had
        // already tried to resolve or reach the host.
        const Result result = fetch(configFor(host, badPort));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, Kind::address) << result.error().message;
    }
    // Give a stray connection time to arrive before counting.
    test::processEventsUntil([&] { return server.connectionCount() > 0; }, 200ms);
    EXPECT_EQ(server.connectionCount(), 0);
}

TEST_F(ControlClientTest, reachesABracketedIpv6Host)
{
    // The host has to be given in brackets, as in a URL; the bare "::1" is among the hosts refused
    // in the test above.
    LoopbackHttpServer ipv6(LoopbackHttpServer::Family::ipv6);
    if (!ipv6.isListening())
        GTEST_SKIP() << "no IPv6 loopback here";
    ipv6.setScript(answer(200, document));
    const Result result = fetch(configFor("[::1]", ipv6.port()));
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(ipv6.requests().size(), 1U);
}

TEST_F(ControlClientTest, failsWhenNothingListens)
{
    const std::uint16_t port = closedPort();
    const Result result = fetch(configFor("127.0.0.1", port));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, Kind::network) << result.error().message;
    EXPECT_EQ(result.error().message, "cannot reach the wendrel daemon at http://127.0.0.1:" + std::to_string(port)
                                          + "/status: Connection refused");
}

// A name is looked up off the calling thread. Where "localhost" also names ::1, that
// may come first and be refused, since the server listens on 127.0.0.1 alone: the
// next address is tried.
TEST_F(ControlClientTest, reachesAHostGivenByName)
{
    server.setScript(answer(200, document));
    const Result result = fetch(configFor("localhost", server.port()));
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(server.requests().size(), 1U);
    EXPECT_EQ(server.requests()[0].header("Host"), "localhost:" + std::to_string(server.port()));
}

TEST_F(ControlClientTest, failsWhenTheHostCannotBeResolved)
{
    const Result result = fetch(configFor("wendrel-daemon.invalid", 46221));
    ASSERT_FALSE(result);
    // The .invalid domain is reserved and has no addresses, but how the lookup fails depends on
    // the machine: a resolver may say so at once, or take longer than the one second limit. Both
    // outcomes are accepted.
    EXPECT_THAT(result.error().kind, testing::AnyOf(Kind::network, Kind::timeout)) << result.error().message;
}

// Keep-alive would leave the connection open for reuse; the call must tear it down,
// after a success and after a failure alike.
TEST_F(ControlClientTest, closesTheConnectionItOpened)
{
    // Both a decoded answer and an http error are tried, because the call finishes by different
    // paths. The script has no Close step, so the open count can drop to zero only when the client
    // hangs up.
    for (const int status : {200, 503}) {
        SCOPED_TRACE(status);
        LoopbackHttpServer own;
        own.setScript({Send{httpResponse(status, document, {{"Connection", "keep-alive"}})}});
        const Result result = fetch(own);
        EXPECT_EQ(result.has_value(), status == 200);
        EXPECT_EQ(own.connectionCount(), 1);
        EXPECT_TRUE(test::processEventsUntil([&] { return own.openConnectionCount() == 0; }))
            << "the server still sees the connection open";
    }
}

TEST_F(ControlClientTest, givesUpOnADaemonThatStopsAnswering)
{
    // A byte every 50 ms: never silent for long, done after 2 s, past the 1 s limit.
    test::Script trickle{Send{"HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(document.size()) + "\r\n\r\n"}};
    for (const char byte : document.left(40)) {
        trickle.push_back(Send{QByteArray(1, byte)});
        trickle.push_back(Pause{50ms});
    }
    // The stages at which a daemon can stall: before any answer, in the middle of the body, with
    // an answer that comes after five seconds, and with bytes that keep coming too slowly. All
    // must end on the same exchange limit.
    const std::pair<const char*, test::Script> cases[] = {
        {"silent after accepting", {}},
        {"stalled in the middle of the body",
         {Send{"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + document.left(20)}}},
        {"too slow to send the body", {Pause{5s}, Send{httpResponse(200, document)}, Close{}}},
        {"trickling the body in slower than the limit allows", trickle},
    };
    for (const auto& [name, script] : cases) {
        SCOPED_TRACE(name);
        LoopbackHttpServer own;
        own.setScript(script);
        const auto started = std::chrono::steady_clock::now();
        const Result result = fetch(own);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, Kind::timeout) << result.error().message;
        // The wording tells the two time limits apart: this one is for an answer that did not
        // arrive whole, while a connection that was never made is reported as "no connection".
        EXPECT_THAT(result.error().message, HasSubstr("no whole answer"));
        // The bound is ten times the limit, which leaves room for a busy machine and still catches
        // a call that hangs.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
        EXPECT_TRUE(test::processEventsUntil([&] { return own.openConnectionCount() == 0; }))
            << "the abandoned connection was left open";
    }
}

TEST_F(ControlClientTest, defaultLimitsEndACallToASilentDaemonWithinSeconds)
{
    const auto started = std::chrono::steady_clock::now();
    // The fixture's server has been given no script, so it sends nothing. The client is built
    // without arguments, since the default limits are what is being tested.
    const Result result = fetch(server, ControlClient());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, Kind::timeout) << result.error().message;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

// A listening socket whose queue of unaccepted connections is full: the system drops
// further connection attempts, so they hang instead of being refused.
class FullBacklogListener {
public:
    // A failed setup is reported through port() returning 0, which the test must check before
    // using the port.
    FullBacklogListener()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroing the address leaves the port at 0, so bind lets the system choose one.
        // getsockname then writes the chosen port into the same structure, which the filling
        // connection below reuses as its target.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(m_listener, 0) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        // A backlog of 0 holds one connection; this one fills it.
        m_filler = ::socket(AF_INET, SOCK_STREAM, 0);
        // The system completes this connection although nothing ever calls accept. It must stay
        // open for as long as the object lives, since closing it is left to the destructor. If it
        // fails, the queue is not full and the port is reset to 0.
        if (::connect(m_filler, reinterpret_cast<sockaddr*>(&address), length) != 0)
            m_port = 0;
    }
    ~FullBacklogListener()
    {
        ::close(m_filler);
        ::close(m_listener);
    }
    // The object owns two descriptors and closes them in its destructor; a copy would close the
    // same numbers a second time.
    FullBacklogListener(const FullBacklogListener&) = delete;
    FullBacklogListener& operator=(const FullBacklogListener&) = delete;

    std::uint16_t port() const { return m_port; }

private:
    int m_listener = -1;
    int m_filler = -1;
    std::uint16_t m_port = 0;
};

TEST_F(ControlClientTest, givesUpOnAConnectionThatIsNeverAccepted)
{
    FullBacklogListener listener;
    ASSERT_NE(listener.port(), 0);
    const auto started = std::chrono::steady_clock::now();
    // The connect limit of 300 ms is far below the exchange limit of 20 s, and the bound checked
    // below is 10 s. Passing therefore shows that the connect limit ended the call and not the
    // longer one.
    const Result result = fetch(configFor("127.0.0.1", listener.port()),
                                ControlClient(ControlLimits{.connect = 300ms, .exchange = 20s}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, Kind::timeout) << result.error().message;
    EXPECT_THAT(result.error().message, HasSubstr("no connection"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST_F(ControlClientTest, overlappingCallsCompleteIndependently)
{
    LoopbackHttpServer slow;
    LoopbackHttpServer fast;
    QByteArray slowDocument = document;
    // A different path in each document shows whether an answer has ended up with the wrong call.
    slowDocument.replace("/home/ana", "/home/slow");
    slow.setScript({Pause{300ms}, Send{httpResponse(200, slowDocument)}, Close{}});
    fast.setScript(answer(200, document));

    const ControlClient client(shortLimits);
    // The config is a temporary that is destroyed at the end of this statement, before the call
    // completes. That works only because the call copies what it needs at the start, which the
    // last test checks.
    auto slowCall = client.fetchStatus(configFor(slow.host(), slow.port()));
    auto fastCall = client.fetchStatus(configFor(fast.host(), fast.port()));
    // The call started second is awaited first. Waiting processes events for both, so the slow
    // call moves on meanwhile, and its 300 ms pause fits within the one second limit.
    const Result fastResult = QCoro::waitFor(fastCall);
    const Result slowResult = QCoro::waitFor(slowCall);

    ASSERT_TRUE(fastResult) << fastResult.error().message;
    ASSERT_TRUE(slowResult) << slowResult.error().message;
    EXPECT_EQ(fastResult->configPath, "/home/ana/.config/wendrel/config.yaml");
    EXPECT_EQ(slowResult->configPath, "/home/slow/.config/wendrel/config.yaml");
    EXPECT_EQ(slow.connectionCount(), 1);
    EXPECT_EQ(fast.connectionCount(), 1);
}

TEST_F(ControlClientTest, twoCallsToOneDaemonUseTwoConnections)
{
    // The pause keeps both calls under way at the same time, and keep-alive offers a connection
    // that could be reused. Two connections must be counted all the same, with one request each.
    server.setScript({Pause{100ms}, Send{httpResponse(200, document, {{"Connection", "keep-alive"}})}});
    const ControlClient client(shortLimits);
    const auto config = configFor(server.host(), server.port());
    auto first = client.fetchStatus(config);
    auto second = client.fetchStatus(config);
    EXPECT_TRUE(QCoro::waitFor(first));
    EXPECT_TRUE(QCoro::waitFor(second));
    EXPECT_EQ(server.connectionCount(), 2);
    EXPECT_EQ(server.requests().size(), 2U);
}

// The call copies what it needs before its first suspension; under the address
// sanitizer a later read of the caller's record or of the client would be caught.
TEST_F(ControlClientTest, needsNeitherTheConfigNorTheClientAfterStarting)
{
    server.setScript({Pause{50ms}, Send{httpResponse(200, document)}, Close{}});
    // Both objects live on the heap so that reset really destroys and frees them while the call is
    // still suspended. The pause in the script ensures that the answer has not arrived by then.
    auto config = std::make_unique<WendrelConfig>(configFor(server.host(), server.port()));
    auto client = std::make_unique<ControlClient>(shortLimits);
    auto call = client->fetchStatus(*config);
    config.reset();
    client.reset();
    const Result result = QCoro::waitFor(call);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->rules[0].sourcePort, 8189);
}

} // namespace
} // namespace wendrel
