// Built on libyaml's event API with a tree of our own: keys are checked for
// duplicates with a hash set, aliases are expanded by copying the anchored value and
// counted against two caps, and nesting is capped before the parser is asked for more.
//
// Aliases copy rather than share because AnyValue owns its children: sharing would
// put reference counts into every value for the sake of the rare alias. The copies
// are what the caps bound: a million nodes in all, and 64 MiB of text, since one
// anchored scalar of 4 MB repeated by a thousand aliases is only a thousand nodes.
//
// Flow collections have a cap of their own, far lower: libyaml keeps every open flow
// collection as a possible key and walks them all for each token it reads, so time
// grows with nesting times length (3 million tokens inside 999 brackets took 20 s).
// With 32 levels a hostile 6 MB text costs at most about a second more, and no
// configuration comes near them.
#include "yaml_reader.h"

#include "yaml_core_schema.h"
#include "yaml_input.h"
#include "yaml_parser.h"
#include "yaml_syntax_guard.h"

#include <yaml.h>

#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace wendrel {
namespace {

constexpr std::size_t maxDepth = 1000;
constexpr std::size_t maxFlowDepth = 32;
constexpr std::size_t maxAliasNodes = 1'000'000;
constexpr std::size_t maxAliasBytes = std::size_t{64} << 20;
// Mappings up to this size check duplicate keys by scanning; larger ones keep a hash set.
constexpr std::size_t linearKeyCheckLimit = 16;

struct Position {
    int line = 0; // from 1
    int column = 0;
};

std::unexpected<ConfigError> yamlError(std::string message, Position at)
{
    return std::unexpected(ConfigError{.kind = ConfigError::Kind::yaml,
                                       .message = std::move(message),
                                       .line = at.line,
                                       .column = at.column});
}

// libyaml's marks count from 0, in characters, and point at the first character of
// a node: its anchor or tag when it has one, else the opening quote of a quoted
// scalar or the * of an alias.
Position positionOf(const yaml_mark_t& mark)
{
    return {static_cast<int>(mark.line + 1), static_cast<int>(mark.column + 1)};
}

std::string_view view(const yaml_char_t* text)
{
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

// A tagged scalar's value. The core schema's tags decide the type whatever the
// style ("!!int '12'" is 12); "!" makes a plain scalar text. Other tags,
// local ("!port") or of types beyond the core schema ("!!binary", "!!timestamp"),
// are left to the configuration, which knows no such types: the scalar reads as if
// it had no tag, and a collection stays a collection.
[[nodiscard]] std::expected<AnyValue, std::string> taggedScalarValue(const yaml_event_t& event, std::string content)
{
    const auto& scalar = event.data.scalar;
    if (const yaml::CoreTag tag = yaml::coreTag(view(scalar.tag)); tag != yaml::CoreTag::other)
        return yaml::taggedScalar(tag, content);
    if (scalar.style == YAML_PLAIN_SCALAR_STYLE && view(scalar.tag) != "!")
        return yaml::plainScalar(content);
    return AnyValue::text(std::move(content));
}

// Why a collection's tag does not fit it, if it does not.
std::optional<std::string> misfitCollectionTag(const yaml_char_t* resolvedTag, yaml::CoreTag own)
{
    const yaml::CoreTag tag = yaml::coreTag(view(resolvedTag));
    if (tag == yaml::CoreTag::other || tag == own)
        return std::nullopt;
    return std::string(yaml::shortName(tag)) + " does not fit a " + (own == yaml::CoreTag::map ? "mapping." : "sequence.");
}

// ---- Duplicate keys --------------------------------------------------------------

// A text that two keys share exactly when YAML counts them as the same key.
void appendCanonical(std::string& out, const AnyValue& value)
{
    switch (value.kind()) {
    case AnyValue::Kind::null: out += '~'; break;
    case AnyValue::Kind::boolean: out += value.asBoolean() ? "b1" : "b0"; break;
    case AnyValue::Kind::integer: out += 'i'; out += std::to_string(value.asInteger()); break;
    case AnyValue::Kind::real: out += 'r'; out += value.toText(); break;
    case AnyValue::Kind::text:
        out += 's';
        out += std::to_string(value.asText().size());
        out += ':';
        out += value.asText();
        break;
    case AnyValue::Kind::sequence:
        out += '[';
        for (const AnyValue& item : value.asSequence())
            appendCanonical(out, item), out += ',';
        out += ']';
        break;
    case AnyValue::Kind::mapping:
        out += '{';
        for (const MapEntry& entry : value.asMapping()) {
            appendCanonical(out, entry.key), out += ':';
            appendCanonical(out, entry.value), out += ',';
        }
        out += '}';
        break;
    }
}

std::string canonicalKey(const AnyValue& value)
{
    std::string out;
    appendCanonical(out, value);
    return out;
}

bool sameKey(const AnyValue& a, const AnyValue& b)
{
    if (a.kind() != b.kind())
        return false;
    if (a.kind() == AnyValue::Kind::real) // NaN keys are the same key, as are 0.0 and -0.0
        return a.toText() == b.toText();
    return a == b;
}

// ---- Tree building ---------------------------------------------------------------

struct Built {
    AnyValue value;
    std::size_t nodes; // nodes in the value, counting itself
    std::size_t bytes; // bytes of text in the value, keys included
};

std::size_t textBytes(const AnyValue& scalar)
{
    return scalar.isText() ? scalar.asText().size() : 0;
}

struct Frame {
    AnyValue collection;
    bool flow = false;
    std::size_t nodes = 1;
    std::size_t bytes = 0;
    std::string anchor;
    bool hasPendingKey = false;
    AnyValue pendingKey = {};
    std::unique_ptr<std::unordered_set<std::string>> keyIndex = {};
    // An anchored sequence whose items the taker took keeps them whole as well, for
    // the aliases to it: they read as the items written, not as what the tree kept.
    bool tookItems = false;
    AnyValue::Sequence itemsForAnchor = {};
};

class TreeBuilder {
public:
    explicit TreeBuilder(const RootItemTaker& takeItem) : m_takeItem(takeItem) {}

    // Hands a finished value to its parent, or makes it the root.
    [[nodiscard]] std::expected<void, ConfigError> deliver(Built built, Position at)
    {
        if (m_stack.empty()) {
            m_root = std::move(built.value);
            return {};
        }
        Frame& parent = m_stack.back();
        parent.nodes += built.nodes;
        parent.bytes += built.bytes;
        if (parent.collection.isSequence()) {
            if (m_stack.size() == 2 && rootKeyTakesItems()) {
                if (!parent.anchor.empty())
                    parent.itemsForAnchor.push_back(built.value);
                parent.tookItems = true;
                built.value = m_takeItem(m_stack.front().pendingKey.asText(), std::move(built.value));
            }
            parent.collection.asSequence().push_back(std::move(built.value));
            return {};
        }
        if (!parent.hasPendingKey) {
            if (isDuplicate(parent, built.value))
                return yamlError("Duplicate mapping key.", at);
            parent.pendingKey = std::move(built.value);
            parent.hasPendingKey = true;
            return {};
        }
        parent.collection.asMapping().push_back(MapEntry{std::move(parent.pendingKey), std::move(built.value)});
        parent.hasPendingKey = false;
        return {};
    }

    [[nodiscard]] std::expected<void, ConfigError> open(AnyValue collection, bool flow, std::string_view anchor, Position at)
    {
        if (m_stack.size() >= maxDepth)
            return yamlError("Nesting deeper than " + std::to_string(maxDepth) + " levels.", at);
        if (flow && m_flowDepth >= maxFlowDepth)
            return yamlError("Flow collections nested deeper than " + std::to_string(maxFlowDepth) + " levels.", at);
        m_flowDepth += flow ? 1 : 0;
        m_stack.push_back(Frame{.collection = std::move(collection), .flow = flow, .anchor = std::string(anchor)});
        return {};
    }

    [[nodiscard]] std::expected<void, ConfigError> close(Position at)
    {
        Frame frame = std::move(m_stack.back());
        m_stack.pop_back();
        m_flowDepth -= frame.flow ? 1 : 0;
        Built built{std::move(frame.collection), frame.nodes, frame.bytes};
        if (frame.tookItems && !frame.anchor.empty())
            m_anchors.insert_or_assign(frame.anchor,
                                       Built{AnyValue::sequence(std::move(frame.itemsForAnchor)), frame.nodes, frame.bytes});
        else if (!frame.anchor.empty())
            m_anchors.insert_or_assign(frame.anchor, built);
        return deliver(std::move(built), at);
    }

    [[nodiscard]] std::expected<void, ConfigError> scalar(AnyValue value, std::string_view anchor, Position at)
    {
        const std::size_t bytes = textBytes(value);
        Built built{std::move(value), 1, bytes};
        if (!anchor.empty())
            m_anchors.insert_or_assign(std::string(anchor), built);
        return deliver(std::move(built), at);
    }

    [[nodiscard]] std::expected<void, ConfigError> alias(std::string_view name, Position at)
    {
        const auto it = m_anchors.find(std::string(name));
        if (it == m_anchors.end())
            return yamlError("Alias *" + std::string(name) + " refers to no earlier anchor.", at);
        const Built& anchored = it->second;
        m_aliasNodes += anchored.nodes;
        if (m_aliasNodes > maxAliasNodes)
            return yamlError("Aliases expand to more than " + std::to_string(maxAliasNodes) + " nodes.", at);
        m_aliasBytes += anchored.bytes;
        if (m_aliasBytes > maxAliasBytes)
            return yamlError("Aliases expand to more than " + std::to_string(maxAliasBytes >> 20) + " MiB of text.", at);
        if (m_stack.size() == 1 && anchored.value.isSequence() && rootKeyTakesItems()) {
            // A sequence given to a root key by an alias hands over its items as if
            // they were written there, one copy at a time.
            AnyValue::Sequence kept;
            kept.reserve(anchored.value.asSequence().size());
            for (const AnyValue& item : anchored.value.asSequence())
                kept.push_back(m_takeItem(m_stack.front().pendingKey.asText(), item));
            return deliver(Built{AnyValue::sequence(std::move(kept)), anchored.nodes, anchored.bytes}, at);
        }
        return deliver(anchored, at);
    }

    AnyValue takeRoot() { return std::move(m_root); }

private:
    // Whether a sequence now completed as the value of a root key goes to the taker
    // item by item: the root is a mapping and the key a text.
    bool rootKeyTakesItems() const
    {
        const Frame& root = m_stack.front();
        return m_takeItem && root.collection.isMapping() && root.hasPendingKey && root.pendingKey.isText();
    }

    bool isDuplicate(Frame& frame, const AnyValue& key)
    {
        const AnyValue::Mapping& entries = frame.collection.asMapping();
        if (!frame.keyIndex && entries.size() < linearKeyCheckLimit) {
            for (const MapEntry& entry : entries) {
                if (sameKey(entry.key, key))
                    return true;
            }
            return false;
        }
        if (!frame.keyIndex) {
            frame.keyIndex = std::make_unique<std::unordered_set<std::string>>();
            for (const MapEntry& entry : entries)
                frame.keyIndex->insert(canonicalKey(entry.key));
        }
        return !frame.keyIndex->insert(canonicalKey(key)).second;
    }

    std::vector<Frame> m_stack;
    std::size_t m_flowDepth = 0;
    std::unordered_map<std::string, Built> m_anchors;
    std::size_t m_aliasNodes = 0;
    std::size_t m_aliasBytes = 0;
    const RootItemTaker& m_takeItem;
    AnyValue m_root;
};

// ---- libyaml plumbing ------------------------------------------------------------

class Event {
public:
    Event() = default;
    ~Event() { yaml_event_delete(&m_event); }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    yaml_event_t* get() { return &m_event; }
    const yaml_event_t& operator*() const { return m_event; }

private:
    yaml_event_t m_event{};
};

// libyaml's own words, as a sentence: "Did not find expected key while parsing a
// block mapping."
std::unexpected<ConfigError> parserError(const yaml_parser_t& parser)
{
    if (parser.error == YAML_MEMORY_ERROR)
        return yamlError("Not enough memory to read the YAML text.", {});
    std::string message = parser.problem ? parser.problem : "invalid YAML";
    if (parser.context)
        message += std::string(" ") + parser.context;
    message[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(message[0])));
    if (message.back() != '.')
        message += '.';
    return yamlError(std::move(message), positionOf(parser.problem_mark));
}

} // namespace

