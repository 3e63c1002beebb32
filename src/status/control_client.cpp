#include "control_client.h"

#include "http_answer_reader.h"
#include "status_document_reader.h"
#include "tcp_connection.h"

#include "base/text.h"
#include "coro/owner_guard.h"
#include "config/wendrel_config.h"

#include <QCoro/QCoroFuture>

#include <QDeadlineTimer>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <coroutine>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace wendrel {
namespace {

StatusError failure(StatusError::Kind kind, std::string message)
{
    return StatusError{.kind = kind, .message = std::move(message)};
}

std::string durationText(std::chrono::milliseconds duration)
{
    return std::to_string(duration.count()) + " ms";
}

// "16 MiB" for a whole number of mebibytes, "64 KiB" for one of kibibytes, "<n> bytes"
// otherwise.
std::string byteCountText(std::int64_t bytes)
{
    constexpr std::int64_t kibibyte = 1024;
    constexpr std::int64_t mebibyte = 1024 * kibibyte;
    if (bytes > 0 && bytes % mebibyte == 0)
        return std::to_string(bytes / mebibyte) + " MiB";
    if (bytes > 0 && bytes % kibibyte == 0)
        return std::to_string(bytes / kibibyte) + " KiB";
    return std::to_string(bytes) + " bytes";
}

std::size_t sizeLimit(std::int64_t limit)
{
    return static_cast<std::size_t>(std::max<std::int64_t>(limit, 0));
}

// http://<host>:<port>/status with the host inserted unchanged, as the configuration
// file documents it: an IPv6 literal must be written in brackets.
[[nodiscard]] std::expected<QUrl, StatusError> statusUrl(const std::string& host, std::int64_t port)
{
    if (host.empty())
        return std::unexpected(failure(StatusError::Kind::address, "no control host is configured"));
    const std::string text = "http://" + host + ":" + std::to_string(port) + "/status";
    const auto refused = [&] {
        return std::unexpected(failure(StatusError::Kind::address, "cannot form a URL from " + text));
    };
    if (!text::isValidUtf8(host))
        return refused();
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    // A host that carries URL syntax of its own would be read as something else: a
    // bare ::1 leaves no valid port, but "a/b" or "u@h" would quietly name another
    // place. Only a URL that reads back as exactly this host, port and path is used.
    if (!url.isValid() || url.host().isEmpty() || url.port() != port || !url.userInfo().isEmpty()
        || url.path() != QLatin1String("/status") || url.hasQuery() || url.hasFragment())
        return refused();
    return url;
}

// The one request: no Accept-Encoding, so that no compressed body is asked for, and
// "Connection: close", so that the daemon does not keep the connection for another.
QByteArray statusRequest(const QUrl& url)
{
    return "GET /status HTTP/1.1\r\nHost: " + url.authority(QUrl::FullyEncoded).toLatin1()
           + "\r\nAccept: application/json\r\nConnection: close\r\n\r\n";
}

// A whole answer: its status code and its body, with statusTextPadding bytes of spare
// capacity after the body so that the decoder reads it where it is.
struct Answer {
    int status = 0;
    std::string body;
};

// One call's connection: connects, writes the request, reads the answer into an
// HttpAnswerReader and ends, on the first of: a whole answer, a failed one, a broken
// connection or a passed time limit. Ending closes the connection at once.
//
// Every step runs in a handler of the connection or in a slot of a timer, on the
// calling thread; none reads more than readPerTurn bytes, so the event loop keeps
// running between them and a flood waits in the system's buffers. The coroutine that
// waits is resumed through a queued call, from the event loop rather than from inside
// a handler of the connection, so that it may destroy the connection.
class StatusExchange {
public:
    StatusExchange(const QUrl& url, ControlLimits limits)
        : m_url(url.toString().toStdString())
        , m_host(url.host(QUrl::FullyEncoded).toStdString())
        , m_port(static_cast<unsigned short>(url.port()))
        , m_request(statusRequest(url))
        , m_limits(limits)
        , m_deadline(limits.exchange)
        , m_reader({.maxHeadBytes = sizeLimit(limits.maxHeadBytes),
                    .maxBodyBytes = sizeLimit(limits.maxBodyBytes),
                    .bodyPadding = statusTextPadding})
        , m_connection({.connected = [this] { m_connection.send(m_request); },
                        // Sent means connected; the rest falls under the exchange limit.
                        .sent = [this] { m_connectTimer.stop(); },
                        .readable = [this] { read(); },
                        .failed = [this](const std::string& why) { unreachable(why); }})
    {
        // A coarse timer may fire up to 5% early: the limits are what the call promises.
        m_connectTimer.setSingleShot(true);
        m_connectTimer.setTimerType(Qt::PreciseTimer);
        m_exchangeTimer.setSingleShot(true);
        m_exchangeTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_connectTimer, &QTimer::timeout, &m_context, [this] {
            fail(failure(StatusError::Kind::timeout, "no connection to the wendrel daemon at " + m_url + " within "
                                                        + durationText(m_limits.connect)));
        });
        QObject::connect(&m_exchangeTimer, &QTimer::timeout, &m_context, [this] { endForTime(); });
    }

