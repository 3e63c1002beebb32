/*
 * Serves scripted raw answers on a loopback port and records the requests, all in callbacks of the
 * Qt event loop with no thread of its own. Each accepted socket gathers bytes until the blank line
 * that ends a request head; then the parsed request is stored and the script starts. Steps run at
 * once as far as they can, and a pause or a full socket hands the rest of the script to a timer or
 * signal. Each connection carries its own copy, so connections can stand at different steps and a
 * new script does not disturb running ones.
 */
#include "loopback_http_server.h"

#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <memory>

namespace wendrel::test {
namespace {

// Clients go by the number, so a status not listed here gets a placeholder phrase and still forms
// a valid status line.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // The sizes are compared first because std::equal reads as many characters of b as a has. The
    // casts are needed because tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool hasHeader(const Headers& headers, std::string_view name)
{
    return std::any_of(headers.begin(), headers.end(), [&](const auto& header) {
        return equalsIgnoringCase(header.first.toStdString(), name);
    });
}

// Cuts spaces and tabs at both ends only: for " a b " first is 1 and last is 3, which leaves the
// three characters "a b". A blank value gives an empty string.
std::string trimmed(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t");
    return std::string(s.substr(first, last - first + 1));
}

// The request line and header lines of a request head (without the blank line).
RecordedRequest parseHead(std::string_view head)
{
    RecordedRequest request;
    std::size_t lineStart = 0;
    bool first = true;
    while (lineStart < head.size()) {
        auto lineEnd = head.find("\r\n", lineStart);
        if (lineEnd == std::string_view::npos)
            lineEnd = head.size();
        const std::string_view line = head.substr(lineStart, lineEnd - lineStart);
        // Steps over the two characters of the line break. The last line has none, so the start
        // moves past the end of the head and the loop stops.
        lineStart = lineEnd + 2;
        if (first) {
            first = false;
            const auto space1 = line.find(' ');
            // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 6 - 3 - 1 = 2
            // characters "/a". With no first space the search starts at the end of the line and
            // finds nothing; the whole line is then the method and the target stays empty.
            const auto space2 = line.find(' ', space1 == std::string_view::npos ? line.size() : space1 + 1);
            request.method = std::string(line.substr(0, space1));
            if (space1 != std::string_view::npos)
                request.target = std::string(line.substr(space1 + 1, space2 - space1 - 1));
            continue;
        }
        // Only the first colon divides, so a value such as [::1]:8080 keeps its own colons. A line
        // without a colon is skipped.
        const auto colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        request.headers.emplace_back(std::string(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
    }
    return request;
}

} // namespace

QByteArray httpResponse(int status, const QByteArray& body, const Headers& headers)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto& [name, value] : headers)
        out += name + ": " + value + "\r\n";
    // Headers given by the caller win, so a test can announce a length that differs from the body.
    // With Transfer-Encoding the body goes out as given, and the caller writes any chunk framing.
    if (!hasHeader(headers, "Content-Length") && !hasHeader(headers, "Transfer-Encoding"))
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (!hasHeader(headers, "Connection"))
        out += "Connection: close\r\n";
    out += "\r\n";
    out += body;
    return out;
}

Script answer(int status, const QByteArray& body, const Headers& headers)
{
    return {Send{httpResponse(status, body, headers)}, Close{}};
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const
{
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name))
            return value;
    }
    return std::nullopt;
}

LoopbackHttpServer::LoopbackHttpServer(Family family)
    : m_family(family)
{
    // Connected before listening starts, so no connection can arrive unheard.
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { acceptPending(); });
    // Port 0 lets the system pick a free one, which keeps tests running side by side apart. A
    // failure here shows in isListening().
    m_server.listen(family == Family::ipv4 ? QHostAddress::LocalHost : QHostAddress::LocalHostIPv6, 0);
}

// The sockets are children of m_server and go with it.
LoopbackHttpServer::~LoopbackHttpServer() = default;

std::string LoopbackHttpServer::host() const
{
    return m_family == Family::ipv4 ? "127.0.0.1" : "[::1]";
}

void LoopbackHttpServer::acceptPending()
{
    // One signal may stand for several waiting connections, so they are taken until none is left.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        ++m_connectionCount;
        ++m_openCount;
        // The readyRead handler holds the state, so it lives as long as that handler and goes with
        // the socket.
        auto state = std::make_shared<ConnectionState>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, state] {
            readRequest(socket, *state);
        });
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this](qint64 bytes) { m_bytesSent += bytes; });
        // This runs inside the socket's own signal, so deletion is left to the event loop.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
            --m_openCount;
            socket->deleteLater();
        });
    }
}

void LoopbackHttpServer::readRequest(QTcpSocket* socket, ConnectionState& state)
{
    // Bytes after the first request head are read and ignored.
    const QByteArray bytes = socket->readAll();
    if (state.answered)
        return;
    state.head += bytes;
    // The search covers everything gathered so far, because the blank line may be split between
    // two reads.
    const auto end = state.head.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    // Set before the script runs, so later bytes on this connection cannot start it again.
    state.answered = true;
    m_requests.push_back(parseHead(std::string_view(state.head.constData(), static_cast<std::size_t>(end))));
    runScript(socket, m_script, 0);
}

// Runs the steps from index next on. The script is taken by value because a step that has to wait
// moves it into a callback that outlives this call.
void LoopbackHttpServer::runScript(QTcpSocket* socket, Script script, std::size_t next)
{
    for (; next < script.size(); ++next) {
        if (const auto* send = std::get_if<Send>(&script[next])) {
            socket->write(send->bytes);
        } else if (auto* stream = std::get_if<Stream>(&script[next])) {
            // With pieces of 1000 bytes, another is written while 999 wait but not while 1000 do.
            // The count goes down in this call's own copy, so the callback below carries on with
            // what is left.
            while (stream->count > 0 && socket->bytesToWrite() < stream->piece.size()) {
                socket->write(stream->piece);
                --stream->count;
            }
            if (stream->count > 0) {
                // Goes on from this step, with what is left of it, once the socket has
                // passed something on; unless the socket is gone by then.
                auto resumed = std::make_shared<QMetaObject::Connection>();
                *resumed = QObject::connect(socket, &QTcpSocket::bytesWritten, socket,
                                            [this, socket, resumed, script = std::move(script), next]() mutable {
                                                // Disconnecting first makes each wait resume once;
                                                // the call that follows may connect a new handler
                                                // for the next wait.
                                                QObject::disconnect(*resumed);
                                                runScript(socket, std::move(script), next);
                                            });
                return;
            }
        } else if (const auto* pause = std::get_if<Pause>(&script[next])) {
            // Continues later unless the socket is gone by then (the timer's context).
            QTimer::singleShot(pause->duration, socket, [this, socket, script = std::move(script), next]() mutable {
                // A pause is finished when its timer fires, so the script goes on with the next
                // step, whereas a stream resumes at its own step.
                runScript(socket, std::move(script), next + 1);
            });
            return;
        } else {
            // disconnectFromHost() lets waiting bytes go out before it closes. Steps after a Close
            // are not run.
            socket->disconnectFromHost();
            return;
        }
    }
}

// A condition that already holds returns without running the loop. Otherwise it is tested every 10
// milliseconds and once more at the end, so it must bear being called repeatedly.
bool processEventsUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    if (condition())
        return true;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(std::chrono::milliseconds(10));
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition() || std::chrono::steady_clock::now() >= deadline)
            loop.quit();
    });
    poll.start();
    loop.exec();
    return condition();
}

} // namespace wendrel::test
