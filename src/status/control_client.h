#pragma once

#include "status_models.h"

#include <QCoro/QCoroTask>

#include <chrono>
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
    // its body trickles in.
    std::chrono::milliseconds exchange{3000};
    // The most bytes an answer's body may hold (as read, after any transfer or content
    // encoding is undone), whatever its status code. A status of 10,000 rules is about
    // 3.5 MB. A longer answer is refused as soon as that is known: when its
    // Content-Length names more, or once more has arrived; the rest is never read.
    std::int64_t maxBodyBytes = 16 * 1024 * 1024;
};

// Fetches the daemon's status document: one GET /status at the control host and port
// that a configuration names, decoded into a DaemonStatus.
//
// The client owns nothing between calls; its only data are the limits, fixed when it is
// built (tests shorten them). Each call owns its own QNetworkAccessManager and
// therefore its own connection, from the start of the call until just before it
// completes: on every path the manager is closed forcibly (open replies aborted,
// connections torn down, not left to a keep-alive cache) before the caller sees the
// outcome. It holds the answer's body once, in one buffer that it fills as the body
// arrives and that the decoder then reads in place. Calls share nothing and may overlap.
//
// Calls run as coroutines on the calling thread's Qt event loop and start no thread of
// their own (Qt's network stack may use one internally).
class ControlClient {
public:
    ControlClient() = default;
    explicit ControlClient(ControlLimits limits) : m_limits(limits) {}

    // Reads only `config.host` and `config.port`, and copies them before the first
    // suspension: the caller's record need not outlive the call, nor the client.
    // Fails, each with its StatusError::Kind, when the URL cannot be formed (an empty
    // host, a bare IPv6 literal: write [::1]), when the daemon cannot be reached or the
    // connection breaks, when a time limit passes, when the body is longer than the
    // limit (message: "the daemon's answer from <url> is larger than <limit>, the most
    // this client reads", the limit as "16 MiB" or "<n> bytes"), when the body is not
    // UTF-8 (whatever charset the headers name), when the status is not 200 (message:
    // "wendrel daemon returned <code>: <whole body>"), when the body is not a JSON
    // object, or when the object is not a status document. The body is read in full
    // and checked before the status code is looked at.
    QCoro::Task<std::expected<DaemonStatus, StatusError>> fetchStatus(const WendrelConfig& config) const;

private:
    ControlLimits m_limits;
};

} // namespace wendrel