    StatusExchange(const StatusExchange&) = delete;
    StatusExchange& operator=(const StatusExchange&) = delete;
    ~StatusExchange() = default;

    void start()
    {
        m_connectTimer.start(m_limits.connect);
        m_exchangeTimer.start(m_limits.exchange);
        m_connection.connectTo(m_host, m_port);
    }

    // co_await exchange.ended(): resumes once the exchange has ended.
    struct Ended {
        StatusExchange& exchange;
        bool await_ready() const noexcept { return exchange.m_outcome.has_value(); }
        void await_suspend(std::coroutine_handle<> waiting) noexcept { exchange.m_waiting = waiting; }
        void await_resume() const noexcept {}
    };
    Ended ended() { return Ended{*this}; }

    [[nodiscard]] std::expected<Answer, StatusError> takeOutcome() { return *std::move(m_outcome); }

private:
    // The most bytes one turn of the event loop copies from the connection. Taken in
    // one read where the system has them: each read is a system call, which costs more
    // than copying what it brings.
    static constexpr std::size_t readPerTurn = 256 * 1024;

    void read()
    {
        if (m_outcome)
            return;
        // The exchange limit holds over the whole transfer: bytes still arriving after
        // it end the call here too, wherever the timer's event waits in the queue.
        if (m_deadline.hasExpired()) {
            endForTime();
            return;
        }
        using State = TcpConnection::Received::State;
        if (m_buffer.empty())
            m_buffer.resize(readPerTurn);
        for (std::size_t taken = 0; !m_outcome && taken < readPerTurn;) {
            const TcpConnection::Received received =
                m_connection.read(std::span(m_buffer).first(readPerTurn - taken));
            switch (received.state) {
            case State::bytes:
                taken += received.count;
                m_reader.take(std::string_view(m_buffer.data(), received.count));
                endWithReader();
                break;
            case State::drained:
                return;
            case State::ended:
                m_reader.end();
                endWithReader();
                return;
            case State::failed:
                unreachable(received.why);
                return;
            }
        }
    }

    void endForTime()
    {
        fail(failure(StatusError::Kind::timeout, "no whole answer from the wendrel daemon at " + m_url + " within "
                                                    + durationText(m_limits.exchange)));
    }

    void endWithReader()
    {
        using Outcome = HttpAnswerReader::Outcome;
        switch (m_reader.outcome()) {
        case Outcome::reading:
            return;
        case Outcome::complete:
            end(Answer{.status = m_reader.status(), .body = m_reader.takeBody()});
            return;
        case Outcome::headTooLarge:
            fail(failure(StatusError::Kind::tooLarge, "the head of the daemon's answer from " + m_url
                                                         + " is larger than " + byteCountText(m_limits.maxHeadBytes)
                                                         + ", the most this client reads"));
            return;
        case Outcome::bodyTooLarge:
            fail(failure(StatusError::Kind::tooLarge, "the daemon's answer from " + m_url + " is larger than "
                                                         + byteCountText(m_limits.maxBodyBytes)
                                                         + ", the most this client reads"));
            return;
        case Outcome::encoded:
            fail(failure(StatusError::Kind::encoding, "the daemon's answer from " + m_url + " comes with "
                                                         + m_reader.detail()
                                                         + ", which this client neither asks for nor reads"));
            return;
        case Outcome::malformed:
        case Outcome::cutShort:
            unreachable(m_reader.detail());
            return;
        }
    }

