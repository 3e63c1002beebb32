// Turns a parsed document into configuration records. The reader is lenient on
// purpose: the daemon's file is edited by hand, so a missing or malformed value
// takes its default instead of refusing the whole file.
#include "config_fields.h"
#include "yaml_reader.h"

#include "base/text.h"

#include <algorithm>
#include <cctype>
#include <type_traits>

namespace wendrel {
namespace {

std::string textWithDefault(const AnyValue& value, std::string_view fallback)
{
    return value.isNull() ? std::string(fallback) : value.toText();
}

std::int64_t intOrDefault(const AnyValue& value, std::int64_t fallback)
{
    switch (value.kind()) {
    case AnyValue::Kind::integer:
        return value.asInteger();
    case AnyValue::Kind::null:
        return fallback;
    case AnyValue::Kind::text:
        return text::parseInteger(value.asText()).value_or(fallback);
    default:
        return text::parseInteger(value.toText()).value_or(fallback);
    }
}

bool boolOrDefault(const AnyValue& value, bool fallback)
{
    if (value.kind() == AnyValue::Kind::boolean)
        return value.asBoolean();
    if (value.isNull())
        return fallback;
    std::string lowered = value.toText();
    std::ranges::transform(lowered, lowered.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lowered == "true")
        return true;
    if (lowered == "false")
        return false;
    return fallback;
}

std::optional<std::string> stringOrNull(const AnyValue& value)
{
    if (value.isNull())
        return std::nullopt;
    std::string text = value.toText();
    if (text.empty() || text == "null")
        return std::nullopt;
    return text;
}

ImmutableList<std::string> stringList(const AnyValue& value)
{
    if (!value.isSequence())
        return {};
    ImmutableList<std::string>::Builder list;
    list.reserve(value.asSequence().size());
    for (const AnyValue& item : value.asSequence())
        list.append(item.toText());
    return std::move(list).build();
}

const AnyValue& mapOrEmpty(const AnyValue& value)
{
    static const AnyValue empty = AnyValue::mapping({});
    return value.isMapping() ? value : empty;
}

TextMap textMap(const AnyValue& value)
{
    if (!value.isMapping())
        return {};
    std::vector<TextMap::Entry> entries;
    entries.reserve(value.asMapping().size());
    for (const MapEntry& entry : value.asMapping())
        entries.emplace_back(entry.key.toText(), entry.value.toText());
    return TextMap::fromEntries(std::move(entries));
}

bool mentionsMcp(const PortRule& rule)
{
    constexpr std::string_view proxy = "mcp-proxy";
    return rule.name.starts_with("mcp-") || rule.command.find(proxy) != std::string::npos
        || std::ranges::any_of(rule.args, [&](const std::string& arg) { return arg.find(proxy) != std::string::npos; });
}

// A field's value from the entry of its key, which is null when the key is missing:
// one overload for each kind of member.
void readInto(std::string& out, const AnyValue& value, std::string_view fallback)
{
    out = textWithDefault(value, fallback);
}
void readInto(std::int64_t& out, const AnyValue& value, std::int64_t fallback) { out = intOrDefault(value, fallback); }
void readInto(bool& out, const AnyValue& value, bool fallback) { out = boolOrDefault(value, fallback); }
void readInto(std::optional<std::string>& out, const AnyValue& value, NoFallback) { out = stringOrNull(value); }
void readInto(ImmutableList<std::string>& out, const AnyValue& value, NoFallback) { out = stringList(value); }
void readInto(TextMap& out, const AnyValue& value, NoFallback) { out = textMap(value); }

template <typename Enum>
    requires std::is_enum_v<Enum>
void readInto(Enum& out, const AnyValue& value, Enum fallback)
{
    out = parse<Enum>(textWithDefault(value, wireName(fallback)));
}

template <Described Record>
Record readRecord(const AnyValue& mapping);

template <Described Record>
void readInto(Record& out, const AnyValue& value, NoFallback)
{
    out = readRecord<Record>(mapOrEmpty(value));
}

// Reads the fields of `fields` from `mapping` into `record`.
template <typename Record, typename Table>
void readFields(Record& record, const AnyValue& mapping, const Table& fields)
{
    forEachField(fields, [&](const auto& each) {
        using Entry = std::remove_cvref_t<decltype(each)>;
        if constexpr (isSection<Entry>) {
            readFields(record, mapOrEmpty(mapping[each.key]), each.fields);
        } else if constexpr (!std::is_same_v<typename Entry::ValueType, ImmutableList<PortRule>>) {
            // (The rules are taken while the text is read: see fromYaml.)
            readInto(each.of(record), mapping[each.key], each.fallback);
        }
    });
}

template <Described Record>
Record readRecord(const AnyValue& mapping)
{
    Record record{};
    readFields(record, mapping, Fields<Record>::all);
    return record;
}

} // namespace

ReadinessCheck ReadinessCheck::fromMap(const AnyValue& mapping)
{
    return readRecord<ReadinessCheck>(mapping);
}

AppSettings AppSettings::fromMap(const AnyValue& mapping)
{
    return readRecord<AppSettings>(mapping);
}

PortRule PortRule::fromMap(const AnyValue& mapping)
{
    PortRule rule = readRecord<PortRule>(mapping);
    // An explicit key always decides, even when empty; only a file that says
    // nothing lets the rule's name, command or arguments mark it as an MCP proxy.
    if (!mapping.contains(keyOf(&PortRule::mcp)))
        rule.mcp = mentionsMcp(rule);
    return rule;
}

std::expected<WendrelConfig, ConfigError> WendrelConfig::fromYaml(std::string_view text)
{
    // Each rule becomes a record as soon as it is read, and only an empty place of
    // it stays in the tree.
    static constexpr std::string_view rulesKey = keyOf(&WendrelConfig::rules);
    ImmutableList<PortRule>::Builder rules;
    const auto takeRule = [&rules](std::string_view key, AnyValue item) {
        if (key != rulesKey)
            return item;
        rules.append(PortRule::fromMap(mapOrEmpty(item)));
        return AnyValue();
    };
    auto root = readYaml(text, takeRule);
    if (!root)
        return std::unexpected(std::move(root.error()));
    if (!root->isMapping())
        return std::unexpected(ConfigError{.kind = ConfigError::Kind::format,
                                           .message = "Expected YAML map at config root."});

    WendrelConfig config{};
    readFields(config, *root, Fields<WendrelConfig>::all);
    config.rules = std::move(rules).build();
    return config;
}

} // namespace wendrel
