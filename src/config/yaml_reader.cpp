// Built on libfyaml's event API with a tree of our own. Its document API is not
// usable here: its duplicate-key check is quadratic, alias resolution expands bombs
// without bound, and it silently drops every document after the first.
#include "yaml_reader.h"

#include <libfyaml.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace wendrel {
namespace {

constexpr std::size_t maxDepth = 1000;
constexpr std::size_t maxAliasNodes = 1'000'000;
// Mappings up to this size check duplicate keys by scanning; larger ones keep a hash set.
constexpr std::size_t linearKeyCheckLimit = 16;

struct Position {
    int line = 0; // 1-based
    int column = 0;
};

std::unexpected<ConfigError> yamlError(std::string message, Position at)
{
    return std::unexpected(ConfigError{.kind = ConfigError::Kind::yaml,
                                       .message = std::move(message),
                                       .line = at.line,
                                       .column = at.column});
}

Position startOf(fy_event* event)
{
    const fy_mark* mark = fy_event_start_mark(event);
    if (!mark)
        return {};
    return {mark->line + 1, mark->column + 1};
}

std::string_view tokenText(fy_token* token)
{
    if (!token)
        return {};
    size_t length = 0;
    const char* text = fy_token_get_text(token, &length);
    return text ? std::string_view(text, length) : std::string_view();
}

// ---- Core schema for plain scalars ------------------------------------------------

bool isDigits(std::string_view s, int base)
{
    if (s.empty())
        return false;
    for (char c : s) {
        const bool ok = base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                      : base == 8  ? (c >= '0' && c <= '7')
                                   : (c >= '0' && c <= '9');
        if (!ok)
            return false;
    }
    return true;
}

// A plain scalar in one of the core schema's integer forms, and whether its value
// fits 64 bits.
struct IntegerScalar {
    bool matches = false;
    std::optional<std::int64_t> value = {};
};

IntegerScalar integerScalar(std::string_view s)
{
    int base = 10;
    std::string_view digits = s;
    bool negative = false;
    if (s.starts_with("0x") || s.starts_with("0o")) {
        base = s[1] == 'x' ? 16 : 8;
        digits.remove_prefix(2);
    } else if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        digits.remove_prefix(1);
    }
    if (!isDigits(digits, base))
        return {};
    std::uint64_t magnitude = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
    if (result.ec != std::errc() || magnitude > limit)
        return {.matches = true};
    if (!negative)
        return {.matches = true, .value = static_cast<std::int64_t>(magnitude)};
    return {.matches = true,
            .value = magnitude == limit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude)};
}

// [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
bool looksLikeFloat(std::string_view s)
{
    std::size_t i = 0;
    const auto digitsFrom = [&](std::size_t at) {
        std::size_t end = at;
        while (end < s.size() && s[end] >= '0' && s[end] <= '9')
            ++end;
        return end;
    };
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    if (i < s.size() && s[i] == '.') {
        const std::size_t end = digitsFrom(i + 1);
        if (end == i + 1)
            return false;
        i = end;
    } else {
        const std::size_t end = digitsFrom(i);
        if (end == i)
            return false;
        i = end;
        if (i < s.size() && s[i] == '.')
            i = digitsFrom(i + 1);
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        const std::size_t end = digitsFrom(i);
        if (end == i)
            return false;
        i = end;
    }
    return i == s.size();
}

