// Writes the configuration file in one fixed layout, line by line, instead of
// through a general YAML emitter: the file the application writes is predictable
// to the line, whatever the values. Every text is written as a JSON string, which
// YAML reads as a double-quoted scalar.
#include "wendrel_config.h"

#include "base/text.h"

#include <algorithm>
#include <charconv>

namespace wendrel {
namespace {

constexpr char hexDigits[] = "0123456789abcdef";
constexpr std::size_t maxImplicitKeyLength = 1024;

std::size_t characterCount(std::string_view utf8)
{
    return static_cast<std::size_t>(std::ranges::count_if(
        utf8, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

void appendUnicodeEscape(std::string& out, char32_t cp)
{
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += hexDigits[(cp >> shift) & 0xF];
}

// Appends `text` as a JSON string (the form nlohmann-json writes with UTF-8 kept),
// with two deliberate differences that keep the file readable as YAML:
// characters YAML forbids even inside double quotes (U+007F, the C1 controls,
// U+FFFE, U+FFFF) are escaped, and bytes that are not UTF-8 become U+FFFD, since a
// strict reader would refuse the whole file otherwise.
void appendJsonString(std::string& out, std::string_view text)
{
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            switch (byte) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (byte < 0x20 || byte == 0x7F)
                    appendUnicodeEscape(out, byte);
                else
                    out += static_cast<char>(byte);
            }
            ++i;
            continue;
        }
        std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        length = std::min(length, text.size() - i);
        const std::string_view sequence = text.substr(i, length);
        if (byte < 0xC2 || byte > 0xF4 || !text::isValidUtf8(sequence)) {
            out += "\xEF\xBF\xBD"; // U+FFFD for one malformed byte
            ++i;
            continue;
        }
        if (byte == 0xC2 && static_cast<unsigned char>(sequence[1]) < 0xA0) {
            appendUnicodeEscape(out, static_cast<unsigned char>(sequence[1])); // C1 control
        } else if (sequence == "\xEF\xBF\xBE" || sequence == "\xEF\xBF\xBF") {
            appendUnicodeEscape(out, sequence[2] == '\xBE' ? 0xFFFE : 0xFFFF);
        } else {
            out += sequence;
        }
        i += length;
    }
    out += '"';
}

void appendInteger(std::string& out, std::int64_t value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void appendTextLine(std::string& out, std::string_view literal, std::string_view value)
{
    out += literal;
    appendJsonString(out, value);
    out += '\n';
}

void appendIntegerLine(std::string& out, std::string_view literal, std::int64_t value)
{
    out += literal;
    appendInteger(out, value);
    out += '\n';
}

void appendBoolLine(std::string& out, std::string_view literal, bool value)
{
    out += literal;
    out += value ? "true\n" : "false\n";
}

void appendOptionalTextLine(std::string& out, std::string_view literal, const std::optional<std::string>& value)
{
    if (value && !value->empty())
        appendTextLine(out, literal, *value);
}

} // namespace

void PortRule::appendYaml(std::string& out) const
{
    appendTextLine(out, "  - name: ", name);
    appendBoolLine(out, "    enabled: ", enabled);
    appendTextLine(out, "    source_host: ", sourceHost);
    appendIntegerLine(out, "    source_port: ", sourcePort);
    appendTextLine(out, "    target_host: ", targetHost);
    appendIntegerLine(out, "    target_port: ", targetPort);
    appendTextLine(out, "    command: ", command);
    if (args.empty()) {
        out += "    args: []\n";
    } else {
        out += "    args:\n";
        for (const std::string& arg : args)
            appendTextLine(out, "      - ", arg);
    }
    appendOptionalTextLine(out, "    cwd: ", cwd);
    if (env.empty()) {
        out += "    env: {}\n";
    } else {
        // Sorted so the file does not depend on the order entries were added in.
        std::vector<const TextMap::Entry*> sorted;
        sorted.reserve(env.size());
        for (const TextMap::Entry& entry : env)
            sorted.push_back(&entry);
        std::ranges::sort(sorted, [](const TextMap::Entry* a, const TextMap::Entry* b) {
            return text::lessByUtf16(a->first, b->first);
        });
        out += "    env:\n";
        for (const TextMap::Entry* entry : sorted) {
            out += "      ";
            const std::size_t keyStart = out.size();
            appendJsonString(out, entry->first);
            // YAML holds a key of more than 1,024 characters only after "? ", on a
            // line of its own, with the value after ": " on the next.
            if (characterCount(std::string_view(out).substr(keyStart)) > maxImplicitKeyLength) {
                out.insert(keyStart, "? ");
                out += "\n      : ";
            } else {
                out += ": ";
            }
            appendJsonString(out, entry->second);
            out += '\n';
        }
    }
    appendIntegerLine(out, "    idle_timeout_seconds: ", idleTimeoutSeconds);
    appendIntegerLine(out, "    startup_timeout_seconds: ", startupTimeoutSeconds);
    appendIntegerLine(out, "    graceful_shutdown_seconds: ", gracefulShutdownSeconds);
    appendBoolLine(out, "    mcp: ", mcp);
    out += "    readiness:\n";
    appendTextLine(out, "      type: ", wireName(readiness.type));
    appendOptionalTextLine(out, "      url: ", readiness.url);
    appendOptionalTextLine(out, "      regex: ", readiness.regex);
    appendIntegerLine(out, "      interval_ms: ", readiness.intervalMs);
    appendIntegerLine(out, "      expected_status: ", readiness.expectedStatus);
}

std::string PortRule::toYamlString() const
{
    std::string out;
    appendYaml(out);
    return out;
}

std::string AppSettings::toYamlString() const
{
    std::string out = "settings:\n";
    appendTextLine(out, "  theme_mode: ", wireName(themeMode));
    return out;
}

std::string WendrelConfig::toYamlString() const
{
    std::string out;
    out.reserve(128 + rules.size() * 640);
    out += "control:\n";
    appendTextLine(out, "  host: ", host);
    appendIntegerLine(out, "  port: ", port);
    out += settings.toYamlString();
    out += "rules:\n";
    if (rules.empty())
        out += "  []\n";
    for (const PortRule& rule : rules)
        rule.appendYaml(out);
    return out;
}

} // namespace wendrel
