#include "control_client.h"

#include "status_document_reader.h"

#include "base/text.h"
#include "config/wendrel_config.h"

#include <QCoro/QCoroSignal>

#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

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

// http://<host>:<port>/status with the host inserted unchanged, as the configuration
// file documents it: an IPv6 literal must be written in brackets.
std::expected<QUrl, StatusError> statusUrl(const std::string& host, std::int64_t port)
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

// Owns one call's QNetworkAccessManager and closes it forcibly when the call ends,
// whichever way it ends.
class CallNetwork {
public:
    // The daemon runs on this machine: asking the desktop's proxy settings which
    // proxy reaches it would only cost time (libproxy reads them on every call), and
    // a proxy could not reach its loopback address anyway.
    CallNetwork() { m_manager->setProxy(QNetworkProxy::NoProxy); }
    CallNetwork(const CallNetwork&) = delete;
    CallNetwork& operator=(const CallNetwork&) = delete;

    ~CallNetwork()
    {
        // Deleting a reply that has not finished never emits finished(), so a coroutine
        // waiting for it would never be resumed: abort every open reply first. Then drop
        // the connection cache, which tears down connections that keep-alive would
        // otherwise hold open, before the manager itself goes.
        for (QNetworkReply* reply : m_manager->findChildren<QNetworkReply*>()) {
            if (!reply->isFinished())
                reply->abort();
        }
        m_manager->clearConnectionCache();
    }

    QNetworkAccessManager* operator->() const { return m_manager.get(); }

private:
    std::unique_ptr<QNetworkAccessManager> m_manager = std::make_unique<QNetworkAccessManager>();
};

// "16 MiB" for a whole number of mebibytes, "<n> bytes" otherwise.
std::string byteCountText(std::int64_t bytes)
{
    constexpr std::int64_t mebibyte = 1024 * 1024;
    if (bytes > 0 && bytes % mebibyte == 0)
        return std::to_string(bytes / mebibyte) + " MiB";
    return std::to_string(bytes) + " bytes";
}

enum class Overrun : std::uint8_t { none, connect, exchange, body };

// What one exchange brought: why it was cut short, if it was, and the body read so far.
// The body keeps statusTextPadding bytes of spare capacity after its end, so that the
// decoder reads it where it is.
struct Received {
    Overrun overrun = Overrun::none;
    std::string body;
};

// Waits until `reply` has finished, taking its body as it arrives. Aborts it when it has
// not sent its request within the connect limit, not finished within the exchange limit,
// or announces or brings a body longer than the body limit, and says which.
//
// Taking the body on every readyRead holds it in one place, this buffer, and sees its
// size grow: readAll() at the end would copy Qt's buffer of the whole body, and could
// only look at the size once all of it had come.
//
// The wait resumes through a queued connection, from the event loop rather than from
// inside the reply's own finished() emission, so the caller may delete the reply and
// its manager as soon as it has read the answer.
QCoro::Task<Received> receive(QNetworkReply* reply, ControlLimits limits)
{
    // Without a bound, Qt's network thread reads the answer as fast as it comes and queues
    // it for this thread: a flooding daemon would fill memory with data for a reply that
    // the cap has already aborted, and the abort would wait behind that queue. With one,
    // Qt stops reading the socket while this much waits unread.
    reply->setReadBufferSize(1024 * 1024);

    Received received;
    const auto giveUp = [reply, &received](Overrun why) {
        // A timer may fire after the reply finished but before this coroutine resumed.
        if (reply->isFinished())
            return;
        received.overrun = why;
        reply->abort();
    };
    const QDeadlineTimer deadline(limits.exchange);
    const auto maxBody = static_cast<std::size_t>(std::max<std::int64_t>(limits.maxBodyBytes, 0));
    const auto takeBody = [&] {
        if (received.overrun != Overrun::none)
            return;
        // The exchange limit holds over the whole transfer: a body still arriving after
        // it is cut off here too, wherever the timer's event waits in the queue.
        if (deadline.hasExpired()) {
            giveUp(Overrun::exchange);
            if (received.overrun != Overrun::none)
                return;
        }
        const qint64 available = reply->bytesAvailable();
        if (available <= 0)
            return;
        std::string& body = received.body;
        const std::size_t held = body.size();
        const auto arriving = static_cast<std::size_t>(available);
        if (arriving > maxBody - held) {
            giveUp(Overrun::body);
            return;
        }
        // reserve() grows the capacity geometrically, so appending stays linear.
        body.reserve(held + arriving + statusTextPadding);
        body.resize_and_overwrite(held + arriving, [&](char* data, std::size_t) {
            const qint64 read = reply->read(data + held, available);
            return held + static_cast<std::size_t>(std::max<qint64>(read, 0));
        });
    };
    const auto checkLength = [&] {
        bool known = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (!known || length < 0)
            return;
        if (static_cast<std::uint64_t>(length) > maxBody)
            giveUp(Overrun::body);
        else
            received.body.reserve(static_cast<std::size_t>(length) + statusTextPadding);
    };

    // The connections end with this frame, before `received` and the lambdas go.
    QObject receiver;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &receiver, checkLength);
    QObject::connect(reply, &QNetworkReply::readyRead, &receiver, takeBody);
    QTimer connectTimer;
    QTimer exchangeTimer;
    connectTimer.setSingleShot(true);
    exchangeTimer.setSingleShot(true);
    QObject::connect(&connectTimer, &QTimer::timeout, reply, [&giveUp] { giveUp(Overrun::connect); });
    QObject::connect(&exchangeTimer, &QTimer::timeout, reply, [&giveUp] { giveUp(Overrun::exchange); });
    // Written means connected; a redirect's later requests fall under the exchange limit.
    QObject::connect(reply, &QNetworkReply::requestSent, &connectTimer, &QTimer::stop);
    connectTimer.start(limits.connect);
    exchangeTimer.start(limits.exchange);

    if (!reply->isFinished())
        co_await qCoro(reply, &QNetworkReply::finished);
    // Whatever came with the end and was not announced by readyRead yet.
    takeBody();
    co_return std::move(received);
}

