#include "status_document_reader.h"

#include "config/text.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

namespace wendrel {
namespace {

using Json = nlohmann::ordered_json;

StatusError _error(StatusError::Kind kind, std::string message)
{
    return StatusError{.kind = kind, .message = std::move(message)};
}

// The general way: a JSON tree first, then the record. Nesting is limited: turning a
// value back into text recurses, and a hostile answer must not be able to overflow
// the stack that way. A status document is three levels deep.
std::expected<DaemonStatus, StatusError> _decodeThroughTree(std::string_view text)
{
    constexpr int maxDepth = 256;
    struct TooDeep {};
    Json document;
    try {
        // The parser's exception carries where the text broke; it stops right here.
        document = Json::parse(text, [](int depth, Json::parse_event_t, Json&) {
            if (depth > maxDepth)
                throw TooDeep{};
            return true;
        });
    } catch (const Json::exception& e) {
        return std::unexpected(_error(StatusError::Kind::format,
                                      std::string("the daemon's answer is not JSON: ") + e.what()));
    } catch (const TooDeep&) {
        return std::unexpected(_error(StatusError::Kind::format,
                                      "the daemon's answer is nested more than " + std::to_string(maxDepth)
                                          + " levels deep"));
    }
    if (!document.is_object())
        return std::unexpected(_error(StatusError::Kind::type,
                                      std::string("the daemon's answer is JSON ")
                                          + document.type_name() + ", not an object"));
    return DaemonStatus::fromJson(document);
}

// Reads a status document of the usual shape straight from its text. Every member
// returns false as soon as the text is anything but plain: the caller then goes the
// general way, which knows what to say about it. So nothing here needs an error
// message, and nothing here may accept what the general way would read differently.
class _PlainReader {
public:
    explicit _PlainReader(std::string_view text) : m_at(text.data()), m_end(text.data() + text.size()) {}

    bool document(DaemonStatus& status)
    {
        enum : unsigned { configPath = 1, startedAt = 2, rules = 4 };
        unsigned seen = 0;
        bool hasStart = false;
        ImmutableList<RuleStatus>::Builder entries;
        const bool read = object([&](std::string_view key) {
            if (key == "config_path")
                return once(seen, configPath) && optionalText(status.configPath);
            if (key == "started_at") {
                std::optional<Timestamp> start;
                if (!once(seen, startedAt) || !optionalTimestamp(start))
                    return false;
                hasStart = start.has_value();
                if (start)
                    status.startedAt = *start;
                return true;
            }
            if (key == "rules")
                return once(seen, rules) && ruleList(entries);
            return skipValue(1);
        });
        if (!read || !hasStart)
            return false;
        skipSpace();
        if (m_at != m_end)
            return false;
        status.rules = std::move(entries).build();
        return true;
    }

private:
    // Deep enough for anything a daemon adds beside its fields, and far below the
    // general way's limit, which decides about deeper text.
    static constexpr int maxDepth = 64;

    static bool once(unsigned& seen, unsigned field)
    {
        if (seen & field)
            return false;
        seen |= field;
        return true;
    }

    void skipSpace()
    {
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
            ++m_at;
    }

    bool next(char c)
    {
        skipSpace();
        if (m_at == m_end || *m_at != c)
            return false;
        ++m_at;
        return true;
    }

    bool atWord(std::string_view word) const
    {
        return static_cast<std::size_t>(m_end - m_at) >= word.size()
               && std::memcmp(m_at, word.data(), word.size()) == 0;
    }

    bool word(std::string_view w)
    {
        if (!atWord(w))
            return false;
        m_at += w.size();
        return true;
    }

    // null (taken) ahead, after white space.
    bool takeNull()
    {
        skipSpace();
        return word("null");
    }

    // `{`, members each handed to `member` with the reader at its value, `}`.
    template <typename Member>
    bool object(Member&& member)
    {
        if (!next('{'))
            return false;
        skipSpace();
        if (m_at != m_end && *m_at == '}') {
            ++m_at;
            return true;
        }
        for (;;) {
            std::string_view name;
            if (!key(name) || !next(':') || !member(name))
                return false;
            skipSpace();
            if (m_at == m_end)
                return false;
            if (*m_at == '}') {
                ++m_at;
                return true;
            }
            if (*m_at != ',')
                return false;
            ++m_at;
        }
    }

    // A key without escapes, as a view into the text.
    bool key(std::string_view& name)
    {
        if (!next('"'))
            return false;
        const char* start = m_at;
        while (m_at != m_end && *m_at != '"') {
            const auto c = static_cast<unsigned char>(*m_at);
            if (c == '\\' || c < 0x20)
                return false;
            ++m_at;
        }
        if (m_at == m_end)
            return false;
        name = std::string_view(start, static_cast<std::size_t>(m_at - start));
        ++m_at;
        return text::isValidUtf8(name);
    }

