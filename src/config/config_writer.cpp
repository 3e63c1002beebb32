// Writes the configuration file in one fixed layout, line by line, instead of
// through a general YAML emitter: the file the application writes is predictable
// to the line, whatever the values. Every text is written as a JSON string, which
// YAML reads as a double-quoted scalar.
#include "config_fields.h"

#include "base/text.h"

#include <algorithm>
#include <charconv>
#include <type_traits>
#include <utility>
#include <vector>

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

// Where a field's lines go: `depth` spaces before its key, and for the first field of
// a list item, "- " in the last two of them.
struct Level {
    std::size_t depth;
    bool listItem = false;

    Level inner() const { return {depth + 2}; }
};

std::string_view spaces(std::size_t count)
{
    static constexpr std::string_view many = "                                ";
    return many.substr(0, count);
}

void appendKey(std::string& out, Level level, std::string_view key)
{
    if (level.listItem) {
        out += spaces(level.depth - 2);
        out += "- ";
    } else {
        out += spaces(level.depth);
    }
    out += key;
    out += ':';
}

// One field: its key line, and below it the lines of a list, map or record. One
// overload for each kind of member.
void appendField(std::string& out, Level level, std::string_view key, const std::string& value)
{
    appendKey(out, level, key);
    out += ' ';
    appendJsonString(out, value);
    out += '\n';
}

void appendField(std::string& out, Level level, std::string_view key, std::int64_t value)
{
    appendKey(out, level, key);
    out += ' ';
    appendInteger(out, value);
    out += '\n';
}

void appendField(std::string& out, Level level, std::string_view key, bool value)
{
    appendKey(out, level, key);
    out += value ? " true\n" : " false\n";
}

template <typename Enum>
    requires std::is_enum_v<Enum>
void appendField(std::string& out, Level level, std::string_view key, Enum value)
{
    appendKey(out, level, key);
    out += ' ';
    appendJsonString(out, wireName(value));
    out += '\n';
}

// An absent or empty text leaves its key out.
void appendField(std::string& out, Level level, std::string_view key, const std::optional<std::string>& value)
{
    if (value && !value->empty())
        appendField(out, level, key, *value);
}

void appendField(std::string& out, Level level, std::string_view key, const ImmutableList<std::string>& values)
{
    appendKey(out, level, key);
    if (values.empty()) {
        out += " []\n";
        return;
    }
    out += '\n';
    for (const std::string& value : values) {
        out += spaces(level.depth + 2);
        out += "- ";
        appendJsonString(out, value);
        out += '\n';
    }
}

void appendField(std::string& out, Level level, std::string_view key, const TextMap& map)
{
    appendKey(out, level, key);
    if (map.empty()) {
        out += " {}\n";
        return;
    }
    out += '\n';
    // Sorted so the file does not depend on the order entries were added in.
    std::vector<const TextMap::Entry*> sorted;
    sorted.reserve(map.size());
    for (const TextMap::Entry& entry : map)
        sorted.push_back(&entry);
    std::ranges::sort(sorted, [](const TextMap::Entry* a, const TextMap::Entry* b) {
        return text::lessByUtf16(a->first, b->first);
    });
    for (const TextMap::Entry* entry : sorted) {
        out += spaces(level.depth + 2);
        const std::size_t keyStart = out.size();
        appendJsonString(out, entry->first);
        // YAML holds a key of more than 1,024 characters only after "? ", on a
        // line of its own, with the value after ": " on the next.
        if (characterCount(std::string_view(out).substr(keyStart)) > maxImplicitKeyLength) {
            out.insert(keyStart, "? ");
            out += '\n';
            out += spaces(level.depth + 2);
            out += ": ";
        } else {
            out += ": ";
        }
        appendJsonString(out, entry->second);
        out += '\n';
    }
}

template <Described Record>
void appendFields(std::string& out, Level level, const Record& record);

template <Described Record>
void appendField(std::string& out, Level level, std::string_view key, const Record& record)
{
    appendKey(out, level, key);
    out += '\n';
    appendFields(out, level.inner(), record);
}

template <Described Record>
void appendField(std::string& out, Level level, std::string_view key, const ImmutableList<Record>& records)
{
    appendKey(out, level, key);
    out += '\n';
    if (records.empty()) {
        out += spaces(level.depth + 2);
        out += "[]\n";
    }
    for (const Record& record : records)
        appendFields(out, {.depth = level.depth + 4, .listItem = true}, record);
}

template <typename Record, typename Entry>
void appendEntry(std::string& out, Level& level, const Record& record, const Entry& entry)
{
    if constexpr (isSection<Entry>) {
        appendKey(out, level, entry.key);
        out += '\n';
        forEachField(entry.fields, [&](const auto& each) { appendField(out, level.inner(), each.key, each.of(record)); });
    } else {
        appendField(out, level, entry.key, entry.of(record));
    }
    level.listItem = false; // only the first line of an item has its dash
}

// A record's fields in the file's order for it, which is the table's unless the
// table gives one of its own.
template <Described Record>
void appendFields(std::string& out, Level level, const Record& record)
{
    constexpr auto& fields = Fields<Record>::all;
    if constexpr (requires { Fields<Record>::fileOrder; }) {
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (appendEntry(out, level, record, std::get<Fields<Record>::fileOrder[I]>(fields)), ...);
        }(std::make_index_sequence<Fields<Record>::fileOrder.size()>());
    } else {
        forEachField(fields, [&](const auto& each) { appendEntry(out, level, record, each); });
    }
}

} // namespace

void PortRule::appendYaml(std::string& out) const
{
    appendFields(out, {.depth = 4, .listItem = true}, *this);
}

std::string PortRule::toYamlString() const
{
    std::string out;
    appendYaml(out);
    return out;
}

std::string AppSettings::toYamlString() const
{
    std::string out;
    appendField(out, {.depth = 0}, keyOf(&WendrelConfig::settings), *this);
    return out;
}

std::string WendrelConfig::toYamlString() const
{
    std::string out;
    out.reserve(128 + rules.size() * 640);
    appendFields(out, {.depth = 0}, *this);
    return out;
}

} // namespace wendrel
