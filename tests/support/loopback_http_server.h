#pragma once

#include <QByteArray>
#include <QTcpServer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

class QTcpSocket;

namespace wendrel::test {

// What the server does on a connection once a request's head has arrived: steps run in
// order. A connection that the script does not close stays open and silent after the
// last step, until the client closes it.
struct Send {
    QByteArray bytes; // written as they are
};
struct Pause {
    std::chrono::milliseconds duration;
};
struct Close {}; // after everything sent so far has been written
// `count` copies of `piece`, each written only once the connection has taken the ones
// before (less than one piece waits in the socket): what a client leaves unread is never
// sent, and bytesSent() shows how far it read.
struct Stream {
    QByteArray piece;
    std::int64_t count;
};
using Step = std::variant<Send, Pause, Close, Stream>;
using Script = std::vector<Step>;

using Headers = std::vector<std::pair<QByteArray, QByteArray>>;

// An HTTP/1.1 answer: status line, `headers`, then Content-Length and "Connection:
// close" unless `headers` name them, a blank line and `body`.
QByteArray httpResponse(int status, const QByteArray& body, const Headers& headers = {});
// That answer, then the connection closed.
Script answer(int status, const QByteArray& body, const Headers& headers = {});

struct RecordedRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;

    // The value of the first header with this name, compared without letter case.
    std::optional<std::string> header(std::string_view name) const;
};

// An HTTP server on the loopback interface, on a port of the system's choosing, that
// answers every connection with the same script of raw bytes and records the requests
// it received. It stands in for the wendrel daemon's control API. It reads one request
// head per connection and ignores request bodies.
//
// It runs on the event loop of the thread that built it: the loop must run (e.g. under
// QCoro::waitFor) for it to accept, read and answer.
class LoopbackHttpServer {
public:
    enum class Family { ipv4, ipv6 };

    explicit LoopbackHttpServer(Family family = Family::ipv4);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // False when the address family is not available on this machine.
    bool isListening() const { return m_server.isListening(); }
    std::uint16_t port() const { return m_server.serverPort(); }
    // The host as a configuration names it: 127.0.0.1 or [::1].
    std::string host() const;

    // How requests are answered from now on: the script is taken when a request's head
    // has arrived. Until one is set, the server accepts, reads and stays silent.
    void setScript(Script script) { m_script = std::move(script); }

    const std::vector<RecordedRequest>& requests() const { return m_requests; }
    // Connections accepted so far, and those of them that neither side has closed yet.
    int connectionCount() const { return m_connectionCount; }
    int openConnectionCount() const { return m_openCount; }
    // Bytes handed to the system on all connections so far; what still waited in a
    // socket's own buffer when it closed is not counted.
    std::int64_t bytesSent() const { return m_bytesSent; }

private:
    void acceptPending();
    struct ConnectionState {
        QByteArray head;
        bool answered = false;
    };
    void readRequest(QTcpSocket* socket, ConnectionState& state);
    void runScript(QTcpSocket* socket, Script script, std::size_t next);

    Family m_family;
    Script m_script;
    std::vector<RecordedRequest> m_requests;
    int m_connectionCount = 0;
    int m_openCount = 0;
    std::int64_t m_bytesSent = 0;
    // Last, so that it goes first: its sockets, its children, report their closing to
    // the members above.
    QTcpServer m_server;
};

// Runs the calling thread's event loop until `condition` holds or `limit` has passed;
// returns whether it holds.
bool processEventsUntil(const std::function<bool()>& condition,
                        std::chrono::milliseconds limit = std::chrono::seconds(10));

} // namespace wendrel::test
