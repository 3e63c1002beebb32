/*
 * Turns the configuration records into ordered JSON, maps enum values to their text and back, and
 * makes changed copies of the configuration. Each toJson() enters jsonOf(), which walks the
 * record's field table through jsonOfFields() and picks an overload by each member's type,
 * recursing into nested records and lists. The name arrays serve both directions, so what
 * wireName() gives, parse() reads back.
 */
#include "config_fields.h"

#include <nlohmann/json.hpp>

#include <array>
#include <type_traits>
#include <utility>

namespace wendrel {
namespace {

// The first pair is also the fallback in both directions, so the order of entries matters here and
// in themeNames.
constexpr std::array readinessNames{std::pair{ReadinessType::healthUrl, std::string_view("health_url")},
                                    std::pair{ReadinessType::stdoutRegex, std::string_view("stdout_regex")}};
constexpr std::array themeNames{std::pair{AppThemeMode::system, std::string_view("system")},
                                std::pair{AppThemeMode::light, std::string_view("light")},
                                std::pair{AppThemeMode::dark, std::string_view("dark")}};

template <typename Enum, std::size_t N>
std::string_view nameOf(const std::array<std::pair<Enum, std::string_view>, N>& names, Enum value)
{
    for (const auto& [candidate, name] : names) {
        if (candidate == value)
            return name;
    }
    // Reached when a value has no entry. An enumerator added without one would be written under
    // the first name and read back as the first value.
    return names.front().second;
}

template <typename Enum, std::size_t N>
Enum valueOf(const std::array<std::pair<Enum, std::string_view>, N>& names, std::string_view text)
{
    // The match is exact, case included: "dark" gives dark, while "Dark" falls through to system.
    for (const auto& [value, name] : names) {
        if (name == text)
            return value;
    }
    return names.front().first;
}

using Json = nlohmann::ordered_json;

// A field's JSON value: one overload for each kind of member.
Json jsonOf(const std::string& text) { return text; }
Json jsonOf(std::int64_t number) { return number; }
Json jsonOf(bool flag) { return flag; }
// An absent text keeps its key with a null value, and an empty one stays "", whereas the YAML
// writer leaves the key out for both.
Json jsonOf(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

template <typename Enum>
    requires std::is_enum_v<Enum>
Json jsonOf(Enum value)
{
    return wireName(value);
}

Json jsonOf(const ImmutableList<std::string>& texts)
{
    // Starting from an explicit array makes an empty list come out as [] and not null; the objects
    // below do the same for {}.
    Json json = Json::array();
    for (const std::string& text : texts)
        json.push_back(text);
    return json;
}

// In the map's own order.
Json jsonOf(const TextMap& map)
{
    Json json = Json::object();
    for (const auto& [key, value] : map)
        json[key] = value;
    return json;
}

// Declared ahead because jsonOfFields() calls these for nested records and lists, and they lead
// back to it.
template <Described Record>
Json jsonOf(const Record& record);
template <Described Record>
Json jsonOf(const ImmutableList<Record>& records);

template <typename Record, typename Table>
Json jsonOfFields(const Record& record, const Table& fields)
{
    Json json = Json::object();
    forEachField(fields, [&](const auto& each) {
        // A section groups members of the same record, so the record is passed on unchanged with
        // the section's own table: flat in the struct, nested in the JSON. Keys follow the order
        // of the table.
        if constexpr (isSection<std::remove_cvref_t<decltype(each)>>)
            json[each.key] = jsonOfFields(record, each.fields);
        else
            json[each.key] = jsonOf(each.of(record));
    });
    return json;
}

template <Described Record>
Json jsonOf(const Record& record)
{
    return jsonOfFields(record, Fields<Record>::all);
}

template <Described Record>
Json jsonOf(const ImmutableList<Record>& records)
{
    Json json = Json::array();
    for (const Record& record : records)
        json.push_back(jsonOf(record));
    return json;
}

} // namespace

std::string_view wireName(ReadinessType type) { return nameOf(readinessNames, type); }
std::string_view wireName(AppThemeMode mode) { return nameOf(themeNames, mode); }

template <>
ReadinessType parse<ReadinessType>(std::string_view text)
{
    return valueOf(readinessNames, text);
}

template <>
AppThemeMode parse<AppThemeMode>(std::string_view text)
{
    return valueOf(themeNames, text);
}

std::string PortRule::id() const
{
    // Host "localhost" and port 8080 give "localhost_8080". Rules with the same source host and
    // port get the same id.
    return sourceHost + "_" + std::to_string(sourcePort);
}

nlohmann::ordered_json ReadinessCheck::toJson() const { return jsonOf(*this); }
nlohmann::ordered_json PortRule::toJson() const { return jsonOf(*this); }
nlohmann::ordered_json AppSettings::toJson() const { return jsonOf(*this); }
nlohmann::ordered_json WendrelConfig::toJson() const { return jsonOf(*this); }

WendrelConfig WendrelConfig::withRules(ImmutableList<PortRule> newRules) const
{
    // Every member is named here and in withSettings(), so a member added to the struct must be
    // added to both or the copy loses its value.
    return {.host = host, .port = port, .rules = std::move(newRules), .settings = settings};
}

WendrelConfig WendrelConfig::withSettings(AppSettings newSettings) const
{
    // The copied rules share their storage with this configuration, so comparing the two rule
    // lists ends at the pointer check.
    return {.host = host, .port = port, .rules = rules, .settings = newSettings};
}

} // namespace wendrel
