/*
 * Turns JSON trees into status records and records back into JSON, with the field tables deciding
 * which keys are read or written and in what order. On the way in, readRecord looks up each key
 * and hands its value to the readInto overload for the member's type; the overload for the rule
 * list calls RuleStatus::fromJsonAt, which comes back to readRecord for each entry. Failures
 * travel up as StatusError values, gaining the entry's position on the way. On the way out,
 * jsonOfRecord and the jsonOf overloads mirror this path.
 */
#include "status_fields.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <string_view>
#include <utility>

namespace wendrel {
namespace {

using Json = nlohmann::ordered_json;

// The value under `key`, or nothing when the key is missing or holds null: the two are
// read alike everywhere.
const Json* valueAt(const Json& object, std::string_view key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    // The pointer refers into `object` and is good only while that tree lives unchanged.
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

// For instance, the number 5 as the second entry of the rules gives "rules[1]: expected an object,
// found an integer".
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
    // Dumping a text would wrap it in quotes and escape it, so a text is returned before the dump.
    if (value.is_string())
        return value.get_ref<const std::string&>();
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// `text` in double quotes, escaped as in JSON.
std::string quoted(const std::string& text)
{
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

[[nodiscard]] std::expected<std::int64_t, StatusError> readIntegerValue(const Json& value, std::string_view key)
{
    if (value.is_number_unsigned()) {
        // The parser gives every non-negative integer as unsigned.
        const auto unsignedValue = value.get<std::uint64_t>();
        // The check must come before the cast: 9223372036854775808, one past the signed maximum,
        // would otherwise turn into a negative number.
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::unexpected(documentError(key, "integer beyond 64 bits"));
        return static_cast<std::int64_t>(unsignedValue);
    }
    // is_number_integer() also holds for unsigned values, so this test has to follow the unsigned
    // branch with its range check. From parsed text only negative integers get here. A float such
    // as 1.0 falls through and is refused, as is an integer too large for 64 bits, which the
    // parser stores as a float.
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::unexpected(wrongKind(key, "an integer", value));
}

[[nodiscard]] std::expected<Timestamp, StatusError> readTimestampValue(const Json& value, std::string_view key)
{
    // A value of another kind is not refused for its kind: the number 7 is tried as the text "7",
    // and a failure quotes that text.
    const std::string text = textForm(value);
    if (auto timestamp = Timestamp::parse(text))
        return *timestamp;
    return std::unexpected(documentError(key, "not a timestamp: " + quoted(text)));
}

using Read = std::expected<void, StatusError>;

// Passes an error on and leaves `out` untouched, or moves the value into `out`; this lets the
// integer and timestamp readers serve both plain and optional members.
template <typename Value, typename Out>
Read store(std::expected<Value, StatusError> read, Out& out)
{
    if (!read)
        return std::unexpected(std::move(read).error());
    out = *std::move(read);
    return {};
}

// A field from the value of its key, or nothing when the key is missing or null: one
// overload for each kind of member.
Read readInto(std::string& out, const Json* value, std::string_view, const char* fallback)
{
    // The fallback stands in only for a missing key or null; an empty text in the document stays
    // empty. This overload cannot fail.
    out = value ? textForm(*value) : std::string(fallback);
    return {};
}

Read readInto(std::int64_t& out, const Json* value, std::string_view key, std::int64_t fallback)
{
    if (!value) {
        out = fallback;
        return {};
    }
    return store(readIntegerValue(*value, key), out);
}

// An absent number stays distinct from 0, which is stored as a value.
Read readInto(std::optional<std::int64_t>& out, const Json* value, std::string_view key, NoFallback)
{
    if (!value) {
        out = std::nullopt;
        return {};
    }
    return store(readIntegerValue(*value, key), out);
}

Read readInto(bool& out, const Json* value, std::string_view key, bool fallback)
{
    if (!value) {
        out = fallback;
        return {};
    }
    // No conversion is made: 1 and "true" are both refused.
    if (!value->is_boolean())
        return std::unexpected(wrongKind(key, "a boolean", *value));
    out = value->get<bool>();
    return {};
}

Read readInto(std::optional<Timestamp>& out, const Json* value, std::string_view key, NoFallback)
{
    if (!value) {
        out = std::nullopt;
        return {};
    }
    return store(readTimestampValue(*value, key), out);
}

// Required: a missing start fails the document.
Read readInto(Timestamp& out, const Json* value, std::string_view key, NoFallback)
{
    if (!value)
        return std::unexpected(documentError(key, "missing; a timestamp is required"));
    return store(readTimestampValue(*value, key), out);
}

// Entries in order: the first that fails is the one reported.
Read readInto(ImmutableList<RuleStatus>& out, const Json* entries, std::string_view key, NoFallback)
{
    ImmutableList<RuleStatus>::Builder rules;
    // A missing or null list leaves the builder empty, which gives an empty list rather than an
    // error.
    if (entries) {
        if (!entries->is_array())
            return std::unexpected(wrongKind(key, "an array", *entries));
        rules.reserve(entries->size());
        for (std::size_t i = 0; i < entries->size(); ++i) {
            auto rule = RuleStatus::fromJsonAt((*entries)[i], i);
            if (!rule)
                return std::unexpected(std::move(rule).error());
            rules.append(*std::move(rule));
        }
    }
    // Reached only when each entry was read, so a failure leaves `out` as it was.
    out = std::move(rules).build();
    return {};
}

// Reads the fields in table order, so that the first bad one is the one reported.
template <Described Record>
[[nodiscard]] std::expected<Record, StatusError> readRecord(const Json& object)
{
    Record record{};
    Read read;
    // The callback returns true on failure, which ends the walk with the error still in `read`.
    // The types of the member and of its fallback pick the readInto overload at compile time, so a
    // new kind of member needs an overload here and one of jsonOf.
    anyField(Fields<Record>::all, [&](const auto& each) {
        read = readInto(each.of(record), valueAt(object, each.key), each.key, each.fallback);
        return !read;
    });
    if (!read)
        return std::unexpected(std::move(read).error());
    return record;
}

// A field's JSON value: one overload for each kind of member.
Json jsonOf(const std::string& text) { return text; }
Json jsonOf(std::int64_t number) { return number; }
Json jsonOf(bool flag) { return flag; }
// An absent value is written as null, which valueAt reads back as absent.
Json jsonOf(const std::optional<std::int64_t>& number) { return number ? Json(*number) : Json(nullptr); }
Json jsonOf(const Timestamp& time) { return time.toText(); }
Json jsonOf(const std::optional<Timestamp>& time) { return time ? Json(time->toText()) : Json(nullptr); }

Json jsonOf(const ImmutableList<RuleStatus>& rules)
{
    Json entries = Json::array();
    for (const RuleStatus& rule : rules)
        entries.push_back(rule.toJson());
    return entries;
}

template <Described Record>
Json jsonOfRecord(const Record& record)
{
    Json out = Json::object();
    // ordered_json keeps keys in the order they are inserted, so the output follows the table.
    forEachField(Fields<Record>::all, [&](const auto& each) { out[each.key] = jsonOf(each.of(record)); });
    return out;
}

} // namespace

std::expected<RuleStatus, StatusError> RuleStatus::fromJson(const nlohmann::ordered_json& object)
{
    if (!object.is_object())
        return std::unexpected(wrongKind("rule", "an object", object));

    return readRecord<RuleStatus>(object);
}

std::expected<RuleStatus, StatusError> RuleStatus::fromJsonAt(const nlohmann::ordered_json& entry, std::size_t index)
{
    const std::string where = std::string(keyOf(&DaemonStatus::rules)) + "[" + std::to_string(index) + "]";
    // Checked here although fromJson checks it too: its message starts with "rule", and the prefix
    // added below would make that "rules[1].rule: ...".
    if (!entry.is_object())
        return std::unexpected(wrongKind(where, "an object", entry));
    auto rule = RuleStatus::fromJson(entry);
    if (!rule) {
        StatusError error = std::move(rule).error();
        // The field's message already starts with its key, so "source_port: expected an integer,
        // found a text" in the second entry becomes "rules[1].source_port: expected an integer,
        // found a text".
        error.message = where + "." + error.message;
        return std::unexpected(std::move(error));
    }
    return rule;
}

nlohmann::ordered_json RuleStatus::toJson() const
{
    return jsonOfRecord(*this);
}

std::expected<DaemonStatus, StatusError> DaemonStatus::fromJson(const nlohmann::ordered_json& object)
{
    if (!object.is_object())
        return std::unexpected(wrongKind("status", "an object", object));

    return readRecord<DaemonStatus>(object);
}

nlohmann::ordered_json DaemonStatus::toJson() const
{
    return jsonOfRecord(*this);
}

} // namespace wendrel