    void fail(StatusError error) { end(std::unexpected(std::move(error))); }

    // The connection failed, or what came over it is not an HTTP/1 answer.
    void unreachable(const std::string& why)
    {
        fail(failure(StatusError::Kind::network, "cannot reach the wendrel daemon at " + m_url + ": " + why));
    }

    void end(std::expected<Answer, StatusError> outcome)
    {
        if (m_outcome)
            return;
        m_outcome = std::move(outcome);
        m_connectTimer.stop();
        m_exchangeTimer.stop();
        // Nothing more is read or sent, and the daemon sees the connection go now.
        m_connection.close();
        if (m_waiting)
            OwnerGuard(&m_context).resumeLater(m_waiting);
    }

    const std::string m_url;
    const std::string m_host; // an IPv6 address without its brackets
    const unsigned short m_port;
    const QByteArray m_request;
    const ControlLimits m_limits;
    const QDeadlineTimer m_deadline;
    HttpAnswerReader m_reader;
    std::vector<char> m_buffer; // what one turn reads, made at the first
    std::optional<std::expected<Answer, StatusError>> m_outcome;
    std::coroutine_handle<> m_waiting;
    // Declared after what their handlers and slots use, so that they go first (none
    // calls back while it is destroyed); the context last, so that a queued
    // resumption is dropped with the exchange.
    TcpConnection m_connection;
    QTimer m_connectTimer;
    QTimer m_exchangeTimer;
    QObject m_context;
};

// What the answer says, read on a thread of the pool: the body is taken as UTF-8
// whatever charset the headers name, and checked before the status code, since an error
// page that is not text is a broken answer, not a message.
[[nodiscard]] std::expected<DaemonStatus, StatusError> readAnswer(const std::string& url, const Answer& answer,
                                                    std::size_t maxRules)
{
    if (!text::isValidUtf8(answer.body))
        return std::unexpected(failure(StatusError::Kind::encoding, "the daemon's answer from " + url + " is not UTF-8"));
    if (answer.status != 200)
        return std::unexpected(failure(StatusError::Kind::http, "wendrel daemon returned " + std::to_string(answer.status)
                                                                    + ": " + answer.body));
    return decodeStatusDocument(answer.body, maxRules);
}

} // namespace

QCoro::Task<std::expected<DaemonStatus, StatusError>> ControlClient::fetchStatus(const WendrelConfig& config) const
{
    // Tasks start eagerly, but nothing guarantees that the caller's record, or this
    // client, is still there after the first suspension: copy what the call needs.
    const std::string host = config.host;
    const std::int64_t port = config.port;
    const ControlLimits limits = m_limits;

    const auto url = statusUrl(host, port);
    if (!url)
        co_return std::unexpected(url.error());

    std::expected<Answer, StatusError> answer;
    {
        // Its scope ends, and the socket with it, before the answer is decoded and
        // before the caller resumes, on every path.
        StatusExchange exchange(*url, limits);
        exchange.start();
        co_await exchange.ended();
        answer = exchange.takeOutcome();
    }
    if (!answer)
        co_return std::unexpected(std::move(answer).error());

    // A body of up to the limit takes a good part of a second to check and decode in
    // the worst case (millions of tiny entries); on the calling thread that would
    // stall its event loop, the window's, for as long. The body moves to the pool's
    // thread and is freed there. What comes back is shared, not copied: a status, or
    // an error page's message, may hold megabytes. (The future is named: g++ 12
    // destroys a temporary of a co_await expression twice.)
    auto reading = QtConcurrent::run(
        [url = url->toString().toStdString(), answer = *std::move(answer), maxRules = limits.maxRules] {
            return std::make_shared<std::expected<DaemonStatus, StatusError>>(readAnswer(url, answer, maxRules));
        });
    const auto read = co_await reading;
    co_return std::move(*read);
}

} // namespace wendrel
