/*
 * Feeds canned HTTP/1 answers to an HttpAnswerReader and checks the outcome, status, body and
 * detail it ends with. Two tables hold the cases, one of answers that must complete and one of
 * answers that must be refused, and small helpers build the expected result of each. Both go
 * through expectEveryReading, which reads the same bytes whole and then in small pieces, with a
 * fresh reader each time. The reader is driven in a fixed order: take for each piece, end once,
 * then the results, with the body taken last.
 */
#include "status/http_answer_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace wendrel {
namespace {

using Outcome = HttpAnswerReader::Outcome;
using namespace std::string_literals;

// The limits are small so that a case can sit right at an edge: 64 body bytes are accepted and 65
// refused, and a head is passed with a 256-byte field value. Changing a number here means changing
// the cases that spell it out, such as Content-Length: 65 or the chunk size 40, which is 64 in
// hexadecimal.
constexpr HttpAnswerReader::Limits limits{.maxHeadBytes = 256, .maxBodyBytes = 64, .bodyPadding = 8};

// One finished reading, reduced to what the tests compare. The defaulted equality covers all four
// fields, so a stray detail on a completed answer or a leftover body on a refused one fails the
// comparison.
struct Read {
    Outcome outcome;
    int status;
    std::string body;
    std::string detail;