std::optional<AnyValue> floatScalar(std::string_view s)
{
    if (s == ".nan" || s == ".NaN" || s == ".NAN")
        return AnyValue::real(std::numeric_limits<double>::quiet_NaN());
    std::string_view unsignedPart = s;
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        unsignedPart.remove_prefix(1);
    }
    if (unsignedPart == ".inf" || unsignedPart == ".Inf" || unsignedPart == ".INF") {
        const double inf = std::numeric_limits<double>::infinity();
        return AnyValue::real(negative ? -inf : inf);
    }
    if (!looksLikeFloat(s))
        return std::nullopt;
    // from_chars takes no leading '+'.
    const std::string_view parsed = s.front() == '+' ? s.substr(1) : s;
    double value = 0;
    const auto result = std::from_chars(parsed.data(), parsed.data() + parsed.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large: infinity, as every YAML library reads 1e400; too small: zero.
        const bool huge = parsed.find_first_of("eE") != std::string_view::npos
            && parsed[parsed.find_first_of("eE") + 1] != '-';
        const double magnitude = huge ? std::numeric_limits<double>::infinity() : 0.0;
        return AnyValue::real(negative ? -magnitude : magnitude);
    }
    if (result.ec != std::errc() || result.ptr != parsed.data() + parsed.size())
        return std::nullopt;
    return AnyValue::real(value);
}

AnyValue plainScalar(std::string_view s)
{
    if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL")
        return AnyValue();
    if (s == "true" || s == "True" || s == "TRUE")
        return AnyValue::boolean(true);
    if (s == "false" || s == "False" || s == "FALSE")
        return AnyValue::boolean(false);
    const char first = s.front();
    if ((first >= '0' && first <= '9') || first == '-' || first == '+' || first == '.') {
        if (const IntegerScalar integer = integerScalar(s); integer.matches) {
            // An integer beyond 64 bits stays text: as a real number it would lose digits.
            return integer.value ? AnyValue::integer(*integer.value) : AnyValue::text(std::string(s));
        }
        if (auto real = floatScalar(s))
            return std::move(*real);
    }
    return AnyValue::text(std::string(s));
}

bool forcesText(fy_token* tag)
{
    if (!tag)
        return false;
    const std::string_view name = tokenText(tag);
    return name == "!" || name == "!!str" || name == "tag:yaml.org,2002:str";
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
};

struct Frame {
    AnyValue collection;
    std::size_t nodes = 1;
    std::string anchor;
    bool hasPendingKey = false;
    AnyValue pendingKey = {};
    std::unique_ptr<std::unordered_set<std::string>> keyIndex = {};
};

class TreeBuilder {
public:
    // Hands a finished value to its parent, or makes it the root.
    std::expected<void, ConfigError> deliver(Built built, Position at)
    {
        if (m_stack.empty()) {
            m_root = std::move(built.value);
            return {};
        }
        Frame& parent = m_stack.back();
        parent.nodes += built.nodes;
        if (parent.collection.isSequence()) {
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

    std::expected<void, ConfigError> open(AnyValue collection, fy_token* anchor, Position at)
    {
        if (m_stack.size() >= maxDepth)
            return yamlError("Nesting deeper than " + std::to_string(maxDepth) + " levels.", at);
        m_stack.push_back(Frame{.collection = std::move(collection), .anchor = std::string(tokenText(anchor))});
        return {};
    }

    std::expected<void, ConfigError> close(Position at)
    {
        Frame frame = std::move(m_stack.back());
        m_stack.pop_back();
        Built built{std::move(frame.collection), frame.nodes};
        if (!frame.anchor.empty())
            m_anchors.insert_or_assign(frame.anchor, built);
        return deliver(std::move(built), at);
    }

    std::expected<void, ConfigError> scalar(AnyValue value, fy_token* anchor, Position at)
    {
        Built built{std::move(value), 1};
        if (anchor)
            m_anchors.insert_or_assign(std::string(tokenText(anchor)), built);
        return deliver(std::move(built), at);
    }

    std::expected<void, ConfigError> alias(std::string_view name, Position at)
    {
        const auto it = m_anchors.find(std::string(name));
        if (it == m_anchors.end())
            return yamlError("Alias *" + std::string(name) + " refers to no earlier anchor.", at);
        m_aliasNodes += it->second.nodes;
        if (m_aliasNodes > maxAliasNodes)
            return yamlError("Aliases expand to more than " + std::to_string(maxAliasNodes) + " nodes.", at);
        return deliver(it->second, at);
    }

    AnyValue takeRoot() { return std::move(m_root); }

private:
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
    std::unordered_map<std::string, Built> m_anchors;
    std::size_t m_aliasNodes = 0;
    AnyValue m_root;
};

// ---- libfyaml plumbing -----------------------------------------------------------

struct DiagDeleter {
    void operator()(fy_diag* diag) const { fy_diag_destroy(diag); }
};
struct ParserDeleter {
    void operator()(fy_parser* parser) const { fy_parser_destroy(parser); }
};

struct EventHolder {
    fy_parser* parser;
    fy_event* event;
    ~EventHolder()
    {
        if (event)
            fy_parser_event_free(parser, event);
    }
};

void discardOutput(fy_diag*, void*, const char*, size_t) {}

std::unexpected<ConfigError> parserError(fy_diag* diag)
{
    void* iterator = nullptr;
    if (fy_diag_error* error = fy_diag_errors_iterate(diag, &iterator)) {
        std::string message = error->msg ? error->msg : "Invalid YAML.";
        if (!message.empty() && message.back() != '.')
            message += '.';
        if (!message.empty())
            message[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(message[0])));
        return yamlError(std::move(message), {error->line, error->column});
    }
    return yamlError("Invalid YAML.", {});
}

} // namespace

