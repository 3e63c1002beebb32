#include "http_answer_reader.h"

#include "base/text.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

namespace wendrel {
namespace {

// A chunk's size line may carry extensions, which are ignored; a line longer than
// this is not a chunk size.
constexpr std::size_t maxChunkLine = 4096;

// The most room reserved for a body of unknown length before any of it has come.
constexpr std::size_t maxRoomAtOnce = 64 * 1024 * 1024;

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A visible character, a space or a tab, as a reason phrase, a field value or a quoted
// string may hold; bytes from 0x80 up are taken as text of some other character set.
bool isTextOrBlank(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 0x20 && byte != 0x7F) || c == '\t';
}

bool isTokenChar(char c)
{
    constexpr std::string_view marks = "!#$%&'*+-.^_`|~";
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || marks.find(c) != std::string_view::npos;
}

std::string_view withoutLeadingBlanks(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    return s;
}

std::string_view trimmed(std::string_view s)
{
    s = withoutLeadingBlanks(s);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// Bytes from the peer as they may appear in a message: printable ASCII, anything else
// as '?', and not too much of it.
std::string printable(std::string_view bytes)
{
    constexpr std::size_t most = 80;
    std::string out;
    for (const char c : bytes.substr(0, most))
        out += c >= 0x20 && c < 0x7F ? c : '?';
    if (bytes.size() > most)
        out += "...";
    return out;
}

// Calls `each` with every element of a comma-separated list, trimmed; empty elements
// (which the list syntax allows) are left out.
template <typename Each>
void forEachListElement(std::string_view list, Each each)
{
    while (!list.empty()) {
        const auto comma = list.find(',');
        const std::string_view element = trimmed(list.substr(0, comma));
        if (!element.empty())
            each(element);
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
}

// "HTTP/1.<digit> <three digits>", then the end of the line or a space and a reason
// phrase of visible characters, spaces and tabs.
bool readStatusLine(std::string_view line, int& status, int& minorVersion)
{
    constexpr std::string_view version = "HTTP/1.";
    if (!line.starts_with(version) || line.size() < version.size() + 5)
        return false;
    line.remove_prefix(version.size());
    if (!isDigit(line[0]) || line[1] != ' ' || !isDigit(line[2]) || !isDigit(line[3]) || !isDigit(line[4])
        || line[2] == '0')
        return false;
    if (line.size() > 5 && (line[5] != ' ' || !std::all_of(line.begin() + 6, line.end(), isTextOrBlank)))
        return false;
    minorVersion = line[0] - '0';
    status = (line[2] - '0') * 100 + (line[3] - '0') * 10 + (line[4] - '0');
    return true;
}

// A quoted-string at the start of `s`: says how long it is, or 0 when there is none.
std::size_t quotedStringLength(std::string_view s)
{
    if (s.empty() || s.front() != '"')
        return 0;
    for (std::size_t i = 1; i < s.size(); ++i) {
        if (s[i] == '"')
            return i + 1;
        if (s[i] == '\\')
            ++i;
        if (i >= s.size() || !isTextOrBlank(s[i]))
            return 0;
    }
    return 0;
}

std::size_t tokenLength(std::string_view s)
{
    return static_cast<std::size_t>(std::find_if_not(s.begin(), s.end(), isTokenChar) - s.begin());
}

// What may follow a chunk's size: any number of `;name` or `;name=value`, the value a
// token or a quoted-string, with blanks before the separators. They are read only to
// be sure the line is a chunk size line; none is used.
bool areChunkExtensions(std::string_view s)
{
    while (!s.empty()) {
        s = withoutLeadingBlanks(s);
        if (s.empty() || s.front() != ';')
            return false;
        s = withoutLeadingBlanks(s.substr(1));
        const std::size_t name = tokenLength(s);
        if (name == 0)
            return false;
        s.remove_prefix(name);
        const std::string_view beforeValue = withoutLeadingBlanks(s);
        if (beforeValue.empty() || beforeValue.front() != '=')
            continue;
        s = withoutLeadingBlanks(beforeValue.substr(1));
        const std::size_t value = std::max(tokenLength(s), quotedStringLength(s));
        if (value == 0)
            return false;
        s.remove_prefix(value);
    }
    return true;
}

} // namespace

void HttpAnswerReader::fail(Outcome outcome, std::string detail)
{
    m_outcome = outcome;
    m_detail = std::move(detail);
    // What was read is of no use any more.
    m_body = std::string();
    m_line = std::string();
    m_field = std::string();
}

void HttpAnswerReader::take(std::string_view bytes)
{
    if (!bytes.empty())
        m_anyBytes = true;
    while (!bytes.empty() && m_outcome == Outcome::reading) {
        const bool inBody = m_state == State::chunkData || m_state == State::bodyByLength
                            || m_state == State::bodyUntilClose;
        bytes.remove_prefix(inBody ? takeOfBody(bytes) : takeOfLine(bytes));
    }
}

// Takes the bytes up to and including the next line feed, or all of them when none
// comes, into the line being read, and reads the line when it ended. Says how many
// bytes it took.
std::size_t HttpAnswerReader::takeOfLine(std::string_view bytes)
{
    const bool ofHead = m_state == State::statusLine || m_state == State::header || m_state == State::trailer;
    // The head's bytes so far count the line's, and a chunk size line is never
    // longer than its limit.
    const std::size_t room = ofHead ? m_limits.maxHeadBytes - m_headBytes : maxChunkLine - m_line.size();
    const auto lineFeed = bytes.find('\n');
    const std::size_t taken = lineFeed == std::string_view::npos ? bytes.size() : lineFeed + 1;
    if (taken > room) {
        if (ofHead)
            fail(Outcome::headTooLarge, "");
        else
            fail(Outcome::malformed, "a chunk size line longer than " + std::to_string(maxChunkLine) + " bytes");
        return taken;
    }
    m_line.append(bytes.substr(0, taken));
    if (ofHead)
        m_headBytes += taken;
    if (!m_line.ends_with('\n'))
        return taken;
    // A line ends at a line feed; a carriage return before it is part of the ending.
    std::string_view line(m_line);
    line.remove_suffix(1);
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    lineEnded(line);
    m_line.clear();
    return taken;
}

std::size_t HttpAnswerReader::takeOfBody(std::string_view bytes)
{
    if (m_state == State::bodyUntilClose) {
        appendBody(bytes);
        return bytes.size();
    }
    const std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(m_remaining, bytes.size()));
    if (!appendBody(bytes.substr(0, taken)))
        return taken;
    m_remaining -= taken;
    if (m_remaining == 0) {
        if (m_state == State::chunkData)
            m_state = State::chunkEnd;
        else
            m_outcome = Outcome::complete;
    }
    return taken;
}

void HttpAnswerReader::lineEnded(std::string_view line)
{
    switch (m_state) {
    case State::statusLine:
        statusLine(line);
        return;
    case State::header:
    case State::trailer:
        fieldLine(line);
        return;
    case State::chunkSize:
        chunkSizeLine(line);
        return;
    case State::chunkEnd:
        if (!line.empty())
            fail(Outcome::malformed, "a chunk longer than its size");
        else
            m_state = State::chunkSize;
        return;
    case State::chunkData:
    case State::bodyByLength:
    case State::bodyUntilClose:
        return;
    }
}

void HttpAnswerReader::statusLine(std::string_view line)
{
    if (!readStatusLine(line, m_status, m_minorVersion)) {
        fail(Outcome::malformed,
             "the answer does not begin with an HTTP/1 status line but with \"" + printable(line) + "\"");
        return;
    }
    m_state = State::header;
    m_contentLength = -1;
    m_hasTransferEncoding = false;
    m_transferCodings.clear();
    m_contentCodings.clear();
}

// A line of the header or trailer section: a field, a field's folded continuation, or
// the empty line that ends the section.
void HttpAnswerReader::fieldLine(std::string_view line)
{
    if (!line.empty() && isBlank(line.front())) {
        // Folded onto the field before it, which reads as one line with a space where
        // the fold was. Blank lines before the first field would belong to none.
        if (m_field.empty()) {
            fail(Outcome::malformed, "white space before the first header field");
            return;
        }
        m_field += ' ';
        m_field += trimmed(line);
        return;
    }
    if (!m_field.empty())
        fieldEnded();
    if (m_outcome != Outcome::reading)
        return;
    if (!line.empty()) {
        m_field = line;
        return;
    }
    if (m_state == State::trailer)
        m_outcome = Outcome::complete;
    else
        endOfHead();
}

void HttpAnswerReader::fieldEnded()
{
    const std::string field = std::exchange(m_field, std::string());
    const auto colon = field.find(':');
    const std::string_view name = std::string_view(field).substr(0, colon);
    if (colon == std::string::npos || name.empty() || tokenLength(name) != name.size()) {
        fail(Outcome::malformed, "a header line that is not a field: \"" + printable(field) + "\"");
        return;
    }
    const std::string_view value = trimmed(std::string_view(field).substr(colon + 1));
    if (value.find_first_of(std::string_view("\0\r", 2)) != std::string_view::npos) {
        fail(Outcome::malformed, "a NUL or a carriage return in the value of " + printable(name));
        return;
    }
    // Trailer fields are never used; they only have to be fields.
    if (m_state != State::header)
        return;
    if (equalsIgnoringCase(name, "Content-Length")) {
        if (!text::isDigitRun(value, 10)) {
            fail(Outcome::malformed, "a Content-Length that is not a number: \"" + printable(value) + "\"");
            return;
        }
        // Past 63 bits: refused as too long anyway.
        const std::int64_t length =
            text::integerFromDigits(value, 10, false).value_or(std::numeric_limits<std::int64_t>::max());
        if (m_contentLength >= 0 && m_contentLength != length) {
            fail(Outcome::malformed, "two different Content-Length values");
            return;
        }
        m_contentLength = length;
    } else if (equalsIgnoringCase(name, "Transfer-Encoding")) {
        m_hasTransferEncoding = true;
        m_transferCodings += m_transferCodings.empty() ? "" : ", ";
        m_transferCodings += value;
    } else if (equalsIgnoringCase(name, "Content-Encoding")) {
        m_contentCodings += m_contentCodings.empty() ? "" : ", ";
        m_contentCodings += value;
    }
}

// The framings HTTP/1.1 calls errors, for a reason a reader that picked one reading
// could take one answer for another.
bool HttpAnswerReader::framingIsSound()
{
    if (!m_hasTransferEncoding)
        return true;
    if (m_minorVersion == 0) {
        fail(Outcome::malformed, "a Transfer-Encoding in an HTTP/1.0 answer");
        return false;
    }
    bool anyCoding = false;
    forEachListElement(m_transferCodings, [&](std::string_view) { anyCoding = true; });
    if (!anyCoding) {
        fail(Outcome::malformed, "an empty Transfer-Encoding");
        return false;
    }
    if (m_contentLength >= 0) {
        fail(Outcome::malformed, "both a Content-Length and a Transfer-Encoding");
        return false;
    }
    return true;
}

void HttpAnswerReader::endOfHead()
{
    if (!framingIsSound())
        return;
    // An interim answer (100 Continue, 103 Early Hints) comes before the real one.
    if (m_status < 200 && m_status != 101) {
        m_state = State::statusLine;
        return;
    }
    // These never have a body, whatever their head says.
    if (m_status == 101 || m_status == 204 || m_status == 304) {
        m_body.reserve(m_limits.bodyPadding);
        m_outcome = Outcome::complete;
        return;
    }
    bool compressed = false;
    forEachListElement(m_contentCodings, [&](std::string_view coding) {
        compressed = compressed || !equalsIgnoringCase(coding, "identity");
    });
    if (compressed) {
        fail(Outcome::encoded, "Content-Encoding: " + printable(m_contentCodings));
        return;
    }
    int chunked = 0;
    bool other = false;
    forEachListElement(m_transferCodings, [&](std::string_view coding) {
        if (equalsIgnoringCase(coding, "chunked"))
            ++chunked;
        else
            other = true;
    });
    if (other) {
        fail(Outcome::encoded, "Transfer-Encoding: " + printable(m_transferCodings));
        return;
    }
    if (chunked > 1) {
        fail(Outcome::malformed, "a body chunked more than once");
        return;
    }
    // A body whose length is not known in advance gets room for the limit at once:
    // only the pages it fills are ever touched, and it is never copied to grow, which
    // for a body of megabytes would take milliseconds of the reading thread's time.
    if (chunked == 1 || m_contentLength < 0) {
        m_state = chunked == 1 ? State::chunkSize : State::bodyUntilClose;
        m_body.reserve(std::min(m_limits.maxBodyBytes, maxRoomAtOnce) + m_limits.bodyPadding);
        return;
    }
    if (static_cast<std::uint64_t>(m_contentLength) > m_limits.maxBodyBytes) {
        fail(Outcome::bodyTooLarge, "");
        return;
    }
    // Known in advance: one allocation, with the padding after it.
    m_body.reserve(static_cast<std::size_t>(m_contentLength) + m_limits.bodyPadding);
    m_remaining = static_cast<std::uint64_t>(m_contentLength);
    m_state = State::bodyByLength;
    if (m_remaining == 0)
        m_outcome = Outcome::complete;
}

void HttpAnswerReader::chunkSizeLine(std::string_view line)
{
    const auto digits = static_cast<std::size_t>(std::find_if_not(line.begin(), line.end(), isHexDigit) - line.begin());
    if (digits == 0 || !areChunkExtensions(line.substr(digits))) {
        fail(Outcome::malformed, "a chunk without a valid size: \"" + printable(line) + "\"");
        return;
    }
    // Nothing for a size past 63 bits: too large, never taken for the last chunk.
    const std::optional<std::int64_t> read = text::integerFromDigits(line.substr(0, digits), 16, false);
    const auto size = static_cast<std::uint64_t>(read.value_or(0));
    if (!read || size > m_limits.maxBodyBytes - m_body.size()) {
        fail(Outcome::bodyTooLarge, "");
        return;
    }
    if (size == 0) {
        m_state = State::trailer;
        return;
    }
    m_remaining = size;
    m_state = State::chunkData;
}

// Appends to the body and keeps bodyPadding bytes of spare capacity after it, growing
// geometrically past the room reserved when the head ended, so that a body of many
// small pieces still costs linear time. Fails when the body would pass its limit.
bool HttpAnswerReader::appendBody(std::string_view bytes)
{
    if (bytes.size() > m_limits.maxBodyBytes - std::min(m_limits.maxBodyBytes, m_body.size())) {
        fail(Outcome::bodyTooLarge, "");
        return false;
    }
    const std::size_t needed = m_body.size() + bytes.size() + m_limits.bodyPadding;
    if (m_body.capacity() < needed)
        m_body.reserve(std::max(needed, 2 * m_body.capacity()));
    m_body.append(bytes);
    return true;
}

void HttpAnswerReader::end()
{
    if (m_outcome != Outcome::reading)
        return;
    switch (m_state) {
    case State::bodyUntilClose:
        m_outcome = Outcome::complete;
        return;
    case State::statusLine:
        if (!m_anyBytes) {
            fail(Outcome::cutShort, "the connection closed before any answer came");
            return;
        }
        [[fallthrough]];
    case State::header:
        fail(Outcome::cutShort, "the connection closed in the middle of the answer's head");
        return;
    case State::bodyByLength:
        fail(Outcome::cutShort, "the connection closed after " + std::to_string(m_body.size()) + " of "
                                    + std::to_string(m_contentLength) + " bytes of the body");
        return;
    case State::chunkSize:
    case State::chunkData:
    case State::chunkEnd:
    case State::trailer:
        fail(Outcome::cutShort, "the connection closed in the middle of the chunked body");
        return;
    }
}

} // namespace wendrel