// Whether the reply holds a whole answer. Qt reports an HTTP error status as an error
// too (404 as ContentNotFoundError, 500 as InternalServerError); those are answers to
// read. No status line, a network-layer error (refused, closed mid-body, ...) or a
// protocol error (a garbled answer) means there is none.
bool isWholeAnswer(const QNetworkReply& reply)
{
    if (!reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return false;
    const int error = reply.error();
    const bool networkLayer = error >= QNetworkReply::ConnectionRefusedError
                              && error <= QNetworkReply::UnknownNetworkError;
    const bool protocol = error >= QNetworkReply::ProtocolUnknownError
                          && error <= QNetworkReply::ProtocolFailure;
    return !networkLayer && !protocol;
}

std::expected<DaemonStatus, StatusError> readAnswer(const QNetworkReply& reply, const Received& received,
                                                    ControlLimits limits)
{
    const std::string url = reply.url().toString().toStdString();
    switch (received.overrun) {
    case Overrun::connect:
        return std::unexpected(failure(StatusError::Kind::timeout,
                                       "no connection to the wendrel daemon at " + url + " within "
                                           + durationText(limits.connect)));
    case Overrun::exchange:
        return std::unexpected(failure(StatusError::Kind::timeout,
                                       "no whole answer from the wendrel daemon at " + url
                                           + " within " + durationText(limits.exchange)));
    case Overrun::body:
        return std::unexpected(failure(StatusError::Kind::tooLarge,
                                       "the daemon's answer from " + url + " is larger than "
                                           + byteCountText(limits.maxBodyBytes) + ", the most this client reads"));
    case Overrun::none:
        break;
    }
    if (!isWholeAnswer(reply))
        return std::unexpected(failure(StatusError::Kind::network,
                                       "cannot reach the wendrel daemon at " + url + ": "
                                           + reply.errorString().toStdString()));

    // The body is taken as UTF-8 whatever charset the headers name, and checked before
    // the status code: an error page that is not text is a broken answer, not a message.
    const std::string& body = received.body;
    if (!text::isValidUtf8(body))
        return std::unexpected(failure(StatusError::Kind::encoding,
                                       "the daemon's answer from " + url + " is not UTF-8"));

    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200)
        return std::unexpected(failure(StatusError::Kind::http,
                                       "wendrel daemon returned " + std::to_string(status) + ": " + body));
    return decodeStatusDocument(body);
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

    // Declared before the reply is used, so that it closes after the answer has been
    // read and before the caller is resumed, on every path out of here.
    const CallNetwork network;
    QNetworkReply* reply = network->get(QNetworkRequest(*url));
    const Received received = co_await receive(reply, limits);
    co_return readAnswer(*reply, received, limits);
}

} // namespace wendrel
