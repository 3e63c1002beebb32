#include "http_answer_reader.h"

#include <algorithm>
#include <limits>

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

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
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

// "HTTP/1.<digit> <three digits>", then the end of the line or a space and a reason.
bool readStatusLine(std::string_view line, int& status)
{
    constexpr std::string_view version = "HTTP/1.";
    if (!line.starts_with(version) || line.size() < version.size() + 5)
        return false;
    line.remove_prefix(version.size());
    if (!isDigit(line[0]) || line[1] != ' ' || !isDigit(line[2]) || !isDigit(line[3]) || !isDigit(line[4])
        || line[2] == '0')
        return false;
    if (line.size() > 5 && line[5] != ' ')
        return false;
    status = (line[2] - '0') * 100 + (line[3] - '0') * 10 + (line[4] - '0');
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
}

// Moves the bytes up to and including the next line feed into m_line and says how
// many it took, or npos when the line would be longer than `maxLine`.
std::size_t HttpAnswerReader::takeLine(std::string_view bytes, std::size_t maxLine)
{
    const auto lineFeed = bytes.find('\n');
    const std::size_t taken = lineFeed == std::string_view::npos ? bytes.size() : lineFeed + 1;
    if (taken > maxLine - std::min(maxLine, m_line.size()))
        return std::string_view::npos;
    m_line.append(bytes.substr(0, taken));
    return taken;
}

void HttpAnswerReader::take(std::string_view bytes)
{
    if (!bytes.empty())
        m_anyBytes = true;
    while (!bytes.empty() && m_outcome == Outcome::reading) {
        switch (m_state) {
        case State::statusLine:
        case State::header:
        case State::trailer:
        case State::chunkSize:
        case State::chunkEnd: {
            const bool ofHead = m_state == State::statusLine || m_state == State::header || m_state == State::trailer;
            const std::size_t maxLine = ofHead ? m_limits.maxHeadBytes - m_headBytes + m_line.size() : maxChunkLine;
            const std::size_t taken = takeLine(bytes, maxLine);
            if (taken == std::string_view::npos) {
                if (ofHead)
                    fail(Outcome::headTooLarge, "");
                else
                    fail(Outcome::malformed, "a chunk size line longer than " + std::to_string(maxChunkLine) + " bytes");
                return;
            }
            bytes.remove_prefix(taken);
            if (ofHead)
                m_headBytes += taken;
            if (!m_line.ends_with('\n'))
                break;
            // A line ends at a line feed; a carriage return before it is part of the
            // ending.
            std::string_view line(m_line);
            line.remove_suffix(1);
            if (line.ends_with('\r'))
                line.remove_suffix(1);
            if (m_state == State::chunkSize) {
                chunkSizeLine(line);
            } else if (m_state == State::chunkEnd) {
                if (!line.empty())
                    fail(Outcome::malformed, "a chunk longer than its size");
                else
                    m_state = State::chunkSize;
            } else {
                lineOfHead(line);
            }
            if (m_outcome == Outcome::reading)
                m_line.clear();
            break;
        }
        case State::chunkData:
        case State::bodyByLength: {
            const std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(m_remaining, bytes.size()));
            if (!appendBody(bytes.substr(0, taken)))
                return;
            bytes.remove_prefix(taken);
            m_remaining -= taken;
            if (m_remaining > 0)
                break;
            if (m_state == State::chunkData) {
                m_state = State::chunkEnd;
            } else {
                m_outcome = Outcome::complete;
            }
            break;
        }
        case State::bodyUntilClose:
            if (bytes.size() > m_limits.maxBodyBytes - m_body.size()) {
                fail(Outcome::bodyTooLarge, "");
                return;
            }
            appendBody(bytes);
            bytes = {};
            break;
        }
    }
}

void HttpAnswerReader::lineOfHead(std::string_view line)
{
    if (m_state == State::statusLine) {
        if (!readStatusLine(line, m_status)) {
            fail(Outcome::malformed, "the answer does not begin with an HTTP/1 status line but with \""
                                         + printable(line) + "\"");
            return;
        }
        m_state = State::header;
        m_contentLength = -1;
        m_transferCodings.clear();
        m_contentCodings.clear();
        return;
    }
    if (line.empty()) {
        if (m_state == State::trailer)
            m_outcome = Outcome::complete;
        else
            endOfHead();
        return;
    }
    // Trailer fields are never used; they only have to end.
    if (m_state == State::header)
        header(line);
}

void HttpAnswerReader::header(std::string_view line)
{
    // A line that starts with white space would continue the one before it (an
    // obsolete folding); one read without the other could change what it says.
    if (isBlank(line.front())) {
        fail(Outcome::malformed, "a folded header line");
        return;
    }
    const auto colon = line.find(':');
    const std::string_view name = line.substr(0, colon);
    if (colon == std::string_view::npos || name.empty()
        || std::any_of(name.begin(), name.end(), [](char c) { return isBlank(c); })) {
        fail(Outcome::malformed, "a header line that is not a field: \"" + printable(line) + "\"");
        return;
    }
    const std::string_view value = trimmed(line.substr(colon + 1));
    if (equalsIgnoringCase(name, "Content-Length")) {
        if (value.empty() || !std::all_of(value.begin(), value.end(), isDigit)) {
            fail(Outcome::malformed, "a Content-Length that is not a number: \"" + printable(value) + "\"");
            return;
        }
        // Saturated: any length this large is refused as too long anyway.
        std::int64_t length = 0;
        for (const char digit : value)
            length = length > (std::numeric_limits<std::int64_t>::max() - 9) / 10 ? std::numeric_limits<std::int64_t>::max()
                                                                                 : length * 10 + (digit - '0');
        if (m_contentLength >= 0 && m_contentLength != length) {
            fail(Outcome::malformed, "two different Content-Length values");
            return;
        }
        m_contentLength = length;
    } else if (equalsIgnoringCase(name, "Transfer-Encoding")) {
        m_transferCodings += m_transferCodings.empty() ? "" : ", ";
        m_transferCodings += value;
    } else if (equalsIgnoringCase(name, "Content-Encoding")) {
        m_contentCodings += m_contentCodings.empty() ? "" : ", ";
        m_contentCodings += value;
    }
}

void HttpAnswerReader::endOfHead()
{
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
    // Chunked framing wins over a length given beside it.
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
    std::uint64_t size = 0;
    std::size_t digits = 0;
    bool huge = false;
    for (; digits < line.size() && hexValue(line[digits]) >= 0; ++digits) {
        huge = huge || size > (std::numeric_limits<std::uint64_t>::max() >> 4);
        size = (size << 4) | static_cast<std::uint64_t>(hexValue(line[digits]));
    }
    std::string_view rest = line.substr(digits);
    while (!rest.empty() && isBlank(rest.front()))
        rest.remove_prefix(1);
    if (digits == 0 || (!rest.empty() && rest.front() != ';')) {
        fail(Outcome::malformed, "a chunk without a valid size: \"" + printable(line) + "\"");
        return;
    }
    if (size == 0) {
        m_state = State::trailer;
        return;
    }
    if (huge || size > m_limits.maxBodyBytes - m_body.size()) {
        fail(Outcome::bodyTooLarge, "");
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
