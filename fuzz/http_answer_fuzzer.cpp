// An answer read in one piece, a byte at a time and in pieces of random sizes always
// reads the same: the same outcome, status, body and detail. A body read is never
// longer than its limit and keeps the padding after it. What the reader takes as a
// whole answer, a strict reading of HTTP/1.1 written apart from it takes too, with the
// same status and body; and with limits that cannot bind, the reader takes what that
// reading takes, unless the answer comes compressed.
//
// The first four bytes set the limits and the random pieces; the rest is the answer.
#include "status/http_answer_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Aborting is how a broken rule reaches the fuzzer: it takes the crash as a finding and keeps the
// input. The detail is printed with an explicit length because a string_view need not end in a
// zero byte.
[[noreturn]] void fail(const char* what, std::string_view detail)
{
    std::fprintf(stderr, "%s\n%.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// What the strict reading and the reader under test are compared by. A refusal is no Answer at all
// but an empty optional, so a refused answer never equals one with an empty body.
struct Answer {
    int status = 0;
    std::string body;

    bool operator==(const Answer&) const = default;
};

// ---- A strict reading, on the whole of the connection's bytes at once ----

// Allowed to recipients and kept: a line may end in a line feed alone, and the space
// after the status code may be left out when no reason phrase follows.
struct StrictReading {
    // The bytes not yet read, a view into the caller's input, which must outlive this object.
    // line() and chunkedBody() take from its front, so the order of calls is the parsing position.
    std::string_view rest;
    // Set by answer() once a head names a content coding other than identity, heads of interim
    // answers included, and not reset after. It means something only once answer() has returned.
    bool contentCoded = false;

    static bool blank(char c) { return c == ' ' || c == '\t'; }
    static bool digit(char c) { return c >= '0' && c <= '9'; }
    static bool tchar(char c)
    {
        return digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
               || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    }
    // VCHAR, obs-text, SP or HTAB.
    static bool text(char c) { return c == '\t' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F); }
    // The value of a hexadecimal digit in either case, or -1 for another character: 'F' is folded
    // to 'f' and found at 15.
    static int hex(char c)
    {
        const std::string_view digits = "0123456789abcdef";
        const auto at = digits.find(static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c));
        return at == std::string_view::npos ? -1 : static_cast<int>(at);
    }
    // Folds ASCII letters alone, so the result does not depend on the locale and bytes above 0x7F
    // stay as they are.
    static std::string lower(std::string_view s)
    {
        std::string out(s);
        for (char& c : out)
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        return out;
    }
    static std::string_view strip(std::string_view s)
    {
        while (!s.empty() && blank(s.front()))
            s.remove_prefix(1);
        while (!s.empty() && blank(s.back()))
            s.remove_suffix(1);
        return s;
    }
    // The elements of a comma-separated field value, stripped and in lower case, empty ones
    // dropped: "gzip,, Chunked" gives "gzip" and "chunked", and "" or "," gives none.
    static std::vector<std::string> listOf(std::string_view s)
    {
        std::vector<std::string> elements;
        std::size_t from = 0;
        while (from <= s.size()) {
            // Without a further comma the element runs to the end of the text; `from` then becomes
            // size + 1, which ends the loop.
            const auto comma = std::min(s.find(',', from), s.size());
            if (const auto element = strip(s.substr(from, comma - from)); !element.empty())
                elements.push_back(lower(element));
            from = comma + 1;
        }
        return elements;
    }

    std::optional<std::string_view> line()
    {
        const auto lf = rest.find('\n');
        if (lf == std::string_view::npos)
            return std::nullopt;
        std::string_view l = rest.substr(0, lf);
        rest.remove_prefix(lf + 1);
        // Only one carriage return belongs to the line end. A second one stays in the line, where
        // statusLine() and fields() refuse it.
        if (!l.empty() && l.back() == '\r')
            l.remove_suffix(1);
        return l;
    }

    // A field section up to its empty line, obs-folds replaced by a space.
    std::optional<std::vector<std::pair<std::string, std::string>>> fields()
    {
        // Read in two passes: lines are first joined with their continuations, then split at the
        // colon, since a field's value is known only once the line after it turns out not to
        // continue it.
        std::vector<std::pair<std::string, std::string>> read;
        std::vector<std::string> lines;
        for (;;) {
            const auto l = line();
            if (!l)
                return std::nullopt;
            if (l->empty())
                break;
            // A line of blanks alone is a continuation too, not the empty line that ends the
            // section.
            if (blank(l->front())) {
                // A continuation needs a field before it; straight after the status line it has
                // none.
                if (lines.empty())
                    return std::nullopt;
                lines.back() += ' ';
                lines.back() += *l;
            } else {
                lines.emplace_back(*l);
            }
        }
        for (const std::string& l : lines) {
            // The first colon ends the name, as a value may hold more of them. Every character
            // before it must be a token character, so "Length : 5", with a blank before the colon,
            // is refused.
            const auto colon = l.find(':');
            if (colon == std::string::npos || colon == 0
                || !std::all_of(l.begin(), l.begin() + static_cast<std::ptrdiff_t>(colon), tchar))
                return std::nullopt;
            const std::string_view value = strip(std::string_view(l).substr(colon + 1));
            if (value.find('\0') != std::string_view::npos || value.find('\r') != std::string_view::npos)
                return std::nullopt;
            // Names are lowered so that answer() can compare them directly; values keep their
            // case, and listOf() lowers those that need it.
            read.emplace_back(lower(l.substr(0, colon)), std::string(value));
        }
        return read;
    }

    // Gives the status code and the minor version. The shortest line accepted is "HTTP/1.1 200",
    // 12 characters: the minor digit at 7, a space at 8, the code at 9 to 11.
    static std::optional<std::pair<int, int>> statusLine(std::string_view l)
    {
        if (l.size() < 12 || l.substr(0, 7) != "HTTP/1." || !digit(l[7]) || l[8] != ' ')
            return std::nullopt;
        const std::string_view code = l.substr(9, 3);
        if (!std::all_of(code.begin(), code.end(), digit) || code[0] == '0')
            return std::nullopt;
        // Whatever follows the code must start with a space; the reason phrase after it may be
        // empty.
        if (l.size() > 12 && (l[12] != ' ' || !std::all_of(l.begin() + 13, l.end(), text)))
            return std::nullopt;
        return std::pair{std::stoi(std::string(code)), l[7] - '0'};
    }

    // chunk-size [ chunk-ext ]: 1*HEXDIG *( BWS ";" BWS token [ BWS "=" BWS ( token / quoted-string ) ] )
    static std::optional<std::uint64_t> chunkSize(std::string_view l)
    {
        std::size_t at = 0;
        // Wider than the result, so that multiplying by 16 cannot wrap before the check: sixteen
        // digits "f" still pass, while a 1 followed by sixteen zeros is refused. Leading zeros may
        // be of any number.
        unsigned __int128 size = 0;
        for (; at < l.size() && hex(l[at]) >= 0; ++at) {
            size = size * 16 + static_cast<unsigned>(hex(l[at]));
            if (size > static_cast<unsigned __int128>(UINT64_MAX))
                return std::nullopt;
        }
        if (at == 0 || size > UINT64_MAX)
            return std::nullopt;
        const auto skipBlanks = [&] {
            while (at < l.size() && blank(l[at]))
                ++at;
        };
        const auto token = [&] {
            const std::size_t from = at;
            while (at < l.size() && tchar(l[at]))
                ++at;
            return at > from;
        };
        // Steps past a quoted string and its closing quote. A backslash takes the next character
        // with it, so an escaped quote does not end the string, and a string left open is refused.
        const auto quoted = [&] {
            if (at >= l.size() || l[at] != '"')
                return false;
            for (++at; at < l.size(); ++at) {
                if (l[at] == '"') {
                    ++at;
                    return true;
                }
                if (l[at] == '\\')
                    ++at;
                if (at >= l.size() || !text(l[at]))
                    return false;
            }
            return false;
        };
        while (at < l.size()) {
            skipBlanks();
            if (at >= l.size() || l[at] != ';')
                return std::nullopt;
            ++at;
            skipBlanks();
            if (!token())
                return std::nullopt;
            // Blanks after a name may lead to "=" or to the next ";". Without "=", the position
            // goes back here and the outer loop reads them as the blanks before ";".
            const std::size_t afterName = at;
            skipBlanks();
            if (at < l.size() && l[at] == '=') {
                ++at;
                skipBlanks();
                // A token() that fails has not moved the position, so quoted() starts from the
                // same character.
                if (!token() && !quoted())
                    return std::nullopt;
            } else {
                at = afterName;
                // Blanks that end the line lead to no ";": "5;a ;b" is read on, but "5;a " is
                // refused.
                if (at < l.size() && std::all_of(l.begin() + static_cast<std::ptrdiff_t>(at), l.end(), blank))
                    return std::nullopt;
            }
        }
        return static_cast<std::uint64_t>(size);
    }

    // Joins the data of the chunks: "3", "abc", "0" and an empty line give "abc". A missing last
    // chunk or an unfinished trailer makes the whole body refused, not shortened.
    std::optional<std::string> chunkedBody()
    {
        std::string body;
        for (;;) {
            const auto l = line();
            if (!l)
                return std::nullopt;
            const auto size = chunkSize(*l);
            if (!size)
                return std::nullopt;
            // The trailer has the form of a field section and must be well formed, but its fields
            // are dropped.
            if (*size == 0)
                return fields() ? std::optional(body) : std::nullopt;
            // Checked first because substr() would quietly give fewer bytes and remove_prefix()
            // may not go past the end.
            if (*size > rest.size())
                return std::nullopt;
            body += rest.substr(0, *size);
            rest.remove_prefix(*size);
            // The data must be followed at once by a line end; anything left before it means the
            // chunk was longer than its stated size.
            const auto end = line();
            if (!end || !end->empty())
                return std::nullopt;
        }
    }

    // Reads heads until a final one, then frames its body by the first rule that applies: none by
    // status, chunked, stated length, or up to the end of the connection. Call it once, as it
    // consumes `rest`.
    std::optional<Answer> answer()
    {
        for (;;) {
            const auto l = line();
            if (!l)
                return std::nullopt;
            const auto start = statusLine(*l);
            const auto head = start ? fields() : std::nullopt;
            if (!head)
                return std::nullopt;
            const auto [status, minor] = *start;
            // Kept as digits, not as a number, so that lengths of any size can be compared without
            // overflow.
            std::optional<std::string> length;
            std::vector<std::string> transfer;
            bool hasTransfer = false;
            for (const auto& [name, value] : *head) {
                if (name == "content-length") {
                    if (value.empty() || !std::all_of(value.begin(), value.end(), digit))
                        return std::nullopt;
                    // Leading zeros go, so "007" and "7" agree. A zero length becomes an empty
                    // string, which is why "0" is put before it where it is converted.
                    std::string number = value.substr(std::min(value.find_first_not_of('0'), value.size()));
                    if (length && *length != number)
                        return std::nullopt;
                    length = std::move(number);
                } else if (name == "transfer-encoding") {
                    // Noted apart from the codings, since a field that lists none must be refused
                    // and not taken for an absent one. Codings of repeated fields are gathered in
                    // order.
                    hasTransfer = true;
                    for (std::string& coding : listOf(value))
                        transfer.push_back(std::move(coding));
                } else if (name == "content-encoding") {
                    for (const std::string& coding : listOf(value))
                        contentCoded = contentCoded || coding != "identity";
                }
            }
            // Any of these leaves the end of the body in doubt: a transfer coding in HTTP/1.0, an
            // empty list of codings, or a length stated beside it.
            if (hasTransfer && (minor == 0 || transfer.empty() || length))
                return std::nullopt;
            // An interim answer has no body, so the next status line follows its head directly.
            // 101 is final here.
            if (status < 200 && status != 101)
                continue;
            // These end with their head, even when it states a length.
            if (status == 101 || status == 204 || status == 304)
                return Answer{.status = status, .body = ""};
            if (hasTransfer) {
                if (transfer != std::vector<std::string>{"chunked"})
                    return std::nullopt;
                auto body = chunkedBody();
                return body ? std::optional(Answer{.status = status, .body = std::move(*body)}) : std::nullopt;
            }
            if (length) {
                // Eighteen digits always fit in 64 bits, so std::stoull cannot throw. A longer
                // length, or one beyond the bytes at hand, is a truncated answer.
                if (length->size() > 18 || std::stoull("0" + *length) > rest.size())
                    return std::nullopt;
                return Answer{.status = status, .body = std::string(rest.substr(0, std::stoull("0" + *length)))};
            }
            // With neither a coding nor a length, the body is all that came before the connection
            // closed.
            return Answer{.status = status, .body = std::string(rest)};
        }
    }
};

