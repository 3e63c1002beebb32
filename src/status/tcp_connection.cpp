#include "tcp_connection.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace wendrel {
namespace {

std::string systemText(int error)
{
    return std::generic_category().message(error);
}

// The addresses of `host`, for `port`, or why there are none. With `numericOnly` the
// host must be an IP address; nothing is asked of the network or of name services.
TcpConnection::Lookup lookUp(const std::string& host, unsigned short port, bool numericOnly)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV | (numericOnly ? AI_NUMERICHOST : 0);
    addrinfo* found = nullptr;
    const int result = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    TcpConnection::Lookup lookup;
    if (result != 0) {
        lookup.why = result == EAI_SYSTEM ? systemText(errno) : ::gai_strerror(result);
        return lookup;
    }
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        TcpConnection::Address address;
        std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
        address.length = entry->ai_addrlen;
        lookup.addresses.push_back(address);
    }
    ::freeaddrinfo(found);
    return lookup;
}

// Lookups of names run here rather than on Qt's global pool, whose few threads decode
// answers and paint shadows: a name server that does not answer holds its thread for
// seconds. The pool is never destroyed, so that such a lookup holds up neither a
// connection that no longer waits for it nor the program's exit.
QThreadPool& lookupPool()
{
    static QThreadPool* const pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(4);
        return created;
    }();
    return *pool;
}

// A non-blocking stream socket that is not inherited by child processes and whose
// writes to a closed peer fail instead of raising SIGPIPE.
FileDescriptor openSocket(int family)
{
    FileDescriptor socket(::socket(family, SOCK_STREAM, IPPROTO_TCP));
    if (!socket)
        return socket;
    const int fd = socket.get();
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
        const int error = errno;
        socket.reset();
        errno = error;
        return socket;
    }
#ifdef SO_NOSIGPIPE
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    return socket;
}

TcpConnection::Received received(TcpConnection::Received::State state, std::size_t count = 0, std::string why = {})
{
    return TcpConnection::Received{.state = state, .count = count, .why = std::move(why)};
}

#ifdef MSG_NOSIGNAL
constexpr int sendFlags = MSG_NOSIGNAL;
#else
constexpr int sendFlags = 0;
#endif

} // namespace

TcpConnection::TcpConnection(Handlers handlers) : m_handlers(std::move(handlers))
{
    // The notifiers start without a socket, and so disabled.
    QObject::connect(&m_readNotifier, &QSocketNotifier::activated, [this] {
        if (m_phase == Phase::open)
            m_handlers.readable();
    });
    QObject::connect(&m_writeNotifier, &QSocketNotifier::activated, [this] { writable(); });
    QObject::connect(&m_lookup, &QFutureWatcherBase::finished, [this] {
        if (m_phase == Phase::lookingUp)
            lookedUp(m_lookup.result());
    });
}

TcpConnection::~TcpConnection()
{
    close();
}

void TcpConnection::connectTo(const std::string& host, unsigned short port)
{
    if (m_phase != Phase::idle)
        return;
    Lookup numeric = lookUp(host, port, true);
    if (!numeric.addresses.empty()) {
        lookedUp(std::move(numeric));
        return;
    }
    m_phase = Phase::lookingUp;
    m_lookup.setFuture(QtConcurrent::run(&lookupPool(), [host, port] { return lookUp(host, port, false); }));
}

void TcpConnection::lookedUp(Lookup lookup)
{
    if (lookup.addresses.empty()) {
        fail(lookup.why.empty() ? "Host not found" : lookup.why);
        return;
    }
    m_phase = Phase::connecting;
    m_addresses = std::move(lookup.addresses);
    m_nextAddress = 0;
    connectNext();
}

// Tries the addresses from the next one on, until a connection is open or under way; a
// refusal moves on at once, a wait ends in writable().
void TcpConnection::connectNext()
{
    while (m_nextAddress < m_addresses.size()) {
        const Address& address = m_addresses[m_nextAddress++];
        m_socket = openSocket(address.storage.ss_family);
        if (!m_socket) {
            m_lastConnectError = errno;
            continue;
        }
        const int fd = m_socket.get();
        m_readNotifier.setSocket(fd);
        m_writeNotifier.setSocket(fd);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0) {
            m_phase = Phase::open;
            m_readNotifier.setEnabled(true);
            m_handlers.connected();
            return;
        }
        if (errno == EINPROGRESS || errno == EINTR) {
            m_writeNotifier.setEnabled(true);
            return;
        }
        m_lastConnectError = errno;
        releaseSocket();
    }
    fail(systemText(m_lastConnectError != 0 ? m_lastConnectError : ECONNREFUSED));
}

void TcpConnection::writable()
{
    if (m_phase == Phase::connecting) {
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(m_socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        if (error != 0) {
            m_lastConnectError = error;
            releaseSocket();
            connectNext();
            return;
        }
        // No error yet is not yet connected: a socket with a peer is.
        sockaddr_storage peer{};
        socklen_t peerLength = sizeof peer;
        if (::getpeername(m_socket.get(), reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
            return;
        m_phase = Phase::open;
        m_writeNotifier.setEnabled(false);
        m_readNotifier.setEnabled(true);
        m_handlers.connected();
        return;
    }
    if (m_phase == Phase::open)
        flush();
}

void TcpConnection::send(const QByteArray& bytes)
{
    if (m_phase != Phase::open)
        return;
    m_unsent += bytes;
    flush();
}

void TcpConnection::flush()
{
    while (!m_unsent.isEmpty()) {
        const ssize_t written =
            ::send(m_socket.get(), m_unsent.constData(), static_cast<std::size_t>(m_unsent.size()), sendFlags);
        if (written >= 0) {
            m_unsent.remove(0, written);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            m_writeNotifier.setEnabled(true);
            return;
        }
        if (errno == EPIPE || errno == ECONNRESET) {
            // The peer has gone. Whatever it sent before is still to be read, and
            // reading ends with the end of the stream: that decides the outcome.
            m_unsent.clear();
            m_writeNotifier.setEnabled(false);
            return;
        }
        fail(systemText(errno));
        return;
    }
    m_writeNotifier.setEnabled(false);
    m_handlers.sent();
}

TcpConnection::Received TcpConnection::read(std::span<char> buffer)
{
    using State = Received::State;
    if (m_phase != Phase::open)
        return received(State::drained);
    for (;;) {
        const ssize_t count = ::recv(m_socket.get(), buffer.data(), buffer.size(), 0);
        if (count > 0)
            return received(State::bytes, static_cast<std::size_t>(count));
        if (count == 0)
            return received(State::ended);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return received(State::drained);
        // A reset is how many peers end a connection they are done with; as with a
        // close, what arrived before it is all there is.
        if (errno == ECONNRESET)
            return received(State::ended);
        return received(State::failed, 0, systemText(errno));
    }
}

void TcpConnection::fail(const std::string& why)
{
    close();
    m_handlers.failed(why);
}

void TcpConnection::close()
{
    // A lookup still running ends by itself; its result finds the connection closed.
    m_phase = Phase::closed;
    releaseSocket();
}

void TcpConnection::releaseSocket()
{
    // A notifier must let go of a socket before it is closed, whose number the system
    // may give to the next one at once.
    m_readNotifier.setEnabled(false);
    m_writeNotifier.setEnabled(false);
    m_socket.reset();
}

} // namespace wendrel
