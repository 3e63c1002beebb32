#pragma once

#include "base/file_descriptor.h"

#include <QByteArray>
#include <QFutureWatcher>
#include <QSocketNotifier>

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include <sys/socket.h>

namespace wendrel {

// One outgoing TCP connection, made and used on the calling thread's event loop without
// ever blocking it: the socket is non-blocking and two socket notifiers say when it can
// be written or read. It does what the control client needs and no more: connect to a
// host and port, send a few bytes, read what comes back, and close at once.
//
// The status layer talks to a daemon on this machine, once per load; Qt Network, with
// the proxy and Kerberos libraries it brings, would be loaded at every start for that
// one request. Here the system's sockets serve.
//
// A host given by name is looked up on a thread of a pool of this class's own, since
// the system's lookup blocks and cannot be stopped: a connection closed meanwhile just
// stops waiting, and the lookup ends there by itself. An IP address, as the default
// 127.0.0.1, is read on the spot. The addresses are tried in the order the lookup gives,
// each until it is refused or unreachable; how long to wait for one is the caller's
// to limit.
//
// The handlers run on the calling thread, from the event loop or from within
// connectTo() and send(). A handler may close the connection, but must not destroy it.
class TcpConnection {
public:
    struct Handlers {
        // The connection is open: send() may be called.
        std::function<void()> connected;
        // Everything given to send() has been handed to the system.
        std::function<void()> sent;
        // read() has something to report: bytes, the end of the stream or an error.
        std::function<void()> readable;
        // No address of the host could be reached, or sending failed: why, in words
        // ("Connection refused").
        std::function<void(const std::string& why)> failed;
    };

    // What one read() found.
    struct Received {
        enum class State { bytes, drained, ended, failed };
        State state = State::drained;
        std::size_t count = 0; // with bytes: how many were put into the buffer
        std::string why;       // with failed: the system's words
    };

    explicit TcpConnection(Handlers handlers);
    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // Starts connecting; only once per connection. `host` is an IP address (an IPv6
    // one without brackets) or an ASCII host name.
    void connectTo(const std::string& host, unsigned short port);

    // Sends `bytes` once the connection is open, as fast as the system takes them.
    void send(const QByteArray& bytes);

    // Reads what has arrived into `buffer`. `drained` means nothing more for now; a
    // connection the peer closed or reset has `ended`: what it sent before is all.
    Received read(std::span<char> buffer);

    // Closes the socket at once, whatever is unsent or unread, and ends any wait for a
    // lookup. No handler runs after it.
    void close();

    // A socket address the lookup gave.
    struct Address {
        sockaddr_storage storage{};
        socklen_t length = 0;
    };
    // The addresses found for a host, or why there are none.
    struct Lookup {
        std::vector<Address> addresses;
        std::string why;
    };

private:
    enum class Phase { idle, lookingUp, connecting, open, closed };

    void lookedUp(Lookup lookup);
    void connectNext();
    void writable();
    void flush();
    void fail(const std::string& why);
    void releaseSocket();

    Handlers m_handlers;
    Phase m_phase = Phase::idle;
    FileDescriptor m_socket;
    std::vector<Address> m_addresses;
    std::size_t m_nextAddress = 0;
    int m_lastConnectError = 0;
    QByteArray m_unsent;
    QSocketNotifier m_readNotifier{QSocketNotifier::Read};
    QSocketNotifier m_writeNotifier{QSocketNotifier::Write};
    QFutureWatcher<Lookup> m_lookup;
};

} // namespace wendrel