std::expected<AnyValue, ConfigError> readYaml(std::string_view text)
{
    fy_diag_cfg diagConfig;
    fy_diag_cfg_default(&diagConfig);
    diagConfig.fp = nullptr;
    diagConfig.output_fn = discardOutput;
    std::unique_ptr<fy_diag, DiagDeleter> diag(fy_diag_create(&diagConfig));
    if (!diag)
        return yamlError("Cannot start the YAML reader.", {});
    fy_diag_set_collect_errors(diag.get(), true);

    fy_parse_cfg parseConfig{};
    parseConfig.flags = static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_COLLECT_DIAG | FYPCF_DEFAULT_VERSION_1_2
                                                        | FYPCF_ALLOW_DUPLICATE_KEYS);
    parseConfig.diag = diag.get();
    std::unique_ptr<fy_parser, ParserDeleter> parser(fy_parser_create(&parseConfig));
    if (!parser)
        return yamlError("Cannot start the YAML reader.", {});
    // libfyaml does not copy the text; `text` outlives the parser.
    if (fy_parser_set_string(parser.get(), text.empty() ? "" : text.data(), text.size()) != 0)
        return parserError(diag.get());

    TreeBuilder builder;
    int documents = 0;
    while (true) {
        EventHolder holder{parser.get(), fy_parser_parse(parser.get())};
        fy_event* event = holder.event;
        if (!event)
            break;
        const Position at = startOf(event);
        std::expected<void, ConfigError> step;
        switch (event->type) {
        case FYET_DOCUMENT_START:
            if (++documents > 1)
                return yamlError("Only expected one document.", at);
            break;
        case FYET_MAPPING_START:
            step = builder.open(AnyValue::mapping({}), event->mapping_start.anchor, at);
            break;
        case FYET_SEQUENCE_START:
            step = builder.open(AnyValue::sequence({}), event->sequence_start.anchor, at);
            break;
        case FYET_MAPPING_END:
        case FYET_SEQUENCE_END:
            step = builder.close(at);
            break;
        case FYET_SCALAR: {
            const std::string_view value = tokenText(event->scalar.value);
            const bool plain = !event->scalar.value || fy_token_scalar_style(event->scalar.value) == FYSS_PLAIN;
            step = builder.scalar(plain && !forcesText(event->scalar.tag) ? plainScalar(value)
                                                                          : AnyValue::text(std::string(value)),
                                  event->scalar.anchor, at);
            break;
        }
        case FYET_ALIAS:
            step = builder.alias(tokenText(event->alias.anchor), at);
            break;
        default:
            break;
        }
        if (!step)
            return std::unexpected(std::move(step.error()));
    }
    if (fy_parser_get_stream_error(parser.get()))
        return parserError(diag.get());
    return builder.takeRoot();
}

} // namespace wendrel