    bool operator==(const Read&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it when an EXPECT_EQ on two Reads
// fails, so it has to stay in the namespace of Read. The outcome shows as its enumerator's number.
void PrintTo(const Read& read, std::ostream* out)
{
    *out << "outcome " << static_cast<int>(read.outcome) << ", status " << read.status << ", body \"" << read.body
         << "\", detail \"" << read.detail << '"';
}

// Reads `bytes` as arriving in pieces of `piece` bytes, then the connection's end.
Read readInPieces(std::string_view bytes, std::size_t piece)
{
    // A reader serves one answer here, so no state carries over from one piece size to the next.
    HttpAnswerReader reader(limits);
    // The last substr is cut off at the end of the bytes, so a short final piece is fine. Empty
    // input skips the loop and the reader sees nothing but end(). A piece of 0 would loop forever
    // on any other input. Pieces keep coming after the outcome is settled, as with "body" under a
    // length of 2, where the reader must still answer "bo".
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        reader.take(bytes.substr(at, piece));
    // The end has to be reported before the results are read: a body without a length or chunks
    // completes by it, and an unfinished answer becomes cutShort by it.
    reader.end();
    Read read{.outcome = reader.outcome(), .status = reader.status(), .body = {}, .detail = reader.detail()};
    // A refused answer may or may not have got as far as its status line, so its status is set to
    // 0 and refused() can expect the same value for all of them.
    if (read.outcome != Outcome::complete)
        read.status = 0;
    // The body is taken whatever the outcome. As refused() expects an empty one, this also checks
    // that a refused answer hands out no partial body, for instance the 2 of 4 bytes that came
    // before the connection closed.
    std::string body = reader.takeBody();
    // The spare capacity is measured on the string as the reader hands it over, before it moves
    // into the result. With these limits a completed body of 4 bytes needs a capacity of at least
    // 12.
    if (read.outcome == Outcome::complete) {
        EXPECT_GE(body.capacity() - body.size(), limits.bodyPadding) << "no room kept after the body";
    }
    read.body = std::move(body);
    return read;
}

// The bytes are a std::string rather than a C string because some cases hold NUL bytes in the
// middle.
struct Case {
    const char* name;
    std::string bytes;
    Read expected;
};

Read complete(int status, std::string body)
{
    return {.outcome = Outcome::complete, .status = status, .body = std::move(body), .detail = ""};
}

// The expected result of an answer that does not complete. Status 0 and the empty body match what
// readInPieces reports for it, and the detail stays empty for the outcomes that carry none, such
// as bodyTooLarge.
Read refused(Outcome outcome, std::string detail = "")
{
    return {.outcome = outcome, .status = 0, .body = "", .detail = std::move(detail)};
}

Read malformed(std::string detail)
{
    return refused(Outcome::malformed, std::move(detail));
}

// The line is given as the reader quotes it, not as it was sent: control bytes come back as
// question marks, so a NUL between X-A and B is expected as "X-A?B: c".
Read notAField(const std::string& line)
{
    return malformed("a header line that is not a field: \"" + line + "\"");
}

Read notAChunkSize(const std::string& line)
{
    return malformed("a chunk without a valid size: \"" + line + "\"");
}

Read notAStatusLine(const std::string& line)
{
    return malformed("the answer does not begin with an HTTP/1 status line but with \"" + line + "\"");
}

void expectEveryReading(const Case& c)
{
    SCOPED_TRACE(c.name);
    // One more than the size gives a single piece, and keeps the step above zero when the case is
    // empty.
    const Read whole = readInPieces(c.bytes, c.bytes.size() + 1);
    EXPECT_EQ(whole, c.expected);
    // However the connection hands the bytes over, the answer reads the same.
    for (const std::size_t piece : {1, 2, 3, 7})
        EXPECT_EQ(readInPieces(c.bytes, piece), whole) << "in pieces of " << piece << " bytes";
}

TEST(HttpAnswerReaderTest, readsEveryFramingOfABody)
{
    // The bytes after a body, or after a 204 or 304 head, show where the reader stops: they must
    // not turn up in the result. The chunk size 00A is 10, matching the ten digits that follow it.
    const Case cases[] = {
        {"by its length", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody", complete(200, "body")},
        {"by its length, with bytes after it", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nbody", complete(200, "bo")},
        {"of length zero", "HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n", complete(503, "")},
        {"until the connection closes", "HTTP/1.1 200 OK\r\n\r\nto the end", complete(200, "to the end")},
        {"until the connection closes, HTTP/1.0", "HTTP/1.0 200 OK\r\n\r\nold", complete(200, "old")},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nbo\r\n2\r\ndy\r\n0\r\n\r\n",
         complete(200, "body")},
        {"chunked, with extensions, blanks around them and a trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n"
         "2;a\r\nbo\r\n2 ; b = c ;d=\"e;\\\"f\"\r\ndy\r\n0\r\nX-Sum: 1\r\n\r\n",
         complete(200, "body")},
        {"chunked, sizes in either case and with leading zeros",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n00A\r\n0123456789\r\n0\r\n\r\n", complete(200, "0123456789")},
        {"lines ended by line feeds alone", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", complete(200, "ok")},
        {"the same length twice", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\ncontent-length: 2\r\n\r\nok",
         complete(200, "ok")},
        {"a length folded onto the next line", "HTTP/1.1 200 OK\r\nContent-Length:\r\n \t2\r\n\r\nok", complete(200, "ok")},
        {"a folded field before the length", "HTTP/1.1 200 OK\r\nX-A: b\r\n c\r\nContent-Length: 2\r\n\r\nok",
         complete(200, "ok")},
        {"interim answers first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n"
                                  "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
         complete(200, "ok")},
        {"no body after 204, whatever the head says", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\nbytes",
         complete(204, "")},
        {"no body after 304", "HTTP/1.1 304 Not Modified\r\n\r\nbytes", complete(304, "")},
        {"no reason phrase", "HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nok", complete(200, "ok")},
        {"a reason phrase in another character set", "HTTP/1.1 200 D\xC3\xA9j\xC3\xA0\tvu\r\nContent-Length: 2\r\n\r\nok",
         complete(200, "ok")},
        {"the identity content coding", "HTTP/1.1 200 OK\r\nContent-Encoding: identity\r\nContent-Length: 2\r\n\r\nok",
         complete(200, "ok")},
        {"a body at the limit", "HTTP/1.1 200 OK\r\nContent-Length: 64\r\n\r\n" + std::string(64, 'x'),
         complete(200, std::string(64, 'x'))},
        {"a value with other control characters", "HTTP/1.1 200 OK\r\nX-A: \x01\x7F\r\nContent-Length: 2\r\n\r\nok",
         complete(200, "ok")},
    };
    for (const Case& c : cases)
        expectEveryReading(c);
}

TEST(HttpAnswerReaderTest, refusesWhatHttp11CallsAnErrorAndWhatItDoesNotRead)
{
    // This head is left open, so cases add their fields and the blank line themselves. The chunked
    // one below already has its blank line, so whatever a case appends to it is body.
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    const std::string chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
    // Cases with a NUL need the s suffix, since a plain literal would end at that byte. The 5000
    // zeros have the value 0, so it is their length that must be refused. The size
    // 10000000000000000 is 2 to the 64th and does not fit in 64 bits; ffffffffffffffff does fit,
    // but adding even 1 to it wraps to 0, so the limit check has to hold without such a sum.
    const Case cases[] = {
        {"a length beside chunked", ok + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
         malformed("both a Content-Length and a Transfer-Encoding")},
        {"chunked beside a length", ok + "Transfer-Encoding: chunked\r\nContent-Length: 2\r\n\r\n2\r\nok\r\n0\r\n\r\n",
         malformed("both a Content-Length and a Transfer-Encoding")},
        {"chunked in HTTP/1.0", "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
         malformed("a Transfer-Encoding in an HTTP/1.0 answer")},
        {"an empty transfer coding", ok + "Transfer-Encoding:\r\n\r\nok",
         malformed("an empty Transfer-Encoding")},
        {"a transfer coding of empty elements", ok + "Transfer-Encoding: , ,\r\n\r\nok",
         malformed("an empty Transfer-Encoding")},
        {"chunked twice", ok + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         malformed("a body chunked more than once")},
        {"two different lengths", ok + "Content-Length: 2\r\nContent-Length: 3\r\n\r\nok",
         malformed("two different Content-Length values")},
        {"a length as a list", ok + "Content-Length: 2, 2\r\n\r\nok",
         malformed("a Content-Length that is not a number: \"2, 2\"")},
        {"a negative length", ok + "Content-Length: -1\r\n\r\nok",
         malformed("a Content-Length that is not a number: \"-1\"")},
        {"a NUL in a field name", ok + "X-A\0B: c\r\n\r\n"s,
         notAField("X-A?B: c")},
        {"a space before the colon", ok + "Content-Length : 2\r\n\r\nok",
         notAField("Content-Length : 2")},
        {"a line without a colon", ok + "Content-Length 2\r\n\r\nok",
         notAField("Content-Length 2")},
        {"a NUL in a field value", ok + "X-A: b\0c\r\n\r\n"s,
         malformed("a NUL or a carriage return in the value of X-A")},
        {"a lone carriage return in a field value", ok + "X-A: b\rContent-Length: 2\r\n\r\nok",
         malformed("a NUL or a carriage return in the value of X-A")},
        {"a line folded onto no field", ok + " Content-Length: 2\r\n\r\nok",
         malformed("white space before the first header field")},
        {"a trailer line that is not a field", chunked + "0\r\nnot a field\r\n\r\n",
         notAField("not a field")},
        {"a control character in the reason phrase", "HTTP/1.1 200 O\x01K\r\n\r\n",
         notAStatusLine("HTTP/1.1 200 O?K")},
        {"HTTP/2", "HTTP/2 200\r\n\r\n",
         notAStatusLine("HTTP/2 200")},
        {"a status of two digits", "HTTP/1.1 20 OK\r\n\r\n",
         notAStatusLine("HTTP/1.1 20 OK")},
        {"a chunk size that is not hexadecimal", chunked + "zz\r\n",
         notAChunkSize("zz")},
        {"a chunk size followed by other than extensions", chunked + "2 x\r\nok\r\n0\r\n\r\n",
         notAChunkSize("2 x")},
        {"a blank after the chunk size and nothing else", chunked + "2 \r\nok\r\n0\r\n\r\n",
         notAChunkSize("2 ")},
        {"an extension without a name", chunked + "2;=x\r\nok\r\n0\r\n\r\n",
         notAChunkSize("2;=x")},
        {"an unclosed quoted extension value", chunked + "2;a=\"b\r\nok\r\n0\r\n\r\n",
         notAChunkSize("2;a=\"b")},
        {"a chunk longer than its size", chunked + "1\r\nok\r\n0\r\n\r\n",
         malformed("a chunk longer than its size")},
        {"a chunk size line without end", chunked + std::string(5000, '0'),
         malformed("a chunk size line longer than 4096 bytes")},

        {"a chunk size past 64 bits", chunked + "10000000000000000\r\n", refused(Outcome::bodyTooLarge)},
        {"a chunk size just short of 64 bits", chunked + "ffffffffffffffff\r\n", refused(Outcome::bodyTooLarge)},
        {"chunks that pass the limit together", chunked + "40\r\n" + std::string(64, 'x') + "\r\n1\r\nx\r\n0\r\n\r\n",
         refused(Outcome::bodyTooLarge)},
        {"a length past the limit", ok + "Content-Length: 65\r\n\r\n", refused(Outcome::bodyTooLarge)},
        {"a length past 64 bits", ok + "Content-Length: 99999999999999999999999\r\n\r\n", refused(Outcome::bodyTooLarge)},
        {"a body until closed past the limit", ok + "\r\n" + std::string(65, 'x'), refused(Outcome::bodyTooLarge)},
        {"a head past the limit", ok + "X-A: " + std::string(256, 'a') + "\r\n\r\n", refused(Outcome::headTooLarge)},
        {"interim answers past the limit", [] {
             // One interim answer is 25 bytes, so the loop stops after 11 of them, at 275 bytes.
             // Each is far below the head limit by itself, which shows that the limit counts them
             // together.
             std::string interim;
             while (interim.size() <= 256)
                 interim += "HTTP/1.1 100 Continue\r\n\r\n";
             return interim;
         }(),
         refused(Outcome::headTooLarge)},

        {"a compressed body", ok + "Content-Encoding: gzip\r\nContent-Length: 2\r\n\r\nok",
         refused(Outcome::encoded, "Content-Encoding: gzip")},
        {"another transfer coding", ok + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n",
         refused(Outcome::encoded, "Transfer-Encoding: gzip, chunked")},

        {"nothing at all", "", refused(Outcome::cutShort, "the connection closed before any answer came")},
        {"half a status line", "HTTP/1.", refused(Outcome::cutShort, "the connection closed in the middle of the answer's head")},
        {"a head without its end", ok + "Content-Length: 2\r\n",
         refused(Outcome::cutShort, "the connection closed in the middle of the answer's head")},
        {"a body shorter than its length", ok + "Content-Length: 4\r\n\r\nok",
         refused(Outcome::cutShort, "the connection closed after 2 of 4 bytes of the body")},
        {"a chunked body without its last chunk", chunked + "2\r\nok\r\n",
         refused(Outcome::cutShort, "the connection closed in the middle of the chunked body")},
        {"a chunked body without its trailer's end", chunked + "0\r\n",
         refused(Outcome::cutShort, "the connection closed in the middle of the chunked body")},
    };
    for (const Case& c : cases)
        expectEveryReading(c);
}

} // namespace
} // namespace wendrel
