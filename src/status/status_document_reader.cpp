#include "status_document_reader.h"
#include "status_fields.h"

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

namespace wendrel {

static_assert(statusTextPadding >= simdjson::SIMDJSON_PADDING);

namespace {

using Json = nlohmann::ordered_json;

// The quick way reads the text with simdjson's DOM parser, which checks the whole text
// as JSON (every value, also those under keys nobody reads, and every string as UTF-8
// with well-paired surrogate escapes) before anything is looked at. Its On-Demand
// parser is not used: it checks only what it is asked for, so a broken value under a
// key nobody reads would pass there, where the general way refuses the whole text.
//
// Every function below returns false as soon as the document is anything but plain:
// the caller then goes the way in order, which knows what to say about it. So nothing
// here needs an error message, and nothing here may accept what the general way would
// read differently.
namespace plain {

using simdjson::dom::element;
using simdjson::dom::element_type;

// Deep enough for anything a daemon adds beside its fields, and far below the general
// way's limit, which decides about deeper text.
constexpr std::size_t maxDepth = 64;

// A field seen twice would be read by the general way as its last value; the quick way
// does not guess and steps aside. One bit per field.
bool once(std::uint32_t& seen, std::uint32_t field)
{
    if (seen & field)
        return false;
    seen |= field;
    return true;
}

// The field kinds, one overload for each kind of member. Null reads as a missing key
// everywhere, as in fromJson; the record starts with what a missing key reads as. A
// text field holding anything but a text is turned into its JSON text by the general
// way.
bool readInto(std::string& out, element value)
{
    std::string_view text;
    if (value.is_null())
        return true;
    if (value.get(text) != simdjson::SUCCESS)
        return false;
    out = text;
    return true;
}

// simdjson gives an integer within the signed range as int64 and one beyond it, up to
// 2^64 - 1, as uint64, which the status refuses; it refuses the whole text for larger
// ones, which the general way reads as floats. "-0" is the integer 0 to both, "-0.0" a
// float to both.
bool readInto(std::int64_t& out, element value)
{
    if (value.is_null())
        return true;
    return value.type() == element_type::INT64 && value.get(out) == simdjson::SUCCESS;
}

bool readInto(std::optional<std::int64_t>& out, element value)
{
    if (value.is_null())
        return true;
    std::int64_t integer = 0;
    if (!readInto(integer, value))
        return false;
    out = integer;
    return true;
}

bool readInto(bool& out, element value)
{
    return value.is_null() || value.get(out) == simdjson::SUCCESS;
}

bool readInto(std::optional<Timestamp>& out, element value)
{
    std::string_view text;
    if (value.is_null())
        return true;
    if (value.get(text) != simdjson::SUCCESS)
        return false;
    out = Timestamp::parse(text);
    return out.has_value();
}

// Null here is a missing start, which the general way reports.
bool readInto(Timestamp& out, element value)
{
    std::optional<Timestamp> read;
    if (!readInto(read, value) || !read)
        return false;
    out = *read;
    return true;
}

bool readInto(ImmutableList<RuleStatus>& out, element value, std::size_t maxRules);

// Reads the object's fields into `record`, which holds what a missing key reads as.
// Keys arrive with their escapes resolved, as the general way sees them.
// `maxRules` bounds a list of rule entries, the one field that holds a list.
template <Described Record>
bool readRecord(element value, Record& record, std::size_t maxRules)
{
    simdjson::dom::object object;
    if (value.get(object) != simdjson::SUCCESS)
        return false;
    constexpr auto& fields = Fields<Record>::all;
    static_assert(std::tuple_size_v<std::remove_cvref_t<decltype(fields)>> <= 32);
    std::uint32_t seen = 0;
    for (const auto [key, field] : object) {
        bool read = true;
        std::uint32_t bit = 1;
        anyField(fields, [&](const auto& each) {
            if (each.key != key) {
                bit <<= 1;
                return false;
            }
            read = once(seen, bit);
            if constexpr (std::is_same_v<typename std::remove_cvref_t<decltype(each)>::ValueType,
                                         ImmutableList<RuleStatus>>)
                read = read && readInto(each.of(record), field, maxRules);
            else
                read = read && readInto(each.of(record), field);
            return true;
        });
        if (!read)
            return false;
    }
    // A field without a fallback that is not optional is required.
    std::uint32_t bit = 1;
    bool complete = true;
    forEachField(fields, [&](const auto& each) {
        using Value = typename std::remove_cvref_t<decltype(each)>::ValueType;
        if constexpr (std::is_same_v<Value, Timestamp>)
            complete = complete && (seen & bit) != 0;
        bit <<= 1;
    });
    return complete;
}

bool readInto(ImmutableList<RuleStatus>& out, element value, std::size_t maxRules)
{
    if (value.is_null())
        return true;
    simdjson::dom::array array;
    if (value.get(array) != simdjson::SUCCESS || array.size() > maxRules)
        return false;
    ImmutableList<RuleStatus>::Builder entries;
    entries.reserve(array.size());
    static const RuleStatus missing = withFallbacks<RuleStatus>();
    for (const element item : array) {
        RuleStatus entry = missing;
        if (!readRecord(item, entry, maxRules))
            return false;
        entries.append(std::move(entry));
    }
    out = std::move(entries).build();
    return true;
}

} // namespace plain

// How many bytes of the text open an array or object or separate two values ('[', '{',
// ',', ':'). Every value but the first follows one, so this bounds what a JSON parser
// that indexes and tapes the whole text writes for it.
std::size_t separators(std::string_view text)
{
    // Sixteen bytes at a time, in the vector registers every target has; each byte of
    // `sums` counts one column of up to 255 blocks, so it cannot overflow.
    using Bytes = std::uint8_t __attribute__((vector_size(16)));
    constexpr std::size_t width = sizeof(Bytes);
    std::size_t count = 0;
    std::size_t at = 0;
    while (text.size() - at >= width) {
        Bytes sums{};
        for (int block = 0; block < 255 && text.size() - at >= width; ++block, at += width) {
            Bytes bytes;
            std::memcpy(&bytes, text.data() + at, width);
            // '[' is '{' with one bit less.
            sums -= (bytes == ',') | (bytes == ':') | ((bytes | 0x20) == '{');
        }
        for (std::size_t i = 0; i < width; ++i)
            count += sums[i];
    }
    for (; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        count += byte == ',' || byte == ':' || (byte | 0x20) == '{';
    }
    return count;
}

} // namespace

std::optional<DaemonStatus> readPlainStatusDocument(const std::string& text, std::size_t maxRules)
{
    // The general way skips one byte order mark at the very start; simdjson takes it
    // for a stray byte.
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    const std::size_t skipped = text.starts_with(byteOrderMark) ? byteOrderMark.size() : 0;
    const char* const data = text.data() + skipped;
    const std::size_t size = text.size() - skipped;
    // The parser loads the text in blocks and may read past its end. A text with that
    // much spare capacity after it is read where it is; any other is copied first.
    const bool padded = text.capacity() - text.size() >= statusTextPadding;

    // A parser of its own for each call: its buffers are sized for this text, and
    // nothing stays allocated between calls.
    simdjson::dom::parser parser;
    if (parser.allocate(size, plain::maxDepth) != simdjson::SUCCESS)
        return std::nullopt;
    simdjson::dom::element root;
    if (parser.parse(data, size, !padded).get(root) != simdjson::SUCCESS)
        return std::nullopt;
    DaemonStatus status = withFallbacks<DaemonStatus>();
    if (!plain::readRecord(root, status, maxRules))
        return std::nullopt;
    return status;
}

[[nodiscard]] std::expected<DaemonStatus, StatusError> decodeStatusDocument(const std::string& text, std::size_t maxRules)
{
    // The quick way's parser writes 8 bytes to its tape for every value (16 for a
    // number) and 4 to its index for every bracket, comma, colon and value start: about
    // 2 bytes for each byte of a daemon's answer, but 20 for a text of "0,0,0,...". With
    // at most one separator in 6 bytes, there are at most as many values, and the quick
    // way's parser takes at most about 6 bytes for each byte of text.
    if (separators(text) * 6 <= text.size()) {
        if (auto status = readPlainStatusDocument(text, maxRules))
            return *std::move(status);
    }
    return decodeStatusDocumentInOrder(text, maxRules);
}

} // namespace wendrel
