#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace wendrel {

// Reads one HTTP/1.x answer to a GET from the bytes of its connection, as they arrive:
// the status line, the header lines and a body delimited by Content-Length, by chunked
// transfer coding or by the end of the connection. It knows neither sockets nor time;
// the control client feeds it and keeps the clock.
//
// It holds what the answer needs and nothing else: the header lines are read one field
// at a time and only their framing and coding are kept, and the body goes into one
// string that is handed over whole. The head is capped (status line, header lines,
// interim 1xx answers and chunked trailers together) and so is the body, so that a peer
// that never ends a line, or sends lines without end, costs a bounded amount of memory;
// how long it may take is the client's to limit. However the bytes are split into
// pieces, the outcome is the same.
//
// Strict where a lenient reading could take one answer for another: a framing that
// HTTP/1.1 calls an error is refused rather than read one of two ways (two different
// lengths, a length beside a transfer coding, a transfer coding in an HTTP/1.0 answer
// or an empty one, a field name that is not a token, a NUL or a carriage return in a
// field value). A folded field line is unfolded into one, as a client must. A body that
// comes compressed, or in a transfer coding other than chunked, is not read at all
// (nothing here asks for one).
class HttpAnswerReader {
public:
    struct Limits {
        std::size_t maxHeadBytes;
        std::size_t maxBodyBytes;
        // Spare capacity kept after the body's end, for a reader that looks ahead.
        std::size_t bodyPadding;
    };

    enum class Outcome : std::uint8_t {
        reading,      // more bytes are needed
        complete,     // status() and body() hold the answer
        headTooLarge, // the head passed maxHeadBytes
        bodyTooLarge, // the body was announced or found to be longer than maxBodyBytes
        encoded,      // a content or transfer coding this reader does not undo; detail() names it
        malformed,    // not an HTTP/1.x answer; detail() says what is wrong
        cutShort,     // the connection ended before the answer did; detail() says where
    };

    explicit HttpAnswerReader(Limits limits) : m_limits(limits) {}

    // Takes the next bytes of the connection. Bytes after the end of the answer, or
    // after it failed, are ignored.
    void take(std::string_view bytes);
    // The connection has ended: completes a body that runs until then, or fails.
    void end();

    Outcome outcome() const { return m_outcome; }
    // A short English phrase about a failure, with any bytes the peer sent made printable.
    const std::string& detail() const { return m_detail; }
    int status() const { return m_status; }
    std::string takeBody() { return std::move(m_body); }

private:
    enum class State : std::uint8_t { statusLine, header, chunkSize, chunkData, chunkEnd, trailer, bodyByLength, bodyUntilClose };

    std::size_t takeOfLine(std::string_view bytes);
    std::size_t takeOfBody(std::string_view bytes);
    void lineEnded(std::string_view line);
    void statusLine(std::string_view line);
    void fieldLine(std::string_view line);
    void fieldEnded();
    void endOfHead();
    bool framingIsSound();
    void chunkSizeLine(std::string_view line);
    bool appendBody(std::string_view bytes);
    void fail(Outcome outcome, std::string detail);

    Limits m_limits;
    Outcome m_outcome = Outcome::reading;
    State m_state = State::statusLine;
    std::string m_detail;
    std::string m_line;
    std::size_t m_headBytes = 0;
    bool m_anyBytes = false;

    int m_status = 0;
    int m_minorVersion = 0;
    // The field being read, held until the next line shows it is not folded on.
    std::string m_field;
    // The framing and coding fields of the head being read.
    std::int64_t m_contentLength = -1;
    bool m_hasTransferEncoding = false;
    std::string m_transferCodings;
    std::string m_contentCodings;

    std::string m_body;
    std::uint64_t m_remaining = 0; // of the body by length, or of the current chunk
};

} // namespace wendrel
