#include "unkept_text.h"

#include "config_fields.h"
#include "yaml_input.h"
#include "yaml_parser.h"
#include "yaml_reader.h"

#include <type_traits>

namespace wendrel {
namespace {

// ---- Comments, anchors and aliases: what the scanner steps over or marks ----------

class Token {
public:
    Token() = default;
    ~Token() { yaml_token_delete(&m_token); }
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;

    yaml_token_t* get() { return &m_token; }
    const yaml_token_t* operator->() const { return &m_token; }

private:
    yaml_token_t m_token{};
};

// Walks a UTF-8 text by characters, as the scanner's marks count them.
class CharacterCursor {
public:
    explicit CharacterCursor(std::string_view text) : m_text(text) {}

    // Whether the characters from here up to `index` hold `wanted`; moves there.
    bool passesOver(std::size_t index, char wanted)
    {
        bool found = false;
        while (m_index < index && m_byte < m_text.size()) {
            const auto lead = static_cast<unsigned char>(m_text[m_byte]);
            found = found || lead == static_cast<unsigned char>(wanted);
            m_byte += lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
            ++m_index;
        }
        return found;
    }

private:
    std::string_view m_text;
    std::size_t m_byte = 0;
    std::size_t m_index = 0;
};

// Between two tokens there is only white space, line breaks and comments, so a
// number sign there starts a comment.
void findCommentsAndAnchors(std::string_view text, UnkeptText& found)
{
    const auto input = yaml::ParserInput::prepare(text);
    if (!input)
        return;
    const std::string_view scanned = input->text();
    yaml::Parser scanner(scanned);
    if (!scanner.isReady())
        return;
    CharacterCursor cursor(scanned);
    while (true) {
        Token token;
        if (!yaml_parser_scan(scanner.get(), token.get()))
            return;
        if (cursor.passesOver(token->start_mark.index, '#'))
            found.comments = true;
        cursor.passesOver(token->end_mark.index, '\0');
        if (token->type == YAML_ANCHOR_TOKEN || token->type == YAML_ALIAS_TOKEN)
            found.anchors = true;
        if (token->type == YAML_STREAM_END_TOKEN)
            return;
    }
}

// ---- Keys: what the configuration's tables do not name ----------------------------

template <typename Table>
bool holdsUnknownKeys(const AnyValue& mapping, const Table& fields);

// The records a list field holds; void for any other field.
template <typename Value>
struct ListOf {
    using ItemType = void;
};
template <typename Item>
struct ListOf<ImmutableList<Item>> {
    using ItemType = Item;
};

// Whether a field's value holds keys its type has no field for. Values of the wrong
// kind are no keys: the reader reads them as their defaults.
template <typename Value>
bool valueHoldsUnknownKeys(const AnyValue& value)
{
    if constexpr (Described<Value>) {
        return holdsUnknownKeys(value, Fields<Value>::all);
    } else if constexpr (Described<typename ListOf<Value>::ItemType>) {
        if (!value.isSequence())
            return false;
        for (const AnyValue& item : value.asSequence()) {
            if (valueHoldsUnknownKeys<typename ListOf<Value>::ItemType>(item))
                return true;
        }
        return false;
    } else {
        return false; // a scalar, a list of texts, or the environment, whose keys are free
    }
}

template <typename Table>
bool holdsUnknownKeys(const AnyValue& mapping, const Table& fields)
{
    if (!mapping.isMapping())
        return false;
    for (const MapEntry& entry : mapping.asMapping()) {
        if (!entry.key.isText())
            return true;
        bool inside = false;
        const bool known = anyField(fields, [&](const auto& each) {
            if (each.key != entry.key.asText())
                return false;
            using Entry = std::remove_cvref_t<decltype(each)>;
            if constexpr (isSection<Entry>)
                inside = holdsUnknownKeys(entry.value, each.fields);
            else
                inside = valueHoldsUnknownKeys<typename Entry::ValueType>(entry.value);
            return true;
        });
        if (!known || inside)
            return true;
    }
    return false;
}

} // namespace

UnkeptText findUnkeptText(std::string_view text)
{
    UnkeptText found;
    findCommentsAndAnchors(text, found);
    if (const auto root = readYaml(text))
        found.unknownKeys = holdsUnknownKeys(*root, Fields<WendrelConfig>::all);
    return found;
}

} // namespace wendrel