    bool hexUnit(std::uint32_t& unit)
    {
        if (m_end - m_at < 4)
            return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *m_at++;
            unit <<= 4;
            if (c >= '0' && c <= '9')
                unit |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                unit |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                unit |= static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    static void appendUtf8(std::string& out, std::uint32_t code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // After the backslash.
    bool escape(std::string& out)
    {
        if (m_at == m_end)
            return false;
        switch (*m_at++) {
        case '"': out += '"'; return true;
        case '\\': out += '\\'; return true;
        case '/': out += '/'; return true;
        case 'b': out += '\b'; return true;
        case 'f': out += '\f'; return true;
        case 'n': out += '\n'; return true;
        case 'r': out += '\r'; return true;
        case 't': out += '\t'; return true;
        case 'u': break;
        default: return false;
        }
        std::uint32_t unit = 0;
        if (!hexUnit(unit) || (unit >= 0xDC00 && unit <= 0xDFFF))
            return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            std::uint32_t low = 0;
            if (!word("\\u") || !hexUnit(low) || low < 0xDC00 || low > 0xDFFF)
                return false;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(out, unit);
        return true;
    }

    // A JSON string's text into `out` (which is empty). Bytes beyond ASCII are
    // passed over while scanning (none of them can be a quote or a backslash) and
    // checked as UTF-8 once the whole string is known.
    bool string(std::string& out)
    {
        if (!next('"'))
            return false;
        const char* start = m_at;
        const char* run = m_at;
        while (m_at != m_end) {
            const auto c = static_cast<unsigned char>(*m_at);
            if (c == '"') {
                out.append(run, m_at);
                const std::string_view raw(start, static_cast<std::size_t>(m_at - start));
                ++m_at;
                return text::isValidUtf8(raw);
            }
            if (c == '\\') {
                out.append(run, m_at);
                ++m_at;
                if (!escape(out))
                    return false;
                run = m_at;
            } else if (c < 0x20) {
                return false;
            } else {
                ++m_at;
            }
        }
        return false;
    }

    // An integer within 64 bits (a JSON number without fraction or exponent).
    bool integer(std::int64_t& out)
    {
        skipSpace();
        const char* p = m_at;
        const bool negative = p != m_end && *p == '-';
        if (negative)
            ++p;
        if (p == m_end || *p < '0' || *p > '9')
            return false;
        std::uint64_t magnitude = 0;
        if (*p == '0') {
            ++p;
        } else {
            // Checked before each digit: the last digit alone can carry the magnitude
            // past 64 bits (18446744073709551619 would wrap to 3).
            constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
            for (; p != m_end && *p >= '0' && *p <= '9'; ++p) {
                const auto digit = static_cast<std::uint64_t>(*p - '0');
                if (magnitude > (most - digit) / 10)
                    return false;
                magnitude = magnitude * 10 + digit;
            }
        }
        if (p != m_end && (*p == '.' || *p == 'e' || *p == 'E' || (*p >= '0' && *p <= '9')))
            return false;
        constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        if (magnitude > largest + (negative ? 1 : 0))
            return false;
        out = negative ? static_cast<std::int64_t>(~magnitude + 1) : static_cast<std::int64_t>(magnitude);
        m_at = p;
        return true;
    }

    // Any JSON number, not kept. Exponents and very long numbers are left to the
    // general way: some of them do not fit a double, which it refuses.
    bool skipNumber()
    {
        const char* start = m_at;
        if (m_at != m_end && *m_at == '-')
            ++m_at;
        if (m_at == m_end || *m_at < '0' || *m_at > '9')
            return false;
        if (*m_at == '0')
            ++m_at;
        else
            while (m_at != m_end && *m_at >= '0' && *m_at <= '9')
                ++m_at;
        if (m_at != m_end && *m_at == '.') {
            ++m_at;
            if (m_at == m_end || *m_at < '0' || *m_at > '9')
                return false;
            while (m_at != m_end && *m_at >= '0' && *m_at <= '9')
                ++m_at;
        }
        if (m_at != m_end && (*m_at == 'e' || *m_at == 'E' || (*m_at >= '0' && *m_at <= '9')))
            return false;
        return m_at - start <= 64;
    }

    // Any JSON value, checked and not kept.
    bool skipValue(int depth)
    {
        skipSpace();
        if (m_at == m_end)
            return false;
        switch (*m_at) {
        case '{':
            return depth < maxDepth && object([&](std::string_view) { return skipValue(depth + 1); });
        case '[':
            return depth < maxDepth && array([&] { return skipValue(depth + 1); });
        case '"': {
            std::string ignored;
            return string(ignored);
        }
        case 't': return word("true");
        case 'f': return word("false");
        case 'n': return word("null");
        default: return skipNumber();
        }
    }

    // `[`, elements each read by `element`, `]`.
    template <typename Element>
    bool array(Element&& element)
    {
        if (!next('['))
            return false;
        skipSpace();
        if (m_at != m_end && *m_at == ']') {
            ++m_at;
            return true;
        }
        for (;;) {
            if (!element())
                return false;
            skipSpace();
            if (m_at == m_end)
                return false;
            if (*m_at == ']') {
                ++m_at;
                return true;
            }
            if (*m_at != ',')
                return false;
            ++m_at;
        }
    }

    // The field kinds. Null reads as a missing key everywhere, as in fromJson.
    bool optionalText(std::string& out) { return takeNull() || string(out); }

    bool optionalInteger(std::int64_t& out) { return takeNull() || integer(out); }

    bool optionalInteger(std::optional<std::int64_t>& out)
    {
        if (takeNull())
            return true;
        std::int64_t value = 0;
        if (!integer(value))
            return false;
        out = value;
        return true;
    }

    bool optionalBoolean(bool& out)
    {
        skipSpace();
        if (word("true"))
            out = true;
        else if (word("false"))
            out = false;
        else
            return word("null");
        return true;
    }

    bool optionalTimestamp(std::optional<Timestamp>& out)
    {
        if (takeNull())
            return true;
        std::string text;
        if (!string(text))
            return false;
        out = Timestamp::parse(text);
        return out.has_value();
    }

    bool ruleList(ImmutableList<RuleStatus>::Builder& entries)
    {
        if (takeNull())
            return true;
        return array([&] {
            RuleStatus entry;
            if (!rule(entry))
                return false;
            entries.append(std::move(entry));
            return true;
        });
    }

    bool rule(RuleStatus& entry)
    {
        // The defaults of a missing key.
        entry = RuleStatus{.name = {},
                           .sourcePort = 0,
                           .targetPort = 0,
                           .enabled = true,
                           .listenerBound = false,
                           .processRunning = false,
                           .ready = false,
                           .activeConnections = 0,
                           .lastActivityAt = std::nullopt,
                           .idleTimeoutSeconds = 0,
                           .pid = std::nullopt,
                           .message = {}};
        unsigned seen = 0;
        return object([&](std::string_view key) {
            // One bit per field, in field order.
            switch (key.size()) {
            case 3:
                if (key == "pid")
                    return once(seen, 1u << 10) && optionalInteger(entry.pid);
                break;
            case 4:
                if (key == "name")
                    return once(seen, 1u << 0) && optionalText(entry.name);
                break;
            case 5:
                if (key == "ready")
                    return once(seen, 1u << 6) && optionalBoolean(entry.ready);
                break;
            case 7:
                if (key == "enabled")
                    return once(seen, 1u << 3) && optionalBoolean(entry.enabled);
                if (key == "message")
                    return once(seen, 1u << 11) && optionalText(entry.message);
                break;
            case 11:
                if (key == "source_port")
                    return once(seen, 1u << 1) && optionalInteger(entry.sourcePort);
                if (key == "target_port")
                    return once(seen, 1u << 2) && optionalInteger(entry.targetPort);
                break;
            case 14:
                if (key == "listener_bound")
                    return once(seen, 1u << 4) && optionalBoolean(entry.listenerBound);
                break;
            case 15:
                if (key == "process_running")
                    return once(seen, 1u << 5) && optionalBoolean(entry.processRunning);
                break;
            case 16:
                if (key == "last_activity_at")
                    return once(seen, 1u << 8) && optionalTimestamp(entry.lastActivityAt);
                break;
            case 18:
                if (key == "active_connections")
                    return once(seen, 1u << 7) && optionalInteger(entry.activeConnections);
                break;
            case 20:
                if (key == "idle_timeout_seconds")
                    return once(seen, 1u << 9) && optionalInteger(entry.idleTimeoutSeconds);
                break;
            default:
                break;
            }
            return skipValue(2);
        });
    }

    const char* m_at;
    const char* m_end;
};

} // namespace

std::optional<DaemonStatus> readPlainStatusDocument(std::string_view text)
{
    DaemonStatus status;
    if (!_PlainReader(text).document(status))
        return std::nullopt;
    return status;
}

std::expected<DaemonStatus, StatusError> decodeStatusDocument(std::string_view text)
{
    if (auto status = readPlainStatusDocument(text))
        return *std::move(status);
    return _decodeThroughTree(text);
}

} // namespace wendrel
