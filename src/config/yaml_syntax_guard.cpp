#include "yaml_syntax_guard.h"

#include "base/text.h"

#include <string>

namespace wendrel::yaml {
namespace {

bool isBlankOrEnd(char32_t c)
{
    return c == 0 || c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Where 1.2 goes on with an anchor or alias name and libyaml stops.
bool endsNameOnlyInYaml11(char32_t c)
{
    return c == ':' || c == '?' || c == '%' || c == '@' || c == '`';
}

std::size_t utf8Length(unsigned char lead)
{
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

ConfigError refusal(std::string message, const yaml_mark_t& mark, int columnShift = 0)
{
    return ConfigError{.kind = ConfigError::Kind::yaml,
                       .message = std::move(message),
                       .line = static_cast<int>(mark.line + 1),
                       .column = static_cast<int>(mark.column + 1) + columnShift};
}

} // namespace

char32_t SyntaxGuard::at(std::size_t index)
{
    while (m_index < index && m_offset < m_text.size()) {
        m_offset += utf8Length(static_cast<unsigned char>(m_text[m_offset]));
        ++m_index;
    }
    while (m_index > index) {
        --m_offset;
        while (m_offset > 0 && (static_cast<unsigned char>(m_text[m_offset]) & 0xC0) == 0x80)
            --m_offset;
        --m_index;
    }
    if (m_index != index || m_offset >= m_text.size())
        return 0;
    std::size_t next = m_offset;
    return text::nextCodePoint(m_text, next).value_or(0);
}

std::optional<ConfigError> SyntaxGuard::check(const yaml_event_t& event)
{
    const yaml_char_t* anchor = nullptr;
    switch (event.type) {
    case YAML_SCALAR_EVENT: anchor = event.data.scalar.anchor; break;
    case YAML_SEQUENCE_START_EVENT: anchor = event.data.sequence_start.anchor; break;
    case YAML_MAPPING_START_EVENT: anchor = event.data.mapping_start.anchor; break;
    case YAML_ALIAS_EVENT: break;
    default: return std::nullopt;
    }
    const yaml_mark_t& start = event.start_mark;

    // A node (or the mark of an empty one) right after a "?" that has no space after
    // it: only libyaml's flow syntax gets here, block syntax reads "?x" as text.
    if (start.index > 0 && at(start.index - 1) == '?' && !isBlankOrEnd(at(start.index)))
        return refusal("A '?' without a space after it starts a key in YAML 1.1 and is text in "
                       "YAML 1.2; quote the text or put a space after the '?'.",
                       start, -1);

    if (event.type == YAML_ALIAS_EVENT) {
        if (endsNameOnlyInYaml11(at(event.end_mark.index)))
            return refusal("An alias name goes on past letters, digits, '-' and '_'; YAML 1.1 and 1.2 "
                           "read it differently.",
                           start);
        return std::nullopt;
    }
    if (!anchor)
        return std::nullopt;
    // The properties come first, anchor and tag in either order, blanks between.
    std::size_t i = start.index;
    for (int property = 0; property < 2; ++property) {
        const char32_t c = at(i);
        if (c == '&') {
            const std::string_view name(reinterpret_cast<const char*>(anchor));
            if (endsNameOnlyInYaml11(at(i + 1 + name.size()))) // libyaml's names are ASCII
                return refusal("An anchor name goes on past letters, digits, '-' and '_'; YAML 1.1 and "
                               "1.2 read it differently.",
                               start);
            return std::nullopt;
        }
        if (c != '!')
            return std::nullopt;
        while (!isBlankOrEnd(at(i)))
            ++i;
        for (char32_t b = at(i); b == ' ' || b == '\t' || b == '\n' || b == '\r' || b == '#'; b = at(i)) {
            if (b == '#') {
                while (at(i) != 0 && at(i) != '\n' && at(i) != '\r')
                    ++i;
            } else {
                ++i;
            }
        }
    }
    return std::nullopt;
}

} // namespace wendrel::yaml
