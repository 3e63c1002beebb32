#pragma once

#include "status_document_reader.h"
#include "status_models.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>

namespace wendrel {

struct WendrelConfig;

// What one status request may take. The page waits for the status before it shows a
// freshly loaded configuration, so a daemon that hangs, or floods the client with an
// endless answer, must hold it neither long nor with much memory; the daemon runs on
// this machine and answers in milliseconds with a few megabytes at most when it is well.
struct ControlLimits {
    // From the start of the call until the request has been written to a connection:
    // covers name lookup and connecting.
    std::chrono::milliseconds connect{2000};
    // From the start of the call until the whole answer has arrived, however slowly
    // its head or body trickles in.
    std::chrono::milliseconds exchange{3000};
    // The most bytes an answer's body may hold (after any chunked framing is taken
    // off), whatever its status code. A status of 10,000 rules is about 3.5 MB. A
    // longer answer is refused as soon as that is known: when its Content-Length or a
    // chunk's size names more, or once more has arrived; the rest is never read.
    std::int64_t maxBodyBytes = 16 * 1024 * 1024;
    // The most bytes of head an answer may have: its status line and header lines,
    // with any interim (1xx) answers before it and the trailer after a chunked body.
    // Real heads take a few hundred bytes.
    std::int64_t maxHeadBytes = 64 * 1024;
    // The most rule entries a status document may list (see maxStatusRules).
    std::size_t maxRules = maxStatusRules;
};

// Fetches the daemon's status document: one GET /status at the control host and port
// that a configuration names, decoded into a DaemonStatus.
//
// The client owns nothing between calls; its only data are the limits, fixed when it is
// built (tests shorten them). Each call owns one TCP connection, from the start of the
// call until just before it completes, and the timers that bound it; on every path the
// connection is closed before the caller sees the outcome.
// Calls share nothing and may overlap.
//
// It speaks just enough HTTP/1.1 for this one request, on a TcpConnection of the
// calling thread, rather than through QNetworkAccessManager: the manager reads on a
// thread of its own that the calling thread cannot interrupt (a head that never ends
// kept it reading, and the calling thread waiting for it, past any limit), follows
// redirects to wherever they point, and asks for and inflates compressed bodies. Here the
// socket is non-blocking, every byte is read on the calling thread's event loop within
// the call's time, no redirect is followed (a 3xx is an answer whose status is not
// 200), and nothing compressed is asked for or read.
//
// The answer's body is held once, in one buffer, and then moved to a thread of Qt's
// global pool, which checks it as UTF-8 and decodes it while the calling thread's event
// loop runs on; the call resumes when that has ended, so no work of a call outlives it
// (a call whose caller drops it meanwhile leaves the pool to finish and free it).
// A host given by name is looked up on the connection's own pool of threads, since a
// lookup cannot be stopped: an abandoned one ends there by itself. An IP address, as
// the default 127.0.0.1, needs none.
class ControlClient {
public:
    ControlClient() = default;
    explicit ControlClient(ControlLimits limits) : m_limits(limits) {}

    // Reads only `config.host` and `config.port`, and copies them before the first
    // suspension: the caller's record need not outlive the call, nor the client.
    // Fails, each with its StatusError::Kind, when the URL cannot be formed (an empty
    // host, a bare IPv6 literal: write [::1]), when the daemon cannot be reached, the
    // connection breaks or the answer is not HTTP/1 (message: "cannot reach the wendrel
    // daemon at <url>: <why>"), when a time limit passes, when the body is longer than
    // its limit (message: "the daemon's answer from <url> is larger than <limit>, the
    // most this client reads", the limit as "16 MiB", "64 KiB" or "<n> bytes") or the
    // head longer than its own ("the head of the daemon's answer from <url> is larger
    // than ..."), when the body comes compressed or in a transfer coding other than
    // chunked ("the daemon's answer from <url> comes with Content-Encoding: gzip, which
    // this client neither asks for nor reads"), or is not UTF-8 (whatever charset the
    // headers name), when the status is not 200 (message: "wendrel daemon returned
    // <code>: <whole body>"; redirects included), when the body is not a JSON object,
    // or when the object is not a status document or lists more rules than the limit.
    // The body is read in full and checked before the status code is looked at.
    [[nodiscard]] QCoro::Task<std::expected<DaemonStatus, StatusError>> fetchStatus(const WendrelConfig& config) const;

private:
    ControlLimits m_limits;
};

} // namespace wendrel
