#pragma once

#include "timestamp.h"

#include "base/immutable_list.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace wendrel {

// A failed status request or a status document that cannot be decoded. `message` is
// the whole text form; `kind` tells which step failed.
struct StatusError {
    enum class Kind : std::uint8_t {
        address,  // no URL can be formed from the configured host and port
        network,  // refused, unreachable, unresolved, broken before the answer was whole, or not HTTP/1
        timeout,  // the daemon did not connect or answer within the client's limits
        tooLarge, // the answer's head or body is longer, or it lists more rules, than the client reads
        encoding, // the body is not UTF-8, or comes compressed or in a coding the client does not read
        http,     // a status code other than 200
        format,   // the body is not JSON
        type,     // the JSON value is not an object
        document, // the object is not a status document
    };

    Kind kind;
    std::string message;

    friend bool operator==(const StatusError&, const StatusError&) = default;
};

// The daemon's status documents are decoded strictly, unlike the configuration file:
// a value of the wrong kind fails the whole document (a float is never an integer, a
// text never an integer or a boolean), and defaults fill in only for keys that are
// missing or null. Keys the records do not name are ignored. The message of a failure
// starts with where it was found ("rules[1].source_port: ...").
//
// Integers are 64-bit signed; a JSON integer beyond that range is refused like a
// value of the wrong kind. A text field takes any other kind in its compact JSON text
// (7 -> "7", true -> "true", 1.5 -> "1.5", [1] -> "[1]"); a timestamp field does the
// same and then reads that text as a timestamp.

// The live state of one rule, as the daemon serves it.
struct RuleStatus {
    std::string name;
    std::int64_t sourcePort;
    std::int64_t targetPort;
    bool enabled;
    bool listenerBound;
    bool processRunning;
    bool ready;
    std::int64_t activeConnections;
    std::optional<Timestamp> lastActivityAt;
    std::int64_t idleTimeoutSeconds;
    std::optional<std::int64_t> pid;
    std::string message;

    [[nodiscard]] static std::expected<RuleStatus, StatusError> fromJson(const nlohmann::ordered_json& object);
    // The entry at rules[index] of a status document, read as DaemonStatus::fromJson
    // reads each of its entries: it must be an object, and a failure's message starts
    // with "rules[<index>]". For readers that take the entries one at a time.
    [[nodiscard]] static std::expected<RuleStatus, StatusError> fromJsonAt(const nlohmann::ordered_json& entry, std::size_t index);
    // All twelve keys, always, in field order; null for an absent time or pid.
    [[nodiscard]] nlohmann::ordered_json toJson() const;

    friend bool operator==(const RuleStatus&, const RuleStatus&) = default;
};

// The daemon's whole status document: its configuration file, its start and one entry
// per rule in the daemon's order. Entries are never changed once decoded, so a status
// and its entries may be shared freely.
struct DaemonStatus {
    std::string configPath;
    Timestamp startedAt;
    ImmutableList<RuleStatus> rules;

    [[nodiscard]] static std::expected<DaemonStatus, StatusError> fromJson(const nlohmann::ordered_json& object);
    [[nodiscard]] nlohmann::ordered_json toJson() const;

    friend bool operator==(const DaemonStatus&, const DaemonStatus&) = default;
};

} // namespace wendrel
