#pragma once

#include "status_models.h"

#include "base/record_fields.h"

#include <cstdint>
#include <tuple>

// The status document's keys, each with the member that holds it and what a missing
// key or null reads as. fromJson, toJson and the two readers that go without a tree
// walk these tables; this is the one place a key is spelt.
namespace wendrel {

template <>
struct Fields<RuleStatus> {
    static constexpr std::tuple all{
        field("name", &RuleStatus::name, ""),
        field("source_port", &RuleStatus::sourcePort, std::int64_t{0}),
        field("target_port", &RuleStatus::targetPort, std::int64_t{0}),
        field("enabled", &RuleStatus::enabled, true),
        field("listener_bound", &RuleStatus::listenerBound, false),
        field("process_running", &RuleStatus::processRunning, false),
        field("ready", &RuleStatus::ready, false),
        field("active_connections", &RuleStatus::activeConnections, std::int64_t{0}),
        field("last_activity_at", &RuleStatus::lastActivityAt),
        field("idle_timeout_seconds", &RuleStatus::idleTimeoutSeconds, std::int64_t{0}),
        field("pid", &RuleStatus::pid),
        field("message", &RuleStatus::message, ""),
    };
};

template <>
struct Fields<DaemonStatus> {
    // "started_at" has no fallback: a document without it is refused.
    static constexpr std::tuple all{
        field("config_path", &DaemonStatus::configPath, ""),
        field("started_at", &DaemonStatus::startedAt),
        field("rules", &DaemonStatus::rules),
    };
};

static_assert(describesEveryMember<RuleStatus>());
static_assert(describesEveryMember<DaemonStatus>());

// A record with every field at what a missing key reads as.
template <Described Record>
constexpr Record withFallbacks()
{
    Record record{};
    forEachField(Fields<Record>::all, [&](const auto& each) {
        if constexpr (!std::is_same_v<std::remove_cvref_t<decltype(each.fallback)>, NoFallback>)
            each.of(record) = each.fallback;
    });
    return record;
}

} // namespace wendrel
