#include "status_models.h"

#include <limits>
#include <string_view>
#include <utility>

namespace wendrel {
namespace {

using Json = nlohmann::ordered_json;

// The value under `key`, or nothing when the key is missing or holds null: the two are
// read alike everywhere.
const Json* valueAt(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::string_view kindName(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "an integer";
    case Json::value_t::number_float: return "a float";
    case Json::value_t::string: return "a text";
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    case Json::value_t::binary: return "binary data";
    case Json::value_t::discarded: break;
    }
    return "nothing";
}

StatusError documentError(std::string_view where, std::string_view what)
{
    std::string message(where);
    message += ": ";
    message += what;
    return StatusError{.kind = StatusError::Kind::document, .message = std::move(message)};
}

StatusError wrongKind(std::string_view where, std::string_view expected, const Json& value)
{
    std::string what = "expected ";
    what += expected;
    what += ", found ";
    what += kindName(value);
    return documentError(where, what);
}

// A value's text form: a text unchanged, anything else as compact JSON. A document
// built in code may hold bytes that are not UTF-8; they are replaced here rather than
// thrown about.
std::string textForm(const Json& value)
{
    if (value.is_string())
        return value.get_ref<const std::string&>();
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// `text` in double quotes, escaped as in JSON.
std::string quoted(const std::string& text)
{
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string readText(const Json& object, const char* key)
{
    const Json* value = valueAt(object, key);
    return value ? textForm(*value) : std::string();
}

std::expected<std::int64_t, StatusError> readIntegerValue(const Json& value, const char* key)
{
    if (value.is_number_unsigned()) {
        // The parser gives every non-negative integer as unsigned.
        const auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::unexpected(documentError(key, "integer beyond 64 bits"));
        return static_cast<std::int64_t>(unsignedValue);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::unexpected(wrongKind(key, "an integer", value));
}

std::expected<std::int64_t, StatusError> readInteger(const Json& object, const char* key)
{
    const Json* value = valueAt(object, key);
    if (!value)
        return 0;
    return readIntegerValue(*value, key);
}

std::expected<std::optional<std::int64_t>, StatusError> readOptionalInteger(const Json& object,
                                                                            const char* key)
{
    const Json* value = valueAt(object, key);
    if (!value)
        return std::nullopt;
    return readIntegerValue(*value, key);
}

std::expected<bool, StatusError> readBoolean(const Json& object, const char* key, bool fallback)
{
    const Json* value = valueAt(object, key);
    if (!value)
        return fallback;
    if (!value->is_boolean())
        return std::unexpected(wrongKind(key, "a boolean", *value));
    return value->get<bool>();
}

std::expected<Timestamp, StatusError> readTimestampValue(const Json& value, const char* key)
{
    const std::string text = textForm(value);
    if (auto timestamp = Timestamp::parse(text))
        return *timestamp;
    return std::unexpected(documentError(key, "not a timestamp: " + quoted(text)));
}

std::expected<Timestamp, StatusError> readRequiredTimestamp(const Json& object, const char* key)
{
    const Json* value = valueAt(object, key);
    if (!value)
        return std::unexpected(documentError(key, "missing; a timestamp is required"));
    return readTimestampValue(*value, key);
}

std::expected<std::optional<Timestamp>, StatusError> readOptionalTimestamp(const Json& object,
                                                                          const char* key)
{
    const Json* value = valueAt(object, key);
    if (!value)
        return std::nullopt;
    return readTimestampValue(*value, key);
}

} // namespace

std::expected<RuleStatus, StatusError> RuleStatus::fromJson(const nlohmann::ordered_json& object)
{
    if (!object.is_object())
        return std::unexpected(wrongKind("rule", "an object", object));

    // Read in field order, so that the first bad field is the one reported.
    const auto sourcePort = readInteger(object, "source_port");
    if (!sourcePort)
        return std::unexpected(sourcePort.error());
    const auto targetPort = readInteger(object, "target_port");
    if (!targetPort)
        return std::unexpected(targetPort.error());
    const auto enabled = readBoolean(object, "enabled", true);
    if (!enabled)
        return std::unexpected(enabled.error());
    const auto listenerBound = readBoolean(object, "listener_bound", false);
    if (!listenerBound)
        return std::unexpected(listenerBound.error());
    const auto processRunning = readBoolean(object, "process_running", false);
    if (!processRunning)
        return std::unexpected(processRunning.error());
    const auto ready = readBoolean(object, "ready", false);
    if (!ready)
        return std::unexpected(ready.error());
    const auto activeConnections = readInteger(object, "active_connections");
    if (!activeConnections)
        return std::unexpected(activeConnections.error());
    auto lastActivityAt = readOptionalTimestamp(object, "last_activity_at");
    if (!lastActivityAt)
        return std::unexpected(lastActivityAt.error());
    const auto idleTimeoutSeconds = readInteger(object, "idle_timeout_seconds");
    if (!idleTimeoutSeconds)
        return std::unexpected(idleTimeoutSeconds.error());
    const auto pid = readOptionalInteger(object, "pid");
    if (!pid)
        return std::unexpected(pid.error());

    return RuleStatus{
        .name = readText(object, "name"),
        .sourcePort = *sourcePort,
        .targetPort = *targetPort,
        .enabled = *enabled,
        .listenerBound = *listenerBound,
        .processRunning = *processRunning,
        .ready = *ready,
        .activeConnections = *activeConnections,
        .lastActivityAt = *lastActivityAt,
        .idleTimeoutSeconds = *idleTimeoutSeconds,
        .pid = *pid,
        .message = readText(object, "message"),
    };
}

std::expected<RuleStatus, StatusError> RuleStatus::fromJsonAt(const nlohmann::ordered_json& entry, std::size_t index)
{
    const std::string where = "rules[" + std::to_string(index) + "]";
    if (!entry.is_object())
        return std::unexpected(wrongKind(where, "an object", entry));
    auto rule = RuleStatus::fromJson(entry);
    if (!rule) {
        StatusError error = std::move(rule).error();
        error.message = where + "." + error.message;
        return std::unexpected(std::move(error));
    }
    return rule;
}

nlohmann::ordered_json RuleStatus::toJson() const
{
    Json out = Json::object();
    out["name"] = name;
    out["source_port"] = sourcePort;
    out["target_port"] = targetPort;
    out["enabled"] = enabled;
    out["listener_bound"] = listenerBound;
    out["process_running"] = processRunning;
    out["ready"] = ready;
    out["active_connections"] = activeConnections;
    out["last_activity_at"] = lastActivityAt ? Json(lastActivityAt->toText()) : Json(nullptr);
    out["idle_timeout_seconds"] = idleTimeoutSeconds;
    out["pid"] = pid ? Json(*pid) : Json(nullptr);
    out["message"] = message;
    return out;
}

std::expected<DaemonStatus, StatusError> DaemonStatus::fromJson(const nlohmann::ordered_json& object)
{
    if (!object.is_object())
        return std::unexpected(wrongKind("status", "an object", object));

    std::string configPath = readText(object, "config_path");
    const auto startedAt = readRequiredTimestamp(object, "started_at");
    if (!startedAt)
        return std::unexpected(startedAt.error());

    ImmutableList<RuleStatus>::Builder rules;
    if (const Json* entries = valueAt(object, "rules")) {
        if (!entries->is_array())
            return std::unexpected(wrongKind("rules", "an array", *entries));
        rules.reserve(entries->size());
        for (std::size_t i = 0; i < entries->size(); ++i) {
            auto rule = RuleStatus::fromJsonAt((*entries)[i], i);
            if (!rule)
                return std::unexpected(std::move(rule).error());
            rules.append(*std::move(rule));
        }
    }

    return DaemonStatus{
        .configPath = std::move(configPath),
        .startedAt = *startedAt,
        .rules = std::move(rules).build(),
    };
}

nlohmann::ordered_json DaemonStatus::toJson() const
{
    Json entries = Json::array();
    for (const RuleStatus& rule : rules)
        entries.push_back(rule.toJson());
    Json out = Json::object();
    out["config_path"] = configPath;
    out["started_at"] = startedAt.toText();
    out["rules"] = std::move(entries);
    return out;
}

} // namespace wendrel