std::expected<AnyValue, ConfigError> readYaml(std::string_view text)
{
    return readYaml(text, RootItemTaker());
}

namespace {

// Hands one event of the parser, other than the stream's end, to the tree builder.
[[nodiscard]] std::expected<void, ConfigError> buildFrom(const yaml_event_t& event, const yaml::ParserInput& input,
                                                         TreeBuilder& builder, int& documents)
{
    const Position at = positionOf(event.start_mark);
    switch (event.type) {
    case YAML_DOCUMENT_START_EVENT:
        if (++documents > 1)
            return yamlError("Only expected one document.", at);
        return {};
    case YAML_MAPPING_START_EVENT:
        if (auto misfit = misfitCollectionTag(event.data.mapping_start.tag, yaml::CoreTag::map))
            return yamlError(std::move(*misfit), at);
        return builder.open(AnyValue::mapping({}), event.data.mapping_start.style == YAML_FLOW_MAPPING_STYLE,
                            view(event.data.mapping_start.anchor), at);
    case YAML_SEQUENCE_START_EVENT:
        if (auto misfit = misfitCollectionTag(event.data.sequence_start.tag, yaml::CoreTag::seq))
            return yamlError(std::move(*misfit), at);
        return builder.open(AnyValue::sequence({}), event.data.sequence_start.style == YAML_FLOW_SEQUENCE_STYLE,
                            view(event.data.sequence_start.anchor), at);
    case YAML_MAPPING_END_EVENT:
    case YAML_SEQUENCE_END_EVENT:
        return builder.close(at);
    case YAML_SCALAR_EVENT: {
        const auto& scalar = event.data.scalar;
        std::string value =
            input.restore(std::string_view(reinterpret_cast<const char*>(scalar.value), scalar.length));
        if (!scalar.tag) { // nearly every scalar, and read without a detour
            return builder.scalar(scalar.style == YAML_PLAIN_SCALAR_STYLE ? yaml::plainScalar(value)
                                                                          : AnyValue::text(std::move(value)),
                                  view(scalar.anchor), at);
        }
        auto typed = taggedScalarValue(event, std::move(value));
        if (!typed)
            return yamlError(std::move(typed.error()), at);
        return builder.scalar(std::move(*typed), view(scalar.anchor), at);
    }
    case YAML_ALIAS_EVENT:
        return builder.alias(view(event.data.alias.anchor), at);
    default:
        return {};
    }
}

} // namespace

std::expected<AnyValue, ConfigError> readYaml(std::string_view text, const RootItemTaker& takeItem)
{
    const auto input = yaml::ParserInput::prepare(text);
    if (!input)
        return std::unexpected(input.error());

    // `input` outlives the parser.
    const std::string_view parsed = input->text();
    yaml::Parser parser(parsed);
    if (!parser.isReady())
        return yamlError("Not enough memory to read the YAML text.", {});

    TreeBuilder builder(takeItem);
    yaml::SyntaxGuard guard(parsed, input->laterByteOrderMarks());
    int documents = 0;
    while (true) {
        Event event;
        if (!yaml_parser_parse(parser.get(), event.get())) {
            if (auto refused = guard.checkBefore(parser.get()->problem_mark))
                return std::unexpected(std::move(*refused));
            return parserError(*parser.get());
        }
        if (auto refused = guard.check(*event))
            return std::unexpected(std::move(*refused));
        if ((*event).type == YAML_STREAM_END_EVENT)
            return builder.takeRoot();
        if (auto step = buildFrom(*event, *input, builder, documents); !step)
            return std::unexpected(std::move(step.error()));
    }
}

} // namespace wendrel
