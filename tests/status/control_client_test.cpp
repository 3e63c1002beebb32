#include "status/control_client.h"

#include "config/wendrel_config.h"
#include "loopback_http_server.h"

#include <QCoro/QCoroTask>
#include <QTcpServer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

const QByteArray document = R"({"config_path":"/home/ana/.config/wendrel/config.yaml",)"
                            R"("started_at":"2025-03-01T08:15:30.250Z",)"
                            R"("rules":[{"name":"ComfyUI","source_port":8189,"ready":true}]})";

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

Result fetch(const WendrelConfig& config, const ControlClient& client = ControlClient(shortLimits))
{
    return QCoro::waitFor(client.fetchStatus(config));
}

Result fetch(const LoopbackHttpServer& server, const ControlClient& client = ControlClient(shortLimits))
{
    return fetch(configFor(server.host(), server.port()), client);
}

// A port on which nothing listens: bound by the system, then released.
std::uint16_t closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

class ControlClientTest : public testing::Test {
protected:
    LoopbackHttpServer server;
};

TEST_F(ControlClientTest, getsTheStatusDocumentFromSlashStatus)
{
    server.setScript(answer(200, document, {{"Content-Type", "application/json"}}));
    const Result result = fetch(server);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->configPath, "/home/ana/.config/wendrel/config.yaml");
    ASSERT_EQ(result->rules.size(), 1U);
    EXPECT_EQ(result->rules[0].sourcePort, 8189);
    EXPECT_TRUE(result->rules[0].ready);

    ASSERT_EQ(server.requests().size(), 1U);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].target, "/status");
    EXPECT_EQ(server.requests()[0].header("Host"), "127.0.0.1:" + std::to_string(server.port()));
}

TEST_F(ControlClientTest, acceptsEveryWayOfDeliveringAWholeBody)
{
    const QByteArray chunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const QByteArray half = document.left(40);
    const QByteArray rest = document.mid(40);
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
    body.replace("ComfyUI", "Caf\xC3\xA9");
    server.setScript(answer(200, body, {{"Content-Type", "application/json; charset=ISO-8859-1"}}));
    const Result result = fetch(server);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->rules[0].name, "Caf\xC3\xA9");
}

struct FailureCase {
    const char* name;
    test::Script script;
    Kind kind;
    std::string message; // exact when not empty
};

TEST_F(ControlClientTest, failsForEveryBrokenOrUnwantedAnswer)
{
    QByteArray latin1 = document;
    latin1.replace("ComfyUI", "Caf\xE9");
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
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, c.kind) << result.error().message;
        if (!c.message.empty()) {
            EXPECT_EQ(result.error().message, c.message);
        }
        // Reached the server; Qt resends a request that a closed connection left
        // without any answer, so there may be more than one.
        EXPECT_GE(own.requests().size(), 1U);
    }
}

// `body` in one chunk of a chunked answer.
QByteArray chunkedAnswer(int status, const QByteArray& body)
{
    return "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nTransfer-Encoding: chunked\r\n\r\n"
           + QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n0\r\n\r\n";
}

struct SizeCase {
    const char* name;
    test::Script script;
    bool decodes; // or fails as too large
};

TEST_F(ControlClientTest, readsABodyUpToTheLimitAndRefusesOneByteMore)
{
    const ControlLimits limits{.connect = 1s, .exchange = 5s, .maxBodyBytes = 1024 * 1024};
    const auto padded = [&](std::int64_t size) {
        return document + QByteArray(static_cast<qsizetype>(size) - document.size(), ' ');
    };
    const QByteArray full = padded(limits.maxBodyBytes);
    const QByteArray over = padded(limits.maxBodyBytes + 1);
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
            EXPECT_EQ(result.error().message, "the daemon's answer from http://127.0.0.1:" + std::to_string(own.port())
                                                  + "/status is larger than 1 MiB, the most this client reads");
        }
    }
}

// A daemon that never stops sending: the call ends on the default limit of 16 MiB, long
// before the exchange limit would, and the rest of the answer is never fetched.
TEST_F(ControlClientTest, stopsReadingAnEndlessAnswerOnceItPassesTheLimit)
{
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
        EXPECT_TRUE(test::processEventsUntil([&] { return own.openConnectionCount() == 0; }))
            << "the abandoned connection was left open";
    }
}

TEST_F(ControlClientTest, failsWhenAChunkedBodyIsCutShort)
{
    server.setScript({Send{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                           "20\r\n{\"started_at\":\"2025-03-01\""},
                      Close{}});
    const Result result = fetch(server);
    ASSERT_FALSE(result);
    // Qt reports the cut as a broken connection, unless the close arrives apart from
    // the data: then it ends the body there, and the cut body is no JSON.
    EXPECT_THAT(result.error().kind, testing::AnyOf(Kind::network, Kind::format)) << result.error().message;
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
    const Result result = fetch(configFor("127.0.0.1", closedPort()));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, Kind::network) << result.error().message;
}

TEST_F(ControlClientTest, failsWhenTheHostCannotBeResolved)
{
    const Result result = fetch(configFor("wendrel-daemon.invalid", 46221));
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error().kind, testing::AnyOf(Kind::network, Kind::timeout)) << result.error().message;
}

// Keep-alive would leave the connection open for reuse; the call must tear it down,
// after a success and after a failure alike.
TEST_F(ControlClientTest, closesTheConnectionItOpened)
{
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
        EXPECT_THAT(result.error().message, HasSubstr("no whole answer"));
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
        EXPECT_TRUE(test::processEventsUntil([&] { return own.openConnectionCount() == 0; }))
            << "the abandoned connection was left open";
    }
}

TEST_F(ControlClientTest, defaultLimitsEndACallToASilentDaemonWithinSeconds)
{
    const auto started = std::chrono::steady_clock::now();
    const Result result = fetch(server, ControlClient());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, Kind::timeout) << result.error().message;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

// A listening socket whose queue of unaccepted connections is full: the system drops
// further connection attempts, so they hang instead of being refused.
class FullBacklogListener {
public:
    FullBacklogListener()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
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
        if (::connect(m_filler, reinterpret_cast<sockaddr*>(&address), length) != 0)
            m_port = 0;
    }
    ~FullBacklogListener()
    {
        ::close(m_filler);
        ::close(m_listener);
    }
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
    slowDocument.replace("/home/ana", "/home/slow");
    slow.setScript({Pause{300ms}, Send{httpResponse(200, slowDocument)}, Close{}});
    fast.setScript(answer(200, document));

    const ControlClient client(shortLimits);
    auto slowCall = client.fetchStatus(configFor(slow.host(), slow.port()));
    auto fastCall = client.fetchStatus(configFor(fast.host(), fast.port()));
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
