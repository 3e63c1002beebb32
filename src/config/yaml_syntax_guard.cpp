/*
 * Compares each libyaml event with the characters around its marks and returns an error where YAML
 * 1.1 and 1.2 part. check() must be given the events in the parser's order, since it carries state
 * from one to the next: the number of open collections, the next byte-order mark not yet passed
 * and a start mark to count lines from. It looks at byte-order marks first, then at a block scalar
 * at the root, then at "?", alias and anchor. The helpers read the text through at(), one shared
 * cursor that counts characters, not bytes.
 */
#include "yaml_syntax_guard.h"

#include "base/text.h"

#include <string>

namespace wendrel::yaml {
namespace {

// 0 is what at() gives past the end, so a token that the end of the text cuts off counts as ended.
bool isBlankOrEnd(char32_t c)
{
    return c == 0 || c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Where 1.2 goes on with an anchor or alias name and libyaml stops.
bool endsNameOnlyInYaml11(char32_t c)
{
    return c == ':' || c == '?' || c == '%' || c == '@' || c == '`';
}

// Relies on valid UTF-8 and on standing at a lead byte; a continuation byte would be taken for the
// lead of two.
std::size_t utf8Length(unsigned char lead)
{
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// libyaml's marks count from 0 and the error's from 1. In "{?x: 1}" the node x has column 2, so a
// shift of -1 reports column 2, that of the "?".
ConfigError refusal(std::string message, const yaml_mark_t& mark, int columnShift = 0)
{
    return ConfigError{.kind = ConfigError::Kind::yaml,
                       .message = std::move(message),
                       .line = static_cast<int>(mark.line + 1),
                       .column = static_cast<int>(mark.column + 1) + columnShift};
}

bool isBlockScalar(const yaml_event_t& event)
{
    // The event's data is a union: the scalar's style may be read only once the type is known.
    return event.type == YAML_SCALAR_EVENT
        && (event.data.scalar.style == YAML_LITERAL_SCALAR_STYLE || event.data.scalar.style == YAML_FOLDED_SCALAR_STYLE);
}

bool isQuotedScalar(const yaml_event_t& event)
{
    return event.type == YAML_SCALAR_EVENT
        && (event.data.scalar.style == YAML_SINGLE_QUOTED_SCALAR_STYLE
            || event.data.scalar.style == YAML_DOUBLE_QUOTED_SCALAR_STYLE);
}

} // namespace

char32_t SyntaxGuard::at(std::size_t index)
{
    while (m_index < index && m_offset < m_text.size()) {
        m_offset += utf8Length(static_cast<unsigned char>(m_text[m_offset]));
        ++m_index;
    }
    // Going back, bytes of the form 10xxxxxx are continuations, so each step ends on the lead byte
    // of the character before.
    while (m_index > index) {
        --m_offset;
        while (m_offset > 0 && (static_cast<unsigned char>(m_text[m_offset]) & 0xC0) == 0x80)
            --m_offset;
        --m_index;
    }
    if (m_index != index || m_offset >= m_text.size())
        return 0;
    // Decodes from a copy, so that m_offset stays on the character that m_index counts.
    std::size_t next = m_offset;
    return text::nextCodePoint(m_text, next).value_or(0);
}

yaml_mark_t SyntaxGuard::markAt(yaml_mark_t from, std::size_t index)
{
    // Walks forward only. A CR before an LF just adds a column and the LF then starts the line, so
    // CR LF counts as one break.
    while (from.index < index) {
        const char32_t c = at(from.index++);
        if (c == '\n' || (c == '\r' && at(from.index) != '\n')) {
            ++from.line;
            from.column = 0;
        } else {
            ++from.column;
        }
    }
    return from;
}

std::size_t SyntaxGuard::pastProperty(std::size_t i)
{
    while (!isBlankOrEnd(at(i)))
        ++i;
    // A "#" opens a comment here only because a blank came before it; in "&a#b" the first loop has
    // run past it. From 0, "!t # note" with "|" on the next line gives 10, the index of the "|".
    for (char32_t b = at(i); b == ' ' || b == '\t' || b == '\n' || b == '\r' || b == '#'; b = at(i)) {
        if (b == '#') {
            while (at(i) != 0 && at(i) != '\n' && at(i) != '\r')
                ++i;
        } else {
            ++i;
        }
    }
    return i;
}

std::size_t SyntaxGuard::afterProperties(std::size_t i)
{
    for (int property = 0; property < 2; ++property) {
        const char32_t c = at(i);
        if (c != '&' && c != '!')
            return i;
        i = pastProperty(i);
    }
    return i;
}

std::optional<ConfigError> SyntaxGuard::byteOrderMarkBefore(std::size_t index)
{
    if (m_nextByteOrderMark >= m_byteOrderMarks.size() || m_byteOrderMarks[m_nextByteOrderMark] >= index)
        return std::nullopt;
    return refusal("U+FEFF (a byte-order mark) may only start the text or stand inside quotes.",
                   markAt(m_lastMark, m_byteOrderMarks[m_nextByteOrderMark]));
}

std::optional<ConfigError> SyntaxGuard::checkBefore(const yaml_mark_t& problem)
{
    // The bound is exclusive, so adding 1 includes a byte-order mark that stands at the problem
    // itself.
    return byteOrderMarkBefore(problem.index + 1);
}

std::optional<ConfigError> SyntaxGuard::checkByteOrderMarks(const yaml_event_t& event)
{
    if (auto refused = byteOrderMarkBefore(event.start_mark.index))
        return refused;
    // Marks up to the end of a quoted scalar are passed over. One inside a plain or block scalar
    // stays pending, and the next event that starts after it refuses it.
    if (isQuotedScalar(event)) {
        while (m_nextByteOrderMark < m_byteOrderMarks.size()
               && m_byteOrderMarks[m_nextByteOrderMark] < event.end_mark.index)
            ++m_nextByteOrderMark;
    }
    // markAt() cannot walk back, so this start never moves to an earlier index.
    if (event.start_mark.index >= m_lastMark.index)
        m_lastMark = event.start_mark;
    return std::nullopt;
}

// Only the root differs: below it, both count a block scalar's indentation from the
// indentation of its parent, and content in a lesser column ends it in both. At the
// root, 1.2 counts from column 0 and libyaml from column 1, so the two agree only
// while no line that the scalar could hold has its first character in column 1 (with
// an indentation indicator: while every such line is empty).
std::optional<ConfigError> SyntaxGuard::checkRootBlockScalar(const yaml_event_t& event)
{
    const yaml_mark_t& start = event.start_mark;
    std::size_t i = afterProperties(start.index) + 1; // past the | or >
    std::optional<std::size_t> indicator;
    // The indentation digit and the "+" or "-" may come in either order, hence two rounds.
    for (int header = 0; header < 2; ++header, ++i) {
        const char32_t c = at(i);
        if (c >= '1' && c <= '9')
            indicator = i;
        else if (c != '+' && c != '-')
            break;
    }
    while (at(i) != 0 && at(i) != '\n' && at(i) != '\r')
        ++i;
    while (at(i) != 0) {
        i += at(i) == '\r' && at(i + 1) == '\n' ? 2 : 1;
        const std::size_t lineStart = i;
        const char32_t first = at(i);
        if (first == '\n' || first == '\r')
            continue;
        // "---" or "..." ends the document and so the scalar, but only with a blank or the end
        // after it: "---x" is content.
        const bool documentMarker = (first == '-' || first == '.') && at(i + 1) == first && at(i + 2) == first
            && isBlankOrEnd(at(i + 3));
        if (first == 0 || documentMarker)
            return std::nullopt;
        if (indicator)
            return refusal("An indentation indicator on a block scalar at the root counts from column 1 in "
                           "YAML 1.1 and from column 0 in YAML 1.2; YAML 1.1 and 1.2 read it differently, so "
                           "leave it out.",
                           markAt(start, *indicator));
        while (at(i) == ' ')
            ++i;
        if (at(i) == '\n' || at(i) == '\r')
            continue; // only spaces: the first line with more decides the indentation
        if (at(i) == 0 || i > lineStart)
            return std::nullopt;
        return refusal("Text in the first column is the content of a block scalar at the root in YAML 1.2 "
                       "and not in YAML 1.1; YAML 1.1 and 1.2 read it differently, so indent it.",
                       markAt(start, lineStart));
    }
    return std::nullopt;
}

std::optional<ConfigError> SyntaxGuard::check(const yaml_event_t& event)
{
    if (!m_byteOrderMarks.empty()) {
        if (auto refused = checkByteOrderMarks(event))
            return refused;
    }
    // An end event lowers the depth before the root test and a start event raises it after, so
    // depth 0 there means a node outside every collection.
    if (event.type == YAML_MAPPING_END_EVENT || event.type == YAML_SEQUENCE_END_EVENT)
        --m_depth;
    if (m_depth == 0 && isBlockScalar(event)) {
        if (auto refused = checkRootBlockScalar(event))
            return refused;
    }
    if (event.type == YAML_MAPPING_START_EVENT || event.type == YAML_SEQUENCE_START_EVENT)
        ++m_depth;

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
        // The end mark is the first character after the name as libyaml read it: for "*a:b" that
        // is the ":".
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
            // The name's length in bytes serves as a count of characters. In "&a:b x" the name is
            // "a", so index 2 is looked at and holds the ":".
            if (endsNameOnlyInYaml11(at(i + 1 + name.size()))) // libyaml's names are ASCII
                return refusal("An anchor name goes on past letters, digits, '-' and '_'; YAML 1.1 and "
                               "1.2 read it differently.",
                               start);
            return std::nullopt;
        }
        if (c != '!')
            return std::nullopt;
        // A tag came first, so the anchor is looked for after it: in "!!str &a:b x" the second
        // round starts at index 6.
        i = pastProperty(i);
    }
    return std::nullopt;
}

} // namespace wendrel::yaml
