#pragma once

#include "status_models.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <expected>

namespace wendrel {

struct WendrelConfig;

// How long one status request may take. The page waits for the status before it shows
// a freshly loaded configuration, so a daemon that hangs must not hold it for long; the
// daemon runs on this machine and answers in milliseconds when it is well.
struct ControlTimeouts {
    // From the start of the call until the request has been written to a connection:
    // covers name lookup and connecting.
    std::chrono::milliseconds connect{2000};
    // From the start of the call until the whole answer has arrived.
    std::chrono::milliseconds exchange{3000};
};

// Fetches the daemon's status document: one GET /status at the control host and port
// that a configuration names, decoded into a DaemonStatus.
//
// The client owns nothing between calls; its only data are the time limits, fixed when
// it is built (tests shorten them). Each call owns its own QNetworkAccessManager and
// therefore its own connection, from the start of the call until just before it
// completes: on every path the manager is closed forcibly (open replies aborted,
// connections torn down, not left to a keep-alive cache) before the caller sees the
// outcome. Calls share nothing and may overlap.
//
// Calls run as coroutines on the calling thread's Qt event loop and start no thread of
// their own (Qt's network stack may use one internally).
class ControlClient {
public:
    ControlClient() = default;
    explicit ControlClient(ControlTimeouts timeouts) : m_timeouts(timeouts) {}

    // Reads only `config.host` and `config.port`, and copies them before the first
    // suspension: the caller's record need not outlive the call, nor the client.
    // Fails, each with its StatusError::Kind, when the URL cannot be formed (an empty
    // host, a bare IPv6 literal: write [::1]), when the daemon cannot be reached or the
    // connection breaks, when a time limit passes, when the body is not UTF-8 (whatever
    // charset the headers name), when the status is not 200 (message: "wendrel daemon
    // returned <code>: <whole body>"), when the body is not a JSON object, or when the
    // object is not a status document.
    QCoro::Task<std::expected<DaemonStatus, StatusError>> fetchStatus(const WendrelConfig& config) const;

private:
    ControlTimeouts m_timeouts;
};

} // namespace wendrel
