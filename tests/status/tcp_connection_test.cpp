#include "status/tcp_connection.h"

#include "loopback_http_server.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace wendrel {
namespace {

using namespace std::chrono_literals;

// What the handlers were called with, in order.
struct Calls {
    std::vector<std::string> events;

    TcpConnection::Handlers handlers()
    {
        return {.connected = [this] { events.push_back("connected"); },
                .sent = [this] { events.push_back("sent"); },
                .readable = [this] { events.push_back("readable"); },
                .failed = [this](const std::string& why) { events.push_back("failed: " + why); }};
    }
};

TEST(TcpConnection, closedWhileItsNameIsLookedUpItNeitherConnectsNorCallsBack)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    Calls calls;
    auto connection = std::make_unique<TcpConnection>(calls.handlers());
    connection->connectTo("localhost", server.serverPort());
    connection->close();

    // Long enough for the lookup to end and for a connection to arrive.
    EXPECT_FALSE(test::processEventsUntil([&] { return server.hasPendingConnections(); }, 500ms));
    EXPECT_TRUE(calls.events.empty()) << calls.events.front();
}

// A peer that resets the connection while bytes are still being sent: sending stops
// quietly (no SIGPIPE ends the program) and reading tells the end.
TEST(TcpConnection, aPeerThatGoesWhileItIsSentToEndsTheStream)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    Calls calls;
    TcpConnection connection(calls.handlers());
    connection.connectTo("127.0.0.1", server.serverPort());
    ASSERT_TRUE(test::processEventsUntil([&] { return server.hasPendingConnections(); }, 2s));
    ASSERT_TRUE(test::processEventsUntil([&] { return !calls.events.empty(); }, 2s));
    ASSERT_EQ(calls.events.front(), "connected");

    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
    // Closing with unread bytes resets the connection.
    connection.send(QByteArray(1024, 'x'));
    ASSERT_TRUE(test::processEventsUntil([&] { return peer->bytesAvailable() > 0; }, 2s));
    peer->abort();

    // More than any socket buffer takes, so that sending meets the reset.
    for (int i = 0; i < 64; ++i)
        connection.send(QByteArray(256 * 1024, 'y'));
    std::array<char, 4096> buffer{};
    TcpConnection::Received received;
    ASSERT_TRUE(test::processEventsUntil(
        [&] {
            received = connection.read(buffer);
            return received.state != TcpConnection::Received::State::drained;
        },
        2s));
    EXPECT_EQ(received.state, TcpConnection::Received::State::ended) << received.why;
    for (const std::string& event : calls.events)
        EXPECT_EQ(event.rfind("failed", 0), std::string::npos) << event;
}

} // namespace
} // namespace wendrel