// ---- The reader under test ----

struct Read {
    wendrel::HttpAnswerReader::Outcome outcome;
    int status = 0;
    std::string body;
    std::string detail;

    // Compares the detail as well, so a refusal must give the same reason however the bytes were
    // cut. Status and body stay at their defaults unless the outcome is complete.
    bool operator==(const Read&) const = default;
};

std::string describe(const Read& read)
{
    return "outcome " + std::to_string(static_cast<int>(read.outcome)) + ", status " + std::to_string(read.status)
           + ", " + std::to_string(read.body.size()) + " bytes of body, detail \"" + read.detail + "\"";
}

// Feeds the bytes to a fresh reader, cut at the given offsets, which must ascend and lie within
// `bytes`. No cuts means one piece.
Read readInPieces(wendrel::HttpAnswerReader::Limits limits, std::string_view bytes, const std::vector<std::size_t>& cuts)
{
    wendrel::HttpAnswerReader reader(limits);
    std::size_t from = 0;
    for (const std::size_t cut : cuts) {
        reader.take(bytes.substr(from, cut - from));
        from = cut;
    }
    reader.take(bytes.substr(from));
    // Stands for the close of the connection, and comes before the outcome is asked for, because a
    // body without a stated length ends only there.
    reader.end();
    Read read{.outcome = reader.outcome(), .status = 0, .body = {}, .detail = reader.detail()};
    if (read.outcome != wendrel::HttpAnswerReader::Outcome::complete)
        return read;
    read.status = reader.status();
    read.body = reader.takeBody();
    if (read.body.size() > limits.maxBodyBytes)
        fail("a body longer than its limit", describe(read));
    if (read.body.capacity() - read.body.size() < limits.bodyPadding)
        fail("a body without its padding", describe(read));
    return read;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    // Small limits, at most 4080 bytes, so that short inputs reach them; zero is possible for
    // each, the padding included.
    const wendrel::HttpAnswerReader::Limits limits{.maxHeadBytes = std::size_t{data[0]} * 16,
                                                   .maxBodyBytes = std::size_t{data[1]} * 16,
                                                   .bodyPadding = std::size_t{data[2]} % 64};
    // Seeded from the input alone, so a failing input fails again with the same cuts.
    std::uint32_t random = data[3] * 2654435761u + static_cast<std::uint32_t>(size);
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 4, size - 4);

    std::vector<std::size_t> everyByte;
    for (std::size_t at = 1; at < bytes.size(); ++at)
        everyByte.push_back(at);
    std::vector<std::size_t> randomCuts;
    // Each step is 1 to 24 bytes, so the offsets ascend and the loop ends through the break. Empty
    // input gets no cuts.
    for (std::size_t at = 0; !bytes.empty();) {
        random ^= random << 13;
        random ^= random >> 17;
        random ^= random << 5;
        at += 1 + random % 24;
        if (at >= bytes.size())
            break;
        randomCuts.push_back(at);
    }

    const Read whole = readInPieces(limits, bytes, {});
    for (const auto* cuts : {&everyByte, &randomCuts}) {
        const Read pieces = readInPieces(limits, bytes, *cuts);
        if (pieces != whole)
            fail("the same bytes in other pieces read otherwise", describe(pieces) + "\nin one piece:\n" + describe(whole));
    }

    // A second, independent verdict on the same bytes, which knows no limits; hence the two
    // directions are checked under different conditions below.
    StrictReading strict{.rest = bytes};
    const std::optional<Answer> strictAnswer = strict.answer();
    if (whole.outcome == wendrel::HttpAnswerReader::Outcome::complete) {
        if (!strictAnswer)
            fail("an answer taken that a strict reading refuses", describe(whole));
        if (*strictAnswer != Answer{.status = whole.status, .body = whole.body})
            fail("an answer taken otherwise than a strict reading takes it",
                 describe(whole) + "\nwhere the strict reading has status " + std::to_string(strictAnswer->status)
                     + " and " + std::to_string(strictAnswer->body.size()) + " bytes of body");
    } else if (strictAnswer && !strict.contentCoded && bytes.size() <= limits.maxHeadBytes
               && bytes.size() <= limits.maxBodyBytes && bytes.size() <= 4096) {
        // Neither head nor body can be longer than the whole input, so limits no smaller than it
        // cannot be the cause of the refusal. With tighter limits or a content coding, a refusal
        // proves nothing and is let pass.
        fail("an answer refused that a strict reading takes, within limits that cannot bind", describe(whole));
    }
    return 0;
}
